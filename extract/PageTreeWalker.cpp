#include "extract/PageTreeWalker.h"

#include <Gfx.h>
#include <OutputDev.h>
#include <PDFDoc.h>
#include <XRef.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "extract/CoreSymbol.h"

namespace {

// Set by DisplayWalkedPage while it makes the interpreter for a page of a document whose catalog
// names no output intents.
thread_local bool t_withoutOutputIntents = false;

// A box entry as the core reads it: four numbers, not all zero, put in order.
bool ReadBox(Dict* dict, const char* key, PDFRectangle& box) {
  Object array = dict->lookup(key);
  if (!array.isArray() || array.arrayGetLength() != 4) return false;
  double values[4];
  for (int i = 0; i < 4; ++i) {
    Object number = array.arrayGet(i);
    if (!number.isNum()) return false;
    values[i] = number.getNum();
  }
  PDFRectangle read(values[0], values[1], values[2], values[3]);
  if (read.x1 == 0 && read.x2 == 0 && read.y1 == 0 && read.y2 == 0) return false;
  if (read.x1 > read.x2) std::swap(read.x1, read.x2);
  if (read.y1 > read.y2) std::swap(read.y1, read.y2);
  box = read;
  return true;
}

// True when printing the annotation draws nothing: it is hidden or not meant for print, or it
// is a link or pop-up without an appearance stream of its own.
bool IsInertWhenPrinted(const Object& annotation) {
  if (!annotation.isDict()) return true;
  Object flags = annotation.dictLookup("F");
  const int f = flags.isInt() ? flags.getInt() : 0;
  constexpr int kHidden = 0x2, kPrint = 0x4;
  if ((f & kHidden) || !(f & kPrint)) return true;
  Object subtype = annotation.dictLookup("Subtype");
  if (!subtype.isName("Link") && !subtype.isName("Popup")) return false;
  return annotation.dictLookup("AP").isNull();
}

// The crop box as the core uses it: within the media box, and the media box itself when the
// page has none or it lies outside.
PDFRectangle VisibleBox(const PDFRectangle& media, const PDFRectangle& crop) {
  if (!crop.isValid()) return media;
  PDFRectangle box(std::max(crop.x1, media.x1), std::max(crop.y1, media.y1),
                   std::min(crop.x2, media.x2), std::min(crop.y2, media.y2));
  if (box.x1 >= box.x2 || box.y1 >= box.y2) return media;
  return box;
}

}  // namespace

CFoundPages::CFoundPages(int pageCount)
    : count_(std::max(pageCount, 0)),
      refs_(std::make_unique<std::atomic<uint64_t>[]>(static_cast<size_t>(count_))) {}

uint64_t CFoundPages::Key(Ref ref) {
  // Never 0 (an object number is at least 0, and the number goes in plus one).
  return (static_cast<uint64_t>(static_cast<uint32_t>(ref.num)) + 1) << 32 |
         static_cast<uint32_t>(ref.gen);
}

bool CFoundPages::Is(int number, Ref ref) const {
  return number >= 1 && number <= count_ &&
         refs_[number - 1].load(std::memory_order_relaxed) == Key(ref);
}

void CFoundPages::Note(int number, Ref ref) {
  if (number >= 1 && number <= count_) refs_[number - 1].store(Key(ref), std::memory_order_relaxed);
}

PageTreeWalker::PageTreeWalker(PDFDoc* doc) : doc_(doc) {
  limit_ = doc->getNumPages();
  Object catalogDict = doc->getXRef()->getCatalog();
  if (!catalogDict.isDict()) {
    failed_ = true;
    return;
  }
  outputIntents_ = !catalogDict.dictLookupNF("OutputIntents").isNull();
  const Object& pagesRef = catalogDict.dictLookupNF("Pages");
  Object pages = catalogDict.dictLookup("Pages");
  // A page as the root of the tree is a special case of the catalog's; it keeps it.
  if (!pagesRef.isRef() || !pages.isDict() || !pages.getDict()->hasKey("Kids")) {
    failed_ = true;
    return;
  }
  Node root;
  root.ref = pagesRef.getRef();
  root.attributes = Inherit(Attributes{}, pages.getDict());
  root.dict = std::move(pages);
  stack_.push_back(std::move(root));
}

PageTreeWalker::Attributes PageTreeWalker::Inherit(const Attributes& parent, Dict* dict) {
  Attributes attributes;
  attributes.mediaBox = parent.mediaBox;
  attributes.cropBox = parent.cropBox;
  attributes.rotate = parent.rotate;
  attributes.resources = parent.resources.copy();
  ReadBox(dict, "MediaBox", attributes.mediaBox);
  ReadBox(dict, "CropBox", attributes.cropBox);
  Object rotate = dict->lookup("Rotate");
  if (rotate.isInt()) {
    int value = rotate.getInt() % 360;
    attributes.rotate = value < 0 ? value + 360 : value;
  }
  const Object& entry = dict->lookupNF("Resources");
  if (entry.isRef() && entry.getRef() == resourcesRef_) {
    attributes.resources = resources_.copy();
    return attributes;
  }
  Object resources = entry.fetch(doc_->getXRef());
  if (!resources.isDict()) return attributes;
  if (entry.isRef()) {
    resourcesRef_ = entry.getRef();
    resources_ = resources.copy();
  }
  attributes.resources = std::move(resources);
  return attributes;
}

