// A Palm database file: the 78-byte header, the record table and the records.
//
// Records are either bytes held in memory, a file, or a stretch of an open file, whose content is
// copied in when the database is written, so large images are never held in memory. One writer
// per thread.
// Write() reports failures by its result and a message; it never throws.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

class PalmDatabase {
 public:
  // `name` is cut to 31 bytes; `time` is in seconds since 1970.
  PalmDatabase(std::string_view name, uint32_t time);

  // Both return the new record's index.
  std::size_t AddRecord(std::string data);
  std::size_t AddFileRecord(std::string path, uint64_t size);
  // `size` bytes from `offset` of the open file `fd` (which must stay open until Write).
  std::size_t AddDescriptorRecord(int fd, uint64_t offset, uint64_t size);

  std::size_t RecordCount() const { return records_.size(); }
  std::string& Record(std::size_t index) { return records_[index].data; }

  // Writes the database to `file`; false with a message when a record file cannot be read, has
  // changed size, the database exceeds 4 GiB, or writing fails.
  bool Write(std::FILE* file, std::string& error) const;

  // A database name for a title: printable ASCII only, spaces as "_", at most 31 bytes.
  static std::string NameFromTitle(std::string_view title);

 private:
  struct Entry {
    std::string data;
    std::string path;  // non-empty: the record is this file's content
    uint64_t size = 0;
    int fd = -1;  // not -1: the record is `size` bytes of this open file from `offset`
    uint64_t offset = 0;
  };
  std::string name_;
  uint32_t time_;
  std::vector<Entry> records_;
};
