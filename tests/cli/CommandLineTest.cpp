// folioport-cli: its options, a batch over the real book makers, Ctrl+C, the program itself and
// the sample PDF the repository carries.
#include "cli/CCommandLineBatch.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/CommandLineOptions.h"
#include "core/AppSettings.h"
#include "core/DefaultBookMaker.h"
#include "core/StopFlag.h"
#include "platform/ChildProcess.h"
#include "samples/SampleDocument.h"
#include "tests/epub/EpubReader.h"
#include "tests/testsupport/PdfWriter.h"
#include "tests/testsupport/TempHome.h"

namespace fs = std::filesystem;

namespace {

TEST(CommandLineOptionsTest, ParsesTheDocumentedForms) {
  struct Case {
    std::vector<std::string> arguments;
    std::optional<int> format;
    std::string output;
    bool quiet;
    std::vector<std::string> files;
    bool error;
  };
  const Case cases[] = {
      {{"a.pdf"}, std::nullopt, "", false, {"a.pdf"}, false},
      {{"--format", "mobi", "a.pdf", "b.pdf"}, 1, "", false, {"a.pdf", "b.pdf"}, false},
      {{"--format=epub", "--output", "out dir", "--quiet", "a.pdf"},
       0,
       "out dir",
       true,
       {"a.pdf"},
       false},
      {{"--output=books", "--", "--odd name.pdf"},
       std::nullopt,
       "books",
       false,
       {"--odd name.pdf"},
       false},
      {{"--format", "pdf", "a.pdf"}, std::nullopt, "", false, {}, true},
      {{"--format"}, std::nullopt, "", false, {}, true},
      {{"--output="}, std::nullopt, "", false, {}, true},
      {{"--verbose", "a.pdf"}, std::nullopt, "", false, {}, true},
      {{"--quiet"}, std::nullopt, "", true, {}, true},  // no file
      {{}, std::nullopt, "", false, {}, true},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.arguments) joined += "[" + a + "]";
    SCOPED_TRACE(joined);
    const CommandLineOptions options = ParseCommandLine(c.arguments);
    EXPECT_EQ(!options.error.empty(), c.error) << options.error;
    if (c.error) continue;
    EXPECT_EQ(options.outputFormat, c.format);
    EXPECT_EQ(options.outputFolder, c.output);
    EXPECT_EQ(options.quiet, c.quiet);
    EXPECT_EQ(options.files, c.files);
  }
  EXPECT_TRUE(ParseCommandLine({"--help"}).help);
}

// Reads what was written to a temporary stream.
std::string Contents(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, file)) text.append(buffer, n);
  return text;
}

class CommandLineBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    out_ = std::tmpfile();
    progress_ = std::tmpfile();
    WriteFile(Docs() + "/sample.pdf", BuildSamplePdf());
  }
  void TearDown() override {
    std::fclose(out_);
    std::fclose(progress_);
    std::signal(SIGINT, SIG_DFL);
    g_stopFlag = 0;
  }
  std::string Docs() const { return home_.Path() + "/docs"; }

  int Run(const std::vector<std::string>& arguments,
          BookMakerFactory makers = CreateDefaultBookMaker) {
    CCommandLineBatch batch(ParseCommandLine(arguments), std::move(makers), out_, progress_);
    return batch.Run();
  }

  TempHome home_;
  std::FILE* out_ = nullptr;
  std::FILE* progress_ = nullptr;
};

TEST_F(CommandLineBatchTest, PrintsOneLinePerJobAndFailsWhenAnyJobMadeNoBook) {
  WriteFile(Docs() + "/x.pdfx", BuildSamplePdf());
  EXPECT_EQ(Run({Docs() + "/sample.pdf", Docs() + "/missing.pdf", Docs() + "/x.pdfx"}), 1);
  EXPECT_EQ(Contents(out_), home_.OutputFolder() + "/sample.epub\n" + "Failed: " + Docs() +
                                "/missing.pdf: the file does not exist\n" + "Failed: " + Docs() +
                                "/x.pdfx: the file name does not end in .pdf\n");
  // Not a terminal: plain progress lines.
  const std::string progress = Contents(progress_);
  EXPECT_NE(progress.find("sample.pdf: 0%\n"), std::string::npos) << progress;
  EXPECT_NE(progress.find("sample.pdf: 100%\n"), std::string::npos) << progress;
  EXPECT_TRUE(fs::exists(home_.OutputFolder() + "/sample.epub"));
}

TEST_F(CommandLineBatchTest, FormatAndFolderOverrideTheStoredSettingsForThisRunOnly) {
  AppSettings stored = LoadAppSettings();
  stored.outputFormat = 1;  // MOBI
  ASSERT_TRUE(SaveAppSettings(stored));
  const std::string settingsFile = home_.ConfigHome() + "/Quillmark/Folioport/settings";
  const std::string before = ReadFile(settingsFile);

  const std::string folder = home_.Path() + "/books/new folder";
  EXPECT_EQ(Run({"--format", "epub", "--output", folder, "--quiet", Docs() + "/sample.pdf"}), 0);
  EXPECT_EQ(Contents(out_), folder + "/sample.epub\n");
  EXPECT_EQ(Contents(progress_), "");
  // The frames layout was extracted although the stored format is MOBI: the book has parts.
  const ZipArchiveInfo book = ReadZipArchive(folder + "/sample.epub");
  ASSERT_TRUE(book.readable);
  EXPECT_NE(book.Find("OEBPS/Part0.html"), nullptr);
  EXPECT_EQ(ReadFile(settingsFile), before);
  EXPECT_FALSE(fs::exists(home_.OutputFolder() + "/sample.epub"));
}

