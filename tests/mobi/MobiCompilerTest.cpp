/*
 * Tests the MOBI compiler by writing HTML in the engine's layout, or plain HTML, into a scratch
 * folder together with pictures, running the compiler through RunMobic with command-line flags,
 * and reading the book back with the tests' own MobiReader and with libmobi. Each test gets a
 * fresh TempHome whose "scratch" folder holds both the input and the book, and ReadBook fails the
 * test when the reader rejects the file. The checks cover the container header, the metadata
 * records, the image records, the order of text and page breaks, filepos links, multibyte text
 * split across 4096-byte records, argument handling and cleanup after a failure.
 */
#include "mobi/MobiCompiler.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>

#include "platform/FileSystem.h"
#include "tests/mobi/MobiReader.h"
#include "tests/mobi/MobiTestBooks.h"
#include "tests/testsupport/TempHome.h"

namespace {

namespace fs = std::filesystem;

class MobiCompilerTest : public ::testing::Test {
 protected:
  std::string Folder() const { return home_.Path() + "/scratch"; }
  std::string Path(const std::string& name) const { return Folder() + "/" + name; }

  // A reader failure is an EXPECT rather than an ASSERT, so the book is returned with whatever the
  // reader filled in and the test goes on.
  MobiBook ReadBook(const std::string& path) {
    MobiReader reader;
    MobiBook book;
    EXPECT_TRUE(reader.Read(path, book)) << reader.Error();
    return book;
  }

  // The offsets named by every "filepos=" in `text`, in order.
  static std::vector<std::size_t> Fileposes(const std::string& text) {
    std::vector<std::size_t> out;
    // Up to ten characters after each "filepos=" are handed to stoul, which stops at the first
    // non-digit; for example, filepos=0000001234> yields 1234.
    for (std::size_t at = 0; (at = text.find("filepos=", at)) != std::string::npos; at += 8)
      out.push_back(std::stoul(text.substr(at + 8, 10)));
    return out;
  }

