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
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "reflow/DictionaryShelf.h"
#include "reflow/TextScan.h"

class CHyphenJoiner {
 public:
  // dictionaryFolder: where hunspell's .aff/.dic pairs are looked for; empty for none.
  explicit CHyphenJoiner(std::string dictionaryFolder);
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
  std::string language_;
  bool dictionaryTried_ = false;
  CDictionaryShelf::Lease dictionary_;
  std::vector<uint64_t> hashes_;  // 0 for a free slot
  std::vector<uint32_t> counts_;
  size_t used_ = 0;
};

inline bool CHyphenJoiner::AsciiKeyHashCopy(std::string_view word, char* copy, uint64_t& hash) {
  // KeyHash once the word, copied as a few pieces, is known to be plain ASCII (a few wide reads
  // where a loop took one per byte). Every byte lowered, and whether it is a word character, by
  // tables.
  static constexpr std::array<unsigned char, 128> kLowered = [] {
    std::array<unsigned char, 128> table{};
    for (unsigned c = 0; c < 128; ++c)
      table[c] = static_cast<unsigned char>(c - 'A' < 26u ? c | 0x20u : c);
    return table;
  }();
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
  // FNV-1a, two bytes a turn: half the loop's own counting and testing.
  uint64_t h = 1469598103934665603ull;
  size_t i = begin;
  for (; i + 2 <= end; i += 2) {
    h = (h ^ kLowered[bytes[i]]) * 1099511628211ull;
    h = (h ^ kLowered[bytes[i + 1]]) * 1099511628211ull;
  }
  if (i < end) h = (h ^ kLowered[bytes[i]]) * 1099511628211ull;
  hash = end > begin && end - begin <= 64 ? (h | 1) : 0;
  return true;
}

// The .aff file of the best hunspell dictionary for a language in `folder` ("de-AT" prefers
// de_AT, then de_DE, then any de_*); empty when there is none.
std::string FindDictionary(const std::string& folder, const std::string& language);
