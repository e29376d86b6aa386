#include "extract/RunOrderIndex.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <numeric>

namespace {

// Labels live in [1, kLabelEnd); the end of the list counts as kLabelEnd. The space is far
// larger than the square of any page's run count, which the relabelling needs.
constexpr uint64_t kLabelEnd = uint64_t{1} << 62;

int LowBit(int i) { return i & -i; }

// How many of `sorted` (descending) are greater than `value`.
size_t CountGreater(const double* sorted, size_t count, double value) {
  return static_cast<size_t>(
      std::partition_point(sorted, sorted + count, [value](double v) { return v > value; }) -
      sorted);
}

// Sorts the indices whose key is a number by key, highest first, and gives each its 1-based rank
// (0 for none); `sorted` gets the keys in that order.
template <typename Key>
void RankDescending(size_t n, Key key, std::vector<double>& sorted, std::vector<int>& rank) {
  std::vector<int> order;
  order.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    if (!std::isnan(key(i))) order.push_back(static_cast<int>(i));
  }
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    const double ka = key(static_cast<size_t>(a)), kb = key(static_cast<size_t>(b));
    return ka > kb || (ka == kb && a < b);
  });
  sorted.resize(order.size());
  rank.assign(n, 0);
  for (size_t r = 0; r < order.size(); ++r) {
    sorted[r] = key(static_cast<size_t>(order[r]));
    rank[static_cast<size_t>(order[r])] = static_cast<int>(r + 1);
  }
}

}  // namespace

void CRunOrderIndex::Build(const std::vector<HtmlTextRun*>& runs, HtmlTextRun* first) {
  runs_ = &runs;
  const size_t n = runs.size();
  previous_.assign(n, nullptr);
  label_.assign(n, 0);
  last_ = nullptr;
  step_ = kLabelEnd / (n + 1);
  uint64_t label = 0;
  for (HtmlTextRun* run = first; run; run = run->next) {
    label += step_;
    label_[static_cast<size_t>(run->closeIndex)] = label;
    previous_[static_cast<size_t>(run->closeIndex)] = last_;
    last_ = run;
  }

  RankDescending(
      n, [&](size_t i) { return runs[i]->yMin; }, yMinSorted_, yMinRank_);
  yMinTree_.assign(yMinSorted_.size() + 1, -1);

  // A run whose xMin is not a number never satisfies the second condition: it is left out.
  RankDescending(
      n,
      [&](size_t i) {
        return std::isnan(runs[i]->xMin) ? std::numeric_limits<double>::quiet_NaN() : runs[i]->yMax;
      },
      yMaxSorted_, yMaxRank_);
  const int nodes = static_cast<int>(yMaxSorted_.size());
  nodeStart_.assign(static_cast<size_t>(nodes) + 2, 0);
  for (int r = 1; r <= nodes; ++r) {
    for (int node = r; node <= nodes; node += LowBit(node)) {
      ++nodeStart_[static_cast<size_t>(node) + 1];
    }
  }
  std::partial_sum(nodeStart_.begin(), nodeStart_.end(), nodeStart_.begin());
  const size_t entries = static_cast<size_t>(nodeStart_.back());
  nodeRun_.resize(entries);
  nodeXMin_.resize(entries);
  // Dealt out to the nodes in the order of xMin (highest first, then index), each node's entries
  // come out sorted.
  std::vector<int> byX;
  byX.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    if (yMaxRank_[i] > 0) byX.push_back(static_cast<int>(i));
  }
  std::sort(byX.begin(), byX.end(), [&](int a, int b) {
    const double xa = runs[static_cast<size_t>(a)]->xMin, xb = runs[static_cast<size_t>(b)]->xMin;
    return xa > xb || (xa == xb && a < b);
  });
  std::vector<int> fill(nodeStart_.begin(), nodeStart_.end() - 1);
  for (int index : byX) {
    const double x = runs[static_cast<size_t>(index)]->xMin;
    for (int node = yMaxRank_[static_cast<size_t>(index)]; node <= nodes; node += LowBit(node)) {
      const size_t entry = static_cast<size_t>(fill[static_cast<size_t>(node)]++);
      nodeRun_[entry] = index;
      nodeXMin_[entry] = x;
    }
  }
  nodeTree_.assign(entries, -1);

  for (HtmlTextRun* run = first; run; run = run->next) Index(run);
}

