#include "tests/reflow/truth/GroundTruthRun.h"

#include <cstdio>
#include <fstream>

#include <sstream>

#include "extract/ExtractPdf.h"
#include "platform/ChildProcess.h"
#include "reflow/CReflow.h"
#include "reflow/FlowHtmlPrinter.h"
#include "tests/reflow/truth/TruthLayouts.h"

bool WeasyprintAvailable(std::string& why) {
  std::string output;
  ChildProcessResult r =
      RunChildProcess({"weasyprint", "--version"}, [&](std::string_view s) { output += s; });
  if (r.outcome != ChildProcessResult::Exited || r.exitStatus != 0) {
    why = "weasyprint is not installed (Debian package weasyprint)";
    return false;
  }
  return true;
}

std::string FlowHtmlOf(const std::string& pdf) {
  std::ostringstream html;
  FlowHtmlPrinter printer(html);
  CReflow reflow(&printer, ReflowOptions());
  ExtractionRequest request;
  request.pdfPath = pdf;
  request.options.quiet = true;
  request.pageContent = &reflow;
  ExtractPdf(request, nullptr);
  return html.str();
}

std::vector<TruthRun> RunGroundTruth(const std::string& folder) {
  std::vector<TruthRun> runs;
  for (const TruthLayout& layout : TruthLayouts()) {
    TruthRun run;
    run.layout = layout.name;
    const std::string base = folder + "/" + layout.name;
    run.pdf = base + ".pdf";
    run.flowHtml = base + ".flow.html";
    std::ofstream(base + ".html") << layout.html;
    std::string output;
    ChildProcessResult r = RunChildProcess({"weasyprint", base + ".html", run.pdf},
                                           [&](std::string_view s) { output += s; });
    if (r.outcome != ChildProcessResult::Exited || r.exitStatus != 0) {
      run.error = "weasyprint failed: " + output;
      runs.push_back(run);
      continue;
    }
    const std::string html = FlowHtmlOf(run.pdf);
    std::ofstream(run.flowHtml) << html;
    int pages = 0;
    const std::vector<FlowBlockText> flow = ParseFlowHtml(html, pages);
    if (flow.empty()) run.error = "the flow is empty";
    run.scores = ScoreFlow(layout.blocks, flow, layout.furniture, pages);
    runs.push_back(run);
  }
  return runs;
}

std::string FormatScores(const std::vector<TruthRun>& runs) {
  std::string out;
  char line[256];
  std::snprintf(line, sizeof line, "%-15s %6s %5s %7s %6s %6s %6s %9s %9s %7s %7s\n", "layout",
                "words", "pages", "recall", "brk-P", "brk-R", "brk-F1", "hyph/1000", "furn/page",
                "h-alone", "h-level");
  out += line;
  for (const TruthRun& r : runs) {
    if (!r.error.empty()) {
      out += r.layout + ": " + r.error + "\n";
      continue;
    }
    const FlowScores& s = r.scores;
    std::snprintf(
        line, sizeof line, "%-15s %6d %5d %7.4f %6.3f %6.3f %6.3f %9.2f %9.3f %7.2f %7.2f\n",
        r.layout.c_str(), s.truthWords, s.pages, s.recall, s.breakPrecision, s.breakRecall,
        s.breakF1, s.hyphensPer1000, s.furniturePerPage, s.headingsAlone, s.headingsWithLevel);
    out += line;
  }
  return out;
}