// Passes every call on to the real maker and presses Ctrl+C when the first page is reported.
class InterruptingJob final : public IEBookConverterCallback {
 public:
  explicit InterruptingJob(IEBookConverterCallback* job) : job_(job) {}
  HRESULT GetSourceFile(std::string& path) override { return job_->GetSourceFile(path); }
  HRESULT ReportProgress(int32_t percent) override {
    if (!pressed_) std::raise(SIGINT);
    pressed_ = true;
    return job_->ReportProgress(percent);
  }
  HRESULT GetSettings(ConversionSettings& s) override { return job_->GetSettings(s); }
  HRESULT GetOutputFolder(std::string& folder) override { return job_->GetOutputFolder(folder); }
  HRESULT ReportOutputFile(const std::string& path) override {
    return job_->ReportOutputFile(path);
  }

 private:
  IEBookConverterCallback* job_;
  bool pressed_ = false;
};

class InterruptingMaker final : public IEBookConverter {
 public:
  explicit InterruptingMaker(std::unique_ptr<IEBookConverter> inner) : inner_(std::move(inner)) {}
  HRESULT Convert(IEBookConverterCallback* job) override {
    InterruptingJob interrupting(job);
    return inner_->Convert(&interrupting);
  }
  int32_t IsCancelled() override { return inner_->IsCancelled(); }

 private:
  std::unique_ptr<IEBookConverter> inner_;
};

TEST_F(CommandLineBatchTest, CtrlCStopsBetweenPagesAndLeavesNothingBehind) {
  PdfWriter pdf;
  for (int p = 0; p < 30; ++p) pdf.AddText(pdf.AddPage(), 72, 700, "page text");
  WriteFile(Docs() + "/long.pdf", pdf.Build());
  CCommandLineBatch::InstallInterruptHandler();
  const int status =
      Run({Docs() + "/long.pdf", Docs() + "/sample.pdf"}, [](const ConversionSettings& settings) {
        return std::make_unique<InterruptingMaker>(CreateDefaultBookMaker(settings));
      });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(Contents(out_), "Stopped: " + Docs() + "/long.pdf: stopped\n" + "Not converted: " +
                                Docs() + "/sample.pdf: stopped before it started\n");
  const std::string progress = Contents(progress_);
  EXPECT_EQ(progress.find("long.pdf: 100%"), std::string::npos) << progress;
  std::error_code ec;
  EXPECT_TRUE(fs::is_empty(home_.OutputFolder(), ec) || !fs::exists(home_.OutputFolder()));
  EXPECT_FALSE(fs::exists(home_.ScratchFolder()));
}

std::string RunProgram(const std::vector<std::string>& arguments, int& status) {
  std::vector<std::string> argv = {FOLIOPORT_CLI};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::string output;
  const ChildProcessResult result =
      RunChildProcess(argv, [&](std::string_view chunk) { output += chunk; });
  status = result.outcome == ChildProcessResult::Exited ? result.exitStatus : -1;
  return output;
}

TEST(CommandLineProgramTest, ConvertsTheRepositorySampleIntoAValidBook) {
  TempHome home;
  // The committed sample is exactly what its generator makes today.
  ASSERT_EQ(ReadFile(FOLIOPORT_SAMPLE), BuildSamplePdf())
      << "samples/sample.pdf is stale: run folioport-make-sample samples/sample.pdf";
  int status = -1;
  const std::string output = RunProgram({"--quiet", FOLIOPORT_SAMPLE}, status);
  ASSERT_EQ(status, 0) << output;
  const std::string book = home.OutputFolder() + "/sample.epub";
  EXPECT_EQ(output, book + "\n");

  const ZipArchiveInfo archive = ReadZipArchive(book);
  ASSERT_TRUE(archive.readable);
  const std::string ncx = archive.Find("OEBPS/toc.ncx")->data;
  for (const char* entry :
       {"Chapter 1. Collecting PDF files", "Chapter 2. Converting", "2.1 Stopping"})
    EXPECT_NE(ncx.find(entry), std::string::npos) << entry;
  const std::string part = archive.Find("OEBPS/Part0.html")->data;
  EXPECT_NE(part.find("<b>Chapter 1. Collecting PDF files</b>"), std::string::npos) << part;
  EXPECT_NE(part.find("<i>Report.epub becomes Report (1).epub.</i>"), std::string::npos) << part;
  EXPECT_NE(archive.Find("OEBPS/titlepage.html")->data.find("alt=\"cover\""), std::string::npos);
  const EpubcheckResult check = RunEpubcheck(book);
  if (!check.ran) GTEST_SKIP() << "epubcheck is not installed";
  EXPECT_EQ(check.fatals + check.errors + check.warnings, 0) << check.output;
}

TEST(CommandLineProgramTest, ExitStatusTellsSuccessFailureAndUsageErrors) {
  TempHome home;
  struct Case {
    std::vector<std::string> arguments;
    int status;
    const char* output;  // a piece of the output
  };
  const Case cases[] = {
      {{"--help"}, 0, "Usage: folioport-cli"},
      {{}, 2, "no PDF file given"},
      {{"--format", "pdf", "a.pdf"}, 2, "unknown format"},
      {{home.Path() + "/missing.pdf"}, 1, "Failed: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    int status = -1;
    const std::string output = RunProgram(c.arguments, status);
    EXPECT_EQ(status, c.status);
    EXPECT_NE(output.find(c.output), std::string::npos) << output;
  }
}

}  // namespace
