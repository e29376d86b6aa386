/*
 * Turns link and outline destinations into a page number and a height on the displayed page, from
 * each page's object reference, media box and rotation. Build only records the document and
 * empties the tables. The first FindPage, PageCount or Resolve call runs Walk, which fills pages_
 * and numbers_ once. ResolveItem reads an item's /Dest or /A, ResolveAction picks URI or GoTo, and
 * ResolveDest finds the page and maps its top through PageMatrix.
 */
#include "extract/PageDirectory.h"

#include <Catalog.h>
#include <Link.h>
#include <PDFDoc.h>

#include <memory>

#include "extract/PageTreeWalker.h"

// For rotation 0, (x, y) goes to (x - x1, y2 - y): with a box from 0 to 792 high, a top of 700
// lands 92 points down. Any rotation other than 90, 180 or 270 is treated as 0.
PageMatrix::PageMatrix(const PDFRectangle& box, int rotate) {
  // The same matrix as the core's page state for 72 dpi and y downwards.
  if (rotate == 90) {
    m[0] = 0, m[1] = 1, m[2] = 1, m[3] = 0, m[4] = -box.y1, m[5] = -box.x1;
  } else if (rotate == 180) {
    m[0] = -1, m[1] = 0, m[2] = 0, m[3] = 1, m[4] = box.x2, m[5] = -box.y1;
  } else if (rotate == 270) {
    m[0] = 0, m[1] = -1, m[2] = -1, m[3] = 0, m[4] = box.y2, m[5] = box.x2;
  } else {
    m[0] = 1, m[1] = 0, m[2] = 0, m[3] = -1, m[4] = -box.x1, m[5] = box.y2;
  }
}

void CPageDirectory::Build(PDFDoc* doc) {
  doc_ = doc;
  catalog_ = doc->getCatalog();
  pages_.clear();
  numbers_.clear();
  walked_ = false;
}

void CPageDirectory::Walk() const {
  if (walked_) return;
  // Set before the loop, so a walk that stops early is never tried again.
  walked_ = true;
  PageTreeWalker walker(doc_);
  WalkedPage page;
  while (walker.Next(page)) {
    pages_.push_back({page.mediaBox, page.rotate});
    numbers_.emplace(page.ref, page.number);
  }
}

int CPageDirectory::FindPage(Ref ref) const {
  Walk();
  auto it = numbers_.find(ref);
  if (it != numbers_.end()) return it->second;
  // A tree our walk could not follow to its end: the catalog knows its own pages.
  if (catalog_ && static_cast<int>(pages_.size()) < catalog_->getNumPages()) {
    return catalog_->findPage(ref);
  }
  return 0;
}

ResolvedTarget CPageDirectory::ResolveDest(const LinkDest* dest) const {
  ResolvedTarget target;
  if (!dest || !dest->isOk()) return target;
  Walk();
  int page = dest->isPageRef() ? FindPage(dest->getPageRef()) : dest->getPageNum();
  // A page outside 1 to the page count leads nowhere; without a catalog only the lower bound is
  // checked.
  if (page < 1 || (catalog_ && page > catalog_->getNumPages())) return target;
  target.page = page;

  // Only XYZ, FitH, FitBH and FitR can give a top; every other kind keeps y at -1.
  bool hasTop = false, hasLeft = false;
  double left = 0, top = 0;
  switch (dest->getKind()) {
    case destXYZ:
      hasTop = dest->getChangeTop();
      hasLeft = dest->getChangeLeft();
      break;
    case destFitH:
    case destFitBH:
      hasTop = dest->getChangeTop();
      break;
    case destFitR:
      hasTop = hasLeft = true;
      break;
    default:
      break;
  }
  top = dest->getTop();
  left = dest->getLeft();
  if (!hasTop || page > static_cast<int>(pages_.size())) return target;
  const PageEntry& entry = pages_[static_cast<size_t>(page - 1)];
  // On a page turned by 90 or 270 degrees the displayed height comes from the PDF's x.
  const bool turned = entry.rotate == 90 || entry.rotate == 270;
  // On such pages the displayed y comes from the PDF x (at 90 degrees, Y is x - x1), so without a
  // left there is no height.
  if (turned && !hasLeft) return target;
  const PageMatrix matrix(entry.mediaBox, entry.rotate);
  target.y = matrix.Y(turned ? left : 0, top);
  return target;
}

ResolvedTarget CPageDirectory::ResolveAction(const LinkAction* action) const {
  ResolvedTarget target;
  if (!action || !action->isOk()) return target;
  if (action->getKind() == actionURI) {
    target.uri = static_cast<const LinkURI*>(action)->getURI();
    return target;
  }
  if (action->getKind() != actionGoTo) return target;
  auto* goTo = static_cast<const LinkGoTo*>(action);
  // An explicit destination is used before a named one.
  if (goTo->getDest()) return ResolveDest(goTo->getDest());
  if (goTo->getNamedDest() && catalog_) {
    std::unique_ptr<LinkDest> named = catalog_->findDest(goTo->getNamedDest());
    return ResolveDest(named.get());
  }
  return target;
}

ResolvedTarget CPageDirectory::ResolveItem(Dict* item) const {
  std::unique_ptr<LinkAction> action;
  Object dest = item->lookup("Dest");
  // /Dest is read first; /A only when there is no /Dest and it is a dictionary.
  if (!dest.isNull()) {
    action = LinkAction::parseDest(&dest);
  } else {
    Object actionObject = item->lookup("A");
    if (actionObject.isDict()) action = LinkAction::parseAction(&actionObject);
  }
  return ResolveAction(action.get());
}
