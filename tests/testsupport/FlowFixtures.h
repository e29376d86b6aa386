// Flows built in code for the book writers' tests: a small builder, a set of fixture books that
// each stress one side of a book (outline nesting, scripts, forbidden characters, size, pictures,
// lists), and the words of a book's markup for comparing one format with another.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "reflow/Flow.h"

FlowSpan Span(std::string text, uint8_t style = kStylePlain);
FlowSpan PageLink(std::string text, int page, double y = -1);
FlowSpan UriLink(std::string text, std::string uri);

std::shared_ptr<const ContentImageData> JpegPicture(int width, int height);
std::shared_ptr<const ContentImageData> PngPicture(int width, int height);

// Appends blocks; every block carries the page of the last Page() call.
class FlowBuilder {
 public:
  FlowBuilder& Page(int page, std::string label = std::string());
  FlowBuilder& Heading(int level, std::vector<FlowSpan> spans, int outlineEntry = -1,
                       double top = -1);
  FlowBuilder& Heading(int level, std::string text, int outlineEntry = -1, double top = -1);
  FlowBuilder& Paragraph(std::vector<FlowSpan> spans);
  FlowBuilder& Paragraph(std::string text);
  FlowBuilder& Item(int level, std::string marker, std::string text, bool ordered = false);
  FlowBuilder& Code(std::vector<std::string> lines);
  FlowBuilder& Figure(std::shared_ptr<const ContentImageData> picture, double relativeWidth,
                      std::string caption = std::string(), std::string key = std::string());

  std::vector<FlowBlock> blocks;

 private:
  FlowBlock& Add(FlowBlockKind kind);
  int page_ = 0;
};

struct FixtureBook {
  std::string name;  // a test-name-safe identifier
  DocumentContent document;
  std::vector<FlowBlock> blocks;
  FlowSummary summary;
};

// Sends the book through the sink: BeginFlow, every block (copied), EndFlow.
void Replay(const FixtureBook& book, IFlowSink& sink);

// The fixture books every writer must turn into a valid book.
std::vector<FixtureBook> FixtureBooks();

// The words of the text of some markup: tags of blocks are breaks (inline ones are not),
// entities decoded, split at white space (the no-break space included). Words are what a reader
// sees, so two formats' markup may differ and still give the same words.
std::vector<std::string> MarkupWords(const std::string& markup);
// The words of the flow's blocks as a writer shows them (list markers and captions included).
std::vector<std::string> FlowWords(const std::vector<FlowBlock>& blocks);
