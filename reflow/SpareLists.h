// Lists that are done with, kept to be filled again: the reflow makes and drops a list for every
// line of a book (its words, its tokens), and a list taken from here spares the allocation.
//
// Holds at most `lists` lists of room for at most `longest` elements each; a list beyond either
// bound is freed when given back. One thread; nothing fails.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

template <typename T>
class CSpareLists {
 public:
  CSpareLists(size_t lists, size_t longest) : lists_(lists), longest_(longest) {}

  // An empty list, with the room of an earlier one where one is kept.
  std::vector<T> Take() {
    if (spare_.empty()) return {};
    std::vector<T> list = std::move(spare_.back());
    spare_.pop_back();
    return list;
  }
  // Keeps `list` (emptied) when there is room for it, else frees it; `list` is left empty.
  void GiveBack(std::vector<T>& list) {
    if (list.capacity() == 0 || list.capacity() > longest_ || spare_.size() >= lists_) {
      std::vector<T>().swap(list);
      return;
    }
    list.clear();
    spare_.push_back(std::move(list));
    list = {};
  }

 private:
  size_t lists_, longest_;
  std::vector<std::vector<T>> spare_;
};
