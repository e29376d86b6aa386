// RunPdfToHtml with a recording callback: the order of the callback calls, progress after each
// page's text is in the file, the stop flag between pages, and the layout choice.
#include <functional>

#include "core/StopFlag.h"
#include "extract/PdfToHtml.h"
#include "tests/extract/ExtractionFixture.h"

namespace {

class RecordingCallback : public IPDFtoHtmlCallback {
 public:
  std::string input, output;
  int32_t singleFile = 0;
  int stopAfterPage = 0;
  std::vector<std::string> calls;
  std::function<void(int)> onPage;

  int32_t GetInputFile(std::string& path) override {
    calls.push_back("GetInputFile");
    path = input;
    return 1;
  }
  int32_t GetOutputFile(std::string& path) override {
    calls.push_back("GetOutputFile");
    path = output;
    return 1;
  }
  int32_t SetPageCount(int32_t pages) override {
    calls.push_back("SetPageCount " + std::to_string(pages));
    return 0;
  }
  int32_t OnPage(int32_t page) override {
    calls.push_back("OnPage " + std::to_string(page));
    if (onPage) onPage(page);
    if (page == stopAfterPage) g_stopFlag = 1;
    return 0;
  }
  int32_t IsTextMode() override {
    calls.push_back("IsTextMode");
    return 1;
  }
  int32_t IsSingleFile() override {
    calls.push_back("IsSingleFile");
    return singleFile;
  }
};

PdfWriter Pages(int count) {
  PdfWriter pdf;
  for (int i = 1; i <= count; ++i) pdf.AddText(pdf.AddPage(), 72, 700, "page " + std::to_string(i));
  pdf.SetOutline({{PdfLiteral("Start"), PdfDest::OfPage(0), {}}});
  return pdf;
}

class RunPdfToHtmlTest : public ExtractionTest {
 protected:
  void SetUp() override {
    ExtractionTest::SetUp();
    g_stopFlag = 0;
  }
  void TearDown() override {
    g_stopFlag = 0;
    ExtractionTest::TearDown();
  }
};

TEST_F(RunPdfToHtmlTest, CallsInOrderWithProgressAfterEachPageIsWritten) {
  RecordingCallback callback;
  callback.input = WritePdf(Pages(3), "three.pdf");
  callback.output = Path("three.html");
  callback.onPage = [&](int page) {
    EXPECT_NE(Read("threes.html")
                  .find("<A name=" + std::to_string(page) + "></a>page " + std::to_string(page) +
                        "<br>\r\n<hr>\r\n"),
              std::string::npos);
  };
  EXPECT_EQ(RunPdfToHtml(&callback), 1);
  EXPECT_EQ(LastExtractionResult(), 0);
  EXPECT_EQ(callback.calls,
            (std::vector<std::string>{"GetInputFile", "GetOutputFile", "IsSingleFile",
                                      "SetPageCount 3", "OnPage 1", "OnPage 2", "OnPage 3"}));
  EXPECT_TRUE(Exists("three_ind.html"));

  // The router stays the hook, but it no longer reaches the callback of a finished run.
  const size_t calls = callback.calls.size();
  EXPECT_EQ(ExtractionMain({"folioport-extract", callback.input, Path("again.html")}), 0);
  EXPECT_EQ(callback.calls.size(), calls);
}

TEST_F(RunPdfToHtmlTest, StopFlagEndsThePageLoopButTheFilesAreClosed) {
  RecordingCallback callback;
  callback.input = WritePdf(Pages(10), "ten.pdf");
  callback.output = Path("ten.html");
  callback.singleFile = 1;
  callback.stopAfterPage = 4;
  RunPdfToHtml(&callback);
  EXPECT_EQ(callback.calls.back(), "OnPage 4");
  std::string html = Read("ten.html");
  EXPECT_NE(html.find("<A name=4></a>"), std::string::npos);
  EXPECT_EQ(html.find("<A name=5></a>"), std::string::npos);
  EXPECT_TRUE(
      html.ends_with(Crlf("<ul><li><A href=\"#1\">Start</A>\n</ul><hr>\n</BODY>\n</HTML>\n")));
  EXPECT_FALSE(Exists("ten_ind.html"));
}

TEST_F(RunPdfToHtmlTest, FailuresStopAfterTheLayoutQuestion) {
  RecordingCallback callback;
  WriteFile(Path("bad.pdf"), "%PDF-1.4 nothing else");
  callback.input = Path("bad.pdf");
  callback.output = Path("bad.html");
  EXPECT_EQ(RunPdfToHtml(&callback), 1);
  EXPECT_EQ(LastExtractionResult(), 4);
  EXPECT_EQ(callback.calls,
            (std::vector<std::string>{"GetInputFile", "GetOutputFile", "IsSingleFile"}));
  EXPECT_EQ(Files(), (std::vector<std::string>{"bad.pdf"}));
}

TEST_F(RunPdfToHtmlTest, EmptyOutputPathWritesNothing) {
  RecordingCallback callback;
  callback.input = WritePdf(Pages(1), "one.pdf");
  RunPdfToHtml(&callback);
  EXPECT_EQ(LastExtractionResult(), -1);
  EXPECT_EQ(Files(), (std::vector<std::string>{"one.pdf"}));
}

}  // namespace
