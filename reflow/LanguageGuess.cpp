#include "reflow/LanguageGuess.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

#include "reflow/TextScan.h"

namespace {

struct CommonWords {
  const char* language;
  // Frequent short words that are rare in the other languages of the table.
  std::array<std::string_view, 12> words;
};

const CommonWords kCommonWords[] = {
    {"en", {"the", "and", "of", "to", "is", "that", "with", "which", "was", "this", "it", "for"}},
    {"de",
     {"der", "die", "und", "das", "nicht", "mit", "ist", "ein", "eine", "sich", "auf", "dem"}},
    {"fr", {"le", "les", "des", "et", "est", "une", "dans", "que", "qui", "pour", "pas", "du"}},
    {"es", {"el", "los", "las", "y", "que", "del", "una", "por", "con", "para", "es", "se"}},
    {"it", {"il", "che", "della", "di", "e", "per", "una", "non", "sono", "gli", "nel", "anche"}},
};

}  // namespace

namespace {

// A key of at most seven bytes as one number: its bytes, and its length in the top byte.
uint64_t Packed(std::string_view key) {
  uint64_t packed = static_cast<uint64_t>(key.size()) << 56;
  for (size_t i = 0; i < key.size(); ++i) {
    packed |= static_cast<uint64_t>(static_cast<unsigned char>(key[i])) << (8 * i);
  }
  return packed;
}

// Each common word with the languages whose list has it, as bits: an open-addressing table of
// packed keys, made once.
class CCommonWordTable {
 public:
  CCommonWordTable() {
    for (size_t i = 0; i < std::size(kCommonWords); ++i) {
      for (std::string_view w : kCommonWords[i].words) {
        size_t slot = Slot(Packed(w));
        while (keys_[slot] != 0 && keys_[slot] != Packed(w)) slot = (slot + 1) % kSlots;
        keys_[slot] = Packed(w);
        languages_[slot] |= 1u << i;
      }
    }
  }
  // The languages' bits of a packed key; 0 for a word of none.
  unsigned Find(uint64_t key) const {
    for (size_t slot = Slot(key);; slot = (slot + 1) % kSlots) {
      if (keys_[slot] == key) return languages_[slot];
      if (keys_[slot] == 0) return 0;
    }
  }

 private:
  static constexpr size_t kSlots = 256;  // well above the 60 words, so probes stay short
  static size_t Slot(uint64_t key) { return (key * 0x9E3779B97F4A7C15ull) >> 56; }
  std::array<uint64_t, kSlots> keys_{};
  std::array<unsigned, kSlots> languages_{};
};

// The n bytes (at most eight) at p as one number, the first in its lowest byte and zeros above
// the last: read as two pieces that may overlap (the bytes they share are the same).
uint64_t SmallBytes(const char* p, size_t n) {
  if (n >= 4) {
    uint32_t head, tail;
    std::memcpy(&head, p, 4);
    std::memcpy(&tail, p + n - 4, 4);
    return head | static_cast<uint64_t>(tail) << (8 * (n - 4));
  }
  if (n >= 2) {
    uint16_t head, tail;
    std::memcpy(&head, p, 2);
    std::memcpy(&tail, p + n - 2, 2);
    return head | static_cast<uint64_t>(tail) << (8 * (n - 2));
  }
  return n == 1 ? static_cast<unsigned char>(p[0]) : 0;
}

}  // namespace

// AddWord's work for a plain ASCII word of at most eight bytes, all bytes at once: its letters
// and its packed key, each byte told apart by sums that carry into its high bit.
void CLanguageGuess::AddShortAsciiWord(std::string_view word) {
  constexpr uint64_t kHigh = 0x8080808080808080ull, kOnes = 0x0101010101010101ull;
  const uint64_t x = SmallBytes(word.data(), word.size());
  // A letter in either case is in 'a'..'z' with 0x20 set; a digit is in '0'..'9'. (Zeros above
  // the word are neither.)
  const uint64_t folded = x | 0x2020202020202020ull;
  const uint64_t letters =
      (folded + 0x1F1F1F1F1F1F1F1Full) & ~(folded + 0x0505050505050505ull) & kHigh;
  const uint64_t digits = (x + 0x5050505050505050ull) & ~(x + 0x4646464646464646ull) & kHigh;
  scripts_[static_cast<size_t>(Script::Latin)] += static_cast<int>(((letters >> 7) * kOnes) >> 56);
  // The key: from the first letter or digit to the last, letters lowered.
  const uint64_t wordChars = letters | digits;
  if (!wordChars) return;
  const int begin = std::countr_zero(wordChars) / 8, end = 8 - std::countl_zero(wordChars) / 8;
  constexpr int kLongestKey = 6;
  if (end - begin > kLongestKey) return;
  const uint64_t length = static_cast<uint64_t>(end - begin);
  const uint64_t lowered = x | (letters >> 2);
  const uint64_t key =
      ((lowered >> (8 * begin)) & ((uint64_t{1} << (8 * length)) - 1)) | (length << 56);
  Count(key);
}

