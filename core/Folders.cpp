#include "core/Folders.h"

#include <cstdio>
#include <filesystem>

#include "platform/FileSystem.h"
#include "platform/XdgFolders.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kCompanyFolder = "Quillmark";
constexpr const char* kScratchFolder = "FOLIOPORT";
constexpr const char* kOutputFolder = "Folioport";
constexpr const char* kScratchLockFile = "FOLIOPORT.lock";

// base/"Quillmark", created; false when it does not exist afterwards.
bool CompanyFolder(const std::string& base, std::string& folder) {
  if (base.empty()) return false;
  std::error_code ec;
  fs::create_directories(base, ec);
  folder = JoinPath(base, kCompanyFolder);
  return CreateFolder(folder);
}

}  // namespace

bool GetMakerFolder(std::string& folder) { return CompanyFolder(XdgDataHome(), folder); }

bool GetScratchFolder(std::string& folder) {
  std::string maker;
  bool made = GetMakerFolder(maker);
  folder = JoinPath(maker, kScratchFolder);
  if (!made) return false;
  return CreateFolder(folder);
}

bool GetDefaultOutputFolder(std::string& folder) {
  std::string company;
  bool made = CompanyFolder(XdgDocumentsFolder(), company);
  folder = JoinPath(company, kOutputFolder);
  if (!made) return false;
  CreateFolder(folder);
  return true;
}

std::string MakeUniqueOutputPath(const std::string& folder, const std::string& base,
                                 const std::string& extension) {
  std::string path = JoinPath(folder, base) + extension;
  if (!PathExists(path)) return path;
  std::string trimmed = folder;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  for (unsigned long n = 1;; ++n) {
    path = trimmed + "/" + base + " (" + std::to_string(n) + ")" + extension;
    if (!PathExists(path)) return path;
  }
}

void ClearScratchFolder() {
  std::string scratch;
  GetScratchFolder(scratch);
  std::error_code ec;
  for (fs::directory_iterator it(scratch, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    if (it->is_directory(typeError)) continue;
    std::error_code removeError;
    fs::remove(it->path(), removeError);
  }
}

void DeleteScratchFolder(const std::string& folder) { RemoveRecursively(folder); }

FileLock AcquireScratchLock() {
  std::string maker;
  if (!GetMakerFolder(maker)) return FileLock();
  return FileLock::Acquire(JoinPath(maker, kScratchLockFile));
}
