// Which part file holds which page: page number -> "PartN.html#page-P".
//
// Filled by the post-processor while it writes the part files and read by the navigation
// document when it maps outline links. A plain value type; one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

class PageMap {
 public:
  // Adds the page unless it is present already; true when it was added.
  bool Insert(int32_t page, std::string location) {
    return entries_.emplace(page, std::move(location)).second;
  }
  void SetLocation(int32_t page, std::string location) { entries_[page] = std::move(location); }
  void Erase(int32_t page) { entries_.erase(page); }

  // The location of the page, or nullptr when the page has none.
  const std::string* Find(int32_t page) const {
    auto it = entries_.find(page);
    return it == entries_.end() ? nullptr : &it->second;
  }

  // The location of the page, else of the closest page before it, else of the first page;
  // nullptr when the map is empty.
  const std::string* FindNearest(int32_t page) const {
    if (entries_.empty()) return nullptr;
    auto it = entries_.upper_bound(page);
    if (it != entries_.begin()) --it;
    return &it->second;
  }

  // The number of entries: the page counter of the anchor renumbering.
  std::size_t Count() const { return entries_.size(); }
  const std::map<int32_t, std::string>& Entries() const { return entries_; }

 private:
  std::map<int32_t, std::string> entries_;
};
