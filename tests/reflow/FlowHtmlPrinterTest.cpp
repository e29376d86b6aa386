// The flow printer: what someone looking at a flow reads.
#include "reflow/FlowHtmlPrinter.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Builds one text run; the default style and empty uri give a plain run with no link.
FlowSpan Span(const std::string& text, uint8_t style = kStylePlain, const std::string& uri = "") {
  FlowSpan s;
  s.text = text;
  s.style = style;
  s.uri = uri;
  return s;
}

FlowBlock Text(FlowBlockKind kind, std::vector<FlowSpan> spans, int level = 0) {
  FlowBlock b;
  b.kind = kind;
  b.spans = std::move(spans);
  b.level = level;
  return b;
}

// A list item whose marker follows its kind, one marker string for ordered and another for
// unordered items.
FlowBlock Item(const std::string& text, int level, bool ordered) {
  FlowBlock b = Text(FlowBlockKind::ListItem, {Span(text)}, level);
  b.ordered = ordered;
  b.marker = ordered ? "1." : "\xE2\x80\xA2";
  return b;
}

}  // namespace

// Feeds one flow through the printer and checks fragments of the HTML: nested list tags, a page
// marker inside an open item, styled and linked runs, line breaks, a code block, a figure and the
// closing summary comment.
TEST(FlowHtmlPrinter, NestsListsClosesThemAndEscapesText) {
  std::ostringstream out;
  FlowHtmlPrinter printer(out);
  DocumentContent doc;
  doc.title = "Tom & Jerry";
  printer.BeginFlow(doc);
  printer.AddBlock(Text(FlowBlockKind::Heading, {Span("A <title>")}, 2));
  printer.AddBlock(Item("one", 1, false));
  printer.AddBlock(Item("one.a", 2, true));
  FlowBlock marker;
  marker.kind = FlowBlockKind::PageMarker;
  marker.page = 4;
  marker.label = "iv";
  // The marker arrives while the level-2 item is open, so its anchor must land inside that item
  // before the lists close.
  printer.AddBlock(std::move(marker));
  printer.AddBlock(Item("two", 1, false));
  printer.AddBlock(
      Text(FlowBlockKind::Paragraph,
           {Span("See ", kStyleBold), Span("here", kStyleItalic, "https://example.org/?a=1&b=2"),
            Span("2", kStyleSuperscript)}));
  // The line separator inside a run becomes a <br> in the output.
  const std::string br(kLineSeparator);
  printer.AddBlock(Text(FlowBlockKind::Paragraph,
                        {Span("Men say" + br + "But lo! & " + br + "The arts", kStyleItalic)}));
  FlowBlock code;
  code.kind = FlowBlockKind::Code;
  code.lines = {"if (a < b) {", "  b = a;", "}"};
  printer.AddBlock(std::move(code));
  FlowBlock figure;
  figure.kind = FlowBlockKind::Figure;
  // The width is printed as a whole percentage, 45.6 rounding up to 46.
  figure.relativeWidth = 0.456;
  figure.spans = {Span("Figure 1.")};
  printer.AddBlock(std::move(figure));
  FlowSummary summary;
  summary.pages = 3;
  summary.words = 12;
  summary.language = "en";
  printer.EndFlow(summary);
  const std::string html = out.str();
  // Going from level 2 back to level 1 closes the inner item and its <ol>, then the outer item,
  // before the next item opens; the ampersand in the link's query is escaped as &amp;.
  const char* expected[] = {
      "<title>Tom &amp; Jerry</title>",
      "<h2>A &lt;title&gt;</h2>\n<ul>\n<li data-marker=\"\xE2\x80\xA2\">one<ol>\n"
      "<li data-marker=\"1.\">one.a<a id=\"page-4\" class=\"page\">[page 4 "
      "\xE2\x80\x9Civ\xE2\x80\x9D]</a>\n"
      "</li></ol>\n</li>\n<li data-marker=\"\xE2\x80\xA2\">two</li></ul>\n",
      "<p><b>See </b><a href=\"https://example.org/?a=1&amp;b=2\"><i>here</i></a><sup>2</sup></p>",
      "<p><i>Men say<br>But lo! &amp; <br>The arts</i></p>",
      "<pre>if (a &lt; b) {\n  b = a;\n}</pre>",
      "style=\"width:46%\"",
      "<figcaption>Figure 1.</figcaption>",
      "<!-- pages 3, words 12, figures 0, language en -->"};
  // Each fragment need only appear somewhere, and the full HTML is printed on failure.
  for (const char* e : expected) EXPECT_NE(html.find(e), std::string::npos) << e << "\n" << html;
}
