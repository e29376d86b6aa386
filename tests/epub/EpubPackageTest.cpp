// The whole assembly on hand-written engine output, and the archive read back with minizip.
#include "epub/EpubPackage.h"

#include <gtest/gtest.h>

#include <atomic>

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <random>

#include "epub/ZipWriter.h"
#include "tests/epub/EpubFixtures.h"
#include "tests/epub/EpubReader.h"
#include "tests/testsupport/PdfWriter.h"
#include "tests/testsupport/TempHome.h"

namespace fs = std::filesystem;

namespace {

std::string RandomBytes(std::size_t size) {
  std::mt19937 generator(7);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator() & 0xFF);
  return bytes;
}

class EpubPackageTest : public ::testing::Test {
 protected:
  std::string Scratch() const { return home_.Path() + "/scratch"; }
  std::string Oebps() const { return Scratch() + "/OEBPS/"; }
  std::string Book() const { return home_.Path() + "/book.epub"; }

  // A two-page book with an outline, a photo on page 1 and a page number footer.
  void WriteReport(const std::string& bookName, const std::string& photo) {
    const std::string base = bookName.substr(0, bookName.rfind('.'));
    const std::string outline =
        "<A name=\"outline\"></a><h1>Document Outline</h1>\n"
        "<ul><li><A href=\"" +
        base +
        "s.html#1\">Chapter 1 &amp; more</A>\n"
        "<ul><li><A href=\"" +
        base + "s.html#2\">Section 1.1</A>\n</ul></ul>";
    engine_ = WriteEngineFiles(
        Scratch(), bookName,
        MakeContentFile(
            {MakePage(1, {"Hello <b>bold</b> and <i>italic</i>", "<b>1</b>"}, {base + "-1_1.jpg"}),
             MakePage(2, {"Second page &amp; more"})},
            outline));
    AddEngineImage(engine_, Scratch(), base + "-1_1.jpg", photo);
  }

  TempHome home_;
  EngineFiles engine_;
};

