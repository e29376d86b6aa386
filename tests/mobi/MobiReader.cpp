/*
 * Parses MOBI bytes into a MobiBook and stops with a message at the first inconsistency. Parse
 * first walks the Palm database header and its record table to slice the records. It then reads
 * fixed big-endian fields of record 0 and the optional EXTH block. Next it takes each text record,
 * strips its trailing entries and expands it, before checking record sizes, overlaps and the total
 * length. The image records come last. Read only loads a file for Parse, and Fail stores the
 * message that Error returns.
 */
#include "tests/mobi/MobiReader.h"

#include <fstream>
#include <iterator>

namespace {

// Big-endian reads with no bounds check: callers must first make sure that 2 (or 4) bytes exist at
// at. For example, bytes 0x01 0x02 give 258.
uint32_t U16(const std::string& s, std::size_t at) {
  return (uint32_t{static_cast<unsigned char>(s[at])} << 8) | static_cast<unsigned char>(s[at + 1]);
}
uint32_t U32(const std::string& s, std::size_t at) { return (U16(s, at) << 16) | U16(s, at + 2); }

// Size of the trailing entry at the end of `data` (a backward-encoded variable-width number).
std::size_t TrailingEntrySize(const std::string& data, std::size_t end) {
  std::size_t value = 0;
  int shift = 0;
  // Reads at most four bytes backwards from end, taking 7 bits from each, least significant first.
  // It stops after the byte with its high bit set. For example, a record ending 0x81 0x02 gives 2,
  // then 2 | 1 << 7 = 130. The value counts the whole entry, including these size bytes.
  for (std::size_t k = 0; k < 4 && k < end; ++k) {
    unsigned char byte = static_cast<unsigned char>(data[end - 1 - k]);
    value |= static_cast<std::size_t>(byte & 0x7F) << shift;
    shift += 7;
    if (byte & 0x80) break;
  }
  return value;
}

}  // namespace

std::string MobiBook::ExthString(uint32_t type) const {
  auto it = exth.find(type);
  // A missing type and an empty value both come back as an empty string.
  return it == exth.end() ? std::string() : it->second;
}

int64_t MobiBook::ExthNumber(uint32_t type) const {
  auto it = exth.find(type);
  // Only a four-byte value counts as a number; any other size, like absence, yields -1. The 64-bit
  // return keeps -1 apart from every uint32 value.
  if (it == exth.end() || it->second.size() != 4) return -1;
  return U32(it->second, 0);
}

bool DecodePalmDoc(const std::string& data, std::string& out) {
  std::size_t i = 0;
  // Back-references are measured against the output of this call only, so a copy can never reach
  // into whatever out held before.
  const std::size_t start = out.size();
  while (i < data.size()) {
    unsigned c = static_cast<unsigned char>(data[i++]);
    // Bytes 1 to 8 give the count of literal bytes that follow.
    if (c >= 1 && c <= 8) {
      if (i + c > data.size()) return false;
      out.append(data, i, c);
      i += c;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c >= 0xC0) {
      out += ' ';
      out += static_cast<char>(c ^ 0x80);
    } else {
      // 0x80 to 0xBF start a two-byte copy: 11 bits of distance and 3 bits of length minus 3. For
      // example, 0x80 0x18 gives pair 0x18, so back is 3 and count is 3.
      if (i >= data.size()) return false;
      unsigned pair = ((c << 8) | static_cast<unsigned char>(data[i++])) & 0x3FFF;
      std::size_t back = pair >> 3, count = (pair & 7) + 3;
      if (back == 0 || back > out.size() - start) return false;
      // Copying one byte at a time lets the source overlap the bytes being written, so back 1 with
      // count 10 repeats the last byte ten times.
      for (std::size_t k = 0; k < count; ++k) out += out[out.size() - back];
    }
  }
  return true;
}

bool MobiReader::Fail(std::string message) {
  error_ = std::move(message);
  return false;
}

bool MobiReader::Read(const std::string& path, MobiBook& book) {
  // Binary mode keeps newline translation from shifting any record offset.
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail("cannot open " + path);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return Parse(bytes, book);
}

