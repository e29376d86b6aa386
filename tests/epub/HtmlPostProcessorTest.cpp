// The post-processing of the engine's content file into part files and "toc.ncx", on
// hand-written content files that show each rule.
#include "epub/HtmlPostProcessor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "epub/PostProcessFailure.h"
#include "tests/epub/EpubFixtures.h"
#include "tests/testsupport/TempHome.h"

namespace fs = std::filesystem;

namespace {

// Passed to every processor. The outline test checks that it is copied into the dtb:uid meta of
// toc.ncx.
constexpr const char* kIdentifier = "urn:uuid:00000000-0000-4000-8000-000000000000";

class HtmlPostProcessorTest : public ::testing::Test {
 protected:
  std::string Scratch() const { return home_.Path() + "/scratch"; }
  std::string Oebps() const { return Scratch() + "/OEBPS/"; }
  // Part files are numbered from 0, as Part0.html, Part1.html and so on.
  std::string Part(int n) const { return ReadFile(Oebps() + "Part" + std::to_string(n) + ".html"); }
  bool HasPart(int n) const { return fs::exists(Oebps() + "Part" + std::to_string(n) + ".html"); }

  // Writes the content file of Report.pdf and runs the post-processor over it.
  int32_t Run(const std::string& content, const std::string& book = "Report.pdf") {
    // WriteEngineFiles leaves images empty, so pictures a test puts in images_ before calling Run
    // are handed over here.
    EngineFiles files = WriteEngineFiles(Scratch(), book, content);
    files.images = images_;
    // The processor is kept after Run so tests can query Pages() and PartCount(). Run returns 1
    // when the whole content was processed and 0 when it stopped early, as the failure tests show.
    processor_ = std::make_unique<HtmlPostProcessor>(Scratch(), files, kIdentifier);
    return processor_->Run();
  }

  TempHome home_;
  std::vector<std::string> images_;  // the engine's pictures for the next Run
  std::unique_ptr<HtmlPostProcessor> processor_;
};

TEST_F(HtmlPostProcessorTest, WorkedExampleIsWrittenByteForByte) {
  const std::string page2 =
      "<A name=2></a><IMG src=\"Report-2_1.jpg\"><br>\n"
      "<b>12</b><br>\n"
      "Chapter One<br>\n"
      "First line of text<br>\n"
      "Second line<br>\n"
      "<b>13</b><br>\n";
  // Page 1 has no lines, so its chunk is only the anchor paragraph and an empty paragraph. On page
  // 2 the image line is kept. The bold 12 before "Chapter One" is a page number, and it is dropped
  // together with that running head. The bold 13 on the last line is a footer and is dropped too.
  ASSERT_EQ(Run(MakeContentFile({MakePage(1, {}), page2})), 1);

  const std::string expected =
      std::string(HtmlPostProcessor::kPartHead) +
      "<p><a id=\"page-1\"></a></p><p></p>\r\n"
      "<p><a id=\"page-2\"></a></p><p><img src=\"Report-2_1.jpg\" alt=\"\" /></p>"
      "<p>First line of text</p><p>Second line</p><p></p>\r\n" +
      std::string(HtmlPostProcessor::kPartTail);
  EXPECT_EQ(Part(0), expected);
  // Both short pages fit in the first part, so no second part exists.
  EXPECT_FALSE(HasPart(1));
  ASSERT_NE(processor_->Pages().Find(2), nullptr);
  // Pages maps a page number to its part file and anchor.
  EXPECT_EQ(*processor_->Pages().Find(2), "Part0.html#page-2");
  EXPECT_EQ(processor_->PartCount(), 1);
}

TEST_F(HtmlPostProcessorTest, RunningHeadersAndPageNumbersAreRemovedOnlyWhenTheyMatch) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::vector<std::string> images;
    const char* paragraphs;  // after the anchor paragraph
  };
  // The header rule looks at the first two text lines after any image line. A bold number, arabic
  // or roman in either case, is dropped together with its neighbouring line, while a bold word
  // keeps both lines. The footer rule drops a bold number only when it is the last line. A bold
  // number anywhere else stays.
  const Case cases[] = {
      {"number then title after an image line",
       {"<b>12</b>", "Chapter title", "Body"},
       {"Report-1_1.jpg"},
       "<p><img src=\"Report-1_1.jpg\" alt=\"\" /></p><p>Body</p><p></p>"},
      {"title then roman number", {"Running head", "<b>XIV</b>", "Body"}, {}, "<p>Body</p><p></p>"},
      {"lower-case roman header (case ignored)",
       {"<b>iv</b>", "Title", "Body"},
       {},
       "<p>Body</p><p></p>"},
      {"bold word is no page number",
       {"<b>Intro</b>", "Title", "Body"},
       {},
       "<p><b>Intro</b></p><p>Title</p><p>Body</p><p></p>"},
      {"number on the third line is kept",
       {"Body", "More", "<b>3</b>", "Last"},
       {},
       "<p>Body</p><p>More</p><p><b>3</b></p><p>Last</p><p></p>"},
      {"last line lower-case roman footer",
       {"Body", "Text", "<b>xiv</b>"},
       {},
       "<p>Body</p><p>Text</p><p></p>"},
      {"last line bold word stays",
       {"Body", "Text", "<b>Note</b>"},
       {},
       "<p>Body</p><p>Text</p><p><b>Note</b></p><p></p>"},
      {"header and footer on one page",
       {"<b>7</b>", "Title", "Body", "<b>8</b>"},
       {},
       "<p>Body</p><p></p>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Run(MakeContentFile({MakePage(1, c.lines, c.images)})), 1);
    // Every body is the anchor paragraph, the kept paragraphs ending with an empty one, and one CR
    // LF.
    EXPECT_EQ(PartBody(Part(0)),
              std::string("<p><a id=\"page-1\"></a></p>") + c.paragraphs + "\r\n");
  }
}

