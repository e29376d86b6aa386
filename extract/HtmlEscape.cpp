#include "extract/HtmlEscape.h"

#include <GlobalParams.h>
#include <UnicodeMap.h>

bool IsXmlForbidden(uint32_t cp) {
  if (cp < 0x20) return cp != 0x09 && cp != 0x0A && cp != 0x0D;
  if (cp >= 0xD800 && cp <= 0xDFFF) return true;
  return cp == 0xFFFE || cp == 0xFFFF || cp > 0x10FFFF;
}

void AppendUtf8(uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void HtmlEscapeAppend(const uint32_t* text, int length, const UnicodeMap* map, std::string& out) {
  if (!map) return;
  // UTF-8 is what every conversion uses; encode it here instead of one call per character.
  const bool utf8 = map->isUnicode() && map->getEncodingName() == "UTF-8";
  char buffer[8];
  for (int i = 0; i < length; ++i) {
    const uint32_t cp = text[i];
    switch (cp) {
      case '"': out += "&quot;"; continue;
      case '&': out += "&amp;"; continue;
      case '<': out += "&lt;"; continue;
      case '>': out += "&gt;"; continue;
      default: break;
    }
    if (IsXmlForbidden(cp)) continue;
    if (utf8) {
      AppendUtf8(cp, out);
    } else {
      int n = map->mapUnicode(cp, buffer, sizeof buffer);
      out.append(buffer, static_cast<size_t>(n));
    }
  }
}

std::string HtmlEscape(const uint32_t* text, int length) {
  std::string out;
  const UnicodeMap* map = globalParams ? globalParams->getTextEncoding() : nullptr;
  HtmlEscapeAppend(text, length, map, out);
  return out;
}