void CRunOrderIndex::Index(const HtmlTextRun* run) {
  const int index = run->closeIndex;
  if (const int rank = yMinRank_[static_cast<size_t>(index)]; rank > 0) {
    for (int i = rank; i < static_cast<int>(yMinTree_.size()); i += LowBit(i)) {
      int& best = yMinTree_[static_cast<size_t>(i)];
      if (Earlier(index, best)) best = index;
    }
  }
  const int nodes = static_cast<int>(yMaxSorted_.size());
  for (int node = yMaxRank_[static_cast<size_t>(index)]; node > 0 && node <= nodes;
       node += LowBit(node)) {
    const int start = nodeStart_[static_cast<size_t>(node)];
    const int length = nodeStart_[static_cast<size_t>(node) + 1] - start;
    // The run's place in the node: entries are sorted by xMin, highest first, then by index.
    const double x = run->xMin;
    int low = 0, high = length;
    while (low < high) {
      const int middle = (low + high) / 2;
      const size_t entry = static_cast<size_t>(start + middle);
      const double xe = nodeXMin_[entry];
      if (xe > x || (xe == x && nodeRun_[entry] < index)) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    const int position = low;
    for (int t = position + 1; t <= length; t += LowBit(t)) {
      int& best = nodeTree_[static_cast<size_t>(start + t - 1)];
      if (Earlier(index, best)) best = index;
    }
  }
}

HtmlTextRun* CRunOrderIndex::FindAfter(const HtmlTextRun* run) const {
  // The same arithmetic as the list walk, so that every comparison comes out the same.
  const double h = run->yMax - run->yMin;
  const double y1 = run->yMin + 0.5 * h;
  const double y2 = run->yMin + 0.8 * h;
  int best = -1;
  if (!std::isnan(y1)) {
    const int count = static_cast<int>(CountGreater(yMinSorted_.data(), yMinSorted_.size(), y1));
    for (int i = count; i > 0; i -= LowBit(i)) {
      const int candidate = yMinTree_[static_cast<size_t>(i)];
      if (candidate >= 0 && Earlier(candidate, best)) best = candidate;
    }
  }
  const double x = run->xMax;
  if (!std::isnan(y2) && !std::isnan(x)) {
    const int count = static_cast<int>(CountGreater(yMaxSorted_.data(), yMaxSorted_.size(), y2));
    for (int node = count; node > 0; node -= LowBit(node)) {
      const int start = nodeStart_[static_cast<size_t>(node)];
      const size_t length = static_cast<size_t>(nodeStart_[static_cast<size_t>(node) + 1] - start);
      const int right = static_cast<int>(CountGreater(nodeXMin_.data() + start, length, x));
      for (int t = right; t > 0; t -= LowBit(t)) {
        const int candidate = nodeTree_[static_cast<size_t>(start + t - 1)];
        if (candidate >= 0 && Earlier(candidate, best)) best = candidate;
      }
    }
  }
  return best < 0 ? nullptr : (*runs_)[static_cast<size_t>(best)];
}

// Gives `run` a label between `before`'s and `after`'s. Where those are adjacent, the smallest
// aligned stretch of label space around them that is sparse enough (fewer than 2^i / 1.4^i runs
// in a stretch of 2^i labels) is relabelled evenly, so that relabelling costs O(log n) per run
// over a page (Bender et al., "Two simplified algorithms for maintaining order in a list").
void CRunOrderIndex::Label(const HtmlTextRun* run, HtmlTextRun* before, HtmlTextRun* after) {
  const auto labelOf = [&](const HtmlTextRun* r) {
    return r ? label_[static_cast<size_t>(r->closeIndex)] : kLabelEnd;
  };
  const uint64_t low = before ? labelOf(before) : 0;
  const uint64_t high = labelOf(after);
  if (high - low > 1) {
    // At the end, one step instead of half the space, so that appending never runs out.
    const uint64_t gap = after ? (high - low) / 2 : std::min((high - low) / 2, step_);
    label_[static_cast<size_t>(run->closeIndex)] = low + std::max<uint64_t>(gap, 1);
    return;
  }
  HtmlTextRun* back = before;  // next run to take in, walking to the front
  HtmlTextRun* ahead = after;  // next run to take in, walking to the end
  HtmlTextRun* firstIn = after;
  uint64_t count = 0;
  for (int bits = 1; bits <= 62; ++bits) {
    const uint64_t size = uint64_t{1} << bits;
    const uint64_t start = low & ~(size - 1);
    while (back && labelOf(back) >= start) {
      firstIn = back;
      back = previous_[static_cast<size_t>(back->closeIndex)];
      ++count;
    }
    while (ahead && labelOf(ahead) < start + size) {
      ahead = ahead->next;
      ++count;
    }
    if (static_cast<double>(count + 1) >= std::ldexp(1.0, bits) * std::pow(1.4, -bits)) continue;
    const uint64_t spacing = size / (count + 2);
    uint64_t next = start;
    if (!before) label_[static_cast<size_t>(run->closeIndex)] = next += spacing;
    for (HtmlTextRun* r = before ? firstIn : after; r != ahead; r = r->next) {
      label_[static_cast<size_t>(r->closeIndex)] = next += spacing;
      if (r == before) label_[static_cast<size_t>(run->closeIndex)] = next += spacing;
    }
    return;
  }
}

void CRunOrderIndex::Insert(HtmlTextRun* run, HtmlTextRun* after, HtmlTextRun*& first) {
  HtmlTextRun* before = after ? previous_[static_cast<size_t>(after->closeIndex)] : last_;
  Label(run, before, after);
  if (before) {
    before->next = run;
  } else {
    first = run;
  }
  run->next = after;
  previous_[static_cast<size_t>(run->closeIndex)] = before;
  if (after) {
    previous_[static_cast<size_t>(after->closeIndex)] = run;
  } else {
    last_ = run;
  }
  Index(run);
}

namespace {

// Cells are indexed by integers; far-out coordinates share the outermost cell, which only
// makes a bucket larger.
int64_t Cell(double value, double size) {
  const double cell = std::floor(value / size);
  if (!(cell > -1e12)) return -1000000000000;
  if (!(cell < 1e12)) return 1000000000000;
  return static_cast<int64_t>(cell);
}

uint64_t Mix(uint64_t hash, uint64_t value) {
  hash ^= value + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2);
  return hash * 0xff51afd7ed558ccdull;
}

uint64_t BucketKey(uint64_t text, int sizeClass, int64_t yCell, int64_t xCell) {
  return Mix(Mix(Mix(text, static_cast<uint64_t>(sizeClass)), static_cast<uint64_t>(yCell)),
             static_cast<uint64_t>(xCell));
}

}  // namespace