TEST_F(EpubPackageTest, ArchiveLayoutReadsBackWithAnIndependentReader) {
  const std::string photo = RandomBytes(5000);  // deflate cannot shrink it
  WriteReport("Report.pdf", photo);
  fs::create_directories(Scratch());
  ASSERT_EQ(BuildEpubPackage(Scratch(), engine_, Book()), EpubBuildResult::kBuilt);

  // The first local header is "mimetype", stored, without extra field: content at byte 38.
  const std::string raw = ReadBytes(Book());
  ASSERT_GT(raw.size(), 58u);
  EXPECT_EQ(raw.substr(0, 4), std::string("PK\x03\x04", 4));
  EXPECT_EQ(raw.substr(4, 6), std::string("\x0A\x00\x00\x00\x00\x00", 6));  // v1.0, flags, stored
  EXPECT_EQ(raw.substr(18, 12), std::string("\x14\0\0\0\x14\0\0\0\x08\0\0\0", 12));
  EXPECT_EQ(raw.substr(30, 28), "mimetypeapplication/epub+zip");

  const ZipArchiveInfo archive = ReadZipArchive(Book());
  ASSERT_TRUE(archive.readable);
  EXPECT_EQ(archive.archiveCommentLength, 0u);
  EXPECT_EQ(archive.Names(), (std::vector<std::string>{
                                 "mimetype", "META-INF/container.xml", "OEBPS/content.opf",
                                 "OEBPS/Part0.html", "OEBPS/Report-1_1.jpg", "OEBPS/stylesheet.css",
                                 "OEBPS/titlepage.css", "OEBPS/titlepage.html", "OEBPS/toc.ncx"}));
  for (const ZipEntryInfo& entry : archive.entries) {
    SCOPED_TRACE(entry.name);
    EXPECT_EQ(entry.localExtraLength, 0u);
    EXPECT_EQ(entry.centralExtraLength, 0u);
    EXPECT_EQ(entry.commentLength, 0u);
    EXPECT_EQ(entry.flags & 0x0008, 0) << "data descriptor";
    const bool incompressible = entry.name == "mimetype" || entry.name == "OEBPS/Report-1_1.jpg";
    EXPECT_EQ(entry.method, incompressible ? 0 : 8);
    EXPECT_EQ(entry.versionNeeded, incompressible ? 10 : 20);
  }
  EXPECT_EQ(archive.Find("OEBPS/Report-1_1.jpg")->data, photo);
  // MS-DOS time stamps: each file's modification time in local time.
  for (const ZipEntryInfo& entry : archive.entries) {
    struct stat info;
    ASSERT_EQ(::stat((Scratch() + "/" + entry.name).c_str(), &info), 0) << entry.name;
    std::tm local{};
    localtime_r(&info.st_mtime, &local);
    const uint32_t expected = static_cast<uint32_t>(
        (((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday) << 16 |
        ((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2)));
    EXPECT_EQ(entry.dosDateTime, expected) << entry.name;
  }
  EXPECT_EQ(archive.Find("mimetype")->data, "application/epub+zip");

  // The identifier of the package and of the navigation document are the same UUID.
  const std::string opf = archive.Find("OEBPS/content.opf")->data;
  const std::string ncx = archive.Find("OEBPS/toc.ncx")->data;
  const std::size_t at = opf.find("urn:uuid:");
  ASSERT_NE(at, std::string::npos);
  const std::string identifier = opf.substr(at, 9 + 36);
  EXPECT_EQ(identifier.find('<'), std::string::npos) << "not a 36-character UUID: " << identifier;
  EXPECT_NE(ncx.find("<meta name=\"dtb:uid\" content=\"" + identifier + "\" />"),
            std::string::npos);
  // Scratch files of the engine are not part of the book.
  EXPECT_EQ(archive.Find("OEBPS/Reports.html"), nullptr);
}

TEST(ZipArchive, PicturesThatWillNotShrinkAreStoredWithoutAFullDeflate) {
  const std::string png("\x89PNG\r\n\x1a\n", 8), jpeg("\xFF\xD8\xFF", 3);
  std::string pattern;
  while (pattern.size() < 300000) pattern += "a run of the same few bytes, as in a plain JPEG ";
  const struct {
    const char* name;
    std::string data;
    uint16_t method;
  } cases[] = {
      // The probe reads the middle: its noise is not worth a pass, though the zeros would shrink.
      {"big.png", png + std::string(100000, '\0') + RandomBytes(300000), 0},
      {"big.jpg", jpeg + pattern, 8},                    // the probe sees it shrink
      {"small.png", png + std::string(60000, '\0'), 8},  // small pictures get the full pass
      {"noise.xhtml", RandomBytes(300000), 0},           // deflated, did not shrink, stored
      {"text.xhtml", pattern, 8},
  };
  // Compressors lent by a pool, used at both levels in turn, give the bytes fresh ones give.
  CDeflaters deflaters;
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      const ZipWriter::PreparedEntry entry = ZipWriter::Prepare(c.name, c.data, 0);
      EXPECT_EQ(entry.method, c.method) << c.name;
      if (entry.method == 0) {
        EXPECT_EQ(entry.stored, c.data) << c.name;
      } else {
        EXPECT_LT(entry.stored.size(), c.data.size()) << c.name;
      }
      EXPECT_EQ(ZipWriter::Prepare(c.name, c.data, 0, &deflaters).stored, entry.stored) << c.name;
    }
  }
}

TEST_F(EpubPackageTest, BooksPassEpubcheck) {
  // A name with blanks, "&", an apostrophe, parentheses, a non-ASCII letter and a leading digit:
  // the images are named after it.
  const std::string book = "1984 Tom & Jerry's caf\xC3\xA9 (2).pdf";
  WriteReport(book, MakeTestJpeg(64, 48));
  fs::create_directories(Scratch());
  ASSERT_EQ(BuildEpubPackage(Scratch(), engine_, Book()), EpubBuildResult::kBuilt);
  const EpubcheckResult check = RunEpubcheck(Book());
  if (!check.ran) GTEST_SKIP() << "epubcheck is not installed";
  EXPECT_EQ(check.fatals + check.errors + check.warnings, 0) << check.output;
}

