#include "extract/HtmlFont.h"

namespace {

// Index = family index; every other name is family 13.
const char* const kBaseFonts[] = {
    "Courier",    "Courier-Bold",   "Courier-BoldOblique",   "Courier-Oblique",
    "Helvetica",  "Helvetica-Bold", "Helvetica-BoldOblique", "Helvetica-Oblique",
    "Symbol",     "Times-Bold",     "Times-BoldItalic",      "Times-Italic",
    "Times-Roman"};

}  // namespace

// A size read from a hostile PDF can be INT_MIN; the subtraction wraps in unsigned arithmetic
// (what the machine did anyway) instead of overflowing a signed int.
HtmlFont::HtmlFont(const std::optional<std::string>& name, int size)
    : size_(static_cast<int>(static_cast<unsigned>(size) - 1u)) {
  if (!name) return;
  name_ = name;
  std::string lower = *name;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  bold_ = lower.find("bold") != std::string::npos;
  italic_ = lower.find("italic") != std::string::npos || lower.find("oblique") != std::string::npos;
  for (int i = 0; i < static_cast<int>(std::size(kBaseFonts)); ++i) {
    if (*name == kBaseFonts[i]) {
      family_ = i;
      break;
    }
  }
}

bool HtmlFont::operator==(const HtmlFont& other) const {
  return size_ == other.size_ && lineSize_ == other.lineSize_ && family_ == other.family_ &&
         bold_ == other.bold_ && italic_ == other.italic_;
}

const std::string& HtmlFont::DefaultFontName() {
  static const std::string name = "Times";
  return name;
}
