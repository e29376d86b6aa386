// ExtractPdf with the HTML writer and a recording progress interface: the order of its calls,
// progress after each page's text is in the file, stops between pages, the files it reports, and
// what the outcome tells a book maker (a PDF that needs a password, a writer that wrote no text).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "core/StopFlag.h"
#include "extract/ExtractPdf.h"
#include "extract/PdfToHtml.h"
#include "tests/extract/ExtractionFixture.h"

namespace {

class RecordingProgress : public IExtractionProgress {
 public:
  int stopAfterPage = 0;
  std::vector<std::string> calls;
  std::function<void(int)> onPage;

  void OnPageCount(int pages) override { calls.push_back("OnPageCount " + std::to_string(pages)); }
  void OnPageDone(int page) override {
    calls.push_back("OnPageDone " + std::to_string(page));
    if (onPage) onPage(page);
    lastPage_ = page;
  }
  bool StopRequested() override { return stopAfterPage != 0 && lastPage_ >= stopAfterPage; }
  void OnFileWritten(const std::string& path, EngineFile kind, int error) override {
    files.push_back({path.substr(path.rfind('/') + 1), kind, error});
  }

  struct File {
    std::string name;
    EngineFile kind;
    int32_t error;
    bool operator==(const File&) const = default;
  };
  std::vector<File> files;

 private:
  int lastPage_ = 0;
};

PdfWriter Pages(int count) {
  PdfWriter pdf;
  for (int i = 1; i <= count; ++i) pdf.AddText(pdf.AddPage(), 72, 700, "page " + std::to_string(i));
  pdf.SetOutline({{PdfLiteral("Start"), PdfDest::OfPage(0), {}}});
  return pdf;
}

class ExtractPdfHtmlTest : public ExtractionTest {
 protected:
  // The request a book maker makes: text as UTF-8, the HTML writer's files under `base`.
  ExtractionRequest Request(const std::string& pdf, const std::string& base, bool singleFile) {
    ExtractionRequest request;
    request.pdfPath = pdf;
    request.htmlBase = base;
    request.options.textEncoding = "UTF-8";
    request.options.noFrames = singleFile;
    return request;
  }
};

TEST_F(ExtractPdfHtmlTest, ProgressComesAfterEachPageIsWritten) {
  RecordingProgress progress;
  const std::string input = WritePdf(Pages(3), "three.pdf");
  progress.onPage = [&](int page) {
    EXPECT_NE(Read("threes.html")
                  .find("<A name=" + std::to_string(page) + "></a>page " + std::to_string(page) +
                        "<br>\r\n<hr>\r\n"),
              std::string::npos);
  };
  const ExtractionOutcome outcome = ExtractPdf(Request(input, Path("three"), false), &progress);
  EXPECT_EQ(outcome.result, kExtractionDone);
  EXPECT_EQ(outcome.pagesDone, 3);
  EXPECT_TRUE(outcome.htmlText);
  EXPECT_FALSE(outcome.stopped);
  EXPECT_EQ(progress.calls, (std::vector<std::string>{"OnPageCount 3", "OnPageDone 1",
                                                      "OnPageDone 2", "OnPageDone 3"}));
  EXPECT_TRUE(Exists("three_ind.html"));
}

// Both ways of stopping end the page loop after the page in hand, and the files are closed whole.
TEST_F(ExtractPdfHtmlTest, StopEndsThePageLoopButTheFilesAreClosed) {
  const std::string input = WritePdf(Pages(10), "ten.pdf");
  for (const bool byFlag : {false, true}) {
    SCOPED_TRACE(byFlag ? "stop flag" : "progress interface");
    g_stopFlag = 0;
    RecordingProgress progress;
    if (byFlag)
      progress.onPage = [](int page) {
        if (page == 4) g_stopFlag = 1;
      };
    else
      progress.stopAfterPage = 4;
    const ExtractionOutcome outcome = ExtractPdf(Request(input, Path("ten"), true), &progress);
    EXPECT_TRUE(outcome.stopped);
    EXPECT_EQ(outcome.pagesDone, 4);
    EXPECT_EQ(progress.calls.back(), "OnPageDone 4");
    std::string html = Read("ten.html");
    EXPECT_NE(html.find("<A name=4></a>"), std::string::npos);
    EXPECT_EQ(html.find("<A name=5></a>"), std::string::npos);
    EXPECT_TRUE(
        html.ends_with(Crlf("<ul><li><A href=\"#1\">Start</A>\n</ul><hr>\n</BODY>\n</HTML>\n")));
    EXPECT_FALSE(Exists("ten_ind.html"));
  }
}

// A damaged file and an encrypted one are told apart, so that a front end asks for a password
// only where one helps; the right password, as user or as owner password, opens the file.
TEST_F(ExtractPdfHtmlTest, PasswordProblemsAreToldApartFromDamage) {
  WriteFile(Path("bad.pdf"), "%PDF-1.4 nothing else");
  const std::string plain = WritePdf(Pages(1), "plain.pdf");
  ASSERT_TRUE(EncryptWithQpdf(plain, Path("locked.pdf"), "user", "owner", true));
  struct Case {
    std::string file, user, owner;
    ExtractionResult result;
    bool passwordRefused;
  } cases[] = {
      {"bad.pdf", "", "", kExtractionOpenFailed, false},
      {"locked.pdf", "", "", kExtractionOpenFailed, true},
      {"locked.pdf", "wrong", "wrong", kExtractionOpenFailed, true},
      {"locked.pdf", "user", "user", kExtractionDone, false},
      {"locked.pdf", "owner", "owner", kExtractionDone, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " " + c.user);
    std::filesystem::remove_all(Path("out"));
    std::filesystem::create_directories(Path("out"));
    RecordingProgress progress;
    ExtractionRequest request = Request(Path(c.file), Path("out/book"), true);
    request.options.userPassword = c.user;
    request.options.ownerPassword = c.owner;
    const ExtractionOutcome outcome = ExtractPdf(request, &progress);
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.passwordRefused, c.passwordRefused);
    if (c.result != kExtractionDone) {
      EXPECT_TRUE(progress.calls.empty());
      EXPECT_TRUE(std::filesystem::is_empty(Path("out")));
    } else {
      EXPECT_NE(Read("out/book.html").find("page 1"), std::string::npos);
    }
  }
}

