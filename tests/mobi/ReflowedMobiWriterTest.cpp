// The reflowed MOBI from flows built in code, read back with our reader and with libmobi, and
// compared word for word with the reflowed ePub of the same flow.
#include "mobi/ReflowedMobiWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "epub/ReflowedEpubWriter.h"
#include "image/BookPicture.h"
#include "image/Raster.h"
#include "mobi/ExthHeader.h"
#include "platform/FileSystem.h"
#include "tests/epub/EpubReader.h"
#include "tests/mobi/MobiReader.h"
#include "tests/mobi/MobiTestBooks.h"
#include "tests/testsupport/FlowFixtures.h"
#include "tests/testsupport/TempHome.h"

namespace {

// Everything one write produced: the writer's result, message and count of pictures left out,
// taken before the writer is destroyed. It also records whether the file exists and how our reader
// parsed it.
struct WrittenMobi {
  FlowBookResult result = FlowBookResult::kUnfinished;
  std::string message;
  int leftOut = 0;
  bool exists = false;
  bool readable = false;
  MobiBook book;
  std::string error;

  // The offset the guide names for `type` ("toc", "text").
  std::size_t Guide(const std::string& type) const {
    // Finds the first guide reference with this type in the decoded text and reads the ten digits
    // after its filepos=. It returns npos when no reference has that type.
    const std::size_t reference = book.text.find("<reference type=\"" + type + "\"");
    if (reference == std::string::npos) return std::string::npos;
    return std::stoul(book.text.substr(book.text.find("filepos=", reference) + 8, 10));
  }
  // The text from the guide's start-of-text offset onward, leaving out everything before it. It is
  // empty when there is no text reference.
  std::string Text() const {
    const std::size_t start = Guide("text");
    return start == std::string::npos ? std::string() : book.text.substr(start);
  }
};

class ReflowedMobiTest : public ::testing::Test {
 protected:
  std::string MobiPath() const { return home_.Path() + "/book.mobi"; }
  std::string EpubPath() const { return home_.Path() + "/book.epub"; }

  // The writer lives in its own block, so its destructor has run before the file is checked and
  // read back. Result, Message and the left-out count are copied inside that block.
  WrittenMobi Write(const FixtureBook& fixture, FlowBookOptions options = {}) {
    WrittenMobi written;
    {
      CReflowedMobiWriter writer(MobiPath(), std::move(options));
      Replay(fixture, writer);
      written.result = writer.Result();
      written.message = writer.Message();
      written.leftOut = writer.PicturesLeftOut();
    }
    written.exists = PathExists(MobiPath());
    MobiReader reader;
    // A missing file leaves readable false and book empty. error is copied from the reader either
    // way.
    if (written.exists) written.readable = reader.Read(MobiPath(), written.book);
    written.error = reader.Error();
    return written;
  }

  // The words of the ePub's text parts in spine order.
  std::vector<std::string> EpubWords(const FixtureBook& fixture) {
    {
      // The same scoping as in Write: the ePub writer is destroyed before the archive is opened.
      CReflowedEpubWriter writer(EpubPath(), {});
      Replay(fixture, writer);
      EXPECT_EQ(writer.Result(), FlowBookResult::kWritten) << writer.Message();
    }
    const ZipArchiveInfo archive = ReadZipArchive(EpubPath());
    std::vector<std::string> words;
    // Parts are numbered from 1 with four digits, and the loop stops at the first number the
    // archive lacks. Each part is cut at <body>, so its head contributes no words.
    for (int part = 1;; ++part) {
      char name[64];
      std::snprintf(name, sizeof name, "OEBPS/part%04d.xhtml", part);
      const ZipEntryInfo* entry = archive.Find(name);
      if (!entry) break;
      const std::vector<std::string> more =
          MarkupWords(entry->data.substr(entry->data.find("<body>")));
      words.insert(words.end(), more.begin(), more.end());
    }
    return words;
  }

