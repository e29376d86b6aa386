// The reflowed ePub from flows built in code, read back with minizip and TinyXML and checked
// with epubcheck where it is installed.
#include "epub/ReflowedEpubWriter.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "epub/XmlText.h"
#include "platform/FileSystem.h"
#include "tests/epub/EpubReader.h"
#include "tests/testsupport/FlowFixtures.h"
#include "tests/testsupport/TempHome.h"

namespace {

// What one write produced: the writer's result and message read while it still existed, whether
// the file exists after the writer is gone, and the archive read back when it does.
struct WrittenBook {
  FlowBookResult result = FlowBookResult::kUnfinished;
  std::string message;
  bool exists = false;
  ZipArchiveInfo archive;

  // Names are looked up under OEBPS/. A found entry is returned as a reference into the archive,
  // valid only as long as this WrittenBook. A missing one gives a static empty string, so callers
  // test emptiness instead of null.
  const std::string& Entry(const std::string& name) const {
    static const std::string kNone;
    const ZipEntryInfo* entry = archive.Find("OEBPS/" + name);
    return entry ? entry->data : kNone;
  }
};

class ReflowedEpubTest : public ::testing::Test {
 protected:
  std::string BookPath() const { return home_.Path() + "/book.epub"; }

  // The writer lives in an inner scope, and its result and message are read inside it. Whether the
  // file exists is checked only after the destructor has run, which is when an unfinished writer's
  // file disappears.
  WrittenBook Write(const FixtureBook& book, FlowBookOptions options = {}) {
    WrittenBook written;
    {
      CReflowedEpubWriter writer(BookPath(), std::move(options));
      Replay(book, writer);
      written.result = writer.Result();
      written.message = writer.Message();
    }
    written.exists = PathExists(BookPath());
    // The archive is read only when the file exists; otherwise it stays default-constructed.
    if (written.exists) written.archive = ReadZipArchive(BookPath());
    return written;
  }

