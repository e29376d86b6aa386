#include "epub/EpubPackage.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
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

struct ArchiveItem {
  std::string name;  // entry name, "/" separators
  std::string path;
};

// Lists every regular file below `folder` (entry names prefixed with `prefix`), descending into
// folders where the listing meets them. The top-level "mimetype" is listed first by the caller.
bool ListFolder(const ZipWriter& zip, const std::string& folder, const std::string& prefix,
                std::vector<ArchiveItem>& items) {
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
      if (!ListFolder(zip, path, prefix + name + "/", items)) return false;
    } else if (S_ISREG(info.st_mode)) {
      items.push_back({prefix + name, path});
    }
  }
  return true;
}

// Compresses the entries on up to two threads (deflate is the largest cost of the assembly) and writes them in order. At most kWindow entries are in memory at a time.
bool AddItems(ZipWriter& zip, const std::vector<ArchiveItem>& items) {
  constexpr std::size_t kWindow = 4;
  const std::size_t count = items.size();
  std::vector<std::optional<ZipWriter::PreparedEntry>> slots(count);
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next = 0, written = 0;
  bool stop = false;

  const auto helper = [&]() {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return stop || next >= count || next < written + kWindow; });
      if (stop || next >= count) return;
      const std::size_t index = next++;
      lock.unlock();
      ZipWriter::PreparedEntry entry = ZipWriter::PrepareFile(items[index].name, items[index].path);
      lock.lock();
      slots[index] = std::move(entry);
      changed.notify_all();
    }
  };
  std::thread second;
  if (count > 1 && std::thread::hardware_concurrency() > 1) second = std::thread(helper);

  bool ok = true;
  {
    std::unique_lock lock(mutex);
    while (written < count) {
      if (slots[written]) {
        ZipWriter::PreparedEntry entry = std::move(*slots[written]);
        slots[written].reset();
        lock.unlock();
        ok = zip.AddPrepared(entry);
        lock.lock();
        ++written;
        changed.notify_all();
        if (!ok) break;
      } else if (next < count && next < written + kWindow) {
        // This thread compresses too instead of waiting.
        const std::size_t index = next++;
        lock.unlock();
        ZipWriter::PreparedEntry entry =
            ZipWriter::PrepareFile(items[index].name, items[index].path);
        lock.lock();
        slots[index] = std::move(entry);
      } else {
        changed.wait(lock, [&] { return slots[written].has_value(); });
      }
    }
    stop = true;
    changed.notify_all();
  }
  if (second.joinable()) second.join();
  return ok;
}

}  // namespace

int32_t PackArchive(const std::string& archivePath, const std::string& workingFolder) {
  ZipWriter zip;
  if (!zip.Open(archivePath)) return 1;
  std::vector<ArchiveItem> items = {{kMimetype, JoinPath(workingFolder, kMimetype)}};
  bool packed = ListFolder(zip, workingFolder, "", items) && AddItems(zip, items);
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
