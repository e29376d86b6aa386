// The ground-truth layouts: each turns known prose into an HTML page with paged-media CSS that
// weasyprint typesets as readers meet it (a hyphenated, indented book page under running heads;
// a ragged report with spaced paragraphs and "Page N of M"; a two-column paper under a title that
// spans both columns; a page of lists and a code listing; German in a narrow measure), and names
// the running heads and page numbers the typesetter adds, so that a score can count those left in a
// flow.
#pragma once

#include <string>
#include <vector>

#include "tests/reflow/truth/TruthProse.h"

struct TruthLayout {
  std::string name;
  std::vector<TruthBlock> blocks;
  std::string html;
  // Running heads and page numbers as the score normalises text (lower case, digits as "#").
  std::vector<std::string> furniture;
};

std::vector<TruthLayout> TruthLayouts();
