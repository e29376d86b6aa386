/*
 * Detects and normalises the input's character set. FindDeclaredCharset reads META tags before
 * BODY through HtmlTokenizer. IsUsableAsUtf8 predicts whether ConvertToUtf8 would return its input
 * untouched. ConvertToUtf8 maps Latin-1 and windows-1252 bytes to code points, and for every other
 * charset it keeps valid UTF-8 and replaces each invalid byte with U+FFFD. ValidPrefix and
 * ValidSequence serve both the check and the conversion, so the two agree on what counts as valid.
 */
#include "mobi/HtmlCharset.h"

#include <cstdint>
#include <cstring>

#include "mobi/HtmlTokenizer.h"

namespace {

// Only ASCII letters are lowered; bytes above 0x7F pass through unchanged.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Strips spaces and quotes from both ends, plus a trailing ';', so the text after charset= in
// content="text/html; charset='utf-8';" becomes utf-8.
std::string Trim(std::string_view text) {
  std::size_t start = 0, end = text.size();
  while (start < end && (text[start] == ' ' || text[start] == '"' || text[start] == '\'')) ++start;
  while (end > start && (text[end - 1] == ' ' || text[end - 1] == '"' || text[end - 1] == '\'' ||
                         text[end - 1] == ';'))
    --end;
  return std::string(text.substr(start, end - start));
}

// windows-1252 code points for 0x80..0x9F (0 where the code page has no character).
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Length of the valid UTF-8 sequence at `p`, or 0 when it is not one.
std::size_t ValidSequence(const unsigned char* p, std::size_t available) {
  const unsigned char c = p[0];
  if (c < 0x80) return 1;
  std::size_t length;
  uint32_t minimum;
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
    minimum = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    minimum = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    minimum = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the input counts as invalid.
  if (available < length) return 0;
  // Keeps only the payload bits of the lead byte: the mask is 0x7F >> 2 = 0x1F for length 2, 0x0F
  // for 3 and 0x07 for 4.
  uint32_t code = c & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if ((p[k] & 0xC0) != 0x80) return 0;
    code = (code << 6) | (p[k] & 0x3F);
  }
  // Rejects overlong forms (E0 80 80 decodes to 0, below 0x800), values past U+10FFFF and
  // surrogates, so only shortest-form scalar values pass.
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

bool IsLatin1(std::string_view charset) {
  return charset == "iso-8859-1" || charset == "latin1" || charset == "iso8859-1" ||
         charset == "l1";
}

bool IsWindows1252(std::string_view charset) {
  return charset == "windows-1252" || charset == "cp1252";
}

// Length of the longest valid UTF-8 prefix; ASCII is checked eight bytes at a time.
std::size_t ValidPrefix(std::string_view html) {
  const auto* data = reinterpret_cast<const unsigned char*>(html.data());
  const std::size_t size = html.size();
  std::size_t i = 0;
  while (i < size) {
    // The word test needs eight bytes left; the tail, and any word with a high bit set, go to
    // ValidSequence one character at a time.
    if (i + 8 <= size) {
      uint64_t word;
      std::memcpy(&word, data + i, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    std::size_t length = ValidSequence(data + i, size - i);
    if (length == 0) break;
    i += length;
  }
  return i;
}

}  // namespace

bool IsUsableAsUtf8(std::string_view html, std::string_view charset) {
  // Latin-1 and windows-1252 always go through the byte-by-byte conversion, whatever the bytes
  // are.
  if (IsLatin1(charset) || IsWindows1252(charset)) return false;
  // ConvertToUtf8 would strip a leading UTF-8 byte-order mark.
  if (html.size() >= 3 && html.compare(0, 3, "\xEF\xBB\xBF") == 0) return false;
  return ValidPrefix(html) == html.size();
}

std::string FindDeclaredCharset(std::string_view html) {
  HtmlTokenizer tokenizer(html);
  HtmlToken token;
  while (tokenizer.Next(token)) {
    if (token.kind != HtmlToken::StartTag) continue;
    // Only the head is searched: the first BODY start tag ends the scan.
    if (token.name == "body") break;
    if (token.name != "meta") continue;
    // Within a META element, the charset attribute is checked before http-equiv; its value is
    // trimmed and then lowered.
    if (const std::string* charset = token.Attribute("charset")) return Lower(Trim(*charset));
    const std::string* equiv = token.Attribute("http-equiv");
    const std::string* content = token.Attribute("content");
    if (!equiv || !content || Lower(*equiv) != "content-type") continue;
    std::string lowered = Lower(*content);
    std::size_t at = lowered.find("charset=");
    // The content was lowered before the search, so the result is already lower case; the 8 skips
    // "charset=".
    if (at != std::string::npos) return Trim(std::string_view(lowered).substr(at + 8));
  }
  return {};
}

std::string ConvertToUtf8(std::string input, std::string_view charset) {
  std::string_view html = input;
  std::string out;
  const bool latin1 = IsLatin1(charset);
  const bool windows1252 = IsWindows1252(charset);
  if (latin1 || windows1252) {
    // Bytes of 0x80 and above grow to two or three bytes. This only reserves space, and the string
    // still grows past it if needed.
    out.reserve(html.size() + html.size() / 8);
    for (char ch : html) {
      auto c = static_cast<unsigned char>(ch);
      if (c < 0x80) {
        out += ch;
      } else if (c < 0xA0 && windows1252) {
        char16_t mapped = kWindows1252High[c - 0x80];
        // The five empty table slots become U+FFFD, not NUL.
        AppendCodePointUtf8(out, mapped ? mapped : 0xFFFD);
      } else {
        AppendCodePointUtf8(out, c);
      }
    }
    return out;
  }

  // The mark is erased from the owned string, and html must be reassigned afterwards because its
  // size still counts the erased bytes.
  if (html.size() >= 3 && html.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    input.erase(0, 3);
    html = input;
  }
  const auto* data = reinterpret_cast<const unsigned char*>(html.data());
  const std::size_t size = html.size();
  // Valid input (the usual case) is kept as it is.
  std::size_t i = ValidPrefix(html);
  if (i == size) return input;
  out.reserve(size + 16);
  // The valid prefix is copied as one block, and the loop starts at the first bad byte.
  out.append(html.substr(0, i));
  while (i < size) {
    std::size_t length = ValidSequence(data + i, size - i);
    if (length == 0) {
      // Each invalid byte becomes its own U+FFFD and the scan resumes at the next byte, so E2 82
      // followed by 'a' yields two replacement characters and then 'a'.
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(html.substr(i, length));
      i += length;
    }
  }
  return out;
}
