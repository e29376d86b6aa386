/*
 * Builds and saves the NCX navigation file "toc.ncx" with TinyXML. NavigationDocument holds the
 * tree with its fixed head metadata and appends navPoints to its navMap; Save prints the tree and
 * removes a partly written file. WriteOutlineNavigation turns the links of the outline chunk into
 * entries resolved through the page map. WriteFallbackNavigation lists the title page and the
 * parts, but only when no "toc.ncx" exists yet.
 */
#include "epub/NavigationDocument.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "epub/PageMap.h"
#include "epub/RegexPattern.h"
#include "epub/XmlPrint.h"
#include "epub/XmlText.h"
#include "platform/FileSystem.h"

namespace {

constexpr const char* kFileName = "toc.ncx";

// LinkEndChild hands ownership of the new element to head, as TinyXML does.
void AddMeta(TiXmlElement* head, const char* name, const std::string& content) {
  auto* meta = new TiXmlElement("meta");
  meta->SetAttribute("name", name);
  meta->SetAttribute("content", content);
  head->LinkEndChild(meta);
}

// Puts the text inside a "text" child, the NCX shape used for docTitle, docAuthor and navLabel.
TiXmlElement* AddTextElement(TiXmlElement* parent, const char* name, const std::string& text) {
  auto* element = new TiXmlElement(name);
  auto* textElement = new TiXmlElement("text");
  textElement->LinkEndChild(new TiXmlText(text));
  element->LinkEndChild(textElement);
  parent->LinkEndChild(element);
  return element;
}

// The decimal number at the start of `text` (leading digits only; none gives 0).
int32_t LeadingNumber(const std::string& text) {
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    // The 64-bit value can hold one more digit past INT32_MAX, so the check comes before any
    // overflow.
    if (value > INT32_MAX) return 0;
  }
  return static_cast<int32_t>(value);
}

}  // namespace

// navMap_ points into the tree that document_ owns and lives as long as the object.
NavigationDocument::NavigationDocument(const std::string& identifier)
    : document_(std::make_unique<TiXmlDocument>()) {
  document_->LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
  auto* root = new TiXmlElement("ncx");
  root->SetAttribute("version", "2005-1");
  root->SetAttribute("xmlns", "http://www.daisy.org/z3986/2005/ncx/");
  document_->LinkEndChild(root);

  auto* head = new TiXmlElement("head");
  AddMeta(head, "dtb:uid", CleanXmlText(identifier));
  AddMeta(head, "epub-creator", "Quillmark (Version 1.0)");
  AddMeta(head, "dtb:depth", "1");
  AddMeta(head, "dtb:totalPageCount", "0");
  AddMeta(head, "dtb:maxPageNumber", "0");
  root->LinkEndChild(head);
  AddTextElement(root, "docTitle", "title");
  AddTextElement(root, "docAuthor", "author");
  navMap_ = new TiXmlElement("navMap");
  root->LinkEndChild(navMap_);
}

NavigationDocument::~NavigationDocument() = default;

// Entries with the same cleaned src share a playOrder: the srcs A, B, A get 1, 2, 1, since the
// size is read before emplace inserts and a repeated key keeps its number. The id takes a fresh
// counter_ value for every entry.
void NavigationDocument::AddNavPoint(const std::string& label, const std::string& src) {
  const std::string source = CleanXmlText(src);
  const int32_t playOrder =
      playOrders_.emplace(source, static_cast<int32_t>(playOrders_.size()) + 1).first->second;
  auto* navPoint = new TiXmlElement("navPoint");
  navPoint->SetAttribute("id", "NavPoint-" + std::to_string(counter_));
  navPoint->SetAttribute("playOrder", std::to_string(playOrder));
  AddTextElement(navPoint, "navLabel", CleanXmlText(label));
  auto* content = new TiXmlElement("content");
  content->SetAttribute("src", source);
  navPoint->LinkEndChild(content);
  navMap_->LinkEndChild(navPoint);
  ++counter_;
}

