// Compresses the entries of finished books again at every deflate level of zlib and of
// libdeflate, the way the archive writer compresses them: raw deflate of
// each entry on its own, an entry stored where deflate does not shrink it. Prints, per book and
// level, the compressed bytes of all entries against zlib's level 9 and the processor time.
//   folioport-deflate-bench [--runs N] BOOK.epub...
// Each book's own size as the archive writer stored it ("as written") is set against level 9
// too. The last lines sum up every level over all books: the largest size against level 9 and
// the total time. Times are the best of N runs (default 3).
#include <minizip/unzip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include <libdeflate.h>

namespace {

struct Entry {
  std::string name;
  std::string data;
  std::size_t written = 0;  // its bytes in the book as the archive writer stored them
};

std::vector<Entry> ReadEntries(const char* path) {
  std::vector<Entry> entries;
  unzFile zip = unzOpen64(path);
  if (!zip) return entries;
  for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
    unz_file_info64 info{};
    char name[1024];
    if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK ||
        unzOpenCurrentFile(zip) != UNZ_OK)
      break;
    Entry entry{name, std::string(static_cast<std::size_t>(info.uncompressed_size), '\0'),
                static_cast<std::size_t>(info.compressed_size)};
    unzReadCurrentFile(zip, entry.data.data(), static_cast<unsigned>(entry.data.size()));
    unzCloseCurrentFile(zip);
    entries.push_back(std::move(entry));
  }
  unzClose(zip);
  return entries;
}

double ProcessorSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::size_t ZlibSize(const std::string& data, int level, std::string& buffer) {
  z_stream stream{};
  deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  buffer.resize(deflateBound(&stream, static_cast<uLong>(data.size())));
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
  stream.avail_out = static_cast<uInt>(buffer.size());
  deflate(&stream, Z_FINISH);
  const std::size_t size = stream.total_out;
  deflateEnd(&stream);
  return size;
}

struct Method {
  std::string name;
  int level;
  bool libdeflate;
};

struct Measure {
  std::size_t bytes = 0;         // all entries, each stored or deflated as the writer chooses
  std::size_t pictures = 0;      // of which JPEG, PNG and GIF entries
  double seconds = 1e30;         // best run, all entries
  double pictureSeconds = 1e30;  // best run, the picture entries alone
};

bool IsPicture(const std::string& name) {
  for (const char* extension : {".jpg", ".jpeg", ".png", ".gif"})
    if (name.size() > std::strlen(extension) &&
        name.compare(name.size() - std::strlen(extension), std::string::npos, extension) == 0)
      return true;
  return false;
}

