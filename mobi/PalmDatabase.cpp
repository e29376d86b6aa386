/*
 * Builds a Palm database image from records kept in memory, read from a named file, or read from a
 * stretch of an open descriptor, and streams it to a stdio file. Records are only described by the
 * Add methods; file and descriptor contents are read for the first time in Write. Write first
 * computes every record's offset from the declared sizes, emits the 78-byte header and record
 * table, and then copies the records in the same order. A named file whose length no longer
 * matches its declared size fails the write, because the table already promised that size.
 */
#include "mobi/PalmDatabase.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "mobi/BigEndian.h"

namespace {

// 32 name bytes, 24 bytes of attributes, version, times and ids, 8 of type and creator, 8 of seed
// and next list, 2 of count: 78.
constexpr std::size_t kHeaderSize = 78;
constexpr std::size_t kNameSize = 32;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

bool WriteAll(std::FILE* file, const void* data, std::size_t size) {
  return size == 0 || std::fwrite(data, 1, size, file) == size;
}

}  // namespace

// Cut to 31 bytes so the zero-filled 32-byte name field in Write always keeps at least one
// trailing zero.
PalmDatabase::PalmDatabase(std::string_view name, uint32_t time)
    : name_(name.substr(0, kNameSize - 1)), time_(time) {}

std::size_t PalmDatabase::AddRecord(std::string data) {
  records_.push_back({std::move(data), {}, 0});
  return records_.size() - 1;
}

std::size_t PalmDatabase::AddFileRecord(std::string path, uint64_t size) {
  records_.push_back({{}, std::move(path), size});
  return records_.size() - 1;
}

std::size_t PalmDatabase::AddDescriptorRecord(int fd, uint64_t offset, uint64_t size) {
  records_.push_back({{}, {}, size, fd, offset});
  return records_.size() - 1;
}

// Control bytes and bytes from 0x7F up are dropped, and spaces become underscores, so "My Book!"
// gives "My_Book!". A title with nothing usable gives "book".
std::string PalmDatabase::NameFromTitle(std::string_view title) {
  std::string name;
  for (char c : title) {
    if (name.size() == kNameSize - 1) break;
    if (c == ' ')
      name += '_';
    else if (c > ' ' && c < 0x7F)
      name += c;
  }
  return name.empty() ? std::string("book") : name;
}

bool PalmDatabase::Write(std::FILE* file, std::string& error) const {
  const std::size_t count = records_.size();
  if (count > 0xFFFF) {
    error = "too many records for a Palm database";
    return false;
  }
  std::string header(kNameSize, '\0');
  std::memcpy(header.data(), name_.data(), name_.size());
  AppendU16(header, 0);  // attributes
  AppendU16(header, 0);  // version
  AppendU32(header, time_);
  AppendU32(header, time_);
  AppendU32(header, 0);  // backup time
  AppendU32(header, 0);  // modification number
  AppendU32(header, 0);  // app info
  AppendU32(header, 0);  // sort info
  header += "BOOK";
  header += "MOBI";
  // Record uids are 2 * index, so with 3 records the uids are 0, 2 and 4 and the seed is 5.
  AppendU32(header, static_cast<uint32_t>(2 * count - 1));  // unique id seed
  AppendU32(header, 0);                                     // next record list
  AppendU16(header, static_cast<uint32_t>(count));

  // The first record starts after the header, 8 table bytes per record and the 2-byte gap: with 3
  // records, 78 + 24 + 2 = 104.
  uint64_t offset = kHeaderSize + 8 * count + 2;
  for (std::size_t index = 0; index < count; ++index) {
    if (offset > 0xFFFFFFFFu) {
      error = "the book is larger than 4 GiB";
      return false;
    }
    AppendU32(header, static_cast<uint32_t>(offset));
    // The top byte (the attributes) stays 0; the uid is kept to the low 24 bits.
    AppendU32(header, static_cast<uint32_t>(2 * index) & 0x00FFFFFFu);  // attributes 0, uid
    const Entry& entry = records_[index];
    // A record with neither a path nor a descriptor is the in-memory kind, so its length is that
    // of its bytes; the other kinds use the declared size.
    offset += entry.path.empty() && entry.fd < 0 ? entry.data.size() : entry.size;
  }
  AppendU16(header, 0);  // gap
  if (!WriteAll(file, header.data(), header.size())) {
    error = std::strerror(errno);
    return false;
  }

  std::string buffer;
  for (const Entry& entry : records_) {
    if (entry.fd >= 0) {
      buffer.resize(1 << 16);
      // pread leaves the descriptor's file position alone, so many records can share one
      // descriptor at different offsets. A read of 0 bytes before size is reached means the source
      // is shorter than declared.
      for (uint64_t copied = 0; copied < entry.size;) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<uint64_t>(buffer.size(), entry.size - copied));
        const ssize_t n =
            ::pread(entry.fd, buffer.data(), want, static_cast<off_t>(entry.offset + copied));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          error = n < 0 ? std::strerror(errno) : "a picture's bytes were missing";
          return false;
        }
        if (!WriteAll(file, buffer.data(), static_cast<std::size_t>(n))) {
          error = std::strerror(errno);
          return false;
        }
        copied += static_cast<uint64_t>(n);
      }
      continue;
    }
    if (entry.path.empty()) {
      if (!WriteAll(file, entry.data.data(), entry.data.size())) {
        error = std::strerror(errno);
        return false;
      }
      continue;
    }
    // The closer runs on every return below, including the error paths.
    std::unique_ptr<std::FILE, FileCloser> in(std::fopen(entry.path.c_str(), "rb"));
    if (!in) {
      error = "cannot read " + entry.path + ": " + std::strerror(errno);
      return false;
    }
    buffer.resize(1 << 16);
    uint64_t copied = 0;
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), in.get())) > 0) {
      copied += n;
      // Stops before writing anything past the declared size, since the offsets in the table
      // already assume exactly that many bytes.
      if (copied > entry.size) break;
      if (!WriteAll(file, buffer.data(), n)) {
        error = std::strerror(errno);
        return false;
      }
    }
    if (copied != entry.size || std::ferror(in.get())) {
      error = entry.path + " changed while the book was written";
      return false;
    }
  }
  // Buffered bytes reach the file here, so a late write error is still reported.
  if (std::fflush(file) != 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}
