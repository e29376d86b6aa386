// Dictionaries and arrays of one document that the PDF core fetches again and again, kept parsed.
// The core parses an object from the file every time it is fetched: a presentation's shading
// patterns, graphics states and form dictionaries come back on every slide, and parsing them
// again is a few per cent of a conversion.
//
// How the core is reached: it fetches every object through its exported XRef::fetch, which it
// calls from inside its library through the dynamic linker, so this program's own definition of
// that function (FetchCache.cpp) is the one that runs. It answers from the cache made current on
// the calling thread (CFetchCacheScope) when that cache belongs to the document, and otherwise,
// and for everything it does not keep, asks the core's own fetch.
//
// What is kept: dictionaries and arrays (never streams, which carry a read position), each of at
// most kMaxWeight objects counted through its direct contents, up to kMaxHeldWeight in all, in
// kSlots places by object number (a newcomer takes its place's object's). The core hands out a
// dictionary or an array as a shared object either way (its copies share the contents), which is
// what the cache hands out too. An object the core has since marked as changed is fetched from
// the core, which answers with the change.
//
// A cache belongs to one document and one thread, like the font cache (extract/FontCache.h), and
// must be destroyed before its document.
#pragma once

#include <Object.h>

#include <cstddef>
#include <vector>

#include "extract/ThreadCurrent.h"

class XRef;

class CFetchCache {
 public:
  static constexpr size_t kSlots = 512;
  static constexpr size_t kMaxWeight = 4096;
  static constexpr size_t kMaxHeldWeight = 64 * 1024;

  explicit CFetchCache(XRef* xref);
  ~CFetchCache();
  CFetchCache(const CFetchCache&) = delete;
  CFetchCache& operator=(const CFetchCache&) = delete;

  // The object `num` `gen` as the core fetches it, from the cache where it is kept.
  Object Fetch(int num, int gen, int recursion);

  // Fetches answered from the cache, and the weight held.
  size_t Hits() const { return hits_; }
  size_t HeldWeight() const { return held_; }

  // The cache made current on this thread by a CFetchCacheScope, if it belongs to `xref`'s
  // document; null otherwise.
  static CFetchCache* CurrentFor(XRef* xref);

 private:
  struct Slot {
    int num = -1;
    int gen = 0;
    size_t weight = 0;
    Object object;
  };

  XRef* xref_;
  std::vector<Slot> slots_;
  size_t held_ = 0;
  size_t hits_ = 0;
};

// Makes a cache the current one of the calling thread while it lives (null: none), and restores
// the one before when it ends.
using CFetchCacheScope = CThreadCurrent<CFetchCache>;
