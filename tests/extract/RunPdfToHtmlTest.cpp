// RunPdfToHtml with a recording callback: the order of the callback calls, progress after each
// page's text is in the file, the stop flag between pages, and the layout choice.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "core/StopFlag.h"
#include "extract/PdfToHtml.h"
#include "tests/extract/ExtractionFixture.h"

namespace {

// Stands in for the engine's host. Each question or report is appended to `calls` in the order it
// arrives. Paths come from `input` and `output`, and the layout answer comes from `singleFile`.
// Reports of written files go to `files`. With `stopAfterPage` left at 0 the stop flag is never
// set, because the expected calls show pages counted from 1.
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
    // This runs before the stop flag is set, so a check here sees the output exactly as it stands
    // when progress for `page` is reported.
    if (onPage) onPage(page);
    // The flag is raised from inside the page's own report. The stop test expects the loop to end
    // before the next page, with "OnPage 4" as the last call.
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
  int32_t OnFileWritten(const std::string& path, EngineFile kind, int32_t error) override {
    // This keeps only the name after the last '/'. For "x/out/Part0.html" that is "Part0.html".
    // Without a slash, rfind gives npos, and npos + 1 wraps to 0, so the whole path is kept.
    files.push_back({path.substr(path.rfind('/') + 1), kind, error});
    return 0;
  }

  struct File {
    std::string name;
    EngineFile kind;
    int32_t error;
    // The defaulted equality lets a whole vector of reports be compared with an expected list by
    // name, kind and error, in order.
    bool operator==(const File&) const = default;
  };
  std::vector<File> files;
};

// Each page gets its number as text at (72, 700). The one outline entry points at page index 0,
// which shows in the single-file output as a link to anchor "#1".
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
    // g_stopFlag is global, so it is cleared on both sides of each test. A stop raised by one test
    // then cannot cut short the page loop of the next.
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
  // The content file is the output name with "s" added. When page N is reported, its anchor, text
  // and separator must already be in that file with CRLF line ends.
  callback.onPage = [&](int page) {
    EXPECT_NE(Read("threes.html")
                  .find("<A name=" + std::to_string(page) + "></a>page " + std::to_string(page) +
                        "<br>\r\n<hr>\r\n"),
              std::string::npos);
  };
  // A run that fails also returns 1, as the failure test shows, so the outcome is read from
  // LastExtractionResult.
  EXPECT_EQ(RunPdfToHtml(&callback), 1);
  EXPECT_EQ(LastExtractionResult(), 0);
  EXPECT_EQ(callback.calls,
            (std::vector<std::string>{"GetInputFile", "GetOutputFile", "IsSingleFile",
                                      "SetPageCount 3", "OnPage 1", "OnPage 2", "OnPage 3"}));
  // In the frames layout (singleFile 0), an index file named with "_ind" sits next to the output.
  EXPECT_TRUE(Exists("three_ind.html"));

  // The router stays the hook, but it no longer reaches the callback of a finished run.
  const size_t calls = callback.calls.size();
  // This second conversion goes through the command-line entry. The unchanged call count shows
  // that the earlier callback is not reached again.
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
  // Even after the stop, the single file ends with the outline list and the closing tags, so it
  // was finished and closed.
  EXPECT_TRUE(
      html.ends_with(Crlf("<ul><li><A href=\"#1\">Start</A>\n</ul><hr>\n</BODY>\n</HTML>\n")));
  // The single-file layout writes no index file.
  EXPECT_FALSE(Exists("ten_ind.html"));
}

TEST_F(RunPdfToHtmlTest, FailuresStopAfterTheLayoutQuestion) {
  RecordingCallback callback;
  // This file has a header and nothing after it. The run ends with result 4, before SetPageCount,
  // and leaves only the input in the folder.
  WriteFile(Path("bad.pdf"), "%PDF-1.4 nothing else");
  callback.input = Path("bad.pdf");
  callback.output = Path("bad.html");
  EXPECT_EQ(RunPdfToHtml(&callback), 1);
  EXPECT_EQ(LastExtractionResult(), 4);
  EXPECT_EQ(callback.calls,
            (std::vector<std::string>{"GetInputFile", "GetOutputFile", "IsSingleFile"}));
  EXPECT_EQ(Files(), (std::vector<std::string>{"bad.pdf"}));
}

