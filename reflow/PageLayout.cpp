#include "reflow/PageLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <utility>

#include "reflow/Flow.h"
#include "reflow/TextScan.h"

namespace {

struct Interval {
  double a = 0, b = 0;
};

// Free stretches of width >= minWidth inside [x0, x1] that none of the boxes covers.
std::vector<Interval> FreeIntervals(std::vector<Interval> covered, double x0, double x1,
                                    double minWidth) {
  std::sort(covered.begin(), covered.end(),
            [](const Interval& l, const Interval& r) { return l.a < r.a; });
  std::vector<Interval> free;
  double reach = x0;
  for (const Interval& c : covered) {
    if (c.a - reach >= minWidth) free.push_back({reach, c.a});
    reach = std::max(reach, c.b);
  }
  if (x1 - reach >= minWidth) free.push_back({reach, x1});
  return free;
}

std::vector<Interval> Intersect(const std::vector<Interval>& l, const std::vector<Interval>& r,
                                double minWidth) {
  std::vector<Interval> out;
  size_t i = 0, j = 0;
  while (i < l.size() && j < r.size()) {
    const double a = std::max(l[i].a, r[j].a), b = std::min(l[i].b, r[j].b);
    if (b - a >= minWidth) out.push_back({a, b});
    (l[i].b < r[j].b) ? ++i : ++j;
  }
  return out;
}

// Sorts the indices by their keys, with each index's key read once and kept beside it: a
// comparison then reads two pairs side by side instead of two items anywhere in memory, which a
// page of many words does not fit into the processor's cache. The order is the one std::sort or
// std::stable_sort give with a comparator of the keys (their steps depend only on how the
// comparisons come out, so equal keys end up where they would).
template <typename Key>
void SortByKey(std::vector<int>& indices, Key key, bool stable) {
  std::vector<std::pair<double, int>> keyed(indices.size());
  for (size_t k = 0; k < indices.size(); ++k) keyed[k] = {key(indices[k]), indices[k]};
  const auto less = [](const std::pair<double, int>& l, const std::pair<double, int>& r) {
    return l.first < r.first;
  };
  if (stable) {
    std::stable_sort(keyed.begin(), keyed.end(), less);
  } else {
    std::sort(keyed.begin(), keyed.end(), less);
  }
  for (size_t k = 0; k < indices.size(); ++k) indices[k] = keyed[k].second;
}

// What the cut moves around: a run of words on one baseline with no wide gap between them
// (a column gutter is wider than any gap inside a run), or an image.
struct Item {
  ContentBox box;
  double baseline = 0;
  int firstWord = -1, wordCount = 0;  // the run's words in runWords, or
  int image = -1;                     // an image
};

struct Leaf {
  std::vector<int> items;
  double columnX0 = 0, columnX1 = 0;
  bool underVerticalCut = false;
  bool plain = false;   // no cut happened inside: may join a neighbouring plain leaf
  bool margin = false;  // notes in the margin beside a column of text
};

class CXYCut {
 public:
  CXYCut(const std::vector<Item>& items, const std::vector<LayoutWord>& words,
         const std::vector<int>& runWords, double em)
      : items_(items), words_(words), runWords_(runWords), em_(em) {}

  std::vector<Leaf> Cut(std::vector<int> idx, int depth, double colX0, double colX1,
                        bool underVertical) {
    std::vector<Leaf> out;
    if (idx.size() > 1 && depth < kMaxDepth) {
      if (CutVertically(idx, depth, out)) return out;
      if (CutHorizontally(idx, depth, colX0, colX1, underVertical, out)) return out;
    }
    out.push_back({std::move(idx), colX0, colX1, underVertical, true});
    return out;
  }

 private:
  static constexpr int kMaxDepth = 24;

  ContentBox Extent(const std::vector<int>& idx) const {
    ContentBox e = items_[idx[0]].box;
    for (int i : idx) {
      const ContentBox& b = items_[i].box;
      e.x0 = std::min(e.x0, b.x0), e.y0 = std::min(e.y0, b.y0);
      e.x1 = std::max(e.x1, b.x1), e.y1 = std::max(e.y1, b.y1);
    }
    return e;
  }

