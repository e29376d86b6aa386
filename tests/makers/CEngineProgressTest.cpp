// The adapter between a job and the extraction engine: the HTML writer's file names for a job,
// progress percentages, the stop question, and a whole extraction through it.
#include "core/CEngineProgress.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/testsupport/PdfWriter.h"
#include "tests/testsupport/TempHome.h"

namespace {

// Records every percentage passed to ReportProgress, in order; every other callback returns S_OK
// without filling its argument, so the results checked come only from what each test hands the
// adapter directly.
class FakeJob : public IEBookConverterCallback {
 public:
  std::vector<int32_t> progress;

  HRESULT GetSourceFile(std::string&) override { return S_OK; }
  HRESULT ReportProgress(int32_t percent) override {
    progress.push_back(percent);
    return S_OK;
  }
  HRESULT GetSettings(ConversionSettings&) override { return S_OK; }
  HRESULT GetOutputFolder(std::string&) override { return S_OK; }
  HRESULT ReportOutputFile(const std::string&) override { return S_OK; }
  HRESULT ReportFailureDetail(const std::string&) override { return S_OK; }
};

// The base is the folder plus the source's file name with only its last extension dropped:
// "archive.tar.pdf" keeps ".tar", a dot in a folder name ("docs.d") is not an extension, an
// upper-case ".PDF" is dropped as well, and a bare name with no folder still gets "/" after the
// folder.
TEST(CEngineProgressTest, HtmlBaseInTheGivenFolder) {
  std::string longName;
  for (int i = 0; i < 80; ++i) longName += "日";  // 240 bytes
  const struct {
    std::string source;
    std::string expected;  // relative to the folder
  } cases[] = {
      {"/docs/Report.pdf", "/Report"},
      {"/docs/archive.tar.pdf", "/archive.tar"},
      {"/docs/no extension", "/no extension"},
      {"/docs.d/README", "/README"},
      {"Café & O'Brien.PDF", "/Café & O'Brien"},
      {"Part0.pdf", "/Part0"},
      // Cut to 200 bytes at a character boundary: 66 characters, 198 bytes.
      {"/docs/" + longName + ".pdf", "/" + longName.substr(0, 198)},
  };
  // Streaming the source into the message makes a failing case name itself.
  for (const auto& c : cases)
    EXPECT_EQ(CEngineProgress::HtmlBase("/scratch/engine", c.source),
              "/scratch/engine" + c.expected)
        << c.source;
}

// Percentages are truncated, not rounded: with 8 pages, page 1 gives 100/8 = 12.5 → 12, page 3
// gives 37.5 → 37 and page 8 gives 100. A count of 0 set afterwards turns reporting off instead of
// dividing by zero, so the list stays at three entries.
TEST(CEngineProgressTest, ProgressIsPercentOfThePageCountAndStopIsAsked) {
  FakeJob job;
  bool stop = false;
  // The lambda captures stop by reference, so StopRequested sees the change made further down.
  CEngineProgress progress(&job, [&stop] { return stop; });
  progress.OnPageDone(1);  // no count yet: nothing reported
  progress.OnPageCount(8);
  for (int page : {1, 3, 8}) progress.OnPageDone(page);
  EXPECT_EQ(job.progress, (std::vector<int32_t>{12, 37, 100}));
  progress.OnPageCount(0);
  progress.OnPageDone(1);
  EXPECT_EQ(job.progress.size(), 3u);
  EXPECT_FALSE(progress.StopRequested());
  stop = true;
  EXPECT_TRUE(progress.StopRequested());
  // Built without a stop function, the adapter answers false.
  EXPECT_FALSE(CEngineProgress(&job).StopRequested());
}

// A whole extraction through the adapter: the files come back as a list by kind, so the makers
// never look for them by name.
TEST(CEngineProgressTest, WholeExtractionListsTheEnginesFiles) {
  TempHome home;
  PdfWriter pdf;
  // Four text pages, then one 8×8 JPEG drawn at 16×16 on the first page, so the run yields four
  // progress reports and exactly one picture.
  for (int i = 0; i < 4; ++i) pdf.AddText(pdf.AddPage(), 72, 700, "page text");
  const std::string photo = pdf.AddJpegImage(MakeTestJpeg(8, 8), 8, 8);
  pdf.DrawImage(0, photo, 72, 500, 16, 16);
  std::filesystem::create_directories(home.Path() + "/in");
  const std::string source = home.Path() + "/in/Report.pdf";
  ASSERT_TRUE(pdf.WriteTo(source));

  // The same PDF is extracted twice, framed and as a single file, into separate folders (engine0,
  // engine1) so the two runs cannot see each other's files.
  for (const bool singleFile : {false, true}) {
    const std::string folder = home.Path() + "/engine" + std::to_string(singleFile);
    std::filesystem::create_directories(folder);
    FakeJob job;
    CEngineProgress engine(&job);
    ExtractionRequest request;
    request.pdfPath = source;
    request.htmlBase = CEngineProgress::HtmlBase(folder, source);
    request.options.noFrames = singleFile;
    EXPECT_EQ(ExtractPdf(request, &engine).result, kExtractionDone);
    // One report per page: 1/4 to 4/4 of 100.
    EXPECT_EQ(job.progress, (std::vector<int32_t>{25, 50, 75, 100}));
    EXPECT_EQ(engine.WriteError(), 0);
    EXPECT_EQ(engine.PicturesWritten(), 1);
    const EngineFiles frames = engine.FramesLayout();
    EXPECT_EQ(frames.images, std::vector<std::string>{folder + "/Report-1_1.jpg"});
    if (!singleFile) {
      EXPECT_EQ(frames.frameset, folder + "/Report.html");
      // The frames layout writes a frameset named after the base and a content file whose name is
      // the base with "s" appended.
      EXPECT_EQ(frames.content, folder + "/Reports.html");
      EXPECT_TRUE(engine.SingleFile().empty());
    } else {
      EXPECT_EQ(engine.SingleFile(), folder + "/Report.html");
      EXPECT_TRUE(frames.content.empty());
    }
    // Every file the adapter lists must exist on disk as a regular file.
    for (const auto& file : engine.Files())
      EXPECT_TRUE(std::filesystem::is_regular_file(file.path)) << file.path;
  }
}

}  // namespace