  TempHome home_;
};

// Returns a copy of the fixture with this name. An unknown name records a non-fatal failure and
// returns an empty book, so the test carries on.
FixtureBook Fixture(const std::string& name) {
  for (FixtureBook& book : FixtureBooks())
    if (book.name == name) return book;
  ADD_FAILURE() << "no fixture " << name;
  return {};
}

// The builder's blocks are moved out, so the builder holds none afterwards. A document without a
// file name gets "book", which the metadata test shows the title falls back on.
FixtureBook OnePageBook(FlowBuilder& flow, DocumentContent document = {}) {
  FixtureBook book;
  book.document = std::move(document);
  if (book.document.fileName.empty()) book.document.fileName = "book";
  book.blocks = std::move(flow.blocks);
  return book;
}

// The hrefs of the spine's items, in order.
std::vector<std::string> Spine(const WrittenBook& book) {
  // Parses content.opf, maps every manifest item id to its href, then turns each itemref's idref
  // into an href in spine order. An opf without a root element gives an empty list, and an idref
  // missing from the manifest maps to an empty href through the map's operator[].
  TiXmlDocument opf;
  opf.Parse(book.Entry("content.opf").c_str(), nullptr, TIXML_ENCODING_UTF8);
  std::map<std::string, std::string> hrefs;
  std::vector<std::string> spine;
  const TiXmlElement* package = opf.RootElement();
  if (!package) return spine;
  for (const TiXmlElement* item = package->FirstChildElement("manifest")->FirstChildElement("item");
       item; item = item->NextSiblingElement("item"))
    hrefs[item->Attribute("id")] = item->Attribute("href");
  for (const TiXmlElement* ref = package->FirstChildElement("spine")->FirstChildElement("itemref");
       ref; ref = ref->NextSiblingElement("itemref"))
    spine.push_back(hrefs[ref->Attribute("idref")]);
  return spine;
}

// The spine's entries without the title page and the cover, in reading order.
std::vector<std::string> TextParts(const WrittenBook& book) {
  std::vector<std::string> parts;
  for (const std::string& href : Spine(book))
    if (href != "titlepage.xhtml" && href != "cover.xhtml") parts.push_back(href);
  return parts;
}

// Everything from the body tag on, or empty when there is none; the head is cut off so its title
// does not count as words of the book.
std::string Body(const std::string& xhtml) {
  const std::size_t body = xhtml.find("<body>");
  return body == std::string::npos ? std::string() : xhtml.substr(body);
}

// Joins the words of every text part's body in spine order, to compare them with the flow's words.
std::vector<std::string> BookWords(const WrittenBook& book) {
  std::vector<std::string> words;
  for (const std::string& part : TextParts(book)) {
    const std::vector<std::string> more = MarkupWords(Body(book.Entry(part)));
    words.insert(words.end(), more.begin(), more.end());
  }
  return words;
}

// The flow's words as a book can carry them (characters XML forbids dropped).
std::vector<std::string> CleanFlowWords(std::vector<FlowBlock> blocks) {
  // Each text is cleaned the way the writer cleans it, so characters XML forbids do not count as
  // lost words. The blocks arrive by value, so the fixture itself is left untouched.
  for (FlowBlock& block : blocks) {
    block.marker = CleanXmlText(block.marker);
    for (FlowSpan& span : block.spans) span.text = CleanXmlText(span.text);
    for (std::string& line : block.lines) line = CleanXmlText(line);
  }
  return FlowWords(blocks);
}

// Concatenates every text node beneath the element in document order, descending into child
// elements; other kinds of node add nothing.
std::string Text(const TiXmlElement* element) {
  std::string text;
  for (const TiXmlNode* node = element->FirstChild(); node; node = node->NextSibling()) {
    if (node->ToText())
      text += node->Value();
    else if (node->ToElement())
      text += Text(node->ToElement());
  }
  return text;
}

// Pre-order, depth-first search: the element itself is checked before its children, and the first
// element whose id equals the given one wins.
const TiXmlElement* FindById(const TiXmlElement* element, const std::string& id) {
  if (const char* value = element->Attribute("id"); value && id == value) return element;
  for (const TiXmlElement* child = element->FirstChildElement(); child;
       child = child->NextSiblingElement())
    if (const TiXmlElement* found = FindById(child, id)) return found;
  return nullptr;
}

// What a link or navigation source leads to: "h1:Part One" for a heading, "page" for a page
// marker, "file" for a whole file; "" when the target does not exist.
std::string Target(const WrittenBook& book, const std::string& src) {
  // Splits at the first '#'. With no '#', substr up to npos takes the whole source as the file
  // name.
  const std::size_t hash = src.find('#');
  const std::string file = src.substr(0, hash);
  const std::string& text = book.Entry(file);
  // A file that is absent or empty counts as no target.
  if (text.empty()) return "";
  if (hash == std::string::npos) return "file";
  TiXmlDocument document;
  document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
  // The fragment is looked up by id anywhere in the file. Page markers are spans, so any span
  // reports "page". Any other element reports its tag and text, so an h1 holding Part One gives
  // "h1:Part One".
  const TiXmlElement* element = FindById(document.RootElement(), src.substr(hash + 1));
  if (!element) return "";
  if (std::string(element->Value()) == "span") return "page";
  return std::string(element->Value()) + ":" + Text(element);
}

// One navPoint of the ncx: its label, its content source and the navPoints nested in it.
struct NavEntry {
  std::string label, src;
  std::vector<NavEntry> children;
};

// Walks the navPoint children of parent and recurses into each one for its children. A label
// element without text becomes an empty label.
std::vector<NavEntry> NavPoints(const TiXmlElement* parent) {
  std::vector<NavEntry> entries;
  for (const TiXmlElement* point = parent->FirstChildElement("navPoint"); point;
       point = point->NextSiblingElement("navPoint")) {
    NavEntry entry;
    entry.label = point->FirstChildElement("navLabel")->FirstChildElement("text")->GetText()
                      ? point->FirstChildElement("navLabel")->FirstChildElement("text")->GetText()
                      : "";
    entry.src = point->FirstChildElement("content")->Attribute("src");
    entry.children = NavPoints(point);
    entries.push_back(std::move(entry));
  }
  return entries;
}

// The parsed document belongs to the caller so that the test can read its head afterwards; the
// entries hold copied strings.
std::vector<NavEntry> NavMap(const WrittenBook& book, TiXmlDocument& ncx) {
  ncx.Parse(book.Entry("toc.ncx").c_str(), nullptr, TIXML_ENCODING_UTF8);
  return NavPoints(ncx.RootElement()->FirstChildElement("navMap"));
}

// ---- every fixture: a valid book that keeps every word of its flow ----

class FixtureEpubTest : public ReflowedEpubTest,
                        public ::testing::WithParamInterface<std::string> {};

// For each fixture, writing must succeed and mimetype must be the archive's first entry, as the
// EPUB container format requires. Every XML entry must parse, and every XHTML part must stay
// within kPartLimit bytes and pass through CleanXmlText unchanged. The book's words must equal the
// flow's, in order. epubcheck runs last, and when it is not installed the test is skipped after
// all the other checks.
TEST_P(FixtureEpubTest, PassesEpubcheckAndKeepsEveryWord) {
  const FixtureBook book = Fixture(GetParam());
  const WrittenBook written = Write(book);
  ASSERT_EQ(written.result, FlowBookResult::kWritten) << written.message;
  ASSERT_TRUE(written.archive.readable);
  EXPECT_EQ(written.archive.entries.front().name, "mimetype");
  for (const ZipEntryInfo& entry : written.archive.entries) {
    SCOPED_TRACE(entry.name);
    const std::string& name = entry.name;
    if (name.ends_with(".xhtml") || name.ends_with(".ncx") || name.ends_with(".opf") ||
        name.ends_with(".xml")) {
      EXPECT_TRUE(IsWellFormedXml(entry.data));
    }
    if (name.ends_with(".xhtml")) {
      EXPECT_LE(entry.data.size(), CReflowedEpubWriter::kPartLimit);
      // A part that CleanXmlText leaves unchanged holds no forbidden character and no broken
      // UTF-8.
      EXPECT_EQ(CleanXmlText(entry.data), entry.data);
    }
  }
  EXPECT_EQ(BookWords(written), CleanFlowWords(book.blocks));

  const EpubcheckResult check = RunEpubcheck(BookPath());
  if (!check.ran) GTEST_SKIP() << "epubcheck is not installed";
  // Fatals, errors and warnings all count, so a warning alone fails the test.
  EXPECT_EQ(check.fatals + check.errors + check.warnings, 0) << check.output;
}

std::vector<std::string> FixtureNames() {
  std::vector<std::string> names;
  for (const FixtureBook& book : FixtureBooks()) names.push_back(book.name);
  return names;
}

// Each fixture becomes its own test named after it, so fixture names must be valid gtest test
// names.
INSTANTIATE_TEST_SUITE_P(Books, FixtureEpubTest, ::testing::ValuesIn(FixtureNames()),
                         [](const auto& info) { return info.param; });

// ---- parts ----

TEST_F(ReflowedEpubTest, PartsStayWithinTheLimitAndChaptersStartThem) {
  const FixtureBook book = Fixture("LongBook");
  const WrittenBook written = Write(book);
  ASSERT_EQ(written.result, FlowBookResult::kWritten) << written.message;
  const std::vector<std::string> parts = TextParts(written);
  ASSERT_GT(parts.size(), 30u);  // 30 chapters, and some of them need two parts

  std::string all;
  for (const std::string& part : parts) {
    const std::string& text = written.Entry(part);
    EXPECT_LE(text.size(), CReflowedEpubWriter::kPartLimit) << part;
    const std::string body = Body(text);
    // A chapter heading only ever opens its part.
    const std::size_t chapter = body.find("<h1");
    // A body starts with the six characters of "<body>" and one separating character, so a
    // chapter's h1 opening its part stands at offset 7. A heading anywhere else means a chapter
    // began in the middle of a part.
    if (chapter != std::string::npos) {
      EXPECT_EQ(chapter, 7u) << part;
    }
    // The search starts one past the first h1, so a second heading in the same part fails. When
    // there is none, npos + 1 wraps to 0 and the search finds nothing again.
    EXPECT_EQ(body.find("<h1", chapter + 1), std::string::npos) << part;
    all += body;
  }
  // Every ordinary paragraph lies whole inside one part.
  for (const FlowBlock& block : book.blocks) {
    // Only paragraphs of a single span under 10000 bytes are checked, since larger ones may be cut
    // across parts. The span text must appear verbatim in one part, so these paragraphs must hold
    // nothing that escaping would change.
    if (block.kind != FlowBlockKind::Paragraph || block.spans.size() != 1) continue;
    const std::string& text = block.spans.front().text;
    if (text.size() > 10000) continue;
    const bool whole = std::any_of(parts.begin(), parts.end(), [&](const std::string& part) {
      return written.Entry(part).find(text) != std::string::npos;
    });
    EXPECT_TRUE(whole) << text.substr(0, 60);
  }
}

// Entries compressed on the writer's own thread go into the archive in the order they were
// written: the archive is the same, byte for byte, as one written on one thread.
TEST_F(ReflowedEpubTest, SpareCoresGiveTheSameArchive) {
  // Both runs fix the identifier and the time, so spareCores is the only difference between them,
  // and the size check makes sure a book of some size is being compared.
  const FixtureBook book = Fixture("LongBook");
  std::string archives[2];
  for (bool spare : {false, true}) {
    FlowBookOptions options;
    options.identifier = "00000000-0000-4000-8000-000000000000";
    options.now = 1700000000;
    options.spareCores = spare;
    const WrittenBook written = Write(book, options);
    ASSERT_EQ(written.result, FlowBookResult::kWritten) << written.message;
    archives[spare ? 1 : 0] = ReadFile(BookPath());
  }
  EXPECT_GT(archives[0].size(), 100000u);
  // EXPECT_TRUE on == keeps gtest from printing two large binary archives when they differ.
  EXPECT_TRUE(archives[1] == archives[0]);
}

// Three blocks far above the part limit, and a list item reusing the words. The Japanese text has
// no blanks, so it may be cut only between characters. The words carry XML special characters and
// must be cut at blanks. The code has 9000 lines.
TEST_F(ReflowedEpubTest, BlocksLargerThanAPartAreCutBetweenWordsOrCharacters) {
  std::string japanese;
  while (japanese.size() < 250000) japanese += "吾輩は猫である。名前はまだ無い。";
  std::string words;
  while (words.size() < 250000) words += "word & <more> ";
  // Drops the last blank so the text ends in a word, which is what rejoining the pieces with
  // single blanks produces.
  words.pop_back();
  std::vector<std::string> lines(9000, "    int value = compute(a < b);");
  FlowBuilder flow;
  flow.Page(1).Paragraph(japanese).Paragraph(words).Code(lines).Item(1, "•", words);
  const WrittenBook written = Write(OnePageBook(flow));
  ASSERT_EQ(written.result, FlowBookResult::kWritten) << written.message;

  std::vector<std::string> paragraphs;
  std::string code;
  // Code keeps its blanks: read it as written.
  TiXmlBase::SetCondenseWhiteSpace(false);
  for (const std::string& part : TextParts(written)) {
    const std::string& text = written.Entry(part);
    ASSERT_LE(text.size(), CReflowedEpubWriter::kPartLimit) << part;
    ASSERT_EQ(CleanXmlText(text), text) << part;  // no character cut in two
    TiXmlDocument document;
    document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
    ASSERT_FALSE(document.Error()) << part;
    const TiXmlElement* body = document.RootElement()->FirstChildElement("body");
    for (const TiXmlElement* element = body->FirstChildElement(); element;
         element = element->NextSiblingElement()) {
      if (std::string(element->Value()) == "p") paragraphs.push_back(Text(element));
      if (std::string(element->Value()) == "pre") code += Text(element) + "\n";
    }
  }
  // The Japanese paragraph's pieces join to the whole; the other is cut at blanks only.
  std::string joined, spaced;
  // Pieces before the first one starting with "word" belong to the Japanese paragraph and join
  // with nothing between them. From there on every piece belongs to the words paragraph and
  // rejoins with one blank, since it was cut at a blank. The list item is an li, not a p, so it is
  // not collected.
  for (const std::string& piece : paragraphs) {
    if (piece.starts_with("word") || !spaced.empty())
      spaced += (spaced.empty() ? "" : " ") + piece;
    else
      joined += piece;
  }
  EXPECT_GT(paragraphs.size(), 6u);
  EXPECT_EQ(joined, japanese);
  EXPECT_EQ(spaced, words);
  TiXmlBase::SetCondenseWhiteSpace(true);
  std::string expectedCode;
  for (const std::string& line : lines) expectedCode += line + "\n";
  // Each pre gets one newline appended. That matches the expected text only if code is cut between
  // lines and every pre holds whole lines without a trailing newline.
  EXPECT_TRUE(code == expectedCode)
      << code.size() << " bytes of code, " << expectedCode.size() << " expected";
}

// ---- navigation ----

TEST_F(ReflowedEpubTest, OutlineKeepsItsNestingAndLandsOnHeadings) {
  const WrittenBook written = Write(Fixture("NestedOutline"));
  ASSERT_EQ(written.result, FlowBookResult::kWritten) << written.message;
  TiXmlDocument ncx;
  const std::vector<NavEntry> map = NavMap(written, ncx);

  ASSERT_EQ(map.size(), 3u);
  EXPECT_EQ(map[0].label, "Part One");
  // Target confirms that the entry lands on a heading of that level and text, not just on its
  // page.
  EXPECT_EQ(Target(written, map[0].src), "h1:Part One");
  ASSERT_EQ(map[0].children.size(), 1u);
  EXPECT_EQ(Target(written, map[0].children[0].src), "h2:Chapter 1");
  ASSERT_EQ(map[0].children[0].children.size(), 1u);
  // No heading took "Section 1.1": it leads to its page.
  EXPECT_EQ(map[0].children[0].children[0].label, "Section 1.1");
  EXPECT_EQ(Target(written, map[0].children[0].children[0].src), "page");
  // A grouping entry without a target leads where its first child does; a level skipped in
  // the outline does not leave a hole in the tree.
  EXPECT_EQ(map[1].label, "Grouping");
  ASSERT_EQ(map[1].children.size(), 1u);
  EXPECT_EQ(map[1].src, map[1].children[0].src);
  EXPECT_EQ(Target(written, map[1].children[0].src), "h1:Chapter 2");
  // An entry without a title takes its heading's; one beyond the last page leads to the last;
  // one that leads nowhere, with nothing after it, is left out.
  EXPECT_EQ(map[2].label, "Appendix");
  EXPECT_EQ(Target(written, map[2].src), "h1:Appendix");
  ASSERT_EQ(map[2].children.size(), 1u);
  EXPECT_EQ(Target(written, map[2].children[0].src), "page");
  // The second meta of the head is read as dtb:depth. Three matches the deepest chain above: Part
  // One, then Chapter 1, then Section 1.1.
  EXPECT_EQ(std::string(ncx.RootElement()
                            ->FirstChildElement("head")
                            ->FirstChildElement("meta")
                            ->NextSiblingElement("meta")
                            ->Attribute("content")),
            "3");  // dtb:depth
}

// Without an outline, only h1 and h2 headings become entries, so the level-3 heading is left out.
// An h2 that comes before any h1 stays at the top level instead of being dropped or nested.
TEST_F(ReflowedEpubTest, WithoutOutlineHeadingsOfLevelsOneAndTwoMakeTheContents) {
  const WrittenBook written = Write(Fixture("NoOutline"));
  ASSERT_EQ(written.result, FlowBookResult::kWritten) << written.message;
  TiXmlDocument ncx;
  const std::vector<NavEntry> map = NavMap(written, ncx);
  ASSERT_EQ(map.size(), 3u);
  EXPECT_EQ(map[0].label, "Preface");  // a level-2 heading before any chapter stays on top
  EXPECT_EQ(map[1].label, "First Chapter");
  ASSERT_EQ(map[1].children.size(), 1u);
  EXPECT_EQ(map[1].children[0].label, "A Section");
  EXPECT_TRUE(map[1].children[0].children.empty());  // level 3 stays out
  EXPECT_EQ(map[2].label, "Second Chapter");
  // Every entry must land on a heading whose text equals its label. substr(3) strips the tag and
  // the colon, so "h2:A Section" gives "A Section".
  for (const NavEntry& entry : {map[0], map[1], map[1].children[0], map[2]})
    EXPECT_EQ(Target(written, entry.src).substr(3), entry.label);
}

// Roman front-matter labels get type front and no value, and numbered labels get type normal with
// their number. Each pageTarget must lead to a page span and have a playOrder of its own, which
// the size of the set checks.
TEST_F(ReflowedEpubTest, PageListMapsPrintedLabelsToTheirPages) {
  const WrittenBook written = Write(Fixture("NestedOutline"));
  ASSERT_EQ(written.result, FlowBookResult::kWritten) << written.message;
  TiXmlDocument ncx;
  ncx.Parse(written.Entry("toc.ncx").c_str(), nullptr, TIXML_ENCODING_UTF8);
  const TiXmlElement* list = ncx.RootElement()->FirstChildElement("pageList");
  ASSERT_TRUE(list);
  std::vector<std::string> labels, types, values;
  std::set<std::string> playOrders;
  for (const TiXmlElement* target = list->FirstChildElement("pageTarget"); target;
       target = target->NextSiblingElement("pageTarget")) {
    labels.push_back(target->FirstChildElement("navLabel")->FirstChildElement("text")->GetText());
    types.push_back(target->Attribute("type"));
    // The value attribute is optional, so a missing one is recorded as empty.
    values.push_back(target->Attribute("value") ? target->Attribute("value") : "");
    EXPECT_EQ(Target(written, target->FirstChildElement("content")->Attribute("src")), "page");
    playOrders.insert(target->Attribute("playOrder"));
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"i", "ii", "1", "2", "3", "1"}));
  EXPECT_EQ(types,
            (std::vector<std::string>{"front", "front", "normal", "normal", "normal", "normal"}));
  // A label that comes again names its page without claiming the same page number.
  EXPECT_EQ(values, (std::vector<std::string>{"", "", "1", "2", "3", ""}));
  EXPECT_EQ(playOrders.size(), labels.size());

  // A page's anchor stands right before the page's first text.
  const std::string part = written.Entry("part0001.xhtml");
  const std::size_t page1 = part.find("<span id=\"pg3\">");
  ASSERT_NE(page1, std::string::npos);
  EXPECT_LT(part.find("Chapter 1"), page1);

  // Without a printed label a page is named by its number.
  const WrittenBook unlabelled = Write(Fixture("ForbiddenCharacters"));
  // Pages of this fixture without a printed label are named by their number, and a label holding
  // angle brackets appears escaped.
  EXPECT_NE(unlabelled.Entry("toc.ncx").find("<text>3</text>"), std::string::npos);
  EXPECT_NE(unlabelled.Entry("toc.ncx").find("<text>&lt;1&gt;</text>"), std::string::npos);
}