  // Distinct text baselines among the items (0.5 em apart).
  int Rows(const std::vector<int>& idx) const {
    std::vector<double> baselines;
    for (int i : idx) {
      if (items_[i].image < 0) baselines.push_back(items_[i].baseline);
    }
    std::sort(baselines.begin(), baselines.end());
    int rows = 0;
    double last = -1e18;
    for (double b : baselines) {
      if (b - last > 0.5 * em_) ++rows;
      last = b;
    }
    return rows;
  }

  // A column gutter: a vertical stretch of whitespace across the whole region, with text that
  // looks like a column on both sides (wide enough and several lines tall). Table columns and
  // the page numbers of a contents page are too narrow or too short to count.
  bool CutVertically(const std::vector<int>& idx, int depth, std::vector<Leaf>& out) {
    std::vector<int> byX = idx;
    SortByKey(
        byX, [&](int i) { return items_[i].box.x0; }, false);
    const double minGap = 0.75 * em_;
    // Candidate gaps, widest first; only a few are examined so that a page of scattered words
    // does not test every gap against every word.
    std::vector<std::pair<double, size_t>> candidates;
    double reach = items_[byX[0]].box.x1;
    for (size_t k = 1; k < byX.size(); ++k) {
      const ContentBox& b = items_[byX[k]].box;
      if (b.x0 - reach >= minGap) candidates.push_back({b.x0 - reach, k});
      reach = std::max(reach, b.x1);
    }
    std::sort(candidates.begin(), candidates.end(),
              [](auto& l, auto& r) { return l.first > r.first; });
    size_t bestSplit = 0;
    Gutter kind = Gutter::kNone;
    for (size_t c = 0; c < candidates.size() && c < 4 && bestSplit == 0; ++c) {
      const size_t k = candidates[c].second;
      std::vector<int> left(byX.begin(), byX.begin() + static_cast<std::ptrdiff_t>(k));
      std::vector<int> right(byX.begin() + static_cast<std::ptrdiff_t>(k), byX.end());
      kind = AcceptGutter(left, right, candidates[c].first);
      if (kind != Gutter::kNone) bestSplit = k;
    }
    if (bestSplit == 0) return false;
    std::vector<int> left(byX.begin(), byX.begin() + static_cast<std::ptrdiff_t>(bestSplit));
    std::vector<int> right(byX.begin() + static_cast<std::ptrdiff_t>(bestSplit), byX.end());
    for (std::vector<int>* side : {&left, &right}) {
      const bool margin = (side == &left && kind == Gutter::kMarginLeft) ||
                          (side == &right && kind == Gutter::kMarginRight);
      const ContentBox e = Extent(*side);
      // A margin's notes are read as they stand, not cut any further.
      std::vector<Leaf> part = margin ? std::vector<Leaf>{{std::move(*side), e.x0, e.x1, true}}
                                      : Cut(std::move(*side), depth + 1, e.x0, e.x1, true);
      for (Leaf& leaf : part) {
        leaf.margin = margin;
        out.push_back(std::move(leaf));
      }
    }
    for (Leaf& leaf : out) leaf.plain = false;
    return true;
  }

  enum class Gutter { kNone, kColumns, kMarginLeft, kMarginRight };

  Gutter AcceptGutter(const std::vector<int>& left, const std::vector<int>& right,
                      double gap) const {
    const ContentBox l = Extent(left), r = Extent(right);
    if (l.Width() >= 4 * em_ && r.Width() >= 4 * em_) {
      const int rowsLeft = Rows(left), rowsRight = Rows(right);
      const bool columns = (rowsLeft >= 3 && rowsRight >= 3) ||
                           (gap >= 2.5 * em_ && rowsLeft >= 2 && rowsRight >= 2);
      // Columns of fixed-pitch text on both sides are a listing's or a terminal's columns
      // ("Desktop   Downloads   Movies"), read across as it lines them up.
      return columns && !(Monospace(left) && Monospace(right)) ? Gutter::kColumns : Gutter::kNone;
    }
    // Notes in the margin: a narrow column of words beside a column of text that runs on far
    // above or below them. A table's first column has as many rows as the rest of the table,
    // and a list's markers are no words.
    const auto notes = [&](const ContentBox& narrow, const std::vector<int>& noteItems,
                           const ContentBox& text, const std::vector<int>& textItems) {
      if (gap < em_ || narrow.Width() < 2.5 * em_ || narrow.Width() >= 4 * em_ ||
          text.Width() < 12 * em_) {
        return false;
      }
      const int noteRows = Rows(noteItems);
      return noteRows >= 3 && Rows(textItems) >= 2 * noteRows && Wordy(noteItems);
    };
    if (notes(l, left, r, right)) return Gutter::kMarginLeft;
    if (notes(r, right, l, left)) return Gutter::kMarginRight;
    return Gutter::kNone;
  }

