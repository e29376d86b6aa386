// Guesses the language a document is written in from its words: the script of the letters
// first (Japanese kana, Korean hangul, Chinese ideographs, Cyrillic, Greek, Arabic, Hebrew,
// Thai), then, for Latin letters, the most common short words of English, German, French,
// Spanish and Italian.
//
// Owns its counters only; one thread at a time. Nothing fails; Guess() is empty when too little
// text was seen to say.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

class CLanguageGuess {
 public:
  void AddWord(std::string_view word);
  // A BCP 47 primary tag ("en", "ja"), or empty.
  std::string Guess() const;
  // Words seen; the guesser stops looking after enough of them.
  int Words() const { return words_; }
  // Enough words were seen: AddWord ignores any more.
  bool Full() const { return words_ >= kEnoughWords; }

 private:
  void AddShortAsciiWord(std::string_view word);
  void Count(uint64_t key);  // a word's packed key: the languages whose common word it is

  static constexpr int kEnoughWords = 20000;
  static constexpr int kFewestLetters = 4;
  std::array<int, 16> scripts_{};
  std::array<int, 8> commonWords_{};
  int words_ = 0;
};
