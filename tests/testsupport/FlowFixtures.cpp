/*
 * Builds the fixture flows for the book writers' tests. FlowBuilder appends FlowBlocks and stamps
 * each one with the page of the last Page() call, so Page() must come before a page's blocks.
 * Book() then moves the builder's blocks into a FixtureBook and sets the summary's page count to
 * the highest block page. FixtureBooks() assembles one book per feature under test. Replay() feeds
 * a book to any IFlowSink in BeginFlow, AddBlock, EndFlow order, and MarkupWords() and FlowWords()
 * reduce a writer's markup and the flow to word lists that can be compared word by word.
 */
#include "tests/testsupport/FlowFixtures.h"

#include <stb_image_write.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>

#include "reflow/TextScan.h"
#include "tests/testsupport/PdfWriter.h"

// The style defaults to plain in the declaration; the link helpers below build on this one, so a
// link is a plain span with a target added.
FlowSpan Span(std::string text, uint8_t style) {
  FlowSpan span;
  span.text = std::move(text);
  span.style = style;
  return span;
}

// The page is stored without a check; the fixtures pass 0 and 99 to test targets outside the book.
FlowSpan PageLink(std::string text, int page, double y) {
  FlowSpan span = Span(std::move(text));
  span.targetPage = page;
  span.targetY = y;
  return span;
}

FlowSpan UriLink(std::string text, std::string uri) {
  FlowSpan span = Span(std::move(text));
  span.uri = std::move(uri);
  return span;
}

// Wraps a generated JPEG from MakeTestJpeg and records its pixel size next to the bytes, so
// figures built from it can copy the size without decoding.
std::shared_ptr<const ContentImageData> JpegPicture(int width, int height) {
  auto picture = std::make_shared<ContentImageData>();
  picture->mediaType = "image/jpeg";
  picture->bytes = MakeTestJpeg(width, height);
  picture->pixelWidth = width;
  picture->pixelHeight = height;
  return picture;
}

std::shared_ptr<const ContentImageData> PngPicture(int width, int height) {
  // Pixel bytes follow (k * 7) & 0xFF over the whole RGB buffer, so the same size always gives the
  // same PNG; for 2x2 that is the 12 bytes 0, 7, 14 up to 77.
  std::string pixels(static_cast<std::size_t>(width) * height * 3, '\0');
  for (std::size_t k = 0; k < pixels.size(); ++k) pixels[k] = static_cast<char>((k * 7) & 0xFF);
  auto picture = std::make_shared<ContentImageData>();
  picture->mediaType = "image/png";
  // stb calls this sink with pieces of the encoded file; each piece is appended to the string
  // passed as context, which here is the picture's own byte string.
  auto append = [](void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), size);
  };
  stbi_write_png_to_func(append, &picture->bytes, width, height, 3, pixels.data(), width * 3);
  picture->pixelWidth = width;
  picture->pixelHeight = height;
  return picture;
}

// The returned reference points into blocks, so it stays valid only until the next Add; each
// caller finishes filling the block before adding another.
FlowBlock& FlowBuilder::Add(FlowBlockKind kind) {
  FlowBlock& block = blocks.emplace_back();
  block.kind = kind;
  block.page = page_;
  return block;
}

// The page marker itself belongs to the new page, because page_ is set before Add stamps it.
FlowBuilder& FlowBuilder::Page(int page, std::string label) {
  page_ = page;
  Add(FlowBlockKind::PageMarker).label = std::move(label);
  return *this;
}

FlowBuilder& FlowBuilder::Heading(int level, std::vector<FlowSpan> spans, int outlineEntry,
                                  double top) {
  FlowBlock& block = Add(FlowBlockKind::Heading);
  block.level = level;
  block.spans = std::move(spans);
  block.outlineEntry = outlineEntry;
  block.top = top;
  return *this;
}

// An empty text gives a heading with no spans at all rather than one empty span, which the
// EmptyHeading fixture relies on.
FlowBuilder& FlowBuilder::Heading(int level, std::string text, int outlineEntry, double top) {
  std::vector<FlowSpan> spans;
  if (!text.empty()) spans.push_back(Span(std::move(text)));
  return Heading(level, std::move(spans), outlineEntry, top);
}

FlowBuilder& FlowBuilder::Paragraph(std::vector<FlowSpan> spans) {
  Add(FlowBlockKind::Paragraph).spans = std::move(spans);
  return *this;
}