// ---- links ----

TEST_F(ReflowedEpubTest, LinksLeadToTheHeadingNearTheirTargetElseToThePage) {
  // Collects every internal link of the book by its text, resolves each one and checks where
  // chapter links, section links and contents links land.
  const WrittenBook written = Write(Fixture("LongBook"));
  ASSERT_EQ(written.result, FlowBookResult::kWritten) << written.message;
  // Every internal link of the book resolves; the contents lead to the chapters' headings.
  std::map<std::string, std::vector<std::string>> targets;  // link text -> targets
  for (const std::string& part : TextParts(written)) {
    const std::string& text = written.Entry(part);
    for (std::size_t at = text.find("<a href=\""); at != std::string::npos;
         at = text.find("<a href=\"", at + 1)) {
      // at + 9 skips the nine characters of <a href=", so end is the href's closing quote.
      const std::size_t end = text.find('"', at + 9);
      const std::size_t close = text.find("</a>", end);
      // end + 2 skips the closing quote and the tag's '>', and the label runs up to </a>.
      const std::string label = text.substr(end + 2, close - end - 2);
      targets[label].push_back(Target(written, text.substr(at + 9, end - at - 9)));
    }
  }
  ASSERT_EQ(targets["Chapter 7"].size(), 1u);
  EXPECT_EQ(targets["Chapter 7"][0], "h1:Chapter 7");  // a link forward
  // One such link per chapter. The first leads to Chapter 2's heading, and the last, from the
  // final chapter, points past the last page.
  ASSERT_EQ(targets["the next chapter"].size(), 30u);
  EXPECT_EQ(targets["the next chapter"][0], "h1:Chapter 2");
  // Past the last page, a link lands on the last page.
  EXPECT_EQ(targets["the next chapter"][29], "page");
  // No heading near the target: the page itself.
  for (const std::string& target : targets["this section"]) EXPECT_EQ(target, "page");
  for (const std::string& target : targets["the contents"]) EXPECT_EQ(target, "page");
}