// Each top-level node (the declaration, then the ncx root) is printed with CRLF line ends, and the
// results are joined.
std::string NavigationDocument::Text() const {
  std::string text;
  for (const TiXmlNode* node = document_->FirstChild(); node; node = node->NextSibling())
    text += PrintXmlWithCrLf(*node);
  return text;
}

bool NavigationDocument::Save(const std::string& folder) const {
  const std::string path = JoinPath(folder, kFileName);
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const std::string text = Text();
  bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // fclose runs even after a failed write; either failure removes the file so that no partial
  // "toc.ncx" is left.
  written = (std::fclose(file) == 0) && written;
  if (!written) std::remove(path.c_str());
  return written;
}

bool WriteOutlineNavigation(std::string_view outlineChunk, const PageMap& pages,
                            const std::string& folder, const std::string& identifier) {
  static constexpr std::string_view kLinkStart = "<A href=";
  NavigationDocument document(identifier);
  // The regex only finds each link; the href and label are cut out by hand below.
  RegexPattern link("<A href=(?<href>.*?)>(?<title>.*?)</A>", RegexPattern::kNone);
  std::size_t start = 0, matchStart = 0, matchEnd = 0;
  while (link.Search(outlineChunk, start, matchStart, matchEnd)) {
    start = matchEnd;
    // The target runs to the first ">" after "<A href=", the title from there to "</A>".
    const std::size_t hrefStart = matchStart + kLinkStart.size();
    std::size_t close = outlineChunk.find('>', hrefStart);
    if (close == std::string_view::npos) close = outlineChunk.size();
    std::string href(outlineChunk.substr(hrefStart, close - hrefStart));
    const std::size_t labelStart = std::min(close + 1, outlineChunk.size());
    std::size_t labelEnd = outlineChunk.find("</A>", labelStart);
    if (labelEnd == std::string_view::npos) labelEnd = outlineChunk.size();
    const std::string label(outlineChunk.substr(labelStart, labelEnd - labelStart));

    while (!href.empty() && href.back() == '"') href.pop_back();
    std::size_t quotes = 0;
    while (quotes < href.size() && href[quotes] == '"') ++quotes;
    href.erase(0, quotes);

    // "Reports.html#3": the piece after the first "#" starts with the page number.
    int32_t page = 0;
    const std::size_t hash = href.find('#');
    if (hash != std::string::npos) {
      const std::size_t next = href.find('#', hash + 1);
      const std::string piece =
          href.substr(hash + 1, next == std::string::npos ? std::string::npos : next - hash - 1);
      // A href ending in "#" keeps page 0, and "a#12x#b" gives 12.
      if (next != std::string::npos || !piece.empty()) page = LeadingNumber(piece);
    }
    // The engine's content file is not part of the book: a target on a page that got no anchor
    // (a destination the engine could not resolve, a page beyond the last) goes to the closest
    // page before it, or to the title page when the book has no page at all.
    const std::string* location = pages.Find(page);
    if (!location) location = pages.FindNearest(page);
    href = location ? *location : std::string("titlepage.html");
    document.AddNavPoint(label, href);
  }
  // With no links no file is written, and WriteFallbackNavigation writes one at the end of Run.
  return document.EntryCount() > 0 && document.Save(folder);
}

int32_t WriteFallbackNavigation(int32_t partCount, const std::string& folder,
                                const std::string& identifier) {
  // An existing "toc.ncx" from the outline is kept and 0 is returned; otherwise 1 is returned
  // whatever Save reports.
  if (PathExists(JoinPath(folder, kFileName))) return 0;
  NavigationDocument document(identifier);
  document.AddNavPoint("titlepage", "titlepage.html");
  // A partCount of 2 gives three navPoints: titlepage.html, Part0.html and Part1.html.
  for (int32_t i = 0; i < partCount; ++i) {
    const std::string name = "Part" + std::to_string(i);
    document.AddNavPoint(name, name + ".html");
  }
  document.Save(folder);
  return 1;
}
