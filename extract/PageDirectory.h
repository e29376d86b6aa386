// Where every page of a document is and how it lies: a page's number from its object reference,
// and its media box and rotation, so that link and outline destinations anywhere in the document
// resolve to a page number and a height on the displayed page. Built once per document by its own
// walk of the page tree (the core's catalog would keep a parsed page object for every page it
// looked up), so it holds a few numbers per page and nothing else. The walk waits for the first
// destination asked about: a document without links or outline (and a worker whose pages have
// none) never pays for fetching every page object a second time.
//
// Owned by one extraction and used by one thread at a time. Nothing fails: a destination that
// cannot be resolved gives page 0, and a height that cannot be known gives -1.
#pragma once

#include <Object.h>
#include <Page.h>

#include <string>
#include <unordered_map>
#include <vector>

class Catalog;
class LinkAction;
class LinkDest;
class PDFDoc;

// The transformation the core uses to display a page at 72 dpi with y downwards: PDF user space
// to points on the displayed page (rotation applied, origin at the top-left of the media box).
struct PageMatrix {
  double m[6] = {1, 0, 0, 1, 0, 0};
  PageMatrix() = default;
  PageMatrix(const PDFRectangle& mediaBox, int rotate);
  double X(double x, double y) const { return m[0] * x + m[2] * y + m[4]; }
  double Y(double x, double y) const { return m[1] * x + m[3] * y + m[5]; }
};

// Where a link or outline entry leads.
struct ResolvedTarget {
  int page = 0;     // 1-based; 0 when it leads nowhere in this document
  double y = -1;    // the destination's top on that page, -1 when unknown
  std::string uri;  // an address outside the document
};

class CPageDirectory {
 public:
  // The document whose pages this is; its page tree is walked when first needed.
  void Build(PDFDoc* doc);

  // The number of the page with this object reference, 0 when unknown.
  int FindPage(Ref ref) const;
  int PageCount() const {
    Walk();
    return static_cast<int>(pages_.size());
  }

  // Follows a destination (explicit or named) to its page and top.
  ResolvedTarget ResolveDest(const LinkDest* dest) const;
  // A GoTo action (with an explicit or named destination) or a URI action; anything else leads
  // nowhere.
  ResolvedTarget ResolveAction(const LinkAction* action) const;
  // The /Dest or /A entry of an annotation or outline item dictionary.
  ResolvedTarget ResolveItem(Dict* item) const;

 private:
  struct PageEntry {
    PDFRectangle mediaBox;
    int rotate = 0;
  };
  // Fills pages_ and numbers_ the first time it is called.
  void Walk() const;

  PDFDoc* doc_ = nullptr;
  Catalog* catalog_ = nullptr;
  mutable bool walked_ = true;  // nothing to walk before Build
  mutable std::vector<PageEntry> pages_;
  mutable std::unordered_map<Ref, int> numbers_;
};
