// folioport-cli: its options, a batch over the real book makers, Ctrl+C, the program itself and
// the sample PDF the repository carries.
#include "cli/CCommandLineBatch.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "cli/CommandLineOptions.h"
#include "core/AppSettings.h"
#include "core/CompilerImage.h"
#include "core/DefaultBookMaker.h"
#include "core/StopFlag.h"
#include "platform/ChildProcess.h"
#include "samples/SampleDocument.h"
#include "tests/epub/EpubReader.h"
#include "tests/testsupport/PdfWriter.h"
#include "tests/testsupport/TempHome.h"

namespace fs = std::filesystem;

extern char** environ;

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
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, SIG_DFL);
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

TEST_F(CommandLineBatchTest, OutputFolderInTheDataFolderIsRefusedBeforeAnythingIsMade) {
  const std::string folder = home_.MakerFolder() + "/books";
  EXPECT_EQ(Run({"--quiet", "--output", folder, Docs() + "/sample.pdf"}), 1);
  EXPECT_EQ(Contents(out_), "Failed: " + folder +
                                ": the output folder lies inside the program's data folder, whose "
                                "working files are deleted; choose another\n");
  EXPECT_FALSE(fs::exists(folder));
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
  HRESULT ReportFailureDetail(const std::string& text) override {
    return job_->ReportFailureDetail(text);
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
  EXPECT_TRUE(home_.ScratchFolders().empty());
}

// One line per job, whatever the file is called: control characters are printed escaped. A name
// as long as the file system takes gives a book in both formats, its name shortened to fit.
TEST_F(CommandLineBatchTest, OddFileNamesKeepOneLinePerJobAndGiveBooksInBothFormats) {
  CompilerImage compiler;                        // what folioport-cli's main holds for MOBI jobs
  CCommandLineBatch::InstallInterruptHandler();  // no Ctrl+C of an earlier test counts
  const std::string newline = "two\nlines\x1b.pdf";
  WriteFile(Docs() + "/" + newline, BuildSamplePdf());
  const std::string longBase(251, 'n');  // "nnn...n.pdf" is 255 bytes, the longest name
  WriteFile(Docs() + "/" + longBase + ".pdf", BuildSamplePdf());
  for (const char* format : {"epub", "mobi"}) {
    SCOPED_TRACE(format);
    const std::string folder = home_.Path() + "/books-" + format;
    std::rewind(out_);
    ASSERT_EQ(::ftruncate(::fileno(out_), 0), 0);
    EXPECT_EQ(Run({"--quiet", "--format", format, "--output", folder, Docs() + "/" + newline,
                   Docs() + "/" + longBase + ".pdf"}),
              0);
    const std::string extension = std::string(".") + format;
    EXPECT_EQ(Contents(out_), folder + "/two\\nlines\\x1b" + extension + "\n" + folder + "/" +
                                  std::string(255 - extension.size(), 'n') + extension + "\n");
    EXPECT_TRUE(fs::exists(folder + "/two\nlines\x1b" + extension));
    EXPECT_TRUE(fs::exists(folder + "/" + std::string(255 - extension.size(), 'n') + extension));
  }
  EXPECT_EQ(EscapeForOneLine("a\\b\tc\rd\x7f"), "a\\\\b\\tc\\rd\\x7f");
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

// Starts folioport-cli with its output going to `outputFile`; the process id, or -1.
pid_t StartProgram(const std::vector<std::string>& arguments, const std::string& outputFile) {
  std::vector<std::string> argv = {FOLIOPORT_CLI};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> pointers;
  for (std::string& a : argv) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int error = posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

int WaitForProgram(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A PDF whose conversion takes a noticeable while in every phase: many pages of text for the
// extraction and the parts, many pictures for the archive.
std::string BuildLongPdf() {
  PdfWriter pdf;
  const std::string photo = pdf.AddJpegImage(MakeTestJpeg(256, 256), 256, 256);
  for (int p = 0; p < 400; ++p) {
    const int page = pdf.AddPage();
    for (int line = 0; line < 40; ++line)
      pdf.AddText(page, 72, 740 - line * 16, "Line " + std::to_string(line) + " of a long page");
    pdf.DrawImage(page, photo, 300, 100, 128, 128);
  }
  return pdf.Build();
}

// SIGINT, SIGTERM and SIGHUP are handled: whenever one arrives (extraction, post-processing,
// packing, the compiler), the program ends with either the whole book or nothing at all: no
// hidden ".part" file, no scratch folder, no half book.
TEST(CommandLineProgramTest, StopSignalsAtAnyMomentLeaveABookOrNothing) {
  TempHome home;
  const std::string pdf = home.Path() + "/Long.pdf";
  WriteFile(pdf, BuildLongPdf());
  for (const char* format : {"epub", "mobi"}) {
    // How long an undisturbed run takes; the signals land at fractions of it.
    const std::string out = home.Path() + "/out-" + format;
    const auto start = std::chrono::steady_clock::now();
    const pid_t timed =
        StartProgram({"--quiet", "--format", format, "--output", out, pdf}, home.Path() + "/log");
    ASSERT_GT(timed, 0);
    ASSERT_EQ(WaitForProgram(timed), 0);
    const auto whole = std::chrono::steady_clock::now() - start;
    fs::remove_all(out);

    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    const double fractions[] = {0.1, 0.5, 0.8, 0.95};
    int n = 0;
    for (double fraction : fractions) {
      const int signal = signals[n++ % 3];
      SCOPED_TRACE(std::string(format) + " signal " + std::to_string(signal) + " at " +
                   std::to_string(fraction));
      const pid_t pid =
          StartProgram({"--quiet", "--format", format, "--output", out, pdf}, home.Path() + "/log");
      ASSERT_GT(pid, 0);
      std::this_thread::sleep_for(
          std::chrono::duration_cast<std::chrono::microseconds>(whole * fraction));
      ::kill(pid, signal);
      const int status = WaitForProgram(pid);
      const std::string log = ReadFile(home.Path() + "/log");
      std::vector<std::string> left;
      for (const auto& entry : fs::directory_iterator(out))
        left.push_back(entry.path().filename().string());
      const std::string book = std::string("Long.") + format;
      if (status == 0) {
        EXPECT_EQ(left, std::vector<std::string>{book}) << log;  // finished before the signal
      } else {
        EXPECT_EQ(status, 1) << log;
        EXPECT_TRUE(left.empty()) << log << left.front();
        EXPECT_EQ(log, "Stopped: " + pdf + ": stopped\n");
      }
      EXPECT_TRUE(home.ScratchFolders().empty());
      fs::remove_all(out);
    }
  }
}

// Six command lines converting to MOBI at once, sharing one data folder: every run succeeds,
// since no run can remove or replace what another is using.
TEST(CommandLineProgramTest, ParallelMobiConversionsAllSucceed) {
  TempHome home;
  const std::string pdf = home.Path() + "/sample.pdf";
  WriteFile(pdf, BuildSamplePdf());
  constexpr int kPrograms = 6, kRounds = 3;
  for (int round = 0; round < kRounds; ++round) {
    pid_t pids[kPrograms];
    for (int i = 0; i < kPrograms; ++i) {
      pids[i] = StartProgram({"--quiet", "--format", "mobi", "--output",
                              home.Path() + "/out" + std::to_string(i), pdf},
                             home.Path() + "/log" + std::to_string(i));
      ASSERT_GT(pids[i], 0);
    }
    for (int i = 0; i < kPrograms; ++i) {
      EXPECT_EQ(WaitForProgram(pids[i]), 0) << ReadFile(home.Path() + "/log" + std::to_string(i));
    }
  }
  for (int i = 0; i < kPrograms; ++i) {
    std::size_t books = 0;
    for ([[maybe_unused]] const auto& entry :
         fs::directory_iterator(home.Path() + "/out" + std::to_string(i)))
      ++books;
    EXPECT_EQ(books, static_cast<std::size_t>(kRounds));
  }
  EXPECT_TRUE(home.ScratchFolders().empty());
}

// A settings file that is a pipe or endless does not stall the program: it reads as defaults.
TEST(CommandLineProgramTest, SettingsFileThatIsAPipeOrEndlessReadsAsDefaults) {
  TempHome home;
  const std::string pdf = home.Path() + "/sample.pdf";
  WriteFile(pdf, BuildSamplePdf());
  const std::string settings = home.ConfigHome() + "/Quillmark/Folioport/settings";
  fs::create_directories(fs::path(settings).parent_path());
  ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0);
  int status = -1;
  std::string output = RunProgram({"--quiet", pdf}, status);
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(output, home.OutputFolder() + "/sample.epub\n");
  fs::remove(settings);
  fs::create_symlink("/dev/zero", settings);
  output = RunProgram({"--quiet", pdf}, status);
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(output, home.OutputFolder() + "/sample (1).epub\n");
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