// Headings on page 2 stand at heights 100, 200 (B1 and B2 both) and 400, and one has no height.
// The expected targets pin the reach from both sides. 90 and 110 find A, but 130 finds nothing, 30
// past A, and falls back to the page. 180 and 205 pick B1, the first of the two at 200. 350
// reaches C 50 ahead, while 500, 100 past C, and the heights -1 and 0 give the page.
TEST_F(ReflowedEpubTest, ALinkLandsOnTheNearestHeadingWithinReach) {
  // Headings on page 2 at these heights; links from page 1 aimed at heights of page 2.
  FlowBuilder flow;
  flow.Page(1);
  const std::pair<double, std::string> links[] = {
      {90, "h2:A"},  {110, "h2:A"}, {130, "page"}, {180, "h2:B1"}, {205, "h2:B1"},
      {350, "h2:C"}, {500, "page"}, {-1, "page"},  {0, "page"},
  };
  for (const auto& [y, expected] : links)
    flow.Paragraph({PageLink("to " + std::to_string(static_cast<int>(y)), 2, y)});
  flow.Page(2).Heading(2, "A", -1, 100).Heading(2, "B1", -1, 200).Heading(2, "B2", -1, 200);
  flow.Heading(2, "C", -1, 400).Heading(2, "unknown height");
  const WrittenBook written = Write(OnePageBook(flow));
  ASSERT_EQ(written.result, FlowBookResult::kWritten) << written.message;
  const std::string& part = written.Entry("part0001.xhtml");
  std::vector<std::string> targets;
  for (std::size_t at = part.find("<a href=\""); at != std::string::npos;
       at = part.find("<a href=\"", at + 1))
    targets.push_back(Target(written, part.substr(at + 9, part.find('"', at + 9) - at - 9)));
  ASSERT_EQ(targets.size(), std::size(links));
  for (std::size_t k = 0; k < targets.size(); ++k)
    EXPECT_EQ(targets[k], links[k].second) << "y " << links[k].first;
}

// Spaces, angle brackets, quotes and a second '#' are percent-escaped in the kept links, & is
// written as an XML entity and a literal % becomes %25. Links that are not kept lose their anchor
// but keep their words, which is why the plain text " and script and relative and " must appear.
TEST_F(ReflowedEpubTest, ExternalLinksAreKeptOnlyWhereTheyAreSafeAddresses) {
  const WrittenBook written = Write(Fixture("ForbiddenCharacters"));
  ASSERT_EQ(written.result, FlowBookResult::kWritten) << written.message;
  const std::string& part = written.Entry("part0001.xhtml");
  EXPECT_NE(part.find("<a href=\"http://example.com/a%20b?c=%3Cd%3E&amp;e=%22f%22#x%23y\">spaces"),
            std::string::npos);
  EXPECT_NE(part.find("<a href=\"mailto:someone@example.com\">mail"), std::string::npos);
  EXPECT_NE(part.find("<a href=\"https://example.com/100%25/a%20b\">percent"), std::string::npos);
  EXPECT_NE(part.find(" and script and relative and "), std::string::npos);
  EXPECT_EQ(part.find("javascript"), std::string::npos);
  EXPECT_NE(part.find(" and zero</p>"), std::string::npos);
}

