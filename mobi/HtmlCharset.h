// The character set of the compiler's input and its conversion to UTF-8.
//
// The book's text records are declared UTF-8, so whatever the HTML is written in becomes valid
// UTF-8 before anything else looks at it: ISO-8859-1 and windows-1252 are converted, everything
// else is read as UTF-8 with each invalid byte replaced by U+FFFD. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

// The charset named by a META element before the body (http-equiv Content-Type or the HTML5
// "charset" attribute), lower case; empty when there is none.
std::string FindDeclaredCharset(std::string_view html);

// The HTML as valid UTF-8 (a UTF-8 byte-order mark is dropped).
std::string ConvertToUtf8(std::string html, std::string_view charset);

// True when ConvertToUtf8 would return the HTML unchanged: read as UTF-8, valid, no mark.
bool IsUsableAsUtf8(std::string_view html, std::string_view charset);
