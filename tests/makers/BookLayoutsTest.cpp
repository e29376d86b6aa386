// Both book makers in both layouts, from real PDFs to finished books: "As printed" gives the same
// books as the code before the reflowed layout (tests/makers/golden), "Reflowed" gives valid
// books whose MOBI reads like its ePub; passwords, PDFs without content and stops end the same
// way in all four combinations, and leave nothing behind.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>

#include "core/AppSettings.h"
#include "core/CEPubBookMaker.h"
#include "core/CKindleBookMaker.h"
#include "core/CompilerImage.h"
#include "core/ConversionResult.h"
#include "core/StopFlag.h"
#include "tests/epub/EpubReader.h"
#include "tests/mobi/MobiReader.h"
#include "tests/mobi/MobiTestBooks.h"
#include "tests/testsupport/FlowFixtures.h"
#include "tests/testsupport/PdfWriter.h"
#include "tests/testsupport/RecordingJob.h"
#include "tests/testsupport/TempHome.h"

namespace fs = std::filesystem;

namespace {

enum Format { kEpub = 0, kMobi = 1 };

using Job = RecordingJob;


const char* LayoutName(int32_t layout) {
  return layout == kLayoutAsPrinted ? "as printed" : "reflowed";
}

// A small book: a title in large type, two chapters with outline entries, a bold heading, body
// paragraphs over two pages and a photo.
std::string MakeStoryPdf() {
  PdfWriter pdf;
  // AddPage returns the page index that the later AddText, DrawImage and outline destinations use;
  // the first page is index 0.
  const int first = pdf.AddPage();
  const int second = pdf.AddPage();
  pdf.AddText(first, 72, 720, "Chapter One", {.font = "Helvetica-Bold", .size = 22});
  double y = 680;
  // Lines step down 14 units from 680, so they sit at 680, 666, 652 and 638. The reflowed test
  // expects the first two to come out joined in one paragraph.
  for (const char* line : {"The pond lay still under the morning sky while the",
                           "walker counted the pines along the shore and thought",
                           "about the long winter that had passed without a word.",
                           "Nothing stirred on the water that day."}) {
    pdf.AddText(first, 72, y, line);
    y -= 14;
  }
  // The 64 by 48 JPEG is drawn at 128 by 96, twice its pixel size, below the text. It is one of
  // the two images the reflowed MOBI is expected to hold.
  pdf.DrawImage(first, pdf.AddJpegImage(MakeTestJpeg(64, 48), 64, 48), 72, 400, 128, 96);
  pdf.AddText(second, 72, 720, "Chapter Two", {.font = "Helvetica-Bold", .size = 22});
  y = 680;
  for (const char* line : {"In spring the ice broke with a sound like distant thunder",
                           "and the birds came back to the reeds one by one."}) {
    pdf.AddText(second, 72, y, line);
    y -= 14;
  }
  // Each entry points at one page. The reflowed test looks for "Chapter Two" in toc.ncx.
  pdf.SetOutline({{PdfLiteral("Chapter One"), PdfDest::OfPage(first), {}},
                  {PdfLiteral("Chapter Two"), PdfDest::OfPage(second), {}}});
  // The reflowed test expects these metadata values in content.opf, in the MOBI full name and in
  // EXTH record 100, which holds the author.
  pdf.SetInfo("Title", PdfLiteral("A Year at the Pond"));
  pdf.SetInfo("Author", PdfLiteral("Henry Walker"));
  return pdf.Build();
}

std::string Blank(std::string text) {
  // The patterns are compiled once and match lowercase hex only. UUIDs are replaced before dates,
  // so digits inside a UUID are gone before the date pattern runs. Blanking these values keeps the
  // golden fingerprints from depending on generated ids and dates.
  static const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
  static const std::regex date("[0-9]{4}-[0-9]{2}-[0-9]{2}");
  return std::regex_replace(std::regex_replace(text, uuid, "UUID"), date, "DATE");
}

std::string Fingerprint(const std::string& kind, const std::string& name, const std::string& data) {
  // "%08lx" writes at least eight hex digits, and a CRC-32 value fits in eight, so 16 bytes leave
  // room for the terminating NUL.
  char crc[16];
  std::snprintf(crc, sizeof crc, "%08lx",
                crc32(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
  // Kind "mobi", name "image0" and 5 bytes of data give "mobi image0 5 " followed by the eight hex
  // digits. The size is that of the data passed in, after any blanking.
  return kind + " " + name + " " + std::to_string(data.size()) + " " + crc;
}

class BookLayoutsTest : public ::testing::Test {
 protected:
  // g_stopFlag is a global read by every maker. Clearing it before and after each test keeps a
  // stop set by one test from ending jobs in the next.
  void SetUp() override { g_stopFlag = 0; }
  void TearDown() override { g_stopFlag = 0; }

  std::string Pdf(const std::string& name, const std::string& bytes) {
    const std::string path = home_.Path() + "/docs/" + name;
    WriteFile(path, bytes);
    return path;
  }
  std::string Output() const { return home_.Path() + "/books"; }
  std::vector<std::string> OutputFiles() const {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error_code overload, a missing output folder gives an empty list instead of
    // throwing. Sorting makes comparisons with literal vectors independent of directory order.
    for (const auto& entry : fs::directory_iterator(Output(), ec))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  HRESULT Convert(Job& job, int format) {
    // The format is written into the job's settings before either maker runs, overriding whatever
    // the caller set.
    job.settings.outputFormat = format;
    if (format == kMobi) {
      // The Kindle maker is handed the fixture's compiler image, which outlives the maker because
      // it is a member of the fixture.
      CKindleBookMaker maker(&compiler_);
      return maker.Convert(&job);
    }
    CEPubBookMaker maker;
    return maker.Convert(&job);
  }

  // Converts and expects a book; returns its path.
  std::string Book(const std::string& source, int format, int32_t layout,
                   const std::string& password = "") {
    ConversionSettings settings;
    settings.layout = layout;
    settings.password = password;
    Job job(source, Output(), settings);
    const HRESULT result = Convert(job, format);
    // On failure, the message carries the first failure detail the job reported, if there is one.
    EXPECT_EQ(result, S_OK) << DescribeConversionResult(result,
                                                        job.details.empty() ? "" : job.details[0]);
    // An empty string comes back unless exactly one book was reported. The readers then fail their
    // readable or opened assertions.
    return job.books.size() == 1 ? job.books[0] : std::string();
  }

  TempHome home_;
  CompilerImage compiler_;  // the folioport-mobic built with this program
};

TEST_F(BookLayoutsTest, AsPrintedBooksAreTheEarlierBytes) {
  std::vector<std::string> expected;
  std::ifstream golden(FOLIOPORT_GOLDEN);
  // Blank lines and lines starting with '#' are skipped; every other line is one expected
  // fingerprint.
  for (std::string line; std::getline(golden, line);)
    if (!line.empty() && line[0] != '#') expected.push_back(line);
  // Without this check, a missing golden file would give an empty list, and comparing it with an
  // empty result would pass.
  ASSERT_FALSE(expected.empty());

  const std::string source = Pdf("sample.pdf", ReadFile(FOLIOPORT_SAMPLE_PDF));
  std::vector<std::string> actual;
  const std::string epub = Book(source, kEpub, kLayoutAsPrinted);
  const ZipArchiveInfo archive = ReadZipArchive(epub);
  ASSERT_TRUE(archive.readable);
  // Entries are fingerprinted in archive order, so that order must match the golden file too. JPEG
  // entries are hashed raw; every other entry is blanked first.
  for (const ZipEntryInfo& entry : archive.entries)
    actual.push_back(Fingerprint("epub", entry.name,
                                 entry.name.ends_with(".jpg") ? entry.data : Blank(entry.data)));
  // The MOBI is compared through libmobi's rawml text and extracted images, not through the file's
  // own bytes.
  const LibmobiView mobi = ReadWithLibmobi(Book(source, kMobi, kLayoutAsPrinted));
  ASSERT_TRUE(mobi.opened);
  actual.push_back(Fingerprint("mobi", "rawml", Blank(mobi.rawml)));
  for (std::size_t n = 0; n < mobi.images.size(); ++n)
    actual.push_back(Fingerprint("mobi", "image" + std::to_string(n), mobi.images[n]));
  EXPECT_EQ(actual, expected);
  EXPECT_TRUE(home_.ScratchFolders().empty());
}

TEST_F(BookLayoutsTest, ReflowedBooksAreValidAndTheMobiReadsLikeTheEpub) {
  const std::string source = Pdf("Pond.pdf", MakeStoryPdf());
  const std::string epubPath = Book(source, kEpub, kLayoutReflowed);
  const std::string mobiPath = Book(source, kMobi, kLayoutReflowed);
  ASSERT_EQ(OutputFiles(), (std::vector<std::string>{"Pond.epub", "Pond.mobi"}));
  EXPECT_TRUE(home_.ScratchFolders().empty());

  const ZipArchiveInfo archive = ReadZipArchive(epubPath);
  ASSERT_TRUE(archive.readable);
  // Part0.html belongs to the "as printed" book, so finding it here would mean the wrong layout
  // was written.
  EXPECT_EQ(archive.Find("OEBPS/Part0.html"), nullptr);  // not the "as printed" book
  const std::string opf = archive.Find("OEBPS/content.opf")->data;
  EXPECT_NE(opf.find("<dc:title>A Year at the Pond</dc:title>"), std::string::npos) << opf;
  EXPECT_NE(opf.find(">Henry Walker</dc:creator>"), std::string::npos) << opf;
  std::string text;
  std::vector<std::string> epubWords;
  // Parts are read as part0001.xhtml, part0002.xhtml and so on, stopping at the first number that
  // is absent.
  for (int part = 1;; ++part) {
    char name[64];
    std::snprintf(name, sizeof name, "OEBPS/part%04d.xhtml", part);
    const ZipEntryInfo* entry = archive.Find(name);
    if (!entry) break;
    text += entry->data;
    const std::vector<std::string> words =
        MarkupWords(entry->data.substr(entry->data.find("<body")));
    epubWords.insert(epubWords.end(), words.begin(), words.end());
  }
  EXPECT_NE(text.find(">Chapter One</h1>"), std::string::npos) << text;
  EXPECT_NE(text.find(">Chapter Two</h1>"), std::string::npos) << text;
  // One paragraph of the four lines, whatever ids the writer gives.
  EXPECT_NE(text.find("morning sky while the walker counted"), std::string::npos) << text;
  EXPECT_NE(text.find("<img "), std::string::npos);
  // The first page, rendered by the engine once every page was done, is the cover.
  ASSERT_NE(archive.Find("OEBPS/images/cover.jpg"), nullptr);
  // compare returns 0 only when the cover's first three bytes equal the given ones.
  EXPECT_EQ(archive.Find("OEBPS/images/cover.jpg")->data.compare(0, 3, "\xFF\xD8\xFF"), 0);
  EXPECT_NE(opf.find("<meta name=\"cover\" content=\"cover-image\"/>"), std::string::npos);
  const std::string ncx = archive.Find("OEBPS/toc.ncx")->data;
  EXPECT_NE(ncx.find("<text>Chapter Two</text>"), std::string::npos) << ncx;

  MobiReader reader;
  MobiBook book;
  ASSERT_TRUE(reader.Read(mobiPath, book)) << reader.Error();
  EXPECT_EQ(book.fullName, "A Year at the Pond");
  EXPECT_EQ(book.ExthString(100), "Henry Walker");
  EXPECT_EQ(book.images.size(), 2u);  // the photo and the cover (the first page rendered)
  const LibmobiView view = ReadWithLibmobi(mobiPath);
  ASSERT_TRUE(view.opened);
  EXPECT_EQ(view.images.size(), book.images.size());
  const std::size_t guide = book.text.find("<reference type=\"text\"");
  ASSERT_NE(guide, std::string::npos);
  // Up to ten characters after "filepos=" are parsed, and stoul reads the leading digits, so
  // "0000001234" gives 1234. That offset is where the text proper starts in the MOBI markup.
  const std::size_t start = std::stoul(book.text.substr(book.text.find("filepos=", guide) + 8, 10));
  // The words from that offset on must equal the ePub body words, in the same order.
  EXPECT_EQ(MarkupWords(book.text.substr(start)), epubWords);

  const EpubcheckResult check = RunEpubcheck(epubPath);
  // The skip comes last, so every other check in this test has already run when epubcheck is
  // missing.
  if (!check.ran) GTEST_SKIP() << "epubcheck is not installed";
  EXPECT_EQ(check.fatals + check.errors + check.warnings, 0) << check.output;
}

// The job's password is tried as the user and as the owner password; a PDF that needs one tells
// the front end so, and a PDF whose owner forbids copying keeps refusing without the owner's.
TEST_F(BookLayoutsTest, PasswordsInBothLayoutsAndFormats) {
  const std::string plain = Pdf("plain.pdf", MakeStoryPdf());
  // locked.pdf takes "user" as its user password and "owner" as its owner password, with copying
  // allowed. nocopy.pdf has an empty user password and copying forbidden.
  ASSERT_TRUE(EncryptWithQpdf(plain, home_.Path() + "/docs/locked.pdf", "user", "owner", true));
  ASSERT_TRUE(EncryptWithQpdf(plain, home_.Path() + "/docs/nocopy.pdf", "", "owner", false));
  struct Case {
    const char* file;
    const char* password;
    HRESULT result;
  } cases[] = {
      {"locked.pdf", "", E_PDF_PASSWORD_NEEDED},
      {"locked.pdf", "guess", E_PDF_WRONG_PASSWORD},
      {"locked.pdf", "user", S_OK},
      {"locked.pdf", "owner", S_OK},
      {"nocopy.pdf", "", E_PDF_COPY_FORBIDDEN},
      {"nocopy.pdf", "guess", E_PDF_COPY_FORBIDDEN},
      {"nocopy.pdf", "owner", S_OK},
      {"plain.pdf", "guess", S_OK},
  };
  // Eight cases in two formats and two layouts give 32 conversions.
  for (const int32_t layout : {kLayoutReflowed, kLayoutAsPrinted}) {
    for (const int format : {kEpub, kMobi}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(LayoutName(layout)) + (format == kMobi ? " mobi " : " epub ") +
                     c.file + " '" + c.password + "'");
        // Clearing the folder before each run makes OutputFiles count only this conversion's file.
        // It also keeps an earlier book from pushing this one's name to "(1)".
        fs::remove_all(Output());
        ConversionSettings settings;
        settings.layout = layout;
        settings.password = c.password;
        Job job(home_.Path() + "/docs/" + c.file, Output(), settings);
        EXPECT_EQ(Convert(job, format), c.result);
        // A successful run reports exactly one book, and any other result reports none.
        EXPECT_EQ(job.books.size(), c.result == S_OK ? 1u : 0u);
        // The files on disk must match what was reported, so a failed run may leave no partial
        // file.
        EXPECT_EQ(OutputFiles().size(), job.books.size());
        EXPECT_TRUE(home_.ScratchFolders().empty());
      }
    }
  }
}

// Blank pages, or pages of white space, give no book in any layout or format: the job fails with
// E_NO_CONTENT and nothing is written.
TEST_F(BookLayoutsTest, NoEmptyBookInAnyCombination) {
  PdfWriter blank;
  blank.AddPage();
  // The first page is empty, and the second holds only four spaces.
  blank.AddText(blank.AddPage(), 72, 700, "    ");
  blank.SetInfo("Title", PdfLiteral("Nothing to read"));
  const std::string source = Pdf("Empty.pdf", blank.Build());
  for (const int32_t layout : {kLayoutReflowed, kLayoutAsPrinted}) {
    for (const int format : {kEpub, kMobi}) {
      SCOPED_TRACE(std::string(LayoutName(layout)) + (format == kMobi ? " mobi" : " epub"));
      ConversionSettings settings;
      settings.layout = layout;
      Job job(source, Output(), settings);
      const HRESULT result = Convert(job, format);
      EXPECT_EQ(result, E_NO_CONTENT);
      EXPECT_EQ(DescribeConversionResult(result), "no text or pictures found");
      EXPECT_TRUE(job.books.empty());
      EXPECT_TRUE(OutputFiles().empty());
      EXPECT_TRUE(home_.ScratchFolders().empty());
    }
  }
}

// A stop while a reflowed book is written ends the job at once and leaves no book, no hidden
// file and no scratch folder; the pages after the stop are not extracted.
TEST_F(BookLayoutsTest, StopDuringAReflowedJobLeavesNothing) {
  PdfWriter pdf;
  for (int p = 0; p < 20; ++p)
    pdf.AddText(pdf.AddPage(), 72, 700, "Page text number " + std::to_string(p + 1) + ".");
  const std::string source = Pdf("Long.pdf", pdf.Build());
  for (const int format : {kEpub, kMobi}) {
    SCOPED_TRACE(format == kMobi ? "mobi" : "epub");
    // The previous iteration leaves the flag at 1, so it is cleared before each format.
    g_stopFlag = 0;
    ConversionSettings settings;
    settings.layout = kLayoutReflowed;
    Job job(source, Output(), settings);
    // The first progress report sets the flag, acting as a stop pressed during the first page.
    job.onProgress = [](int32_t) { g_stopFlag = 1; };
    EXPECT_EQ(Convert(job, format), E_ABORT);
    // Exactly one progress report means no page after the stop was processed.
    EXPECT_EQ(job.progress.size(), 1u) << "pages after the stop were still extracted";
    EXPECT_TRUE(job.books.empty());
    // A stop reports no failure detail.
    EXPECT_TRUE(job.details.empty());
    EXPECT_TRUE(OutputFiles().empty());
    EXPECT_TRUE(home_.ScratchFolders().empty());
  }
}

}  // namespace