// SafeExternalUri trims blanks and lowercases the scheme but not the rest. Blanks and non-ASCII
// bytes are percent-encoded as UTF-8. A % not followed by two hex digits becomes %25, while %41
// stays. Every '#' after the first is escaped. http, https, ftp and mailto are kept. javascript,
// file, relative and fragment-only references give empty, as do a missing host or mail target, a
// bracketed host, a host with a blank and a percent-escaped host.
TEST(SafeExternalUri, KeepsWebAndMailAddressesEscaped) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://example.com/", "http://example.com/"},
      {"  HTTPS://Example.com/a b  ", "https://Example.com/a%20b"},
      {"ftp://host/file", "ftp://host/file"},
      {"mailto:a@b.c", "mailto:a@b.c"},
      {"http://host/ä", "http://host/%C3%A4"},
      {"http://host/%zz%41", "http://host/%25zz%41"},
      {"http://host/a#b#c", "http://host/a#b%23c"},
      {"http:///path", ""},
      {"http:", ""},
      {"mailto:", ""},
      {"javascript:alert(1)", ""},
      {"file:///etc/passwd", ""},
      {"chapter2.html", ""},
      {"#anchor", ""},
      // Hosts a reader can look up, or none (freeculture links glyphs of a decorative font).
      {"http://user@host.example:8080/x", "http://user@host.example:8080/x"},
      {"http://[::1]/", ""},
      {"http://\xE2\x9D\x9A\xE2\x9D\x98"
       "free-\xE2\x9D\x98",
       ""},
      {"http://host name/", ""},
      {"http://%41.example/", ""},
  };
  for (const auto& [uri, expected] : cases) EXPECT_EQ(SafeExternalUri(uri), expected) << uri;
}

// ---- metadata ----

TEST_F(ReflowedEpubTest, MetadataComesFromTheDocument) {
  // Each case holds what the document supplies, the language guessed from the text, then the
  // expected metadata. Author names that differ only in blanks collapse into one creator. Subject
  // and keywords split at semicolons and commas into separate dc:subject entries. A blank title
  // falls back to the file name. A date with month 13 is left out, while a bare year is kept. A
  // declared language that is not a tag gives way to the guessed one, and with neither the book is
  // en. Underscores in a tag become hyphens.
  struct Case {
    std::string title, fileName;
    std::vector<std::string> authors;
    std::string subject, keywords, date, language, guessed;
    // expected
    std::string dcTitle;
    std::vector<std::string> subjects;
    std::string dcDate, dcLanguage, partLanguage;
  };
  const Case cases[] = {
      {"Walden",
       "walden_book",
       {"Henry David Thoreau", " Henry  David Thoreau"},
       "Nature",
       "woods; pond, life",
       "1854-08-09",
       "en-US",
       "de",
       "Walden",
       {"Nature", "woods", "pond", "life"},
       "1854-08-09",
       "en-US",
       " xml:lang=\"en-US\""},
      {"", "walden_book", {}, "", "", "1854-13", "", "de", "walden_book", {}, "", "de", ""},
      {"  ", "report", {}, "", "", "1999", "", "", "report", {}, "1999", "en", ""},
      {"T", "t", {}, "", "", "", "English language", "fr", "T", {}, "", "fr", ""},
      {"T", "t", {}, "", "", "", "de_AT", "", "T", {}, "", "de-AT", " xml:lang=\"de-AT\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dcTitle + " " + c.language);
    DocumentContent document;
    document.title = c.title;
    document.fileName = c.fileName;
    document.authors = c.authors;
    document.subject = c.subject;
    document.keywords = c.keywords;
    document.date = c.date;
    document.language = c.language;
    FlowBuilder flow;
    flow.Page(1).Paragraph("Text.");
    FixtureBook book = OnePageBook(flow, document);
    book.summary.language = c.guessed;
    FlowBookOptions options;
    options.identifier = "1b4e28ba-2fa1-41d2-8a4b-5a3c0123abcd";
    const WrittenBook written = Write(book, options);
    ASSERT_EQ(written.result, FlowBookResult::kWritten) << written.message;

    TiXmlDocument opf;
    opf.Parse(written.Entry("content.opf").c_str(), nullptr, TIXML_ENCODING_UTF8);
    const TiXmlElement* metadata = opf.RootElement()->FirstChildElement("metadata");
    // Collects the text of each metadata child with this name, in order; an element without text
    // gives an empty string.
    const auto all = [&](const char* name) {
      std::vector<std::string> values;
      for (const TiXmlElement* e = metadata->FirstChildElement(name); e;
           e = e->NextSiblingElement(name))
        values.push_back(e->GetText() ? e->GetText() : "");
      return values;
    };
    EXPECT_EQ(all("dc:title"), std::vector<std::string>{c.dcTitle});
    // Every case with authors lists the same name twice, so one creator is expected whenever any
    // are given.
    const std::vector<std::string> authors = c.authors.empty()
                                                 ? std::vector<std::string>{}
                                                 : std::vector<std::string>{"Henry David Thoreau"};
    EXPECT_EQ(all("dc:creator"), authors);
    EXPECT_EQ(all("dc:subject"), c.subjects);
    EXPECT_EQ(all("dc:date"),
              c.dcDate.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.dcDate});
    EXPECT_EQ(all("dc:language"), std::vector<std::string>{c.dcLanguage});
    EXPECT_EQ(all("dc:identifier"),
              std::vector<std::string>{"urn:uuid:1b4e28ba-2fa1-41d2-8a4b-5a3c0123abcd"});
    EXPECT_NE(
        written.Entry("toc.ncx").find("content=\"urn:uuid:1b4e28ba-2fa1-41d2-8a4b-5a3c0123abcd\""),
        std::string::npos);
    // The parts carry xml:lang only when the document declared a valid tag; a guessed or default
    // language leaves them without one.
    EXPECT_NE(written.Entry("part0001.xhtml")
                  .find("<html xmlns=\"http://www.w3.org/1999/xhtml\"" + c.partLanguage + ">"),
              std::string::npos);
    // The title page names the book and its authors, in the book's language.
    const std::string& titlePage = written.Entry("titlepage.xhtml");
    // The title page carries the book's final language even where the parts declare none.
    EXPECT_NE(titlePage.find("xml:lang=\"" + c.dcLanguage + "\""), std::string::npos);
    EXPECT_NE(titlePage.find("<h1>" + c.dcTitle + "</h1>"), std::string::npos);
    for (const std::string& author : authors)
      EXPECT_NE(titlePage.find("<p class=\"author\">" + author + "</p>"), std::string::npos);
  }
}