FlowBuilder& FlowBuilder::Paragraph(std::string text) {
  return Paragraph(std::vector<FlowSpan>{Span(std::move(text))});
}

// The item's text becomes a single plain span; the marker text is stored as written, whatever
// ordered says.
FlowBuilder& FlowBuilder::Item(int level, std::string marker, std::string text, bool ordered) {
  FlowBlock& block = Add(FlowBlockKind::ListItem);
  block.level = level;
  block.marker = std::move(marker);
  block.ordered = ordered;
  block.spans.push_back(Span(std::move(text)));
  return *this;
}

FlowBuilder& FlowBuilder::Code(std::vector<std::string> lines) {
  Add(FlowBlockKind::Code).lines = std::move(lines);
  return *this;
}

// A null picture is accepted and leaves the image's pixel size unset; a caption becomes an italic
// span, so FlowWords counts it with the block's words.
FlowBuilder& FlowBuilder::Figure(std::shared_ptr<const ContentImageData> picture,
                                 double relativeWidth, std::string caption, std::string key) {
  FlowBlock& block = Add(FlowBlockKind::Figure);
  block.image.data = std::move(picture);
  block.image.key = std::move(key);
  if (block.image.data) {
    block.image.pixelWidth = block.image.data->pixelWidth;
    block.image.pixelHeight = block.image.data->pixelHeight;
  }
  block.relativeWidth = relativeWidth;
  if (!caption.empty()) block.spans.push_back(Span(std::move(caption), kStyleItalic));
  return *this;
}

// Each block is passed as a fresh copy, so the book stays unchanged and can be replayed into
// further sinks.
void Replay(const FixtureBook& book, IFlowSink& sink) {
  sink.BeginFlow(book.document);
  for (const FlowBlock& block : book.blocks) sink.AddBlock(FlowBlock(block));
  sink.EndFlow(book.summary);
}

namespace {

// Prose for filling pages: sentences of ordinary words.
std::string Sentences(int seed, int count) {
  static const char* const kWords[] = {
      "the",    "river",   "morning", "quiet", "house",   "beneath", "light",  "of",
      "winter", "walked",  "through", "an",    "orchard", "where",   "stones", "and",
      "small",  "animals", "kept",    "watch", "over",    "a",       "garden", "slowly"};
  std::string text;
  // The seed only picks the starting state; each word advances it by one multiply-and-add step, so
  // equal seeds give equal text in every run. A sentence has 8 to 16 words, and its length is
  // taken from the state before its first word.
  unsigned state = static_cast<unsigned>(seed) * 2654435761u + 1;
  for (int s = 0; s < count; ++s) {
    const int length = 8 + static_cast<int>(state % 9);
    for (int w = 0; w < length; ++w) {
      state = state * 1103515245u + 12345u;
      // The bits above the lowest eight choose among the 24 words of kWords.
      std::string word = kWords[(state >> 8) % (sizeof kWords / sizeof *kWords)];
      // Capitalizes the first word's initial by shifting it from the lower-case into the
      // upper-case ASCII range; every word in kWords starts with a lower-case letter.
      if (w == 0) word[0] = static_cast<char>(word[0] - 'a' + 'A');
      if (!text.empty()) text += ' ';
      text += word;
    }
    text += '.';
  }
  return text;
}

// Moves the builder's blocks out, so a builder feeds one book only. The summary's page count
// becomes the largest page of any block, so a trailing Page() with no other blocks still counts:
// NestedOutline reaches 6.
FixtureBook Book(std::string name, DocumentContent document, FlowBuilder& flow,
                 std::string language = "en") {
  FixtureBook book;
  book.name = std::move(name);
  book.document = std::move(document);
  book.blocks = std::move(flow.blocks);
  book.summary.language = std::move(language);
  for (const FlowBlock& block : book.blocks)
    book.summary.pages = std::max(book.summary.pages, block.page);
  return book;
}

DocumentContent Document(std::string fileName, std::string title, int pages) {
  DocumentContent document;
  document.fileName = std::move(fileName);
  document.title = std::move(title);
  document.pageCount = pages;
  return document;
}

// y defaults to -1 for entries with no position; page 0 is given to the grouping and web-page
// entries below.
OutlineEntry Entry(std::string title, int depth, int page, double y = -1) {
  OutlineEntry entry;
  entry.title = std::move(title);
  entry.depth = depth;
  entry.targetPage = page;
  entry.targetY = y;
  return entry;
}

}  // namespace

