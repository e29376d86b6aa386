#include "extract/ColorMemo.h"

#include <GfxState.h>
#include <Object.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "extract/CoreSymbol.h"

namespace {

// Colour maps the core has made in this process, on any thread.
std::atomic<uint64_t> mapsMade{0};

using CoreLine = void (*)(GfxImageColorMap*, unsigned char*, unsigned char*, int);
using CoreMake = void (*)(GfxImageColorMap*, int, Object*, GfxColorSpace*);
using CoreCopy = void (*)(GfxImageColorMap*, const GfxImageColorMap*);

CoreLine FindCoreLine() {
  static const auto line = reinterpret_cast<CoreLine>(
      CoreSymbol("_ZN16GfxImageColorMap10getRGBLineEPhS0_i", "colour line conversion"));
  return line;
}

// The colours met on this thread for one colour map. A remembered colour gives way to a later
// one in its slot; starting over for another map only moves the epoch on.
class CLineMemo {
 public:
  // The line's colours as the core's getRGBLine gives them.
  void Convert(GfxImageColorMap* map, unsigned char* in, unsigned char* out, int length) {
    const uint64_t made = mapsMade.load(std::memory_order_acquire);
    if (map != map_ || made != made_) Start(map, made);
    if (missAt_.size() < static_cast<size_t>(length)) {
      missIn_.resize(static_cast<size_t>(length) * comps_);
      missOut_.resize(static_cast<size_t>(length) * 3);
      missAt_.resize(static_cast<size_t>(length));
    }
    // The common sample sizes get loops of their own, with the key's width known.
    int misses = 0;
    switch (comps_) {
      case 1:
        misses = Look<1>(in, out, length);
        break;
      case 3:
        misses = Look<3>(in, out, length);
        break;
      case 4:
        misses = Look<4>(in, out, length);
        break;
      default:
        misses = Look<0>(in, out, length);
        break;
    }
    if (misses == 0) return;
    FindCoreLine()(map, missIn_.data(), missOut_.data(), misses);
    for (int i = 0; i < misses; ++i) {
      const int x = missAt_[static_cast<size_t>(i)];
      std::memcpy(out + 3 * x, &missOut_[3 * static_cast<size_t>(i)], 3);
      const uint64_t key = Key(&missIn_[static_cast<size_t>(i) * comps_]);
      const size_t slot = Slot(key);
      keys_[slot] = key;
      std::memcpy(&values_[3 * slot], &missOut_[3 * static_cast<size_t>(i)], 3);
    }
  }

 private:
  static constexpr int kBits = 16;
  static constexpr size_t kSlots = size_t{1} << kBits;

  void Start(GfxImageColorMap* map, uint64_t made) {
    map_ = map;
    made_ = made;
    comps_ = map->getNumPixelComps();
    if (keys_.empty() || ++epoch_ == 0) {
      keys_.assign(kSlots, 0);
      values_.resize(3 * kSlots);
      epoch_ = 1;
    }
  }
  // The samples of a pixel (at most four bytes) under the epoch, which no slot of an earlier
  // map carries. `Comps` is the sample count when known in advance, else 0.
  template <int Comps>
  uint64_t Key(const unsigned char* sample) const {
    const int comps = Comps > 0 ? Comps : comps_;
    uint64_t key = epoch_;
    for (int i = 0; i < comps; ++i) key = (key << 8) | sample[i];
    return key;
  }
  uint64_t Key(const unsigned char* sample) const { return Key<0>(sample); }

  // Serves the line's remembered colours and lists the others as misses; returns their count.
  template <int Comps>
  int Look(const unsigned char* in, unsigned char* out, int length) {
    const size_t comps = Comps > 0 ? static_cast<size_t>(Comps) : static_cast<size_t>(comps_);
    const uint64_t* keys = keys_.data();
    const uint8_t* values = values_.data();
    int misses = 0;
    for (int x = 0; x < length; ++x) {
      const unsigned char* sample = in + static_cast<size_t>(x) * comps;
      const uint64_t key = Key<Comps>(sample);
      const size_t slot = Slot(key);
      if (keys[slot] == key) {
        std::memcpy(out + 3 * x, &values[3 * slot], 3);
        continue;
      }
      std::memcpy(&missIn_[static_cast<size_t>(misses) * comps], sample, comps);
      missAt_[static_cast<size_t>(misses++)] = x;
    }
    return misses;
  }
  static size_t Slot(uint64_t key) {
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - kBits));
  }

  GfxImageColorMap* map_ = nullptr;
  uint64_t made_ = 0;
  uint32_t epoch_ = 0;  // 0 is never a live epoch, so an empty slot (0) matches no key
  int comps_ = 0;
  std::vector<uint64_t> keys_;
  std::vector<uint8_t> values_;
  std::vector<unsigned char> missIn_;
  std::vector<uint8_t> missOut_;
  std::vector<int> missAt_;
};

}  // namespace

// Counted before the map exists, so that no memo started before can be taken for it. The
// class's members have no initialisers of their own, so the core's constructor makes the whole
// object.
GfxImageColorMap::GfxImageColorMap(int bitsA, Object* decode, GfxColorSpace* colorSpaceA) {
  static const auto make = reinterpret_cast<CoreMake>(
      CoreSymbol("_ZN16GfxImageColorMapC1EiP6ObjectP13GfxColorSpace", "colour map constructor"));
  mapsMade.fetch_add(1, std::memory_order_acq_rel);
  make(this, bitsA, decode, colorSpaceA);
}

GfxImageColorMap::GfxImageColorMap(const GfxImageColorMap* colorMap) {
  static const auto copy = reinterpret_cast<CoreCopy>(
      CoreSymbol("_ZN16GfxImageColorMapC1EPKS_", "colour map copy constructor"));
  mapsMade.fetch_add(1, std::memory_order_acq_rel);
  copy(this, colorMap);
}

void GfxImageColorMap::getRGBLine(unsigned char* in, unsigned char* out, int length) {
  if (length <= 0 || bits != 8 || nComps > 4 || colorSpace->getMode() != csICCBased) {
    FindCoreLine()(this, in, out, length);
    return;
  }
  static thread_local CLineMemo memo;
  memo.Convert(this, in, out, length);
}