// What a maker needs to refuse an empty book: pages of white space only, or of nothing, write no
// text; a picture counts through the files reported.
TEST_F(ExtractPdfHtmlTest, OutcomeSaysWhetherTheWriterWroteText) {
  PdfWriter blank;
  blank.AddPage();
  blank.AddText(blank.AddPage(), 72, 700, "   ");
  PdfWriter picture;
  picture.DrawImage(picture.AddPage(), picture.AddJpegImage(MakeTestJpeg(8, 8), 8, 8), 72, 600, 32,
                    32);
  PdfWriter late = Pages(3);
  late.AddPage();
  struct Case {
    const char* name;
    PdfWriter* pdf;
    bool text;
    std::size_t pictures;
  } cases[] = {
      {"blank", &blank, false, 0}, {"picture", &picture, false, 1}, {"text", &late, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingProgress progress;
    const std::string input = WritePdf(*c.pdf, std::string(c.name) + ".pdf");
    const ExtractionOutcome outcome = ExtractPdf(Request(input, Path(c.name), true), &progress);
    EXPECT_EQ(outcome.result, kExtractionDone);
    EXPECT_EQ(outcome.htmlText, c.text);
    std::size_t pictures = 0;
    for (const auto& file : progress.files) pictures += file.kind == EngineFile::kImage;
    EXPECT_EQ(pictures, c.pictures);
  }
}

// The engine's files are known from its reports, never from their names: every file it leaves
// is reported once, with its kind, in both layouts.
TEST_F(ExtractPdfHtmlTest, ReportsEveryFileItWritesWithItsKind) {
  using File = RecordingProgress::File;
  PdfWriter pdf = Pages(2);
  const std::string photo = pdf.AddJpegImage(MakeTestJpeg(16, 8), 16, 8);
  pdf.DrawImage(0, photo, 72, 600, 32, 16);
  pdf.DrawImage(1, photo, 72, 600, 32, 16);
  const std::string input = WritePdf(pdf, "Part0.pdf");
  struct Case {
    bool singleFile;
    std::vector<File> expected;
  } cases[] = {
      {false,
       {{"Part0.html", EngineFile::kFrameset, 0},
        {"Part0-1_1.jpg", EngineFile::kImage, 0},
        {"Part0-2_1.jpg", EngineFile::kImage, 0},
        {"Part0_ind.html", EngineFile::kIndex, 0},
        {"Part0s.html", EngineFile::kContent, 0}}},
      {true,
       {{"Part0-1_1.jpg", EngineFile::kImage, 0},
        {"Part0-2_1.jpg", EngineFile::kImage, 0},
        {"Part0.html", EngineFile::kSingleFile, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.singleFile);
    const std::string out = Path(c.singleFile ? "single" : "frames");
    std::filesystem::create_directories(out);
    RecordingProgress progress;
    ExtractPdf(Request(input, out + "/Part0", c.singleFile), &progress);
    EXPECT_EQ(progress.files, c.expected);
    std::size_t onDisk = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(out)) ++onDisk;
    EXPECT_EQ(onDisk, c.expected.size());
  }
}

TEST_F(ExtractPdfHtmlTest, AFileThatCannotBeWrittenIsReportedWithItsError) {
  const std::string input = WritePdf(Pages(1), "one.pdf");
  // /dev/full takes the open but fails every write: the engine's full-disk case.
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  std::filesystem::create_directories(Path("out"));
  std::filesystem::create_symlink("/dev/full", Path("out/one.html"));
  RecordingProgress progress;
  ExtractPdf(Request(input, Path("out/one"), true), &progress);
  ASSERT_EQ(progress.files.size(), 1u);
  EXPECT_EQ(progress.files[0].kind, EngineFile::kSingleFile);
  EXPECT_EQ(progress.files[0].error, ENOSPC);
}

// A pipe, a device or a folder is not opened at all: the open of a pipe would block.
TEST_F(ExtractPdfHtmlTest, OnlyRegularFilesAreOpened) {
  ASSERT_EQ(::mkfifo(Path("pipe.pdf").c_str(), 0600), 0);
  std::filesystem::create_directories(Path("folder.pdf"));
  for (const std::string& input :
       {Path("pipe.pdf"), std::string("/dev/zero"), Path("folder.pdf")}) {
    EXPECT_EQ(ExtractionMain({"folioport-extract", input, Path("out.html")}), 4) << input;
    EXPECT_FALSE(Exists("out.html"));
  }
}

// A page far larger than an int counts (a hostile media box) converts like any other; its size
// is no longer converted to int with undefined behaviour (the sanitizer builds check that).
TEST_F(ExtractPdfHtmlTest, PageSizeBeyondIntRangeConverts) {
  PdfWriter pdf;
  pdf.AddText(pdf.AddPage(1e12, 1e12), 72, 700, "vast page");
  const std::string input = WritePdf(pdf, "vast.pdf");
  EXPECT_EQ(ExtractPdf(Request(input, Path("vast"), true), nullptr).result, kExtractionDone);
  EXPECT_NE(Read("vast.html").find("vast page"), std::string::npos);
}

TEST_F(ExtractPdfHtmlTest, WithoutAFileBaseTheWriterWritesNothing) {
  const std::string input = WritePdf(Pages(1), "one.pdf");
  RecordingProgress progress;
  EXPECT_EQ(ExtractPdf(Request(input, "", true), &progress).pagesDone, 0);
  EXPECT_TRUE(progress.files.empty());
  EXPECT_EQ(Files(), (std::vector<std::string>{"one.pdf"}));
}

}  // namespace