Measure Run(const std::vector<Entry>& entries, const Method& method, int runs) {
  Measure measure;
  std::string buffer;
  libdeflate_compressor* compressor =
      method.libdeflate ? libdeflate_alloc_compressor(method.level) : nullptr;
  for (int run = 0; run < runs; ++run) {
    std::size_t bytes = 0, pictures = 0;
    double pictureSeconds = 0;
    const double start = ProcessorSeconds();
    for (const Entry& entry : entries) {
      const double entryStart = ProcessorSeconds();
      std::size_t size = 0;
      if (!method.libdeflate) {
        size = ZlibSize(entry.data, method.level, buffer);
      } else {
        buffer.resize(libdeflate_deflate_compress_bound(compressor, entry.data.size()));
        size = libdeflate_deflate_compress(compressor, entry.data.data(), entry.data.size(),
                                           buffer.data(), buffer.size());
      }
      size = size == 0 ? entry.data.size() : std::min(size, entry.data.size());
      bytes += size;
      if (IsPicture(entry.name)) {
        pictures += size;
        pictureSeconds += ProcessorSeconds() - entryStart;
      }
    }
    const double seconds = ProcessorSeconds() - start;
    measure.bytes = bytes;
    measure.pictures = pictures;
    measure.seconds = std::min(measure.seconds, seconds);
    measure.pictureSeconds = std::min(measure.pictureSeconds, pictureSeconds);
  }
  if (compressor) libdeflate_free_compressor(compressor);
  return measure;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  std::vector<const char*> books;
  for (int k = 1; k < argc; ++k) {
    if (std::strcmp(argv[k], "--runs") == 0 && k + 1 < argc)
      runs = std::max(1, std::atoi(argv[++k]));
    else
      books.push_back(argv[k]);
  }
  if (books.empty()) {
    std::fprintf(stderr, "usage: folioport-deflate-bench [--runs N] BOOK.epub...\n");
    return 2;
  }
  std::vector<Method> methods;
  for (int level = 1; level <= 9; ++level)
    methods.push_back({"zlib-" + std::to_string(level), level, false});
  for (int level = 1; level <= 12; ++level)
    methods.push_back({"libdeflate-" + std::to_string(level), level, true});

  struct Total {
    double worstRatio = 0;
    double seconds = 0;
    std::size_t bytes = 0;
  };
  std::map<std::string, Total> totals;
  std::size_t totalLevel9 = 0;
  for (const char* path : books) {
    const std::vector<Entry> entries = ReadEntries(path);
    if (entries.empty()) {
      std::fprintf(stderr, "cannot read %s\n", path);
      return 1;
    }
    std::size_t raw = 0;
    for (const Entry& entry : entries) raw += entry.data.size();
    const char* name = std::strrchr(path, '/') ? std::strrchr(path, '/') + 1 : path;
    std::printf("%s: %zu entries, %zu bytes uncompressed\n", name, entries.size(), raw);
    std::printf("  %-14s %12s %9s %10s %12s %10s\n", "method", "bytes", "vs z9", "ms", "picture ms",
                "pictures");
    std::vector<Measure> measures;
    for (const Method& method : methods) measures.push_back(Run(entries, method, runs));
    const double level9 = static_cast<double>(measures[8].bytes);
    totalLevel9 += measures[8].bytes;
    // The book as written: text at the writer's level, pictures at theirs or stored.
    std::size_t written = 0, writtenPictures = 0;
    for (const Entry& entry : entries) {
      written += entry.written;
      if (IsPicture(entry.name)) writtenPictures += entry.written;
    }
    std::printf("  %-14s %12zu %8.2f%% %10s %12s %10zu\n", "as written", written,
                100 * (written / level9 - 1), "-", "-", writtenPictures);
    Total& asWritten = totals["as written"];
    asWritten.worstRatio = std::max(asWritten.worstRatio, written / level9);
    asWritten.bytes += written;
    for (std::size_t k = 0; k < methods.size(); ++k) {
      const double ratio = measures[k].bytes / level9;
      std::printf("  %-14s %12zu %8.2f%% %10.1f %12.1f %10zu\n", methods[k].name.c_str(),
                  measures[k].bytes, 100 * (ratio - 1), 1000 * measures[k].seconds,
                  1000 * measures[k].pictureSeconds, measures[k].pictures);
      Total& total = totals[methods[k].name];
      total.worstRatio = std::max(total.worstRatio, ratio);
      total.seconds += measures[k].seconds;
      total.bytes += measures[k].bytes;
    }
  }
  std::printf("all books: %zu bytes at zlib level 9\n", totalLevel9);
  std::printf("  %-14s %12s %14s %10s\n", "method", "bytes", "worst vs z9", "ms");
  const Total& asWritten = totals["as written"];
  std::printf("  %-14s %12zu %13.2f%% %10s\n", "as written", asWritten.bytes,
              100 * (asWritten.worstRatio - 1), "-");
  for (const Method& method : methods) {
    const Total& total = totals[method.name];
    std::printf("  %-14s %12zu %13.2f%% %10.1f\n", method.name.c_str(), total.bytes,
                100 * (total.worstRatio - 1), 1000 * total.seconds);
  }
  return 0;
}
