/*
 * Makes per-process scratch folders whose names carry the owner's pid and start time, removes
 * them, and sweeps away folders whose owner no longer runs. Create opens the parent, makes the
 * folder with mkdtemp and reopens it relative to the parent's descriptor. Remove deletes the
 * contents and the folder through those two descriptors. RemoveStaleScratchFolders reads each name
 * with ParseOwner and TakeNumber, asks OwnerIsGone, and removes only real folders of the effective
 * user.
 */
#include "core/ScratchFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "core/Folders.h"
#include "platform/FileSystem.h"
#include "platform/ProcessInfo.h"

namespace {

// The descriptor is reset to -1, so a later call closes nothing twice.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Reads "<digits>-" from the front of `text`; false when it is not there.
bool TakeNumber(std::string_view& text, uint64_t& value) {
  // Example: "123-456-abcdef" gives 123 and leaves "456-abcdef"; it fails on no digits, on digits
  // running to the end, or on a character other than '-' after them.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data() || end == text.data() + text.size() || *end != '-')
    return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()) + 1);
  return true;
}

// The owner of a folder named "FOLIOPORT-<pid>-<start>-XXXXXX"; false for any other name.
bool ParseOwner(std::string_view name, uint64_t& pid, uint64_t& start) {
  const std::string_view prefix = CScratchFolder::kNamePrefix;
  if (name.substr(0, prefix.size()) != prefix) return false;
  name.remove_prefix(prefix.size());
  // Exactly six characters must remain for the mkdtemp suffix; "FOLIOPORT-42-9000-a1B2c3" gives
  // pid 42 and start 9000.
  return TakeNumber(name, pid) && TakeNumber(name, start) && name.size() == 6;
}

bool OwnerIsGone(uint64_t pid, uint64_t start) {
  // A pid of 0, or one too large for pid_t, cannot name a live owner, so the folder counts as
  // abandoned.
  if (pid == 0 || pid > static_cast<uint64_t>(INT32_MAX)) return true;
  const std::optional<uint64_t> running = ProcessStartTime(static_cast<pid_t>(pid));
  // A different start time means the pid now belongs to another process.
  return !running || *running != start;
}

}  // namespace

CScratchFolder::CScratchFolder(CScratchFolder&& other) noexcept { *this = std::move(other); }

CScratchFolder& CScratchFolder::operator=(CScratchFolder&& other) noexcept {
  if (this != &other) {
    // This object's own folder is deleted before it takes over the other's.
    Remove();
    parent_ = std::move(other.parent_);
    path_ = std::move(other.path_);
    name_ = std::move(other.name_);
    parentFd_ = std::exchange(other.parentFd_, -1);
    fd_ = std::exchange(other.fd_, -1);
    error_ = other.error_;
    // The other object keeps descriptors of -1 and empty names, so its destructor removes nothing.
    other.path_.clear();
    other.name_.clear();
  }
  return *this;
}

bool CScratchFolder::Create(const std::string& parent) {
  Remove();
  error_ = 0;
  parent_ = parent;
  if (parent_.empty() && !GetMakerFolder(parent_)) {
    // If GetMakerFolder fails without setting errno, ENOENT is reported.
    error_ = errno != 0 ? errno : ENOENT;
    return false;
  }
  parentFd_ = ::open(parent_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentFd_ < 0) {
    error_ = errno;
    return false;
  }
  const pid_t pid = ::getpid();
  // If the start time cannot be read, 0 is written into the name.
  const uint64_t start = ProcessStartTime(pid).value_or(0);
  std::string path = JoinPath(parent_, std::string(kNamePrefix) + std::to_string(pid) + "-" +
                                           std::to_string(start) + "-XXXXXX");
  // mkdtemp replaces the XXXXXX in the string in place, so the buffer itself is passed.
  if (!::mkdtemp(path.data())) {
    error_ = errno;
    CloseFd(parentFd_);
    return false;
  }
  name_ = path.substr(path.rfind('/') + 1);
  // Opened relative to the parent we hold, refusing a link put in the folder's place meanwhile.
  fd_ = ::openat(parentFd_, name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat info;
  // A folder not owned by the effective user is refused with EPERM.
  if (fd_ < 0 || ::fstat(fd_, &info) != 0 || info.st_uid != ::geteuid()) {
    error_ = fd_ < 0 ? errno : EPERM;
    CloseFd(fd_);
    CloseFd(parentFd_);
    name_.clear();
    return false;
  }
  path_ = std::move(path);
  return true;
}

void CScratchFolder::Remove() {
  if (fd_ >= 0) {
    // The contents go first and then the folder itself, by name relative to the held parent, so a
    // path changed meanwhile cannot redirect the deletion.
    RemoveFolderContentsAt(fd_);
    CloseFd(fd_);
    ::unlinkat(parentFd_, name_.c_str(), AT_REMOVEDIR);
  }
  CloseFd(parentFd_);
  path_.clear();
  name_.clear();
}

int RemoveStaleScratchFolders(const std::string& parent) {
  // Without /proc no owner can be judged, and every folder would look abandoned.
  if (!ProcessStartTime(::getpid())) return 0;
  std::string folder = parent;
  if (folder.empty() && !GetMakerFolder(folder)) return 0;
  const int parentFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentFd < 0) return 0;
  // Names are collected first and removed after the listing is closed, so the folder is not
  // changed during readdir.
  std::vector<std::string> stale;
  // The duplicate descriptor belongs to the stream, so closedir leaves parentFd open for the
  // removals below.
  if (DIR* dir = ::fdopendir(::dup(parentFd))) {
    while (const dirent* entry = ::readdir(dir)) {
      uint64_t pid = 0, start = 0;
      if (ParseOwner(entry->d_name, pid, start) && OwnerIsGone(pid, start))
        stale.emplace_back(entry->d_name);
    }
    ::closedir(dir);
  }
  int removed = 0;
  for (const std::string& name : stale) {
    // Only a real folder of this user: a link or a file of that name is left alone.
    struct stat info;
    if (::fstatat(parentFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
      continue;
    // Only successful removals are counted.
    if (RemoveEntryAt(parentFd, name)) ++removed;
  }
  ::close(parentFd);
  return removed;
}