std::vector<FixtureBook> FixtureBooks() {
  using namespace std::string_literals;  // text with NUL bytes in it
  std::vector<FixtureBook> books;

  {  // the least a book can be: one paragraph, no title
    FlowBuilder flow;
    flow.Page(1).Paragraph("Just one line.");
    books.push_back(Book("Minimal", Document("minimal", "", 1), flow));
  }
  {  // a one-page scan: its picture is the cover and the whole book
    FlowBuilder flow;
    flow.Page(1).Figure(JpegPicture(60, 80), 1.0);
    books.push_back(Book("PictureOnly", Document("scan", "A Scanned Page", 1), flow));
  }
  {  // an outline three levels deep, with entries no heading took and a grouping entry
    DocumentContent document = Document("outline", "Nested Outline", 6);
    document.authors = {"Ada Lovelace", "Charles Babbage"};
    // Entry indices match the headings' outlineEntry arguments: Part One is 0, Chapter 1 is 1,
    // Chapter 2 is 4, and the untitled entry 5 is taken by Appendix. Section 1.1 (entry 2) is left
    // to no heading, and Beyond the end points at page 40 of 6.
    document.outline = {Entry("Part One", 1, 1, 40),     Entry("Chapter 1", 2, 2, 60),
                        Entry("Section 1.1", 3, 3, 300), Entry("Grouping", 1, 0),
                        Entry("Chapter 2", 3, 4, 50),    Entry("", 1, 5, 70),
                        Entry("Beyond the end", 2, 40),  Entry("A web page", 1, 0)};
    FlowBuilder flow;
    // Heading tops differ a little from their entries' y (44 against 40). Page labels run i, ii,
    // restart at 1 on page 3, and restart at 1 again on page 6.
    flow.Page(1, "i").Heading(1, "Part One", 0, 44).Paragraph(Sentences(1, 5));
    flow.Page(2, "ii").Heading(2, "Chapter 1", 1, 62).Paragraph(Sentences(2, 5));
    // This heading passes -1 although entry 2 names it, and it comes after a paragraph on its
    // page, at 310.
    flow.Page(3, "1").Paragraph(Sentences(3, 6)).Heading(3, "Section 1.1", -1, 310);
    flow.Paragraph(Sentences(4, 3));
    flow.Page(4, "2").Heading(1, "Chapter 2", 4, 52).Paragraph(Sentences(5, 4));
    flow.Page(5, "3").Heading(1, "Appendix", 5, 72).Paragraph(Sentences(6, 4));
    flow.Page(6, "1");  // labels that start again
    books.push_back(Book("NestedOutline", document, flow));
  }
  {  // no outline: the headings of levels 1 and 2 make the table of contents
    FlowBuilder flow;
    flow.Page(1).Heading(2, "Preface").Paragraph(Sentences(7, 4));
    flow.Heading(1, "First Chapter").Paragraph(Sentences(8, 4));
    flow.Page(2).Heading(2, "A Section").Paragraph(Sentences(9, 4));
    flow.Heading(3, "A Subsection").Paragraph(Sentences(10, 4));
    flow.Page(3).Heading(1, "Second Chapter").Paragraph(Sentences(11, 4));
    books.push_back(Book("NoOutline", Document("report", "Plain Report", 3), flow));
  }
  {  // Japanese, declared by the document
    DocumentContent document = Document("nihongo", "日本語ノート", 2);
    document.authors = {"山田太郎"};
    document.language = "ja";
    document.outline = {Entry("第一章", 1, 1)};
    FlowBuilder flow;
    flow.Page(1).Heading(1, "第一章　はじめに", 0);
    flow.Paragraph("吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。");
    flow.Page(2).Paragraph({Span("何でも薄暗いじめじめした所で"), Span("ニャーニャー", kStyleBold),
                            Span("泣いていた事だけは記憶している。")});
    books.push_back(Book("Japanese", document, flow, "ja"));
  }
  {  // Arabic, written right to left, with an English quotation
    DocumentContent document = Document("arabic", "كتاب عربي", 2);
    document.language = "ar";
    document.authors = {"مؤلف"};
    FlowBuilder flow;
    flow.Page(1).Heading(1, "مقدمة").Paragraph("هذا نص عربي قصير للتجربة.");
    flow.Paragraph("An English sentence inside the Arabic book.");
    flow.Item(1, "١.", "البند الأول", true).Item(1, "٢.", "البند الثاني", true);
    flow.Page(2).Paragraph({Span("كلمة "), Span("مهمة", kStyleBold), Span(" في النص.")});
    books.push_back(Book("Arabic", document, flow, "ar"));
  }
  {  // characters XML forbids, broken UTF-8, markup characters, odd addresses and metadata
    DocumentContent document = Document("tom&jerry", "Tom & Jerry <\"quoted\"> 'x'\x01\x02"s, 3);
    document.authors = {"A\x0B uthor & Co"s, "\xFF\xFE broken"};
    document.subject = "cats & <mice>";
    document.keywords = "chase; cheese, \x03 ";
    document.date = "2021-13-45";
    document.language = "en_US";
    document.outline = {Entry("Start\x00 <here>"s, 1, 1), Entry("\x1F", 2, 2)};
    FlowBuilder flow;
    flow.Page(1, "<1>").Heading(1, {Span("Fish & Chips <b>")}, 0);
    flow.Paragraph({Span("Control\x07 bell, vertical\x0Btab, null\x00 byte."s),
                    Span(" Not a character: \xEF\xBF\xBE and \xEF\xBF\xBF."),
                    Span(" Broken: \xC3\x28 \xE2\x82 end ]]> done.")});
    // Links a writer must escape or keep: spaces and markup in a URI, relative and non-web
    // schemes, a percent sign, and page links to 99 and 0, both outside this 3-page book.
    flow.Paragraph({UriLink("spaces", "http://example.com/a b?c=<d>&e=\"f\"#x#y"), Span(" and "),
                    UriLink("script", "javascript:alert(1)"), Span(" and "),
                    UriLink("relative", "chapter2.html"), Span(" and "),
                    UriLink("mail", "mailto:someone@example.com"), Span(" and "),
                    UriLink("percent", "https://example.com/100%/a%20b"), Span(" and "),
                    PageLink("nowhere", 99), Span(" and "), PageLink("zero", 0)});
    flow.Page(2, "\x01").Code({"if (a < b && c > d) {", "\treturn \"<&>\";", "}"});
    flow.Page(3, "").Item(1, "\x02", "item & <thing>");
    books.push_back(Book("ForbiddenCharacters", document, flow));
  }
  {  // long enough for many parts; page labels, links forward and back, a huge paragraph
    // The page count starts at 0 and is set at the end from the pages actually laid out.
    DocumentContent document = Document("long", "A Long Book", 0);
    FlowBuilder flow;
    const int chapters = 30;
    const int pagesPerChapter = 6;
    flow.Page(1, "i").Heading(1, "Contents");
    for (int c = 0; c < chapters; ++c)
      flow.Paragraph({PageLink("Chapter " + std::to_string(c + 1), 3 + c * pagesPerChapter, 80)});
    flow.Page(2, "ii").Paragraph(Sentences(99, 10));
    int page = 3;
    for (int c = 0; c < chapters; ++c) {
      document.outline.push_back(Entry("Chapter " + std::to_string(c + 1), 1, page, 72));
      for (int p = 0; p < pagesPerChapter; ++p, ++page) {
        // Labels are page - 2, so page 3 is labelled 1.
        flow.Page(page, std::to_string(page - 2));
        // The heading's outlineEntry c matches the outline entry pushed for this chapter just
        // above.
        if (p == 0) flow.Heading(1, "Chapter " + std::to_string(c + 1), c, 78);
        if (p == 2) flow.Heading(2, "Section " + std::to_string(c + 1) + ".1");
        for (int k = 0; k < 8; ++k) flow.Paragraph(Sentences(c * 100 + p * 10 + k, 6));
        // On each chapter's fourth page, page - p is the chapter's first page, so the second link
        // goes 6 pages on, to the next chapter's start; for the last chapter that is page 183,
        // past the 182 pages. page - 1 is the page holding the Section heading.
        if (p == 3)
          flow.Paragraph({Span("See "), PageLink("the contents", 1, 10), Span(", "),
                          PageLink("the next chapter", page - p + pagesPerChapter, 80),
                          Span(" or "), PageLink("this section", page - 1, 300)});
      }
      // This lands on chapter 11's last page, 68, after its eight ordinary paragraphs.
      if (c == 10) flow.Paragraph(Sentences(12345, 2500));  // far larger than a part
    }
    // page is now one past the last page laid out, so the count is 3 + 30 * 6 - 1 = 182.
    document.pageCount = page - 1;
    books.push_back(Book("LongBook", document, flow));
  }
  {  // pictures of all sizes, kinds and sources
    FlowBuilder flow;
    const auto shared = JpegPicture(40, 30);
    // A copy of an 8x8 PNG relabelled as JPEG, so the media type contradicts the bytes.
    auto mislabelled = std::make_shared<ContentImageData>(*PngPicture(8, 8));
    mislabelled->mediaType = "image/jpeg";
    flow.Page(1).Paragraph("Text before any picture, so the first picture is no cover.");
    flow.Figure(JpegPicture(300, 200), 1.0, "Figure 1. A full-width photograph");
    flow.Figure(PngPicture(16, 16), 0.08, "", "12 0");
    // The shared picture appears twice with the same data pointer and the same key "7 0".
    flow.Page(2).Figure(shared, 0.45, "Figure 2. Half as wide", "7 0");
    flow.Figure(shared, 0.45, "Figure 3. The same picture again", "7 0");
    flow.Figure(nullptr, 0.5, "Figure 4. A picture the engine could not hand on");
    flow.Figure(mislabelled, 0.5);
    flow.Paragraph("Text after the pictures.");
    books.push_back(Book("Pictures", Document("pictures", "Pictures", 2), flow));
  }
  {  // lists nested in every way, and code
    FlowBuilder flow;
    flow.Page(1).Paragraph("A list follows.");
    flow.Item(1, "•", "first").Item(2, "–", "first inner").Item(2, "–", "second inner");
    flow.Item(3, "◦", "deepest").Item(1, "•", "second").Item(1, "1.", "numbered", true);
    // Levels jump from 1 straight to 3 and then step back to 2.
    flow.Item(3, "a)", "jumped two levels", true).Item(2, "b)", "back one", true);
    flow.Page(2).Item(1, "2.", "after a page break", true);
    flow.Paragraph("Code follows.");
    // The code starts and ends with blank or space-only lines and holds non-ASCII characters, and
    // each line must survive as a line.
    flow.Code({"", "int main() {", "    if (a < b && b > c) return 1;", "", "    return 0;",
               "}  // naïve — “quoted”", "  "});
    flow.Item(1, "", "an item without a marker");
    books.push_back(Book("ListsAndCode", Document("lists", "Lists and Code", 2), flow));
  }
  {  // verse: the lines of a stanza kept apart by line breaks, in and between styled spans
    const std::string br(kLineSeparator);
    FlowBuilder flow;
    flow.Page(1).Heading(1, "Verse");
    flow.Paragraph("Men say they know many things;" + br + "But lo! they have taken wings" + br +
                   "The arts & sciences,");
    // Line separators sit inside a styled span and at the start of spans that follow a styled
    // span, a superscript and a link.
    flow.Paragraph({Span("Thou dost presume too much," + br + "To claim a station", kStyleItalic),
                    Span(br + "Because thy humble cottage"), Span("1", kStyleSuperscript),
                    Span(br + "Nurses some "), UriLink("lazy", "https://example.org/"),
                    Span(br + "virtue")});
    books.push_back(Book("Verse", Document("verse", "Verse", 1), flow));
  }
  {  // a heading with no text: the outline entry naming it still lands there
    DocumentContent document = Document("empty-heading", "Empty Heading", 2);
    document.outline = {Entry("", 1, 1), Entry("Named", 1, 2)};
    FlowBuilder flow;
    flow.Page(1).Heading(1, "", 0).Paragraph(Sentences(20, 3));
    // Page 2 starts with a heading that has neither text nor an outline entry, followed by the
    // named heading that takes entry 1.
    flow.Page(2).Heading(1, "", -1).Heading(1, "Named", 1).Paragraph(Sentences(21, 3));
    books.push_back(Book("EmptyHeading", document, flow));
  }
  {  // no language declared: the flow's guess is taken
    FlowBuilder flow;
    flow.Page(1).Heading(1, "Über die Straße").Paragraph("Größere Bäume wachsen außerhalb.");
    // The document declares no language, so "de" in the summary is the only language given.
    books.push_back(Book("GuessedLanguage", Document("strasse", "Straße", 1), flow, "de"));
  }
  return books;
}

