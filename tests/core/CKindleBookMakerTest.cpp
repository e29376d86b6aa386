/*
 * Tests run the book maker end to end through the real batch runner. Each test writes a PDF into a
 * temporary home and wraps a CKindleBookMaker over a CompilerImage, which holds either a shell
 * script or the built compiler. The job then runs through CConvertPDF::StartBatch. HookedJob sits
 * between the runner and the maker, so a test can set g_stopFlag at a chosen callback.
 * RecordingTarget collects the runner's notifications, which FinishedResult, Notified and Detail
 * search afterwards. The checks cover the compiler's arguments, output naming, failure causes and
 * stopping, and confirm that no scratch folder outlives a job.
 */
#include "core/CKindleBookMaker.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/AppSettings.h"
#include "core/CConvertPDF.h"
#include "core/CompilerImage.h"
#include "core/ConversionResult.h"
#include "core/StopFlag.h"
#include "platform/FileSystem.h"
#include "tests/mobi/MobiReader.h"
#include "tests/testsupport/PdfWriter.h"
#include "tests/testsupport/RecordingTarget.h"
#include "tests/testsupport/TempHome.h"

namespace {

namespace fs = std::filesystem;

// The span points into `text` without owning it, so it is valid only while that string lives
// unchanged; each test keeps its script in a named local that outlives the image.
std::span<const unsigned char> Bytes(const std::string& text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// Passes every job call on to the runner and lets a test act at chosen moments, as a user
// pressing Stop would.
class HookedJob final : public IEBookConverterCallback {
 public:
  // The runner's callback for the current job, set by HookedMaker::Convert before anything is
  // forwarded, which is why the methods below use it without a null check.
  IEBookConverterCallback* inner = nullptr;
  // Each hook runs before the call is forwarded, so a stop set here is already in effect when the
  // runner handles that same call; an empty function is skipped.
  std::function<void()> onProgress, onSettings;
  HRESULT GetSourceFile(std::string& path) override { return inner->GetSourceFile(path); }
  HRESULT ReportProgress(int32_t percent) override {
    if (onProgress) onProgress();
    return inner->ReportProgress(percent);
  }
  HRESULT GetSettings(ConversionSettings& settings) override {
    if (onSettings) onSettings();
    return inner->GetSettings(settings);
  }
  HRESULT GetOutputFolder(std::string& folder) override { return inner->GetOutputFolder(folder); }
  HRESULT ReportOutputFile(const std::string& path) override {
    return inner->ReportOutputFile(path);
  }
  HRESULT ReportFailureDetail(const std::string& text) override {
    return inner->ReportFailureDetail(text);
  }
};

// Wraps a real CKindleBookMaker so that the runner's callback reaches it only through the shared
// HookedJob; RunJob's factory builds one of these per job.
class HookedMaker final : public IEBookConverter {
 public:
  HookedMaker(CompilerImage* image, HookedJob* hook) : maker_(image), hook_(hook) {}
  HRESULT Convert(IEBookConverterCallback* job) override {
    // The hook is rebound to each job's callback on every Convert, so one HookedJob can serve
    // successive jobs.
    hook_->inner = job;
    return maker_.Convert(hook_);
  }
  int32_t IsCancelled() override { return maker_.IsCancelled(); }

 private:
  CKindleBookMaker maker_;
  HookedJob* hook_;
};

class KindleBookMakerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // g_stopFlag is global, so it is cleared before and after every test; a flag left set would
    // abort the next test's job.
    g_stopFlag = 0;
    AppSettings settings;
    settings.outputFormat = 1;
    SaveAppSettings(settings);
  }
  void TearDown() override { g_stopFlag = 0; }

  // The compiler scripts write their arguments here, one per line; the file is absent when no
  // compiler ran, which the stop and refusal tests rely on.
  std::string ArgsFile() const { return home_.Path() + "/compiler-args"; }