// The engine's files are known from its reports, never from their names: every file it leaves
// is reported once, with its kind, in both layouts.
TEST_F(RunPdfToHtmlTest, ReportsEveryFileItWritesWithItsKind) {
  using File = RecordingCallback::File;
  // The same JPEG is drawn once on each of the two pages. Image files are named by page and image
  // number, as in "Part0-2_1.jpg".
  PdfWriter pdf = Pages(2);
  const std::string photo = pdf.AddJpegImage(MakeTestJpeg(16, 8), 16, 8);
  pdf.DrawImage(0, photo, 72, 600, 32, 16);
  pdf.DrawImage(1, photo, 72, 600, 32, 16);
  const std::string input = WritePdf(pdf, "Part0.pdf");
  struct Case {
    int32_t singleFile;
    std::vector<File> expected;
  } cases[] = {
      {0,
       {{"Part0.html", EngineFile::kFrameset, 0},
        {"Part0-1_1.jpg", EngineFile::kImage, 0},
        {"Part0-2_1.jpg", EngineFile::kImage, 0},
        {"Part0_ind.html", EngineFile::kIndex, 0},
        {"Part0s.html", EngineFile::kContent, 0}}},
      {1,
       {{"Part0-1_1.jpg", EngineFile::kImage, 0},
        {"Part0-2_1.jpg", EngineFile::kImage, 0},
        {"Part0.html", EngineFile::kSingleFile, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.singleFile);
    // Each layout writes into its own folder, so the count on disk covers only that run's files.
    const std::string out = Path(c.singleFile ? "single" : "frames");
    std::filesystem::create_directories(out);
    RecordingCallback callback;
    callback.input = input;
    callback.output = out + "/Part0.html";
    callback.singleFile = c.singleFile;
    RunPdfToHtml(&callback);
    EXPECT_EQ(callback.files, c.expected);
    std::size_t onDisk = 0;
    // The number of entries on disk must equal the number of reports, so no file is left
    // unreported.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(out)) ++onDisk;
    EXPECT_EQ(onDisk, c.expected.size());
  }
}

TEST_F(RunPdfToHtmlTest, AFileThatCannotBeWrittenIsReportedWithItsError) {
  RecordingCallback callback;
  callback.input = WritePdf(Pages(1), "one.pdf");
  // /dev/full takes the open but fails every write: the engine's full-disk case.
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  std::filesystem::create_directories(Path("out"));
  // The output name is a symlink to /dev/full. The open succeeds, the writes fail, and the report
  // carries ENOSPC.
  std::filesystem::create_symlink("/dev/full", Path("out/one.html"));
  callback.output = Path("out/one.html");
  callback.singleFile = 1;
  RunPdfToHtml(&callback);
  ASSERT_EQ(callback.files.size(), 1u);
  EXPECT_EQ(callback.files[0].kind, EngineFile::kSingleFile);
  EXPECT_EQ(callback.files[0].error, ENOSPC);
}

// A pipe, a device or a folder is not opened at all: the open of a pipe would block.
TEST_F(RunPdfToHtmlTest, OnlyRegularFilesAreOpened) {
  // A FIFO with no writer, a character device and a directory are each named like a PDF.
  ASSERT_EQ(::mkfifo(Path("pipe.pdf").c_str(), 0600), 0);
  std::filesystem::create_directories(Path("folder.pdf"));
  for (const std::string& input :
       {Path("pipe.pdf"), std::string("/dev/zero"), Path("folder.pdf")}) {
    // Each is refused with result 4, the same result as an unreadable PDF, and no output file is
    // created.
    EXPECT_EQ(ExtractionMain({"folioport-extract", input, Path("out.html")}), 4) << input;
    EXPECT_FALSE(Exists("out.html"));
  }
}

// A page far larger than an int counts (a hostile media box) converts like any other; its size
// is no longer converted to int with undefined behaviour (the sanitizer builds check that).
TEST_F(RunPdfToHtmlTest, PageSizeBeyondIntRangeConverts) {
  PdfWriter pdf;
  // 1e12 units per side is far beyond the int maximum of about 2.1e9.
  pdf.AddText(pdf.AddPage(1e12, 1e12), 72, 700, "vast page");
  RecordingCallback callback;
  callback.input = WritePdf(pdf, "vast.pdf");
  callback.output = Path("vast.html");
  callback.singleFile = 1;
  RunPdfToHtml(&callback);
  EXPECT_EQ(LastExtractionResult(), 0);
  EXPECT_NE(Read("vast.html").find("vast page"), std::string::npos);
}

TEST_F(RunPdfToHtmlTest, EmptyOutputPathWritesNothing) {
  RecordingCallback callback;
  callback.input = WritePdf(Pages(1), "one.pdf");
  RunPdfToHtml(&callback);
  // An empty output path gives result -1, and the folder still holds only the input.
  EXPECT_EQ(LastExtractionResult(), -1);
  EXPECT_EQ(Files(), (std::vector<std::string>{"one.pdf"}));
}

}  // namespace
