#include "reflow/DictionaryShelf.h"

#include <map>
#include <mutex>
#include <utility>

namespace {

// The shelf itself: idle copies by .aff path. Made on first use from any thread, so that it never
// depends on the order of static initialisation, and never destroyed: taking a loaded list apart
// at exit costs nearly as much as loading it (20-30 ms for en_US or de_DE), for memory the
// process gives back anyway.
struct Shelf {
  std::mutex mutex;
  std::multimap<std::string, std::unique_ptr<CWordList>> idle;
};

Shelf& TheShelf() {
  static Shelf* const shelf = new Shelf;
  return *shelf;
}

}  // namespace

CDictionaryShelf::Lease::Lease() = default;

CDictionaryShelf::Lease::Lease(Lease&& other) noexcept = default;

CDictionaryShelf::Lease& CDictionaryShelf::Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    Return();
    aff_ = std::move(other.aff_);
    dictionary_ = std::move(other.dictionary_);
  }
  return *this;
}

CDictionaryShelf::Lease::~Lease() { Return(); }

void CDictionaryShelf::Lease::Return() {
  if (!dictionary_) return;
  Shelf& shelf = TheShelf();
  std::unique_ptr<CWordList> surplus;  // destroyed outside the lock
  {
    std::lock_guard lock(shelf.mutex);
    if (static_cast<int>(shelf.idle.count(aff_)) < kKeptPerList)
      shelf.idle.emplace(aff_, std::move(dictionary_));
    else
      surplus = std::move(dictionary_);
  }
}

CDictionaryShelf::Lease CDictionaryShelf::Borrow(const std::string& aff,
                                                 const std::string& cacheFolder) {
  Lease lease;
  lease.aff_ = aff;
  Shelf& shelf = TheShelf();
  {
    std::lock_guard lock(shelf.mutex);
    const auto idle = shelf.idle.find(aff);
    if (idle != shelf.idle.end()) {
      lease.dictionary_ = std::move(idle->second);
      shelf.idle.erase(idle);
      return lease;
    }
  }
  // Loaded outside the lock: other borrowers need not wait for it.
  lease.dictionary_ = CWordList::Open(aff, cacheFolder);
  return lease;
}

int CDictionaryShelf::IdleCount(const std::string& aff) {
  Shelf& shelf = TheShelf();
  std::lock_guard lock(shelf.mutex);
  return static_cast<int>(shelf.idle.count(aff));
}
