// A hunspell word list that hands hunspell only the stems a question can need.
//
// Loading a whole list (about 80,000 stems for English or German) takes 25-30 ms, nearly all
// of it spent hashing stems that no question will touch: a book asks about a few hundred words
// at most. So the .dic is read here into an index, hunspell starts with the .aff and the few
// stems that are cheaper to give it at once, and before each question the stems that could take
// part in the word are added. A stem takes part in a word only with its core, the stem less the
// letters its affix rules may strip at either end, standing in the word (compounds are made of
// such parts too); every stem whose core occurs in the word, case aside, is added before hunspell
// is asked, so the answers are those of the whole list.
//
// Lists whose .aff uses what this reading does not follow (long, numbered or aliased flags,
// ignored characters, input conversions beyond the typographic apostrophe, compounds that change
// letters at their joints, the special casing of Hungarian and Turkic languages) are loaded whole.
//
// Owns the hunspell object and the read .dic (or its mapped index file). One thread at a time
// (hunspell's own rule). Open returns null for a list that cannot be read or is not UTF-8.
#pragma once

#include <memory>
#include <string>
#include <string_view>

class Hunspell;

class CWordList {
 public:
  // The list of the .aff file `aff`, its .dic beside it. With a `cacheFolder`, the index read
  // from the .dic is kept there in a file of its own (written once, the folder made if missing)
  // and mapped by later opens of the same list instead of being built again; a file that is
  // damaged or older than the list is rebuilt. Nothing fails for want of that file. With no
  // cache folder, the index is built each time.
  static std::unique_ptr<CWordList> Open(const std::string& aff,
                                         const std::string& cacheFolder = {});
  ~CWordList();
  CWordList(const CWordList&) = delete;
  CWordList& operator=(const CWordList&) = delete;

  // True when hunspell with the whole list accepts `word` (UTF-8).
  bool Knows(const std::string& word);
  // True when stems are added as questions need them; false for a list loaded whole.
  bool Partial() const { return index_ != nullptr; }

  // The text a stem's core is matched in: letters in lower case, "ß" as "ss", the typographic
  // apostrophe as the plain one, and letters beyond Latin-1 all as one byte 0xFF (their case
  // pairs stay within that range, so a word and its stems agree however they are written).
  static void Fold(std::string_view text, std::string& out);

 private:
  struct Index;
  CWordList();

  std::unique_ptr<Hunspell> hunspell_;
  std::unique_ptr<Index> index_;  // null for a list loaded whole
};
