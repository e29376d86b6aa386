/*
 * Write lays the book out in a fixed record order: a placeholder record 0, the text records, a
 * two-byte zero record, the images, the optional source file, FLIS, FCIS and a closing four-byte
 * record. Record 0 is built last, once all those indices are known, and replaces the placeholder.
 * Text records are built in parallel into separate vector slots, then added in order after every
 * thread has joined.
 */
#include "mobi/MobiBookWriter.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "mobi/BigEndian.h"
#include "mobi/ExthHeader.h"
#include "mobi/PalmDatabase.h"
#include "mobi/PalmDocCompressor.h"

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kMobiHeaderLength = 232;
constexpr uint32_t kUtf8 = 65001;
constexpr uint32_t kExthPresent = 0x40;
// Matches the single trailing entry that Write appends to every text record.
constexpr uint32_t kMultibyteTrailingEntries = 1;
// Compression threads: at most this many, each with at least this many records to do.
constexpr std::size_t kMaxThreads = 8;
// With 64 records per thread, a book under 128 records is compressed on the calling thread alone.
constexpr std::size_t kRecordsPerThread = 64;

// The creator software this compiler writes into EXTH 204 (with its version in 205-207).
constexpr uint32_t kCreatorSoftware = 300;  // a number no other generator uses
constexpr uint32_t kCreatorMajor = 1;
constexpr uint32_t kCreatorMinor = 0;
constexpr uint32_t kCreatorBuild = 0;

struct MetaMapping {
  std::string_view name;
  uint32_t type;
};
// META names of the HTML head and the EXTH records they become.
constexpr MetaMapping kMetaMappings[] = {
    {"author", kExthAuthor},   {"publisher", kExthPublisher},    {"description", kExthDescription},
    {"subject", kExthSubject}, {"keywords", kExthSubject},       {"date", kExthPublishingDate},
};

std::string FlisRecord() {
  std::string r = "FLIS";
  AppendU32(r, 8);
  AppendU16(r, 65);
  AppendU16(r, 0);
  AppendU32(r, 0);
  AppendU32(r, kNone);
  AppendU16(r, 1);
  AppendU16(r, 3);
  AppendU32(r, 3);
  AppendU32(r, 1);
  AppendU32(r, kNone);
  return r;
}

// The text length is the only value that varies.
std::string FcisRecord(uint32_t textLength) {
  std::string r = "FCIS";
  AppendU32(r, 20);
  AppendU32(r, 16);
  AppendU32(r, 1);
  AppendU32(r, 0);
  AppendU32(r, textLength);
  AppendU32(r, 0);
  AppendU32(r, 32);
  AppendU32(r, 8);
  AppendU16(r, 1);
  AppendU16(r, 1);
  AppendU32(r, 0);
  return r;
}

}  // namespace

// Counts continuation bytes (10xxxxxx) at cut, at most 3 and never past the end. If 'é' (C3 A9) is
// split after C3, the count at the cut is 1.
std::size_t MobiBookWriter::OverlapAt(std::string_view text, std::size_t cut) {
  std::size_t count = 0;
  while (cut + count < text.size() && count < 3 &&
         (static_cast<unsigned char>(text[cut + count]) & 0xC0) == 0x80)
    ++count;
  return count;
}

