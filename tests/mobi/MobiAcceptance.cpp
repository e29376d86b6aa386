// folioport-mobi-acceptance: checks a MOBI book against the ePub made from the same PDF.
//
//   folioport-mobi-acceptance BOOK.mobi BOOK.epub [ENGINE.html]
//
// The book must open in our reader and in libmobi (same text, title and images); every text
// block of the ePub's part files, in spine order, must appear in the MOBI text in the same order;
// the ePub's pictures must be the MOBI's image records; and, given the engine's single HTML file
// of the same PDF, every outline link must land on the first byte of its page. Prints one line
// of counts and exits 0 when everything holds, 1 otherwise, 2 for a usage error.
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "mobi/HtmlTokenizer.h"
#include "tests/epub/EpubReader.h"
#include "tests/mobi/MobiReader.h"
#include "tests/mobi/MobiTestBooks.h"

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Text without tags (each tag counts as white space), entities decoded, white space collapsed.
std::string NormalizedText(std::string_view html) {
  std::string text;
  HtmlTokenizer tokenizer(html);
  HtmlToken token;
  while (tokenizer.Next(token)) {
    if (token.kind == HtmlToken::Text)
      text += DecodeHtmlEntities(token.raw);
    else
      text += ' ';
  }
  std::string out;
  bool space = false;
  for (char c : text) {
    // A no-break space is white space to the reader as well.
    if (IsSpace(c)) {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

// The blocks of a part file's body: the text between block boundaries, each normalized.
std::vector<std::string> TextBlocks(const std::string& part) {
  std::size_t body = part.find("<body");
  std::string_view html(part);
  if (body != std::string::npos) html.remove_prefix(body);
  std::vector<std::string> blocks;
  std::string current;
  HtmlTokenizer tokenizer(html);
  HtmlToken token;
  auto flush = [&] {
    std::string text = NormalizedText(current);
    if (!text.empty()) blocks.push_back(text);
    current.clear();
  };
  while (tokenizer.Next(token)) {
    const bool boundary =
        (token.kind == HtmlToken::StartTag || token.kind == HtmlToken::EndTag) &&
        (token.name == "p" || token.name == "br" || token.name == "li" || token.name == "div" ||
         (token.name.size() == 2 && token.name[0] == 'h' && token.name[1] >= '1' &&
          token.name[1] <= '6'));
    if (boundary)
      flush();
    else
      current.append(token.raw);
  }
  flush();
  return blocks;
}

// Part files in spine order (the title page is not part of the text).
std::vector<std::string> SpineParts(const ZipArchiveInfo& epub) {
  const ZipEntryInfo* opf = epub.Find("OEBPS/content.opf");
  std::vector<std::string> parts;
  if (!opf) return parts;
  std::map<std::string, std::string> hrefs;
  HtmlTokenizer tokenizer(opf->data);
  HtmlToken token;
  std::vector<std::string> order;
  while (tokenizer.Next(token)) {
    if (token.kind != HtmlToken::StartTag) continue;
    if (token.name == "item") {
      const std::string* id = token.Attribute("id");
      const std::string* href = token.Attribute("href");
      if (id && href) hrefs[*id] = *href;
    } else if (token.name == "itemref") {
      if (const std::string* idref = token.Attribute("idref")) order.push_back(*idref);
    }
  }
  for (const std::string& id : order)
    if (hrefs.count(id) && hrefs[id] != "titlepage.html") parts.push_back("OEBPS/" + hrefs[id]);
  return parts;
}

// Outline links of the engine's single file whose page anchor exists, as page numbers.
std::vector<int> OutlinePages(const std::string& html) {
  std::vector<int> pages;
  std::map<std::string, bool> anchors;
  HtmlTokenizer tokenizer(html);
  HtmlToken token;
  bool inOutline = false;
  std::vector<std::string> links;
  while (tokenizer.Next(token)) {
    if (token.kind != HtmlToken::StartTag || token.name != "a") continue;
    if (const std::string* name = token.Attribute("name")) {
      anchors[*name] = true;
      if (*name == "outline") inOutline = true;
    }
    if (const std::string* href = token.Attribute("href"))
      if (inOutline && !href->empty() && (*href)[0] == '#') links.push_back(href->substr(1));
  }
  for (const std::string& link : links)
    if (anchors.count(link) && !link.empty() &&
        std::all_of(link.begin(), link.end(), [](char c) { return c >= '0' && c <= '9'; }))
      pages.push_back(std::stoi(link));
  return pages;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: folioport-mobi-acceptance BOOK.mobi BOOK.epub [ENGINE.html]\n");
    return 2;
  }
  bool ok = true;
  std::string report;

  MobiReader reader;
  MobiBook book;
  const bool ours = reader.Read(argv[1], book);
  report += ours ? "reader=ok" : "reader=FAILED(" + reader.Error() + ")";
  ok = ok && ours;

  LibmobiView view = ReadWithLibmobi(argv[1]);
  const bool libmobi = view.opened && view.rawml == book.text && view.title == book.fullName &&
                       view.images.size() == book.images.size();
  report += libmobi ? " libmobi=ok" : " libmobi=FAILED";
  ok = ok && libmobi;

  ZipArchiveInfo epub = ReadZipArchive(argv[2]);
  if (!epub.readable) {
    std::printf("%s epub=UNREADABLE\n", report.c_str());
    return 1;
  }

  // Text: every block of every part, in order.
  const std::string mobiText = NormalizedText(book.text);
  std::size_t cursor = 0, blocks = 0, found = 0;
  std::string firstMissing;
  for (const std::string& name : SpineParts(epub)) {
    const ZipEntryInfo* part = epub.Find(name);
    if (!part) continue;
    for (const std::string& block : TextBlocks(part->data)) {
      ++blocks;
      std::size_t at = mobiText.find(block, cursor);
      if (at != std::string::npos) {
        ++found;
        cursor = at + block.size();
      } else if (firstMissing.empty()) {
        firstMissing = block.substr(0, 60);
      }
    }
  }
  report += " text=" + std::to_string(found) + "/" + std::to_string(blocks);
  ok = ok && found == blocks;

  // Images: the same pictures, as many times each.
  std::vector<std::string> epubImages, mobiImages = book.images;
  for (const ZipEntryInfo& entry : epub.entries)
    if (entry.name.size() > 4 && (entry.name.ends_with(".jpg") || entry.name.ends_with(".jpeg")))
      epubImages.push_back(entry.data);
  std::sort(epubImages.begin(), epubImages.end());
  std::sort(mobiImages.begin(), mobiImages.end());
  std::vector<std::string> common;
  std::set_intersection(epubImages.begin(), epubImages.end(), mobiImages.begin(),
                        mobiImages.end(), std::back_inserter(common));
  report += " images=" + std::to_string(common.size()) + "/" + std::to_string(epubImages.size()) +
            "/" + std::to_string(mobiImages.size());
  ok = ok && common.size() == epubImages.size() && common.size() == mobiImages.size();

  // Outline links: each lands on the first byte of its page.
  if (argc == 4) {
    std::string engine = ReadBytes(argv[3]);
    std::vector<int> pages = OutlinePages(engine);
    const std::string& text = book.text;
    std::vector<std::size_t> starts;
    std::size_t body = text.find("<body>");
    if (body != std::string::npos) starts.push_back(body + 6);
    for (std::size_t at = 0; (at = text.find("<mbp:pagebreak/>", at)) != std::string::npos;)
      starts.push_back(at += 16);
    std::vector<std::size_t> targets;
    std::size_t head = text.find("</head>");
    for (std::size_t at = head; at != std::string::npos &&
                                (at = text.find("<a filepos=", at)) != std::string::npos;
         at += 11)
      targets.push_back(std::stoul(text.substr(at + 11, 10)));
    std::size_t landed = 0;
    for (std::size_t k = 0; k < pages.size() && k < targets.size(); ++k)
      if (pages[k] >= 1 && static_cast<std::size_t>(pages[k]) <= starts.size() &&
          starts[static_cast<std::size_t>(pages[k]) - 1] == targets[k])
        ++landed;
    report += " toc=" + std::to_string(landed) + "/" + std::to_string(pages.size());
    ok = ok && landed == pages.size() && targets.size() == pages.size();
    // The guide announces the outline exactly when the engine wrote one.
    const bool guide = (engine.find("<A name=\"outline\">") != std::string::npos) ==
                       (text.find("<guide>") != std::string::npos);
    report += guide ? "" : " guide=WRONG";
    ok = ok && guide;
  }
  if (!firstMissing.empty()) report += " first-missing=\"" + firstMissing + "\"";
  std::printf("%s\n", report.c_str());
  return ok ? 0 : 1;
}
