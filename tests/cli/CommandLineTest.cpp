// folioport-cli: its options, a batch over the real book makers, Ctrl+C, the program itself and
// the sample PDF the repository carries.
#include "cli/CCommandLineBatch.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "cli/CommandLineOptions.h"
#include "core/AppSettings.h"
#include "core/CompilerImage.h"
#include "core/ConversionResult.h"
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
    std::optional<int> layout = std::nullopt;
    int jobs = 0;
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
      {{"--layout", "printed", "--jobs", "4", "a.pdf"},
       std::nullopt,
       "",
       false,
       {"a.pdf"},
       false,
       1,
       4},
      {{"--layout=reflowed", "-j", "1", "a.pdf"}, std::nullopt, "", false, {"a.pdf"}, false, 0, 1},
      {{"--jobs", "100000", "a.pdf"}, std::nullopt, "", false, {"a.pdf"}, false, std::nullopt, 256},
      {{"--format", "pdf", "a.pdf"}, std::nullopt, "", false, {}, true},
      {{"--layout", "pretty", "a.pdf"}, std::nullopt, "", false, {}, true},
      {{"--jobs", "0", "a.pdf"}, std::nullopt, "", false, {}, true},
      {{"--jobs", "2x", "a.pdf"}, std::nullopt, "", false, {}, true},
      {{"--format"}, std::nullopt, "", false, {}, true},
      {{"--output="}, std::nullopt, "", false, {}, true},
      {{"--verbose", "a.pdf"}, std::nullopt, "", false, {}, true},
      {{"--quiet"}, std::nullopt, "", true, {}, true},  // no file
      {{"--files-from", "-", "--password-file", "-"}, std::nullopt, "", false, {}, true},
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
    EXPECT_EQ(options.layout, c.layout);
    EXPECT_EQ(options.jobs, c.jobs);
  }
  EXPECT_TRUE(ParseCommandLine({"--help"}).help);
  EXPECT_TRUE(ParseCommandLine({"--version"}).version);
  const CommandLineOptions scripted = ParseCommandLine(
      {"--files-from", "list", "--report", "r.jsonl", "--progress", "--password", ""});
  EXPECT_TRUE(scripted.error.empty()) << scripted.error;  // a list instead of files
  EXPECT_EQ(scripted.filesFrom, std::vector<std::string>{"list"});
  EXPECT_EQ(scripted.reportFile, "r.jsonl");
  EXPECT_TRUE(scripted.progress);
  EXPECT_EQ(scripted.password, std::string());  // an empty password is a password
  EXPECT_GE(DefaultJobCount(), 1);
}