std::string MobiBookWriter::BuildRecord0(uint32_t textRecords, uint32_t firstNonBook,
                                         uint32_t firstImage, uint32_t lastContent, uint32_t flis,
                                         uint32_t fcis) const {
  const std::string& text = document_.text;
  std::string r;
  // PalmDOC header
  AppendU16(r, settings_.compress ? 2 : 1);
  AppendU16(r, 0);
  AppendU32(r, static_cast<uint32_t>(text.size()));
  // Fits in 16 bits because Write rejects more than 0xFFFF records.
  AppendU16(r, textRecords);
  AppendU16(r, static_cast<uint32_t>(kTextRecordSize));
  AppendU16(r, 0);  // no encryption
  AppendU16(r, 0);

  // MOBI header
  r += "MOBI";
  AppendU32(r, kMobiHeaderLength);
  AppendU32(r, 2);  // a book
  AppendU32(r, kUtf8);
  AppendU32(r, settings_.uniqueId);
  AppendU32(r, 6);  // generator version
  r.append(40, '\xFF');
  AppendU32(r, firstNonBook);
  // The full name follows the EXTH block, whose size is not yet known, so this slot is reserved
  // and patched with PutU32 once the block is appended.
  const std::size_t fullNameOffsetField = r.size();
  AppendU32(r, 0);  // full-name offset, filled in below
  AppendU32(r, static_cast<uint32_t>(document_.title.size()));
  AppendU32(r, settings_.locale);
  AppendU32(r, 0);  // input language
  AppendU32(r, 0);  // output language
  AppendU32(r, 6);  // format version
  AppendU32(r, firstImage);
  r.append(16, '\0');  // no huffman records
  AppendU32(r, kExthPresent);
  r.append(32, '\0');
  AppendU32(r, kNone);
  AppendU32(r, kNone);  // no DRM
  r.append(12, '\0');
  r.append(8, '\0');
  AppendU16(r, 1);  // first content record
  // Without images this is the last text record; otherwise it is the last image.
  AppendU16(r, lastContent);
  AppendU32(r, 1);
  AppendU32(r, fcis);
  AppendU32(r, 1);
  AppendU32(r, flis);
  AppendU32(r, 1);
  r.append(8, '\0');
  AppendU32(r, kNone);
  AppendU32(r, 0);
  AppendU32(r, kNone);
  AppendU32(r, kNone);
  AppendU32(r, kMultibyteTrailingEntries);
  AppendU32(r, kNone);  // no index

  ExthHeader exth;
  // Every non-empty META entry with a mapped name adds a record in document order, so repeated
  // names give repeated records, and 'subject' and 'keywords' both become subject records.
  for (const MobiMetaEntry& entry : document_.meta) {
    if (entry.content.empty()) continue;
    for (const MetaMapping& mapping : kMetaMappings)
      if (mapping.name == entry.name) exth.AddString(mapping.type, entry.content);
  }
  // coverImage counts from 1, with 0 meaning none, and the EXTH fields count from 0, so image 3 is
  // written as 2.
  if (document_.coverImage != 0 && firstImage != kNone) {
    exth.AddNumber(kExthCoverOffset, document_.coverImage - 1);
    exth.AddNumber(kExthThumbnailOffset, document_.coverImage - 1);
  }
  exth.AddNumber(kExthCreatorSoftware, kCreatorSoftware);
  exth.AddNumber(kExthCreatorMajor, kCreatorMajor);
  exth.AddNumber(kExthCreatorMinor, kCreatorMinor);
  exth.AddNumber(kExthCreatorBuild, kCreatorBuild);
  if (!document_.title.empty()) exth.AddString(kExthUpdatedTitle, document_.title);
  if (!settings_.language.empty()) exth.AddString(kExthLanguage, settings_.language);
  r += exth.Build();

  // The title comes right after the EXTH block, so the current size is its offset within record 0.
  PutU32(r, fullNameOffsetField, static_cast<uint32_t>(r.size()));
  r += document_.title;
  // Two zero bytes end the title, and padding then brings record 0 to a multiple of 4.
  r.append(2, '\0');
  while (r.size() % 4 != 0) r += '\0';
  return r;
}

