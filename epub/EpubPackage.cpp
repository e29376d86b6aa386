#include "epub/EpubPackage.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

// Compresses the entries on up to two threads (deflate is the largest cost of the assembly) and
// writes them in order. At most kWindow entries are in memory at a time.
bool AddItems(ZipWriter& zip, const std::vector<ArchiveItem>& items,
              const std::atomic<int32_t>* stopFlag) {
  const auto stopRequested = [stopFlag] {
    return stopFlag && stopFlag->load(std::memory_order_relaxed) != 0;
  };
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
      if (stop || next >= count || stopRequested()) return;
      const std::size_t index = next++;
      lock.unlock();
      ZipWriter::PreparedEntry entry =
          ZipWriter::PrepareFile(items[index].name, items[index].path, &zip.Deflaters());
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
      // A stop ends the archive between entries; the caller removes the incomplete file.
      if (stopRequested()) {
        ok = false;
        break;
      }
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
        // (The helper may have given up on a stop: this thread then does the work itself.)
        // This thread compresses too instead of waiting.
        const std::size_t index = next++;
        lock.unlock();
        ZipWriter::PreparedEntry entry =
            ZipWriter::PrepareFile(items[index].name, items[index].path, &zip.Deflaters());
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

int32_t PackArchive(const std::string& archivePath, const std::string& workingFolder,
                    const std::atomic<int32_t>* stop) {
  ZipWriter zip;
  if (!zip.Open(archivePath)) return 1;
  std::vector<ArchiveItem> items = {{kMimetype, JoinPath(workingFolder, kMimetype)}};
  bool packed = ListFolder(zip, workingFolder, "", items) && AddItems(zip, items, stop);
  packed = zip.Finish() && packed;
  return packed ? 0 : 1;
}

EpubBuildResult BuildEpubPackage(const std::string& bookRoot, const EngineFiles& engine,
                                 const std::string& archivePath, const std::atomic<int32_t>* stop,
                                 int* error) {
  EpubBuildResult result = EpubBuildResult::kBuilt;
  int failure = 0;
  const auto stopped = [stop] { return stop && stop->load(std::memory_order_relaxed) != 0; };
  try {
    const std::string uuid = MakeBookUuid();
    HtmlPostProcessor postProcessor(bookRoot, engine, "urn:uuid:" + uuid, stop);
    const std::string oebps = JoinPath(bookRoot, "OEBPS");
    const int32_t processed = postProcessor.Run();
    if (postProcessor.Stopped() || stopped()) {
      result = EpubBuildResult::kStopped;
    } else if (processed != 1) {
      failure = postProcessor.WriteError();
      result = failure != 0 ? EpubBuildResult::kWorkFilesFailed : EpubBuildResult::kNoContent;
    } else if (!WritePackage(bookRoot, engine.frameset, uuid) ||
               // The spine names the navigation document; a book without one is not complete.
               !IsRegularFile(JoinPath(oebps, "toc.ncx"))) {
      failure = errno;
      result = EpubBuildResult::kWorkFilesFailed;
    } else if (PackArchive(archivePath, bookRoot, stop) != 0) {
      failure = errno;
      result = stopped() ? EpubBuildResult::kStopped : EpubBuildResult::kArchiveFailed;
    }
  } catch (const PostProcessFailure&) {
    // "body exception": the content file has no body.
    result = EpubBuildResult::kNoContent;
  } catch (const std::exception&) {
    // Memory exhausted.
    failure = ENOMEM;
    result = EpubBuildResult::kWorkFilesFailed;
  }
  if (result != EpubBuildResult::kBuilt) ::unlink(archivePath.c_str());
  if (error) *error = result == EpubBuildResult::kBuilt ? 0 : failure;
  return result;
}
