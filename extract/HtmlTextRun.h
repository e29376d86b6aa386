// One string of glyphs on a page: its extent in device space (72 dpi, y downwards), its code
// points with the right edge of each, its font index and, once the page ends, its HTML text.
//
// Owned by the page's HtmlPageText; one thread. Nothing here fails.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct HtmlTextRun {
  double xMin = 0, xMax = 0;
  double yMin = 0, yMax = 0;
  std::vector<uint32_t> text;
  std::vector<double> xRight;
  HtmlTextRun* next = nullptr;  // reading order
  int fontIndex = 0;
  std::string html;

  int Length() const { return static_cast<int>(text.size()); }
  void Append(uint32_t cp, double right) {
    text.push_back(cp);
    xRight.push_back(right);
  }
};
