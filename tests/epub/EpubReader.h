// Reads a finished book back for the tests: the ZIP entries through minizip (an independent
// reader), and the raw local headers byte by byte, so that the archive layout can be checked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ZipEntryInfo {
  std::string name;
  uint16_t method = 0;
  uint16_t versionNeeded = 0;
  uint16_t flags = 0;
  uint32_t localExtraLength = 0;    // from the raw local header
  uint32_t centralExtraLength = 0;  // from minizip's central directory view
  uint32_t commentLength = 0;
  uint32_t dosDateTime = 0;  // MS-DOS date (high 16 bits) and time (low 16 bits)
  uint64_t localHeaderOffset = 0;
  std::string data;  // the uncompressed content (CRC checked by minizip)
};

struct ZipArchiveInfo {
  bool readable = false;
  uint32_t archiveCommentLength = 0;
  std::vector<ZipEntryInfo> entries;

  const ZipEntryInfo* Find(const std::string& name) const;
  std::vector<std::string> Names() const;
};

ZipArchiveInfo ReadZipArchive(const std::string& path);

// The whole file.
std::string ReadBytes(const std::string& path);

// True when the text parses as an XML document (TinyXML).
bool IsWellFormedXml(const std::string& text);

// epubcheck over the book: its message counts and output. `ran` is false when java or the
// epubcheck jar is not installed.
struct EpubcheckResult {
  bool ran = false;
  int fatals = 0;
  int errors = 0;
  int warnings = 0;
  std::string output;
};
EpubcheckResult RunEpubcheck(const std::string& bookPath);
