/*
 * Tests the conversion of lenient HTML into the MOBI markup subset, and the charset helpers, by
 * passing small HTML strings through MobiMarkup::Convert and checking the resulting text and
 * document fields. Convert builds a MobiMarkup whose image lookup maps a src to a record number.
 * Body cuts out the markup between the first <body> and the last </body>, so most checks ignore
 * the generated head. The table of cases fixes how stray characters, tags and white space are
 * normalized. The single tests trace filepos links, the guide's contents entry, title and meta
 * decoding, the choice of cover and UTF-8 repair.
 */
#include "mobi/MobiMarkup.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "mobi/HtmlCharset.h"

namespace {

// The markup between <body> and </body>.
std::string Body(const std::string& text) {
  std::size_t start = text.find("<body>");
  std::size_t end = text.rfind("</body>");
  // When either tag is absent this returns a sentinel that no case expects, so the comparison
  // fails and prints it.
  if (start == std::string::npos || end == std::string::npos) return "<no body>";
  // 6 is the length of "<body>", so the slice starts right after it; for "<body>x</body>" start is
  // 0 and end is 7, giving substr(6, 1), which is "x".
  return text.substr(start + 6, end - start - 6);
}

// Each call builds a fresh converter, so no state carries from one conversion to the next.
MobiDocument Convert(const std::string& html, bool keepWhitespace = false,
                     std::map<std::string, uint32_t> images = {}) {
  // The lambda captures its own copy of images. A src missing from the map yields 0, which the
  // converter treats as an image the book lacks: missing_image_dropped expects the tag to vanish.
  MobiMarkup markup(keepWhitespace, [images](const std::string& src) -> uint32_t {
    auto it = images.find(src);
    return it == images.end() ? 0 : it->second;
  });
  return markup.Convert(html);
}

// One row of the lenient-markup table. name becomes the test's suffix through the lambda at the
// end of the instantiation, so it must be unique and made only of letters, digits and underscores.
struct MarkupCase {
  const char* name;
  const char* html;
  bool keepWhitespace;
  const char* body;
};

class LenientMarkup : public ::testing::TestWithParam<MarkupCase> {};

TEST_P(LenientMarkup, GivesTheMobiSubset) {
  const MarkupCase& c = GetParam();
  EXPECT_EQ(Body(Convert(c.html, c.keepWhitespace).text), c.body);
}

// Each row pairs raw HTML with the exact expected body. For example, misnested_inline closes <i>
// before </b> and reopens it afterwards, a trailing <hr> in page_breaks leaves no break, and
// white_space_kept drops the empty named anchor but keeps every CR LF.
INSTANTIATE_TEST_SUITE_P(
    Cases, LenientMarkup,
    ::testing::Values(
        MarkupCase{"stray_less_than", "a < b and a<b<br>x<", false, "a &lt; b and a&lt;b<br/>x&lt;"},
        MarkupCase{"bare_ampersands", "&amp; &#233; &#x20AC; & x &nope AT&T", false,
                   "&amp; &#233; &#x20AC; &amp; x &amp;nope AT&amp;T"},
        MarkupCase{"upper_case_tags", "<B>x</B><BR><I>y</I><P ALIGN=center>z</P>", false,
                   "<b>x</b><br/><i>y</i><p>z</p>"},
        MarkupCase{"unclosed_at_the_end", "<b>bold <i>both", false, "<b>bold <i>both</i></b>"},
        MarkupCase{"misnested_inline", "<b><i>x</b>y</i>", false, "<b><i>x</i></b><i>y</i>"},
        MarkupCase{"end_tag_without_start", "a</b></p></i>b", false, "ab"},
        MarkupCase{"paragraphs_close_each_other", "<p>a<p>b<div>c</div>", false,
                   "<p>a</p><p>b</p><p>c</p>"},
        MarkupCase{"html4_relatives", "<strong>s</strong><em>e</em><ol><li>1<li>2</ol>", false,
                   "<b>s</b><i>e</i><ul><li>1</li><li>2</li></ul>"},
        MarkupCase{"unknown_tags_keep_text", "<span class=x>t</span><font color=red>u</font>",
                   false, "tu"},
        MarkupCase{"script_and_style_dropped",
                   "x<script>if (a<b) {}</script><STYLE>p{}</STYLE>y", false, "xy"},
        MarkupCase{"comments_dropped", "a<!-- <b>not bold</b> -->b", false, "ab"},
        MarkupCase{"page_breaks", "a<hr>b<HR><hr>c<hr>\r\n", false,
                   "a<mbp:pagebreak/>b<mbp:pagebreak/><mbp:pagebreak/>c"},
        MarkupCase{"break_ends_open_formatting", "<b>a<hr>b", false, "<b>a</b><mbp:pagebreak/>b"},
        MarkupCase{"white_space_collapsed", "a\r\n  b<br>\r\n  c <b> d </b> e\r\n", false,
                   "a b<br/>c <b>d </b>e"},
        MarkupCase{"white_space_kept", "a\r\n  b<br>\r\n  c<hr>\r\n<A name=2></a>d<hr>\r\n", true,
                   "a\r\n  b<br/>\r\n  c<mbp:pagebreak/>\r\nd"},
        MarkupCase{"table_cells_apart", "<table><tr><td>a</td><td>b</td></tr></table>", false,
                   "<p>a b</p>"},
        MarkupCase{"link_to_missing_anchor", "<a href=\"#nowhere\">x</a>", false, "x"},
        MarkupCase{"link_to_other_file", "<a href=\"other.html#1\">x</a>", false, "x"},
        MarkupCase{"external_link", "<a href=\"http://e.org/?a=1&amp;b=2\">x</a>", false,
                   "<a href=\"http://e.org/?a=1&amp;b=2\">x</a>"},
        MarkupCase{"missing_image_dropped", "a<IMG SRC=missing.jpg>b", false, "ab"},
        MarkupCase{"control_characters_dropped", "a\x01\x02" "b\tc", false, "ab c"},
        MarkupCase{"tag_never_closed", "a <b c=\"d\" x", false, "a &lt;b c=\"d\" x"}),
    [](const ::testing::TestParamInfo<MarkupCase>& info) { return info.param.name; });

// The 10 digits after "filepos=" at `at`.
std::size_t FileposAt(const std::string& text, std::size_t at) {
  // 8 is the length of "filepos=". The digits have a fixed width, so no delimiter is needed.
  // std::stoul throws if no digits stand there.
  return std::stoul(text.substr(at + 8, MobiMarkup::kFileposDigits));
}

TEST(MobiMarkup, LinksPointAtTheirAnchorsWhereverTheyStand) {
  // A backward link, a forward link and one to an id: each filepos lands on the anchor's spot.
  std::string html =
      "<body><a name=\"top\"></a>Start <a href=\"#end\">down</a><br>"
      "<p id=\"middle\">Middle <a href=\"#top\">up</a></p>"
      "<a name=\"end\"></a>End <a href=\"#middle\">mid</a></body>";
  MobiDocument document = Convert(html);
  const std::string& text = document.text;
  EXPECT_EQ(document.links, 3u);
  std::map<std::string, std::string> expected{
      {"down", "End "}, {"up", "Start "}, {"mid", "<p>Middle"}};
  std::size_t at = 0;
  int seen = 0;
  // For each filepos, the label is the text between the link's closing '>' and the next '<'. The
  // map turns that label into the text expected at the offset the link names.
  while ((at = text.find("filepos=", at)) != std::string::npos) {
    std::size_t offset = FileposAt(text, at);
    std::size_t labelStart = text.find('>', at) + 1;
    std::string label = text.substr(labelStart, text.find('<', labelStart) - labelStart);
    ASSERT_TRUE(expected.count(label)) << label;
    EXPECT_EQ(text.compare(offset, expected[label].size(), expected[label]), 0)
        << label << " lands on: " << text.substr(offset, 20);
    // Step past this match so that the next find reaches the following link instead of returning
    // the same one forever.
    at += 8;
    ++seen;
  }
  EXPECT_EQ(seen, 3);
}

TEST(MobiMarkup, OutlineBecomesTheGuidesTableOfContents) {
  std::string html =
      "<BODY><A name=1></a>one<br>\r\n<hr>\r\n<A name=\"outline\"></a><h1>Document Outline</h1>"
      "\r\n<ul><li><A href=\"#1\">Chapter</A>\r\n</ul><hr>\r\n</BODY>";
  MobiDocument document = Convert(html);
  // The guide must sit inside the head, before </head>. Its filepos must equal
  // document.tableOfContents, which in turn must point at the outline's <h1>.
  std::size_t guide = document.text.find("<guide><reference type=\"toc\" title=\"Table of "
                                         "Contents\" filepos=");
  ASSERT_NE(guide, std::string::npos);
  EXPECT_LT(guide, document.text.find("</head>"));
  ASSERT_NE(document.tableOfContents, std::string::npos);
  EXPECT_EQ(FileposAt(document.text, document.text.find("filepos=", guide)),
            document.tableOfContents);
  EXPECT_EQ(document.text.compare(document.tableOfContents, 4, "<h1>"), 0);

  // Without an outline there is no guide entry.
  EXPECT_EQ(Convert("<body>x</body>").text.find("<guide>"), std::string::npos);
}

TEST(MobiMarkup, TitleAndMetaEntriesAreDecoded) {
  std::string html =
      "<HTML><HEAD><TITLE>Tom &amp; Jerry <The Book></TITLE>"
      "<META NAME=\"Author\" CONTENT=\"J&eacute;r&ocirc;me\"><META name=\"subject\" "
      "content=\"Cats\">"
      "<META http-equiv=\"Content-Type\" content=\"text/html\"></HEAD><BODY>x</BODY></HTML>";
  MobiDocument document = Convert(html);
  // The entity in the title is decoded, and the literal angle-bracketed words survive as text.
  // Meta names come back lower-cased. The http-equiv Content-Type entry is not counted, so there
  // are two entries.
  EXPECT_EQ(document.title, "Tom & Jerry <The Book>");
  ASSERT_EQ(document.meta.size(), 2u);
  EXPECT_EQ(document.meta[0].name, "author");
  // The named entities in CONTENT come back as their UTF-8 bytes.
  EXPECT_EQ(document.meta[0].content, "J\xC3\xA9r\xC3\xB4me");
  EXPECT_EQ(document.meta[1].name, "subject");
  EXPECT_EQ(Body(document.text), "x");
}

TEST(MobiMarkup, CoverIsTheFirstExistingImageOfPageOne) {
  std::map<std::string, uint32_t> images{{"b.jpg", 1}, {"c.jpg", 2}};
  struct {
    const char* html;
    uint32_t cover;
  } cases[] = {
      {"<A name=1></a><IMG src=\"missing.jpg\"><IMG src=\"b.jpg\"><hr><A name=2></a>"
       "<IMG src=\"c.jpg\"><hr>",
       1},
      {"<A name=1></a>text only<hr><A name=2></a><IMG src=\"c.jpg\"><hr>", 0},
      {"<A name=1></a><IMG src=\"c.jpg\"><IMG src=\"b.jpg\"><hr>", 2},
  };
  // Traced: the first case skips missing.jpg, whose lookup gives 0, and takes b.jpg, which is 1.
  // The second case has no picture on page one, so the cover is 0 even though page two holds
  // c.jpg. The third case takes the first picture, c.jpg, which is 2.
  for (const auto& c : cases) {
    MobiDocument document = Convert(c.html, false, images);
    EXPECT_EQ(document.coverImage, c.cover) << c.html;
  }
  // The missing image leaves no tag. The cover still appears in the text as record 1, with
  // recindex zero-padded to five digits. Only the <hr> between the two pages becomes a page break.
  EXPECT_EQ(Body(Convert(cases[0].html, false, images).text),
            "<img recindex=\"00001\" /><mbp:pagebreak/><img recindex=\"00002\" />");
}

TEST(HtmlCharset, EveryInputBecomesValidUtf8) {
  struct {
    const char* name;
    std::string html;
    std::string expected;
  } cases[] = {
      {"declared latin1",
       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-8859-1\">caf\xE9",
       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-8859-1\">caf\xC3\xA9"},
      {"declared windows-1252", "<meta charset=\"windows-1252\">\x93q\x94",
       "<meta charset=\"windows-1252\">\xE2\x80\x9Cq\xE2\x80\x9D"},
      {"utf8 kept", "caf\xC3\xA9 \xF0\x9F\x93\x96", "caf\xC3\xA9 \xF0\x9F\x93\x96"},
      {"byte order mark dropped", "\xEF\xBB\xBFx", "x"},
      {"invalid bytes replaced", "a\xFF" "b\xC3", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
      {"surrogate replaced", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  // FindDeclaredCharset reads the charset named in a meta tag, and ConvertToUtf8 transcodes with
  // it. Without one, valid UTF-8 passes through and a leading byte order mark goes. A stray byte,
  // a truncated sequence and each byte of an encoded surrogate each become U+FFFD.
  for (const auto& c : cases)
    EXPECT_EQ(ConvertToUtf8(c.html, FindDeclaredCharset(c.html)), c.expected) << c.name;
}

}  // namespace