TEST_F(HtmlPostProcessorTest, PartsAreSplitAtTheSizeLimit) {
  // 144 + 60000 + 2 fits into one part; adding the next 60000 would exceed 102400.
  auto page = [](int n) {
    std::string anchor = "<A name=" + std::to_string(n) + "></a>";
    // The processed chunk: "<p>" anchor "</p>" + "<p>" text "</p>" = 60000 bytes.
    const std::size_t processedOverhead = std::string("<p><a id=\"page-1\"></a></p><p></p>").size();
    // The measured overhead string is 3 + 15 + 4 + 4 + 7 = 33 bytes. With a one-digit page number
    // the anchor paragraph is just as long, so 59967 'x' bytes make the processed chunk exactly
    // 60000.
    return anchor + std::string(60000 - processedOverhead, 'x');
  };
  ASSERT_EQ(Run(MakeContentFile({page(1), page(2), page(3)})), 1);
  for (int n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    const std::string part = Part(n);
    // The extra 16 bytes are the part tail. A second chunk would take a part to 144 + 2 × 60002 =
    // 120148 bytes, which is over 102400, so each page gets a part of its own.
    EXPECT_EQ(part.size(), 144u + 60000u + 2u + 16u);
    EXPECT_NE(part.find("id=\"page-" + std::to_string(n + 1) + "\""), std::string::npos);
    EXPECT_EQ(*processor_->Pages().Find(n + 1),
              "Part" + std::to_string(n) + ".html#page-" + std::to_string(n + 1));
  }
  EXPECT_FALSE(HasPart(3));
  EXPECT_EQ(processor_->PartCount(), 3);
}

TEST_F(HtmlPostProcessorTest, ManySmallPagesFillPartsWithoutLosingOrMisplacingAny) {
  std::vector<std::string> pages;
  const std::string line(700, 'a');
  // Each of these pages takes over 700 bytes once processed, so the 400 pages alone fill at least
  // three parts.
  for (int n = 1; n <= 400; ++n) pages.push_back(MakePage(n, {line, "page " + std::to_string(n)}));
  // One page larger than the limit goes whole into a part of its own.
  pages.push_back(MakePage(401, {std::string(150000, 'b')}));
  pages.push_back(MakePage(402, {"after the big one"}));
  ASSERT_EQ(Run(MakeContentFile(pages)), 1);

  const int32_t parts = processor_->PartCount();
  ASSERT_GT(parts, 3);
  int expectedPage = 1;
  for (int n = 0; n < parts; ++n) {
    const std::string part = Part(n);
    const bool holdsBigPage = part.find("page-401\"") != std::string::npos;
    if (!holdsBigPage) {
      // Except for the oversized page, no part may pass the limit plus the tail.
      EXPECT_LE(part.size(), 102400u + 16u) << "Part" << n;
    }
    // Every anchor of the part is recorded as being in this part, in page order.
    for (std::size_t at = part.find("<a id=\"page-"); at != std::string::npos;
         at = part.find("<a id=\"page-", at + 1)) {
      // The 12 characters of `<a id="page-` are skipped, and stoi stops at the closing quote.
      const int page = std::stoi(part.substr(at + 12));
      EXPECT_EQ(page, expectedPage++);
      ASSERT_NE(processor_->Pages().Find(page), nullptr);
      EXPECT_EQ(*processor_->Pages().Find(page),
                "Part" + std::to_string(n) + ".html#page-" + std::to_string(page));
    }
  }
  // Reaching 403 means all 402 anchors were found once each, in increasing order across the parts.
  EXPECT_EQ(expectedPage, 403);
  // The oversized page starts the second-to-last part, and page 402 starts the last one. So the
  // big page shares its part with no other page.
  EXPECT_EQ(PartBody(Part(parts - 2)).find("<p><a id=\"page-401\"></a></p>"), 0u);
  EXPECT_EQ(PartBody(Part(parts - 1)).find("<p><a id=\"page-402\"></a></p>"), 0u);
}