// Parts of an Arabic book are marked ar and rtl on the html element. An English paragraph inside
// is marked ltr, while the Arabic paragraphs carry no dir of their own. The title page is marked
// rtl too.
TEST_F(ReflowedEpubTest, RightToLeftTextIsMarkedAsSuch) {
  const WrittenBook arabic = Write(Fixture("Arabic"));
  ASSERT_EQ(arabic.result, FlowBookResult::kWritten) << arabic.message;
  const std::string& part = arabic.Entry("part0001.xhtml");
  EXPECT_NE(part.find("xml:lang=\"ar\" dir=\"rtl\">"), std::string::npos);
  EXPECT_NE(part.find("<p dir=\"ltr\">An English sentence"), std::string::npos);
  EXPECT_NE(part.find("<p>هذا نص"), std::string::npos);
  EXPECT_NE(arabic.Entry("titlepage.xhtml").find("dir=\"rtl\""), std::string::npos);

  // An Arabic paragraph in a book of undeclared language.
  FlowBuilder flow;
  // With no declared language, direction is decided per paragraph. The Arabic one gets rtl even
  // though it starts with a guillemet, and the English one gets no dir. Page 1's anchor opens the
  // first paragraph.
  flow.Page(1).Paragraph("Plain English.").Paragraph("«هذا نص عربي»");
  const WrittenBook mixed = Write(OnePageBook(flow));
  EXPECT_NE(mixed.Entry("part0001.xhtml").find("<p dir=\"rtl\">«هذا"), std::string::npos);
  EXPECT_NE(mixed.Entry("part0001.xhtml").find("<p><span id=\"pg1\"></span>Plain English.</p>"),
            std::string::npos);
}

// Normalizing trims blanks, lowercases the first subtag only, as EN-us and zh_Hant_TW show, and
// turns underscores into hyphens. It gives empty for a first subtag with a digit, an empty or
// trailing subtag, or a ten-letter first subtag, and keeps x- private tags. Direction ignores case
// and goes by the whole first subtag, so arn is not ar. A script subtag decides for itself:
// ku-Arab is rtl, ar-Latn is ltr.
TEST(LanguageTags, AreCheckedAndDirectionKnown) {
  const std::pair<std::string, std::string> tags[] = {
      {"en", "en"},
      {"EN-us", "en-us"},
      {"zh_Hant_TW", "zh-Hant-TW"},
      {" ja ", "ja"},
      {"", ""},
      {"English language", ""},
      {"1en", ""},
      {"en--US", ""},
      {"en-", ""},
      {"toolongtag", ""},
      {"x-klingon", "x-klingon"},
  };
  for (const auto& [tag, expected] : tags) EXPECT_EQ(NormalizeLanguageTag(tag), expected) << tag;
  for (const char* rtl : {"ar", "he", "fa-IR", "ur", "yi", "ku-Arab", "AR"})
    EXPECT_TRUE(IsRightToLeftLanguage(rtl)) << rtl;
  for (const char* ltr : {"en", "ja", "az-Latn", "", "arn", "ar-Latn"})
    EXPECT_FALSE(IsRightToLeftLanguage(ltr)) << ltr;
}

// ---- cover and pictures ----