  const LayoutWord& FirstWord(const Item& run) const { return words_[runWords_[run.firstWord]]; }

  // Every run starts in a fixed-pitch font.
  bool Monospace(const std::vector<int>& idx) const {
    return std::all_of(idx.begin(), idx.end(), [&](int i) {
      return items_[i].image >= 0 || (FirstWord(items_[i]).style & kStyleMonospace);
    });
  }

  // Most of the runs start with a word of three letters or more.
  bool Wordy(const std::vector<int>& idx) const {
    size_t runs = 0, wordy = 0;
    for (int i : idx) {
      const Item& item = items_[i];
      if (item.image >= 0) continue;
      ++runs;
      const std::string_view text = FirstWord(item).text;
      int letters = 0;
      for (size_t pos = 0; pos < text.size() && letters < 3;) {
        letters += IsLetter(DecodeUtf8(text, pos)) ? 1 : 0;
      }
      wordy += letters >= 3 ? 1 : 0;
    }
    return runs > 0 && 2 * wordy >= runs;
  }

  bool CutHorizontally(const std::vector<int>& idx, int depth, double colX0, double colX1,
                       bool underVertical, std::vector<Leaf>& out) {
    std::vector<int> byY = idx;
    SortByKey(
        byY, [&](int i) { return items_[i].box.y0; }, false);
    const double minGap = 0.4 * em_;
    std::vector<std::vector<int>> bands(1);
    double reach = items_[byY[0]].box.y1;
    for (int i : byY) {
      const ContentBox& b = items_[i].box;
      if (!bands.back().empty() && b.y0 - reach >= minGap) bands.emplace_back();
      bands.back().push_back(i);
      reach = std::max(reach, b.y1);
    }
    if (bands.size() < 2) return false;

    // Bands that share a gutter belong to the same columns: a gap that happens to run across
    // both columns at one height must not cut them into pieces read across.
    const ContentBox region = Extent(idx);
    const double minGutter = 0.75 * em_;
    const double eps = 0.5;
    auto interior = [&](const std::vector<Interval>& free) {
      for (const Interval& f : free) {
        if (f.a > region.x0 + eps && f.b < region.x1 - eps) return true;
      }
      return false;
    };
    auto freeOf = [&](const std::vector<int>& band) {
      std::vector<Interval> covered;
      covered.reserve(band.size());
      for (int i : band) covered.push_back({items_[i].box.x0, items_[i].box.x1});
      return FreeIntervals(std::move(covered), region.x0, region.x1, minGutter);
    };
    std::vector<std::vector<int>> merged;
    std::vector<Interval> mergedFree;
    for (std::vector<int>& band : bands) {
      std::vector<Interval> free = freeOf(band);
      if (!merged.empty()) {
        std::vector<Interval> common = Intersect(mergedFree, free, minGutter);
        if (interior(common) && (interior(mergedFree) || interior(free))) {
          merged.back().insert(merged.back().end(), band.begin(), band.end());
          mergedFree = std::move(common);
          continue;
        }
      }
      merged.push_back(std::move(band));
      mergedFree = std::move(free);
    }
    if (merged.size() < 2) return false;

    for (std::vector<int>& band : merged) {
      std::vector<Leaf> part = Cut(std::move(band), depth + 1, colX0, colX1, underVertical);
      for (Leaf& leaf : part) {
        if (leaf.plain && !out.empty() && out.back().plain) {
          out.back().items.insert(out.back().items.end(), leaf.items.begin(), leaf.items.end());
        } else {
          out.push_back(std::move(leaf));
        }
      }
    }
    return true;
  }

