/*
 * Implements the UTF-8 helpers declared alongside: decoding and encoding single code points,
 * sorting code points into scripts and cases, and building comparison keys from words. The inline
 * DecodeUtf8 and AppendUtf8 deal with ASCII themselves and call the out-of-line sequence functions
 * only for longer code points. The key builders decode a word, drop soft hyphens, strip non-word
 * characters at both ends, lower-case through ToLower and encode the result again with AppendUtf8.
 * No function keeps state between calls.
 */
#include "reflow/TextScan.h"

#include <algorithm>

// The lead byte gives the count of continuation bytes and its payload bits, and each continuation
// byte adds six bits. For "é" (C3 A9), extra is 1 and c starts as 0x03, then becomes (0x03 << 6) |
// 0x29 = 0xE9.
char32_t DecodeUtf8Sequence(std::string_view text, size_t& pos) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b0 = byte(pos);
  int extra = 0;
  char32_t c = 0;
  if (b0 < 0x80) {
    ++pos;
    return b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    extra = 1, c = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2, c = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3, c = b0 & 0x07;
  } else {
    ++pos;
    return 0xFFFD;
  }
  // The last continuation byte sits at pos + extra, so it must be below size; a truncated sequence
  // moves on by one byte.
  if (pos + extra >= text.size()) {
    ++pos;
    return 0xFFFD;
  }
  for (int i = 1; i <= extra; ++i) {
    const unsigned char b = byte(pos + i);
    // Moving on by one byte lets the next call start at the byte that broke the sequence.
    if ((b & 0xC0) != 0x80) {
      ++pos;
      return 0xFFFD;
    }
    c = (c << 6) | (b & 0x3F);
  }
  pos += extra + 1;
  return c;
}

void AppendUtf8Sequence(std::string& out, char32_t c) {
  // Surrogates and values beyond U+10FFFF are written as U+FFFD, so each branch below gets a code
  // point its length can hold.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

size_t CountCodePointsDecoded(std::string_view text) {
  // Every byte but a continuation byte starts a code point (a malformed sequence decodes one
  // byte at a time, each counting once, as DecodeUtf8 reads it).
  size_t n = 0;
  for (size_t pos = 0; pos < text.size(); ++n) DecodeUtf8(text, pos);
  return n;
}

char32_t FirstCodePoint(std::string_view text) {
  size_t pos = 0;
  return text.empty() ? 0 : DecodeUtf8(text, pos);
}

// Steps back over at most three continuation bytes, to where a four-byte sequence would start,
// then decodes forward. For "né" (6E C3 A9) it stops at C3 and returns U+00E9; a stray
// continuation byte decodes as U+FFFD.
char32_t LastCodePoint(std::string_view text) {
  if (text.empty()) return 0;
  size_t start = text.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 &&
         text.size() - start < 4) {
    --start;
  }
  size_t pos = start;
  return DecodeUtf8(text, pos);
}

Script ScriptOf(char32_t c) {
  // OR-ing 0x20 folds ASCII capitals onto small letters, so one range test covers both cases.
  if (c < 0x80) return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') ? Script::Latin : Script::Other;
  // U+00D7 and U+00F7 are the multiplication and division signs inside the Latin-1 letters.
  if (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) return Script::Latin;
  if (c >= 0x1E00 && c <= 0x1EFF) return Script::Latin;
  if (c >= 0x370 && c <= 0x3FF) return Script::Greek;
  if (c >= 0x1F00 && c <= 0x1FFF) return Script::Greek;
  if (c >= 0x400 && c <= 0x52F) return Script::Cyrillic;
  if (c >= 0x530 && c <= 0x58F) return Script::Armenian;
  if (c >= 0x590 && c <= 0x5FF) return Script::Hebrew;
  if (c >= 0xFB1D && c <= 0xFB4F) return Script::Hebrew;
  if ((c >= 0x600 && c <= 0x6FF) || (c >= 0x750 && c <= 0x77F) || (c >= 0xFB50 && c <= 0xFDFF) ||
      (c >= 0xFE70 && c <= 0xFEFF)) {
    return Script::Arabic;
  }
  if (c >= 0x900 && c <= 0x97F) return Script::Devanagari;
  if (c >= 0xE00 && c <= 0xE7F) return Script::Thai;
  if (c >= 0x10A0 && c <= 0x10FF) return Script::Georgian;
  if ((c >= 0xAC00 && c <= 0xD7AF) || (c >= 0x1100 && c <= 0x11FF) ||
      (c >= 0x3130 && c <= 0x318F)) {
    return Script::Hangul;
  }
  if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) ||
      (c >= 0xFF66 && c <= 0xFF9F)) {
    return Script::Kana;
  }
  if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) ||
      (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x2FFFF)) {
    return Script::Han;
  }
  return Script::Other;
}

bool JoinsWithoutSpace(char32_t c) {
  const Script s = ScriptOf(c);
  return s == Script::Han || s == Script::Kana || s == Script::Thai ||
         (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFF65);
}

bool IsLowerLetter(char32_t c) {
  if (c >= 'a' && c <= 'z') return true;
  if (c >= 0xDF && c <= 0xFF && c != 0xF7) return true;
  if (c >= 0x100 && c <= 0x17F) {
    // Latin Extended-A pairs capitals and small letters; the pairs shift by one at U+0139 and
    // back at U+014A, and again at U+0179.
    const bool oddIsSmall = !((c >= 0x139 && c <= 0x148) || c >= 0x179);
    // For example, U+0101 lies outside the shifted stretches and is odd, so it is small. U+0139
    // lies inside one and is odd, so it is a capital.
    return c == 0x138 || c == 0x149 || c == 0x17F || (c & 1u) == (oddIsSmall ? 1u : 0u);
  }
  if (c >= 0x3AC && c <= 0x3CE) return true;
  if (c >= 0x430 && c <= 0x45F) return true;
  return false;
}

