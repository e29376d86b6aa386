// The geometry of one page: words and images are cut into column regions by the whitespace
// between them (recursive XY-cut, columns kept whole), the regions come out in reading order,
// and the words of each region are joined into lines with their superscripts and subscripts.
//
// Plain functions over the page's data; any thread; nothing fails. Every step sorts and sweeps
// (no comparison of all pairs), and the cut depth is bounded, so a page of scattered words costs
// O(n log n).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "reflow/PageContent.h"
#include "reflow/SpareLists.h"

// A word as the reflow keeps it: its text, place, size and inline style (FlowStyle bits). The
// text is a view into characters that the caller keeps for as long as the word and the lines
// made of it are used (the reflow keeps a page's words in one buffer of the page), so that words
// move between the stages as plain values.
struct LayoutWord {
  std::string_view text;
  ContentBox box;
  double baseline = 0;
  double size = 0;
  uint8_t style = 0;
  bool ascii = false;  // the text is known to be plain ASCII (a character per byte)
  int link = -1;       // index into the page's links, -1 for none
};

// Words on one baseline inside a region, left to right (superscripts and subscripts included,
// with their style bits set).
struct LayoutLine {
  std::vector<LayoutWord> words;
  double x0 = 0, x1 = 0, top = 0, bottom = 0;
  double baseline = 0;
  double size = 0;  // the size carrying most characters, raised and lowered runs not counted
};

// A region of the page read as one column: its lines and images, top to bottom.
struct LayoutRegion {
  std::vector<LayoutLine> lines;
  std::vector<int> images;  // indices into the images handed to LayOutPage
  // Elements in reading order: >= 0 a line index, < 0 the image (-1 - index).
  std::vector<int> order;
  // The horizontal extent of the column this region belongs to (the region cut off by the
  // nearest vertical cut, or the whole page's text when none).
  double columnX0 = 0, columnX1 = 0;
  bool underVerticalCut = false;
  // Notes set in the page's margin beside the text, not part of its flow.
  bool margin = false;
};

struct LayoutMetrics {
  double em = 10;  // the document's body font size
};

// The word lists of a page's lines, kept for the lines of later pages (about half a megabyte at
// most).
class CLinePool : public CSpareLists<LayoutWord> {
 public:
  static constexpr size_t kLists = 128, kLongest = 64;
  CLinePool() : CSpareLists(kLists, kLongest) {}
  using CSpareLists::GiveBack;
  // Gives back the lists of the regions' lines.
  void GiveBack(std::vector<LayoutRegion>& regions);
};

// Cuts the page into regions in reading order. `images` are the boxes of the images that take
// part in the page's flow; words with empty text are left out. Lines take their lists from
// `pool` when one is given.
std::vector<LayoutRegion> LayOutPage(std::vector<LayoutWord> words,
                                     const std::vector<ContentBox>& images,
                                     const LayoutMetrics& metrics, CLinePool* pool = nullptr);

// Joins words into lines by their baselines; raised or lowered smaller runs that overlap a line
// join it as superscript or subscript. Lines come out top to bottom.
std::vector<LayoutLine> BuildLines(std::vector<LayoutWord> words);
