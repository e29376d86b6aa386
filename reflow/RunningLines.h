// Running headers, footers and page numbers: the lines at a page's top and bottom edges, and
// the verdict on which of them repeat on the neighbouring pages (digits ignored) or are only a
// page number. A page number found this way can stand in for a missing printed page label.
//
// Plain functions and data; any thread; nothing fails. Each page keeps at most a few edge lines,
// and a verdict looks only at the pages of the window it is given.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "reflow/PageLayout.h"

struct EdgeLine {
  std::string key;   // lower case, digits and lone roman numerals as "#", spaces collapsed
  double y = 0;      // baseline as a share of the crop box height from its top
  bool top = false;  // near the top edge (else the bottom)
  double size = 0;
  std::string number;       // a page number printed at the line's start or end ("17", "iv")
  bool bareNumber = false;  // the line is only a page number ("17", "- 4 -", "Page 3 of 9")
  bool roman = false;       // that number is a roman numeral
  std::vector<int> words;   // indices of the line's words on the page
  bool outermost = false;   // the first line of the page (top) or its last (bottom)
  double gap = 0;           // baseline distance to the next line inwards (large when none)
  // That number is a word of its own at the line's end, set apart from the rest by a wide gap
  // ("3 CITATIONS ......... 2").
  bool numberApart = false;
};

// The first and last few lines of a page within its edge zones, from the page's words (all
// columns together).
std::vector<EdgeLine> FindEdgeLines(const std::vector<LayoutWord>& words, const ContentBox& crop);

struct PageEdges {
  int page = 0;
  std::vector<EdgeLine> lines;
  bool scanned = false;  // a scan's recognised text: the page may lie higher or lower
};

struct RunningVerdict {
  std::vector<int> furniture;  // indices into the judged page's edge lines
  std::string label;           // a page number read from them; empty when none
};

// Judges pages[index] against the other pages of the deque (the window around it).
RunningVerdict JudgeEdgeLines(const std::deque<PageEdges>& pages, size_t index, double bodySize);

// The value of a roman numeral ("xiv" -> 14), 0 when the text is not one.
int RomanValue(std::string_view text);