  const std::vector<Item>& items_;
  const std::vector<LayoutWord>& words_;
  const std::vector<int>& runWords_;
  double em_;
};

double CharWeightedSize(const std::vector<LayoutWord>& words) {
  // The size carrying most characters, raised and lowered runs not counted. Sizes are counted
  // in the order they first turn up; a line has few, looked up in that list, and a line of many
  // looks them up in a map, so that no line costs more than n log n.
  constexpr size_t kListed = 8;
  constexpr size_t kNone = ~size_t{0};
  std::vector<std::pair<double, size_t>> sizes;
  std::map<double, size_t> indexOf;  // into sizes, once there are more than kListed
  // Words of one size mostly follow each other: the last size's entry is kept at hand.
  double lastSize = std::numeric_limits<double>::quiet_NaN();
  size_t last = kNone;
  for (const LayoutWord& w : words) {
    if (w.style & (kStyleSuperscript | kStyleSubscript)) continue;
    if (!(w.size == lastSize) || last == kNone) {
      lastSize = w.size;
      const double s = std::round(w.size * 2) / 2;
      last = kNone;
      if (sizes.size() <= kListed) {
        for (size_t i = 0; i < sizes.size(); ++i) {
          if (sizes[i].first == s) {
            last = i;
            break;
          }
        }
      } else if (!std::isnan(s)) {
        if (indexOf.empty()) {
          for (size_t i = 0; i < sizes.size(); ++i) indexOf.emplace(sizes[i].first, i);
        }
        const auto found = indexOf.find(s);
        if (found != indexOf.end()) last = found->second;
      }
      if (last == kNone) {
        // A new size (a size that is not a number equals nothing, not even itself).
        last = sizes.size();
        sizes.push_back({s, 0});
        if (!indexOf.empty() && !std::isnan(s)) indexOf.emplace(s, last);
      }
    }
    sizes[last].second += w.text.size();
  }
  if (sizes.empty()) return words.empty() ? 0 : words[0].size;
  return std::max_element(sizes.begin(), sizes.end(),
                          [](auto& l, auto& r) { return l.second < r.second; })
      ->first;
}

// Measures the line. True when every word of its own text is larger than 0.85 of its size, so
// that none of them can be a raised or lowered mark of the line.
bool Measure(LayoutLine& line) {
  auto byX = [](const LayoutWord& l, const LayoutWord& r) { return l.box.x0 < r.box.x0; };
  // The words are measured in the order they come, which is mostly left to right; the pass that
  // measures them finds out whether it is, and words out of that order are sorted and measured
  // again. The extent is found in locals and stored once (a line's fields could otherwise be any
  // of its words' to the compiler, and be stored for every word).
  const LayoutWord* own = nullptr;  // the first word neither raised nor lowered
  bool oneSize = true;
  // (Sorted once at most: words whose places are not numbers may not come out in order.)
  for (bool sortedOnce = false;;) {
    const LayoutWord* const first = line.words.data();
    const LayoutWord* const last = first + line.words.size();
    double x0 = first->box.x0, x1 = first->box.x1, top = first->box.y0, bottom = first->box.y1;
    // Most lines are of one size: then that size, rounded, carries all their characters, and
    // the first word of the line's own text gives its baseline.
    own = nullptr;
    oneSize = true;
    bool sorted = true;
    for (const LayoutWord* at = first; at != last; ++at) {
      const LayoutWord& w = *at;
      if (!sortedOnce && at != first && byX(w, at[-1])) sorted = false;
      x0 = std::min(x0, w.box.x0), x1 = std::max(x1, w.box.x1);
      top = std::min(top, w.box.y0), bottom = std::max(bottom, w.box.y1);
      if (w.style & (kStyleSuperscript | kStyleSubscript)) continue;
      if (!own) {
        own = &w;
      } else if (!(w.size == own->size)) {
        oneSize = false;
      }
    }
    if (!sorted) {
      std::sort(line.words.begin(), line.words.end(), byX);
      sortedOnce = true;
      continue;
    }
    line.x0 = x0, line.x1 = x1, line.top = top, line.bottom = bottom;
    break;
  }
  if (own && oneSize && !std::isnan(own->size)) {
    line.size = std::round(own->size * 2) / 2;
    line.baseline = own->baseline;
    return own->size > 0.85 * line.size;
  }
  line.size = CharWeightedSize(line.words);
  // The baseline of the line's own text, not of a raised or lowered run.
  for (const LayoutWord& w : line.words) {
    if (!(w.style & (kStyleSuperscript | kStyleSubscript))) {
      line.baseline = w.baseline;
      if (std::fabs(std::round(w.size * 2) / 2 - line.size) < 0.01) break;
    }
  }
  return false;
}

}  // namespace

