// The fonts of a page (frames layout) or of the whole document (single-file layout); the index
// of an entry is the font index the text runs carry.
//
// One owner (the page text); one thread. Nothing here fails.
#pragma once

#include <vector>

#include "extract/HtmlFont.h"

class HtmlFontTable {
 public:
  // The index of the first entry equal to `font`; appended when there is none.
  int Add(const HtmlFont& font);
  const HtmlFont& Get(int index) const { return fonts_[static_cast<size_t>(index)]; }
  int Size() const { return static_cast<int>(fonts_.size()); }
  void Clear() { fonts_.clear(); }

 private:
  std::vector<HtmlFont> fonts_;
};