  // A stand-in compiler: records its arguments, prints `noise` bytes on both output streams,
  // and (when `writesBook`) leaves a ".mobi" holding a copy of the HTML beside it.
  std::string FakeCompiler(bool writesBook, std::size_t noise = 0) const {
    // printf '%s\n' puts each argument on its own line, so a call with /s/Report.html, -c1, -s0
    // leaves "/s/Report.html\n-c1\n-s0\n" in the file.
    std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + ArgsFile() + "'\n";
    if (noise) {
      // head -c N /dev/zero piped through tr yields N 'o' bytes on standard output and N 'e' bytes
      // on standard error.
      script += "head -c " + std::to_string(noise) + " /dev/zero | tr '\\0' o\n";
      script += "head -c " + std::to_string(noise) + " /dev/zero | tr '\\0' e >&2\n";
    }
    // ${1%.html} drops the .html suffix of the first argument, so /s/Report.html is copied to
    // /s/Report.mobi in the same folder.
    if (writesBook) script += "cp \"$1\" \"${1%.html}.mobi\"\n";
    return script;
  }

  // A PDF of `pages` pages with a line of text on each.
  std::string MakePdf(const std::string& name, int pages) {
    PdfWriter pdf;
    for (int n = 1; n <= pages; ++n) {
      int page = pdf.AddPage();
      pdf.AddText(page, 72, 720, "Text of page " + std::to_string(n));
    }
    std::string path = home_.Path() + "/in/" + name;
    fs::create_directories(home_.Path() + "/in");
    EXPECT_TRUE(pdf.WriteTo(path));
    return path;
  }

  // Runs one job through the real runner with makers over `image` and `hook`.
  void RunJob(const std::string& source, CompilerImage* image, HookedJob* hook = nullptr) {
    // The job is appended as Ready with an empty output path, so the batch started below picks it
    // up.
    jobs_.Append(ConversionJob{source, Ready, {}});
    HookedJob passThrough;
    // passThrough must outlive the worker that uses it, which the join at the end of this method
    // guarantees.
    HookedJob* used = hook ? hook : &passThrough;
    std::thread worker =
        CConvertPDF::StartBatch(&target_, &jobs_, [image, used](const ConversionSettings&) {
          return std::make_unique<HookedMaker>(image, used);
        });
    // Handles the runner's notifications on this thread until the batch reports it is done; only
    // then is the worker joined.
    target_.RunUntilBatchFinished();
    worker.join();
  }

  HRESULT FinishedResult() const {
    for (const RecordedNotification& n : target_.notifications)
      if (n.code == WM_JOB_FINISHED) return static_cast<HRESULT>(n.lParam);
    // 1 is returned when no WM_JOB_FINISHED arrived; it differs from S_OK and from every error
    // code checked here, so a missing result fails those checks.
    return 1;
  }
  bool Notified(uint32_t code) const {
    for (const RecordedNotification& n : target_.notifications)
      if (n.code == code) return true;
    return false;
  }
  // The cause the maker reported, or "".
  std::string Detail() const {
    for (const RecordedNotification& n : target_.notifications)
      if (n.code == WM_JOB_DETAIL) return n.path;
    return {};
  }
  std::vector<std::string> OutputFiles() const {
    std::vector<std::string> files;
    // A missing output folder counts as empty, and the names are sorted so comparisons do not
    // depend on directory order.
    if (fs::exists(home_.OutputFolder()))
      for (const auto& entry : fs::directory_iterator(home_.OutputFolder()))
        files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    return files;
  }

  TempHome home_;
  JobArray jobs_;
  // Bound to jobs_, which is declared first and therefore constructed first.
  RecordingTarget target_{&jobs_};
};

