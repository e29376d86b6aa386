/*
 * Turns PDF text strings into one-line UTF-8 labels and reads information-dictionary strings and
 * dates. Text starting with a UTF-8 byte-order mark is decoded here; other text is decoded by the
 * core's TextStringToUCS4. Both paths pass each code point through AppendLabelCharacter.
 */
#include "extract/DocumentInfo.h"

#include <Object.h>  // before the other core headers, which it completes
#include <UTF.h>
#include <goo/gmem.h>

#include <cstdio>
#include <ctime>

#include "extract/HtmlEscape.h"

namespace {

// Titles, names and outline labels are one-line texts: a line break inside one would split the
// META, TITLE or outline line that carries it.
void AppendLabelCharacter(uint32_t cp, std::string& out) {
  if (cp == '\t' || cp == '\n' || cp == '\r') cp = ' ';
  if (!IsXmlForbidden(cp)) AppendUtf8(cp, out);
}

// UTF-8 after a byte-order mark (PDF 2.0 text strings); malformed bytes become U+FFFD.
std::string DecodeUtf8Text(const std::string& bytes, size_t start) {
  std::string out;
  size_t i = start;
  while (i < bytes.size()) {
    auto c = static_cast<unsigned char>(bytes[i]);
    // The lead byte fixes the sequence length: 110xxxxx is one extra byte, 1110xxxx two, 11110xxx
    // three. Continuation bytes and 11111xxx give -1.
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for one, two or three extra
    // bytes.
    uint32_t cp = extra <= 0 ? c : c & (0x3Fu >> extra);
    bool ok = extra >= 0 && i + static_cast<size_t>(extra) < bytes.size();
    for (int k = 1; ok && k <= extra; ++k) {
      auto cont = static_cast<unsigned char>(bytes[i + k]);
      if ((cont & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (cont & 0x3F);
    }
    static constexpr uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    // C0 80 decodes to 0, below 0x80, and is rejected.
    if (ok && extra > 0 && cp < kMinimum[extra]) ok = false;  // overlong form
    // A bad sequence consumes only its first byte, so decoding resumes at the next byte; a
    // truncated "E2 82" gives two U+FFFD.
    if (!ok) {
      cp = 0xFFFD;
      extra = 0;
    }
    AppendLabelCharacter(cp, out);
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

}  // namespace

std::string PdfTextToUtf8(const std::string& bytes) {
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    return DecodeUtf8Text(bytes, 3);
  }
  Unicode* ucs4 = nullptr;
  int length = TextStringToUCS4(bytes, &ucs4);
  std::string out;
  out.reserve(static_cast<size_t>(length));
  for (int i = 0; i < length; ++i) AppendLabelCharacter(ucs4[i], out);
  gfree(ucs4);
  return out;
}

std::optional<std::string> ReadInfoString(Dict* info, const char* key) {
  Object value = info->lookup(key);
  if (!value.isString()) return std::nullopt;
  return PdfTextToUtf8(value.getString()->toStr());
}

std::string ConvertInfoDateText(const std::string& text) {
  std::string date = text.compare(0, 2, "D:") == 0 ? text.substr(2) : text;
  int year, month, day, hour, minute, second;
  // "D:20120627153000" fills all six fields. With fewer fields, the text is returned without its
  // "D:" prefix.
  if (std::sscanf(date.c_str(), "%4d%2d%2d%2d%2d%2d", &year, &month, &day, &hour, &minute,
                  &second) == 6) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_wday = -1;
    tm.tm_yday = -1;
    tm.tm_isdst = -1;
    // mktime normalises out-of-range fields before formatting, so a month of 13 becomes January of
    // the next year.
    std::mktime(&tm);
    char buffer[256];
    size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S+00:00", &tm);
    if (length > 0) return std::string(buffer, length);
  }
  return date;
}

std::optional<std::string> ConvertInfoDate(Dict* info, const char* key) {
  std::optional<std::string> text = ReadInfoString(info, key);
  if (!text) return std::nullopt;
  return ConvertInfoDateText(*text);
}