bool MobiBookWriter::Write(std::FILE* file, std::string& error) {
  const std::string& text = document_.text;
  // Ceiling division: 10000 bytes give 3 records, and empty text gives 0.
  const std::size_t textRecords = (text.size() + kTextRecordSize - 1) / kTextRecordSize;
  if (textRecords > 0xFFFF) {
    error = "the book's text is too long for one MOBI file";
    return false;
  }

  PalmDatabase database(PalmDatabase::NameFromTitle(document_.title), settings_.time);
  // Reserves index 0 so the text records start at 1, which the header's first-content field
  // states.
  database.AddRecord({});  // record 0, built once the other numbers are known

  // Records are compressed independently, so the work is shared out among the processor's
  // cores; each thread fills its own slots.
  std::vector<std::string> records(textRecords);
  // Each call uses its own compressor and writes only records[first, last), so threads touch only
  // distinct slots.
  auto compressRange = [&](std::size_t first, std::size_t last) {
    PalmDocCompressor compressor;
    for (std::size_t k = first; k < last; ++k) {
      const std::size_t start = k * kTextRecordSize;
      std::string_view piece = std::string_view(text).substr(start, kTextRecordSize);
      std::string& record = records[k];
      if (settings_.compress)
        compressor.Compress(piece, record);
      else
        record.assign(piece);
      // Trailing entry: the bytes of a character cut at the record's end, then their count.
      const std::size_t end = start + piece.size();
      // The bytes of a character cut at the end are copied after the record's own data and
      // followed by their count: for a cut inside 'é', the record ends with A9 and then 1.
      const std::size_t overlap = OverlapAt(text, end);
      record.append(text, end, overlap);
      record += static_cast<char>(overlap);
    }
  };
  // Stored records are plain copies and stay on one thread. hardware_concurrency may return 0,
  // which the clamp raises to 1.
  std::size_t threads = settings_.compress ? std::thread::hardware_concurrency() : 1;
  threads = std::clamp<std::size_t>(threads, 1, kMaxThreads);
  // Example: 1000 records on 16 cores clamp to 8 threads, and 1000 / 64 = 15 keeps 8, so share is
  // 125 and the caller takes records 0 to 125.
  threads = std::min(threads, std::max<std::size_t>(1, textRecords / kRecordsPerThread));
  std::vector<std::thread> helpers;
  const std::size_t share = (textRecords + threads - 1) / std::max<std::size_t>(threads, 1);
  std::size_t next = share;
  for (std::size_t t = 1; t < threads && next < textRecords; ++t, next += share) {
    const std::size_t last = std::min(textRecords, next + share);
    try {
      helpers.emplace_back(compressRange, next, last);
    } catch (const std::system_error&) {
      compressRange(next, last);  // no thread to be had: do it here
    }
  }
  compressRange(0, std::min(share, textRecords));
  // Every helper must finish before the records are moved out, since helpers write into records.
  for (std::thread& helper : helpers) helper.join();
  for (std::string& record : records) database.AddRecord(std::move(record));
  records.clear();

  // The returned index of this two-byte zero record becomes the header's first non-book index.
  const uint32_t firstNonBook = static_cast<uint32_t>(database.AddRecord(std::string(2, '\0')));

  uint32_t firstImage = kNone;
  uint32_t lastContent = static_cast<uint32_t>(textRecords);
  for (const MobiImage& image : images_) {
    auto index = static_cast<uint32_t>(
        image.fd >= 0 ? database.AddDescriptorRecord(image.fd, image.offset, image.size)
                      : database.AddFileRecord(image.path, image.size));
    if (firstImage == kNone) firstImage = index;
    lastContent = index;
  }
  // The source copy follows the images, outside the content range given in the header.
  if (!settings_.sourcePath.empty())
    database.AddFileRecord(settings_.sourcePath, settings_.sourceSize);
  const auto flis = static_cast<uint32_t>(database.AddRecord(FlisRecord()));
  const auto fcis =
      static_cast<uint32_t>(database.AddRecord(FcisRecord(static_cast<uint32_t>(text.size()))));
  database.AddRecord(std::string("\xE9\x8E\x0D\x0A", 4));

  // Record 0 is filled in last because it needs every index above.
  database.Record(0) = BuildRecord0(static_cast<uint32_t>(textRecords), firstNonBook, firstImage,
                                    lastContent, flis, fcis);
  return database.Write(file, error);
}