  TempHome home_;
};

// Returns a copy of the named fixture. An unknown name records a failure and returns an empty
// book, so the test carries on.
FixtureBook Fixture(const std::string& name) {
  for (FixtureBook& book : FixtureBooks())
    if (book.name == name) return book;
  ADD_FAILURE() << "no fixture " << name;
  return {};
}

// The builder's blocks are moved out, so flow is spent afterwards.
FixtureBook BookOf(FlowBuilder& flow, DocumentContent document = {}) {
  FixtureBook book;
  book.document = std::move(document);
  book.blocks = std::move(flow.blocks);
  return book;
}

// What the markup at `offset` begins with, up to the end of its first element's text.
std::string At(const std::string& text, std::size_t offset) {
  // An offset at or past the end gives "". Otherwise the result stops at the first "</" or after
  // 60 characters, so "<h1>Chapter 7</h1>" gives "<h1>Chapter 7".
  if (offset >= text.size()) return "";
  std::size_t end = text.find("</", offset);
  return text.substr(offset, std::min<std::size_t>(end - offset, 60));
}

class FixtureMobiTest : public ReflowedMobiTest,
                        public ::testing::WithParamInterface<std::string> {};

TEST_P(FixtureMobiTest, OpensInLibmobiWithTheTextOfTheEpub) {
  const FixtureBook fixture = Fixture(GetParam());
  const WrittenMobi written = Write(fixture);
  ASSERT_EQ(written.result, FlowBookResult::kWritten) << written.message;
  ASSERT_TRUE(written.readable) << written.error;

  const LibmobiView view = ReadWithLibmobi(MobiPath());
  ASSERT_TRUE(view.opened);
  // EXPECT_TRUE instead of EXPECT_EQ, so a mismatch does not print the whole book text twice.
  EXPECT_TRUE(view.rawml == written.book.text);
  EXPECT_EQ(view.title, written.book.fullName);
  EXPECT_EQ(view.images.size(), written.book.images.size());
  EXPECT_EQ(view.language, written.book.ExthString(kExthLanguage));

  // Words are taken from the guide's text offset onward, so the head and the pages before it stay
  // out of the comparison.
  EXPECT_EQ(MarkupWords(written.Text()), EpubWords(fixture));
}

std::vector<std::string> FixtureNames() {
  std::vector<std::string> names;
  for (const FixtureBook& book : FixtureBooks()) names.push_back(book.name);
  return names;
}

// The test names are the fixture names, so each fixture name must be a valid, unique test name.
INSTANTIATE_TEST_SUITE_P(Books, FixtureMobiTest, ::testing::ValuesIn(FixtureNames()),
                         [](const auto& info) { return info.param; });

TEST_F(ReflowedMobiTest, MetadataGoesIntoTheHeaders) {
  DocumentContent document;
  document.fileName = "walden_book";
  document.title = "Walden";
  document.authors = {"Henry David Thoreau", "Another Author"};
  document.subject = "Nature";
  document.keywords = "woods, pond";
  document.date = "1854-08-09";
  document.language = "en-US";
  FlowBuilder flow;
  flow.Page(1).Paragraph("Text.");
  const WrittenMobi written = Write(BookOf(flow, document));
  ASSERT_TRUE(written.readable) << written.error;
  const MobiBook& book = written.book;
  EXPECT_EQ(book.fullName, "Walden");
  EXPECT_EQ(book.ExthString(kExthUpdatedTitle), "Walden");
  std::vector<std::string> authors, subjects;
  // A multimap can hold several authors and subjects, hence equal_range. The expected subjects
  // show the comma-separated keywords added as separate subject entries after the subject.
  for (auto [it, end] = book.exth.equal_range(kExthAuthor); it != end; ++it)
    authors.push_back(it->second);
  for (auto [it, end] = book.exth.equal_range(kExthSubject); it != end; ++it)
    subjects.push_back(it->second);
  EXPECT_EQ(authors, (std::vector<std::string>{"Henry David Thoreau", "Another Author"}));
  EXPECT_EQ(subjects, (std::vector<std::string>{"Nature", "woods", "pond"}));
  EXPECT_EQ(book.ExthString(kExthPublishingDate), "1854-08-09");
  EXPECT_EQ(book.ExthString(kExthLanguage), "en-US");
  EXPECT_EQ(book.locale, 0x0409u);

  const LibmobiView view = ReadWithLibmobi(MobiPath());
  EXPECT_EQ(view.title, "Walden");
  EXPECT_EQ(view.language, "en-US");
  // The title page names the book and its authors before the contents.
  EXPECT_LT(book.text.find("Henry David Thoreau"), written.Guide("toc"));

  // Without a declared language, the flow's guess.
  FixtureBook guessed = Fixture("GuessedLanguage");
  const WrittenMobi german = Write(guessed);
  EXPECT_EQ(german.book.ExthString(kExthLanguage), "de");
  EXPECT_EQ(german.book.locale, 0x07u);
  EXPECT_EQ(german.book.fullName, "Straße");
}

TEST(MobiLocale, IsTheWindowsLanguageId) {
  // The cases cover upper-case tags, a script subtag, a region the function does not know, a
  // private-use tag and the empty tag. The last two are expected to give 0.
  const std::pair<const char*, uint32_t> cases[] = {
      {"en", 0x09}, {"en-US", 0x0409},      {"EN-gb", 0x0809}, {"de-AT", 0x0C07}, {"ja", 0x11},
      {"ar", 0x01}, {"zh-Hant-TW", 0x0404}, {"pt-BR", 0x0416}, {"fr-XX", 0x0C},   {"x-klingon", 0},
      {"", 0},
  };
  for (const auto& [tag, locale] : cases) EXPECT_EQ(MobiLocale(tag), locale) << tag;
}

TEST_F(ReflowedMobiTest, ContentsAndLinksLeadToTheirHeadingsAndPages) {
  const WrittenMobi written = Write(Fixture("NestedOutline"));
  ASSERT_TRUE(written.readable) << written.error;
  const std::string& text = written.book.text;
  EXPECT_EQ(At(text, written.Guide("toc")), "<h2>Contents");
  // The contents: every entry at its heading, nested entries inside blockquotes.
  const std::size_t contents = written.Guide("toc");
  // The contents page runs from the toc offset to the text offset. Each filepos on it is resolved
  // with At to the markup it lands on.
  const std::string page = text.substr(contents, written.Guide("text") - contents);
  std::vector<std::string> targets;
  for (std::size_t at = page.find("filepos="); at != std::string::npos;
       at = page.find("filepos=", at + 1))
    targets.push_back(At(text, std::stoul(page.substr(at + 8, 10))));
  // "Section 1.1" has no heading of its own: it leads to the first text of its page.
  const FixtureBook fixture = Fixture("NestedOutline");
  const auto pageThree = std::find_if(fixture.blocks.begin(), fixture.blocks.end(), [](auto& b) {
    return b.page == 3 && b.kind == FlowBlockKind::Paragraph;
  });
  // 57 characters plus "<p>" make 60, the length at which At cuts, so the two strings line up
  // exactly.
  const std::string section = "<p>" + pageThree->spans[0].text.substr(0, 57);
  // The last entry expects "", which means its offset is at or past the end of the text, as At
  // reports it.
  EXPECT_EQ(targets,
            (std::vector<std::string>{"<h1>Part One", "<h2>Chapter 1", section, "<h1>Chapter 2",
                                      "<h1>Chapter 2", "<h1>Appendix", ""}));
  EXPECT_NE(page.find("<blockquote><p><a filepos=0"), std::string::npos);

  // Links in the text, forward and back.
  const WrittenMobi longBook = Write(Fixture("LongBook"));
  ASSERT_TRUE(longBook.readable) << longBook.error;
  const std::string& body = longBook.book.text;
  const std::size_t chapter7 = body.find(">Chapter 7</a>");
  ASSERT_NE(chapter7, std::string::npos);
  // The nearest filepos before the label belongs to the <a> that holds "Chapter 7".
  const std::size_t link = body.rfind("filepos=", chapter7);
  EXPECT_EQ(At(body, std::stoul(body.substr(link + 8, 10))), "<h1>Chapter 7");
}

TEST_F(ReflowedMobiTest, PagesBreakOnlyBeforeChapters) {
  const WrittenMobi written = Write(Fixture("LongBook"));
  ASSERT_TRUE(written.readable) << written.error;
  const std::string text = written.Text();
  int breaks = 0;
  // Every page break must be followed directly by an <h1>; 16 is the length of "<mbp:pagebreak/>".
  for (std::size_t at = text.find("<mbp:pagebreak/>"); at != std::string::npos;
       at = text.find("<mbp:pagebreak/>", at + 1), ++breaks)
    EXPECT_EQ(text.compare(at + 16, 4, "<h1>"), 0) << text.substr(at, 60);
  EXPECT_EQ(breaks, 30);  // 31 chapter headings, the first of them opening the text
  // Paragraphs are paragraphs.
  EXPECT_GT(std::count_if(text.begin(), text.end(), [](char c) { return c == '<'; }), 1000);
  EXPECT_NE(text.find("<p>The "), std::string::npos);
}

TEST_F(ReflowedMobiTest, PicturesBecomeImageRecordsAndTheCoverIsNamed) {
  const WrittenMobi pictures = Write(Fixture("Pictures"));
  ASSERT_TRUE(pictures.readable) << pictures.error;
  ASSERT_EQ(pictures.book.images.size(), 3u);
  const FixtureBook fixture = Fixture("Pictures");
  // Image records follow block order; the third block of the fixture holds the first picture.
  EXPECT_EQ(pictures.book.images[0], fixture.blocks[2].image.data->bytes);
  std::vector<std::string> references;
  for (std::size_t at = pictures.book.text.find("recindex=\""); at != std::string::npos;
       at = pictures.book.text.find("recindex=\"", at + 1))
    references.push_back(pictures.book.text.substr(at + 10, 5));
  // Four references but three records: one record serves two places in the text.
  EXPECT_EQ(references, (std::vector<std::string>{"00001", "00002", "00003", "00003"}));
  // -1 means no cover-offset EXTH record is present.
  EXPECT_EQ(pictures.book.ExthNumber(kExthCoverOffset), -1);

  // The lone picture of page 1 is the cover, not part of the text.
  const WrittenMobi cover = Write(Fixture("PictureOnly"));
  ASSERT_TRUE(cover.readable) << cover.error;
  ASSERT_EQ(cover.book.images.size(), 1u);
  // Offset 0 names the only image record, which appears in no recindex in the text.
  EXPECT_EQ(cover.book.ExthNumber(kExthCoverOffset), 0);
  EXPECT_EQ(cover.book.text.find("recindex"), std::string::npos);
  EXPECT_EQ(ReadWithLibmobi(MobiPath()).coverOffset, 0);

  // A photo too large for an image record goes in scaled down and re-encoded below the limit;
  // a picture too large that cannot be read (so not made smaller) stays out, its caption stays in.
  Raster noise;
  noise.width = 900;
  noise.height = 700;
  noise.pixels.resize(noise.RowBytes() * noise.height);
  uint32_t seed = 12345;
  for (uint8_t& value : noise.pixels)
    value = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
  auto large = std::make_shared<ContentImageData>();
  large->mediaType = "image/jpeg";
  large->bytes = EncodeJpeg(noise, 95);
  ASSERT_GE(large->bytes.size(), kMobiImageRecordLimit);
  auto unreadable = std::make_shared<ContentImageData>();
  unreadable->mediaType = "image/jpeg";
  // A JPEG start followed by filler the size of the limit, so it is over the limit before any
  // scaling.
  unreadable->bytes = "\xFF\xD8\xFF" + std::string(kMobiImageRecordLimit, 'x');
  FlowBuilder flow;
  flow.Page(1)
      .Paragraph("Text.")
      .Figure(large, 1.0, "A large picture")
      .Figure(unreadable, 0.5, "A damaged picture")
      .Figure(JpegPicture(8, 8), 0.2);
  const WrittenMobi fitted = Write(BookOf(flow));
  ASSERT_TRUE(fitted.readable) << fitted.error;
  // Of the three figures only the damaged one is left out, giving two records: the scaled photo
  // first, then the small picture.
  EXPECT_EQ(fitted.leftOut, 1);
  ASSERT_EQ(fitted.book.images.size(), 2u);
  EXPECT_NE(fitted.book.text.find("<i>A damaged picture</i>"), std::string::npos);
  for (const std::string& image : fitted.book.images)
    EXPECT_LT(image.size(), kMobiImageRecordLimit);
  Raster back;
  ASSERT_TRUE(DecodePicture(fitted.book.images[0], back));
  // Scaling keeps the shape: the width-to-height ratio must stay within 0.02 of 900 / 700, about
  // 1.286.
  EXPECT_NEAR(static_cast<double>(back.width) / back.height, 900.0 / 700.0, 0.02);

  // A scanned page whose only picture cannot be made to fit would leave a title page alone: no
  // book.
  FlowBuilder scan;
  scan.Page(1).Figure(unreadable, 1.0);
  const WrittenMobi nothing = Write(BookOf(scan));
  EXPECT_EQ(nothing.result, FlowBookResult::kNoContent);
  EXPECT_EQ(nothing.message, "no text, and no picture could be made to fit a MOBI book");
  EXPECT_EQ(nothing.leftOut, 1);
  EXPECT_FALSE(nothing.exists);
}

TEST_F(ReflowedMobiTest, ListsAndCodeKeepTheirShape) {
  const WrittenMobi written = Write(Fixture("ListsAndCode"));
  ASSERT_TRUE(written.readable) << written.error;
  const std::string text = written.Text();
  EXPECT_NE(text.find("<blockquote><p>• first</p><blockquote><p>– first inner</p>"),
            std::string::npos);
  EXPECT_NE(text.find("<p>1. numbered</p><blockquote><blockquote><p>a) jumped"), std::string::npos);
  const std::string nbsp = "\xC2\xA0";
  EXPECT_NE(text.find("<p>int main() {<br/>" + nbsp + nbsp + nbsp + nbsp +
                      "if (a &lt; b &amp;&amp; b &gt; c) return 1;<br/><br/>"),
            std::string::npos);
}

TEST_F(ReflowedMobiTest, EmptyFlowsAndFailuresLeaveNoBook) {
  FlowBuilder empty;
  // A paragraph of spaces and a figure without data together count as nothing.
  empty.Page(1).Paragraph("  ").Figure(nullptr, 1.0);
  const WrittenMobi refused = Write(BookOf(empty));
  EXPECT_EQ(refused.result, FlowBookResult::kNoContent);
  EXPECT_EQ(refused.message, "no text or pictures found");
  EXPECT_FALSE(refused.exists);

  FlowBuilder flow;
  flow.Page(1).Paragraph("Text.").Figure(JpegPicture(8, 8), 0.5);
  // The parent directory does not exist, so the write must fail, and the writer must not create
  // that directory.
  CReflowedMobiWriter writer(home_.Path() + "/missing/book.mobi", {});
  Replay(BookOf(flow), writer);
  EXPECT_EQ(writer.Result(), FlowBookResult::kWriteFailed);
  EXPECT_NE(writer.Message().find("missing/book.mobi"), std::string::npos);
  EXPECT_FALSE(PathExists(home_.Path() + "/missing"));
}

}  // namespace