TEST_F(ReflowedEpubTest, FirstPagePictureAloneBecomesTheCover) {
  // A figure of width share 0.97 alone on page 1 becomes the cover and leaves the text. Text
  // beside it, a share of 0.6, or a place on page 2 keep the picture in the text. A cover from the
  // caller takes the cover slot, and the page 1 picture then stays in the text.
  const auto photo = JpegPicture(120, 160);
  struct Case {
    const char* name;
    std::function<void(FlowBuilder&)> build;
    bool callerCover;
    bool expectCover;
    bool pictureInText;
  };
  const Case cases[] = {
      {"alone on page 1",
       [&](FlowBuilder& f) { f.Page(1).Figure(photo, 0.97).Page(2).Paragraph("Text."); }, false,
       true, false},
      {"text beside it",
       [&](FlowBuilder& f) { f.Page(1).Figure(photo, 1.0).Paragraph("Text.").Page(2); }, false,
       false, true},
      {"too narrow",
       [&](FlowBuilder& f) { f.Page(1).Figure(photo, 0.6).Page(2).Paragraph("Text."); }, false,
       false, true},
      {"on page 2",
       [&](FlowBuilder& f) { f.Page(1).Page(2).Figure(photo, 1.0).Paragraph("Text."); }, false,
       false, true},
      {"the caller's cover",
       [&](FlowBuilder& f) { f.Page(1).Figure(photo, 1.0).Page(2).Paragraph("Text."); }, true, true,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlowBuilder flow;
    c.build(flow);
    FlowBookOptions options;
    // The caller's picture is a PNG and the engine's a JPEG, so the cover file's extension shows
    // which one was used.
    const auto callerCover = PngPicture(30, 40);
    if (c.callerCover) options.cover = callerCover;
    const WrittenBook written = Write(OnePageBook(flow), options);
    ASSERT_EQ(written.result, FlowBookResult::kWritten) << written.message;
    const std::vector<std::string> spine = Spine(written);
    const std::string& opf = written.Entry("content.opf");
    std::string text;
    for (const std::string& part : TextParts(written)) text += written.Entry(part);
    EXPECT_EQ(text.find("<img") != std::string::npos, c.pictureInText);
    // With a cover, the spine opens with cover.xhtml before the title page. The opf names the
    // cover image in a meta, and its guide's cover reference points at cover.xhtml.
    if (c.expectCover) {
      ASSERT_GE(spine.size(), 2u);
      EXPECT_EQ(spine[0], "cover.xhtml");
      EXPECT_EQ(spine[1], "titlepage.xhtml");
      EXPECT_NE(opf.find("<meta name=\"cover\" content=\"cover-image\"/>"), std::string::npos);
      EXPECT_NE(opf.find("<reference type=\"cover\" title=\"Cover\" href=\"cover.xhtml\"/>"),
                std::string::npos);
      const std::string expected = c.callerCover ? callerCover->bytes : photo->bytes;
      const std::string file = c.callerCover ? "images/cover.png" : "images/cover.jpg";
      EXPECT_EQ(written.Entry(file), expected);
    } else {
      // Without a cover the spine opens with the title page, the opf has no cover meta and the
      // guide's cover reference falls on the title page.
      EXPECT_EQ(spine[0], "titlepage.xhtml");
      EXPECT_EQ(opf.find("name=\"cover\""), std::string::npos);
      EXPECT_NE(opf.find("type=\"cover\" title=\"Cover\" href=\"titlepage.xhtml\""),
                std::string::npos);
    }
  }
  // Page 1 of a book whose first page became the cover is the cover page.
  FlowBuilder flow;
  // Once page 1 has become the cover, the page list's entry for page 1 points at pg1 inside
  // cover.xhtml.
  flow.Page(1).Figure(photo, 1.0).Page(2).Paragraph("Text.");
  const WrittenBook written = Write(OnePageBook(flow));
  EXPECT_NE(
      written.Entry("toc.ncx").find("<text>1</text></navLabel><content src=\"cover.xhtml#pg1\""),
      std::string::npos);
}

// The engine's cover may be a picture the text shows too (cover art set on the first page, too
// narrow to leave the text): the book holds its bytes once.
TEST_F(ReflowedEpubTest, CoverThatTheTextShowsIsStoredOnce) {
  // A share of 0.7 keeps the art in the text, and SetLateCover, called between the last block and
  // EndFlow, then names the same picture as the cover. The book must store the bytes once, under
  // the text picture's name img0001.png. The cover page and the opf's cover meta must refer to
  // that item, with no separate cover-image entry.
  const auto art = PngPicture(60, 90);
  FlowBuilder flow;
  flow.Page(1).Figure(art, 0.7).Page(2).Paragraph("Text.");
  const FixtureBook book = OnePageBook(flow);
  {
    CReflowedEpubWriter writer(BookPath(), FlowBookOptions{});
    writer.BeginFlow(book.document);
    // Each block is handed to AddBlock as a fresh copy, leaving the fixture intact.
    for (const FlowBlock& block : book.blocks) writer.AddBlock(FlowBlock(block));
    writer.SetLateCover(art);
    writer.EndFlow(book.summary);
    ASSERT_EQ(writer.Result(), FlowBookResult::kWritten) << writer.Message();
  }
  WrittenBook written;
  written.archive = ReadZipArchive(BookPath());
  std::vector<std::string> pictures;
  for (const ZipEntryInfo& entry : written.archive.entries)
    if (entry.name.starts_with("OEBPS/images/")) pictures.push_back(entry.name);
  EXPECT_EQ(pictures, std::vector<std::string>{"OEBPS/images/img0001.png"});
  EXPECT_NE(written.Entry("cover.xhtml").find("src=\"images/img0001.png\""), std::string::npos);
  const std::string& opf = written.Entry("content.opf");
  EXPECT_NE(opf.find("<meta name=\"cover\" content=\"img0001\"/>"), std::string::npos);
  EXPECT_EQ(opf.find("cover-image"), std::string::npos);
}

// Identical bytes are stored once, so the third and fourth img share img0003.jpg. Files are
// numbered in order of first appearance, with the extension of their content. Each img gets a wN
// class from its share of the page width, and its caption, or nothing, as alt text.
TEST_F(ReflowedEpubTest, PicturesKeepTheirShareOfThePageAndAreStoredOnce) {
  const WrittenBook written = Write(Fixture("Pictures"));
  ASSERT_EQ(written.result, FlowBookResult::kWritten) << written.message;
  std::vector<std::string> pictures;
  for (const ZipEntryInfo& entry : written.archive.entries)
    if (entry.name.starts_with("OEBPS/images/")) pictures.push_back(entry.name);
  EXPECT_EQ(pictures,
            (std::vector<std::string>{"OEBPS/images/img0001.jpg", "OEBPS/images/img0002.png",
                                      "OEBPS/images/img0003.jpg"}));
  std::string text;
  for (const std::string& part : TextParts(written)) text += written.Entry(part);
  std::vector<std::string> images;
  // Each img tag is cut out up to its "/>" so it can be compared whole.
  for (std::size_t at = text.find("<img "); at != std::string::npos;
       at = text.find("<img ", at + 1))
    images.push_back(text.substr(at, text.find("/>", at) + 2 - at));
  EXPECT_EQ(images,
            (std::vector<std::string>{
                "<img src=\"images/img0001.jpg\" alt=\"Figure 1. A full-width photograph\" "
                "class=\"w100\"/>",
                "<img src=\"images/img0002.png\" alt=\"\" class=\"w10\"/>",
                "<img src=\"images/img0003.jpg\" alt=\"Figure 2. Half as wide\" class=\"w45\"/>",
                "<img src=\"images/img0003.jpg\" alt=\"Figure 3. The same picture again\" "
                "class=\"w45\"/>"}));
  // A figure without usable pixels keeps its caption.
  EXPECT_NE(text.find("<div class=\"figure\"><p class=\"caption\"><i>Figure 4."),
            std::string::npos);
  EXPECT_NE(
      written.Entry("content.opf")
          .find("<item id=\"img0002\" href=\"images/img0002.png\" media-type=\"image/png\"/>"),
      std::string::npos);
}

// A formula picture takes its formula text, escaped, as alt, and gets a style width in em instead
// of a width class. The 13.3 em set on the block is written as 13.5em.
TEST_F(ReflowedEpubTest, AFormulasPictureHasItsWordsForItsText) {
  FlowBuilder flow;
  flow.Page(1).Paragraph("Let the matrix be").Figure(PngPicture(40, 20), 0.3);
  flow.blocks.back().image.formula = true;
  flow.blocks.back().image.formulaText = "M = a < b c d";
  flow.blocks.back().emWidth = 13.3;
  const WrittenBook written = Write(OnePageBook(flow));
  ASSERT_EQ(written.result, FlowBookResult::kWritten) << written.message;
  std::string text;
  for (const std::string& part : TextParts(written)) text += written.Entry(part);
  // As wide as its signs need to be as large as the text's letters.
  EXPECT_NE(text.find("<img src=\"images/img0001.png\" alt=\"M = a &lt; b c d\" "
                      "style=\"width: 13.5em\"/>"),
            std::string::npos);
}

// An extension is returned only when the bytes agree with the declared media type. PNG bytes
// declared as JPEG, a TIFF, empty data and null all give nullptr, while real JPEG and PNG data and
// a GIF header give their extensions.
TEST(PictureExtension, TrustsOnlyBytesThatMatchTheirType) {
  const auto jpeg = JpegPicture(4, 4);
  const auto png = PngPicture(4, 4);
  ContentImageData gif{"image/gif", "GIF89a\x01\x00\x01\x00", 1, 1};
  ContentImageData mislabelled = *png;
  mislabelled.mediaType = "image/jpeg";
  ContentImageData tiff{"image/tiff", "II*\0 something", 1, 1};
  ContentImageData empty{"image/jpeg", "", 0, 0};
  EXPECT_STREQ(PictureExtension(jpeg.get()), "jpg");
  EXPECT_STREQ(PictureExtension(png.get()), "png");
  EXPECT_STREQ(PictureExtension(&gif), "gif");
  EXPECT_EQ(PictureExtension(&mislabelled), nullptr);
  EXPECT_EQ(PictureExtension(&tiff), nullptr);
  EXPECT_EQ(PictureExtension(&empty), nullptr);
  EXPECT_EQ(PictureExtension(nullptr), nullptr);
}

// ---- lists and code ----

TEST_F(ReflowedEpubTest, ListsNestInsideTheirItemsAndCodeKeepsItsLines) {
  const WrittenBook written = Write(Fixture("ListsAndCode"));
  ASSERT_EQ(written.result, FlowBookResult::kWritten) << written.message;
  TiXmlDocument document;
  document.Parse(written.Entry("part0001.xhtml").c_str(), nullptr, TIXML_ENCODING_UTF8);
  ASSERT_FALSE(document.Error());
  // The lists as a tree: "ul[li(first ul[li(first inner) li(second inner ul[li(deepest)])])...".
  std::function<std::string(const TiXmlElement*)> shape = [&](const TiXmlElement* element) {
    std::string out = element->Value();
    if (out == "li") {
      std::string own;
      for (const TiXmlNode* node = element->FirstChild(); node; node = node->NextSibling())
        if (node->ToText()) own += node->Value();
      while (!own.empty() && own.front() == ' ') own.erase(0, 1);
      while (!own.empty() && (own.back() == '\n' || own.back() == ' ')) own.pop_back();
      out += "(" + own + ")";
    }
    std::string children;
    for (const TiXmlElement* child = element->FirstChildElement(); child;
         child = child->NextSiblingElement())
      if (std::string(child->Value()) != "span") children += shape(child);
    return children.empty() ? out : out + "[" + children + "]";
  };
  std::string lists;
  const TiXmlElement* body = document.RootElement()->FirstChildElement("body");
  for (const TiXmlElement* element = body->FirstChildElement(); element;
       element = element->NextSiblingElement())
    if (std::string(element->Value()) != "p" && std::string(element->Value()) != "pre")
      lists += shape(element) + " ";
  // An item two levels deeper than the one before is wrapped in an empty li of the level between.
  // The next item comes back one level into a new list. A list goes on after a page break, and an
  // item without a marker still makes a ul.
  EXPECT_EQ(lists,
            "ul[li(first)[ul[li(first inner)li(second inner)[ul[li(deepest)]]]]li(second)] "
            "ol[li(numbered)[ul[li()[ol[li(jumped two levels)]]]ol[li(back one)]]li(after a page "
            "break)] ul[li(an item without a marker)] ");
  // The markers as printed.
  EXPECT_NE(written.Entry("part0001.xhtml").find("<li><span class=\"marker\">a)</span> jumped"),
            std::string::npos);
  const std::string& part = written.Entry("part0001.xhtml");
  // Code keeps its indentation and its blank line and escapes <, & and >, while non-ASCII text
  // passes through as UTF-8.
  EXPECT_NE(part.find("<pre>int main() {\n    if (a &lt; b &amp;&amp; b &gt; c) return 1;\n\n"
                      "    return 0;\n}  // naïve — “quoted”</pre>"),
            std::string::npos);
}

// ---- refusals and failures ----

TEST_F(ReflowedEpubTest, FlowWithoutTextOrPicturesIsRefused) {
  // None of these flows holds anything worth a book: nothing at all, pages only, blanks with a
  // figure that has no picture, or an empty heading with control characters that cleaning drops. A
  // cover is given each time and must not count as content, so the writer reports kNoContent with
  // this message and leaves no file.
  const std::function<void(FlowBuilder&)> flows[] = {
      [](FlowBuilder&) {},
      [](FlowBuilder& f) { f.Page(1).Page(2, "ii"); },
      [](FlowBuilder& f) {
        f.Page(1).Paragraph(" \t ").Figure(nullptr, 1.0).Code({"   ", ""}).Item(1, "•", " ");
      },
      [](FlowBuilder& f) { f.Page(1).Heading(1, "").Paragraph(std::string("\x01\x02", 2)); },
  };
  for (const auto& build : flows) {
    FlowBuilder flow;
    build(flow);
    FlowBookOptions options;
    options.cover = JpegPicture(10, 10);  // a cover alone is no book
    const WrittenBook written = Write(OnePageBook(flow), options);
    EXPECT_EQ(written.result, FlowBookResult::kNoContent);
    EXPECT_EQ(written.message, "no text or pictures found");
    EXPECT_FALSE(written.exists);
  }
}

TEST_F(ReflowedEpubTest, FailuresAndUnfinishedFlowsLeaveNoFile) {
  FlowBuilder flow;
  flow.Page(1).Paragraph("Text.");
  const FixtureBook book = OnePageBook(flow);

  // A folder that does not exist gives kWriteFailed, and the message names the path.
  CReflowedEpubWriter missingFolder(home_.Path() + "/no/such/folder/book.epub", {});
  Replay(book, missingFolder);
  EXPECT_EQ(missingFolder.Result(), FlowBookResult::kWriteFailed);
  EXPECT_NE(missingFolder.Message().find("no/such/folder/book.epub"), std::string::npos);

  {
    // Right after construction, and during a flow, the result is kUnfinished even though the file
    // already exists. Destroying the writer before EndFlow removes the file.
    CReflowedEpubWriter writer(BookPath(), {});
    EXPECT_EQ(writer.Result(), FlowBookResult::kUnfinished);
    writer.BeginFlow(book.document);
    writer.AddBlock(FlowBlock(book.blocks[1]));
    EXPECT_TRUE(PathExists(BookPath()));
    EXPECT_EQ(writer.Result(), FlowBookResult::kUnfinished);
  }
  EXPECT_FALSE(PathExists(BookPath()));

  // Blocks before BeginFlow or after EndFlow change nothing.
  CReflowedEpubWriter writer(BookPath(), {});
  // A block given before BeginFlow and one after Replay's EndFlow are ignored, as is the second
  // EndFlow. The result stays kWritten, and the part holds only the one paragraph's word.
  writer.AddBlock(FlowBlock(book.blocks[1]));
  Replay(book, writer);
  writer.AddBlock(FlowBlock(book.blocks[1]));
  writer.EndFlow({});
  EXPECT_EQ(writer.Result(), FlowBookResult::kWritten);
  const ZipArchiveInfo archive = ReadZipArchive(BookPath());
  ASSERT_TRUE(archive.readable);
  EXPECT_EQ(MarkupWords(Body(archive.Find("OEBPS/part0001.xhtml")->data)),
            std::vector<std::string>{"Text."});
}

}  // namespace

