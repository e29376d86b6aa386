#include "extract/FetchCache.h"

#include <Array.h>
#include <Dict.h>
#include <XRef.h>
#include <goo/GooString.h>

#include <utility>

#include "extract/CoreSymbol.h"

namespace {

// The objects in `object` counted through its direct contents (a string as one per 64 bytes),
// stopping once past `limit`.
size_t Weight(const Object& object, size_t limit) {
  size_t weight = 1;
  if (object.isString()) {
    weight += object.getString()->getLength() / 64;
  } else if (object.isArray()) {
    const int length = object.arrayGetLength();
    for (int i = 0; i < length && weight <= limit; ++i)
      weight += Weight(object.arrayGetNF(i), limit - weight);
  } else if (object.isDict()) {
    const int length = object.dictGetLength();
    for (int i = 0; i < length && weight <= limit; ++i)
      weight += Weight(object.dictGetValNF(i), limit - weight);
  }
  return weight;
}

// The core's own fetch, which the definition below hides from the core's library.
using CoreFetch = Object (*)(XRef*, int, int, int, Goffset*);

CoreFetch FindCoreFetch() {
  static const auto fetch =
      reinterpret_cast<CoreFetch>(CoreSymbol("_ZN4XRef5fetchEiiiPx", "object fetch"));
  return fetch;
}

}  // namespace

CFetchCache::CFetchCache(XRef* xref) : xref_(xref), slots_(kSlots) {}

CFetchCache::~CFetchCache() = default;

Object CFetchCache::Fetch(int num, int gen, int recursion) {
  Slot& slot = slots_[static_cast<size_t>(num) % kSlots];
  if (slot.num == num && slot.gen == gen) {
    // The core answers for an object it has marked as changed since.
    if (!xref_->isModified() || !xref_->getEntry(num, false)->getFlag(XRefEntry::Updated)) {
      ++hits_;
      return slot.object.copy();
    }
  }
  Object object = FindCoreFetch()(xref_, num, gen, recursion, nullptr);
  if (object.isDict() || object.isArray()) {
    const size_t weight = Weight(object, kMaxWeight);
    const size_t freed = slot.num >= 0 ? slot.weight : 0;
    if (weight <= kMaxWeight && held_ - freed + weight <= kMaxHeldWeight) {
      held_ = held_ - freed + weight;
      slot.num = num;
      slot.gen = gen;
      slot.weight = weight;
      slot.object = object.copy();
    }
  }
  return object;
}

CFetchCache* CFetchCache::CurrentFor(XRef* xref) {
  CFetchCache* cache = CFetchCacheScope::Current();
  return cache && cache->xref_ == xref ? cache : nullptr;
}

// Every object the core reads from the file comes through here; see FetchCache.h. A fetch that
// wants the end of the object's bytes (`endPos`, used while the core repairs a damaged
// cross-reference table) always goes to the core.
Object XRef::fetch(int num, int gen, int recursion, Goffset* endPos) {
  CFetchCache* cache = endPos || num < 0 ? nullptr : CFetchCache::CurrentFor(this);
  if (!cache) return FindCoreFetch()(this, num, gen, recursion, endPos);
  return cache->Fetch(num, gen, recursion);
}