int CDuplicateIndex::FirstStopper(int after, double limit) const {
  // The list walk stops at the first run for which `xMin < limit` is false. The tree holds
  // +inf for an xMin that is not a number (it stops every walk), -DBL_MAX for -inf (it stops
  // none but a walk whose limit is not a number or -inf) and -inf for removed runs.
  if (std::isnan(limit) || limit == -INFINITY) limit = -DBL_MAX;
  // Descends to the leftmost leaf right of `after` whose value is >= limit.
  const size_t first = static_cast<size_t>(after + 1);
  if (first >= list_.size()) return static_cast<int>(list_.size());
  size_t node = first + leaves_;
  // Walk up until a right neighbour subtree may hold a stopper.
  if (maxTree_[node] >= limit) return static_cast<int>(first);
  while (true) {
    // Climb while this node is a right child (its right neighbours belong to an ancestor).
    while (node & 1) {
      node >>= 1;
      if (node <= 1) return static_cast<int>(list_.size());
    }
    ++node;  // the right sibling
    if (maxTree_[node] >= limit) break;
  }
  while (node < leaves_) {
    node *= 2;
    if (!(maxTree_[node] >= limit)) ++node;
  }
  const size_t position = node - leaves_;
  return position < list_.size() ? static_cast<int>(position) : static_cast<int>(list_.size());
}

void CDuplicateIndex::Remove(int position) {
  removed_[static_cast<size_t>(position)] = 1;
  size_t node = static_cast<size_t>(position) + leaves_;
  maxTree_[node] = -INFINITY;
  for (node >>= 1; node >= 1; node >>= 1) {
    maxTree_[node] = std::max(maxTree_[2 * node], maxTree_[2 * node + 1]);
  }
}

