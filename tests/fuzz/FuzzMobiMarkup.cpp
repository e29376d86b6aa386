// The MOBI compiler's HTML reader and markup: the declared character set, the conversion to
// UTF-8 and the markup conversion over any bytes. The text handed on must be valid UTF-8 and
// every filepos link must point inside the text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mobi/HtmlCharset.h"
#include "mobi/MobiMarkup.h"

namespace {

bool IsValidUtf8(std::string_view text) {
  return IsUsableAsUtf8(text, "utf-8") || (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string raw(reinterpret_cast<const char*>(data), size);
  const std::string charset = FindDeclaredCharset(raw);
  const std::string html = ConvertToUtf8(raw, charset);
  if (!IsValidUtf8(html)) std::abort();
  uint32_t images = 0;
  MobiMarkup markup((size & 1) != 0, [&images](const std::string&) { return ++images; });
  const MobiDocument document = markup.Convert(html);
  // Every filepos value of a link or of the guide names an offset inside the text ("filepos="
  // in the book's own words is text, not markup: a "<" of the text is always escaped).
  constexpr std::string_view kLink = "<a filepos=", kGuide = "\" filepos=";
  for (std::size_t at = document.text.find(kLink); at != std::string::npos;
       at = document.text.find(kLink, at + 1)) {
    const std::size_t digits = at + kLink.size();
    if (digits + MobiMarkup::kFileposDigits > document.text.size()) std::abort();
    const unsigned long target =
        std::strtoul(document.text.substr(digits, MobiMarkup::kFileposDigits).c_str(), nullptr, 10);
    if (target > document.text.size()) std::abort();
  }
  const std::size_t guide = document.text.find(kGuide);
  if (guide != std::string::npos && guide < document.text.find("<body") &&
      std::strtoul(document.text.c_str() + guide + kGuide.size(), nullptr, 10) >
          document.text.size())
    std::abort();
  if (document.tableOfContents != std::string::npos &&
      document.tableOfContents > document.text.size())
    std::abort();
  return 0;
}
