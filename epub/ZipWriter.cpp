#include "epub/ZipWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libdeflate.h>

#include <cerrno>
#include <limits>

#include "epub/FileOutput.h"

namespace {

constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;
constexpr uint16_t kVersionStored = 10;
constexpr uint16_t kVersionDeflated = 20;
constexpr uint16_t kVersionMadeBy = 20;  // MS-DOS attributes, format 2.0
constexpr uint16_t kFlagUtf8Name = 1u << 11;

void Put16(std::string& out, uint16_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}

void Put32(std::string& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// MS-DOS time and date; times before 1980 (which the format cannot hold) become 1980-01-01.
void DosTimeStamp(std::time_t when, uint16_t& time, uint16_t& date) {
  std::tm local{};
  if (!::localtime_r(&when, &local) || local.tm_year < 80) {
    time = 0;
    date = (1 << 5) | 1;
    return;
  }
  if (local.tm_year > 80 + 127) local.tm_year = 80 + 127;
  time = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
  date = static_cast<uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) |
                               local.tm_mday);
}

bool IsAscii(const std::string& text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

// libdeflate's level 4, the fastest that keeps every corpus book within 3 % of zlib's level 9
// (bench/deflate-bench.sh: the worst is the ITU T.81 book at 2.3 %; all books together are
// 0.35 % larger than at level 6, whose text it deflates in 29 % less time; level 3 reaches
// 2.85 %).
constexpr int kDeflateLevel = 4;

// A picture's gain comes from coding its bytes' uneven frequencies (a JPEG of a text page: the
// same few codes over its white), which the fastest level finds about as well as level 9: the
// rendered cover of a generated text book shrinks by 3.0 % at level 1, 3.1 % at level 4 and
// 3.0 % at zlib's level 9, with a third fewer instructions than at level 4.
constexpr int kPictureDeflateLevel = 1;

bool IsPicture(std::string_view data) {
  return data.starts_with("\x89PNG\r\n\x1a\n") || data.starts_with("\xFF\xD8\xFF");
}

// A compressor of a level for one use: lent by `deflaters` when given, else made for it.
class CDeflater {
 public:
  CDeflater(int level, CDeflaters* deflaters)
      : level_(level),
        deflaters_(deflaters),
        compressor_(deflaters ? deflaters->Borrow(level) : libdeflate_alloc_compressor(level)) {}
  ~CDeflater() {
    if (!compressor_) return;
    if (deflaters_) {
      deflaters_->GiveBack(level_, compressor_);
    } else {
      libdeflate_free_compressor(compressor_);
    }
  }
  CDeflater(const CDeflater&) = delete;
  CDeflater& operator=(const CDeflater&) = delete;
  libdeflate_compressor* get() const { return compressor_; }

 private:
  int level_;
  CDeflaters* deflaters_;
  libdeflate_compressor* compressor_;
};

// Raw deflate (no zlib wrapper) of the whole buffer into `out` at `level`; false when it does
// not shrink the data.
bool Deflate(std::string_view data, int level, CDeflaters* deflaters, std::string& out) {
  const CDeflater compressor(level, deflaters);
  if (!compressor.get()) return false;
  // Only a result smaller than the data is of use: the entry is stored otherwise.
  out.resize(data.size());
  const std::size_t size = libdeflate_deflate_compress(compressor.get(), data.data(), data.size(),
                                                       out.data(), out.size());
  out.resize(size);
  return size > 0 && size < data.size();
}

// Pictures come compressed already (a PNG's own deflate, a JPEG's entropy coding), and a full
// deflate pass over one mostly gains nothing: over the corpus, 0 to 0.6 % for our PNGs, while
// it cost 2 % of Free Culture's conversion and 5 % of an illustrated book's. The fastest level
// over 64 KB from the middle of a picture (its start holds headers and palettes that do shrink)
// tells the few that gain (JPEGs written with general-purpose Huffman tables shrink by a fifth)
// from the rest, which are stored.
constexpr size_t kProbeBytes = 64 * 1024;

bool WorthDeflating(std::string_view data, bool picture, CDeflaters* deflaters) {
  if (!picture || data.size() < 2 * kProbeBytes) return true;
  const CDeflater compressor(1, deflaters);
  if (!compressor.get()) return true;
  std::string probe(kProbeBytes, '\0');
  const std::size_t size =
      libdeflate_deflate_compress(compressor.get(), data.data() + (data.size() - kProbeBytes) / 2,
                                  kProbeBytes, probe.data(), probe.size());
  return size > 0 && size < kProbeBytes - kProbeBytes / 100;
}

}  // namespace

CDeflaters::~CDeflaters() {
  for (const auto& [level, compressor] : idle_) libdeflate_free_compressor(compressor);
}

libdeflate_compressor* CDeflaters::Borrow(int level) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = idle_.begin(); it != idle_.end(); ++it) {
      if (it->first != level) continue;
      libdeflate_compressor* compressor = it->second;
      idle_.erase(it);
      return compressor;
    }
  }
  return libdeflate_alloc_compressor(level);
}

void CDeflaters::GiveBack(int level, libdeflate_compressor* compressor) {
  const std::lock_guard<std::mutex> lock(mutex_);
  try {
    idle_.emplace_back(level, compressor);
  } catch (const std::bad_alloc&) {
    libdeflate_free_compressor(compressor);
  }
}

ZipWriter::~ZipWriter() {
  if (fd_ >= 0) ::close(fd_);
}

bool ZipWriter::Open(const std::string& path) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) return Fail();
  struct stat info;
  if (::fstat(fd_, &info) == 0) {
    device_ = info.st_dev;
    inode_ = info.st_ino;
  }
  return true;
}

