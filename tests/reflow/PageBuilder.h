// Builds PageContent for reflow tests the way a typesetter would lay words out: lines of words
// at a position and size, paragraphs wrapped to a width, images and links. Every glyph is
// 0.5 em wide and a space 0.25 em, so tests can compute where a word ends.
#pragma once

#include <string>
#include <vector>

#include "reflow/Flow.h"
#include "reflow/PageContent.h"

enum TestFont { kRoman = 0, kBold = 1, kItalic = 2, kMono = 3 };

struct TextStyle {
  double size = 10;
  int font = kRoman;  // a TestFont, or an index from PageBuilder::Font
  bool invisible = false;
  int rotation = 0;
};

class PageBuilder {
 public:
  explicit PageBuilder(int number, double width = 612, double height = 792);

  static double WordWidth(const std::string& word, double size);

  // One line: the words of `text` from x on baseline y. Returns x after the last word.
  double Line(double x, double y, const std::string& text, TextStyle style = {});
  // Words wrapped into lines no wider than `width`, the first line indented by `indent`.
  // Returns the baseline of the next line (y + lines * leading).
  double Paragraph(double x, double y, double width, const std::string& text, double leading = 12,
                   double indent = 0, TextStyle style = {});
  void Image(ContentBox box, int pixelWidth = 200, int pixelHeight = 100);
  // A figure drawn in lines, as the engine hands it on: a picture of its area.
  void DrawnFigure(ContentBox box);
  // A display formula, as the engine hands it on: a picture of its area, with its words.
  void Formula(ContentBox box, const std::string& text);
  void Link(ContentBox box, const std::string& uri, int targetPage = 0);
  void Label(const std::string& label) { page_.label = label; }
  // Adds a font to the page; returns its index for TextStyle::font.
  int Font(const ContentFont& font) {
    page_.fonts.push_back(font);
    return static_cast<int>(page_.fonts.size()) - 1;
  }
  void Crop(ContentBox box) { page_.cropBox = box; }

  const PageContent& Page() const { return page_; }

 private:
  PageContent page_;
};

// Records a flow.
class FlowRecorder : public IFlowSink {
 public:
  void BeginFlow(const DocumentContent& document) override { this->document = document; }
  void AddBlock(FlowBlock&& block) override { blocks.push_back(std::move(block)); }
  void EndFlow(const FlowSummary& summary) override {
    this->summary = summary;
    ended = true;
  }

  // The text blocks (no page markers), each as "kind: text".
  std::vector<std::string> Texts() const;

  DocumentContent document;
  std::vector<FlowBlock> blocks;
  FlowSummary summary;
  bool ended = false;
};

// The plain text of a block's spans (or its code lines joined by newlines).
std::string BlockText(const FlowBlock& block);

// Runs the pages through a reflow without a dictionary (unless a folder is given).
FlowRecorder Reflow(const std::vector<PageContent>& pages, DocumentContent document = {},
                    const std::string& dictionaryFolder = "");
