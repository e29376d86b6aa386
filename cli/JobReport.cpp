/*
 * Builds the JSON report lines. JsonString turns any bytes into a quoted JSON string, with
 * Utf8Length deciding for each character whether it is well-formed UTF-8. CJobReport writes one
 * object a line into the file it opened, and Write does nothing until Open has succeeded.
 */
#include "cli/JobReport.h"

#include <cerrno>
#include <cstring>

namespace {

// The length of the well-formed UTF-8 character at the start of `text`, or 0.
std::size_t Utf8Length(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  // The range of the first continuation byte is narrowed for the leads E0, ED, F0 and F4; the
  // bytes C0, C1 and F5 to FF are never leads, so they answer 0.
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if ((byte(i) & 0xC0) != 0x80) return 0;
  return length;
}

}  // namespace

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  while (!text.empty()) {
    const auto c = static_cast<unsigned char>(text.front());
    const std::size_t length = Utf8Length(text);
    // An ill-formed byte is replaced and only that one byte is skipped, so "\xFFa" becomes U+FFFD
    // followed by "a".
    if (length == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD
      text.remove_prefix(1);
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  out += '"';
  return out;
}

CJobReport::~CJobReport() {
  if (file_) std::fclose(file_);
}

bool CJobReport::Open(const std::string& path, std::string& error) {
  file_ = std::fopen(path.c_str(), "w");
  if (!file_) error = "the report " + path + " cannot be written: " + std::strerror(errno);
  return file_ != nullptr;
}

void CJobReport::Write(const Entry& entry) {
  if (!file_) return;
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", entry.seconds);
  const std::string line =
      "{\"input\": " + JsonString(entry.input) + ", \"status\": " + JsonString(entry.status) +
      ", \"book\": " + (entry.book.empty() ? std::string("null") : JsonString(entry.book)) +
      ", \"pages\": " + (entry.pages < 0 ? std::string("null") : std::to_string(entry.pages)) +
      ", \"seconds\": " + seconds + ", \"message\": " + JsonString(entry.message) + "}\n";
  std::fputs(line.c_str(), file_);
  // The file is flushed after every line, so a run that is killed keeps the lines already written.
  std::fflush(file_);
}
