/*
 * Drives each ground-truth layout end to end. It writes the layout's HTML, has weasyprint typeset
 * it into a PDF, and reflows that PDF in this process through FlowHtmlPrinter. It also converts
 * the PDF into an ePub and reads back the XHTML of its spine. Both readings are scored with
 * ScoreFlow against the same true blocks and the page count from the flow's page markers, and
 * FormatScores prints them as a table.
 */
#include "tests/reflow/truth/GroundTruthRun.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "core/AppSettings.h"
#include "core/CEPubBookMaker.h"
#include "core/ConversionResult.h"
#include "extract/ExtractPdf.h"
#include "platform/ChildProcess.h"
#include "reflow/CReflow.h"
#include "reflow/FlowHtmlPrinter.h"
#include "tests/epub/EpubReader.h"
#include "tests/reflow/truth/TruthLayouts.h"
#include "tests/testsupport/RecordingJob.h"

// Probes with `weasyprint --version`; a failure to start, or a non-zero exit, counts as not
// installed.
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

// The reflow is the page-content sink of the extraction and prints straight into `html`. The
// extraction's result is not checked, so a PDF it cannot read gives an empty string.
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

namespace {

// Finds ` name="` (with the leading space and double quote) and returns the value up to the next
// quote, or "" when absent. Example: in `<item id="c1" href="ch1.xhtml"`, "href" gives
// "ch1.xhtml"; the 3 skips the space, the `=` and the quote.
std::string AttributeIn(const std::string& tag, const std::string& name) {
  const std::size_t at = tag.find(" " + name + "=\"");
  if (at == std::string::npos) return {};
  const std::size_t start = at + name.size() + 3;
  return tag.substr(start, tag.find('"', start) - start);
}

}  // namespace

std::vector<FlowBlockText> EpubBlocksOf(const std::string& pdf, const std::string& folder,
                                        std::string& book, std::string& error) {
  std::vector<FlowBlockText> blocks;
  // The reflowed layout, text from scans' text layers.
  ConversionSettings settings;
  settings.layout = kLayoutReflowed;
  settings.conversionMode = 0;
  RecordingJob job(pdf, folder, settings);
  CEPubBookMaker maker;
  const HRESULT result = maker.Convert(&job);
  // `book` is set before the result is checked, so the caller gets whatever the job recorded even
  // when the conversion fails.
  book = job.Book();
  if (result != S_OK || book.empty()) {
    error = "no ePub: " + DescribeConversionResult(result, job.Detail());
    return blocks;
  }
  const ZipArchiveInfo archive = ReadZipArchive(book);
  const ZipEntryInfo* opf = archive.Find("OEBPS/content.opf");
  if (!opf) {
    error = "the ePub has no package document";
    return blocks;
  }
  // The spine in order, through the manifest's ids.
  std::map<std::string, std::string> hrefs;
  std::vector<std::string> spine;
  // One pass over the package tags. Items fill the id-to-href map, and itemrefs look up their
  // idref there, so an itemref before its item, or with an unknown idref, yields an empty href
  // that no archive entry matches.
  for (std::size_t at = 0; (at = opf->data.find('<', at)) != std::string::npos; ++at) {
    const std::string tag = opf->data.substr(at, opf->data.find('>', at) - at);
    if (tag.rfind("<item ", 0) == 0) hrefs[AttributeIn(tag, "id")] = AttributeIn(tag, "href");
    if (tag.rfind("<itemref ", 0) == 0) spine.push_back(hrefs[AttributeIn(tag, "idref")]);
  }
  for (const std::string& href : spine) {
    // The title page and cover carry no prose and would count as extra blocks.
    if (href == "titlepage.xhtml" || href == "cover.xhtml") continue;
    if (const ZipEntryInfo* part = archive.Find("OEBPS/" + href))
      AppendBookXhtmlBlocks(part->data, blocks);
  }
  return blocks;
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
    // An empty flow records an error, but scoring still runs. A failed ePub conversion then
    // replaces the error with its own, and FormatScores prints only the error line for that
    // layout.
    if (flow.empty()) run.error = "the flow is empty";
    run.scores = ScoreFlow(layout.blocks, flow, layout.furniture, pages);
    const std::vector<FlowBlockText> book = EpubBlocksOf(run.pdf, folder, run.epub, run.error);
    run.epubScores = ScoreFlow(layout.blocks, book, layout.furniture, pages);
    runs.push_back(run);
  }
  return runs;
}

// Prints a header, then a flow row and an ePub row for each scored layout, or one error line for a
// layout that failed. Each row is cut at 255 characters by the fixed buffer.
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
    for (const bool epub : {false, true}) {
      const FlowScores& s = epub ? r.epubScores : r.scores;
      const std::string name = r.layout + (epub ? " epub" : " flow");
      std::snprintf(line, sizeof line,
                    "%-15s %6d %5d %7.4f %6.3f %6.3f %6.3f %9.2f %9.3f %7.2f %7.2f\n", name.c_str(),
                    s.truthWords, s.pages, s.recall, s.breakPrecision, s.breakRecall, s.breakF1,
                    s.hyphensPer1000, s.furniturePerPage, s.headingsAlone, s.headingsWithLevel);
      out += line;
    }
  }
  return out;
}
