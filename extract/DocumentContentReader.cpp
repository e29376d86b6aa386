/*
 * Builds DocumentContent from an open PDF. The information dictionary supplies title, author,
 * subject, keywords and date, and the catalog's Lang supplies the language. Only when one of these
 * is still empty is the XMP packet parsed with TinyXML to fill the gaps. ParseXmp walks down to
 * each rdf:Description and hands every property to TakeProperty, which keeps the first value seen
 * per field. The author text is then split into names, and the outline is flattened item by item
 * with one visited set shared by all levels.
 */
#include "extract/DocumentContentReader.h"

#include <Catalog.h>
#include <PDFDoc.h>
#include <goo/GooString.h>
#include <tinyxml.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <set>

#include "extract/DocumentInfo.h"
#include "extract/PageDirectory.h"

namespace {

// Outline levels deeper than this are not read (a guard against crafted files).
constexpr int kMaxOutlineDepth = 256;

// The unsigned char cast keeps UTF-8 bytes above 0x7F from reaching isspace as negative values; an
// all-blank text comes back empty.
std::string Trim(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

// The part of an element's name after its namespace prefix.
const char* LocalName(const char* name) {
  // "rdf:li" gives "li"; a name without a colon is returned whole.
  const char* colon = std::strrchr(name, ':');
  return colon ? colon + 1 : name;
}

// The text of an XMP property: its own text, or its rdf:li items (the x-default one first for
// a language alternative), each trimmed.
std::vector<std::string> PropertyValues(const TiXmlElement* property) {
  std::vector<std::string> values;
  // When the property has its own text, its child elements are never looked at, and a text that is
  // blank after trimming gives an empty list.
  if (const char* text = property->GetText()) {
    std::string value = Trim(text);
    if (!value.empty()) values.push_back(value);
    return values;
  }
  // Each child is taken as a container (rdf:Alt, rdf:Seq, rdf:Bag) whatever its name; only its
  // "li" children with text are read.
  for (const TiXmlElement* container = property->FirstChildElement(); container;
       container = container->NextSiblingElement()) {
    for (const TiXmlElement* item = container->FirstChildElement(); item;
         item = item->NextSiblingElement()) {
      if (std::strcmp(LocalName(item->Value()), "li") != 0 || !item->GetText()) continue;
      std::string value = Trim(item->GetText());
      if (value.empty()) continue;
      const char* lang = item->Attribute("xml:lang");
      // Putting x-default in front makes it the value TakeProperty's first() picks; with several
      // x-default items, the last one read ends up first.
      if (lang && std::strcmp(lang, "x-default") == 0) {
        values.insert(values.begin(), value);
      } else {
        values.push_back(value);
      }
    }
  }
  return values;
}

// Names match case-sensitively on the local name only. A field already set is never overwritten,
// so across several Descriptions the first value read wins. Names not listed here are ignored.
void TakeProperty(const char* name, const std::vector<std::string>& values, XmpFields& fields) {
  if (values.empty()) return;
  auto first = [&](std::string& field) {
    if (field.empty()) field = values.front();
  };
  if (!std::strcmp(name, "title")) {
    first(fields.title);
  } else if (!std::strcmp(name, "creator")) {
    if (fields.creators.empty()) fields.creators = values;
  } else if (!std::strcmp(name, "description")) {
    first(fields.description);
  } else if (!std::strcmp(name, "Keywords")) {
    first(fields.keywords);
  } else if (!std::strcmp(name, "subject")) {
    // dc:subject is a bag of keywords; pdf:Keywords, where present, wins.
    if (fields.keywords.empty()) {
      std::string joined;
      // {"math", "logic"} joins as "math, logic".
      for (const std::string& value : values) joined += (joined.empty() ? "" : ", ") + value;
      fields.keywords = joined;
    }
  } else if (!std::strcmp(name, "language")) {
    first(fields.language);
  } else if (!std::strcmp(name, "CreateDate") || !std::strcmp(name, "date")) {
    first(fields.date);
  }
}

void ReadDescription(const TiXmlElement* element, XmpFields& fields, int depth) {
  // Bounds the recursion through nested non-Description elements, so a deeply nested packet cannot
  // exhaust the stack.
  if (depth > 64) return;
  // Elements such as x:xmpmeta or rdf:RDF are descended into; a Description's own children are
  // read as properties, never searched for further Descriptions.
  for (; element; element = element->NextSiblingElement()) {
    const char* name = LocalName(element->Value());
    if (!std::strcmp(name, "Description")) {
      // Simple properties may be written as attributes of rdf:Description.
      for (const TiXmlAttribute* attribute = element->FirstAttribute(); attribute;
           attribute = attribute->Next()) {
        // Namespace declarations and rdf:about are attributes too, but their local names match no
        // property, so TakeProperty drops them.
        std::string value = Trim(attribute->Value());
        if (!value.empty()) TakeProperty(LocalName(attribute->Name()), {value}, fields);
      }
      for (const TiXmlElement* property = element->FirstChildElement(); property;
           property = property->NextSiblingElement()) {
        TakeProperty(LocalName(property->Value()), PropertyValues(property), fields);
      }
    } else {
      ReadDescription(element->FirstChildElement(), fields, depth + 1);
    }
  }
}

// Callers pass only non-empty words. A first byte at or above 0x80 is any UTF-8 lead byte, so
// every word starting with a non-ASCII character counts.
bool IsNameWord(const std::string& word) {
  static const std::set<std::string> kParticles = {"van", "von", "de", "der", "den", "du",
                                                   "la",  "le",  "da", "di",  "del", "y"};
  if (kParticles.count(word)) return true;
  const unsigned char first = static_cast<unsigned char>(word[0]);
  // Capitalised words, initials ("J."), and names in scripts without capitals.
  return std::isupper(first) || first >= 0x80;
}

// Two to five words, each a name word: "Jane Doe", "J. R. R. Tolkien", "Ludwig van Beethoven".
bool LooksLikePersonalName(const std::string& part) {
  // Words are separated by spaces only, and runs of spaces give no empty words.
  std::vector<std::string> words;
  size_t i = 0;
  while (i < part.size()) {
    while (i < part.size() && part[i] == ' ') ++i;
    size_t j = i;
    while (j < part.size() && part[j] != ' ') ++j;
    if (j > i) words.push_back(part.substr(i, j - i));
    i = j;
  }
  if (words.size() < 2 || words.size() > 5) return false;
  for (const std::string& word : words) {
    if (!IsNameWord(word)) return false;
  }
  return true;
}

// "a;;b" at ";" gives "a", "", "b"; text without the separator comes back as one part.
std::vector<std::string> SplitAt(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at; (at = text.find(separator, start)) != std::string::npos;) {
    parts.push_back(text.substr(start, at - start));
    start = at + separator.size();
  }
  parts.push_back(text.substr(start));
  return parts;
}

// Depth starts at 1 for the top level. An item without a Title ends its level, dropping it and its
// later siblings; a Title that is not a string still gives an entry with an empty title. Only
// items reached through references are recorded in visited.
void FlattenOutline(Dict* node, int depth, const CPageDirectory& pages,
                    std::set<std::pair<int, int>>& visited, std::vector<OutlineEntry>& out) {
  if (depth > kMaxOutlineDepth) return;
  Object item = node->lookup("First");
  // The unresolved First entry gives the object number and generation for the cycle check, while
  // item holds the resolved dictionary.
  Object itemRef = node->lookupNF("First").copy();
  while (item.isDict()) {
    // A cycle of items (Next or First pointing back) ends the level instead of looping.
    if (itemRef.isRef() && !visited.insert({itemRef.getRefNum(), itemRef.getRefGen()}).second) {
      break;
    }
    Dict* dict = item.getDict();
    Object title = dict->lookup("Title");
    if (title.isNull()) break;
    OutlineEntry entry;
    if (title.isString()) entry.title = PdfTextToUtf8(title.getString()->toStr());
    entry.depth = depth;
    const ResolvedTarget target = pages.ResolveItem(dict);
    entry.targetPage = target.page;
    entry.targetY = target.y;
    out.push_back(std::move(entry));
    // Recursing before following Next yields document order: an item, all its descendants, then
    // its next sibling.
    FlattenOutline(dict, depth + 1, pages, visited, out);
    itemRef = dict->lookupNF("Next").copy();
    item = dict->lookup("Next");
  }
}

// "/docs/book.v2.pdf" gives "book.v2". Requiring dot > 0 keeps ".hidden" whole, and only '/'
// counts as a separator.
std::string FileStem(const std::string& path) {
  const size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

}  // namespace

XmpFields ParseXmp(const std::string& packet) {
  XmpFields fields;
  TiXmlDocument document;
  document.Parse(packet.c_str(), nullptr, TIXML_ENCODING_UTF8);
  // Malformed XML yields default, empty fields rather than an error.
  if (document.Error()) return fields;
  ReadDescription(document.FirstChildElement(), fields, 0);
  return fields;
}

std::vector<std::string> SplitAuthors(const std::string& entry) {
  const std::string text = Trim(entry);
  std::vector<std::string> names;
  if (text.empty()) return names;
  // A semicolon decides on its own: parts are trimmed and empty ones dropped, with no check that
  // they look like names.
  if (text.find(';') != std::string::npos) {
    for (const std::string& part : SplitAt(text, ";")) {
      std::string name = Trim(part);
      if (!name.empty()) names.push_back(name);
    }
    return names;
  }
  // "Jane Doe, John Smith and Ann Lee" splits at " and " and then at the comma, giving three
  // names. "Smith and Sons Ltd" fails because "Smith" is one word, so it stays whole. Two or more
  // " and " give more than two halves and skip to " & ".
  for (const char* conjunction : {" and ", " & "}) {
    std::vector<std::string> halves = SplitAt(text, conjunction);
    if (halves.size() != 2) continue;
    // "A, B and C": the commas before the conjunction separate names too.
    std::vector<std::string> parts = SplitAt(halves[0], ",");
    parts.push_back(halves[1]);
    bool names_only = true;
    for (std::string& part : parts) {
      part = Trim(part);
      names_only = names_only && LooksLikePersonalName(part);
    }
    if (names_only) return parts;
  }
  names.push_back(text);
  return names;
}

std::string ShortDate(const std::string& text) {
  std::string digits;
  size_t i = text.compare(0, 2, "D:") == 0 ? 2 : 0;
  // Up to eight digits, allowing the dashes of the XMP form between them.
  for (; i < text.size() && digits.size() < 8; ++i) {
    const char c = text[i];
    if (std::isdigit(static_cast<unsigned char>(c))) {
      digits += c;
    } else if (c != '-' || (digits.size() != 4 && digits.size() != 6)) {
      break;
    }
  }
  if (digits.size() < 4) return {};
  const int year = std::stoi(digits.substr(0, 4));
  if (year < 1000) return {};
  std::string date = digits.substr(0, 4);
  if (digits.size() >= 6) {
    const int month = std::stoi(digits.substr(4, 2));
    // A month outside 1..12 keeps just the year: "2012-13" gives "2012". A day outside 1..31 keeps
    // year and month.
    if (month < 1 || month > 12) return date;
    date += "-" + digits.substr(4, 2);
    if (digits.size() >= 8) {
      const int day = std::stoi(digits.substr(6, 2));
      if (day >= 1 && day <= 31) date += "-" + digits.substr(6, 2);
    }
  }
  return date;
}

DocumentContent ReadDocumentContent(PDFDoc* doc, const std::string& pdfPath,
                                    const CPageDirectory& pages) {
  DocumentContent content;
  content.fileName = FileStem(pdfPath);
  content.pageCount = doc->getNumPages();

  std::string author;
  Object info = doc->getDocInfo();
  if (info.isDict()) {
    Dict* dict = info.getDict();
    content.title = Trim(ReadInfoString(dict, "Title").value_or(""));
    author = Trim(ReadInfoString(dict, "Author").value_or(""));
    content.subject = Trim(ReadInfoString(dict, "Subject").value_or(""));
    content.keywords = Trim(ReadInfoString(dict, "Keywords").value_or(""));
    // ModDate is used only when CreationDate yields no plausible date.
    for (const char* key : {"CreationDate", "ModDate"}) {
      if (content.date.empty()) content.date = ShortDate(ReadInfoString(dict, key).value_or(""));
    }
  }
  Catalog* catalog = doc->getCatalog();
  // Lang is read from the catalog dictionary taken straight from the cross-reference table.
  Object catalogDict = doc->getXRef()->getCatalog();
  if (catalogDict.isDict()) {
    Object lang = catalogDict.dictLookup("Lang");
    if (lang.isString()) content.language = Trim(PdfTextToUtf8(lang.getString()->toStr()));
  }

  // XMP fills what the information dictionary leaves out.
  if (content.title.empty() || author.empty() || content.subject.empty() ||
      content.keywords.empty() || content.date.empty() || content.language.empty()) {
    std::unique_ptr<GooString> packet = catalog ? catalog->readMetadata() : nullptr;
    if (packet) {
      const XmpFields xmp = ParseXmp(packet->toStr());
      if (content.title.empty()) content.title = xmp.title;
      // A single creator still goes through SplitAuthors at the end. Several creators are used as
      // they are, which also leaves author empty.
      if (author.empty() && !xmp.creators.empty()) {
        // A list of creators is already a list of names; one creator may still name several.
        if (xmp.creators.size() == 1) {
          author = xmp.creators.front();
        } else {
          content.authors = xmp.creators;
        }
      }
      if (content.subject.empty()) content.subject = xmp.description;
      if (content.keywords.empty()) content.keywords = xmp.keywords;
      if (content.date.empty()) content.date = ShortDate(xmp.date);
      if (content.language.empty()) content.language = xmp.language;
    }
  }
  // An empty author gives an empty list.
  if (content.authors.empty()) content.authors = SplitAuthors(author);

  Object* outline = catalog ? catalog->getOutline() : nullptr;
  if (outline && outline->isDict()) {
    std::set<std::pair<int, int>> visited;
    // A fresh visited set per document, shared by every outline level.
    FlattenOutline(outline->getDict(), 1, pages, visited, content.outline);
  }
  return content;
}
