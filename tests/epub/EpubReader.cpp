/*
 * Reads a finished book twice. First, minizip walks the central directory and decompresses each
 * entry, and closing the entry checks its CRC. Then the raw bytes are walked from offset 0 to find
 * each local header, on the assumption that entries lie back to back in central-directory order.
 * readable ends up false if minizip cannot open the file, any entry fails to read or check, or a
 * local signature is not where the walk expects it. RunEpubcheck runs the epubcheck jar through
 * java as a child process and takes the message counts from its summary line.
 */
#include "tests/epub/EpubReader.h"

#include <minizip/unzip.h>
#include <tinyxml.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/ChildProcess.h"

namespace {

// Little-endian read. It returns 0 instead of reading past the end, so a truncated header gives
// zero fields.
uint32_t Read16(const std::string& bytes, std::size_t at) {
  if (at + 2 > bytes.size()) return 0;
  return static_cast<uint8_t>(bytes[at]) | (static_cast<uint8_t>(bytes[at + 1]) << 8);
}

}  // namespace

const ZipEntryInfo* ZipArchiveInfo::Find(const std::string& name) const {
  for (const ZipEntryInfo& entry : entries)
    if (entry.name == name) return &entry;
  return nullptr;
}

std::vector<std::string> ZipArchiveInfo::Names() const {
  std::vector<std::string> names;
  for (const ZipEntryInfo& entry : entries) names.push_back(entry.name);
  return names;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ZipArchiveInfo ReadZipArchive(const std::string& path) {
  ZipArchiveInfo archive;
  const std::string raw = ReadBytes(path);
  unzFile zip = unzOpen64(path.c_str());
  if (!zip) return archive;
  unz_global_info64 global{};
  if (unzGetGlobalInfo64(zip, &global) != UNZ_OK) {
    unzClose(zip);
    return archive;
  }
  archive.archiveCommentLength = static_cast<uint32_t>(global.size_comment);
  bool ok = true;
  // Entries come in central-directory order. The loop ends when a go-to call returns anything but
  // UNZ_OK, including the end-of-list status after the last entry.
  for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
    unz_file_info64 info{};
    char name[1024];
    if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) {
      ok = false;
      break;
    }
    ZipEntryInfo entry;
    entry.name = name;
    entry.method = static_cast<uint16_t>(info.compression_method);
    entry.versionNeeded = static_cast<uint16_t>(info.version_needed);
    entry.flags = static_cast<uint16_t>(info.flag);
    entry.centralExtraLength = static_cast<uint32_t>(info.size_file_extra);
    entry.commentLength = static_cast<uint32_t>(info.size_file_comment);
    entry.dosDateTime = static_cast<uint32_t>(info.dosDate);
    if (unzOpenCurrentFile(zip) != UNZ_OK) {
      ok = false;
      break;
    }
    // The buffer is sized from the central directory's uncompressed size, so a short or failed
    // read shows up as read differing from that size.
    entry.data.resize(static_cast<std::size_t>(info.uncompressed_size));
    const int read =
        unzReadCurrentFile(zip, entry.data.data(), static_cast<unsigned>(entry.data.size()));
    // unzCloseCurrentFile reports a CRC mismatch once the whole entry was read.
    if (read != static_cast<int>(entry.data.size()) || unzCloseCurrentFile(zip) != UNZ_OK)
      ok = false;
    // The entry is kept even when reading it failed, so Names() still lists it while readable
    // stays false.
    archive.entries.push_back(std::move(entry));
  }
  unzClose(zip);
  // The local headers, found by walking the file from its start.
  std::size_t at = 0;
  for (ZipEntryInfo& entry : archive.entries) {
    if (raw.compare(at, 4, "PK\x03\x04") != 0) {
      ok = false;
      break;
    }
    // Name length sits at offset 26 and extra length at 28.
    const uint32_t nameLength = Read16(raw, at + 26);
    entry.localExtraLength = Read16(raw, at + 28);
    // The 32-bit compressed size at offset 18 is read as two 16-bit halves. For a stored
    // "mimetype" entry holding "application/epub+zip" the next header is at 30 + 8 + 0 + 20 = 58.
    const uint32_t compressedSize = Read16(raw, at + 18) | (Read16(raw, at + 20) << 16);
    entry.localHeaderOffset = at;
    // There is no room in this step for data descriptors or gaps between entries: each header must
    // start right after the previous entry's data.
    at += 30 + nameLength + entry.localExtraLength + compressedSize;
  }
  archive.readable = ok;
  return archive;
}

bool IsWellFormedXml(const std::string& text) {
  TiXmlDocument document;
  document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
  return !document.Error();
}

EpubcheckResult RunEpubcheck(const std::string& bookPath) {
  static constexpr const char* kJar = "/usr/share/java/epubcheck.jar";
  EpubcheckResult result;
  // Only checks that the jar file can be opened. Any run outcome other than a normal exit leaves
  // ran false, with whatever output was collected.
  if (!std::ifstream(kJar)) return result;
  const ChildProcessResult run = RunChildProcess(
      {"java", "-jar", kJar, bookPath}, [&](std::string_view chunk) { result.output += chunk; });
  if (run.outcome != ChildProcessResult::Exited) return result;
  result.ran = true;
  // Finds the first " label" after "Messages:" and walks back over the digits just before it. With
  // label "error", "1 error" yields 1. Because only the start of the word has to match, "fatal"
  // also finds "fatals". If there are no digits, atoi of an empty string gives 0.
  const auto count = [&](const std::string& label) {
    // "Messages: 0 fatals / 1 error / 2 warnings / 0 infos"
    const std::size_t summary = result.output.find("Messages:");
    if (summary == std::string::npos) return 0;
    const std::size_t at = result.output.find(" " + label, summary);
    if (at == std::string::npos) return 0;
    std::size_t start = at;
    // Stops at the summary start so the walk never goes back into text before "Messages:".
    while (start > summary && result.output[start - 1] >= '0' && result.output[start - 1] <= '9')
      --start;
    return std::atoi(result.output.substr(start, at - start).c_str());
  };
  result.fatals = count("fatal");
  result.errors = count("error");
  result.warnings = count("warning");
  // Anything but a clean run must show up as an error even when the summary format changes.
  if (run.exitStatus != 0 && result.fatals + result.errors == 0) result.errors = 1;
  return result;
}
