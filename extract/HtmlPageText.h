// Text assembly of one page: collects the glyphs the PDF core draws into positioned runs, keeps
// them in reading order, and at the end of the page removes duplicated runs (fake bold, drop
// shadows) and joins runs into output lines with spaces, paragraph joins and <b>/<i> tags.
//
// Owned by HtmlOutputDev and called from it on the engine's thread only. Nothing here fails; a
// glyph that arrives without an open run opens one.
#pragma once

#include <deque>

#include "extract/HtmlFontTable.h"
#include "extract/HtmlTextRun.h"

class GfxState;
class UnicodeMap;

class HtmlPageText {
 public:
  // keepFontsAcrossPages: the single-file layout keeps one font table for the whole document.
  HtmlPageText(bool keepFontsAcrossPages, bool noMerge);

  // Start of a page: drops the previous page's runs.
  void ResetPage();
  void SetPageSize(int width, int height) {
    pageWidth_ = width;
    pageHeight_ = height;
  }

  // Text events in the core's drawing order.
  void ApplyFont(GfxState* state);
  void OpenRun(GfxState* state);
  void AppendGlyphs(GfxState* state, double x, double y, double dx, double dy,
                    const uint32_t* u, int count);
  void CloseRun();

  // End of page: the HTML text of every run, then duplicates removed and runs joined.
  void EscapeRuns(const UnicodeMap* map);
  void MergeRuns();

  // The runs in output order, after MergeRuns.
  const HtmlTextRun* FirstRun() const { return first_; }
  const HtmlFontTable& Fonts() const { return fonts_; }
  double FontSize() const { return fontSize_; }

 private:
  void RemoveDuplicates();

  double fontSize_ = 0;
  bool noMerge_;
  bool keepFonts_;
  HtmlTextRun* current_ = nullptr;
  HtmlTextRun* first_ = nullptr;
  HtmlTextRun* cursor1_ = nullptr;
  HtmlTextRun* cursor2_ = nullptr;
  int fontMark_ = 0;
  HtmlFontTable fonts_;
  int pageWidth_ = 0, pageHeight_ = 0;
  std::deque<HtmlTextRun> storage_;  // the page's runs; addresses stay put as it grows
};
