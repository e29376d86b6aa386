// The EXTH block of record 0: the book's metadata as typed records.
//
// Collects entries in the order they are added and serialises them as "EXTH", total length,
// count, then the records, padded with zero bytes to a multiple of 4. Any thread; never fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The record types this compiler writes.
enum ExthType : uint32_t {
  kExthAuthor = 100,
  kExthPublisher = 101,
  kExthDescription = 103,
  kExthSubject = 105,
  kExthPublishingDate = 106,
  kExthCoverOffset = 201,
  kExthThumbnailOffset = 202,
  kExthCreatorSoftware = 204,
  kExthCreatorMajor = 205,
  kExthCreatorMinor = 206,
  kExthCreatorBuild = 207,
  kExthUpdatedTitle = 503,
  kExthLanguage = 524,
};

class ExthHeader {
 public:
  void AddString(uint32_t type, std::string_view value);
  void AddNumber(uint32_t type, uint32_t value);
  bool Empty() const { return entries_.empty(); }

  // The serialised block, padded to a multiple of 4.
  std::string Build() const;

 private:
  struct Entry {
    uint32_t type;
    std::string data;
  };
  std::vector<Entry> entries_;
};