TEST_F(HtmlPostProcessorTest, SeveralAnchorsInOneChunkAdvanceTheNumberByTwo) {
  const std::string twoAnchors = "<A name=3></a>first<br>\n<A name=4></a>second<br>\n";
  // The third chunk has two anchors and no separator between them, so it is one chunk that is
  // preceded by two pages.
  ASSERT_EQ(Run(MakeContentFile(
                {MakePage(1, {"one"}), MakePage(2, {"two"}), twoAnchors, MakePage(5, {"five"})})),
            1);
  const std::string body = PartBody(Part(0));
  // S = 2 pages before the chunk: its anchors become page-3 and page-5.
  EXPECT_NE(body.find("<p><a id=\"page-3\"></a></p><p>first</p><p><a id=\"page-5\"></a>second</p>"),
            std::string::npos)
      << body;
  EXPECT_EQ(*processor_->Pages().Find(3), "Part0.html#page-3");
  EXPECT_EQ(*processor_->Pages().Find(5), "Part0.html#page-5");
  // No anchor ever gets number 4, so nothing is recorded for page 4.
  EXPECT_EQ(processor_->Pages().Find(4), nullptr);
}

TEST_F(HtmlPostProcessorTest, OutlineBecomesTheNavigationDocument) {
  const std::string outline =
      "<A name=\"outline\"></a><h1>Document Outline</h1>\n"
      "<ul><li><A href=\"Reports.html#3\">Chapter 1</A>\n"
      "<ul><li><A href=\"Reports.html#2\">Section 1.1 &amp; more</A>\n"
      "<li>Unlinked item\n"
      "</ul><li><A href=\"Reports.html#9\">Beyond the last page</A>\n"
      "<li><A href=\"Reports.html#0\">Unresolved</A>\n"
      "</ul>";
  // Links to "Reports.html#N" are resolved through Pages. "#9" is past the last page and points to
  // page 3, "#0" points to page 1, and the unlinked item gives no point. NavPoints reads only
  // direct children of navMap, so finding "Section 1.1" there shows the nested list is written as
  // a flat list.
  ASSERT_EQ(Run(MakeContentFile(
                {MakePage(1, {"one"}), MakePage(2, {"two"}), MakePage(3, {"three"})}, outline)),
            1);
  using Points = std::vector<std::pair<std::string, std::string>>;
  const std::string ncx = ReadFile(Oebps() + "toc.ncx");
  EXPECT_EQ(NavPoints(ncx), (Points{{"Chapter 1", "Part0.html#page-3"},
                                    {"Section 1.1 &amp; more", "Part0.html#page-2"},
                                    {"Beyond the last page", "Part0.html#page-3"},
                                    {"Unresolved", "Part0.html#page-1"}}));
  EXPECT_NE(ncx.find("<meta name=\"dtb:uid\" content=\"" + std::string(kIdentifier) + "\" />"),
            std::string::npos);
  // The outline section becomes the navigation document only: none of its text reaches the part
  // file.
  EXPECT_EQ(Part(0).find("outline"), std::string::npos);
  EXPECT_EQ(Part(0).find("Chapter"), std::string::npos);
}

TEST_F(HtmlPostProcessorTest, OutlineWithoutLinksLeavesTheFallbackDocument) {
  // An empty navigation map is not a valid NCX: the fallback lists the title page and parts.
  const std::string outline =
      "<A name=\"outline\"></a><h1>Document Outline</h1>\n<ul><li>No link\n<li>None\n</ul>";
  ASSERT_EQ(Run(MakeContentFile({MakePage(1, {"one"})}, outline)), 1);
  using Points = std::vector<std::pair<std::string, std::string>>;
  // Without links there are no points. The fallback points are named "titlepage" and "Part" plus
  // the part number.
  EXPECT_EQ(NavPoints(ReadFile(Oebps() + "toc.ncx")),
            (Points{{"titlepage", "titlepage.html"}, {"Part0", "Part0.html"}}));
}