bool MobiReader::Parse(const std::string& bytes, MobiBook& book) {
  // The book is reset first, so a failed parse never leaves fields from an earlier book in it.
  book = MobiBook{};
  // 78 bytes reach through the two-byte record count at offset 76.
  if (bytes.size() < 78) return Fail("shorter than a Palm database header");
  book.databaseName = bytes.substr(0, 32);
  book.databaseName.resize(book.databaseName.find('\0') == std::string::npos
                               ? 32
                               : book.databaseName.find('\0'));
  book.type = bytes.substr(60, 4);
  book.creator = bytes.substr(64, 4);
  book.uniqueIdSeed = U32(bytes, 68);
  const std::size_t count = U16(bytes, 76);
  // Each table entry takes eight bytes: a four-byte offset, then attributes with a 24-bit uid,
  // which is masked below. Two gap bytes follow the table. With 5 records, record 0 cannot start
  // before 78 + 40 + 2 = 120.
  if (78 + 8 * count + 2 > bytes.size()) return Fail("record table beyond the end");
  std::vector<std::size_t> offsets;
  for (std::size_t k = 0; k < count; ++k) {
    offsets.push_back(U32(bytes, 78 + 8 * k));
    book.recordUids.push_back(U32(bytes, 78 + 8 * k + 4) & 0xFFFFFF);
  }
  // The file size is appended as the end of the last record, so record k spans offsets[k] up to
  // offsets[k + 1].
  offsets.push_back(bytes.size());
  if (count == 0 || offsets[0] < 78 + 8 * count + 2) return Fail("record 0 overlaps the table");
  for (std::size_t k = 0; k < count; ++k) {
    if (offsets[k + 1] < offsets[k] || offsets[k + 1] > bytes.size())
      return Fail("record offsets out of order");
    book.records.push_back(bytes.substr(offsets[k], offsets[k + 1] - offsets[k]));
  }

  const std::string& r0 = book.records[0];
  // 248 bytes cover every fixed field read below; the last is the U32 at 244.
  if (r0.size() < 248 || r0.compare(16, 4, "MOBI") != 0) return Fail("no MOBI header");
  book.compression = static_cast<uint16_t>(U16(r0, 0));
  book.textLength = U32(r0, 4);
  book.textRecordCount = static_cast<uint16_t>(U16(r0, 8));
  book.textRecordSize = static_cast<uint16_t>(U16(r0, 10));
  book.headerLength = U32(r0, 20);
  book.bookType = U32(r0, 24);
  book.encoding = U32(r0, 28);
  book.version = U32(r0, 36);
  book.firstNonBook = U32(r0, 80);
  book.fullNameOffset = U32(r0, 84);
  book.fullNameLength = U32(r0, 88);
  book.locale = U32(r0, 92);
  book.firstImage = U32(r0, 108);
  book.exthFlags = U32(r0, 128);
  book.firstContent = U16(r0, 192);
  book.lastContent = U16(r0, 194);
  book.fcis = U32(r0, 200);
  book.flis = U32(r0, 208);
  book.extraFlags = U16(r0, 242);
  book.indexRecord = U32(r0, 244);
  if (book.fullNameOffset + book.fullNameLength > r0.size()) return Fail("full name beyond record 0");
  book.fullName = r0.substr(book.fullNameOffset, book.fullNameLength);

  // Flag 0x40 announces the EXTH block. It starts right after the MOBI header, at 16 +
  // headerLength, because the first 16 bytes of record 0 are the PalmDOC header.
  if (book.exthFlags & 0x40) {
    std::size_t at = 16 + book.headerLength;
    if (at + 12 > r0.size() || r0.compare(at, 4, "EXTH") != 0) return Fail("EXTH header missing");
    const std::size_t length = U32(r0, at + 4);
    const std::size_t entries = U32(r0, at + 8);
    if (at + length > r0.size()) return Fail("EXTH beyond record 0");
    std::size_t p = at + 12;
    // Each EXTH record is a type, then a size that includes its own 8-byte head, then the value.
    // The records must fill the declared length exactly.
    for (std::size_t k = 0; k < entries; ++k) {
      if (p + 8 > at + length) return Fail("EXTH record beyond the block");
      const uint32_t type = U32(r0, p);
      const std::size_t size = U32(r0, p + 4);
      if (size < 8 || p + size > at + length) return Fail("bad EXTH record size");
      book.exth.emplace(type, r0.substr(p + 8, size - 8));
      p += size;
    }
    if (p != at + length) return Fail("EXTH length does not match its records");
  }

  // Records 1 to textRecordCount hold the text, so record 0 plus that many records must exist.
  if (book.textRecordCount + 1u > book.records.size()) return Fail("text records missing");
  for (std::size_t k = 1; k <= book.textRecordCount; ++k) {
    const std::string& record = book.records[k];
    std::size_t end = record.size();
    // Each set bit from 15 down to 1 adds one trailing entry, which is stripped from the end. Bit
    // 0, the multibyte entry, is innermost and is stripped last.
    for (int bit = 15; bit >= 1; --bit) {
      if (!(book.extraFlags & (1u << bit))) continue;
      std::size_t size = TrailingEntrySize(record, end);
      if (size > end) return Fail("trailing entry larger than its record");
      end -= size;
    }
    std::string overlap;
    if (book.extraFlags & 1) {
      if (end == 0) return Fail("multibyte entry missing");
      // The low two bits of the last byte give n overlap bytes before it, so the entry spans n + 1
      // bytes.
      std::size_t n = static_cast<unsigned char>(record[end - 1]) & 3;
      if (n + 1 > end) return Fail("multibyte entry larger than its record");
      overlap = record.substr(end - 1 - n, n);
      end -= n + 1;
    }
    std::string piece;
    std::string data = record.substr(0, end);
    if (book.compression == 2) {
      if (!DecodePalmDoc(data, piece))
        return Fail("text record " + std::to_string(k) + " is not valid PalmDOC");
    } else if (book.compression == 1) {
      piece = data;
    } else {
      return Fail("unknown compression " + std::to_string(book.compression));
    }
    // Every text record but the last must expand to exactly textRecordSize bytes.
    if (k < book.textRecordCount && piece.size() != book.textRecordSize)
      return Fail("text record " + std::to_string(k) + " expands to " +
                  std::to_string(piece.size()) + " bytes");
    book.text += piece;
    book.pieces.push_back(std::move(piece));
    book.overlaps.push_back(std::move(overlap));
  }
  // The overlap bytes repeat the start of the following record.
  for (std::size_t k = 0; k + 1 < book.pieces.size(); ++k)
    if (book.pieces[k + 1].compare(0, book.overlaps[k].size(), book.overlaps[k]) != 0)
      return Fail("multibyte entry of record " + std::to_string(k + 1) +
                  " does not match the next record");
  if (book.text.size() != book.textLength) return Fail("text length differs from the header");

  // 0xFFFFFFFF marks a book without images. Otherwise records firstImage to lastContent, both
  // inclusive, are taken.
  if (book.firstImage != 0xFFFFFFFFu) {
    if (book.lastContent >= book.records.size() || book.firstImage > book.lastContent)
      return Fail("image records out of range");
    for (std::size_t k = book.firstImage; k <= book.lastContent; ++k)
      book.images.push_back(book.records[k]);
  }
  return true;
}
