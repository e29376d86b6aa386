#include "extract/PdfFile.h"

#include <PDFDoc.h>
#include <goo/GooString.h>
#include <goo/gfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <optional>

#include "extract/CoreSymbol.h"

namespace {

// Windows of 16 KB, eight per thread: the core reads a content stream along while it fetches the
// objects it names from elsewhere in the file, so one window would be refilled at every turn.
constexpr int kWindowBytes = 16 * 1024;
constexpr int kWindows = 8;

// Files the core has opened in this process, on any thread.
std::atomic<uint64_t> openings{0};

struct ReadWindow {
  const GooFile* file = nullptr;
  uint64_t opening = 0;  // `openings` when it was filled
  uint64_t used = 0;     // when it last served a read, for choosing one to refill
  Goffset start = 0;
  int length = 0;
  bool atEnd = false;  // the file ends where the window does
  std::unique_ptr<char[]> bytes;
};

struct ReadWindows {
  ReadWindow windows[kWindows];
  uint64_t clock = 0;
};

// The core's own definitions, which the ones below hide from the core's library.
using CoreRead = int (*)(const GooFile*, char*, int, Goffset);
using CoreOpenByName = std::unique_ptr<GooFile> (*)(const std::string&);
using CoreOpenByDescriptor = std::unique_ptr<GooFile> (*)(int);

CoreRead FindCoreRead() {
  static const auto read =
      reinterpret_cast<CoreRead>(CoreSymbol("_ZNK7GooFile4readEPcix", "file read function"));
  return read;
}

}  // namespace

std::unique_ptr<PDFDoc> OpenPdfDocument(const std::string& path, const EngineOptions& options) {
  struct stat input;
  if (::stat(path.c_str(), &input) != 0 || !S_ISREG(input.st_mode)) return nullptr;
  std::optional<GooString> ownerPassword, userPassword;
  if (!options.ownerPassword.empty()) ownerPassword.emplace(options.ownerPassword);
  if (!options.userPassword.empty()) userPassword.emplace(options.userPassword);
  return std::make_unique<PDFDoc>(std::make_unique<GooString>(path), ownerPassword, userPassword);
}

// Counted before the file exists, so that no window filled before can be taken for it.
std::unique_ptr<GooFile> GooFile::open(const std::string& fileName) {
  static const auto open = reinterpret_cast<CoreOpenByName>(CoreSymbol(
      "_ZN7GooFile4openERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE", "file open"));
  openings.fetch_add(1, std::memory_order_acq_rel);
  return open(fileName);
}

std::unique_ptr<GooFile> GooFile::open(int fdA) {
  static const auto open =
      reinterpret_cast<CoreOpenByDescriptor>(CoreSymbol("_ZN7GooFile4openEi", "file open"));
  openings.fetch_add(1, std::memory_order_acq_rel);
  return open(fdA);
}

int GooFile::read(char* buf, int n, Goffset offset) const {
  const CoreRead coreRead = FindCoreRead();
  if (n <= 0 || offset < 0 || n > kWindowBytes / 4) return coreRead(this, buf, n, offset);
  static thread_local ReadWindows cache;
  const uint64_t opening = openings.load(std::memory_order_acquire);
  const auto covers = [&](const ReadWindow& window) {
    if (window.file != this || window.opening != opening || offset < window.start) return false;
    const Goffset end = window.start + window.length;
    // Past the window's end only where the file ends there too.
    return offset + n <= end || (window.atEnd && offset <= end);
  };
  ReadWindow* window = nullptr;
  for (ReadWindow& candidate : cache.windows) {
    if (covers(candidate)) {
      window = &candidate;
      break;
    }
  }
  if (!window) {
    window = &cache.windows[0];
    for (ReadWindow& candidate : cache.windows)
      if (candidate.used < window->used) window = &candidate;
    if (!window->bytes) window->bytes = std::make_unique<char[]>(kWindowBytes);
    const Goffset start = offset - offset % 4096;
    const int got = coreRead(this, window->bytes.get(), kWindowBytes, start);
    if (got < 0) {
      window->file = nullptr;
      return coreRead(this, buf, n, offset);
    }
    window->file = this;
    window->opening = opening;
    window->start = start;
    window->length = got;
    // A short read is the file's end, as a regular file's always is; asked, to be sure.
    window->atEnd = got < kWindowBytes && start + got >= size();
    if (!covers(*window)) return coreRead(this, buf, n, offset);
  }
  window->used = ++cache.clock;
  const int count = static_cast<int>(std::min<Goffset>(n, window->start + window->length - offset));
  std::memcpy(buf, window->bytes.get() + (offset - window->start), static_cast<size_t>(count));
  return count;
}
