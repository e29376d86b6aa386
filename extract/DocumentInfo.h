// Document-information strings and dates of a PDF as UTF-8 text for the HTML head.
//
// Pure functions over the core's objects; any thread that owns the document. They never fail:
// a missing or non-string entry gives std::nullopt.
#pragma once

#include <optional>
#include <string>

class Dict;

// A PDF text string (UTF-16 with byte-order mark, UTF-8 with byte-order mark, or
// PDFDocEncoding) as UTF-8 on one line: TAB, CR and LF become spaces, and the characters XML 1.0
// forbids are dropped.
std::string PdfTextToUtf8(const std::string& bytes);

// The entry `key` of the information dictionary as UTF-8, when it is a string.
std::optional<std::string> ReadInfoString(Dict* info, const char* key);

// A PDF date "D:YYYYMMDDHHmmSS..." as "YYYY-MM-DDTHH:MM:SS+00:00", normalised by the C library's
// local-time conversion; the time-zone part is not read. Text that does not hold six numbers
// comes back as it is (without a leading "D:").
std::string ConvertInfoDateText(const std::string& text);

// ConvertInfoDateText of the entry `key`, when it is a string.
std::optional<std::string> ConvertInfoDate(Dict* info, const char* key);
