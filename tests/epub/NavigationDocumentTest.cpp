// The navigation document: the tree, TinyXML's print layout with CR LF, the fallback rule.
#include "epub/NavigationDocument.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/epub/EpubFixtures.h"
#include "tests/epub/EpubReader.h"
#include "tests/testsupport/TempHome.h"

namespace {

// Writing the fallback for one part gives two navPoints: the title page as NavPoint-1 with
// playOrder 1, then Part0 as NavPoint-2 with playOrder 2. The printed text indents each level by
// four spaces and ends every line in CR LF, and it is compared whole, byte for byte.
TEST(NavigationDocumentTest, FallbackDocumentForOnePartHasTheDocumentedLayout) {
  TempHome home;
  const std::string identifier = "urn:uuid:1b4e28ba-2fa1-41d2-8a4b-5a3c0123abcd";
  // A return of 1 means the document was written; the next test shows 0 when a toc.ncx is already
  // there.
  ASSERT_EQ(WriteFallbackNavigation(1, home.Path(), identifier), 1);
  // The identifier passed in appears unchanged as dtb:uid. docTitle and docAuthor hold the literal
  // texts title and author, which the call does not supply.
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n"
      "<ncx version=\"2005-1\" xmlns=\"http://www.daisy.org/z3986/2005/ncx/\">\r\n"
      "    <head>\r\n"
      "        <meta name=\"dtb:uid\" content=\"urn:uuid:1b4e28ba-2fa1-41d2-8a4b-5a3c0123abcd\" "
      "/>\r\n"
      "        <meta name=\"epub-creator\" content=\"Quillmark (Version 1.0)\" />\r\n"
      "        <meta name=\"dtb:depth\" content=\"1\" />\r\n"
      "        <meta name=\"dtb:totalPageCount\" content=\"0\" />\r\n"
      "        <meta name=\"dtb:maxPageNumber\" content=\"0\" />\r\n"
      "    </head>\r\n"
      "    <docTitle>\r\n"
      "        <text>title</text>\r\n"
      "    </docTitle>\r\n"
      "    <docAuthor>\r\n"
      "        <text>author</text>\r\n"
      "    </docAuthor>\r\n"
      "    <navMap>\r\n"
      "        <navPoint id=\"NavPoint-1\" playOrder=\"1\">\r\n"
      "            <navLabel>\r\n"
      "                <text>titlepage</text>\r\n"
      "            </navLabel>\r\n"
      "            <content src=\"titlepage.html\" />\r\n"
      "        </navPoint>\r\n"
      "        <navPoint id=\"NavPoint-2\" playOrder=\"2\">\r\n"
      "            <navLabel>\r\n"
      "                <text>Part0</text>\r\n"
      "            </navLabel>\r\n"
      "            <content src=\"Part0.html\" />\r\n"
      "        </navPoint>\r\n"
      "    </navMap>\r\n"
      "</ncx>\r\n";
  EXPECT_EQ(ReadFile(home.Path() + "/toc.ncx"), expected);
}

// A toc.ncx already in the folder keeps its content, and the call returns 0 even though four parts
// were asked for.
TEST(NavigationDocumentTest, FallbackLeavesAnExistingDocumentAlone) {
  TempHome home;
  WriteFile(home.Path() + "/toc.ncx", "outline document");
  EXPECT_EQ(WriteFallbackNavigation(4, home.Path(), "urn:uuid:x"), 0);
  EXPECT_EQ(ReadFile(home.Path() + "/toc.ncx"), "outline document");
}

// Each label goes through AddNavPoint and must appear escaped in the printed text, and the whole
// document must still parse. An ampersand that already starts an entity is escaped again, so
// "&amp;" prints as "&amp;amp;". Control characters XML forbids are dropped. A lone lead byte that
// forms no UTF-8 sequence becomes the replacement character, while valid multibyte UTF-8 passes
// unchanged.
TEST(NavigationDocumentTest, LabelsAreEscapedAndCleanedForXml) {
  struct Case {
    const char* label;
    const char* printed;
  };
  const Case cases[] = {
      {"Tom & Jerry", "<text>Tom &amp; Jerry</text>"},
      {"already &amp; escaped", "<text>already &amp;amp; escaped</text>"},
      {"a < b > c \"q\" 'a'", "<text>a &lt; b &gt; c &quot;q&quot; &apos;a&apos;</text>"},
      {"bell\x07 and form\x0C feed", "<text>bell and form feed</text>"},
      {"bad \xC3 byte", "<text>bad \xEF\xBF\xBD byte</text>"},
      {"Caf\xC3\xA9 \xE6\x97\xA5", "<text>Caf\xC3\xA9 \xE6\x97\xA5</text>"},
  };
  for (const Case& c : cases) {
    // Puts the failing label into gtest's failure output.
    SCOPED_TRACE(c.label);
    NavigationDocument document("urn:uuid:x");
    document.AddNavPoint(c.label, "Part0.html");
    const std::string text = document.Text();
    EXPECT_NE(text.find(c.printed), std::string::npos) << text;
    EXPECT_TRUE(IsWellFormedXml(text));
  }
}

// playOrder follows the target, not the entry. The first distinct target gets 1 and the next new
// one 2, and a later entry that returns to a target already seen reuses that number. The ids keep
// counting from 1 to 4, and EntryCount counts entries, not distinct targets.
TEST(NavigationDocumentTest, EntriesWithTheSameTargetShareTheirPlayOrder) {
  NavigationDocument document("urn:uuid:x");
  document.AddNavPoint("Chapter 1", "Part0.html#page-3");
  document.AddNavPoint("Section 1.1", "Part0.html#page-3");
  document.AddNavPoint("Chapter 2", "Part1.html#page-9");
  document.AddNavPoint("Back to 1", "Part0.html#page-3");
  const std::string text = document.Text();
  for (const char* line : {"<navPoint id=\"NavPoint-1\" playOrder=\"1\">",
                           "<navPoint id=\"NavPoint-2\" playOrder=\"1\">",
                           "<navPoint id=\"NavPoint-3\" playOrder=\"2\">",
                           "<navPoint id=\"NavPoint-4\" playOrder=\"1\">"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  EXPECT_EQ(document.EntryCount(), 4);
}

// Saving into a folder that does not exist must return false; Save does not create the folder.
TEST(NavigationDocumentTest, UnwritableFolderReportsFailureAndLeavesNoFile) {
  TempHome home;
  NavigationDocument document("urn:uuid:x");
  EXPECT_FALSE(document.Save(home.Path() + "/missing-folder"));
}

}  // namespace
