// Pages with very many scattered glyphs: the engine orders them in near-linear time (a page of
// 200,000 glyphs takes seconds, not hours), and a stop request ends such a page while it is
// drawn or put in order, without writing it.
#include <random>

#include "core/StopFlag.h"
#include "extract/ExtractPdf.h"
#include "tests/extract/ExtractionFixture.h"

namespace {

// One page of `glyphs` single letters at random places, each its own text object, compressed.
PdfWriter ScatteredGlyphs(int glyphs) {
  PdfWriter pdf;
  pdf.CompressContents(true);
  const int page = pdf.AddPage();
  std::mt19937 random(2024);
  std::uniform_int_distribution<int> x(20000, 590000), y(20000, 780000), letter(0, 25);
  std::string content = "BT /" + pdf.FontResource("Helvetica") + " 9 Tf\n";
  for (int i = 0; i < glyphs; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "1 0 0 1 %.3f %.3f Tm (%c) Tj\n", x(random) / 1000.0,
                  y(random) / 1000.0, 'a' + letter(random));
    content += line;
  }
  pdf.AddContent(page, content + "ET\n");
  return pdf;
}

size_t CountLetters(const std::string& html) {
  size_t letters = 0;
  bool inTag = false;
  for (char c : html) {
    if (c == '<') inTag = true;
    if (!inTag && c >= 'a' && c <= 'z') ++letters;
    if (c == '>') inTag = false;
  }
  return letters;
}

class LongPageTest : public ExtractionTest {};

// Before, ordering grew with the square of the glyphs: 40,000 took 22 s and 200,000 did not end.
TEST_F(LongPageTest, TwoHundredThousandScatteredGlyphsAreAllWritten) {
  constexpr int kGlyphs = 200000;
  ExtractionRequest request;
  request.pdfPath = WritePdf(ScatteredGlyphs(kGlyphs));
  request.htmlBase = Path("book");
  request.options.noFrames = true;
  const ExtractionOutcome outcome = ExtractPdf(request, nullptr);
  EXPECT_EQ(outcome.pagesDone, 1);
  const std::string html = Read("book.html");
  ASSERT_NE(html.find("<A name=1></a>"), std::string::npos);
  // Every letter is there, but for the few that chance put on top of the same letter (those
  // count as drawn twice). The page's markup holds no lower-case letters outside its tags.
  const size_t letters = CountLetters(html.substr(html.find("<A name=1></a>")));
  EXPECT_LE(letters, static_cast<size_t>(kGlyphs));
  EXPECT_GT(letters, static_cast<size_t>(kGlyphs * 0.99));
}

// Sets the stop flag on the n-th time the engine asks, then counts how often it is asked after.
class FlagAfterCalls : public IExtractionProgress {
 public:
  explicit FlagAfterCalls(int calls) : calls_(calls) {}
  void OnPageCount(int) override {}
  void OnPageDone(int page) override { pagesDone.push_back(page); }
  bool StopRequested() override {
    if (--calls_ == 0) g_stopFlag = 1;
    return false;
  }
  std::vector<int> pagesDone;

 private:
  int calls_;
};

TEST_F(LongPageTest, StopFlagEndsALongPageWithoutWritingIt) {
  const std::string path = WritePdf(ScatteredGlyphs(60000));
  // Early, while the page is drawn, and later (the engine asks a few thousand times while
  // drawing this page, then again while ordering it).
  for (int calls : {2, 200, 2000}) {
    g_stopFlag = 0;
    FlagAfterCalls progress(calls);
    ExtractionRequest request;
    request.pdfPath = path;
    request.htmlBase = Path("stopped");
    request.options.noFrames = true;
    const ExtractionOutcome outcome = ExtractPdf(request, &progress);
    EXPECT_TRUE(outcome.stopped) << calls;
    EXPECT_EQ(outcome.pagesDone, 0) << calls;
    EXPECT_TRUE(progress.pagesDone.empty()) << calls;
    const std::string html = Read("stopped.html");
    EXPECT_EQ(html.find("<A name=1>"), std::string::npos) << calls;
    EXPECT_NE(html.find("</HTML>"), std::string::npos) << calls;  // closed properly
  }
}

}  // namespace
