// The hunspell word lists this process has opened, kept for the next document: opening one
// takes 7-10 ms (CWordList reads the whole .dic), which a batch of books in one language then
// pays once instead of per book, and the stems added for one book serve the next.
//
// A list is lent to one borrower at a time (a Hunspell object is not made for concurrent calls),
// so jobs that run in parallel each get a list of their own: the shelf loads another copy when
// every copy is out, and keeps at most kKeptPerList idle copies of a list. Any thread may borrow
// and return. Nothing fails: a list that cannot be loaded, or is not UTF-8 (every list Debian
// ships for the languages we guess is), lends nothing, and the borrower does without it.
#pragma once

#include <memory>
#include <string>

#include "reflow/WordList.h"

class CDictionaryShelf {
 public:
  // The idle copies kept of one list.
  static constexpr int kKeptPerList = 4;

  // A borrowed list; it goes back to the shelf when the lease ends.
  class Lease {
   public:
    Lease();
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&& other) noexcept;
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    CWordList* get() const { return dictionary_.get(); }
    explicit operator bool() const { return dictionary_ != nullptr; }

   private:
    friend class CDictionaryShelf;
    void Return();
    std::string aff_;
    std::unique_ptr<CWordList> dictionary_;
  };

  // The list of the .aff file `aff` (its .dic beside it): an idle copy, else a fresh one,
  // opened with its index kept in `cacheFolder` (none when empty: see CWordList::Open).
  static Lease Borrow(const std::string& aff, const std::string& cacheFolder = {});
  // Idle copies of the list of `aff` on the shelf (for tests).
  static int IdleCount(const std::string& aff);
};
