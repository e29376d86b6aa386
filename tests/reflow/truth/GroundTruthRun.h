// Runs the ground truth end to end: each layout's HTML is typeset by weasyprint into a PDF, the
// PDF goes through the engine and the reflow (in this process, as folioport-extract --flow), and
// the printed flow is scored against the prose.
//
// One run at a time (the engine is not reentrant). Failures are reported in TruthRun::error.
#pragma once

#include <string>
#include <vector>

#include "tests/reflow/truth/FlowScore.h"

struct TruthRun {
  std::string layout;
  std::string pdf, flowHtml;  // files written into the folder
  FlowScores scores;
  std::string error;  // empty when the layout was scored
};

// Whether weasyprint can be run; `why` says what is missing when not.
bool WeasyprintAvailable(std::string& why);

// Writes every layout's HTML, PDF and flow into `folder` and scores them.
std::vector<TruthRun> RunGroundTruth(const std::string& folder);

// The flow of a PDF as folioport-extract --flow prints it (empty when the engine cannot read it).
std::string FlowHtmlOf(const std::string& pdf);

// One line per layout: words, recall, break precision/recall/F1, hyphens, furniture, headings.
std::string FormatScores(const std::vector<TruthRun>& runs);
