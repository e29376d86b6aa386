#include "extract/FontCache.h"

#include <CharCodeToUnicode.h>
#include <Dict.h>
#include <Error.h>
#include <Gfx.h>
#include <GfxFont.h>
#include <XRef.h>

#include <functional>
#include <new>

#include "extract/CoreSymbol.h"

namespace {


// What a font holds, roughly: the object itself (an 8-bit font carries its encoding and widths
// inline), its Unicode map, and for CID fonts the CID-to-glyph table and the width ranges.
size_t EstimateBytes(const GfxFont* font) {
  if (!font) return 64;
  size_t bytes = font->isCIDFont() ? sizeof(GfxCIDFont) + 16384 : sizeof(Gfx8BitFont);
  if (const CharCodeToUnicode* map = font->getToUnicode()) {
    bytes += static_cast<size_t>(map->getLength()) * sizeof(Unicode);
  }
  if (font->isCIDFont()) {
    bytes +=
        static_cast<size_t>(static_cast<const GfxCIDFont*>(font)->getCIDToGIDLen()) * sizeof(int);
  }
  return bytes;
}

// True when every entry of a font dictionary names its font by reference, so that each can be
// keyed by it.
bool AllReferences(const Dict* fontDict) {
  for (int i = 0; i < fontDict->getLength(); ++i) {
    if (!fontDict->getValNF(i).isRef()) return false;
  }
  return true;
}

// The core's own constructor of resources objects, which the definition below hides from the
// core's library. Found once; it is there whenever the core calls the definition below, since
// the core reaches it only through its exported name.
using CoreResourcesConstructor = void (*)(GfxResources*, XRef*, Dict*, GfxResources*);

CoreResourcesConstructor FindCoreResourcesConstructor() {
  static const auto constructor = reinterpret_cast<CoreResourcesConstructor>(
      CoreSymbol("_ZN12GfxResourcesC1EP4XRefP4DictPS_", "resources constructor"));
  return constructor;
}

}  // namespace

size_t CFontCache::KeyHash::operator()(const Key& key) const {
  const size_t ref = static_cast<size_t>(static_cast<unsigned>(key.ref.num)) * 0x9E3779B97F4A7C15u ^
                     static_cast<size_t>(static_cast<unsigned>(key.ref.gen));
  return ref ^ (std::hash<std::string>()(key.tag) + 0x7F4A7C15u + (ref << 6) + (ref >> 2));
}

CFontCache::CFontCache(XRef* xref, size_t maxFonts, size_t maxBytes)
    : xref_(xref), maxFonts_(maxFonts < 1 ? 1 : maxFonts), maxBytes_(maxBytes) {}

CFontCache::~CFontCache() = default;

std::shared_ptr<GfxFont> CFontCache::Font(const char* tag, Ref ref) {
  Key key{ref, tag};
  if (auto found = index_.find(key); found != index_.end()) {
    entries_.splice(entries_.begin(), entries_, found->second);
    ++hits_;
    return found->second->font;
  }
  ++made_;
  // What the core does for each font of a resources dictionary.
  std::shared_ptr<GfxFont> font;
  Object fontDict = xref_->fetch(ref);
  if (fontDict.isDict()) {
    std::unique_ptr<GfxFont> made = GfxFont::makeFont(xref_, tag, ref, fontDict.getDict());
    if (made && made->isOk()) font = std::move(made);
  } else {
    error(errSyntaxError, -1, "font resource is not a dictionary");
  }
  const size_t bytes = EstimateBytes(font.get());
  entries_.push_front(Entry{std::move(key), font, bytes});
  index_.emplace(entries_.front().key, entries_.begin());
  bytes_ += bytes;
  while (entries_.size() > maxFonts_ || (bytes_ > maxBytes_ && entries_.size() > 1)) {
    bytes_ -= entries_.back().bytes;
    index_.erase(entries_.back().key);
    entries_.pop_back();
  }
  return font;
}

CFontCache* CFontCache::CurrentFor(XRef* xref) {
  CFontCache* cache = CFontCacheScope::Current();
  return cache && cache->xref_ == xref ? cache : nullptr;
}


// The core's font dictionary of a resources object, made from the current cache. Made only by the
// resources constructor below, for a dictionary whose entries are all references and with a cache
// current for `xref`; an entry of another kind would be left without a font.
GfxFontDict::GfxFontDict(XRef* xref, Ref* /*fontDictRef*/, Dict* fontDict) {
  CFontCache* cache = CFontCache::CurrentFor(xref);
  fonts.resize(static_cast<size_t>(fontDict->getLength()));
  for (int i = 0; i < fontDict->getLength(); ++i) {
    const Object& entry = fontDict->getValNF(i);
    if (cache && entry.isRef())
      fonts[static_cast<size_t>(i)] = cache->Font(fontDict->getKey(i), entry.getRef());
  }
}

// The resources of a page, form, pattern or Type 3 glyph, as the core makes them: the entries of
// the resources dictionary looked up in a copy of it bound to `xrefA`, and its fonts. The fonts
// come from the thread's cache when it belongs to this document and the font dictionary names
// every font by reference; otherwise the core's own code makes them, through its constructor
// run on a resources dictionary that holds only the font entry.
GfxResources::GfxResources(XRef* xrefA, Dict* resDictA, GfxResources* nextA)
    : fonts(nullptr),
      xObjDict(objNull),
      colorSpaceDict(objNull),
      patternDict(objNull),
      shadingDict(objNull),
      gStateDict(objNull),
      gStateCache(2),
      xref(xrefA),
      propertiesDict(objNull),
      next(nextA) {
  if (!resDictA) return;
  Object resources(resDictA->copy(xref));
  Dict* resDict = resources.getDict();

  const Object& fontEntry = resDict->lookupNF("Font");
  Object fontDict = fontEntry.isRef() || fontEntry.isDict() ? fontEntry.fetch(xref) : Object();
  if (fontDict.isDict()) {
    if (CFontCache::CurrentFor(xref) && AllReferences(fontDict.getDict())) {
      fonts = new GfxFontDict(xref, nullptr, fontDict.getDict());
    } else {
      Object fontsOnly(new Dict(xref));
      fontsOnly.dictAdd("Font", fontEntry.copy());
      alignas(GfxResources) unsigned char storage[sizeof(GfxResources)];
      auto* core = reinterpret_cast<GfxResources*>(storage);
      FindCoreResourcesConstructor()(core, xref, fontsOnly.getDict(), nullptr);
      fonts = core->fonts;
      core->fonts = nullptr;
      core->~GfxResources();
    }
  }

  xObjDict = resDict->lookup("XObject");
  colorSpaceDict = resDict->lookup("ColorSpace");
  patternDict = resDict->lookup("Pattern");
  shadingDict = resDict->lookup("Shading");
  gStateDict = resDict->lookup("ExtGState");
  propertiesDict = resDict->lookup("Properties");
}
