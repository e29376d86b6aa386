#include "reflow/LanguageGuess.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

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

void CLanguageGuess::AddWord(std::string_view word) {
  if (words_ >= kEnoughWords) return;
  ++words_;
  bool ascii = true;
  for (size_t pos = 0; pos < word.size();) {
    const char32_t c = DecodeUtf8(word, pos);
    // ASCII letters are Latin, other ASCII no script (without a call for most text).
    const Script s =
        c < 0x80 ? (((c | 0x20) >= 'a' && (c | 0x20) <= 'z') ? Script::Latin : Script::Other)
                 : (ascii = false, ScriptOf(c));
    if (s != Script::Other) ++scripts_[static_cast<size_t>(s)];
  }
  // The word's key (WordKey), made without a string for plain ASCII: only short keys count.
  constexpr size_t kLongestKey = 6;
  char shortKey[kLongestKey];
  std::string longKey;
  std::string_view key;
  if (ascii) {
    auto wordChar = [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    size_t begin = 0, end = word.size();
    while (begin < end && !wordChar(word[begin])) ++begin;
    while (end > begin && !wordChar(word[end - 1])) --end;
    if (end == begin || end - begin > kLongestKey) return;
    for (size_t i = begin; i < end; ++i) {
      const char c = word[i];
      shortKey[i - begin] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    }
    key = std::string_view(shortKey, end - begin);
  } else {
    longKey = WordKey(word);
    if (longKey.empty() || longKey.size() > kLongestKey) return;
    key = longKey;
  }
  // Each common word with the languages whose list has it, as bits.
  static const auto* const kLanguagesOf = [] {
    auto* map = new std::unordered_map<std::string_view, unsigned>;
    for (size_t i = 0; i < std::size(kCommonWords); ++i) {
      for (std::string_view w : kCommonWords[i].words) (*map)[w] |= 1u << i;
    }
    return map;
  }();
  const auto found = kLanguagesOf->find(key);
  if (found == kLanguagesOf->end()) return;
  for (size_t i = 0; i < std::size(kCommonWords); ++i) {
    if (found->second & (1u << i)) ++commonWords_[i];
  }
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
