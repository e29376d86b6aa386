// Walks a document's page tree in page order, one page at a time, and displays pages without
// the core's catalog keeping a parsed page object for every page it has shown (poppler's catalog
// holds them for the life of the document, which lets memory grow with the page count).
//
// The walk follows the catalog's own rules: kids in order, inherited MediaBox, Rotate and
// Resources, kids that loop back to an ancestor skipped, a damaged tree ending the walk. Owned by
// the page loop; one thread. Next() returns false at the end of the tree or where it is damaged,
// and DisplayWalkedPage() declines pages whose annotations would draw something: the caller then
// has the core display those pages itself.
#pragma once

#include <Object.h>
#include <Page.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class OutputDev;
class PDFDoc;

struct WalkedPage {
  int number = 0;  // from 1
  Ref ref = Ref::INVALID();
  Object dict;
  PDFRectangle mediaBox;
  PDFRectangle cropBox;  // inherited like the media box, within it; the media box when none
  int rotate = 0;
  Object resources;  // a dictionary, or null
  // Whether the document's catalog names output intents, which give the interpreter a display
  // colour profile; without them that lookup is left out.
  bool outputIntents = true;
};

// The page objects that walks of one file have found, shared by the walks of several workers,
// each over its own document object of that file. Every worker passes the pages the others make,
// and passing a page means reading its object to learn that it is a page; once one walk has read
// it, the others know it by its reference (the same file gives the same object at the same place
// in the tree) and pass it without reading it. Any thread.
class CFoundPages {
 public:
  explicit CFoundPages(int pageCount);
  // Whether a walk found `ref` as page `number`, a page it accepted.
  bool Is(int number, Ref ref) const;
  void Note(int number, Ref ref);

 private:
  static uint64_t Key(Ref ref);
  int count_;
  std::unique_ptr<std::atomic<uint64_t>[]> refs_;  // by page number - 1; 0 unknown
};

class PageTreeWalker {
 public:
  explicit PageTreeWalker(PDFDoc* doc);

  // Shares the pages found with the walks of other workers over the same file (see CFoundPages);
  // `found` outlives the walk.
  void ShareFoundPages(CFoundPages* found) { found_ = found; }

  // The next page; false at the end of the tree or where it is damaged. A page that is only
  // passed (`wanted` false) is counted and numbered, and its other fields are left as they were.
  bool Next(WalkedPage& page, bool wanted = true);
  // The number of a page met so far, 0 when it is none of them.
  int FindPage(Ref ref) const;

 private:
  struct Attributes {
    PDFRectangle mediaBox{0, 0, 612, 792};  // the core's default when no node gives one
    PDFRectangle cropBox{0, 0, 0, 0};       // none until a node gives one
    int rotate = 0;
    Object resources;
  };
  struct Node {
    Object dict;  // a Pages node
    Ref ref;
    int nextKid = 0;
    Attributes attributes;
  };
  Attributes Inherit(const Attributes& parent, Dict* dict);

  PDFDoc* doc_;
  CFoundPages* found_ = nullptr;
  bool outputIntents_ = true;
  int count_ = 0;
  int limit_ = 0;
  bool failed_ = false;
  std::vector<Node> stack_;
  std::unordered_map<Ref, int> pageNumbers_;
  // The resource dictionary last read through a reference: pages mostly share one, which is
  // then read once instead of once a page.
  Ref resourcesRef_ = Ref::INVALID();
  Object resources_;
};

// Displays the page through `out` at 72 dpi, unrotated apart from the page's own rotation, on
// its media box, without cropping and as for printing, exactly as the core's page display does,
// when none of the page's annotations can draw anything when printed (links and pop-ups without
// appearance streams, hidden or non-printing annotations). Returns false, having done nothing,
// for any other page. `abortCheck` (with `abortData`), when given, is asked while the page's
// content is drawn and ends the drawing early when it returns true.
bool DisplayWalkedPage(PDFDoc* doc, OutputDev* out, WalkedPage& page,
                       bool (*abortCheck)(void*) = nullptr, void* abortData = nullptr);
