// The ePub book maker end to end: real PDFs through the engine and the ePub assembly, with the
// outcomes a user meets (books, names, failures, Stop) and what is left on disk afterwards.
#include "core/CEPubBookMaker.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "core/CConvertPDF.h"
#include "core/ConversionResult.h"
#include "core/DefaultBookMaker.h"
#include "core/Folders.h"
#include "core/StopFlag.h"
#include "tests/epub/EpubReader.h"
#include "tests/testsupport/PdfWriter.h"
#include "tests/testsupport/RecordingTarget.h"
#include "tests/testsupport/TempHome.h"

namespace fs = std::filesystem;

namespace {

// A job as the runner presents it to the maker, with hooks for the tests.
class Job final : public IEBookConverterCallback {
 public:
  // Convert pulls the source, settings and output folder through these overrides, and pushes
  // books, details and progress back into the public members.
  explicit Job(std::string path) : source(std::move(path)) {}
  std::string source;
  std::string outputFolder;  // empty: the default output folder
  std::vector<std::string> books;
  std::vector<std::string> details;
  // This hook, when set, runs on every ReportProgress call; the tests use it to press Stop or to
  // inspect the disk mid-job.
  std::function<void(int32_t)> onProgress;

  HRESULT GetSourceFile(std::string& path) override {
    path = source;
    return S_OK;
  }
  HRESULT ReportProgress(int32_t percent) override {
    if (onProgress) onProgress(percent);
    return S_OK;
  }
  // The settings object is left as the maker passed it in; no password or layout is supplied.
  HRESULT GetSettings(ConversionSettings&) override { return S_OK; }
  HRESULT GetOutputFolder(std::string& folder) override {
    // An empty outputFolder falls back to GetDefaultOutputFolder, whose return value is not
    // checked; S_OK is returned either way.
    if (outputFolder.empty())
      GetDefaultOutputFolder(folder);
    else
      folder = outputFolder;
    return S_OK;
  }
  HRESULT ReportOutputFile(const std::string& path) override {
    books.push_back(path);
    return S_OK;
  }
  HRESULT ReportFailureDetail(const std::string& text) override {
    details.push_back(text);
    return S_OK;
  }
};

// Three pages: a running header, bold and italic lines, a photo on page 1, an outline.
std::string MakeReportPdf() {
  PdfWriter pdf;
  // Each of the three pages gets a bold heading at 740, a plain line at 700 and an italic line at
  // 680.
  for (int p = 0; p < 3; ++p) {
    const int page = pdf.AddPage();
    pdf.AddText(page, 72, 740, "Page " + std::to_string(p + 1) + " heading",
                {.font = "Times-Bold"});
    pdf.AddText(page, 72, 700, "Plain text on page " + std::to_string(p + 1));
    pdf.AddText(page, 72, 680, "Slanted words", {.font = "Times-Italic"});
  }
  // The photo goes on page index 0 at its own 64 by 48 size.
  pdf.DrawImage(0, pdf.AddJpegImage(MakeTestJpeg(64, 48), 64, 48), 72, 500, 64, 48);
  // The ampersand in "Tom & Jerry" is checked to come out escaped as &amp; in toc.ncx.
  pdf.SetOutline({{PdfLiteral("Start"), PdfDest::OfPage(0), {}},
                  {PdfLiteral("Tom & Jerry"), PdfDest::OfPage(2), {}}});
  return pdf.Build();
}

class EPubBookMakerTest : public ::testing::Test {
 protected:
  void SetUp() override { g_stopFlag = 0; }
  void TearDown() override { g_stopFlag = 0; }

