// folioport-book-check: what a reader meets in a reflowed ePub, and whether its MOBI holds the
// same text.
//
//   folioport-book-check BOOK.epub [BOOK.mobi]
//
// Prints one line of facts about the ePub: title, authors and language of its package; the
// table of contents' entries, how many lead to a heading (an element h1-h6 carrying the
// entry's anchor, or holding it) and how many to the top of a page (a page without a heading the
// entry could take), how deep the nesting goes, how many pages the page list maps, and the words
// of the text (the spine's part files, title and cover pages
// aside). With a MOBI it also checks that the book opens in our reader and in libmobi and that
// the words of its text (from the guide's "text" reference on) are the ePub's words. Exit
// status 0 when the ePub could be read and the MOBI (if given) matches, 1 otherwise, 2 for a
// usage error.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "mobi/HtmlTokenizer.h"
#include "tests/epub/EpubReader.h"
#include "tests/mobi/MobiReader.h"
#include "tests/mobi/MobiTestBooks.h"
#include "tests/testsupport/FlowFixtures.h"

namespace {

std::string Attribute(const HtmlToken& token, const char* name) {
  const std::string* value = token.Attribute(name);
  return value ? *value : std::string();
}

std::string ElementText(const std::string& xml, const char* name) {
  const std::string open = std::string("<") + name;
  const std::size_t at = xml.find(open);
  if (at == std::string::npos) return {};
  const std::size_t start = xml.find('>', at);
  const std::size_t end = xml.find("</", start);
  return start == std::string::npos || end == std::string::npos
             ? std::string()
             : xml.substr(start + 1, end - start - 1);
}

struct Epub {
  std::string title, language;
  std::vector<std::string> authors;
  std::vector<std::string> spine;  // text parts in reading order
};

Epub ReadPackage(const ZipArchiveInfo& archive) {
  Epub epub;
  const ZipEntryInfo* opf = archive.Find("OEBPS/content.opf");
  if (!opf) return epub;
  epub.title = ElementText(opf->data, "dc:title");
  epub.language = ElementText(opf->data, "dc:language");
  std::map<std::string, std::string> hrefs;
  HtmlTokenizer tokenizer(opf->data);
  HtmlToken token;
  bool inCreator = false;
  while (tokenizer.Next(token)) {
    if (token.kind == HtmlToken::StartTag && token.name == "dc:creator") inCreator = true;
    if (token.kind == HtmlToken::EndTag && token.name == "dc:creator") inCreator = false;
    if (token.kind == HtmlToken::Text && inCreator)
      epub.authors.push_back(DecodeHtmlEntities(token.raw));
    if (token.kind != HtmlToken::StartTag) continue;
    if (token.name == "item") hrefs[Attribute(token, "id")] = Attribute(token, "href");
    if (token.name == "itemref") {
      const std::string href = hrefs[Attribute(token, "idref")];
      if (href != "titlepage.xhtml" && href != "cover.xhtml" && href != "titlepage.html")
        epub.spine.push_back("OEBPS/" + href);
    }
  }
  return epub;
}

// For every part file: the ids of its headings, and its first heading's id ("" when it has none
// with an id).
struct Headings {
  std::map<std::string, std::map<std::string, bool>> ids;
};

Headings FindHeadings(const ZipArchiveInfo& archive, const std::vector<std::string>& parts) {
  Headings headings;
  for (const std::string& name : parts) {
    const ZipEntryInfo* part = archive.Find(name);
    if (!part) continue;
    auto& ids = headings.ids[name.substr(6)];
    HtmlTokenizer tokenizer(part->data);
    HtmlToken token;
    int depth = 0;  // inside a heading
    while (tokenizer.Next(token)) {
      const bool heading = token.name.size() == 2 && token.name[0] == 'h' && token.name[1] >= '1' &&
                           token.name[1] <= '6';
      if (heading && token.kind == HtmlToken::StartTag) {
        ++depth;
        if (const std::string* id = token.Attribute("id")) ids[*id] = true;
      } else if (heading && token.kind == HtmlToken::EndTag) {
        depth = depth > 0 ? depth - 1 : 0;
      } else if (depth > 0 && token.kind == HtmlToken::StartTag) {
        // An anchor inside the heading (a page mark, an outline target) lands on it too.
        if (const std::string* id = token.Attribute("id")) ids[*id] = true;
      }
    }
  }
  return headings;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: folioport-book-check BOOK.epub [BOOK.mobi]\n");
    return 2;
  }
  const ZipArchiveInfo archive = ReadZipArchive(argv[1]);
  if (!archive.readable || !archive.Find("OEBPS/content.opf")) {
    std::printf("epub=UNREADABLE\n");
    return 1;
  }
  const Epub epub = ReadPackage(archive);
  std::vector<std::string> words;
  for (const std::string& name : epub.spine) {
    const ZipEntryInfo* part = archive.Find(name);
    if (!part) continue;
    const std::size_t body = part->data.find("<body");
    const std::vector<std::string> more =
        MarkupWords(body == std::string::npos ? part->data : part->data.substr(body));
    words.insert(words.end(), more.begin(), more.end());
  }