TEST_F(HtmlPostProcessorTest, ContentWithoutPagesGivesNoPartAndATitlePageOnlyNavigation) {
  // A content file with no pages produces no part file, and navigation lists only the title page.
  ASSERT_EQ(Run(MakeContentFile({})), 1);
  EXPECT_FALSE(HasPart(0));
  using Points = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(NavPoints(ReadFile(Oebps() + "toc.ncx")), (Points{{"titlepage", "titlepage.html"}}));
}

TEST_F(HtmlPostProcessorTest, FallbackNavigationListsTheTitlePageAndEveryPart) {
  std::vector<std::string> pages;
  // Each page is over 60000 bytes once processed, so each gets its own part, and the fallback
  // lists the parts in order after the title page.
  for (int n = 1; n <= 3; ++n) pages.push_back(MakePage(n, {std::string(60000, 'x')}));
  ASSERT_EQ(Run(MakeContentFile(pages)), 1);
  using Points = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(NavPoints(ReadFile(Oebps() + "toc.ncx")), (Points{{"titlepage", "titlepage.html"},
                                                              {"Part0", "Part0.html"},
                                                              {"Part1", "Part1.html"},
                                                              {"Part2", "Part2.html"}}));
}

TEST_F(HtmlPostProcessorTest, MissingContentFileWritesNothing) {
  fs::create_directories(Oebps());
  EngineFiles files;
  // This path is never written, so the content file is missing.
  files.content = Scratch() + "-engine/Reports.html";
  HtmlPostProcessor processor(Scratch(), files, kIdentifier);
  // Unlike a failure in the page loop, a missing content file writes neither parts nor toc.ncx.
  EXPECT_EQ(processor.Run(), 0);
  EXPECT_FALSE(HasPart(0));
  EXPECT_FALSE(fs::exists(Oebps() + "toc.ncx"));
}

TEST_F(HtmlPostProcessorTest, ContentWithoutBodyRaisesBodyException) {
  HtmlPostProcessor processor(
      Scratch(),
      WriteEngineFiles(Scratch(), "Report.pdf", "<HTML><HEAD></HEAD>no body here<hr>\r\n</HTML>"),
      kIdentifier);
  try {
    processor.Run();
    FAIL() << "no failure raised";
  } catch (const PostProcessFailure& failure) {
    EXPECT_STREQ(failure.what(), "body exception");
  }
  EXPECT_FALSE(HasPart(0));
}

TEST_F(HtmlPostProcessorTest, FailureInThePageLoopKeepsThePartsWrittenSoFar) {
  // An image tag right after the anchor without a line end cannot be skipped.
  const std::string broken = "<A name=2></a><IMG src=\"Report-2_1.jpg\">";
  // Run stops at the broken chunk and returns 0. Page 3 comes after it and is never processed.
  ASSERT_EQ(Run(MakeContentFile({MakePage(1, {"one"}), broken, MakePage(3, {"three"})})), 0);
  const std::string body = PartBody(Part(0));
  EXPECT_EQ(body, "<p><a id=\"page-1\"></a></p><p>one</p><p></p>\r\n");
  EXPECT_EQ(processor_->Pages().Count(), 1u);
  // The fallback navigation is still written.
  EXPECT_EQ(NavPoints(ReadFile(Oebps() + "toc.ncx")).size(), 2u);
}

TEST_F(HtmlPostProcessorTest, ImagesOfBooksWithUnsafeNamesAreRenamedWithTheirTags) {
  const std::string book = "Tom & Jerry's \"best\".pdf";
  const std::string engineImage = "Tom & Jerry's \"best\"-1_1.jpg";
  images_.push_back(EngineFolder(Scratch()) + engineImage);
  WriteFile(images_.back(), "jpeg bytes");
  ASSERT_EQ(Run(MakeContentFile({MakePage(1, {"one"}, {engineImage})}), book), 1);
  // Each blank, "&", apostrophe and double quote becomes "_": "Tom & Jerry's \"best\"" gives
  // "Tom___Jerry_s__best_".
  const std::string safe = "Tom___Jerry_s__best_-1_1.jpg";
  EXPECT_TRUE(fs::exists(Oebps() + safe));
  EXPECT_FALSE(fs::exists(Oebps() + engineImage));
  // The picture is moved, not copied: nothing is left in the engine folder or under the old name
  // in OEBPS.
  EXPECT_FALSE(fs::exists(images_.back()));
  EXPECT_EQ(ReadFile(Oebps() + safe), "jpeg bytes");
  // The image tag in the part uses the new name as well.
  EXPECT_NE(Part(0).find("<img src=\"" + safe + "\" alt=\"\" />"), std::string::npos);
}

}  // namespace