bool ZipWriter::Fail() {
  failed_ = true;
  return false;
}

bool ZipWriter::Write(std::string_view bytes) {
  if (!WriteAllBytes(fd_, bytes)) return Fail();
  offset_ += bytes.size();
  return true;
}

ZipWriter::PreparedEntry ZipWriter::Prepare(const std::string& name, std::string_view data,
                                            std::time_t modified, CDeflaters* deflaters) {
  PreparedEntry entry;
  entry.name = name;
  entry.ok = true;
  DosTimeStamp(modified, entry.time, entry.date);
  // libdeflate's CRC-32 (the same value as zlib's, with the processor's carry-less multiply).
  entry.crc = libdeflate_crc32(0, data.data(), data.size());
  entry.size = data.size();
  const bool picture = IsPicture(data);
  const int level = picture ? kPictureDeflateLevel : kDeflateLevel;
  if (WorthDeflating(data, picture, deflaters) && Deflate(data, level, deflaters, entry.stored)) {
    entry.method = kMethodDeflated;
  } else {
    entry.method = kMethodStored;
    entry.stored.assign(data.data(), data.size());
  }
  return entry;
}

ZipWriter::PreparedEntry ZipWriter::PrepareFile(const std::string& name,
                                                const std::string& sourcePath,
                                                CDeflaters* deflaters) {
  PreparedEntry failed;
  failed.name = name;
  const int fd = ::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failed;
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    ::close(fd);
    return failed;
  }
  std::string data(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::read(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // A file that changed size while it was read is taken as it was read.
  data.resize(done);
  return Prepare(name, data, info.st_mtime, deflaters);
}

bool ZipWriter::AddPrepared(const PreparedEntry& prepared) {
  if (failed_ || fd_ < 0 || !prepared.ok) return Fail();
  constexpr uint64_t kLimit = std::numeric_limits<uint32_t>::max();
  if (prepared.size >= kLimit || prepared.stored.size() >= kLimit || offset_ >= kLimit ||
      prepared.name.size() > 0xFFFF || entries_.size() >= 0xFFFF)
    return Fail();  // beyond what the format holds without its 64-bit extensions

  CentralEntry entry{};
  entry.name = prepared.name;
  entry.flags = IsAscii(prepared.name) ? 0 : kFlagUtf8Name;
  entry.method = prepared.method;
  entry.versionNeeded = prepared.method == kMethodDeflated ? kVersionDeflated : kVersionStored;
  entry.time = prepared.time;
  entry.date = prepared.date;
  entry.crc = prepared.crc;
  entry.compressedSize = static_cast<uint32_t>(prepared.stored.size());
  entry.size = static_cast<uint32_t>(prepared.size);
  entry.offset = static_cast<uint32_t>(offset_);

  std::string header;
  header.reserve(30 + entry.name.size());
  Put32(header, kLocalHeaderSignature);
  Put16(header, entry.versionNeeded);
  Put16(header, entry.flags);
  Put16(header, entry.method);
  Put16(header, entry.time);
  Put16(header, entry.date);
  Put32(header, entry.crc);
  Put32(header, entry.compressedSize);
  Put32(header, entry.size);
  Put16(header, static_cast<uint16_t>(entry.name.size()));
  Put16(header, 0);  // no extra field
  header += entry.name;
  if (!Write(header) || !Write(prepared.stored)) return false;
  entries_.push_back(std::move(entry));
  return true;
}

bool ZipWriter::AddEntry(const std::string& name, std::string_view data, std::time_t modified) {
  if (failed_) return false;
  return AddPrepared(Prepare(name, data, modified, &deflaters_));
}

bool ZipWriter::AddFile(const std::string& name, const std::string& sourcePath) {
  if (failed_) return false;
  return AddPrepared(PrepareFile(name, sourcePath, &deflaters_));
}

bool ZipWriter::Finish() {
  if (fd_ < 0) return Fail();
  if (!failed_) {
    const uint64_t directoryOffset = offset_;
    std::string directory;
    for (const CentralEntry& entry : entries_) {
      Put32(directory, kCentralHeaderSignature);
      Put16(directory, kVersionMadeBy);
      Put16(directory, entry.versionNeeded);
      Put16(directory, entry.flags);
      Put16(directory, entry.method);
      Put16(directory, entry.time);
      Put16(directory, entry.date);
      Put32(directory, entry.crc);
      Put32(directory, entry.compressedSize);
      Put32(directory, entry.size);
      Put16(directory, static_cast<uint16_t>(entry.name.size()));
      Put16(directory, 0);  // extra field
      Put16(directory, 0);  // comment
      Put16(directory, 0);  // disk
      Put16(directory, 0);  // internal attributes
      Put32(directory, 0);  // external attributes
      Put32(directory, entry.offset);
      directory += entry.name;
    }
    if (directoryOffset + directory.size() >= std::numeric_limits<uint32_t>::max()) Fail();
    std::string end;
    Put32(end, kEndSignature);
    Put16(end, 0);
    Put16(end, 0);
    Put16(end, static_cast<uint16_t>(entries_.size()));
    Put16(end, static_cast<uint16_t>(entries_.size()));
    Put32(end, static_cast<uint32_t>(directory.size()));
    Put32(end, static_cast<uint32_t>(directoryOffset));
    Put16(end, 0);  // no comment
    if (!failed_) Write(directory + end);
  }
  if (::close(fd_) != 0) failed_ = true;
  fd_ = -1;
  return !failed_;
}