namespace {

// Walks the words named by a stretch of indices, so that a line's words are copied in one go
// (a list made from a range of known length takes its room once, without a check per word).
class IndexedWords {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = LayoutWord;
  using difference_type = std::ptrdiff_t;
  using pointer = const LayoutWord*;
  using reference = const LayoutWord&;

  IndexedWords(const std::vector<LayoutWord>& words, const int* at) : words_(&words), at_(at) {}
  reference operator*() const { return (*words_)[static_cast<size_t>(*at_)]; }
  pointer operator->() const { return &**this; }
  IndexedWords& operator++() {
    ++at_;
    return *this;
  }
  IndexedWords operator++(int) {
    IndexedWords before = *this;
    ++at_;
    return before;
  }
  IndexedWords& operator--() {
    --at_;
    return *this;
  }
  IndexedWords& operator+=(difference_type n) {
    at_ += n;
    return *this;
  }
  IndexedWords& operator-=(difference_type n) {
    at_ -= n;
    return *this;
  }
  IndexedWords operator+(difference_type n) const { return IndexedWords(*words_, at_ + n); }
  reference operator[](difference_type n) const { return *(*this + n); }
  bool operator<(const IndexedWords& other) const { return at_ < other.at_; }
  difference_type operator-(const IndexedWords& other) const { return at_ - other.at_; }
  bool operator==(const IndexedWords& other) const { return at_ == other.at_; }
  bool operator!=(const IndexedWords& other) const { return at_ != other.at_; }

