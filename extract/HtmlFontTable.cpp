/*
 * Interns fonts by linear search, so equal styles share one table index.
 */
#include "extract/HtmlFontTable.h"

int HtmlFontTable::Add(const HtmlFont& font) {
  for (size_t i = 0; i < fonts_.size(); ++i) {
    // Equality ignores names, so differently named fonts of one style share an entry.
    if (fonts_[i] == font) return static_cast<int>(i);
  }
  fonts_.push_back(font);
  return static_cast<int>(fonts_.size()) - 1;
}