bool IsUpperLetter(char32_t c) {
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return true;
  // In Latin Extended-A every code point that is not small counts as a capital.
  if (c >= 0x100 && c <= 0x17F) return !IsLowerLetter(c);
  if (c >= 0x386 && c <= 0x3AB) return true;
  if (c >= 0x400 && c <= 0x42F) return true;
  return false;
}

bool IsLetter(char32_t c) {
  if (IsLowerLetter(c) || IsUpperLetter(c)) return true;
  const Script s = ScriptOf(c);
  // Any code point of a recognised script counts as a letter, apart from the Arabic-Indic digits.
  return s != Script::Other && !(c >= 0x660 && c <= 0x669);
}

bool IsDigit(char32_t c) { return c >= '0' && c <= '9'; }

char32_t ToLower(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  // In Latin Extended-A each capital's small letter follows it directly, e.g. U+0139 to U+013A.
  if (c >= 0x100 && c <= 0x17F && IsUpperLetter(c)) return c + 1;
  if (c >= 0x391 && c <= 0x3AB) return c + 32;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  // U+0400 to U+040F lower-case to U+0450 to U+045F, eighty places on.
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}

bool IsBreakHyphen(char32_t c) { return c == '-' || c == 0x2010 || c == 0xAD; }

namespace {

bool IsWordChar(char32_t c) { return IsLetter(c) || IsDigit(c); }

}  // namespace

std::string WordKey(std::string_view word) {
  // Plain ASCII, the common case, without decoding.
  if (std::all_of(word.begin(), word.end(), [](char c) { return (c & 0x80) == 0; })) {
    size_t begin = 0, end = word.size();
    auto wordChar = [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    while (begin < end && !wordChar(word[begin])) ++begin;
    while (end > begin && !wordChar(word[end - 1])) --end;
    std::string key(word.substr(begin, end - begin));
    for (char& c : key) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return key;
  }
  std::u32string chars;
  for (size_t pos = 0; pos < word.size();) {
    const char32_t c = DecodeUtf8(word, pos);
    // Soft hyphens are dropped before the ends are trimmed, so a word broken at one keys like the
    // whole word.
    if (c != 0xAD) chars += c;
  }
  size_t begin = 0, end = chars.size();
  while (begin < end && !IsWordChar(chars[begin])) ++begin;
  while (end > begin && !IsWordChar(chars[end - 1])) --end;
  std::string key;
  for (size_t i = begin; i < end; ++i) AppendUtf8(key, ToLower(chars[i]));
  return key;
}

// Works like the decoding path of WordKey but keeps the case: "«Élan.»" gives "Élan".
std::string TrimPunctuation(std::string_view word) {
  std::u32string chars;
  for (size_t pos = 0; pos < word.size();) {
    const char32_t c = DecodeUtf8(word, pos);
    if (c != 0xAD) chars += c;
  }
  size_t begin = 0, end = chars.size();
  while (begin < end && !IsWordChar(chars[begin])) ++begin;
  while (end > begin && !IsWordChar(chars[end - 1])) --end;
  std::string out;
  for (size_t i = begin; i < end; ++i) AppendUtf8(out, chars[i]);
  return out;
}

std::string LooseKey(std::string_view text) {
  std::string key;
  key.reserve(text.size());
  // A space is written only before the next word character, and only once the key holds something.
  // A run of separators therefore becomes one space, with none at either end: "  Moby-Dick; or, "
  // gives "moby dick or".
  bool pendingSpace = false;
  for (size_t pos = 0; pos < text.size();) {
    const unsigned b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
      // Plain ASCII, the most of any text, without decoding: letters and digits are its word
      // characters.
      ++pos;
      // Unsigned subtraction wraps the values below the range round to large numbers, so each
      // range needs only one comparison.
      if ((b | 0x20u) - 'a' < 26u || b - '0' < 10u) {
        if (pendingSpace && !key.empty()) key += ' ';
        pendingSpace = false;
        key += static_cast<char>(b - 'A' < 26u ? b | 0x20u : b);
      } else if (b != '\'') {
        pendingSpace = true;
      }
      continue;
    }
    const char32_t c = DecodeUtf8(text, pos);
    if (IsWordChar(c)) {
      if (pendingSpace && !key.empty()) key += ' ';
      pendingSpace = false;
      AppendUtf8(key, ToLower(c));
    } else if (c != 0xAD && c != 0x2019) {
      pendingSpace = true;
    }
  }
  return key;
}

bool EndsSentence(std::string_view text) {
  size_t end = text.size();
  while (end > 0) {
    const char32_t c = LastCodePoint(text.substr(0, end));
    if (c == '"' || c == '\'' || c == ')' || c == ']' || c == 0x201D || c == 0x2019 || c == 0xBB ||
        c == '*') {
      // Steps back to the closer's first byte. For "end.”)" the ')' and the three-byte '”' are
      // skipped, and the '.' makes the result true; an empty text or one made only of closers
      // gives false.
      size_t start = end - 1;
      while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
      end = start;
      continue;
    }
    return c == '.' || c == '!' || c == '?' || c == 0x2026 || c == 0x3002 || c == 0xFF01 ||
           c == 0xFF1F;
  }
  return false;
}

std::string DropSoftHyphens(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // U+00AD is encoded as the two bytes C2 AD, and a lone C2 at the end is copied as it stands.
    if (static_cast<unsigned char>(text[i]) == 0xC2 && i + 1 < text.size() &&
        static_cast<unsigned char>(text[i + 1]) == 0xAD) {
      ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}
