// An independent reader of MOBI books for the tests: the Palm database, record 0 with its
// PalmDOC, MOBI and EXTH headers, the text records with their trailing entries, PalmDOC
// decompression and the image records.
//
// Written from the container's description, not from the compiler's code, so that a fault in
// the writer does not hide itself in a shared helper. Read() returns false with a message for a
// malformed book (bad offsets, a trailing entry that does not match the next record, a text
// record that does not expand to 4096 bytes, ...). Any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct MobiBook {
  std::string databaseName;
  std::string type, creator;  // "BOOK", "MOBI"
  uint32_t uniqueIdSeed = 0;
  std::vector<std::string> records;
  std::vector<uint32_t> recordUids;

  // record 0
  uint16_t compression = 0;  // 1 none, 2 PalmDOC
  uint32_t textLength = 0;
  uint16_t textRecordCount = 0;
  uint16_t textRecordSize = 0;
  uint32_t headerLength = 0, bookType = 0, encoding = 0, version = 0;
  uint32_t firstNonBook = 0, fullNameOffset = 0, fullNameLength = 0, locale = 0;
  uint32_t firstImage = 0, exthFlags = 0, firstContent = 0, lastContent = 0;
  uint32_t fcis = 0, flis = 0, extraFlags = 0, indexRecord = 0;
  std::string fullName;
  std::multimap<uint32_t, std::string> exth;

  std::string text;                 // the whole uncompressed text
  std::vector<std::string> pieces;  // each text record uncompressed, without trailing entries
  std::vector<std::string> overlaps;  // each text record's multibyte trailing bytes
  std::vector<std::string> images;  // records firstImage .. lastContent

  // The first EXTH record of the type, as a string or as a number (-1 when absent).
  std::string ExthString(uint32_t type) const;
  int64_t ExthNumber(uint32_t type) const;
};

class MobiReader {
 public:
  bool Read(const std::string& path, MobiBook& book);
  bool Parse(const std::string& bytes, MobiBook& book);
  const std::string& Error() const { return error_; }

 private:
  bool Fail(std::string message);
  std::string error_;
};

// PalmDOC expansion as a reader performs it; false for malformed data.
bool DecodePalmDoc(const std::string& data, std::string& out);
