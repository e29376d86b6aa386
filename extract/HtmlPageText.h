// Text assembly of one page: collects the glyphs the PDF core draws into positioned runs, and at
// the end of the page puts them in reading order, removes duplicated runs (fake bold, drop
// shadows) and joins runs into output lines with spaces, paragraph joins and <b>/<i> tags.
// Ordering and duplicate removal take near-linear time on any page (RunOrderIndex.h).
//
// Owned by HtmlOutputDev and called from it on the engine's thread only. Nothing here fails; a
// glyph that arrives without an open run opens one.
#pragma once

#include <GfxState.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "extract/HtmlFontTable.h"
#include "extract/HtmlTextRun.h"
#include "extract/RunOrderIndex.h"

class UnicodeMap;

class HtmlPageText {
 public:
  // A gap between glyphs wider than this share of the run's height ends the run; in merging, a
  // gap wider than this share of the line height becomes a space.
  static constexpr double kWordBreakThreshold = 0.1;

  // keepFontsAcrossPages: the single-file layout keeps one font table for the whole document.
  HtmlPageText(bool keepFontsAcrossPages, bool noMerge);

  // Asked while a long page's runs are put in order; see HtmlOutputDev::SetStopCheck.
  void SetStopCheck(bool (*check)(void*), void* data) {
    stopCheck_ = check;
    stopData_ = data;
  }

  // Start of a page: drops the previous page's runs.
  void ResetPage();
  void SetPageSize(int width, int height) {
    pageWidth_ = width;
    pageHeight_ = height;
  }

  // Text events in the core's drawing order.
  void ApplyFont(GfxState* state);
  void OpenRun(GfxState* state);
  void AppendGlyphs(GfxState* state, double x, double y, double dx, double dy, const uint32_t* u,
                    int count) {
    // The common case, inline: one glyph that starts the open run or continues it where it
    // ends, without character spacing.
    const double* ctm = state->getCTM();
    const double x1 = ctm[0] * x + ctm[2] * y + ctm[4];
    if (current_ && count == 1 && state->getCharSpace() == 0) {
      HtmlTextRun& run = *current_;
      const bool empty = run.end == run.begin;
      if (empty || !(std::fabs(x1 - run.xMax) > kWordBreakThreshold * (run.yMax - run.yMin))) {
        if (empty) run.xMin = x1;
        glyphText_.push_back(u[0]);
        ++run.end;
        run.xMax = x1 + (ctm[0] * dx + ctm[2] * dy);
        return;
      }
    }
    AppendGlyphsSlow(state, x1, y, dx, dy, u, count);
  }
  void CloseRun();

  // End of page: the runs put in reading order, the HTML text of every run, then duplicates
  // removed and runs joined. OrderRuns and MergeRuns return false when the stop check said so
  // (the page is then incomplete and must not be written).
  bool OrderRuns();
  void EscapeRuns(const UnicodeMap* map);
  bool MergeRuns();

  // The runs in output order, after MergeRuns.
  const HtmlTextRun* FirstRun() const { return first_; }
  // True when a glyph of the page is more than white space or a control character.
  bool HasVisibleText() const;
  const HtmlFontTable& Fonts() const { return fonts_; }
  double FontSize() const { return fontSize_; }

 private:
  void AppendGlyphsSlow(GfxState* state, double x1, double y, double dx, double dy,
                        const uint32_t* u, int count);

  bool (*stopCheck_)(void*) = nullptr;
  void* stopData_ = nullptr;
  double fontSize_ = 0;
  bool noMerge_;
  bool keepFonts_;
  HtmlTextRun* current_ = nullptr;
  HtmlTextRun* first_ = nullptr;
  int fontMark_ = 0;
  // The font of the last run, so that runs in the same font and size skip building an HtmlFont.
  const GfxFont* lastFont_ = nullptr;
  Ref lastFontId_ = Ref::INVALID();
  int lastFontSize_ = 0;
  int lastFontIndex_ = -1;
  HtmlFontTable fonts_;
  int pageWidth_ = 0, pageHeight_ = 0;
  // The page's runs in blocks that stay for the next page (and keep their strings' buffers), so
  // that a page of many small runs costs no allocation per run. Addresses never move.
  HtmlTextRun* NewRun();
  static constexpr size_t kRunsPerBlock = 256;
  std::vector<std::unique_ptr<HtmlTextRun[]>> runBlocks_;
  size_t runsUsed_ = 0;
  std::vector<uint32_t> glyphText_;  // the code points of all runs of the page
  // The page's finished runs in the order they were completed; OrderRuns links them.
  std::vector<HtmlTextRun*> closed_;
  CRunOrderIndex orderIndex_;
  CDuplicateIndex duplicateIndex_;
};
