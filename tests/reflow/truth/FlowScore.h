// Scores a flow against known prose the way a reader would judge it: the true words found in
// order, the paragraph and heading breaks shown against the true ones, line-end hyphens left in
// words, running heads and page numbers left in the text, and headings that stand alone and carry
// a level. The flow is read from the HTML that FlowHtmlPrinter writes.
#pragma once

#include <string>
#include <vector>

#include "tests/reflow/truth/TruthProse.h"

struct FlowBlockText {
  std::string kind;  // "h1".."h3", "p", "li", "code", "figure"
  std::string text;
};

// The blocks of a printed flow, and the number of page markers in it.
std::vector<FlowBlockText> ParseFlowHtml(const std::string& html, int& pages);

struct FlowScores {
  int truthWords = 0, flowWords = 0, pages = 0;
  double recall = 0;  // true words found in order / true words
  double breakPrecision = 0, breakRecall = 0, breakF1 = 0;
  double hyphensPer1000 = 0;     // words still broken by a line-end hyphen
  double furniturePerPage = 0;   // running heads and page numbers left, per page
  double headingsAlone = 0;      // share of true headings that are a block of their own
  double headingsWithLevel = 0;  // ... that are a heading block
};

// furniture: the running heads and page numbers, normalised (lower case, digits as "#").
FlowScores ScoreFlow(const std::vector<TruthBlock>& truth, const std::vector<FlowBlockText>& flow,
                     const std::vector<std::string>& furniture, int pages);
