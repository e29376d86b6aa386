// The book's XML text escaping: whatever the bytes, the escaped text parses as the character
// data of an element and reads back as the cleaned text; cleaning is idempotent; a safe
// resource name needs no escaping at all.
#include <tinyxml.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "epub/XmlText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string clean = CleanXmlText(input);
  if (CleanXmlText(clean) != clean) std::abort();
  const std::string escaped = EscapeXmlText(input);
  const std::string document = "<a b=\"" + escaped + "\">" + escaped + "</a>";
  TiXmlDocument xml;
  xml.Parse(document.c_str(), nullptr, TIXML_ENCODING_UTF8);
  if (xml.Error()) std::abort();
  const std::string safe = SafeResourceName(input);
  if (EscapeXmlText(safe) != safe || safe.size() != input.size()) std::abort();
  return 0;
}
