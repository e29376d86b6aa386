// The navigation document "toc.ncx" (NCX of OPF 2.0 packages), built as an XML tree with TinyXML
// and saved with its printer, CR LF line breaks.
//
// Two ways to make one: from the outline section of the engine's content file (one entry per
// linked outline item, mapped through PageMap to the part file and page anchor), or as the
// fallback after the page loop (the title page and one entry per part file).
//
// A NavigationDocument owns its tree; it lives while one document is built and saved, on the
// thread that builds the book.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

class PageMap;
class TiXmlDocument;
class TiXmlElement;

class NavigationDocument {
 public:
  // `identifier` is the book's identifier exactly as the package names it ("urn:uuid:..."); it
  // becomes "dtb:uid", which readers and validators compare with the package identifier.
  explicit NavigationDocument(const std::string& identifier);
  ~NavigationDocument();
  NavigationDocument(const NavigationDocument&) = delete;
  NavigationDocument& operator=(const NavigationDocument&) = delete;

  // Appends one flat entry "NavPoint-N" (N counting from 1). Its playOrder counts the distinct
  // targets: entries with the same source share one (readers and validators require that, and
  // outline items often point at the same page). Bytes that XML cannot carry (invalid UTF-8,
  // control characters) are cleaned from the label and the source.
  void AddNavPoint(const std::string& label, const std::string& src);

  // The number of entries added so far.
  int32_t EntryCount() const { return counter_ - 1; }

  // The document as saved: TinyXML's print layout with every line break written as CR LF.
  std::string Text() const;

  // Writes folder/"toc.ncx". False when the file could not be written completely (no partial
  // file is left then).
  bool Save(const std::string& folder) const;

 private:
  int32_t counter_ = 1;
  std::map<std::string, int32_t> playOrders_;  // source -> its playOrder
  std::unique_ptr<TiXmlDocument> document_;
  TiXmlElement* navMap_ = nullptr;
};

// The outline section of the content file (from the outline marker to the next page separator)
// becomes "toc.ncx" in `folder`: one entry per "<A href=...>title</A>" link, its target mapped
// through `pages` to the part file and anchor of its page. A target on a page without an anchor
// goes to the closest page before it (else the first page, else the title page), since the file
// the engine named is not part of the book. An outline without any link writes nothing (a
// navigation map needs at least one entry), so the fallback document takes its place. False when
// nothing was written.
bool WriteOutlineNavigation(std::string_view outlineChunk, const PageMap& pages,
                            const std::string& folder, const std::string& identifier);

// Without an outline document: "toc.ncx" with the title page and Part0 ... Part(partCount-1).
// Returns 0 when folder/"toc.ncx" exists already (nothing is written), else 1.
int32_t WriteFallbackNavigation(int32_t partCount, const std::string& folder,
                                const std::string& identifier);