 private:
  const std::vector<LayoutWord>* words_;
  const int* at_;
};

// The lines of words[order[...]]; the words move out of `words` into their lines.
std::vector<LayoutLine> LinesOf(std::vector<LayoutWord>& words, std::vector<int> order,
                                CLinePool* pool) {
  std::vector<LayoutLine> lines;
  if (order.empty()) return lines;
  // Indices are sorted, not the words, and each word moves once, into its line.
  auto byBaseline = [&](int l, int r) { return words[l].baseline < words[r].baseline; };
  // Clusters of words whose baselines agree with the cluster's first word: where each begins in
  // `order` is found first, so that each line's words are moved once, into room made for them.
  // Text is mostly drawn line by line, top to bottom: the pass that finds the clusters finds out
  // whether the words come sorted, and words that do not are sorted and read again.
  std::vector<size_t> starts;
  for (bool sortedOnce = false;;) {
    bool sorted = true;
    double firstBaseline = 0, firstSize = 0;
    for (size_t k = 0; k < order.size(); ++k) {
      const LayoutWord& w = words[order[k]];
      if (!starts.empty()) {
        if (!sortedOnce && byBaseline(order[k], order[k - 1])) {
          sorted = false;
          break;
        }
        const double tolerance = 0.2 * std::min(firstSize, w.size);
        if (std::fabs(w.baseline - firstBaseline) <= std::max(tolerance, 0.5)) continue;
      }
      firstBaseline = w.baseline;
      firstSize = w.size;
      starts.push_back(k);
    }
    if (sorted) break;
    SortByKey(
        order, [&](int i) { return words[i].baseline; }, true);
    starts.clear();
    sortedOnce = true;
  }
  lines.resize(starts.size());
  for (size_t l = 0; l < starts.size(); ++l) {
    const size_t end = l + 1 < starts.size() ? starts[l + 1] : order.size();
    if (pool) lines[l].words = pool->Take();
    lines[l].words.assign(IndexedWords(words, order.data() + starts[l]),
                          IndexedWords(words, order.data() + end));
  }
  // Lines none of whose words can be a mark set within them.
  std::vector<char> noMarks(lines.size());
  for (size_t l = 0; l < lines.size(); ++l) noMarks[l] = Measure(lines[l]);

  // A cluster of smaller text that overlaps a neighbouring line vertically and lies within its
  // width is raised or lowered text of that line (footnote marks, exponents, indices).
  auto overlap = [](const LayoutLine& a, const LayoutLine& b) {
    return std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    LayoutLine& small = lines[i];
    if (small.words.empty()) continue;
    LayoutLine* host = nullptr;
    double best = 0;
    for (size_t j : {i - 1, i + 1}) {
      if (j >= lines.size() || lines[j].words.empty()) continue;
      LayoutLine& cand = lines[j];
      if (small.x0 < cand.x0 - cand.size || small.x1 > cand.x1 + 2 * cand.size) continue;
      const double o = overlap(small, cand);
      // A run of the same size joins only when it sits mostly within the line (a letter set
      // a little lower, as in the TeX logo); smaller runs are marks raised or lowered.
      const bool sameSize = small.size > 0.85 * cand.size;
      if (sameSize && (small.words.size() > 3 || small.size > 1.15 * cand.size ||
                       o < 0.6 * std::min(small.bottom - small.top, cand.bottom - cand.top))) {
        continue;
      }
      if (o > 0.2 * (small.bottom - small.top) && o > best) {
        best = o;
        host = &cand;
      }
    }
    if (!host) continue;
    const bool sameSize = small.size > 0.85 * host->size;
    const uint8_t shift =
        sameSize ? kStylePlain
        : small.baseline < host->baseline - 0.1 * host->size
            ? kStyleSuperscript
            : (small.baseline > host->baseline + 0.1 * host->size ? kStyleSubscript : kStylePlain);
    if (shift == kStylePlain && !sameSize) continue;
    for (LayoutWord& w : small.words) {
      w.style |= shift;
      host->words.push_back(std::move(w));
    }
    small.words.clear();
    noMarks[static_cast<size_t>(host - lines.data())] = Measure(*host);
  }
  // Inside a line, a word whose baseline sits clearly above or below the line's own and that is
  // smaller is raised or lowered too (a mark drawn on the same cluster of baselines).
  for (size_t l = 0; l < lines.size(); ++l) {
    if (noMarks[l]) continue;
    LayoutLine& line = lines[l];
    for (LayoutWord& w : line.words) {
      if (w.style & (kStyleSuperscript | kStyleSubscript)) continue;
      if (w.size > 0.85 * line.size) continue;
      if (w.baseline < line.baseline - 0.15 * line.size) w.style |= kStyleSuperscript;
      if (w.baseline > line.baseline + 0.15 * line.size) w.style |= kStyleSubscript;
    }
  }
  lines.erase(std::remove_if(lines.begin(), lines.end(),
                             [](const LayoutLine& l) { return l.words.empty(); }),
              lines.end());
  // Lines come mostly in order already; when every baseline is below the one before, that order
  // is the only sorted one and stays. (Equal baselines go through the sort, which may swap them.)
  auto above = [](const LayoutLine& l, const LayoutLine& r) { return l.baseline < r.baseline; };
  bool ordered = true;
  for (size_t i = 1; i < lines.size() && ordered; ++i) ordered = above(lines[i - 1], lines[i]);
  if (!ordered) std::sort(lines.begin(), lines.end(), above);
  return lines;
}

}  // namespace

std::vector<LayoutLine> BuildLines(std::vector<LayoutWord> words) {
  std::vector<int> order(words.size());
  std::iota(order.begin(), order.end(), 0);
  return LinesOf(words, std::move(order), nullptr);
}

void CLinePool::GiveBack(std::vector<LayoutRegion>& regions) {
  for (LayoutRegion& region : regions) {
    for (LayoutLine& line : region.lines) GiveBack(line.words);
  }
}

