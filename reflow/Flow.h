// A book's flow: what the reflow makes of a document's pages, in reading order, and what the
// book writers (ePub, MOBI, the flow printer) write. Blocks are handed on one at a time through
// IFlowSink as the reflow finishes them, so no stage ever holds a whole book's structure.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "reflow/PageContent.h"

// Inline styles, combined as bits.
enum FlowStyle : uint8_t {
  kStylePlain = 0,
  kStyleBold = 1 << 0,
  kStyleItalic = 1 << 1,
  kStyleSuperscript = 1 << 2,
  kStyleSubscript = 1 << 3,
  kStyleMonospace = 1 << 4,
};

// A line break inside a block (between the lines of a stanza of verse): U+2028 LINE SEPARATOR
// in a span's text, where a space would otherwise stand. Writers make it their line break.
inline constexpr std::string_view kLineSeparator = "\xE2\x80\xA8";

// Appends a span's text (escaped as its writer needs) to `out`, its line breaks written as
// `lineBreak`.
inline void AppendWithLineBreaks(std::string& out, std::string_view text,
                                 std::string_view lineBreak) {
  for (size_t at = text.find(kLineSeparator); at != std::string_view::npos;
       at = text.find(kLineSeparator)) {
    out.append(text.substr(0, at));
    out.append(lineBreak);
    text.remove_prefix(at + kLineSeparator.size());
  }
  out.append(text);
}

// A piece of text with one style and at most one link. Spaces between words are in the text;
// a span never starts a block with a space nor ends one with it.
struct FlowSpan {
  std::string text;  // UTF-8, never empty
  uint8_t style = kStylePlain;
  std::string uri;      // an external link; empty for none
  int targetPage = 0;   // an internal link to a page of the document; 0 for none
  double targetY = -1;  // the place on that page (page coordinates), -1 for its top
};

enum class FlowBlockKind : uint8_t {
  Heading,     // spans; level 1..3
  Paragraph,   // spans
  ListItem,    // spans; level = nesting depth 1..; ordered, marker
  Code,        // lines, each kept with its leading spaces
  Figure,      // image, relativeWidth, optional caption spans
  PageMarker,  // page, label: the printed page `page` begins here
};

struct FlowBlock {
  FlowBlockKind kind = FlowBlockKind::Paragraph;
  std::vector<FlowSpan> spans;

  // Heading: 1 (chapter) .. 3. ListItem: nesting depth, 1 for the outermost list.
  int level = 0;
  // Heading: the index into DocumentContent::outline of the entry this heading is the target
  // of; -1 when it matches none.
  int outlineEntry = -1;

  // ListItem: true for a numbered or lettered list; the marker as printed ("•", "3.", "(a)"),
  // kept out of the spans.
  bool ordered = false;
  std::string marker;

  // Code: the lines, leading spaces kept, no line breaks inside.
  std::vector<std::string> lines;

  // Figure: the image as drawn, and its width as a share (0..1] of the page's crop box width.
  ContentImage image;
  double relativeWidth = 1.0;
  // Figure of a formula: its width in ems of the text it stands in, so that its signs are as
  // large as the letters around it however the book is read (0 for other pictures).
  double emWidth = 0;

  // PageMarker (and, for every block, the page it starts on): the 1-based page number, and the
  // page's printed label ("iv", "17"; from the PDF or from a page number found on the page;
  // empty when none is known).
  int page = 0;
  std::string label;

  // The top of the block on the page it starts on (page coordinates, y down); -1 when unknown.
  // A link or outline entry aimed at a place on a page lands on the heading standing there.
  double top = -1;
};

// What the reflow learnt of the whole document, handed on at its end.
struct FlowSummary {
  int pages = 0;    // pages that went through the reflow
  int words = 0;    // words in the flow
  int figures = 0;  // figure blocks with image data
  // The language the text is written in, as a BCP 47 tag ("en", "de", "ja"), guessed from the
  // scripts and common words when the document declares none; empty when unknown.
  std::string language;
};

// Receives a flow: BeginFlow first, then every block in reading order, then EndFlow.
// Outline entries that no heading took are the writer's to place (at their page's marker).
class IFlowSink {
 public:
  virtual ~IFlowSink() = default;
  virtual void BeginFlow(const DocumentContent& document) = 0;
  virtual void AddBlock(FlowBlock&& block) = 0;
  virtual void EndFlow(const FlowSummary& summary) = 0;
};
