// The adapter between a job and the extraction engine: output paths in the scratch folder,
// progress percentages and the layout from the job's settings, and a whole extraction through it.
#include "core/CPdfToHtmlCallback.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/testsupport/PdfWriter.h"
#include "tests/testsupport/TempHome.h"

namespace {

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
  HRESULT GetOutputFolder(std::string& folder) override {
    folder.clear();
    return S_OK;
  }
  HRESULT ReportOutputFile(const std::string&) override { return S_OK; }
};

struct PathCase {
  std::string source;
  int32_t epubLayout;
  std::string expected;  // relative to the scratch folder
};

TEST(CPdfToHtmlCallbackTest, OutputPathInTheScratchFolder) {
  TempHome home;
  const PathCase cases[] = {
      {"/docs/Report.pdf", 1, "/OEBPS/Report.html"},
      {"/docs/Report.pdf", 0, "/Report.html"},
      {"/docs/archive.tar.pdf", 0, "/archive.tar.html"},
      {"/docs/no extension", 1, "/OEBPS/no extension.html"},
      {"/docs.d/README", 0, "/README.html"},
      {"Café & O'Brien.PDF", 0, "/Café & O'Brien.html"},
  };
  for (const PathCase& c : cases) {
    FakeJob job;
    job.source = c.source;
    CPdfToHtmlCallback callback(&job, c.epubLayout);
    std::string input;
    EXPECT_EQ(callback.GetInputFile(input), 1);
    EXPECT_EQ(input, c.source);
    std::string output;
    EXPECT_EQ(callback.GetOutputFile(output), 1);
    EXPECT_EQ(output, home.ScratchFolder() + c.expected);
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(output).parent_path()));
    std::string again;
    callback.GetOutputFile(again);
    EXPECT_EQ(again, output);
  }
}

TEST(CPdfToHtmlCallbackTest, NoFolderNoPath) {
  TempHome home;
  // A file where the maker folder should be: the scratch folder cannot be made.
  std::filesystem::create_directories(home.DataHome());
  WriteFile(home.MakerFolder(), "in the way");
  FakeJob job;
  job.source = "/docs/Report.pdf";
  CPdfToHtmlCallback callback(&job, 1);
  std::string input, output = "untouched";
  callback.GetInputFile(input);
  EXPECT_EQ(callback.GetOutputFile(output), 0);
  EXPECT_EQ(output, "untouched");
}

TEST(CPdfToHtmlCallbackTest, ProgressIsPercentOfThePageCount) {
  FakeJob job;
  CPdfToHtmlCallback callback(&job, 0);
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
  for (const Case& c : {Case{0, 0, 0, 1}, Case{1, 0, 1, 1}, Case{1, 1, 1, 0}, Case{2, 2, 0, 0}}) {
    FakeJob job;
    job.settings.outputFormat = c.format;
    job.settings.conversionMode = c.mode;
    CPdfToHtmlCallback callback(&job, 0);
    EXPECT_EQ(callback.IsSingleFile(), c.singleFile) << c.format;
    EXPECT_EQ(callback.IsTextMode(), c.textMode) << c.mode;
  }
}

TEST(CPdfToHtmlCallbackTest, WholeExtractionIntoTheScratchFolder) {
  TempHome home;
  PdfWriter pdf;
  for (int i = 0; i < 4; ++i) pdf.AddText(pdf.AddPage(), 72, 700, "page text");
  std::filesystem::create_directories(home.Path() + "/in");
  const std::string source = home.Path() + "/in/Report.pdf";
  ASSERT_TRUE(pdf.WriteTo(source));

  for (int32_t format : {0, 1}) {
    FakeJob job;
    job.source = source;
    job.settings.outputFormat = format;
    CPdfToHtmlCallback callback(&job, format == 0 ? 1 : 0);
    EXPECT_EQ(RunPdfToHtml(&callback), 1);
    EXPECT_EQ(job.progress, (std::vector<int32_t>{25, 50, 75, 100}));
    const std::string folder = home.ScratchFolder() + (format == 0 ? "/OEBPS" : "");
    EXPECT_TRUE(std::filesystem::exists(folder + "/Report.html"));
    EXPECT_EQ(std::filesystem::exists(folder + "/Reports.html"), format == 0);
    EXPECT_EQ(std::filesystem::exists(folder + "/Report_ind.html"), format == 0);
  }
}

}  // namespace