std::vector<LayoutRegion> LayOutPage(std::vector<LayoutWord> words,
                                     const std::vector<ContentBox>& images,
                                     const LayoutMetrics& metrics, CLinePool* pool) {
  std::vector<LayoutRegion> regions;
  if (words.empty() && images.empty()) return regions;
  const double em = metrics.em > 0 ? metrics.em : 10;

  // Runs, in one pass over the words as they were drawn (text is drawn in runs far more often
  // than not): the cut then sorts runs, not words.
  std::vector<Item> items;
  // The run being read is kept at hand and goes into the list when the next one starts.
  std::vector<int> runWords(words.size());
  size_t taken = 0;  // words in runWords
  Item run;
  const LayoutWord* last = nullptr;  // the run's last word; none before the first run
  for (size_t i = 0; i < words.size(); ++i) {
    const LayoutWord& w = words[i];
    if (w.text.empty()) continue;  // left out by the caller
    if (last) {
      const double gap = w.box.x0 - last->box.x1;
      if (std::fabs(w.baseline - run.baseline) <= 0.2 * std::min(w.size, last->size) &&
          gap >= -0.1 * w.size && gap < 0.6 * em) {
        run.box.x0 = std::min(run.box.x0, w.box.x0), run.box.y0 = std::min(run.box.y0, w.box.y0);
        run.box.x1 = std::max(run.box.x1, w.box.x1), run.box.y1 = std::max(run.box.y1, w.box.y1);
        runWords[taken++] = static_cast<int>(i);
        ++run.wordCount;
        last = &w;
        continue;
      }
      items.push_back(run);
    }
    run = {w.box, w.baseline, static_cast<int>(taken), 1, -1};
    runWords[taken++] = static_cast<int>(i);
    last = &w;
  }
  if (last) items.push_back(run);
  runWords.resize(taken);
  for (size_t i = 0; i < images.size(); ++i) {
    items.push_back({images[i], 0, -1, 0, static_cast<int>(i)});
  }
  if (items.empty()) return regions;  // every word was left out

  std::vector<int> all(items.size());
  std::iota(all.begin(), all.end(), 0);
  double x0 = items[0].box.x0, x1 = items[0].box.x1;
  for (const Item& it : items) x0 = std::min(x0, it.box.x0), x1 = std::max(x1, it.box.x1);
  CXYCut cutter(items, words, runWords, em);
  std::vector<Leaf> leaves = cutter.Cut(std::move(all), 0, x0, x1, false);

  // Each leaf's words in drawing order, which is mostly reading order (sorting by baseline then
  // moves little). The runs are numbered in drawing order, so handing each run's words to its
  // leaf in run order gives every leaf its words sorted, without sorting.
  constexpr size_t kNoLeaf = ~size_t{0};
  std::vector<size_t> leafOfItem(items.size(), kNoLeaf);
  std::vector<size_t> leafWordCount(leaves.size(), 0);
  for (size_t l = 0; l < leaves.size(); ++l) {
    for (int i : leaves[l].items) {
      leafOfItem[i] = l;
      if (items[i].image < 0) leafWordCount[l] += static_cast<size_t>(items[i].wordCount);
    }
  }
  std::vector<std::vector<int>> leafWords(leaves.size());
  for (size_t l = 0; l < leaves.size(); ++l) leafWords[l].reserve(leafWordCount[l]);
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].image >= 0 || leafOfItem[i] == kNoLeaf) continue;
    std::vector<int>& into = leafWords[leafOfItem[i]];
    const auto first = runWords.begin() + items[i].firstWord;
    into.insert(into.end(), first, first + items[i].wordCount);
  }

  for (size_t l = 0; l < leaves.size(); ++l) {
    const Leaf& leaf = leaves[l];
    LayoutRegion region;
    region.columnX0 = leaf.columnX0;
    region.columnX1 = leaf.columnX1;
    region.underVerticalCut = leaf.underVerticalCut;
    region.margin = leaf.margin;
    for (int i : leaf.items) {
      if (items[i].image >= 0) region.images.push_back(items[i].image);
    }
    region.lines = LinesOf(words, std::move(leafWords[l]), pool);
    std::sort(region.images.begin(), region.images.end(),
              [&](int l, int r) { return images[l].y0 < images[r].y0; });
    size_t li = 0, ii = 0;
    while (li < region.lines.size() || ii < region.images.size()) {
      const bool takeImage =
          ii < region.images.size() &&
          (li == region.lines.size() || images[region.images[ii]].y0 <= region.lines[li].top);
      if (takeImage) {
        region.order.push_back(-1 - region.images[ii++]);
      } else {
        region.order.push_back(static_cast<int>(li++));
      }
    }
    regions.push_back(std::move(region));
  }
  return regions;
}