TEST_F(KindleBookMakerTest, CommandLineComesFromTheSettings) {
  // Each case stores a different Conversion Mode (or none) under the settings key, and the
  // compression flag must follow it: no value gives -c1, 0 gives -c0, 1 gives -c1.
  struct {
    const char* name;
    std::optional<int32_t> storedMode;
    const char* compression;
  } cases[] = {
      {"no conversion mode stored", std::nullopt, "-c1"},
      {"text mode stored", 0, "-c0"},
      {"picture mode stored", 1, "-c1"},
  };
  std::string compiler = FakeCompiler(true);
  CompilerImage image(Bytes(compiler));
  std::string source = MakePdf("Report.pdf", 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The settings file is removed so that only the registry values written below are in effect.
    fs::remove_all(SettingsFilePath());
    RegistryKey key;
    ASSERT_TRUE(key.Open(KEY_SET_VALUE));
    key.WriteDword("Output Format", 1);
    if (c.storedMode) key.WriteDword("Conversion Mode", *c.storedMode);
    ASSERT_TRUE(key.Close());
    // Output folder, job list and notifications are reset so each case sees only its own job, with
    // Report.mobi free again.
    fs::remove_all(home_.OutputFolder());
    jobs_.Clear();
    target_.notifications.clear();

    RunJob(source, &image);
    EXPECT_EQ(FinishedResult(), S_OK);
    // The HTML lies in the job's own scratch folder, which is gone again.
    const std::string args = ReadFile(ArgsFile());
    // rfind(x, 0) == 0 tests that args starts with x: the first argument is the HTML file inside a
    // scratch folder under the maker folder.
    EXPECT_EQ(args.rfind(home_.MakerFolder() + "/FOLIOPORT-", 0), 0u) << args;
    EXPECT_TRUE(args.ends_with("/Report.html\n" + std::string(c.compression) + "\n-s0\n")) << args;
    EXPECT_EQ(jobs_.At(0).outputPath, home_.OutputFolder() + "/Report.mobi");
    EXPECT_EQ(jobs_.At(0).status, Succeeded);
    EXPECT_TRUE(home_.ScratchFolders().empty());
  }

  // CompilerArguments orders the list as compiler path, HTML path, compression flag, -s0, then
  // -nomin when compilerNomin is set.
  ConversionSettings nomin{};
  nomin.conversionMode = 1;
  nomin.compilerNomin = 1;
  EXPECT_EQ(CKindleBookMaker::CompilerArguments("/c", "/b.html", nomin),
            (std::vector<std::string>{"/c", "/b.html", "-c1", "-s0", "-nomin"}));
}

TEST_F(KindleBookMakerTest, TakenBookNameGetsANumber) {
  std::string compiler = FakeCompiler(true);
  CompilerImage image(Bytes(compiler));
  WriteFile(home_.OutputFolder() + "/Report.mobi", "someone else's book");
  RunJob(MakePdf("Report.pdf", 1), &image);
  EXPECT_EQ(FinishedResult(), S_OK);
  EXPECT_EQ(jobs_.At(0).outputPath, home_.OutputFolder() + "/Report (1).mobi");
  // The existing book stays as it was; the new one takes the first free numbered name.
  EXPECT_EQ(ReadFile(home_.OutputFolder() + "/Report.mobi"), "someone else's book");
  EXPECT_EQ(OutputFiles(), (std::vector<std::string>{"Report (1).mobi", "Report.mobi"}));
}

TEST_F(KindleBookMakerTest, BookReachesAnOutputFolderOnAnotherFileSystem) {
  // /dev/shm is a memory file system on Linux; the scratch folder lies under the temporary home.
  std::string shm = "/dev/shm/folioport-test-XXXXXX";
  // mkdtemp replaces the XXXXXX in place, so shm then holds the created folder's path.
  if (!fs::is_directory("/dev/shm") || !::mkdtemp(shm.data())) GTEST_SKIP() << "no /dev/shm";
  struct stat scratchInfo {
  }, shmInfo{};
  fs::create_directories(home_.MakerFolder());
  ::stat(home_.MakerFolder().c_str(), &scratchInfo);
  ::stat(shm.c_str(), &shmInfo);
  // Equal st_dev means one file system, where the book would never have to cross devices, so the
  // test skips.
  if (scratchInfo.st_dev == shmInfo.st_dev) {
    fs::remove_all(shm);
    GTEST_SKIP() << "the temporary folder is on /dev/shm's file system";
  }
  ::setenv("XDG_DOCUMENTS_DIR", shm.c_str(), 1);  // TempHome restores it
  std::string compiler = FakeCompiler(true);
  CompilerImage image(Bytes(compiler));
  WriteFile(shm + "/Quillmark/Folioport/Report.mobi", "taken");
  RunJob(MakePdf("Report.pdf", 1), &image);
  EXPECT_EQ(FinishedResult(), S_OK);
  EXPECT_EQ(jobs_.At(0).outputPath, shm + "/Quillmark/Folioport/Report (1).mobi");
  EXPECT_TRUE(fs::is_regular_file(jobs_.At(0).outputPath));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(shm + "/Quillmark/Folioport"))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  // Only the book that was already there and the new numbered one may remain, so no partial or
  // temporary file is left behind.
  EXPECT_EQ(names, (std::vector<std::string>{"Report (1).mobi", "Report.mobi"}));  // no leftovers
  EXPECT_TRUE(home_.ScratchFolders().empty());
  fs::remove_all(shm);
}