// The escaping finds what it must replace wherever it stands in a long text (it reads plain runs
// many bytes at a time): each kind of byte at every place of a text longer than two such reads.
TEST(XmlTextTest, EscapesWhateverStandsAnywhereInALongText) {
  // One case for each character that is escaped. There is a forbidden control byte that is
  // dropped, a tab and DEL that are kept, and a valid two-byte sequence that is kept. A byte that
  // starts no UTF-8 sequence becomes the replacement character.
  const std::pair<std::string, std::string> cases[] = {
      {"&", "&amp;"},           {"<", "&lt;"}, {">", "&gt;"}, {"\"", "&quot;"},
      {"'", "&apos;"},          {"\x01", ""},  {"\t", "\t"},  {"\x7F", "\x7F"},
      {"\xC3\xA9", "\xC3\xA9"},  // é
      {"\xFF", "\xEF\xBF\xBD"},  // not UTF-8: the replacement character
  };
  const std::string plain = "The quick brown fox jumps over the lazy dog again";
  for (const auto& [odd, escaped] : cases) {
    // at goes up to plain.size() inclusive, so the odd text is also tried at the very end, where
    // substr(at) is empty.
    for (size_t at = 0; at <= plain.size(); ++at) {
      const std::string text = plain.substr(0, at) + odd + plain.substr(at);
      EXPECT_EQ(EscapeXmlText(text), plain.substr(0, at) + escaped + plain.substr(at))
          << "at " << at;
    }
  }
}