  // The table of contents: entries, how many land on a heading, nesting depth, page list.
  const Headings headings = FindHeadings(archive, epub.spine);
  int entries = 0, onHeading = 0, onPage = 0, depth = 0, deepest = 0, pages = 0;
  if (const ZipEntryInfo* ncx = archive.Find("OEBPS/toc.ncx")) {
    HtmlTokenizer tokenizer(ncx->data);
    HtmlToken token;
    bool inNavMap = false, inPageList = false;
    while (tokenizer.Next(token)) {
      if (token.name == "navmap") inNavMap = token.kind == HtmlToken::StartTag;
      if (token.name == "pagelist") inPageList = token.kind == HtmlToken::StartTag;
      if (inNavMap && token.name == "navpoint") {
        if (token.kind == HtmlToken::StartTag) {
          ++entries;
          deepest = std::max(deepest, ++depth);
        } else if (token.kind == HtmlToken::EndTag) {
          --depth;
        }
      }
      if (inPageList && token.name == "pagetarget" && token.kind == HtmlToken::StartTag) ++pages;
      if (inNavMap && token.kind == HtmlToken::StartTag && token.name == "content") {
        const std::string src = Attribute(token, "src");
        const std::size_t hash = src.find('#');
        const std::string file = src.substr(0, hash);
        auto part = headings.ids.find(file);
        const std::string id = hash == std::string::npos ? "" : src.substr(hash + 1);
        if (part != headings.ids.end() && part->second.count(id))
          ++onHeading;
        else if (id.rfind("pg", 0) == 0)
          ++onPage;  // the writer's page marks are "pg<page>"
      }
    }
  }
  std::string authors;
  for (const std::string& author : epub.authors) authors += (authors.empty() ? "" : "; ") + author;
  std::printf(
      "title=\"%s\" authors=\"%s\" language=%s toc=%d on-heading=%d on-page=%d depth=%d "
      "pages=%d words=%zu",
      epub.title.c_str(), authors.c_str(), epub.language.c_str(), entries, onHeading, onPage,
      deepest, pages, words.size());

  bool ok = true;
  if (argc == 3) {
    MobiReader reader;
    MobiBook book;
    const bool readable = reader.Read(argv[2], book);
    const LibmobiView view = ReadWithLibmobi(argv[2]);
    const bool libmobi = readable && view.opened && view.rawml == book.text &&
                         view.images.size() == book.images.size();
    std::vector<std::string> mobiWords;
    const std::size_t guide = book.text.find("<reference type=\"text\"");
    if (readable && guide != std::string::npos) {
      const std::size_t start =
          std::stoul(book.text.substr(book.text.find("filepos=", guide) + 8, 10));
      mobiWords = MarkupWords(book.text.substr(std::min(start, book.text.size())));
    }
    std::size_t same = 0;
    while (same < words.size() && same < mobiWords.size() && words[same] == mobiWords[same]) ++same;
    const bool sameWords = mobiWords == words;
    std::printf(" mobi=%s libmobi=%s images=%zu mobi-words=%zu same-words=%s",
                readable ? "ok" : "FAILED", libmobi ? "ok" : "FAILED", book.images.size(),
                mobiWords.size(), sameWords ? "yes" : "NO");
    if (!sameWords && same < words.size())
      std::printf(" first-difference=\"%s\"/\"%s\"", words[same].c_str(),
                  same < mobiWords.size() ? mobiWords[same].c_str() : "");
    ok = readable && libmobi && sameWords;
  }
  std::printf("\n");
  return ok ? 0 : 1;
}
