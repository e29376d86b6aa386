// Runs the ground truth end to end: each layout's HTML is typeset by weasyprint into a PDF, the
// PDF goes through the engine and the reflow (in this process, as folioport-extract --flow), and
// the printed flow is scored against the prose; then the same PDF becomes a reflowed ePub through
// the ePub book maker, and the book's text parts, read as a reader's screen shows them, are
// scored the same way.
//
// One run at a time (the engine is not reentrant). Failures are reported in TruthRun::error.
#pragma once

#include <string>
#include <vector>

#include "tests/reflow/truth/FlowScore.h"

struct TruthRun {
  std::string layout;
  std::string pdf, flowHtml, epub;  // files written into the folder
  FlowScores scores;
  FlowScores epubScores;  // the finished book's
  std::string error;      // empty when the layout was scored
};

// Whether weasyprint can be run; `why` says what is missing when not.
bool WeasyprintAvailable(std::string& why);

// Writes every layout's HTML, PDF and flow into `folder` and scores them.
std::vector<TruthRun> RunGroundTruth(const std::string& folder);

// The flow of a PDF as folioport-extract --flow prints it (empty when the engine cannot read it).
std::string FlowHtmlOf(const std::string& pdf);

// Makes the reflowed ePub of `pdf` in `folder` with the ePub book maker and returns the blocks
// of its text parts in spine order (title and cover pages aside); `book` receives its path,
// `error` why there is none.
std::vector<FlowBlockText> EpubBlocksOf(const std::string& pdf, const std::string& folder,
                                        std::string& book, std::string& error);

// Two lines per layout, the flow's and the ePub's: words, recall, break precision/recall/F1,
// hyphens, furniture, headings.
std::string FormatScores(const std::vector<TruthRun>& runs);
