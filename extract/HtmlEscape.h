// Text of a run as the bytes written to the HTML files.
//
// Any thread that owns the Unicode map (the engine's worker). Never fails: characters the map
// cannot encode are dropped, and without a map the result is empty.
#pragma once

#include <cstdint>
#include <string>

class UnicodeMap;

// The quotation mark, ampersand, less-than and greater-than signs become entity references;
// characters XML 1.0 forbids (C0 controls other than TAB, LF and CR, unpaired surrogates,
// U+FFFE and U+FFFF) are dropped; everything else is encoded with `map`. Appends to `out`.
void HtmlEscapeAppend(const uint32_t* text, int length, const UnicodeMap* map, std::string& out);
// The same, told whether `map` is the UTF-8 map (IsUtf8Map), for callers escaping many runs.
void HtmlEscapeAppend(const uint32_t* text, int length, const UnicodeMap* map, bool utf8,
                      std::string& out);
bool IsUtf8Map(const UnicodeMap* map);

// The same, with the core's map for the configured text encoding.
std::string HtmlEscape(const uint32_t* text, int length);

// True for the code points the XML 1.0 character production excludes.
bool IsXmlForbidden(uint32_t cp);

// Appends the UTF-8 form of `cp` (which must be a Unicode scalar value).
void AppendUtf8(uint32_t cp, std::string& out);