  // The default argument builds a fresh report PDF on each call.
  std::string Pdf(const std::string& name, const std::string& bytes = MakeReportPdf()) {
    const std::string path = home_.Path() + "/docs/" + name;
    WriteFile(path, bytes);
    return path;
  }
  // Everything in the output folder, names only.
  std::vector<std::string> OutputFiles() const {
    std::vector<std::string> names;
    std::error_code ec;
    // This is the default output folder, the one Job falls back to when its outputFolder is empty.
    for (const auto& entry : fs::directory_iterator(home_.OutputFolder(), ec))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  bool ScratchLeft() const { return !home_.ScratchFolders().empty(); }

  HRESULT Convert(Job& job) {
    CEPubBookMaker maker;
    return maker.Convert(&job);
  }

  TempHome home_;
};

TEST_F(EPubBookMakerTest, BookWithAwkwardNameIsValidAndNothingIsLeftBehind) {
  // The name holds an ampersand, spaces and bytes above 0x7F.
  const std::string name = "Tom & Jerry \xE2\x80\x94 caf\xC3\xA9 notes";
  Job job(Pdf(name + ".pdf"));
  ASSERT_EQ(Convert(job), S_OK);
  ASSERT_EQ(job.books, std::vector<std::string>{home_.OutputFolder() + "/" + name + ".epub"});
  EXPECT_EQ(OutputFiles(), std::vector<std::string>{name + ".epub"});
  EXPECT_FALSE(ScratchLeft());
  // A new file like any other: its permissions follow the umask.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  EXPECT_EQ(fs::status(job.books[0]).permissions(),
            static_cast<fs::perms>(0666 & ~mask) & fs::perms::all);

  const ZipArchiveInfo book = ReadZipArchive(job.books[0]);
  ASSERT_TRUE(book.readable);
  // The ePub container format requires mimetype to be the archive's first entry.
  EXPECT_EQ(book.entries.front().name, "mimetype");
  const std::string opf = book.Find("OEBPS/content.opf")->data;
  EXPECT_NE(opf.find("<dc:title>Tom &amp; Jerry \xE2\x80\x94 caf\xC3\xA9 notes</dc:title>"),
            std::string::npos);
  const std::string part = book.Find("OEBPS/Part0.html")->data;
  EXPECT_NE(part.find("<b>Page 1 heading</b>"), std::string::npos) << part;
  EXPECT_NE(part.find("<i>Slanted words</i>"), std::string::npos) << part;
  // Each page gets an anchor; this one is for the third page.
  EXPECT_NE(part.find("<a id=\"page-3\"></a>"), std::string::npos);
  EXPECT_NE(book.Find("OEBPS/toc.ncx")->data.find("Tom &amp; Jerry"), std::string::npos);