  // A member, so each test gets a new home and nothing is left over from another test.
  TempHome home_;
};

// Three pages with pictures (one of them missing) and a two-level outline, as the engine
// writes them.
EngineDocument ReportDocument() {
  EngineDocument document;
  document.title = "Report: Caf\xC3\xA9 &amp; more";
  document.meta = {{"author", "Jane Doe"}, {"keywords", "k"}, {"date", "2012-06-27T15:30:00+00:00"},
                   {"subject", "Ponds"}};
  document.pages = {
      {{"Report-1_1.jpg", "Report-1_2.jpg"}, {"Page one, <b>first</b> line", "second line"}},
      {{}, {"Page two starts here", "Gr\xC3\xBC\xC3\x9F" "e &amp; more"}},
      {{"Report-3_1.jpg", "Report-3_2.jpg"}, {"Page three"}},
  };
  // Each entry is level, page and text; page 9 lies beyond the three pages, so that entry must be
  // listed without a link.
  document.outline = {{1, 1, "Chapter 1"}, {2, 2, "Section 1.1"}, {1, 3, "Chapter 2"},
                      {1, 9, "Beyond the document"}};
  return document;
}

// Three of the four pictures the document names are written, so the compiler has to cope with a
// missing file.
void WriteReportFiles(const std::string& folder) {
  WriteFile(folder + "/Report.html", EngineHtml(ReportDocument()));
  WriteFile(folder + "/Report-1_1.jpg", TinyJpeg(1));
  WriteFile(folder + "/Report-1_2.jpg", TinyJpeg(2));
  WriteFile(folder + "/Report-3_1.jpg", TinyJpeg(3));
  // Report-3_2.jpg is missing: its tag is dropped.
}

TEST_F(MobiCompilerTest, EngineLayoutBecomesABookOurReaderReadsBack) {
  WriteReportFiles(Folder());
  // Per the CommandLine test, -c1 gives compression 2 and -s0 leaves out the source record.
  CompilerRun run = RunMobic({Path("Report.html"), "-c1", "-s0"});
  ASSERT_EQ(run.status, 0) << run.output;
  // The book's name replaces the extension; it is not appended to it.
  EXPECT_FALSE(PathExists(Path("Report.html.mobi")));
  MobiBook book = ReadBook(Path("Report.mobi"));

  // Container
  EXPECT_EQ(book.type, "BOOK");
  EXPECT_EQ(book.creator, "MOBI");
  // In this case the database name turns spaces into underscores, drops the non-ASCII bytes and
  // decodes the entity.
  EXPECT_EQ(book.databaseName, "Report:_Caf_&_more");
  // UIDs run 0, 2, 4, … and the seed is one past the last one; for example, 10 records give UIDs 0
  // to 18 and a seed of 19.
  EXPECT_EQ(book.uniqueIdSeed, 2 * book.records.size() - 1);
  for (std::size_t k = 0; k < book.recordUids.size(); ++k) EXPECT_EQ(book.recordUids[k], 2 * k);
  EXPECT_EQ(book.compression, 2);
  EXPECT_EQ(book.headerLength, 232u);
  EXPECT_EQ(book.encoding, 65001u);
  EXPECT_EQ(book.version, 6u);
  EXPECT_EQ(book.locale, 0x0809u);  // en-GB, as the ePub books declare
  EXPECT_EQ(book.textRecordSize, 4096);
  EXPECT_EQ(book.extraFlags, 1u);
  EXPECT_EQ(book.indexRecord, 0xFFFFFFFFu);
  // Record 0 is the header, records 1 to textRecordCount hold the text, and a two-byte zero record
  // follows; the images start right after it.
  EXPECT_EQ(book.firstNonBook, book.textRecordCount + 1u);
  EXPECT_EQ(book.records[book.firstNonBook], std::string(2, '\0'));
  EXPECT_EQ(book.firstImage, book.firstNonBook + 1);
  // First to last content spans three records, one for each picture that exists.
  EXPECT_EQ(book.lastContent, book.firstImage + 2);
  EXPECT_EQ(book.records[book.flis].substr(0, 4), "FLIS");
  EXPECT_EQ(book.records[book.flis].size(), 36u);
  EXPECT_EQ(book.records[book.fcis].substr(0, 4), "FCIS");
  EXPECT_EQ(book.records[book.fcis].size(), 44u);
  EXPECT_EQ(book.records.back(), "\xE9\x8E\x0D\x0A");
  // FCIS is the second-to-last record, followed only by the end record.
  EXPECT_EQ(book.fcis + 2, book.records.size());

  // Metadata
  EXPECT_EQ(book.fullName, "Report: Caf\xC3\xA9 & more");
  EXPECT_EQ(book.ExthString(503), book.fullName);
  EXPECT_EQ(book.ExthString(100), "Jane Doe");
  EXPECT_EQ(book.ExthString(105), "k");
  // Keywords and subject share the same record number, so both must be present and the first one
  // read must be the keywords.
  EXPECT_EQ(book.exth.count(105), 2u);  // keywords and subject
  EXPECT_EQ(book.ExthString(106), "2012-06-27T15:30:00+00:00");
  EXPECT_EQ(book.ExthNumber(201), 0);
  EXPECT_EQ(book.ExthNumber(202), 0);
  EXPECT_GE(book.ExthNumber(204), 0);

  // Images: the three that exist, in order of appearance, byte for byte.
  ASSERT_EQ(book.images.size(), 3u);
  EXPECT_EQ(book.images[0], TinyJpeg(1));
  EXPECT_EQ(book.images[1], TinyJpeg(2));
  EXPECT_EQ(book.images[2], TinyJpeg(3));
  const std::string& text = book.text;
  // Because Report-3_2.jpg is missing, the third stored image is record index 3 and index 4 is
  // never used.
  EXPECT_NE(text.find("<img recindex=\"00003\" />"), std::string::npos);
  EXPECT_EQ(text.find("recindex=\"00004\""), std::string::npos);

  // Text and pages: every line in order, pages apart, no breaks at the very end.
  std::size_t at = 0;
  // The cursor moves to the start of each match, so each line must begin at or after the previous
  // one; the page break after page three comes before the outline heading.
  for (const char* line : {"Page one, <b>first</b> line", "second line", "<mbp:pagebreak/>",
                           "Page two starts here", "Gr\xC3\xBC\xC3\x9F" "e &amp; more",
                           "<mbp:pagebreak/>", "Page three", "<mbp:pagebreak/>",
                           "<h1>Document Outline</h1>"}) {
    std::size_t found = text.find(line, at);
    ASSERT_NE(found, std::string::npos) << line;
    at = found;
  }
  // No page break may follow the outline, so the book does not end on an empty page.
  EXPECT_EQ(text.find("<mbp:pagebreak/>", at), std::string::npos);
  EXPECT_TRUE(text.ends_with("</ul></body></html>")) << text.substr(text.size() - 40);

  // Links: guide to the outline, outline entries to their pages, none to a page that is not
  // in the file.
  std::vector<std::size_t> targets = Fileposes(text);
  ASSERT_EQ(targets.size(), 4u);
  auto startsAt = [&text](std::size_t offset, std::string_view expected) {
    return std::string_view(text).substr(offset, expected.size()) == expected;
  };
  EXPECT_TRUE(startsAt(targets[0], "<h1>Document Outline"));
  // Chapter 1 lands on page one's first picture tag, because that page begins with a picture, and
  // Chapter 2 likewise lands on page three's first picture.
  EXPECT_TRUE(startsAt(targets[1], "<img recindex=\"00001\" />"));
  EXPECT_TRUE(startsAt(targets[2], "Page two starts here"));
  EXPECT_TRUE(startsAt(targets[3], "<img recindex=\"00003\" />"));
  EXPECT_NE(text.find("<li>Beyond the document"), std::string::npos);
}

TEST_F(MobiCompilerTest, LibmobiReadsTitleAuthorTextImagesAndCover) {
  WriteReportFiles(Folder());
  ASSERT_EQ(RunMobic({Path("Report.html"), "-c1", "-s0"}).status, 0);
  MobiBook ours = ReadBook(Path("Report.mobi"));
  LibmobiView view = ReadWithLibmobi(Path("Report.mobi"));
  ASSERT_TRUE(view.opened);
  EXPECT_EQ(view.title, "Report: Caf\xC3\xA9 & more");
  EXPECT_EQ(view.author, "Jane Doe");
  EXPECT_EQ(view.publishDate, "2012-06-27T15:30:00+00:00");
  // libmobi's decompressed text must match ours byte for byte.
  EXPECT_EQ(view.rawml, ours.text);
  EXPECT_EQ(view.coverOffset, 0);
  ASSERT_EQ(view.images.size(), 3u);
  EXPECT_EQ(view.images[0], TinyJpeg(1));
  EXPECT_EQ(view.images[2], TinyJpeg(3));
}

TEST_F(MobiCompilerTest, MultibyteCharactersCutAtRecordBoundariesSurvive) {
  // Two-, three- and four-byte characters in a repeating pattern whose length is prime to 4096,
  // so record ends fall inside characters of every width.
  EngineDocument document;
  document.title = "\xE6\x97\xA5\xE6\x9C\xAC";
  std::string line;
  // The pattern gives 834 two-byte, 833 three-byte and 833 four-byte characters, 7499 bytes per
  // line; three lines make about 22,500 bytes, which is six 4096-byte records, hence at least
  // five.
  for (int k = 0; k < 2500; ++k)
    line += k % 3 == 0 ? "\xC3\xA9" : k % 3 == 1 ? "\xE6\xB9\x96" : "\xF0\x9F\x93\x96";
  document.pages = {{{}, {line, line}}, {{}, {line}}};
  WriteFile(Path("wide.html"), EngineHtml(document));

  for (const char* compression : {"-c0", "-c1"}) {
    SCOPED_TRACE(compression);
    ASSERT_EQ(RunMobic({Path("wide.html"), compression, "-s0"}).status, 0);
    MobiBook book = ReadBook(Path("wide.mobi"));
    EXPECT_EQ(book.compression, compression == std::string("-c0") ? 1 : 2);
    ASSERT_GE(book.pieces.size(), 5u);
    std::set<std::size_t> widths;
    // Every record but the last is exactly 4096 bytes; across them, overlaps of 1, 2 and 3 bytes
    // must all occur, so cut characters of each width are carried over.
    for (std::size_t k = 0; k + 1 < book.pieces.size(); ++k) {
      EXPECT_EQ(book.pieces[k].size(), 4096u);
      widths.insert(book.overlaps[k].size());
    }
    EXPECT_TRUE(widths.count(1) && widths.count(2) && widths.count(3)) << widths.size();
    // The two lines of one page are joined by <br/> and must come through whole after
    // decompression.
    EXPECT_NE(book.text.find(line + "<br/>" + line), std::string::npos);
    EXPECT_EQ(ReadWithLibmobi(Path("wide.mobi")).rawml, book.text);
  }
}

// -c2 gives the same compression as -c1, and no flags at all default to compression 2 without a
// source record; an unknown flag, -c3, -s2, two inputs or no input give status 2, and a missing
// input gives status 1.
TEST_F(MobiCompilerTest, CommandLine) {
  WriteReportFiles(Folder());
  const std::string html = Path("Report.html");
  struct {
    std::vector<std::string> arguments;
    int status;           // 0, or 1 / 2 for a failure
    int compression;      // of the book made
    bool sourceRecord;    // -s1
    bool keptWhitespace;  // -nomin
  } cases[] = {
      {{html, "-c1", "-s0"}, 0, 2, false, false},
      {{html, "-c0", "-s0"}, 0, 1, false, false},
      {{html, "-c2", "-s0"}, 0, 2, false, false},
      {{html, "-c1", "-s1"}, 0, 2, true, false},
      {{html, "-c1", "-s0", "-nomin"}, 0, 2, false, true},
      {{html}, 0, 2, false, false},
      {{html, "-c1", "-s0", "-x"}, 2, 0, false, false},
      {{html, "-c3"}, 2, 0, false, false},
      {{html, "-s2"}, 2, 0, false, false},
      {{html, html, "-c1"}, 2, 0, false, false},
      {{"-c1", "-s0"}, 2, 0, false, false},
      {{Path("missing.html"), "-c1", "-s0"}, 1, 0, false, false},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const std::string& a : c.arguments) joined += a + " ";
    SCOPED_TRACE(joined);
    // The old book is removed so a failing case cannot pass on a leftover file.
    std::filesystem::remove(Path("Report.mobi"));
    CompilerRun run = RunMobic(c.arguments);
    EXPECT_EQ(run.status, c.status) << run.output;
    if (c.status != 0) {
      EXPECT_NE(run.output.find("folioport-mobic: "), std::string::npos);
      EXPECT_FALSE(PathExists(Path("Report.mobi")));
      EXPECT_FALSE(PathExists(Path("missing.mobi")));
      continue;
    }
    MobiBook book = ReadBook(Path("Report.mobi"));
    EXPECT_EQ(book.compression, c.compression);
    // The source record sits just before FLIS, and with -s1 it holds the HTML's bytes exactly.
    const std::string& beforeEnd = book.records[book.flis - 1];
    EXPECT_EQ(beforeEnd == ReadFile(html), c.sourceRecord);
    // With -nomin, the line breaks after tags survive in the text.
    EXPECT_EQ(book.text.find("</ul>\r\n") != std::string::npos ||
                  book.text.find("<br/>\r\n") != std::string::npos,
              c.keptWhitespace);
  }
}

