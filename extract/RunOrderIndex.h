// Indexes that let the text assembly put a page's runs in reading order, and drop duplicated
// runs, in O(n log² n) instead of the O(n²) of walking the run list for every run. They answer
// exactly the questions the list walks ask, so the resulting order and the runs kept are the
// same: HtmlPageText walks the list while that is cheap and hands over to these indexes when a
// page (tens of thousands of scattered glyphs) would make the walks quadratic.
//
// Owned by the page's HtmlPageText, engine thread only, rebuilt for each page that needs them;
// they keep their arrays from page to page. Nothing fails; coordinates that are not numbers
// (NaN) answer every comparison with false, as they do in the list walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "extract/HtmlTextRun.h"

// The run list in reading order with the queries its insertion needs. A run `r` goes in front of
// the first run `p` of the list for which
//   r.y1 < p.yMin  ||  (r.y2 < p.yMax && r.xMax < p.xMin)
// where y1 and y2 lie at half and four fifths of r's height.
class CRunOrderIndex {
 public:
  // `runs`: every run the page will insert, indexed by HtmlTextRun::closeIndex; `first`: the
  // list as built so far (its runs are among `runs`).
  void Build(const std::vector<HtmlTextRun*>& runs, HtmlTextRun* first);
  // The first run of the list that `run` goes in front of, null when none.
  HtmlTextRun* FindAfter(const HtmlTextRun* run) const;
  // The run in front of `run` in the list, null for the first.
  HtmlTextRun* Previous(const HtmlTextRun* run) const { return previous_[run->closeIndex]; }
  // Links `run` in front of `after` (at the end when null) and indexes it.
  void Insert(HtmlTextRun* run, HtmlTextRun* after, HtmlTextRun*& first);

 private:
  void Index(const HtmlTextRun* run);
  void Label(const HtmlTextRun* run, HtmlTextRun* before, HtmlTextRun* after);
  bool Earlier(int a, int b) const { return b < 0 || (a >= 0 && label_[a] < label_[b]); }

  const std::vector<HtmlTextRun*>* runs_ = nullptr;
  HtmlTextRun* last_ = nullptr;
  std::vector<HtmlTextRun*> previous_;
  // Order labels: increasing along the list (an order-maintenance labelling).
  std::vector<uint64_t> label_;
  uint64_t step_ = 1;  // the spacing of the first labels, and of runs appended at the end
  // First condition: runs by yMin, highest first; a Fenwick tree over that order holds the
  // earliest listed run of each prefix.
  std::vector<double> yMinSorted_;
  std::vector<int> yMinRank_;
  std::vector<int> yMinTree_;
  // Second condition: runs by yMax, highest first; each Fenwick node over that order keeps its
  // runs sorted by xMin, highest first, with a Fenwick tree of its own over them.
  std::vector<double> yMaxSorted_;
  std::vector<int> yMaxRank_;
  std::vector<int> nodeStart_;    // node i's entries are [nodeStart_[i], nodeStart_[i + 1])
  std::vector<double> nodeXMin_;  // per entry
  std::vector<int> nodeRun_;      // per entry: the run's closeIndex
  std::vector<int> nodeTree_;     // per entry: the inner Fenwick tree
};

// Duplicate removal over a list in reading order. For each run `a` still in the list, in list
// order, every later run `b` that comes before the first later run with xMin >= a.xMin + 0.2·h
// (h: a's height) is removed when it has a's text and lies within 0.2·h of a in yMin, yMax and
// xMax.
class CDuplicateIndex {
 public:
  // Removes the duplicates of every run from `from` on; the runs before it have been handled.
  // `text` holds the runs' code points. Returns false when `stopped` said so on the way.
  bool RemoveFrom(HtmlTextRun* first, HtmlTextRun* from, const std::vector<uint32_t>& text,
                  bool (*stopped)(void*), void* stopData);

 private:
  int FirstStopper(int after, double limit) const;
  void Remove(int position);

  std::vector<HtmlTextRun*> list_;
  std::vector<double> maxTree_;  // segment tree of xMin over list positions (removed: -inf)
  size_t leaves_ = 0;
  std::vector<char> removed_;
  std::vector<uint64_t> keys_;
  std::vector<int> byKey_;  // list positions sorted by (bucket key, position)
};

// How far the plain list walks may go on a page before the indexes take over: perRun steps for
// each run of the page, plus base.
struct RunWalkBudget {
  size_t perRun = 16;
  size_t base = 4096;
};

// Links `runs` (a page's runs in the order they were completed, closeIndex set to that order)
// into reading order, starting at `first`. Each run goes in front of the first run of the list
// that it precedes (see CRunOrderIndex); the place after the previous insertion is tried first.
// Returns false, leaving the list incomplete, when `stopped` (asked now and then) said so.
bool OrderRunList(const std::vector<HtmlTextRun*>& runs, HtmlTextRun*& first, CRunOrderIndex& index,
                  RunWalkBudget budget, bool (*stopped)(void*), void* stopData);

// Removes duplicated runs from the list at `first` (see CDuplicateIndex); `runCount` is the
// page's number of runs and `text` holds their code points. False when stopped on the way.
bool RemoveDuplicateRuns(HtmlTextRun* first, size_t runCount, const std::vector<uint32_t>& text,
                         CDuplicateIndex& index, RunWalkBudget budget, bool (*stopped)(void*),
                         void* stopData);