  const EpubcheckResult check = RunEpubcheck(job.books[0]);
  if (!check.ran) GTEST_SKIP() << "epubcheck is not installed";
  EXPECT_EQ(check.fatals + check.errors + check.warnings, 0) << check.output;
}

TEST_F(EPubBookMakerTest, SourceNamesDecideWhetherAJobRuns) {
  struct Case {
    const char* file;
    HRESULT result;
    const char* book;  // nullptr: none
  };
  // The extension is matched regardless of case, and only the final ".pdf" is replaced. "x.pdfx"
  // and a name without an extension both fail with E_FAIL.
  const Case cases[] = {
      {"REPORT.PDF", S_OK, "REPORT.epub"},
      {"x.pdfx", E_FAIL, nullptr},
      {"no-extension", E_FAIL, nullptr},
      {"archive.tar.pdf", S_OK, "archive.tar.epub"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Job job(Pdf(c.file));
    EXPECT_EQ(Convert(job), c.result);
    if (c.book) {
      EXPECT_EQ(job.books, std::vector<std::string>{home_.OutputFolder() + "/" + c.book});
    } else {
      EXPECT_TRUE(job.books.empty());
    }
  }
  // Only the two successful jobs leave a book in the folder.
  EXPECT_EQ(OutputFiles(), (std::vector<std::string>{"REPORT.epub", "archive.tar.epub"}));
}

TEST_F(EPubBookMakerTest, AnExistingBookIsNeverTouched) {
  WriteFile(home_.OutputFolder() + "/Report.epub", "the user's own file");
  // Both jobs read the same source, so the second must pick a new name too.
  Job first(Pdf("Report.pdf")), second(Pdf("Report.pdf"));
  ASSERT_EQ(Convert(first), S_OK);
  ASSERT_EQ(Convert(second), S_OK);
  // The suffixes count up past the names already taken. The user's Report.epub is never
  // overwritten.
  EXPECT_EQ(first.books, std::vector<std::string>{home_.OutputFolder() + "/Report (1).epub"});
  EXPECT_EQ(second.books, std::vector<std::string>{home_.OutputFolder() + "/Report (2).epub"});
  EXPECT_EQ(ReadFile(home_.OutputFolder() + "/Report.epub"), "the user's own file");
  EXPECT_EQ(OutputFiles(),
            (std::vector<std::string>{"Report (1).epub", "Report (2).epub", "Report.epub"}));
}

TEST_F(EPubBookMakerTest, StopDuringExtractionLeavesNoBookAndNoScratch) {
  PdfWriter pdf;
  for (int p = 0; p < 20; ++p) pdf.AddText(pdf.AddPage(), 72, 700, "page text");
  Job job(Pdf("Long.pdf", pdf.Build()));
  std::vector<int32_t> seen;
  job.onProgress = [&](int32_t percent) {
    seen.push_back(percent);
    g_stopFlag = 1;  // the Stop button, pressed while page 1 is reported
  };
  // Stopping during the first page's report aborts the job.
  EXPECT_EQ(Convert(job), E_ABORT);
  EXPECT_EQ(seen.size(), 1u) << "pages after the stop were still extracted";
  EXPECT_TRUE(job.books.empty());
  EXPECT_TRUE(OutputFiles().empty());
  EXPECT_FALSE(ScratchLeft());
}

TEST_F(EPubBookMakerTest, UnreadablePdfsFailWithTheirReasonAndLeaveNothing) {
  const std::string plain = Pdf("plain.pdf");
  ASSERT_TRUE(EncryptWithQpdf(plain, home_.Path() + "/docs/locked.pdf", "user", "owner", true));
  ASSERT_TRUE(
      EncryptWithQpdf(plain, home_.Path() + "/docs/nocopy.pdf", "", "owner", /*allowCopy=*/false));
  const std::string bytes = ReadFile(plain);
  struct Case {
    std::string file;
    HRESULT result;
  };
  const Case cases[] = {
      {home_.Path() + "/docs/locked.pdf", E_PDF_OPEN_FAILED},
      {home_.Path() + "/docs/nocopy.pdf", E_PDF_COPY_FORBIDDEN},
      {Pdf("truncated.pdf", bytes.substr(0, 200)), E_PDF_OPEN_FAILED},
      {Pdf("garbage.pdf", std::string(3000, '\x07')), E_PDF_OPEN_FAILED},
      {home_.Path() + "/docs/missing.pdf", E_SOURCE_MISSING},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Job job(c.file);
    const HRESULT result = Convert(job);
    EXPECT_EQ(result, c.result) << DescribeConversionResult(result);
    EXPECT_TRUE(job.books.empty());
    // The output folder is checked after every case.
    EXPECT_TRUE(OutputFiles().empty());  // no book, no temporary file
    EXPECT_FALSE(ScratchLeft());
  }
}

TEST_F(EPubBookMakerTest, EachJobWorksInAPrivateScratchFolderOfItsOwn) {
  // A folder another (dead) run left: nothing of it reaches this book, and it is not ours to use.
  WriteFile(home_.MakerFolder() + "/FOLIOPORT/OEBPS/stale-1_1.jpg", "old image");
  Job job(Pdf("Report.pdf"));
  std::vector<std::string> during;
  job.onProgress = [&](int32_t) {
    // During each progress report, every scratch folder is recorded along with whether its mode is
    // exactly 0700.
    for (const std::string& name : home_.ScratchFolders()) {
      struct stat info {};
      ::stat((home_.MakerFolder() + "/" + name).c_str(), &info);
      during.push_back(name + (((info.st_mode & 0777) == 0700) ? " private" : " open"));
    }
  };
  ASSERT_EQ(Convert(job), S_OK);
  ASSERT_FALSE(during.empty());
  for (const std::string& seen : during) {
    // The same name at every report means the job used one folder throughout.
    EXPECT_EQ(seen, during.front());  // one folder, the same for the whole job
    EXPECT_TRUE(seen.ends_with(" private")) << seen;
  }
  EXPECT_FALSE(ScratchLeft());
  // The job's lock file must be gone when the job ends.
  EXPECT_FALSE(fs::exists(home_.MakerFolder() + "/FOLIOPORT.lock"));
  const ZipArchiveInfo book = ReadZipArchive(job.books.at(0));
  EXPECT_EQ(book.Find("OEBPS/stale-1_1.jpg"), nullptr);
  EXPECT_EQ(ReadFile(home_.MakerFolder() + "/FOLIOPORT/OEBPS/stale-1_1.jpg"), "old image");
}

// A PDF named like a file of the book (or of the engine) gives a whole, valid book: the files are
// told apart by the list the engine reports, never by their names.
TEST_F(EPubBookMakerTest, PdfNamedLikeABookFileGivesAWholeValidBook) {
  // These names match files inside the book or the engine's own output names, such as the "s" and
  // "_ind" suffixes.
  for (const std::string name : {"Part0", "Part1", "titlepage", "toc", "content", "stylesheet",
                                 "mimetype", "Part0s", "Part0_ind"}) {
    SCOPED_TRACE(name);
    Job job(Pdf(name + ".pdf"));
    ASSERT_EQ(Convert(job), S_OK);
    ASSERT_EQ(job.books.size(), 1u);
    const ZipArchiveInfo book = ReadZipArchive(job.books[0]);
    ASSERT_TRUE(book.readable);
    ASSERT_NE(book.Find("OEBPS/Part0.html"), nullptr);
    const std::string part = book.Find("OEBPS/Part0.html")->data;
    for (const char* words : {"Plain text on page 1", "Plain text on page 3", "Slanted words"})
      EXPECT_NE(part.find(words), std::string::npos) << words;
    ASSERT_NE(book.Find("OEBPS/titlepage.html"), nullptr);
    EXPECT_NE(book.Find("OEBPS/titlepage.html")->data.find("<title>" + name + "</title>"),
              std::string::npos);
    // Images are named after the source stem with "-1_1.jpg", so this stem decides the image's
    // name.
    EXPECT_NE(book.Find("OEBPS/" + name + "-1_1.jpg"), nullptr);
    // None of the engine's own files is in the book.
    EXPECT_EQ(book.Find("OEBPS/" + name + "s.html"), nullptr);
    EXPECT_EQ(book.Find("OEBPS/" + name + "_ind.html"), nullptr);
    // The validator takes seconds a book: it checks the names that collided before.
    if (name == "Part0" || name == "titlepage" || name == "toc") {
      const EpubcheckResult check = RunEpubcheck(job.books[0]);
      if (check.ran) {
        EXPECT_EQ(check.fatals + check.errors + check.warnings, 0) << check.output;
      }
    }
  }
  EXPECT_FALSE(ScratchLeft());
}

// Whatever is given as the PDF, the job ends at once with a message naming the cause, and
// nothing the program does not own is touched. A pipe must not block the job.
TEST_F(EPubBookMakerTest, SourcesThatAreNoRegularPdfFileAreRefusedWithTheirCause) {
  const std::string docs = home_.Path() + "/docs";
  fs::create_directories(docs);
  // The fixtures are a pipe, a folder ending in .pdf, a link to a missing file and a link to a
  // device.
  ASSERT_EQ(::mkfifo((docs + "/pipe.pdf").c_str(), 0600), 0);
  fs::create_directories(docs + "/folder.pdf");
  fs::create_symlink(docs + "/gone.pdf", docs + "/dangling.pdf");
  fs::create_symlink("/dev/null", docs + "/device.pdf");
  std::string maker;
  ASSERT_TRUE(GetMakerFolder(maker));
  WriteFile(maker + "/inside.pdf", MakeReportPdf());
  struct Case {
    std::string file;
    HRESULT result;
    std::string detail;
  } cases[] = {
      {docs + "/pipe.pdf", E_SOURCE_NOT_A_FILE, "it is a pipe"},
      {docs + "/folder.pdf", E_SOURCE_NOT_A_FILE, "it is a folder"},
      {docs + "/device.pdf", E_SOURCE_NOT_A_FILE, "it is a device"},
      {docs + "/dangling.pdf", E_SOURCE_MISSING,
       "it is a symbolic link to something that does not exist"},
      {maker + "/inside.pdf", E_SOURCE_IN_DATA_FOLDER, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Job job(c.file);
    EXPECT_EQ(Convert(job), c.result);
    EXPECT_EQ(job.details,
              c.detail.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.detail});
    EXPECT_TRUE(job.books.empty());
  }
  // This comparison relies on MakeReportPdf giving the same bytes on every call.
  EXPECT_EQ(ReadFile(maker + "/inside.pdf"), MakeReportPdf());
  EXPECT_TRUE(OutputFiles().empty());
  EXPECT_FALSE(ScratchLeft());
}

TEST_F(EPubBookMakerTest, OutputFolderInsideTheDataFolderIsRefusedAndLosesNothing) {
  std::string maker;
  ASSERT_TRUE(GetMakerFolder(maker));
  WriteFile(maker + "/mine.txt", "the user's file");
  // Both the data folder itself and a folder inside it are refused.
  for (const std::string& folder : {maker, maker + "/books"}) {
    fs::create_directories(folder);
    Job job(Pdf("Report.pdf"));
    job.outputFolder = folder;
    EXPECT_EQ(Convert(job), E_OUTPUT_IN_DATA_FOLDER);
    EXPECT_TRUE(job.books.empty());
  }
  EXPECT_EQ(ReadFile(maker + "/mine.txt"), "the user's file");
  EXPECT_FALSE(fs::exists(maker + "/Report.epub"));
}

TEST_F(EPubBookMakerTest, DataFolderThatCannotBeUsedIsNamedAsTheCause) {
  fs::create_directories(home_.DataHome());
  // A regular file sits where the data folder must be, so the work folder cannot be made.
  WriteFile(home_.MakerFolder(), "a file where the data folder should be");
  Job job(Pdf("Report.pdf"));
  EXPECT_EQ(Convert(job), E_WORK_FILES_NOT_WRITTEN);
  ASSERT_EQ(job.details.size(), 1u);
  // The single detail must name the path that could not be used.
  EXPECT_NE(job.details[0].find(home_.MakerFolder()), std::string::npos) << job.details[0];
  EXPECT_TRUE(OutputFiles().empty());
}

// What a killed conversion left: hidden ".part" files older than a day go at the next conversion
// into the folder; anything else, links and young files included, stays.
TEST_F(EPubBookMakerTest, StalePartFilesGoAtTheNextConversion) {
  const std::string out = home_.OutputFolder();
  const auto age = [](const std::string& path, int hours) {
    const struct timespec times[2] = {{::time(nullptr) - hours * 3600, 0},
                                      {::time(nullptr) - hours * 3600, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
  };
  WriteFile(out + "/.folioport-0123abcd.part", "killed two days ago");
  age(out + "/.folioport-0123abcd.part", 48);
  WriteFile(out + "/.folioport-89abcdef.part", "a conversion running now");
  age(out + "/.folioport-89abcdef.part", 1);
  // Uppercase hex and an extra suffix do not match the pattern the cleanup removes, so these files
  // stay even at 48 hours.
  WriteFile(out + "/.folioport-0123ABCD.part", "not our name");
  age(out + "/.folioport-0123ABCD.part", 48);
  WriteFile(out + "/.folioport-0123abcd.part.keep", "not our name");
  age(out + "/.folioport-0123abcd.part.keep", 48);
  WriteFile(home_.Path() + "/target.txt", "reached through a link");
  // A link with a stale-looking name stays, and its target is left untouched.
  fs::create_symlink(home_.Path() + "/target.txt", out + "/.folioport-feedf00d.part");
  age(out + "/.folioport-feedf00d.part", 48);

  Job job(Pdf("Report.pdf"));
  ASSERT_EQ(Convert(job), S_OK);
  // Of the 48-hour-old entries, only the regular lowercase file was removed; the one-hour-old file
  // stays.
  EXPECT_EQ(OutputFiles(),
            (std::vector<std::string>{".folioport-0123ABCD.part", ".folioport-0123abcd.part.keep",
                                      ".folioport-89abcdef.part", ".folioport-feedf00d.part",
                                      "Report.epub"}));
  EXPECT_EQ(ReadFile(home_.Path() + "/target.txt"), "reached through a link");
}

TEST_F(EPubBookMakerTest, RunnerEndsJobsByWhetherABookWasMade) {
  JobArray jobs;
  jobs.Append(ConversionJob{Pdf("Good.pdf"), Ready, {}});
  // The second source is not a PDF at all, so its job must fail.
  jobs.Append(ConversionJob{Pdf("bad.pdf", "not a pdf at all"), Ready, {}});
  RecordingTarget target(&jobs);
  // StartBatch runs the jobs on a worker thread. RunUntilBatchFinished serves the target's events
  // here until the batch ends, and only then is the thread joined.
  std::thread worker = CConvertPDF::StartBatch(&target, &jobs, CreateDefaultBookMaker);
  target.RunUntilBatchFinished();
  worker.join();
  EXPECT_EQ(jobs.At(0).status, Succeeded);
  EXPECT_EQ(jobs.At(0).outputPath, home_.OutputFolder() + "/Good.epub");
  EXPECT_EQ(jobs.At(1).status, Failed);
  // A failed job gets no output path, and only the good book is on disk.
  EXPECT_TRUE(jobs.At(1).outputPath.empty());
  EXPECT_EQ(OutputFiles(), std::vector<std::string>{"Good.epub"});
}

}  // namespace
