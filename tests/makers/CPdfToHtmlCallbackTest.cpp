// The adapter between a job and the extraction engine: output paths in the scratch folder,
// progress percentages and the layout from the job's settings, and a whole extraction through it.
#include "core/CPdfToHtmlCallback.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/testsupport/PdfWriter.h"
#include "tests/testsupport/TempHome.h"

namespace {

// Hands back the source path and only the outputFormat and conversionMode settings, reports an
// empty output folder, and records each percentage in order.
class FakeJob : public IEBookConverterCallback {
 public:
  std::string source;
  ConversionSettings settings;
  std::vector<int32_t> progress;

  HRESULT GetSourceFile(std::string& path) override {
    path = source;
    return S_OK;
  }
  HRESULT ReportProgress(int32_t percent) override {
    progress.push_back(percent);
    return S_OK;
  }
  HRESULT GetSettings(ConversionSettings& out) override {
    out.outputFormat = settings.outputFormat;
    out.conversionMode = settings.conversionMode;
    return S_OK;
  }
  // The folder comes back empty, so the callback must take its folder from its constructor
  // argument and not from the job.
  HRESULT GetOutputFolder(std::string& folder) override {
    folder.clear();
    return S_OK;
  }
  HRESULT ReportOutputFile(const std::string&) override { return S_OK; }
  HRESULT ReportFailureDetail(const std::string&) override { return S_OK; }
};

// The same naming as CEngineProgress::HtmlBase with ".html" appended, inside the folder given to
// the callback; both getters return 1 on success.
TEST(CPdfToHtmlCallbackTest, OutputPathInTheGivenFolder) {
  TempHome home;
  const std::string folder = home.Path() + "/engine";
  std::filesystem::create_directories(folder);
  std::string longName;
  for (int i = 0; i < 80; ++i) longName += "日";  // 240 bytes
  const struct {
    std::string source;
    std::string expected;  // relative to the folder
  } cases[] = {
      {"/docs/Report.pdf", "/Report.html"},
      {"/docs/archive.tar.pdf", "/archive.tar.html"},
      {"/docs/no extension", "/no extension.html"},
      {"/docs.d/README", "/README.html"},
      {"Café & O'Brien.PDF", "/Café & O'Brien.html"},
      {"Part0.pdf", "/Part0.html"},
      // Cut to 200 bytes at a character boundary: 66 characters, 198 bytes.
      {"/docs/" + longName + ".pdf", "/" + longName.substr(0, 198) + ".html"},
  };
  for (const auto& c : cases) {
    FakeJob job;
    job.source = c.source;
    CPdfToHtmlCallback callback(&job, folder);
    std::string input;
    // The job's source passes through unchanged, even when it has no folder.
    EXPECT_EQ(callback.GetInputFile(input), 1);
    EXPECT_EQ(input, c.source);
    std::string output;
    EXPECT_EQ(callback.GetOutputFile(output), 1);
    EXPECT_EQ(output, folder + c.expected);
    // A second call must give the same path, so the name is stable across calls.
    std::string again;
    callback.GetOutputFile(again);
    EXPECT_EQ(again, output);
  }
}

// When the folder given to the constructor does not exist, GetOutputFile returns 0 and leaves its
// argument unchanged; the "untouched" value shows that.
TEST(CPdfToHtmlCallbackTest, NoFolderNoPath) {
  TempHome home;
  FakeJob job;
  job.source = "/docs/Report.pdf";
  CPdfToHtmlCallback callback(&job, home.Path() + "/missing");
  std::string input, output = "untouched";
  // The input is asked for first, as in the test above, so only the missing folder differs.
  callback.GetInputFile(input);
  EXPECT_EQ(callback.GetOutputFile(output), 0);
  EXPECT_EQ(output, "untouched");
}

// The same truncating arithmetic as the engine adapter: 8 pages give 12, 37 and 100. OnPage and
// SetPageCount return 0, and a count of 0 turns reporting off.
TEST(CPdfToHtmlCallbackTest, ProgressIsPercentOfThePageCount) {
  FakeJob job;
  // An empty folder is enough here because no path is asked for.
  CPdfToHtmlCallback callback(&job, "");
  EXPECT_EQ(callback.OnPage(1), 0);  // no count yet: nothing reported
  EXPECT_EQ(callback.SetPageCount(8), 0);
  for (int page : {1, 3, 8}) callback.OnPage(page);
  EXPECT_EQ(job.progress, (std::vector<int32_t>{12, 37, 100}));
  callback.SetPageCount(0);
  callback.OnPage(1);
  EXPECT_EQ(job.progress.size(), 3u);
}

TEST(CPdfToHtmlCallbackTest, LayoutAndModeFromTheSettings) {
  struct Case {
    int32_t format, mode, singleFile, textMode;
  };
  // In these cases only outputFormat 1 gives a single file, while formats 0 and 2 do not, and only
  // conversionMode 0 gives text mode.
  for (const Case& c : {Case{0, 0, 0, 1}, Case{1, 0, 1, 1}, Case{1, 1, 1, 0}, Case{2, 2, 0, 0}}) {
    FakeJob job;
    job.settings.outputFormat = c.format;
    job.settings.conversionMode = c.mode;
    CPdfToHtmlCallback callback(&job, "");
    EXPECT_EQ(callback.IsSingleFile(), c.singleFile) << c.format;
    EXPECT_EQ(callback.IsTextMode(), c.textMode) << c.mode;
  }
}

// A whole extraction through the adapter: the files come back as a list by kind, so the makers
// never look for them by name.
TEST(CPdfToHtmlCallbackTest, WholeExtractionListsTheEnginesFiles) {
  TempHome home;
  PdfWriter pdf;
  for (int i = 0; i < 4; ++i) pdf.AddText(pdf.AddPage(), 72, 700, "page text");
  const std::string photo = pdf.AddJpegImage(MakeTestJpeg(8, 8), 8, 8);
  pdf.DrawImage(0, photo, 72, 500, 16, 16);
  std::filesystem::create_directories(home.Path() + "/in");
  const std::string source = home.Path() + "/in/Report.pdf";
  ASSERT_TRUE(pdf.WriteTo(source));

  // Format 0 takes the frames layout and format 1 the single file; RunPdfToHtml returns 1 for a
  // finished run.
  for (int32_t format : {0, 1}) {
    const std::string folder = home.Path() + "/engine" + std::to_string(format);
    std::filesystem::create_directories(folder);
    FakeJob job;
    job.source = source;
    job.settings.outputFormat = format;
    CPdfToHtmlCallback callback(&job, folder);
    EXPECT_EQ(RunPdfToHtml(&callback), 1);
    // Four pages, so one report per quarter.
    EXPECT_EQ(job.progress, (std::vector<int32_t>{25, 50, 75, 100}));
    EXPECT_EQ(callback.WriteError(), 0);
    const EngineFiles frames = callback.FramesLayout();
    EXPECT_EQ(frames.images, std::vector<std::string>{folder + "/Report-1_1.jpg"});
    if (format == 0) {
      EXPECT_EQ(frames.frameset, folder + "/Report.html");
      // The content file is the base with "s" appended, next to the frameset.
      EXPECT_EQ(frames.content, folder + "/Reports.html");
      EXPECT_TRUE(callback.SingleFile().empty());
    } else {
      EXPECT_EQ(callback.SingleFile(), folder + "/Report.html");
      EXPECT_TRUE(frames.content.empty());
    }
    // Each listed file must be a regular file on disk.
    for (const auto& file : callback.Files())
      EXPECT_TRUE(std::filesystem::is_regular_file(file.path)) << file.path;
  }
}

}  // namespace