bool PageTreeWalker::Next(WalkedPage& page, bool wanted) {
  while (!failed_ && !stack_.empty()) {
    Node& node = stack_.back();
    Object kids = node.dict.dictLookup("Kids");
    if (!kids.isArray()) break;
    if (node.nextKid >= kids.arrayGetLength()) {
      stack_.pop_back();
      continue;
    }
    const Object& kidRef = kids.arrayGetNF(node.nextKid);
    if (!kidRef.isRef()) break;
    bool loop = false;
    for (const Node& ancestor : stack_) loop |= ancestor.ref == kidRef.getRef();
    ++node.nextKid;
    if (loop) continue;
    // A page passed that another walk has read already is counted without reading it again.
    if (!wanted && found_ && count_ < limit_ && found_->Is(count_ + 1, kidRef.getRef())) {
      page.number = ++count_;
      page.ref = kidRef.getRef();
      pageNumbers_.emplace(page.ref, page.number);
      return true;
    }
    Object kid = kidRef.fetch(doc_->getXRef());
    if (kid.isDict("Page") || (kid.isDict() && !kid.getDict()->hasKey("Kids"))) {
      if (count_ >= limit_) break;
      // Contents of a wrong kind make the catalog refuse the page; it decides what follows.
      const Object& contents = kid.dictLookupNF("Contents");
      if (!contents.isRef() && !contents.isArray() && !contents.isNull()) break;
      page.number = ++count_;
      page.ref = kidRef.getRef();
      pageNumbers_.emplace(page.ref, page.number);
      if (found_) found_->Note(page.number, page.ref);
      if (!wanted) return true;
      Attributes attributes = Inherit(node.attributes, kid.getDict());
      page.mediaBox = attributes.mediaBox;
      page.cropBox = VisibleBox(attributes.mediaBox, attributes.cropBox);
      page.rotate = attributes.rotate;
      page.resources = std::move(attributes.resources);
      page.outputIntents = outputIntents_;
      page.dict = std::move(kid);
      return true;
    }
    if (kid.isDict()) {
      Node child;
      child.ref = kidRef.getRef();
      child.attributes = Inherit(node.attributes, kid.getDict());
      child.dict = std::move(kid);
      stack_.push_back(std::move(child));  // `node` is not used after this
    }
  }
  failed_ = true;
  return false;
}

int PageTreeWalker::FindPage(Ref ref) const {
  auto it = pageNumbers_.find(ref);
  return it == pageNumbers_.end() ? 0 : it->second;
}

// The interpreter looks for a display colour profile in the catalog's output intents every time
// it is made, reading the catalog object again (for Walden 0.6 % of a conversion); on pages of a
// document known to have none, it is spared that.
void Gfx::initDisplayProfile() {
  using CoreInit = void (*)(Gfx*);
  static const auto coreInit = reinterpret_cast<CoreInit>(
      CoreSymbol("_ZN3Gfx18initDisplayProfileEv", "display profile set-up"));
  if (!t_withoutOutputIntents) coreInit(this);
}

bool DisplayWalkedPage(PDFDoc* doc, OutputDev* out, WalkedPage& page, bool (*abortCheck)(void*),
                       void* abortData) {
  Object annotations = page.dict.dictLookup("Annots");
  if (annotations.isArray()) {
    for (int i = 0; i < annotations.arrayGetLength(); ++i) {
      if (!IsInertWhenPrinted(annotations.arrayGet(i))) return false;
    }
  }
  // A reference or an array (the walk leaves pages with other contents to the catalog).
  Object contents = page.dict.dictLookupNF("Contents").copy();

  Dict* resources = page.resources.isDict() ? page.resources.getDict() : nullptr;
  // Gfx starts the page on the device when made and ends it when deleted.
  t_withoutOutputIntents = !page.outputIntents;
  auto gfx = std::make_unique<Gfx>(doc, out, page.number, resources, 72.0, 72.0, &page.mediaBox,
                                   nullptr, page.rotate, abortCheck, abortData, doc->getXRef());
  t_withoutOutputIntents = false;
  Object content = contents.fetch(doc->getXRef());
  if (!content.isNull()) {
    gfx->saveState();
    gfx->display(&content);
    gfx->restoreState();
  } else {
    out->dump();
  }
  return true;
}