TEST_F(MobiCompilerTest, FailureLeavesNoBookAndNoTemporaryFile) {
  WriteReportFiles(Folder());
  // The book's name is taken by a folder, so the final rename fails after the book was written.
  fs::create_directories(Path("Report.mobi/inside"));
  CompilerRun run = RunMobic({Path("Report.html"), "-c1", "-s0"});
  // The failure is status 1, the message names the book's path, the folder in the way is left
  // alone, and no temporary ".mobi." file remains.
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("Report.mobi"), std::string::npos) << run.output;
  EXPECT_TRUE(fs::is_directory(Path("Report.mobi")));
  for (const auto& entry : fs::directory_iterator(Folder()))
    EXPECT_EQ(entry.path().filename().string().find(".mobi."), std::string::npos)
        << entry.path();
}

// A Latin-1 page declared through its meta tag must come out as UTF-8, with tags lower-cased, EM
// turned into i, unclosed P elements closed and the bare & escaped.
TEST_F(MobiCompilerTest, GeneralHtmlInOtherCharsets) {
  WriteFile(Path("latin.htm"),
            "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
            "charset=iso-8859-1\"><title>Caf\xE9</title></head>\n<body><P>Cr\xE8me "
            "<EM>br\xFBl\xE9</EM>\n<p>Tom & Jerry</body></html>");
  ASSERT_EQ(RunMobic({Path("latin.htm"), "-c1", "-s0"}).status, 0);
  MobiBook book = ReadBook(Path("latin.mobi"));
  EXPECT_EQ(book.fullName, "Caf\xC3\xA9");
  EXPECT_NE(book.text.find("<p>Cr\xC3\xA8me <i>br\xC3\xBBl\xC3\xA9</i></p><p>Tom &amp; Jerry</p>"),
            std::string::npos)
      << book.text;
  EXPECT_EQ(book.exth.count(201), 0u);  // no image, no cover
  // With no images, firstImage is 0xFFFFFFFF and the last content record is the last text record.
  EXPECT_EQ(book.firstImage, 0xFFFFFFFFu);
  EXPECT_EQ(book.lastContent, book.textRecordCount);
}

// Only the last extension of the file name is replaced; a dot in a folder name is not taken as an
// extension.
TEST(MobiCompilerArguments, MobiPathReplacesTheExtension) {
  EXPECT_EQ(MobiPathFor("/a/Report.html"), "/a/Report.mobi");
  EXPECT_EQ(MobiPathFor("/a.b/Report"), "/a.b/Report.mobi");
  EXPECT_EQ(MobiPathFor("Report.x.htm"), "Report.x.mobi");
}

}  // namespace
