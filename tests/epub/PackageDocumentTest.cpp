// The package step: fixed files, clean-up and listing, manifest and spine, content.opf and the
// title page.
#include "epub/PackageDocument.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "epub/PackageTemplates.h"
#include "tests/epub/EpubFixtures.h"
#include "tests/epub/EpubReader.h"
#include "tests/testsupport/TempHome.h"

namespace fs = std::filesystem;
namespace tpl = package_templates;

namespace {

// 2012-06-27 12:00 local time.
std::time_t FixedNow() {
  // tm_year counts from 1900 and tm_mon from 0. With tm_isdst set to -1, mktime works out daylight
  // saving itself, so the local date stays the 27th in any time zone.
  std::tm local{};
  local.tm_year = 112;
  local.tm_mon = 5;
  local.tm_mday = 27;
  local.tm_hour = 12;
  local.tm_isdst = -1;
  return std::mktime(&local);
}

// Passed bare; the written content.opf adds the urn:uuid: prefix itself.
constexpr const char* kUuid = "1b4e28ba-2fa1-41d2-8a4b-5a3c0123abcd";

// A part and a toc.ncx are placed in OEBPS before packaging. The fixed template files must then be
// on disk exactly as the templates hold them. Their sizes are pinned too, so any edit to a
// template fails here.
TEST(PackageDocumentTest, FixedFilesAreWrittenByteForByte) {
  TempHome home;
  const std::string scratch = home.Path() + "/scratch";
  WriteFile(scratch + "/OEBPS/Part0.html", "part");
  WriteFile(scratch + "/OEBPS/toc.ncx", "ncx");
  // EngineFolder(scratch) + "Report.html" is the frameset path the package takes its title from.
  ASSERT_TRUE(WritePackage(scratch, EngineFolder(scratch) + "Report.html", kUuid, FixedNow()));

  struct Fixed {
    const char* path;
    std::string_view bytes;
    std::size_t size;
  };
  const Fixed files[] = {
      {"/META-INF/container.xml", tpl::kContainerXml, 260},
      {"/mimetype", tpl::kMimetype, 20},
      {"/OEBPS/stylesheet.css", tpl::kStylesheetCss, 872},
      {"/OEBPS/titlepage.css", tpl::kTitlepageCss, 590},
  };
  for (const Fixed& file : files) {
    SCOPED_TRACE(file.path);
    const std::string written = ReadFile(scratch + file.path);
    EXPECT_EQ(written.size(), file.size);
    EXPECT_EQ(written, file.bytes);
  }
  // These two templates are filled in before they are written, so only their lengths are pinned
  // here.
  EXPECT_EQ(tpl::kTitlepageHtml.size(), 581u);
  EXPECT_EQ(tpl::kContentOpf.size(), 699u);
  // The four blanks before the newline at the end of this stylesheet comment are part of the
  // bytes. An editor that strips trailing whitespace from the template would break the
  // byte-for-byte match.
  EXPECT_NE(tpl::kStylesheetCss.find(
                "(Candidate Recommendation) http://www.w3.org/TR/css3-text/#white-space */    \n"),
            std::string_view::npos);
}

// The listing is printed in TinyXML's layout: a four-space indent, CR LF after each element, and a
// lone LF between manifest and spine. Item ids come from MakeItemId. The spine holds the title
// page first and then only the Part files, never images, styles or the ncx.
TEST(PackageDocumentTest, ManifestAndSpineFollowThePrintLayout) {
  const std::string text = MakeManifestAndSpine({"Part0.html", "Report-1_1.jpg", "stylesheet.css",
                                                 "titlepage.css", "titlepage.html", "toc.ncx"});
  const std::string expected =
      "<manifest>\r\n"
      "    <item href=\"Part0.html\" id=\"Part0\" media-type=\"application/xhtml+xml\" />\r\n"
      "    <item href=\"Report-1_1.jpg\" id=\"Report-1_1-jpg\" media-type=\"image/jpeg\" />\r\n"
      "    <item href=\"stylesheet.css\" id=\"stylesheet-css\" media-type=\"text/css\" />\r\n"
      "    <item href=\"titlepage.css\" id=\"titlepage-css\" media-type=\"text/css\" />\r\n"
      "    <item href=\"titlepage.html\" id=\"titlepage\" media-type=\"application/xhtml+xml\" "
      "/>\r\n"
      "    <item href=\"toc.ncx\" id=\"ncx\" media-type=\"application/x-dtbncx+xml\" />\r\n"
      "</manifest>\r\n"
      "\n"
      "<spine toc=\"ncx\">\r\n"
      "    <itemref idref=\"titlepage\" />\r\n"
      "    <itemref idref=\"Part0\" />\r\n"
      "</spine>\r\n";
  EXPECT_EQ(text, expected);
  // With no files the manifest collapses to an empty element, yet the spine still names the title
  // page.
  EXPECT_EQ(MakeManifestAndSpine({}),
            "<manifest />\r\n\n<spine toc=\"ncx\">\r\n"
            "    <itemref idref=\"titlepage\" />\r\n</spine>\r\n");
}

// Sorting the names as strings puts Part10 and Part11 before Part2. The spine must still list
// Part0 through Part11 in numeric order, so it cannot keep the order of its input.
TEST(PackageDocumentTest, SpineListsPartsInNumericOrder) {
  std::vector<std::string> files = {"titlepage.html", "toc.ncx"};
  for (int n = 0; n < 12; ++n) files.push_back("Part" + std::to_string(n) + ".html");
  std::sort(files.begin(), files.end());  // Part10 and Part11 before Part2
  const std::string text = MakeManifestAndSpine(files);
  std::string spine = "<spine toc=\"ncx\">\r\n    <itemref idref=\"titlepage\" />\r\n";
  for (int n = 0; n < 12; ++n)
    spine += "    <itemref idref=\"Part" + std::to_string(n) + "\" />\r\n";
  spine += "</spine>\r\n";
  EXPECT_EQ(text.substr(text.find("<spine")), spine);
}

// Extensions match without regard to case, as JPEG and HTML show. An .html name loses its
// extension for the id, and toc.ncx becomes ncx. Other names turn every dot into a hyphen, all of
// them in archive.tar.gz. A name with no known extension, or none at all, is text/plain, and only
// the last extension counts. An id that would start with a digit gets a leading underscore, and
// here the two bytes of é become two underscores.
TEST(PackageDocumentTest, MediaTypesAndItemIds) {
  struct Case {
    const char* name;
    const char* mediaType;
    const char* id;
  };
  const Case cases[] = {
      {"Part0.html", "application/xhtml+xml", "Part0"},
      {"TITLEPAGE.HTML", "application/xhtml+xml", "TITLEPAGE"},
      {"toc.ncx", "application/x-dtbncx+xml", "ncx"},
      {"stylesheet.css", "text/css", "stylesheet-css"},
      {"Report-1_1.jpg", "image/jpeg", "Report-1_1-jpg"},
      {"photo.JPEG", "image/jpeg", "photo-JPEG"},
      {"logo.png", "image/png", "logo-png"},
      {"notes", "text/plain", "notes"},
      {"archive.tar.gz", "text/plain", "archive-tar-gz"},
      // Ids must be XML names.
      {"1984-1_1.jpg", "image/jpeg", "_1984-1_1-jpg"},
      {"Caf\xC3\xA9-1_1.jpg", "image/jpeg", "Caf__-1_1-jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MediaTypeForExtension(c.name), c.mediaType);
    EXPECT_EQ(MakeItemId(c.name), c.id);
  }
}

// The listing deletes nothing and keeps every name, in an order that does not depend on the file
// system: letter case ignored first, bytes second.
TEST(PackageDocumentTest, ListingKeepsEveryFileInListingOrder) {
  // REPORT.html and report.html are equal when case is ignored, so the byte comparison puts the
  // uppercase one first. Report-1_1.jpg sorts before both because '-' comes before '.'. Part1.html
  // precedes Part12.html because '.' comes before '2'.
  TempHome home;
  const std::string oebps = home.Path() + "/OEBPS";
  for (const char* name : {"titlepage.html", "Part0.html", "report.html", "REPORT.html",
                           "Part12.html", "Part1.html", "Report-1_1.jpg", "toc.ncx"})
    WriteFile(oebps + "/" + name, "x");
  EXPECT_EQ(ListPackageFiles(oebps),
            (std::vector<std::string>{"Part0.html", "Part1.html", "Part12.html", "Report-1_1.jpg",
                                      "REPORT.html", "report.html", "titlepage.html", "toc.ncx"}));
}

// A folder inside OEBPS is listed like a file. Having no known extension, it goes into the
// manifest as text/plain with its dot turned into a hyphen. Ignoring case, extra.dir sorts before
// Part0.html.
TEST(PackageDocumentTest, SubfolderBecomesAPlainTextItem) {
  TempHome home;
  const std::string oebps = home.Path() + "/OEBPS";
  fs::create_directories(oebps + "/extra.dir");
  WriteFile(oebps + "/Part0.html", "x");
  EXPECT_EQ(ListPackageFiles(oebps), (std::vector<std::string>{"extra.dir", "Part0.html"}));
  EXPECT_NE(MakeManifestAndSpine({"extra.dir"})
                .find("<item href=\"extra.dir\" id=\"extra-dir\" media-type=\"text/plain\" />"),
            std::string::npos);
}

// Each test gets a fresh TempHome. Scratch is the package root and Oebps its content folder, with
// a trailing slash so that file names can be appended directly.
class PackageFilesTest : public ::testing::Test {
 protected:
  std::string Scratch() const { return home_.Path() + "/scratch"; }
  std::string Oebps() const { return Scratch() + "/OEBPS/"; }
  // Returns the frameset the package takes the title from.
  std::string Prepare(const std::string& book) {
    // Writes the engine's files for the given book name; only the frameset path of the result is
    // used.
    const std::string frameset = WriteEngineFiles(Scratch(), book, "content").frameset;
    WriteFile(Oebps() + "Part0.html", "part");
    WriteFile(Oebps() + "toc.ncx", "ncx");
    return frameset;
  }
  TempHome home_;
};

// The book name holds XML special characters and the template's own placeholder syntax. The title
// must come out escaped and with that placeholder text left as it is, so substitution replaces
// markers in the template only, never inside inserted values. The .pdf extension is dropped from
// the title, and FixedNow gives the date 2012-06-27.
TEST_F(PackageFilesTest, ValuesAreEscapedAndReplacedInTheTemplateOnly) {
  const std::string book = "Tom & Jerry <##UUID##>.pdf";
  ASSERT_TRUE(WritePackage(Scratch(), Prepare(book), kUuid, FixedNow()));
  const std::string opf = ReadFile(Oebps() + "content.opf");
  const std::string page = ReadFile(Oebps() + "titlepage.html");
  EXPECT_TRUE(IsWellFormedXml(opf)) << opf;
  EXPECT_TRUE(IsWellFormedXml(page)) << page;
  EXPECT_NE(opf.find("<dc:title>Tom &amp; Jerry &lt;##UUID##&gt;</dc:title>"), std::string::npos);
  EXPECT_NE(opf.find("<dc:identifier id=\"EPB-UUID\">urn:uuid:" + std::string(kUuid) +
                     "</dc:identifier>"),
            std::string::npos);
  EXPECT_NE(opf.find("<dc:date opf:event=\"original-publication\">2012-06-27</dc:date>"),
            std::string::npos);
  EXPECT_NE(
      opf.find("<dc:creator opf:role=\"aut\" >" + std::string(kPublisherAddress) + "</dc:creator>"),
      std::string::npos);
  EXPECT_NE(page.find("<title>Tom &amp; Jerry &lt;##UUID##&gt;</title>"), std::string::npos);
  // Without an image the cover is the title block.
  EXPECT_NE(page.find("               <h1 class=\"part-title\">Tom &amp; Jerry &lt;##UUID##&gt;"
                      "</h1>\n               <h3 class=\"title-break\">***</h3>\n"
                      "               <h3 class=\"author\">" +
                      std::string(kPublisherAddress) + "</h3>\n            </div>    \n"),
            std::string::npos)
      << page;
  // No cover or author placeholder of the template may remain in the written title page.
  EXPECT_EQ(page.find("##Cover##"), std::string::npos) << page;
  EXPECT_EQ(page.find("##Author##"), std::string::npos) << page;
  // The engine's own files are not in the book.
  EXPECT_EQ(opf.find("s.html"), std::string::npos);
}

// The images are written in the order 1_2, 1_1, 2_1, so the order of writing does not pick the
// cover. The cover img inside the frontmatter div is Report-1_1.jpg, the first picture of page
// one.
TEST_F(PackageFilesTest, FirstImageOfPageOneIsTheCover) {
  const std::string frameset = Prepare("Report.pdf");
  WriteFile(Oebps() + "Report-1_2.jpg", "jpeg");
  WriteFile(Oebps() + "Report-1_1.jpg", "jpeg");
  WriteFile(Oebps() + "Report-2_1.jpg", "jpeg");
  ASSERT_TRUE(WritePackage(Scratch(), frameset, kUuid, FixedNow()));
  const std::string page = ReadFile(Oebps() + "titlepage.html");
  EXPECT_NE(page.find("         <div id=\"frontmatter\">\n"
                      "<img src=\"Report-1_1.jpg\" alt=\"cover\" style=\"height: 100%\"/>    \n"),
            std::string::npos)
      << page;
}

// Book files are never told apart from the engine's by their names: a PDF named like the title
// page, a part or the cover pattern keeps every file of its book.
TEST_F(PackageFilesTest, ABookNamedLikeAGeneratedFileKeepsItsFiles) {
  // Each name imitates a file the engine or the package writes, and a fresh TempHome per name
  // keeps the runs apart. Afterwards the part and the title page must still be listed and
  // Part0.html must keep its content. The title page must show no picture, since none was written.
  for (const std::string book : {"Chapter-1_1.pdf", "Part.pdf", "title.pdf", "Part0.pdf",
                                 "titlepage.pdf", "toc.pdf", "content.pdf", "stylesheet.pdf"}) {
    SCOPED_TRACE(book);
    TempHome home;
    const std::string scratch = home.Path() + "/scratch";
    const std::string frameset = WriteEngineFiles(scratch, book, "content").frameset;
    WriteFile(scratch + "/OEBPS/Part0.html", "part");
    WriteFile(scratch + "/OEBPS/toc.ncx", "ncx");
    ASSERT_TRUE(WritePackage(scratch, frameset, kUuid, FixedNow()));
    const std::string opf = ReadFile(scratch + "/OEBPS/content.opf");
    EXPECT_NE(opf.find("<item href=\"Part0.html\""), std::string::npos);
    EXPECT_NE(opf.find("<item href=\"titlepage.html\""), std::string::npos);
    EXPECT_EQ(ReadFile(scratch + "/OEBPS/Part0.html"), "part");
    EXPECT_EQ(ReadFile(scratch + "/OEBPS/titlepage.html").find("<img"), std::string::npos);
  }
}

}  // namespace