void CLanguageGuess::Count(uint64_t key) {
  static const CCommonWordTable kLanguagesOf;
  const unsigned languages = kLanguagesOf.Find(key);
  if (!languages) return;
  for (size_t i = 0; i < std::size(kCommonWords); ++i) {
    if (languages & (1u << i)) ++commonWords_[i];
  }
}

void CLanguageGuess::AddWord(std::string_view word) {
  if (words_ >= kEnoughWords) return;
  ++words_;
  bool ascii = PlainAscii(word.data(), word.size());
  if (ascii && word.size() <= 8) return AddShortAsciiWord(word);
  int latin = 0;  // ASCII letters, counted here and added once
  if (ascii) {
    // ASCII letters are Latin, other ASCII no script.
    for (const char c : word) latin += ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') ? 1 : 0;
  }
  for (size_t pos = 0; !ascii && pos < word.size();) {
    const char32_t c = DecodeUtf8(word, pos);
    if (c < 0x80) {
      // ASCII letters are Latin, other ASCII no script (without a call for most text).
      latin += ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') ? 1 : 0;
      continue;
    }
    ascii = false;
    const Script s = ScriptOf(c);
    if (s != Script::Other) ++scripts_[static_cast<size_t>(s)];
  }
  scripts_[static_cast<size_t>(Script::Latin)] += latin;
  // The word's key (WordKey), made without a string for plain ASCII: only short keys count.
  constexpr size_t kLongestKey = 6;
  uint64_t key = 0;
  if (ascii) {
    auto wordChar = [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    size_t begin = 0, end = word.size();
    while (begin < end && !wordChar(word[begin])) ++begin;
    while (end > begin && !wordChar(word[end - 1])) --end;
    if (end == begin || end - begin > kLongestKey) return;
    key = static_cast<uint64_t>(end - begin) << 56;
    for (size_t i = begin; i < end; ++i) {
      const char c = word[i];
      const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
      key |= static_cast<uint64_t>(static_cast<unsigned char>(lower)) << (8 * (i - begin));
    }
  } else {
    const std::string longKey = WordKey(word);
    if (longKey.empty() || longKey.size() > kLongestKey) return;
    key = Packed(longKey);
  }
  Count(key);
}

std::string CLanguageGuess::Guess() const {
  auto count = [&](Script s) { return scripts_[static_cast<size_t>(s)]; };
  int total = 0;
  for (int c : scripts_) total += c;
  // A few letters of a script of its own say enough (a one-line Arabic or Japanese page); Latin
  // letters need the common words below, which are not there in so little text.
  if (total < kFewestLetters) return {};
  const int kana = count(Script::Kana), han = count(Script::Han), hangul = count(Script::Hangul);
  if (kana + han + hangul > total / 3) {
    if (hangul > kana && hangul > han / 4) return "ko";
    if (kana > 0 && kana * 10 >= han) return "ja";
    return "zh";
  }
  struct Pick {
    Script script;
    const char* language;
  };
  static const Pick kScripts[] = {{Script::Cyrillic, "ru"}, {Script::Greek, "el"},
                                  {Script::Arabic, "ar"},   {Script::Hebrew, "he"},
                                  {Script::Thai, "th"},     {Script::Devanagari, "hi"},
                                  {Script::Georgian, "ka"}, {Script::Armenian, "hy"}};
  for (const Pick& p : kScripts) {
    if (count(p.script) * 2 > total) return p.language;
  }
  if (count(Script::Latin) * 2 <= total) return {};
  size_t best = 0;
  for (size_t i = 1; i < std::size(kCommonWords); ++i) {
    if (commonWords_[i] > commonWords_[best]) best = i;
  }
  if (commonWords_[best] < 3) return {};
  return kCommonWords[best].language;
}
