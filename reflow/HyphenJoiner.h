// Decides what happens to a word broken at a line end with a hyphen: joined without it
// ("con-" + "ditions" -> "conditions") or kept as a real hyphenated word ("night-clothes").
// The document's own words decide first (counted as its pages stream in); failing that, a
// hunspell word list of the document's language; with neither, the break is joined, since
// typesetters' breaks far outnumber compounds split at their hyphen.
//
// Owns the word counts and holds the word list borrowed from the process's CDictionaryShelf
// (returned when the joiner goes); one thread at a time (the reflow's). Nothing fails: a missing
// or unreadable dictionary leaves the document's words to decide.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "reflow/DictionaryShelf.h"
#include "reflow/TextScan.h"

class CHyphenJoiner {
 public:
  // dictionaryFolder: where hunspell's .aff/.dic pairs are looked for; empty for none.
  // cacheFolder: where the word list keeps its index between processes; empty for nowhere.
  explicit CHyphenJoiner(std::string dictionaryFolder, std::string cacheFolder = {});
  ~CHyphenJoiner();
  CHyphenJoiner(const CHyphenJoiner&) = delete;
  CHyphenJoiner& operator=(const CHyphenJoiner&) = delete;

  // Counts one word of the document (as printed; punctuation and case do not matter).
  void Count(const std::string& word);
  // The same for words given by their KeyHash (which any thread may compute); 0 counts nothing.
  void CountKeys(const std::vector<uint64_t>& keys);
  // Words are counted by a 64-bit hash of their key (lower case, punctuation at the ends
  // stripped) in an open-addressing table: no string is kept or allocated per word, and a
  // collision of two words is too rare to matter. 0 for a word with no letters or digits.
  static uint64_t KeyHash(std::string_view word);
  // True when the word is plain ASCII, with its KeyHash in `hash`; false (hash unset) when it
  // holds a byte beyond ASCII. The word is copied to `copy` (room for word.size() bytes) either
  // way, so that a caller that keeps many words learns all three in one call.
  // (Inline: it runs for every word of a document, and a call would cost a good part of it.)
  static bool AsciiKeyHashCopy(std::string_view word, char* copy, uint64_t& hash);
  // The document's language ("en", "de-AT"); the word list is opened when first needed.
  void SetLanguage(const std::string& language);

  // head: the line's last word without its hyphen; tail: the next line's first word. True to
  // join them without the hyphen. unicodeHyphen: the break was marked with U+2010, which
  // typesetters put at the breaks they make, while a word's own hyphen is mostly U+002D; such a
  // break is kept only when the document itself writes the word with a hyphen.
  bool ShouldJoin(std::string_view head, std::string_view tail, bool unicodeHyphen = false);

  // Number of distinct words counted (the memory the counts hold grows with this only).
  size_t DistinctWords() const { return used_; }

 private:
  int CountOf(const std::string& key) const;
  uint32_t& Slot(uint64_t hash);
  void Grow();
  bool Knows(const std::string& word);

  std::string folder_;
  std::string cacheFolder_;
  std::string language_;
  bool dictionaryTried_ = false;
  CDictionaryShelf::Lease dictionary_;
  std::vector<uint64_t> hashes_;  // 0 for a free slot
  std::vector<uint32_t> counts_;
  size_t used_ = 0;
};

// The hash of a word's key bytes (from its first to its last word character), eight bytes a
// turn: each turn's bytes are lowered at once (ASCII capitals only; other bytes stay as they
// are) and mixed in with one multiplication, and the end mixes every bit into the low ones that
// pick a slot of the counts. 0 for no bytes or more than 64 (no word of a book).
inline uint64_t KeyBytesHash(const unsigned char* bytes, size_t n) {
  if (n == 0 || n > 64) return 0;
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  const auto lowered = [](uint64_t x) {
    // A byte below 0x80 that is 'A' to 'Z' gains 0x20: x + 0x3F reaches 0x80 from 'A' on,
    // x + 0x25 from '['. Bytes from 0x80 on are left out of the sums and kept as they were.
    const uint64_t low = x & ~kHigh;
    const uint64_t capital = (low + 0x3F * kOnes) & ~(low + 0x25 * kOnes) & ~x & kHigh;
    return x | (capital >> 2);
  };
  const auto load = [](const unsigned char* p) {
    uint64_t x;
    std::memcpy(&x, p, 8);
    return x;
  };
  uint64_t h = 0x9E3779B97F4A7C15ull ^ (n * 0xFF51AFD7ED558CCDull);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) h = (h ^ lowered(load(bytes + i))) * 0xC6A4A7935BD1E995ull;
  if (const size_t rest = n - i; rest > 0) {
    uint64_t x;
    if (n >= 8) {
      // The last eight bytes, less those already taken.
      x = load(bytes + n - 8) >> (8 * (8 - rest));
    } else if (rest >= 4) {
      uint32_t a, b;
      std::memcpy(&a, bytes, 4);
      std::memcpy(&b, bytes + rest - 4, 4);
      x = a | (static_cast<uint64_t>(b) << (8 * (rest - 4)));
    } else {
      x = bytes[0] | (static_cast<uint64_t>(bytes[rest / 2]) << (8 * (rest / 2))) |
          (static_cast<uint64_t>(bytes[rest - 1]) << (8 * (rest - 1)));
    }
    h = (h ^ lowered(x)) * 0xC6A4A7935BD1E995ull;
  }
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  return h | 1;
}

inline bool CHyphenJoiner::AsciiKeyHashCopy(std::string_view word, char* copy, uint64_t& hash) {
  // KeyHash once the word, copied as a few pieces, is known to be plain ASCII (a few wide reads
  // where a loop took one per byte).
  static constexpr std::array<bool, 128> kWordChar = [] {
    std::array<bool, 128> table{};
    for (unsigned c = 0; c < 128; ++c)
      table[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return table;
  }();
  CopyBytes(copy, word.data(), word.size());
  if (!PlainAscii(word.data(), word.size())) return false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(word.data());
  size_t begin = 0, end = word.size();
  while (begin < end && !kWordChar[bytes[begin]]) ++begin;
  while (end > begin && !kWordChar[bytes[end - 1]]) --end;
  hash = KeyBytesHash(bytes + begin, end - begin);
  return true;
}

// The .aff file of the best hunspell dictionary for a language in `folder` ("de-AT" prefers
// de_AT, then de_DE, then any de_*); empty when there is none.
std::string FindDictionary(const std::string& folder, const std::string& language);
