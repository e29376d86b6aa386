#include "core/Folders.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/FileSystem.h"
#include "platform/XdgFolders.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kCompanyFolder = "Quillmark";
constexpr const char* kOutputFolder = "Folioport";

// base/"Quillmark", created; false when it does not exist afterwards.
bool CompanyFolder(const std::string& base, std::string& folder) {
  if (base.empty()) return false;
  std::error_code ec;
  fs::create_directories(base, ec);
  folder = JoinPath(base, kCompanyFolder);
  return CreateFolder(folder);
}

// The longest file name the folder's file system takes.
std::size_t LongestName(const std::string& folder) {
  const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
}

// base + suffix + extension, with `base` shortened when the name would be too long.
std::string FittedName(const std::string& base, const std::string& suffix,
                       const std::string& extension, std::size_t longest) {
  const std::size_t fixed = suffix.size() + extension.size();
  if (base.size() + fixed <= longest || fixed >= longest) return base + suffix + extension;
  return CutAtCharacterBoundary(base, longest - fixed) + suffix + extension;
}

// The absolute path with every link resolved; as far as it exists, the rest appended.
fs::path ResolvedPath(const std::string& path) {
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(fs::absolute(path, ec), ec);
  return ec ? fs::absolute(path, ec).lexically_normal() : resolved;
}

}  // namespace

bool GetMakerFolder(std::string& folder) { return CompanyFolder(XdgDataHome(), folder); }

bool GetDefaultOutputFolder(std::string& folder) {
  std::string company;
  bool made = CompanyFolder(XdgDocumentsFolder(), company);
  folder = JoinPath(company, kOutputFolder);
  if (!made) return false;
  CreateFolder(folder);
  return true;
}

std::string DefaultOutputFolderPath() {
  const std::string documents = XdgDocumentsFolder();
  if (documents.empty()) return {};
  return JoinPath(JoinPath(documents, kCompanyFolder), kOutputFolder);
}

std::string WordListCacheFolder() {
  const std::string cache = XdgCacheFolder();
  if (cache.empty()) return {};
  return JoinPath(JoinPath(JoinPath(cache, kCompanyFolder), kOutputFolder), "word-lists");
}

bool EnsureOutputFolder(const std::string& folder, std::string& detail) {
  detail.clear();
  if (folder.empty()) {
    detail = "no output folder is known (no home folder)";
    return false;
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!fs::is_directory(folder, ec)) {
    detail = std::string(ec ? ec.message() : "it is not a folder") + " (" + folder + ")";
    return false;
  }
  // Permissions alone do not tell (a read-only mount, an administrator, access lists): a real
  // file is made and removed. Its hidden name is one no book or part file can have.
  std::string probe = JoinPath(folder, ".folioport-probe-XXXXXX");
  const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
  if (fd < 0) {
    detail = std::string(std::strerror(errno)) + " (" + folder + ")";
    return false;
  }
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

std::string MakeUniqueOutputPath(const std::string& folder, const std::string& base,
                                 const std::string& extension) {
  const std::size_t longest = LongestName(folder);
  std::string path = JoinPath(folder, FittedName(base, "", extension, longest));
  if (!PathExists(path)) return path;
  std::string trimmed = folder;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  for (unsigned long n = 1;; ++n) {
    path = trimmed + "/" + FittedName(base, " (" + std::to_string(n) + ")", extension, longest);
    if (!PathExists(path)) return path;
  }
}

std::string CutAtCharacterBoundary(const std::string& text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  std::size_t end = maxBytes;
  // Step back over continuation bytes (10xxxxxx) to the start of the cut character.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

bool LiesInMakerFolder(const std::string& path) {
  std::string maker;
  if (path.empty() || !GetMakerFolder(maker)) return false;
  std::string inner = ResolvedPath(path).string();
  std::string outer = ResolvedPath(maker).string();
  while (outer.size() > 1 && outer.back() == '/') outer.pop_back();
  while (inner.size() > 1 && inner.back() == '/') inner.pop_back();
  if (outer == "/" || inner == outer) return true;
  return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
         inner[outer.size()] == '/';
}
