// One string of glyphs on a page: its extent in device space (72 dpi, y downwards), its code
// points, its font index and, once the page ends, its HTML text.
//
// Owned by the page's HtmlPageText; one thread. Nothing here fails.
#pragma once

#include <cstdint>
#include <string>

struct HtmlTextRun {
  double xMin = 0, xMax = 0;  // xMax: the right edge of the last glyph until runs are merged
  double yMin = 0, yMax = 0;
  // The run's code points are glyphText[begin, end) of its page (HtmlPageText): a run only grows
  // while it is the newest, so one array per page holds them all without a heap block per run.
  int begin = 0, end = 0;
  HtmlTextRun* next = nullptr;  // reading order
  int fontIndex = 0;
  int closeIndex = 0;  // the run's place in the page's order of completion
  std::string html;

  int Length() const { return end - begin; }
};