TEST_F(KindleBookMakerTest, NoBookMeansAFailedJobWithItsCause) {
  // The compiler's own message reaches the user, without its program name and working path.
  const std::string refusing =
      "#!/bin/sh\necho 'folioport-mobic: '\"${1%.html}.mobi\"': the book'\"'\"'s text is too long "
      "for one MOBI file' >&2\nexit 1\n";
  const std::string silent = "#!/bin/sh\nexit 3\n";
  const std::string notAProgram = "\x01\x02 not an executable";
  CompilerImage tooLong(Bytes(refusing));
  CompilerImage quiet(Bytes(silent));
  CompilerImage broken(Bytes(notAProgram));
  CompilerImage empty(std::span<const unsigned char>{});
  // Images that cannot be placed or started give E_COMPILER_NOT_STARTED; a compiler that runs and
  // exits non-zero gives E_COMPILER_FAILED. The refusing script's message arrives without its
  // "name: path: " prefix, and a silent one gets a message built from its exit status.
  struct {
    const char* name;
    CompilerImage* image;
    HRESULT result;
    std::string detail;
  } cases[] = {
      {"no compiler image at all", nullptr, E_COMPILER_NOT_STARTED, ""},
      {"nothing to place", &empty, E_COMPILER_NOT_STARTED, ""},
      {"compiler cannot be started", &broken, E_COMPILER_NOT_STARTED, "Exec format error"},
      {"compiler refuses the book", &tooLong, E_COMPILER_FAILED,
       "the book's text is too long for one MOBI file"},
      {"compiler says nothing", &quiet, E_COMPILER_FAILED,
       "it ended with status 3 and printed nothing"},
  };
  std::string source = MakePdf("Report.pdf", 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    jobs_.Clear();
    target_.notifications.clear();
    RunJob(source, c.image);
    EXPECT_EQ(FinishedResult(), c.result) << DescribeConversionResult(FinishedResult());
    EXPECT_EQ(Detail(), c.detail);
    // Whatever the cause, the job ends Failed with no output path, no WM_JOB_OUTPUT, nothing in
    // the output folder and no scratch folder.
    EXPECT_EQ(jobs_.At(0).status, Failed);
    EXPECT_TRUE(jobs_.At(0).outputPath.empty());
    EXPECT_FALSE(Notified(WM_JOB_OUTPUT));
    EXPECT_TRUE(OutputFiles().empty());
    EXPECT_TRUE(home_.ScratchFolders().empty());
  }
}

TEST_F(KindleBookMakerTest, StopDuringExtractionRunsNoCompiler) {
  std::string compiler = FakeCompiler(true);
  CompilerImage image(Bytes(compiler));
  HookedJob hook;
  hook.onProgress = [] { g_stopFlag = 1; };  // Stop pressed while page 1 is written
  RunJob(MakePdf("Report.pdf", 4), &image, &hook);
  EXPECT_EQ(FinishedResult(), E_ABORT);
  EXPECT_TRUE(Notified(WM_JOB_STOPPED));
  EXPECT_FALSE(Notified(WM_JOB_OUTPUT));
  // No argument file proves the compiler was never started.
  EXPECT_FALSE(fs::exists(ArgsFile()));
  EXPECT_TRUE(home_.ScratchFolders().empty());
  EXPECT_TRUE(OutputFiles().empty());
}

TEST_F(KindleBookMakerTest, StopWhileTheCompilerRunsKillsItAndLeavesNoBook) {
  // A compiler that would take half a minute before it writes its book.
  const std::string compiler = "#!/bin/sh\nsleep 30\ncp \"$1\" \"${1%.html}.mobi\"\n";
  CompilerImage image(Bytes(compiler));
  HookedJob hook;
  // The engine asks for the settings once (the layout); the maker's second question is the one
  // it asks right before it starts the compiler.
  int questions = 0;
  hook.onSettings = [&questions] {
    // Counting questions makes only the second one, the last before the compiler starts, set the
    // stop.
    if (++questions == 2) g_stopFlag = 1;
  };
  const auto start = std::chrono::steady_clock::now();
  RunJob(MakePdf("Report.pdf", 2), &image, &hook);
  // The script sleeps 30 seconds, so finishing in under 20 shows the compiler was killed rather
  // than waited for.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(FinishedResult(), E_ABORT);
  EXPECT_TRUE(Notified(WM_JOB_STOPPED));
  EXPECT_FALSE(Notified(WM_JOB_OUTPUT));
  EXPECT_TRUE(OutputFiles().empty());
  EXPECT_TRUE(home_.ScratchFolders().empty());
}