bool CDuplicateIndex::RemoveFrom(HtmlTextRun* first, HtmlTextRun* from,
                                 const std::vector<uint32_t>& text, bool (*stopped)(void*),
                                 void* stopData) {
  list_.clear();
  int start = -1;
  for (HtmlTextRun* run = first; run; run = run->next) {
    if (run == from) start = static_cast<int>(list_.size());
    list_.push_back(run);
  }
  if (start < 0) return true;
  const size_t n = list_.size();
  removed_.assign(n, 0);
  leaves_ = 1;
  while (leaves_ < n) leaves_ *= 2;
  maxTree_.assign(2 * leaves_, -INFINITY);
  for (size_t i = 0; i < n; ++i) {
    const double x = list_[i]->xMin;
    maxTree_[leaves_ + i] = std::isnan(x) ? INFINITY : (x == -INFINITY ? -DBL_MAX : x);
  }
  for (size_t node = leaves_ - 1; node >= 1; --node) {
    maxTree_[node] = std::max(maxTree_[2 * node], maxTree_[2 * node + 1]);
  }

  // Buckets: runs with the same text, a height of the same power of two, and yMin and xMax in
  // the same cell of that size. A duplicate of `a` lies in one of 27 buckets around it.
  std::vector<uint64_t> textHash(n);
  std::vector<int> sizeClass(n, std::numeric_limits<int>::min());
  keys_.clear();
  byKey_.clear();
  for (size_t i = 0; i < n; ++i) {
    const HtmlTextRun* run = list_[i];
    uint64_t hash = static_cast<uint64_t>(run->Length());
    for (int g = run->begin; g < run->end; ++g) hash = Mix(hash, text[static_cast<size_t>(g)]);
    textHash[i] = hash;
    const double size = run->yMax - run->yMin;
    if (!(size > 0) || !std::isfinite(size) || !std::isfinite(run->yMin) ||
        !std::isfinite(run->xMax)) {
      continue;  // can match nothing
    }
    sizeClass[i] = std::ilogb(size);
    const double cell = std::ldexp(1.0, sizeClass[i]);
    keys_.push_back(BucketKey(hash, sizeClass[i], Cell(run->yMin, cell), Cell(run->xMax, cell)));
    byKey_.push_back(static_cast<int>(i));
  }
  {
    std::vector<int> order(keys_.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
      return keys_[static_cast<size_t>(a)] < keys_[static_cast<size_t>(b)] ||
             (keys_[static_cast<size_t>(a)] == keys_[static_cast<size_t>(b)] &&
              byKey_[static_cast<size_t>(a)] < byKey_[static_cast<size_t>(b)]);
    });
    std::vector<uint64_t> keys(keys_.size());
    std::vector<int> positions(keys_.size());
    for (size_t k = 0; k < order.size(); ++k) {
      keys[k] = keys_[static_cast<size_t>(order[k])];
      positions[k] = byKey_[static_cast<size_t>(order[k])];
    }
    keys_.swap(keys);
    byKey_.swap(positions);
  }

  for (int i = start; i < static_cast<int>(n); ++i) {
    if (removed_[static_cast<size_t>(i)]) continue;
    if ((i & 1023) == 0 && stopped && stopped(stopData)) return false;
    const HtmlTextRun* a = list_[static_cast<size_t>(i)];
    const double size = a->yMax - a->yMin;
    const double limit = a->xMin + 0.2 * size;
    if (sizeClass[static_cast<size_t>(i)] == std::numeric_limits<int>::min()) continue;
    const int stop = FirstStopper(i, limit);
    if (stop == i + 1) continue;
    // A little wider than the tolerance, so that rounding cannot hide a cell.
    const double reach = 0.2 * size * 1.01;
    const int k = sizeClass[static_cast<size_t>(i)];
    for (int j = k - 1; j <= k + 1; ++j) {
      const double cell = std::ldexp(1.0, j);
      const int64_t y0 = Cell(a->yMin - reach, cell), y1 = Cell(a->yMin + reach, cell);
      const int64_t x0 = Cell(a->xMax - reach, cell), x1 = Cell(a->xMax + reach, cell);
      for (int64_t y = y0; y <= y1; ++y) {
        for (int64_t x = x0; x <= x1; ++x) {
          const uint64_t key = BucketKey(textHash[static_cast<size_t>(i)], j, y, x);
          auto range = std::equal_range(keys_.begin(), keys_.end(), key);
          auto begin = byKey_.begin() + (range.first - keys_.begin());
          auto end = byKey_.begin() + (range.second - keys_.begin());
          for (auto it = std::upper_bound(begin, end, i); it != end && *it < stop; ++it) {
            const HtmlTextRun* b = list_[static_cast<size_t>(*it)];
            if (removed_[static_cast<size_t>(*it)]) continue;
            if (b->Length() == a->Length() && std::fabs(b->yMin - a->yMin) < 0.2 * size &&
                std::fabs(b->yMax - a->yMax) < 0.2 * size &&
                std::fabs(b->xMax - a->xMax) < 0.2 * size &&
                std::equal(text.begin() + b->begin, text.begin() + b->end,
                           text.begin() + a->begin)) {
              Remove(*it);
            }
          }
        }
      }
    }
  }
  HtmlTextRun* previous = nullptr;
  for (size_t i = 0; i < n; ++i) {
    if (removed_[i]) continue;
    if (previous) previous->next = list_[i];
    previous = list_[i];
  }
  if (previous) previous->next = nullptr;
  return true;
}