namespace {

// Space plus the control range from tab to carriage return: tab, newline, vertical tab, form feed
// and return.
bool IsBlank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Appends the non-empty runs between blanks to words, so runs of blanks give no empty words. The
// UTF-8 no-break space (bytes C2 A0) also breaks a word, and both of its bytes are skipped; "a  b"
// followed by C2 A0 and "c" gives a, b, c.
void SplitWords(const std::string& text, std::vector<std::string>& words) {
  std::string word;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool noBreakSpace =
        c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xA0;
    if (IsBlank(c) || noBreakSpace) {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
      if (noBreakSpace) ++i;
    } else {
      word += static_cast<char>(c);
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
}

}  // namespace

// Builds plain text from the markup and splits it with SplitWords. Example:
// "<p>one</p><p>t<b>w</b>o &amp; x</p>" becomes " one  two & x ", giving one, two, &, x.
std::vector<std::string> MarkupWords(const std::string& markup) {
  std::string text;
  for (std::size_t i = 0; i < markup.size(); ++i) {
    const char c = markup[i];
    if (c == '<') {
      const std::size_t end = markup.find('>', i);
      // A '<' with no '>' after it ends the scan, and the text from that point on is dropped.
      if (end == std::string::npos) break;
      // Inline elements sit inside words ("<b>bold</b>ly"); every other element breaks them.
      std::size_t name = i + 1;
      // A closing tag is named like its opening tag. The name is the run of letters and digits,
      // lower-cased, so "<BR/>" reads as br and "<!-- -->" as an empty name; both are breaks.
      if (name < end && markup[name] == '/') ++name;
      std::size_t nameEnd = name;
      while (nameEnd < end && std::isalnum(static_cast<unsigned char>(markup[nameEnd]))) ++nameEnd;
      std::string tag = markup.substr(name, nameEnd - name);
      for (char& t : tag) t = static_cast<char>(std::tolower(static_cast<unsigned char>(t)));
      static const std::set<std::string> kInline = {"a",   "b",    "i",     "code",   "sup",
                                                    "sub", "span", "em",    "strong", "tt",
                                                    "u",   "font", "small", "big"};
      if (!kInline.count(tag)) text += ' ';
      // Jumps to the '>' so attributes and their quoted values never reach the text.
      i = end;
    } else if (c == '&') {
      // The entity name runs to the next ';' wherever it is; without a ';' the name is empty, and
      // the '&' is kept as a plain character.
      const std::size_t end = markup.find(';', i);
      const std::string name = end == std::string::npos ? "" : markup.substr(i + 1, end - i - 1);
      static const std::pair<const char*, const char*> kNamed[] = {
          {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", " "}};
      std::string decoded;
      for (const auto& [entity, value] : kNamed)
        if (name == entity) decoded = value;
      // Numeric references are read in hex after "#x" or "#X" and in decimal after "#", then
      // clamped to 0x110000 before AppendUtf8; "&#233;" and "&#xE9;" both read 233.
      if (decoded.empty() && name.size() > 1 && name[0] == '#') {
        const unsigned long code = name[1] == 'x' || name[1] == 'X'
                                       ? std::strtoul(name.c_str() + 2, nullptr, 16)
                                       : std::strtoul(name.c_str() + 1, nullptr, 10);
        AppendUtf8(decoded, static_cast<char32_t>(std::min(code, 0x110000ul)));
      }
      // An entity that decodes to nothing leaves the '&' in place, and scanning resumes at the
      // next character, so "&copy;" stays as typed.
      if (decoded.empty()) {
        text += c;
      } else {
        text += decoded;
        i = end;
      }
    } else {
      text += c;
    }
  }
  std::vector<std::string> words;
  SplitWords(text, words);
  return words;
}

// For each block, joins the marker, the span texts and the code lines into one string and splits
// it, so words never run from one block into the next. Spans are joined with nothing between them,
// as inline markup is: in Verse, "cottage" followed by the superscript "1" gives the word
// cottage1.
std::vector<std::string> FlowWords(const std::vector<FlowBlock>& blocks) {
  std::vector<std::string> words;
  for (const FlowBlock& block : blocks) {
    std::string text = block.marker + " ";
    // (A line break parts words as a space does; markup has its own for it.)
    for (const FlowSpan& span : block.spans) {
      for (std::string_view rest = span.text; !rest.empty();) {
        // at is the next separator or the end of the rest; each separator is replaced by one
        // space, and the loop stops after the last piece.
        const size_t at = std::min(rest.find(kLineSeparator), rest.size());
        text.append(rest.substr(0, at));
        if (at == rest.size()) break;
        text += ' ';
        rest.remove_prefix(at + kLineSeparator.size());
      }
    }
    // Each code line is preceded by a space, so the end of one line never joins the start of the
    // next.
    for (const std::string& line : block.lines) text += " " + line;
    SplitWords(text, words);
  }
  return words;
}