TEST_F(KindleBookMakerTest, CompilerOutputIsDrainedWhileItRuns) {
  // Far more than a pipe holds, on both streams: a compiler that were not read would block.
  std::string compiler = FakeCompiler(true, 3 << 20);
  CompilerImage image(Bytes(compiler));
  RunJob(MakePdf("Report.pdf", 1), &image);
  EXPECT_EQ(FinishedResult(), S_OK);
  EXPECT_EQ(jobs_.At(0).outputPath, home_.OutputFolder() + "/Report.mobi");
}

TEST_F(KindleBookMakerTest, SourceThatIsNotAPdfIsRefusedAtOnce) {
  std::string compiler = FakeCompiler(true);
  CompilerImage image(Bytes(compiler));
  // A file holding only a PDF header under a .txt name must be refused with E_FAIL before any
  // scratch folder is made or compiler run.
  WriteFile(home_.Path() + "/in/Report.txt", "%PDF-1.4");
  RunJob(home_.Path() + "/in/Report.txt", &image);
  EXPECT_EQ(FinishedResult(), E_FAIL);
  EXPECT_TRUE(home_.ScratchFolders().empty());
  EXPECT_FALSE(fs::exists(ArgsFile()));
}

// A two-page PDF with an image, text, an outline and metadata goes through the built compiler, and
// the book is read back to check title, author, the image bytes and the chapter link.
TEST_F(KindleBookMakerTest, RealCompilerMakesABookFromAPdf) {
  PdfWriter pdf;
  int first = pdf.AddPage();
  int second = pdf.AddPage();
  std::string jpeg = MakeTestJpeg(32, 16);
  std::string photo = pdf.AddJpegImage(jpeg, 32, 16);
  pdf.DrawImage(first, photo, 100, 500, 64, 32);
  pdf.AddText(first, 72, 720, "Walden pond");
  pdf.AddText(second, 72, 720, "Second page");
  pdf.SetOutline({{PdfLiteral("Chapter 1"), PdfDest::OfPage(first), {}},
                  {PdfLiteral("Chapter 2"), PdfDest::OfPage(second), {}}});
  pdf.SetInfo("Title", PdfLiteral("Walden"));
  pdf.SetInfo("Author", PdfLiteral("Henry David Thoreau"));
  fs::create_directories(home_.Path() + "/in");
  ASSERT_TRUE(pdf.WriteTo(home_.Path() + "/in/Walden.pdf"));

  CompilerImage image;  // the folioport-mobic built with this program
  RunJob(home_.Path() + "/in/Walden.pdf", &image);
  ASSERT_EQ(FinishedResult(), S_OK);
  ASSERT_EQ(jobs_.At(0).outputPath, home_.OutputFolder() + "/Walden.mobi");

  MobiReader reader;
  MobiBook book;
  ASSERT_TRUE(reader.Read(jobs_.At(0).outputPath, book)) << reader.Error();
  EXPECT_EQ(book.fullName, "Walden");
  EXPECT_EQ(book.ExthString(100), "Henry David Thoreau");
  ASSERT_EQ(book.images.size(), 1u);
  EXPECT_EQ(book.images[0], jpeg);
  EXPECT_EQ(book.ExthNumber(201), 0);
  const std::string& text = book.text;
  std::size_t chapter2 = text.find("Chapter 2");
  ASSERT_NE(chapter2, std::string::npos);
  // Takes the last filepos= link before the "Chapter 2" text, skips its 8 characters and parses up
  // to 10 digits as a text offset. stoul stops at the first non-digit, and the offset must land on
  // "Second page".
  std::size_t link = text.rfind("filepos=", chapter2);
  std::size_t target = std::stoul(text.substr(link + 8, 10));
  EXPECT_EQ(text.compare(target, 11, "Second page"), 0) << text.substr(target, 40);
  EXPECT_TRUE(home_.ScratchFolders().empty());
}

}  // namespace
