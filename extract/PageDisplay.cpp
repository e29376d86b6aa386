/*
 * Displays pages in increasing order: the page-tree walk is advanced up to the asked page, and a
 * page it reached goes through DisplayWalkedPage. Once the walk fails, or that display declines,
 * the core loads the page and displays it at 72 dpi instead.
 */
#include "extract/PageDisplay.h"

#include <Catalog.h>
#include <PDFDoc.h>

#include "extract/PageContentOutputDev.h"

CPageDisplay::CPageDisplay(PDFDoc* doc, OutputDev* device, CPageContentOutputDev* content)
    : doc_(doc), device_(device), content_(content), walker_(doc) {}

void CPageDisplay::Show(int page, bool (*abortCheck)(void*), void* abortData) {
  // The walk counts pages as it goes, so it passes every page before this one.
  for (; nextToWalk_ <= page; ++nextToWalk_) {
    // After the first failed step walking_ stays false, so later pages never touch the walker
    // again.
    walking_ = walking_ && walker_.Next(walked_, nextToWalk_ == page);
  }
  if (walking_ && content_) {
    content_->PreparePage(walked_.cropBox, walked_.dict.dictLookup("Annots"));
  }
  if (walking_ && DisplayWalkedPage(doc_, device_, walked_, abortCheck, abortData)) return;
  if (content_) {
    Page* corePage = doc_->getCatalog()->getPage(page);
    if (corePage) content_->PreparePage(*corePage->getCropBox(), corePage->getAnnotsObject());
  }
  doc_->displayPage(device_, page, 72, 72, 0, true, false, true, abortCheck, abortData);
}
