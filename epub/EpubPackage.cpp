#include "epub/EpubPackage.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <vector>

#include "epub/HtmlPostProcessor.h"
#include "epub/MakeBookUuid.h"
#include "epub/PackageDocument.h"
#include "epub/PostProcessFailure.h"
#include "epub/ZipWriter.h"
#include "platform/FileSystem.h"

namespace {

constexpr const char* kMimetype = "mimetype";

bool ListingOrder(const std::string& a, const std::string& b) {
  const int folded = ::strcasecmp(a.c_str(), b.c_str());
  return folded != 0 ? folded < 0 : a < b;
}

// Adds every regular file below `folder` (entry names prefixed with `prefix`), descending into
// folders where the listing meets them. The top-level "mimetype" went in first already.
bool AddFolder(ZipWriter& zip, const std::string& folder, const std::string& prefix) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return false;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end(), ListingOrder);

  for (const std::string& name : names) {
    if (prefix.empty() && name == kMimetype) continue;
    const std::string path = JoinPath(folder, name);
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return false;
    if (zip.IsArchiveFile(info.st_dev, info.st_ino)) continue;
    if (S_ISDIR(info.st_mode)) {
      if (!AddFolder(zip, path, prefix + name + "/")) return false;
    } else if (S_ISREG(info.st_mode)) {
      if (!zip.AddFile(prefix + name, path)) return false;
    }
  }
  return true;
}

}  // namespace

int32_t PackArchive(const std::string& archivePath, const std::string& workingFolder) {
  ZipWriter zip;
  if (!zip.Open(archivePath)) return 1;
  bool packed = zip.AddFile(kMimetype, JoinPath(workingFolder, kMimetype));
  packed = packed && AddFolder(zip, workingFolder, "");
  packed = zip.Finish() && packed;
  return packed ? 0 : 1;
}

int32_t BuildEpubPackage(const std::string& scratchRoot, const std::string& bookName,
                         const std::string& archivePath) {
  bool complete = false;
  try {
    const std::string uuid = MakeBookUuid();
    HtmlPostProcessor postProcessor(scratchRoot, bookName, "urn:uuid:" + uuid);
    const std::string oebps = JoinPath(scratchRoot, "OEBPS");
    // The spine names the navigation document; a book without one is not complete.
    complete = postProcessor.Run() == 1 && WritePackage(scratchRoot, bookName, uuid) &&
               IsRegularFile(JoinPath(oebps, "toc.ncx")) &&
               PackArchive(archivePath, scratchRoot) == 0;
  } catch (const std::exception&) {
    // "body exception" from the post-processor, or memory exhausted: no book.
    complete = false;
  }
  if (!complete) ::unlink(archivePath.c_str());
  return complete ? 1 : 0;
}
