#include "extract/HtmlEscape.h"

#include <GlobalParams.h>
#include <UnicodeMap.h>

bool IsXmlForbidden(uint32_t cp) {
  if (cp < 0x20) return cp != 0x09 && cp != 0x0A && cp != 0x0D;
  if (cp >= 0xD800 && cp <= 0xDFFF) return true;
  return cp == 0xFFFE || cp == 0xFFFF || cp > 0x10FFFF;
}

namespace {

// Writes the UTF-8 form of `cp` at `p`; returns the position after it.
char* PutUtf8(uint32_t cp, char* p) {
  if (cp < 0x80) {
    *p++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *p++ = static_cast<char>(0xC0 | (cp >> 6));
    *p++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *p++ = static_cast<char>(0xE0 | (cp >> 12));
    *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *p++ = static_cast<char>(0xF0 | (cp >> 18));
    *p++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return p;
}

char* PutText(const char* text, char* p) {
  while (*text) *p++ = *text++;
  return p;
}

}  // namespace

bool IsUtf8Map(const UnicodeMap* map) {
  return map && map->isUnicode() && map->getEncodingName() == "UTF-8";
}

void HtmlEscapeAppend(const uint32_t* text, int length, const UnicodeMap* map, std::string& out) {
  HtmlEscapeAppend(text, length, map, IsUtf8Map(map), out);
}

// UTF-8 is what every conversion uses; it is encoded here instead of one map call per character.
void HtmlEscapeAppend(const uint32_t* text, int length, const UnicodeMap* map, bool utf8,
                      std::string& out) {
  if (!map || length <= 0) return;
  // Bytes go through a buffer on the stack, appended to `out` whenever it may run out of room
  // for the longest form of one character ("&quot;" is six bytes; a map gives at most 8).
  char buffer[512];
  char* const end = buffer + sizeof buffer - 8;
  char* p = buffer;
  for (int i = 0; i < length; ++i) {
    if (p >= end) {
      out.append(buffer, static_cast<size_t>(p - buffer));
      p = buffer;
    }
    const uint32_t cp = text[i];
    // Most text is printable ASCII without the four special characters: one byte each.
    if (cp >= 0x20 && cp < 0x7F && cp != '"' && cp != '&' && cp != '<' && cp != '>') {
      *p++ = static_cast<char>(cp);
      continue;
    }
    switch (cp) {
      case '"':
        p = PutText("&quot;", p);
        continue;
      case '&':
        p = PutText("&amp;", p);
        continue;
      case '<':
        p = PutText("&lt;", p);
        continue;
      case '>':
        p = PutText("&gt;", p);
        continue;
      default:
        break;
    }
    if (IsXmlForbidden(cp)) continue;
    if (utf8) {
      p = PutUtf8(cp, p);
    } else {
      p += map->mapUnicode(cp, p, 8);
    }
  }
  out.append(buffer, static_cast<size_t>(p - buffer));
}

void AppendUtf8(uint32_t cp, std::string& out) {
  char buffer[4];
  out.append(buffer, static_cast<size_t>(PutUtf8(cp, buffer) - buffer));
}

std::string HtmlEscape(const uint32_t* text, int length) {
  std::string out;
  const UnicodeMap* map = globalParams ? globalParams->getTextEncoding() : nullptr;
  HtmlEscapeAppend(text, length, map, out);
  return out;
}