// A stop ends the assembly before the next page or archive entry and leaves no archive.
TEST_F(EpubPackageTest, StopLeavesNoArchive) {
  WriteReport("Report.pdf", RandomBytes(100));
  fs::create_directories(Scratch());
  std::atomic<int32_t> stop{1};
  WriteFile(Book(), "");
  EXPECT_EQ(BuildEpubPackage(Scratch(), engine_, Book(), &stop), EpubBuildResult::kStopped);
  EXPECT_FALSE(fs::exists(Book()));

  // Packing alone: the flag set while the entries are written.
  WriteFile(Scratch() + "2/mimetype", "application/epub+zip");
  for (int n = 0; n < 20; ++n) WriteFile(Scratch() + "2/OEBPS/f" + std::to_string(n), "x");
  EXPECT_EQ(PackArchive(Book(), Scratch() + "2", &stop), 1);
  stop = 0;
  EXPECT_EQ(PackArchive(Book(), Scratch() + "2", &stop), 0);
}

TEST_F(EpubPackageTest, FailuresLeaveNoArchive) {
  struct Case {
    const char* what;
    const char* content;  // nullptr: no content file at all
  };
  const Case cases[] = {
      {"no content file", nullptr},
      {"empty content file", ""},
      {"no body start tag", "<HTML><HEAD></HEAD>text<hr>\r\n</HTML>\r\n"},
      {"page loop failure", "<HTML><BODY>\r\n<A name=1></a><IMG src=\"x.jpg\"><hr>\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Scratch());
    fs::create_directories(Scratch());
    EngineFiles files;
    if (c.content) files = WriteEngineFiles(Scratch(), "Report.pdf", c.content);
    WriteFile(Book(), "");  // the caller's temporary file
    EXPECT_EQ(BuildEpubPackage(Scratch(), files, Book()), EpubBuildResult::kNoContent);
    EXPECT_FALSE(fs::exists(Book()));
  }
}

TEST_F(EpubPackageTest, PackArchiveReplacesAnExistingFileAndSkipsEmptyFolders) {
  const std::string folder = home_.Path() + "/pack";
  WriteFile(folder + "/mimetype", "application/epub+zip");
  WriteFile(folder + "/b/inner/deep.txt", "deep");
  WriteFile(folder + "/B.txt", "upper");
  WriteFile(folder + "/a.txt", std::string(3000, 'a'));
  fs::create_directories(folder + "/META-INF");
  fs::create_directories(folder + "/OEBPS");
  WriteFile(Book(), std::string(100000, 'z'));

  ASSERT_EQ(PackArchive(Book(), folder), 0);
  EXPECT_LT(fs::file_size(Book()), 100000u);
  const ZipArchiveInfo archive = ReadZipArchive(Book());
  ASSERT_TRUE(archive.readable);
  EXPECT_EQ(archive.Names(),
            (std::vector<std::string>{"mimetype", "a.txt", "b/inner/deep.txt", "B.txt"}));
  EXPECT_EQ(archive.Find("a.txt")->data, std::string(3000, 'a'));
}

TEST_F(EpubPackageTest, ManyEntriesCompressedInParallelKeepTheirOrderAndContent) {
  const std::string folder = home_.Path() + "/pack";
  WriteFile(folder + "/mimetype", "application/epub+zip");
  std::vector<std::string> expected = {"mimetype"};
  for (int n = 0; n < 40; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "OEBPS/f%02d.txt", n);
    // Alternate large compressible and small incompressible entries, so that the threads finish
    // out of order.
    WriteFile(folder + "/" + name,
              n % 2 ? RandomBytes(100 + n) : std::string(200000, 'a' + n % 26));
    expected.push_back(name);
  }
  ASSERT_EQ(PackArchive(Book(), folder), 0);
  const ZipArchiveInfo archive = ReadZipArchive(Book());
  ASSERT_TRUE(archive.readable);
  EXPECT_EQ(archive.Names(), expected);
  for (std::size_t i = 1; i < expected.size(); ++i)
    EXPECT_EQ(archive.entries[i].data, ReadFile(folder + "/" + expected[i])) << expected[i];
}

TEST_F(EpubPackageTest, PackArchiveWithoutMimetypeFails) {
  const std::string folder = home_.Path() + "/pack";
  WriteFile(folder + "/a.txt", "a");
  EXPECT_EQ(PackArchive(Book(), folder), 1);
}

}  // namespace
