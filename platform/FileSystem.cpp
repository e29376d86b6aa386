/*
 * Wraps path tests, folder creation, a rename that never replaces and path joining, plus a removal
 * that works relative to open folders and never follows symbolic links. RemoveFolderContentsAt and
 * RemoveEntryAt enter RemoveContents and RemoveEntry, which call each other one folder level at a
 * time, with depth counted from zero and capped.
 */
#include "platform/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

bool RemoveRecursively(const std::string& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  // Success needs both no error and nothing left at path, checked with lstat so that a leftover
  // link counts as a failure.
  return !ec && !PathExists(path);
}

bool PathExists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsRegularFile(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool CreateFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return false;
  return IsDirectory(path);
}

bool MoveNoReplace(const std::string& from, const std::string& to) {
#ifdef SYS_renameat2
  constexpr unsigned kRenameNoReplace = 1;
  if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), kRenameNoReplace) == 0)
    return true;
  // EINVAL (the file system lacks the flag) and ENOSYS (no such system call) fall through to the
  // link route; any other error, EEXIST among them, is a real failure.
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
  // link() never replaces an existing name.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

int OpenFolderNoFollow(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

namespace {

// Our own folders are one or two levels deep; a deeper tree is not ours to walk.
constexpr int kMaxRemovalDepth = 32;

bool RemoveContents(int folderFd, int depth);

bool RemoveEntry(int parentFd, const std::string& name, int depth) {
  struct stat info;
  // A name that vanished since the listing counts as removed.
  if (::fstatat(parentFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (S_ISDIR(info.st_mode)) {
    if (depth >= kMaxRemovalDepth) return false;
    const int child =
        ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) return false;
    const bool emptied = RemoveContents(child, depth + 1);
    ::close(child);
    return emptied && (::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT);
  }
  return ::unlinkat(parentFd, name.c_str(), 0) == 0 || errno == ENOENT;
}

bool RemoveContents(int folderFd, int depth) {
  // The listing reads through its own descriptor so that the caller's stays usable.
  const int listingFd = ::dup(folderFd);
  if (listingFd < 0) return false;
  DIR* dir = ::fdopendir(listingFd);
  if (!dir) {
    ::close(listingFd);
    return false;
  }
  // Names are collected first and removed only after the listing is closed, so no entry is removed
  // while readdir walks the same folder.
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  bool removed = true;
  // RemoveEntry comes before && so one failure does not stop the remaining entries from being
  // removed.
  for (const std::string& name : names) removed = RemoveEntry(folderFd, name, depth) && removed;
  return removed;
}

}  // namespace

bool RemoveFolderContentsAt(int folderFd) { return RemoveContents(folderFd, 0); }

bool RemoveEntryAt(int parentFd, const std::string& name) { return RemoveEntry(parentFd, name, 0); }

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  std::string result = folder;
  while (result.size() > 1 && result.back() == '/') result.pop_back();
  if (result != "/") result += '/';
  std::size_t start = 0;
  while (start < name.size() && name[start] == '/') ++start;
  result.append(name, start, std::string::npos);
  return result;
}