TEST(CommandLineOptionsTest, ListsAndThePasswordAreReadFromFilesInputAndEnvironment) {
  TempHome home;
  WriteFile(home.Path() + "/list", "a.pdf\r\n\nwith space.pdf\nlast.pdf");
  WriteFile(home.Path() + "/pw", " two words \nsecond line\n");
  std::FILE* input = std::tmpfile();
  std::fputs("from-input.pdf\n", input);
  std::rewind(input);
  struct Case {
    std::vector<std::string> arguments;
    const char* environment;  // FOLIOPORT_PASSWORD, or null
    std::vector<std::string> files;
    std::optional<std::string> password;
    bool error;
  };
  const std::string list = home.Path() + "/list", pw = home.Path() + "/pw";
  const Case cases[] = {
      {{"x.pdf", "--files-from", list},
       nullptr,
       {"x.pdf", "a.pdf", "with space.pdf", "last.pdf"},
       std::nullopt,
       false},
      {{"--files-from", "-"}, nullptr, {"from-input.pdf"}, std::nullopt, false},
      {{"--password-file", pw, "x.pdf"}, "from-env", {"x.pdf"}, " two words ", false},
      {{"--password", "given", "--password-file", pw, "x.pdf"}, "e", {"x.pdf"}, "given", false},
      {{"x.pdf"}, "from-env", {"x.pdf"}, "from-env", false},
      {{"--files-from", home.Path() + "/missing", "x.pdf"}, nullptr, {}, std::nullopt, true},
      {{"--password-file", home.Path() + "/missing", "x.pdf"}, nullptr, {}, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front() + (c.arguments.size() > 1 ? " " + c.arguments[1] : ""));
    if (c.environment)
      ::setenv(kPasswordVariable, c.environment, 1);
    else
      ::unsetenv(kPasswordVariable);
    CommandLineOptions options = ParseCommandLine(c.arguments);
    ASSERT_TRUE(options.error.empty()) << options.error;
    LoadCommandLineInputs(options, input);
    EXPECT_EQ(!options.error.empty(), c.error) << options.error;
    if (c.error) continue;
    EXPECT_EQ(options.files, c.files);
    EXPECT_EQ(options.password, c.password);
  }
  ::unsetenv(kPasswordVariable);
  std::fclose(input);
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

// A sentence of its own for every seed, so that no line repeats from page to page (a line on
// every page is a running head, which a reflowed book leaves out).
std::string ProseLine(int seed) {
  static const char* const kWords[] = {"river",  "lantern", "quiet",   "harbour", "meadow",
                                       "copper", "winter",  "orchard", "signal",  "valley",
                                       "paper",  "thunder", "garden",  "silver",  "morning",
                                       "anchor", "forest",  "window",  "candle",  "bridge"};
  std::string line = "The";
  unsigned value = static_cast<unsigned>(seed) * 2654435761u + 12345u;
  for (int i = 0; i < 9; ++i) {
    line += ' ';
    line += kWords[value % 20];
    value = value * 1103515245u + 12345u;
  }
  return line + ".";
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

  // The makers run in this process, where the engine's process-wide state allows one
  // conversion at a time (the program gives each job a process of its own), so one job at a
  // time unless a test asks otherwise.
  int Run(std::vector<std::string> arguments, BookMakerFactory makers = CreateDefaultBookMaker) {
    if (std::find(arguments.begin(), arguments.end(), "--jobs") == arguments.end())
      arguments.insert(arguments.begin(), {"--jobs", "1"});
    CommandLineOptions options = ParseCommandLine(arguments);
    LoadCommandLineInputs(options, nullptr);
    CCommandLineBatch batch(std::move(options), std::move(makers), out_, progress_);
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
  // Not a terminal and no --progress: no progress at all.
  EXPECT_EQ(Contents(progress_), "");
  EXPECT_TRUE(fs::exists(home_.OutputFolder() + "/sample.epub"));
}

TEST_F(CommandLineBatchTest, ProgressWithoutATerminalIsALinePerTenthWhenAskedFor) {
  PdfWriter pdf;
  for (int p = 0; p < 40; ++p) {
    const int page = pdf.AddPage();
    for (int line = 0; line < 3; ++line)
      pdf.AddText(page, 72, 700 - 16 * line, ProseLine(p * 3 + line));
  }
  WriteFile(Docs() + "/forty.pdf", pdf.Build());
  EXPECT_EQ(Run({"--progress", "--output", home_.Path() + "/books", Docs() + "/forty.pdf"}), 0)
      << Contents(out_);
  std::istringstream lines(Contents(progress_));
  std::vector<std::string> seen;
  for (std::string line; std::getline(lines, line);) seen.push_back(line);
  // 40 pages give 40 progress reports; a line only for each tenth reached.
  ASSERT_FALSE(seen.empty());
  EXPECT_LE(seen.size(), 11u);
  EXPECT_EQ(seen.front(), "forty.pdf: 0%");
  EXPECT_EQ(seen.back(), "forty.pdf: 100%");
  int last = -1;
  for (const std::string& line : seen) {
    const int percent = std::stoi(line.substr(line.find(": ") + 2));
    EXPECT_EQ(percent % 10, 0) << line;
    EXPECT_GT(percent, last) << line;
    last = percent;
  }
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
  // An ePub although the stored format is MOBI: the book has its part files.
  const ZipArchiveInfo book = ReadZipArchive(folder + "/sample.epub");
  ASSERT_TRUE(book.readable);
  EXPECT_NE(book.Find("OEBPS/part0001.xhtml"), nullptr);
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

// A maker that acts out a result by the source's name: "made*" writes a book, "locked*" needs
// the password "right", "stop*" presses Stop, anything else fails as damaged. It records the
// settings it was given.
class NamedResultMaker final : public IEBookConverter {
 public:
  explicit NamedResultMaker(std::vector<ConversionSettings>* seen) : seen_(seen) {}
  HRESULT Convert(IEBookConverterCallback* job) override {
    std::string source, folder;
    ConversionSettings settings;
    job->GetSourceFile(source);
    job->GetSettings(settings);
    job->GetOutputFolder(folder);
    seen_->push_back(settings);
    const std::string name = fs::path(source).filename().string();
    job->ReportPageCount(7);
    if (name.rfind("made", 0) == 0) {
      const std::string book = folder + "/" + fs::path(source).stem().string() + ".epub";
      WriteFile(book, "book");
      job->ReportOutputFile(book);
      return S_OK;
    }
    if (name.rfind("locked", 0) == 0)
      return settings.password == "right" ? S_OK
             : settings.password.empty()  ? E_PDF_PASSWORD_NEEDED
                                          : E_PDF_WRONG_PASSWORD;
    if (name.rfind("stop", 0) == 0) {
      g_stopFlag = 1;
      return E_ABORT;
    }
    job->ReportFailureDetail("xref table broken");
    return E_PDF_OPEN_FAILED;
  }
  int32_t IsCancelled() override { return g_stopFlag.load(); }

 private:
  std::vector<ConversionSettings>* seen_;
};

TEST_F(CommandLineBatchTest, ThePasswordReachesEveryJobAndAMissingOneIsNamed) {
  std::vector<ConversionSettings> seen;
  auto makers = [&](const ConversionSettings&) {
    return std::make_unique<NamedResultMaker>(&seen);
  };
  const std::string locked = Docs() + "/locked.pdf";
  EXPECT_EQ(Run({"--quiet", locked}, makers), 1);
  EXPECT_EQ(Contents(out_), "Failed: " + locked + ": the PDF needs a password\n");
  ASSERT_EQ(::ftruncate(::fileno(out_), 0), 0);
  std::rewind(out_);
  EXPECT_EQ(Run({"--quiet", "--password", "wrong", locked}, makers), 1);
  EXPECT_EQ(Contents(out_), "Failed: " + locked + ": wrong password\n");
  ::setenv(kPasswordVariable, "right", 1);
  EXPECT_EQ(Run({"--quiet", "--layout", "printed", locked, Docs() + "/locked-too.pdf"}, makers), 1);
  ::unsetenv(kPasswordVariable);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[2].password, "right");
  EXPECT_EQ(seen[3].password, "right");
  EXPECT_EQ(seen[3].layout, kLayoutAsPrinted);
}

// Runs python3's JSON reader over the report and prints the fields of every line, one line each:
// "status|book|pages|message|input" (book and pages "-" when null). Empty when python3 is
// missing.
std::string ParsedReport(const std::string& report, bool& ran) {
  const char* script =
      "import json,sys\n"
      "for line in open(sys.argv[1], encoding='utf-8'):\n"
      "  o = json.loads(line)\n"
      "  assert set(o) == {'input','status','book','pages','seconds','message'}, o\n"
      "  assert isinstance(o['seconds'], float) and o['seconds'] >= 0\n"
      "  print('|'.join([o['status'], o['book'] or '-', str(o['pages'] if o['pages'] is not None "
      "else '-'), o['message'], o['input']]))\n";
  std::string output;
  const ChildProcessResult result = RunChildProcess(
      {"python3", "-c", script, report}, [&](std::string_view chunk) { output += chunk; });
  ran = result.outcome == ChildProcessResult::Exited && result.exitStatus == 0;
  if (result.outcome == ChildProcessResult::CouldNotStart) return {};
  EXPECT_TRUE(ran) << output;
  return output;
}

TEST_F(CommandLineBatchTest, TheReportHasAJsonLineForEveryInputWithItsStatus) {
  std::vector<ConversionSettings> seen;
  auto makers = [&](const ConversionSettings&) {
    return std::make_unique<NamedResultMaker>(&seen);
  };
  const std::string books = home_.Path() + "/books", report = home_.Path() + "/report.jsonl";
  const std::string odd = Docs() + "/bad \"quoted\"\t\xff.pdf";
  CCommandLineBatch::InstallInterruptHandler();
  EXPECT_EQ(Run({"--quiet", "--output", books, "--report", report, Docs() + "/made.pdf",
                 Docs() + "/locked.pdf", odd, Docs() + "/stop.pdf", Docs() + "/never.pdf"},
                makers),
            1);
  bool ran = false;
  const std::string parsed = ParsedReport(report, ran);
  if (!ran) GTEST_SKIP() << "python3 is not installed";
  EXPECT_EQ(parsed,
            "made|" + books + "/made.epub|7|converted|" + Docs() + "/made.pdf\n" +
                "failed|-|7|the PDF needs a password|" + Docs() + "/locked.pdf\n" +
                "failed|-|7|the PDF could not be opened (damaged, not a PDF, or protected by a "
                "password): xref table broken|" +
                Docs() + "/bad \"quoted\"\t\uFFFD.pdf\n" + "stopped|-|7|stopped|" + Docs() +
                "/stop.pdf\n" + "stopped|-|-|stopped before it started|" + Docs() + "/never.pdf\n");
  // A report that cannot be made fails the run before anything is converted.
  seen.clear();
  EXPECT_EQ(Run({"--quiet", "--report", home_.Path() + "/no/such/folder/r", Docs() + "/made.pdf"},
                makers),
            1);
  EXPECT_TRUE(seen.empty());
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
  // The reflowed book (the default layout): chapters as headings, the cover first.
  ASSERT_NE(archive.Find("OEBPS/part0002.xhtml"), nullptr);
  const std::string part = archive.Find("OEBPS/part0002.xhtml")->data;
  EXPECT_NE(part.find("Chapter 1. Collecting PDF files</h1>"), std::string::npos) << part;
  EXPECT_NE(part.find("<p><i>Report.epub becomes Report (1).epub.</i></p>"), std::string::npos)
      << part;
  EXPECT_NE(archive.Find("OEBPS/cover.xhtml"), nullptr);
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
      if (fs::exists(out)) {
        for (const auto& entry : fs::directory_iterator(out))
          left.push_back(entry.path().filename().string());
      }
      const std::string book = std::string("Long.") + format;
      if (status == 0) {
        EXPECT_EQ(left, std::vector<std::string>{book}) << log;  // finished before the signal
      } else if (status == 128 + signal) {
        // The signal came before the program had set its handler (while a sanitizer's runtime
        // was still starting it): it ended with the signal's own action, having written nothing.
        // Only the earliest signal may come that soon.
        EXPECT_EQ(fraction, fractions[0]);
        EXPECT_TRUE(left.empty()) << left.front();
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
      {{"--version"}, 0, "folioport-cli 1."},
      {{}, 2, "no PDF file given"},
      {{"--files-from", home.Path() + "/no-list"}, 2, "cannot be read"},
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

// The entries of an ePub with what differs between two conversions of one PDF (the book's
// UUID, time stamps) replaced by fixed text.
std::map<std::string, std::string> ComparableEntries(const std::string& book) {
  static const std::regex kUuid("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
  static const std::regex kTime("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z");
  std::map<std::string, std::string> entries;
  const ZipArchiveInfo archive = ReadZipArchive(book);
  EXPECT_TRUE(archive.readable) << book;
  for (const ZipEntryInfo& entry : archive.entries)
    entries[entry.name] =
        std::regex_replace(std::regex_replace(entry.data, kUuid, "UUID"), kTime, "TIME");
  return entries;
}

// Four files at once over twelve PDFs: every book as the one-at-a-time run makes it, and no
// job's working files left behind.
TEST(CommandLineProgramTest, FourJobsAtOnceGiveTheBooksOfOneAtATime) {
  TempHome home;
  std::vector<std::string> pdfs;
  const std::string photo = MakeTestJpeg(64, 48);
  for (int i = 0; i < 12; ++i) {
    PdfWriter pdf;
    pdf.SetInfo("Title", PdfLiteral("Fixture " + std::to_string(i)));
    const std::string image = pdf.AddJpegImage(photo, 64, 48);
    for (int p = 0; p <= i % 5; ++p) {
      const int page = pdf.AddPage();
      for (int line = 0; line < 3; ++line)
        pdf.AddText(page, 72, 700 - 16 * line, ProseLine(i * 100 + p * 3 + line));
      if ((i + p) % 3 == 0) pdf.DrawImage(page, image, 72, 400, 128, 96);
    }
    pdfs.push_back(home.Path() + "/in/book-" + std::to_string(i) + ".pdf");
    WriteFile(pdfs.back(), pdf.Build());
  }
  std::string list;
  for (const std::string& pdf : pdfs) list += pdf + "\n";
  WriteFile(home.Path() + "/list", list);
  int status = -1;
  const std::string one = home.Path() + "/one", four = home.Path() + "/four";
  const std::string first = RunProgram(
      {"--quiet", "--jobs", "1", "--output", one, "--files-from", home.Path() + "/list"}, status);
  ASSERT_EQ(status, 0) << first;
  const std::string output = RunProgram(
      {"--quiet", "--jobs", "4", "--output", four, "--files-from", home.Path() + "/list"}, status);
  ASSERT_EQ(status, 0) << output;
  // One result line per file, whole lines, in the order the files finished.
  std::istringstream lines(output);
  std::set<std::string> reported;
  for (std::string line; std::getline(lines, line);) reported.insert(line);
  EXPECT_EQ(reported.size(), 12u) << output;
  for (int i = 0; i < 12; ++i) {
    const std::string name = "/book-" + std::to_string(i) + ".epub";
    SCOPED_TRACE(name);
    EXPECT_EQ(reported.count(four + name), 1u);
    const auto expected = ComparableEntries(one + name);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(ComparableEntries(four + name), expected);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(four), fs::directory_iterator()), 12);
  EXPECT_TRUE(home.ScratchFolders().empty());
}

// A PDF locked with a user password, through the real program and its job processes: refused
// without the password and with a wrong one, each with its reason; made with the right one,
// whether it comes as --password or from the environment, in both formats.
TEST(CommandLineProgramTest, AUserPasswordPdfConvertsWithItsPasswordOnly) {
  TempHome home;
  const std::string plain = home.Path() + "/plain.pdf", locked = home.Path() + "/Locked.pdf";
  WriteFile(plain, BuildSamplePdf());
  ASSERT_TRUE(EncryptWithQpdf(plain, locked, "user-pw", "owner-pw", /*allowCopy=*/true));
  const std::string out = home.Path() + "/out";
  int status = -1;
  EXPECT_EQ(RunProgram({"--quiet", "--output", out, locked}, status),
            "Failed: " + locked + ": the PDF needs a password\n");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(RunProgram({"--quiet", "--password", "nope", "--output", out, locked}, status),
            "Failed: " + locked + ": wrong password\n");
  EXPECT_EQ(status, 1);
  EXPECT_FALSE(fs::exists(out + "/Locked.epub"));
  EXPECT_EQ(RunProgram({"--quiet", "--password", "user-pw", "--output", out, locked}, status),
            out + "/Locked.epub\n");
  EXPECT_EQ(status, 0);
  ::setenv(kPasswordVariable, "owner-pw", 1);
  const std::string mobi =
      RunProgram({"--quiet", "--format", "mobi", "--output", out, locked}, status);
  ::unsetenv(kPasswordVariable);
  EXPECT_EQ(mobi, out + "/Locked.mobi\n");
  EXPECT_EQ(status, 0);
  EXPECT_GT(fs::file_size(out + "/Locked.mobi"), 1000u);
  EXPECT_TRUE(home.ScratchFolders().empty());
}

// Two runs at once on the same PDF into one folder: two books, neither replacing the other.
TEST(CommandLineProgramTest, TwoRunsOnOnePdfIntoOneFolderGiveTwoNames) {
  TempHome home;
  const std::string pdf = home.Path() + "/Report.pdf";
  WriteFile(pdf, BuildSamplePdf());
  for (int round = 0; round < 3; ++round) {
    const std::string out = home.Path() + "/out" + std::to_string(round);
    const pid_t first = StartProgram({"--quiet", "--output", out, pdf}, home.Path() + "/log1");
    const pid_t second = StartProgram({"--quiet", "--output", out, pdf}, home.Path() + "/log2");
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    EXPECT_EQ(WaitForProgram(first), 0);
    EXPECT_EQ(WaitForProgram(second), 0);
    std::set<std::string> printed = {ReadFile(home.Path() + "/log1"),
                                     ReadFile(home.Path() + "/log2")};
    EXPECT_EQ(printed, (std::set<std::string>{out + "/Report.epub\n", out + "/Report (1).epub\n"}));
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(out)) names.insert(entry.path().filename());
    EXPECT_EQ(names, (std::set<std::string>{"Report.epub", "Report (1).epub"}));
  }
}

// The command line of a process can be read by every user: the password given with --password
// is blotted out there once parsed, and the job processes never get it in theirs.
TEST(CommandLineProgramTest, ThePasswordIsInNoProcessList) {
  TempHome home;
  const std::string pdf = home.Path() + "/Long.pdf";
  WriteFile(pdf, BuildLongPdf());
  const pid_t pid = StartProgram(
      {"--quiet", "--jobs", "1", "--password", "s3cr3t-pw", "--output", home.Path() + "/out", pdf},
      home.Path() + "/log");
  ASSERT_GT(pid, 0);
  auto commandLine = [](pid_t process) {
    std::string text = ReadFile("/proc/" + std::to_string(process) + "/cmdline");
    std::replace(text.begin(), text.end(), '\0', ' ');
    return text;
  };
  // Wait for the job process (a child of one of the program's threads): by then the front end
  // has long parsed its arguments.
  std::string child;
  for (int i = 0; i < 2000 && child.empty(); ++i) {
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
      std::istringstream children(ReadFile(task.path().string() + "/children"));
      if (child.empty()) children >> child;
    }
    if (child.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const std::string front = commandLine(pid);
  // Until its exec the child is a copy of the front end; then its own command line shows.
  std::string job;
  for (int i = 0; i < 2000 && !child.empty() && job.find("--job-process") == std::string::npos;
       ++i) {
    job = commandLine(std::stoi(child));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(WaitForProgram(pid), 0) << ReadFile(home.Path() + "/log");
  ASSERT_FALSE(child.empty()) << "no job process was seen";
  EXPECT_EQ(front.find("s3cr3t-pw"), std::string::npos) << front;
  EXPECT_NE(front.find("--password xxxxxxxxx"), std::string::npos) << front;
  EXPECT_EQ(job.find("s3cr3t"), std::string::npos) << job;
  EXPECT_NE(job.find("--job-process"), std::string::npos) << job;
}

}  // namespace
