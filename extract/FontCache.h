// The fonts of one document, loaded once and handed to the PDF core's interpreter on every page
// that uses them. The core builds a page's fonts afresh for every page and every form it draws
// (font dictionary, widths, encoding, Unicode map, embedded font program), although most
// documents use the same few font objects on every page; with a cache in place, the resources of
// a page or form take each font from here, keyed by the font object's reference and the name the
// resources give it (the core finds a font by that name).
//
// How the interpreter is reached: the core makes every resources object (GfxResources) through
// its exported constructor, and calls it from inside the library through the dynamic linker, so
// this program's own definition of that constructor (FontCache.cpp) is the one that runs. It
// sets up the resources as the core does and takes the fonts from the cache made current on the
// calling thread (CFontCacheScope), when that cache belongs to the resources' document (XRef).
// Font dictionaries the cache cannot key (a font given directly, not by reference) and every
// resources object made without a current cache get their fonts from the core's own code, as
// before.
//
// A cache belongs to one document and one thread: each worker of an extraction has its own
// document and its own cache. It holds at most kMaxFonts fonts and about kMaxBytes of them, the
// least recently used going first; a font still in use stays alive through its shared pointer.
// It must be destroyed before its document. Nothing fails: a font the core cannot make is cached
// as missing, as the core would leave it.
#pragma once

#include <Object.h>

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

#include "extract/ThreadCurrent.h"

class GfxFont;
class XRef;

class CFontCache {
 public:
  static constexpr size_t kMaxFonts = 256;
  static constexpr size_t kMaxBytes = 32u << 20;

  explicit CFontCache(XRef* xref, size_t maxFonts = kMaxFonts, size_t maxBytes = kMaxBytes);
  ~CFontCache();
  CFontCache(const CFontCache&) = delete;
  CFontCache& operator=(const CFontCache&) = delete;

  XRef* Xref() const { return xref_; }

  // The font object `ref`, named `tag` in the resources at hand: made by the core the first time
  // and kept; null when it is not a font the core can make (as the core leaves it).
  std::shared_ptr<GfxFont> Font(const char* tag, Ref ref);

  // Fonts made so far (each miss), and lookups answered from the cache.
  size_t FontsMade() const { return made_; }
  size_t Hits() const { return hits_; }
  size_t Size() const { return entries_.size(); }
  size_t Bytes() const { return bytes_; }

  // The cache made current on this thread by a CFontCacheScope, if it belongs to `xref`'s
  // document; null otherwise.
  static CFontCache* CurrentFor(XRef* xref);

 private:
  struct Key {
    Ref ref;
    std::string tag;
    bool operator==(const Key& other) const { return ref == other.ref && tag == other.tag; }
  };
  struct KeyHash {
    size_t operator()(const Key& key) const;
  };
  struct Entry {
    Key key;
    std::shared_ptr<GfxFont> font;
    size_t bytes = 0;
  };

  XRef* xref_;
  size_t maxFonts_;
  size_t maxBytes_;
  size_t bytes_ = 0;
  size_t made_ = 0;
  size_t hits_ = 0;
  std::list<Entry> entries_;  // the most recently used first
  std::unordered_map<Key, std::list<Entry>::iterator, KeyHash> index_;
};

// Makes a cache the current one of the calling thread while it lives (null: none), and restores
// the one before when it ends. The interpreter's resources made on this thread meanwhile take
// their fonts from it.
using CFontCacheScope = CThreadCurrent<CFontCache>;
