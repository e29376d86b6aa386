// Lays out a converted document as a MOBI (version 6) book: record 0 with the PalmDOC, MOBI and
// EXTH headers and the full title, the text cut into 4096-byte records (PalmDOC-compressed or
// stored, each with its multibyte trailing entry), the image records, an optional copy of the
// source HTML, and the FLIS, FCIS and end-of-file records.
//
// One writer per book, any thread; Write() compresses the text records on several threads of its
// own when the processor has the cores. Write() returns false with a message and never throws.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "mobi/MobiMarkup.h"

struct MobiImage {
  std::string path;  // read when the book is written
  uint64_t size = 0;
  // Instead of `path`: `size` bytes from `offset` of this open file (kept open by the caller).
  int fd = -1;
  uint64_t offset = 0;
};

struct MobiBookSettings {
  bool compress = true;    // PalmDOC compression of the text records
  std::string sourcePath;  // non-empty: this file goes in as an extra record
  uint64_t sourceSize = 0;
  uint32_t time = 0;      // creation and modification time, seconds since 1970
  uint32_t uniqueId = 0;  // the MOBI header's unique id
  // The book's language: the header's locale (a Windows language id; English (United Kingdom)
  // unless told otherwise) and, when not empty, its tag ("ja", "en-US") as EXTH 524.
  uint32_t locale = 0x0809;
  std::string language;
};

class MobiBookWriter {
 public:
  static constexpr std::size_t kTextRecordSize = 4096;

  MobiBookWriter(const MobiDocument& document, const std::vector<MobiImage>& images,
                 const MobiBookSettings& settings)
      : document_(document), images_(images), settings_(settings) {}

  bool Write(std::FILE* file, std::string& error);

  // The number of bytes at `cut` that continue a UTF-8 character begun before it (0 to 3).
  static std::size_t OverlapAt(std::string_view text, std::size_t cut);

 private:
  std::string BuildRecord0(uint32_t textRecords, uint32_t firstNonBook, uint32_t firstImage,
                           uint32_t lastContent, uint32_t flis, uint32_t fcis) const;

  const MobiDocument& document_;
  const std::vector<MobiImage>& images_;
  const MobiBookSettings& settings_;
};