// The list walk is tried first: text mostly comes in reading order, so the place after the
// previous insertion usually fits, and a walk from the start of the list is short. A page on which
// the walks add up to more than the budget gets the index, which finds the same places.
bool OrderRunList(const std::vector<HtmlTextRun*>& runs, HtmlTextRun*& first, CRunOrderIndex& index,
                  RunWalkBudget budget, bool (*stopped)(void*), void* stopData) {
  first = nullptr;
  HtmlTextRun* cursor1 = nullptr;  // the run inserted last
  HtmlTextRun* cursor2 = nullptr;  // the run after it
  const size_t limit = budget.perRun * runs.size() + budget.base;
  size_t steps = 0;
  bool indexed = false;
  for (size_t i = 0; i < runs.size(); ++i) {
    if ((i & 1023) == 1023 && stopped && stopped(stopData)) return false;
    HtmlTextRun* run = runs[i];
    const double h = run->yMax - run->yMin;
    const double y1 = run->yMin + 0.5 * h;
    const double y2 = run->yMin + 0.8 * h;
    auto goesBefore = [&](const HtmlTextRun* p) {
      return y1 < p->yMin || (y2 < p->yMax && run->xMax < p->xMin);
    };
    HtmlTextRun* before = cursor1;  // the run to insert after (none: at the head)
    HtmlTextRun* after = cursor2;   // the run to insert before (none: at the end)
    // Written out rather than as !goesBefore(cursor1): with coordinates that are not numbers the
    // two differ, and this is the test the order has always been made with.
    const bool afterCursor1 =
        !cursor1 || (y1 >= cursor1->yMin && (y2 >= cursor1->yMax || run->xMax >= cursor1->xMin));
    if (!afterCursor1 || (cursor2 && !goesBefore(cursor2))) {
      if (!indexed) {
        before = nullptr;
        after = first;
        while (after && !goesBefore(after) && steps <= limit) {
          before = after;
          after = after->next;
          ++steps;
        }
        if (steps > limit) {
          if (stopped && stopped(stopData)) return false;
          index.Build(runs, first);
          indexed = true;
        }
      }
      if (indexed) after = index.FindAfter(run);
      cursor2 = after;
    }
    cursor1 = run;
    if (indexed) {
      index.Insert(run, after, first);
    } else {
      if (before) {
        before->next = run;
      } else {
        first = run;
      }
      run->next = after;
    }
  }
  return true;
}

// For each run, a later run with the same text at nearly the same place is a copy drawn for fake
// bold or a shadow, as long as no run starting further right comes between them. The list walk
// handles pages whose walks stay short; past the budget the duplicate index carries on from the
// run at hand with the same result.
bool RemoveDuplicateRuns(HtmlTextRun* first, size_t runCount, const std::vector<uint32_t>& text,
                         CDuplicateIndex& index, RunWalkBudget budget, bool (*stopped)(void*),
                         void* stopData) {
  const size_t limit = budget.perRun * runCount + budget.base;
  size_t steps = 0;
  HtmlTextRun* a = first;
  while (a) {
    const double size = a->yMax - a->yMin;
    const double right = a->xMin + 0.2 * size;
    HtmlTextRun* previous = a;
    HtmlTextRun* b = a->next;
    bool found = false;
    for (; b && b->xMin < right; previous = b, b = b->next) {
      if (++steps > limit) return index.RemoveFrom(first, a, text, stopped, stopData);
      if (b->Length() == a->Length() && std::fabs(b->yMin - a->yMin) < 0.2 * size &&
          std::fabs(b->yMax - a->yMax) < 0.2 * size && std::fabs(b->xMax - a->xMax) < 0.2 * size &&
          std::equal(text.begin() + b->begin, text.begin() + b->end, text.begin() + a->begin)) {
        found = true;
        break;
      }
    }
    if (found) {
      previous->next = b->next;  // the scan starts again at a
    } else {
      a = a->next;
    }
  }
  return true;
}
