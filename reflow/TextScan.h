// Small UTF-8 helpers the reflow needs to look at words: decoding code points, telling scripts
// apart, lower-casing for comparisons, recognising punctuation that ends a sentence, and copying
// and checking a word's bytes.
//
// Plain functions without state; any thread. Malformed UTF-8 decodes as U+FFFD, one byte at a
// time, so no input can make them read past the end of a string.
#pragma once

#include <cstdint>
#include <cstring>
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

// Copies `n` bytes between buffers that do not overlap. Words are mostly shorter than 16 bytes:
// they are copied as two overlapping pieces of a fixed size each, which costs a few
// instructions where a library call costs several times that.
template <typename Piece>
void CopyPieces(char* to, const char* from, size_t n) {
  Piece head, tail;
  std::memcpy(&head, from, sizeof head);
  std::memcpy(&tail, from + n - sizeof tail, sizeof tail);
  std::memcpy(to, &head, sizeof head);
  std::memcpy(to + n - sizeof tail, &tail, sizeof tail);
}
inline void CopyBytes(char* to, const char* from, size_t n) {
  if (n > 16) {
    std::memcpy(to, from, n);
  } else if (n >= 8) {
    CopyPieces<uint64_t>(to, from, n);
  } else if (n >= 4) {
    CopyPieces<uint32_t>(to, from, n);
  } else if (n >= 2) {
    CopyPieces<uint16_t>(to, from, n);
  } else if (n == 1) {
    *to = *from;
  }
}

// True when none of the n bytes at p is beyond ASCII: read as a few pieces of eight, four or two
// bytes (two pieces that overlap for a short text) rather than a byte at a time.
inline bool PlainAscii(const char* p, size_t n) {
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  uint64_t seen = 0;
  if (n >= 8) {
    uint64_t piece;
    for (size_t i = 0; i + 8 < n; i += 8) {
      std::memcpy(&piece, p + i, 8);
      seen |= piece;
    }
    std::memcpy(&piece, p + n - 8, 8);
    seen |= piece;
  } else if (n >= 4) {
    uint32_t head, tail;
    std::memcpy(&head, p, 4);
    std::memcpy(&tail, p + n - 4, 4);
    seen = head | tail;
  } else if (n >= 2) {
    uint16_t head, tail;
    std::memcpy(&head, p, 2);
    std::memcpy(&tail, p + n - 2, 2);
    seen = head | tail;
  } else if (n == 1) {
    seen = static_cast<unsigned char>(p[0]);
  }
  return (seen & kHigh) == 0;
}
