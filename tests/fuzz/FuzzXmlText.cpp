// The book's XML text escaping: whatever the bytes, the escaped text parses as the character
// data of an element and reads back as the cleaned text; cleaning is idempotent; a safe
// resource name needs no escaping at all.
#include <tinyxml.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "epub/XmlText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string clean = CleanXmlText(input);
  if (CleanXmlText(clean) != clean) std::abort();
  const std::string escaped = EscapeXmlText(input);
  // The escapes undone give the cleaned text back.
  std::string undone;
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] != '&') {
      undone += escaped[i];
      continue;
    }
    bool known = false;
    for (const auto& [entity, c] :
         {std::pair{"&amp;", '&'}, std::pair{"&lt;", '<'}, std::pair{"&gt;", '>'},
          std::pair{"&quot;", '"'}, std::pair{"&apos;", '\''}}) {
      if (std::string_view(escaped).substr(i).starts_with(entity)) {
        undone += c;
        i += std::string_view(entity).size() - 1;
        known = true;
        break;
      }
    }
    if (!known) std::abort();
  }
  if (undone != clean) std::abort();
  const std::string document = "<a b=\"" + escaped + "\">" + escaped + "</a>";
  TiXmlDocument xml;
  xml.Parse(document.c_str(), nullptr, TIXML_ENCODING_UTF8);
  if (xml.Error()) std::abort();
  const std::string safe = SafeResourceName(input);
  if (EscapeXmlText(safe) != safe || safe.size() != input.size()) std::abort();
  return 0;
}
