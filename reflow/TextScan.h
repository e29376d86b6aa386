// Small UTF-8 helpers the reflow needs to look at words: decoding code points, telling scripts
// apart, lower-casing for comparisons and recognising punctuation that ends a sentence.
//
// Plain functions without state; any thread. Malformed UTF-8 decodes as U+FFFD, one byte at a
// time, so no input can make them read past the end of a string.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The code point starting at text[pos]; pos moves past it. U+FFFD for a malformed sequence.
// (Plain ASCII, the most common case by far, is handled inline.)
char32_t DecodeUtf8Sequence(std::string_view text, size_t& pos);
inline char32_t DecodeUtf8(std::string_view text, size_t& pos) {
  const auto b0 = static_cast<unsigned char>(text[pos]);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  return DecodeUtf8Sequence(text, pos);
}
void AppendUtf8Sequence(std::string& out, char32_t c);
inline void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else {
    AppendUtf8Sequence(out, c);
  }
}
// Number of code points (plain ASCII counted inline).
size_t CountCodePointsDecoded(std::string_view text);
inline size_t CountCodePoints(std::string_view text) {
  for (const char c : text) {
    if (c & 0x80) return CountCodePointsDecoded(text);
  }
  return text.size();
}
// The first and the last code point (0 for an empty string).
char32_t FirstCodePoint(std::string_view text);
char32_t LastCodePoint(std::string_view text);

enum class Script : uint8_t {
  Other,
  Latin,
  Greek,
  Cyrillic,
  Armenian,
  Hebrew,
  Arabic,
  Devanagari,
  Thai,
  Georgian,
  Hangul,
  Kana,
  Han,
};
Script ScriptOf(char32_t c);
// Scripts written without spaces between words, so lines join without one.
bool JoinsWithoutSpace(char32_t c);

bool IsLetter(char32_t c);
bool IsDigit(char32_t c);
bool IsLowerLetter(char32_t c);
bool IsUpperLetter(char32_t c);
char32_t ToLower(char32_t c);
// Hyphen-minus, the Unicode hyphen and the soft hyphen: the marks a line-end break leaves.
bool IsBreakHyphen(char32_t c);

// Lower-cased, with punctuation at both ends stripped ("“Whale,”" -> "whale"); hyphens inside
// stay. Empty when nothing word-like is left.
std::string WordKey(std::string_view word);
// The word with punctuation stripped at both ends, case kept.
std::string TrimPunctuation(std::string_view word);
// For matching titles: lower-cased letters and digits only, words separated by one space.
std::string LooseKey(std::string_view text);
// True when the text ends a sentence: ".", "!", "?" or "…", maybe followed by closing quotes or
// brackets.
bool EndsSentence(std::string_view text);
// Removes every soft hyphen (U+00AD).
std::string DropSoftHyphens(std::string_view text);
