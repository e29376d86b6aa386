/*
 * Builds synthetic PageContent for reflow tests, placing words on a fixed-width metric so expected
 * layouts are easy to compute, and adds images, drawn figures, formulas and links to the page.
 * FlowRecorder collects the blocks a reflow emits and turns them into short "kind: text" strings.
 * Reflow drives CReflow over a list of pages, calling BeginDocument, then AddPage for each page,
 * then EndDocument, and returns the recorder.
 */
#include "tests/reflow/PageBuilder.h"

#include <sstream>

#include "reflow/CReflow.h"
#include "reflow/TextScan.h"

// The crop box covers the whole page, and four fonts are registered up front for words to refer
// to.
PageBuilder::PageBuilder(int number, double width, double height) {
  page_.number = number;
  page_.width = width;
  page_.height = height;
  page_.cropBox = {0, 0, width, height};
  page_.fonts = {{"Times-Roman", false, false, false, true},
                 {"Times-Bold", true, false, false, true},
                 {"Times-Italic", false, true, false, true},
                 {"Courier", false, false, true, false}};
}

// Every code point is half the font size wide, so "hello" at size 10 is 25 units wide.
double PageBuilder::WordWidth(const std::string& word, double size) {
  return static_cast<double>(CountCodePoints(word)) * 0.5 * size;
}

// Splits on whitespace and places each word after the previous one with a gap of a quarter of the
// size; each box runs from 0.8 size above the baseline to 0.2 below.
double PageBuilder::Line(double x, double y, const std::string& text, TextStyle style) {
  std::istringstream in(text);
  std::string word;
  while (in >> word) {
    ContentWord w;
    w.text = word;
    const double width = WordWidth(word, style.size);
    w.box = {x, y - 0.8 * style.size, x + width, y + 0.2 * style.size};
    if (style.rotation == 90) {
      // Read upwards: the words climb the page from (x, y).
      w.box = {x - 0.8 * style.size, y - width, x + 0.2 * style.size, y};
    }
    w.baseline = y;
    // A rotated word moves down the page by its width plus the gap, while x stays fixed.
    if (style.rotation == 90) y -= width + 0.25 * style.size;
    w.fontSize = style.size;
    w.font = style.font;
    w.invisible = style.invisible;
    w.rotation = style.rotation;
    page_.words.push_back(w);
    if (style.rotation != 90) x += width + 0.25 * style.size;
  }
  // For unrotated text this is the right edge of the last word: "ab cd" at x 10, size 10 puts
  // boxes at 10-20 and 22.5-32.5 and returns 32.5; empty text returns x minus one gap.
  return x - 0.25 * style.size;
}

// Greedy line filling: words join a line until the next would pass width, measured from x and so
// counting the first line's indent; each emitted line moves y down by leading, and the y after the
// last line is returned.
double PageBuilder::Paragraph(double x, double y, double width, const std::string& text,
                              double leading, double indent, TextStyle style) {
  std::istringstream in(text);
  std::string word, line;
  double lineX = x + indent;
  double used = 0;
  auto flush = [&] {
    Line(lineX, y, line, style);
    y += leading;
    line.clear();
    lineX = x;
    used = 0;
  };
  while (in >> word) {
    const double w = WordWidth(word, style.size);
    const double need = line.empty() ? w : used + 0.25 * style.size + w;
    // A line is never broken before its first word, so a word wider than width gets a line of its
    // own.
    if (!line.empty() && (lineX - x) + need > width) flush();
    used = line.empty() ? w : used + 0.25 * style.size + w;
    line += (line.empty() ? "" : " ") + word;
  }
  // Empty text emits no line and returns y unchanged.
  if (!line.empty()) flush();
  return y;
}

void PageBuilder::Image(ContentBox box, int pixelWidth, int pixelHeight) {
  ContentImage image;
  image.box = box;
  image.pixelWidth = pixelWidth;
  image.pixelHeight = pixelHeight;
  page_.images.push_back(image);
}

void PageBuilder::DrawnFigure(ContentBox box) {
  // A drawn figure is given pixel sizes at twice its box size so it looks like an ordinary image,
  // then flagged.
  Image(box, static_cast<int>(box.Width() * 2), static_cast<int>(box.Height() * 2));
  page_.images.back().drawnFigure = true;
}

void PageBuilder::Formula(ContentBox box, const std::string& text) {
  DrawnFigure(box);
  page_.images.back().formula = true;
  page_.images.back().formulaText = text;
}

void PageBuilder::Link(ContentBox box, const std::string& uri, int targetPage) {
  ContentLink link;
  link.box = box;
  link.uri = uri;
  link.targetPage = targetPage;
  page_.links.push_back(link);
}

// Code blocks give their lines joined by newlines; other blocks give their span texts run together
// with no separator.
std::string BlockText(const FlowBlock& block) {
  std::string text;
  if (block.kind == FlowBlockKind::Code) {
    for (size_t i = 0; i < block.lines.size(); ++i) text += (i ? "\n" : "") + block.lines[i];
    return text;
  }
  for (const FlowSpan& s : block.spans) text += s.text;
  return text;
}

// Page markers are skipped, so the result lists only blocks that carry text, such as "h2: Title"
// or "li1: one".
std::vector<std::string> FlowRecorder::Texts() const {
  std::vector<std::string> out;
  for (const FlowBlock& b : blocks) {
    std::string kind;
    switch (b.kind) {
      case FlowBlockKind::Heading:
        kind = "h" + std::to_string(b.level);
        break;
      case FlowBlockKind::Paragraph:
        kind = "p";
        break;
      case FlowBlockKind::ListItem:
        kind = "li" + std::to_string(b.level);
        break;
      case FlowBlockKind::Code:
        kind = "code";
        break;
      case FlowBlockKind::Figure:
        kind = "figure";
        break;
      case FlowBlockKind::PageMarker:
        continue;
    }
    out.push_back(kind + ": " + BlockText(b));
  }
  return out;
}

FlowRecorder Reflow(const std::vector<PageContent>& pages, DocumentContent document,
                    const std::string& dictionaryFolder) {
  FlowRecorder recorder;
  ReflowOptions options;
  options.dictionaryFolder = dictionaryFolder;
  CReflow reflow(&recorder, options);
  // pageCount is set from the pages passed in before BeginDocument sees the document; the caller's
  // copy is unchanged as it is taken by value.
  document.pageCount = static_cast<int>(pages.size());
  reflow.BeginDocument(document);
  for (const PageContent& page : pages) reflow.AddPage(page);
  reflow.EndDocument();
  return recorder;
}
