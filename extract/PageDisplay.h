// Shows a document's pages one at a time through an output device, in increasing page order
// with any pages skipped: pages come from the engine's own walk of the page tree (and are
// released after display), and the core displays those the walk cannot show as it would (pages
// whose annotations draw, a damaged tree). The page-content device, when given, learns each
// page's crop box and annotations before the page is drawn.
//
// Owns the walk; the document and the devices outlive it. Used on one thread (the engine's, or
// one worker's). Nothing fails: a page the core cannot load draws nothing.
#pragma once

#include "extract/PageTreeWalker.h"

class CPageContentOutputDev;
class OutputDev;
class PDFDoc;

class CPageDisplay {
 public:
  CPageDisplay(PDFDoc* doc, OutputDev* device, CPageContentOutputDev* content);

  // Displays page `page` (from 1) at 72 dpi; pages must come in increasing order. `abortCheck`
  // (with `abortData`), when given, can cut the drawing short.
  void Show(int page, bool (*abortCheck)(void*), void* abortData);

  // The walk so far: the pages it has met.
  const PageTreeWalker& Walker() const { return walker_; }
  // See PageTreeWalker::ShareFoundPages.
  void ShareFoundPages(CFoundPages* found) { walker_.ShareFoundPages(found); }

 private:
  PDFDoc* doc_;
  OutputDev* device_;
  CPageContentOutputDev* content_;
  PageTreeWalker walker_;
  WalkedPage walked_;
  int nextToWalk_ = 1;
  bool walking_ = true;
};
