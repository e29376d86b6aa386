// The records of CWordList's index and the file it is kept in between processes. Shared by
// WordList.cpp and its tests (which damage such files on purpose); nothing else includes it.
//
// The file is the index as it stands after the .dic is read, laid out as plain records of this
// build's own byte order:
//
//   IndexFileHeader
//   the .dic's text: textSize bytes, then zeros up to a multiple of eight (at least kTextPadding)
//   StemLine  x lineCount
//   StemGroup x groupCount
//   uint32_t  x (1 << bucketBits)   the first group of each bucket
//   startSize bytes                 the dictionary hunspell starts with
//
// Nothing in it is trusted: a reader checks the header, the sum and every index before use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace wordlist {

constexpr uint32_t kNone = 0xFFFFFFFF;

// A stem of the .dic: one line of it.
struct StemLine {
  uint32_t at = 0;          // where the line starts in the .dic's text
  uint32_t length = 0;      // of the line, without its line break
  uint32_t stemLength = 0;  // bytes before the '/' of its flags
  uint32_t nextInGroup = kNone;
  uint32_t exemplar = kNone;  // the set of flags it carries (StemSorting::flagSets); kNone for none

  std::string_view Stem(std::string_view dic) const { return dic.substr(at, stemLength); }
};

// The stems of one spelling (hunspell keeps them as homonyms, in file order), added together.
struct StemGroup {
  uint32_t first = 0, last = 0;  // lines
  uint32_t key = 0;              // of the folded core (KeyOf)
  uint32_t nextInBucket = kNone;
  // Bytes of the spelling that every homonym keeps, and the folded core's length; a line longer
  // than these can count is loaded at once.
  uint16_t coreBegin = 0, coreEnd = 0, foldedLength = 0;
  bool initial = false;  // given to hunspell at once
  bool ascii = false;    // its spelling is plain ASCII
};

// The size of each record is in the header; these say that the compiler added no padding a
// writer would leave uncleared.
static_assert(sizeof(StemLine) == 20 && sizeof(StemGroup) == 24);

// A file as stat saw it; any change to the file changes one of these.
struct FileIdentity {
  uint64_t device = 0, inode = 0, size = 0, seconds = 0, nanoseconds = 0;
  bool operator==(const FileIdentity&) const = default;
};

constexpr char kIndexFileMagic[8] = {'F', 'P', 'W', 'O', 'R', 'D', 'S', '\n'};
// Raised whenever the records, the layout or the way the .dic is read change.
constexpr uint32_t kIndexFileVersion = 1;
// Written as a number; read back in another byte order it differs.
constexpr uint32_t kByteOrderMark = 0x01020304;
constexpr size_t kTextPadding = 16;

struct IndexFileHeader {
  char magic[8] = {};
  uint32_t version = 0;
  uint32_t byteOrder = 0;
  uint32_t headerSize = 0, lineSize = 0, groupSize = 0, bucketSize = 0;
  FileIdentity aff, dic;  // the list the index was built from
  uint64_t textSize = 0;  // the .dic's bytes, with the line break its reading adds if missing
  uint64_t lineCount = 0, groupCount = 0;
  uint64_t flagSetCount = 0;  // of the made-up stems the starting dictionary has (exemplars)
  uint64_t startSize = 0;
  uint32_t bucketBits = 0;
  uint32_t longestCore = 0;
  uint64_t sum = 0;  // IndexFileSum of the file
};
static_assert(sizeof(IndexFileHeader) == 168);

// Where each part of an index file starts, from its header; false when the counts it gives
// cannot fit in `limit` bytes (each is checked before it is multiplied, so nothing overflows).
struct IndexLayout {
  uint64_t text = 0, lines = 0, groups = 0, buckets = 0, start = 0, end = 0;
};
bool LayOutIndexFile(const IndexFileHeader& header, uint64_t limit, IndexLayout& out);

// A hash of every byte of the file but the header's `sum`: a file damaged anywhere (a flipped
// bit in the text would change a stem, one in a key would hide a group) is read as no file.
uint64_t IndexFileSum(std::string_view file);

}  // namespace wordlist
