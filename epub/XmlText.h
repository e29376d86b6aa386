// Text that goes into the book's XML files: cleaning, escaping and safe resource names.
// Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

// The text as well-formed XML character data can carry it: every byte sequence that is not
// valid UTF-8 becomes U+FFFD, and the characters XML 1.0 forbids (C0 controls other than TAB,
// LF and CR; U+FFFE and U+FFFF) are dropped. Valid text comes back unchanged.
std::string CleanXmlText(std::string_view text);

// CleanXmlText, then "&", "<", ">", '"' and "'" as entity references: safe in element content
// and in attribute values.
std::string EscapeXmlText(std::string_view text);

// A file-name part that a book can carry and reference without escaping: ASCII letters, digits,
// ".", "-" and "_" stay, and so do the characters of valid UTF-8 sequences beyond ASCII; every
// other byte (blanks, "&", quotes, "<", "%", "#", controls, bytes of invalid UTF-8) becomes "_".
std::string SafeResourceName(std::string_view name);
