/*
 * Checks that the word list built from a .dic answers each word exactly as hunspell does when it
 * loads the whole .aff/.dic pair. Each test writes a list pair into a ListFolder or uses an
 * installed pair, then runs it through Disagreements and expects no words back. Later tests open
 * the list with a cache folder. They check that the index file written on a cold open is mapped on
 * a warm open, found by its unchanged inode, and that damaged or outdated index files are built
 * again. The last test checks Fold, the mapping of case, sharp s, apostrophe and other bytes that
 * the list uses to compare spellings.
 */
#include "reflow/WordList.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <hunspell/hunspell.hxx>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "reflow/WordList_impl.h"
#include "tests/testsupport/TempHome.h"

namespace {

// A folder of its own for one test's word lists, removed afterwards.
class ListFolder {
 public:
  // mkdtemp replaces the trailing XXXXXX inside the buffer it is given, so pattern.data() is
  // passed and pattern itself then holds the created folder's path; if mkdtemp fails, path_ is
  // left empty.
  ListFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "wordlist-XXXXXX").string();
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~ListFolder() {
    std::error_code ec;
    // The empty check keeps remove_all from running when no folder was made, and the error_code
    // overload keeps a failed removal from throwing out of a destructor.
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string& Path() const { return path_; }
  // Writes name.aff and name.dic; returns the .aff's path.
  std::string Write(const std::string& name, const std::string& aff, const std::string& dic) {
    // Each ofstream is a temporary that is flushed and closed at the end of its own statement, so
    // both files are complete on disk before the returned .aff path is opened by anyone.
    std::ofstream(path_ + "/" + name + ".aff") << aff;
    std::ofstream(path_ + "/" + name + ".dic") << dic;
    return path_ + "/" + name + ".aff";
  }

 private:
  std::string path_;
};

// The words on which the partial list and hunspell with the whole list disagree.
// The list is opened with `cacheFolder` for its index file.
std::vector<std::string> Disagreements(const std::string& aff,
                                       const std::vector<std::string>& words, int* known = nullptr,
                                       const std::string& cacheFolder = {}) {
  // Swaps the last four characters for ".dic", e.g. "/tmp/wordlist-ab12cd/xx_XX.aff" becomes
  // "/tmp/wordlist-ab12cd/xx_XX.dic"; aff must end in a four-character extension.
  const std::string dic = aff.substr(0, aff.size() - 4) + ".dic";
  // The reference answer: hunspell loads both files in full and judges every word itself.
  Hunspell whole(aff.c_str(), dic.c_str());
  std::unique_ptr<CWordList> list = CWordList::Open(aff, cacheFolder);
  // A list that fails to open yields one marker entry, so a caller's comparison with an empty
  // vector fails instead of passing with nothing checked.
  if (!list) return {"(no list)"};
  std::vector<std::string> wrong;
  if (known) *known = 0;
  for (const std::string& word : words) {
    // Each mismatch is tagged with hunspell's verdict: "(known)" means hunspell accepts a word the
    // list rejects, and "(unknown)" the reverse.
    const bool expected = whole.spell(word);
    if (list->Knows(word) != expected)
      wrong.push_back(word + (expected ? " (known)" : " (unknown)"));
    // Counts the words hunspell accepts, so a caller can require that the words reach real stems
    // and not only produce matching rejections.
    if (known && expected) ++*known;
  }
  return wrong;
}

// A list that uses what stems can do: prefixes and suffixes that strip letters, a suffix that
// passes on a second one, a circumfix, compounds, a forbidden word beside a homonym, flagless
// homonyms, mixed-case stems with their hidden capitalised forms, the sharp s, the typographic
// apostrophe, and stems too short to index.
constexpr const char* kAff =
    "SET UTF-8\n"
    "FORBIDDENWORD !\n"
    "CHECKSHARPS\n"
    "ICONV 1\n"
    "ICONV \xE2\x80\x99 '\n"
    "COMPOUNDBEGIN x\n"
    "COMPOUNDEND z\n"
    "COMPOUNDMIN 2\n"
    "ONLYINCOMPOUND o\n"
    "CIRCUMFIX f\n"
    "PFX U Y 1\n"
    "PFX U 0 un .\n"
    "PFX A Y 1\n"
    "PFX A a o a\n"
    "PFX G Y 1\n"
    "PFX G 0 ge/f .\n"
    "SFX S Y 2\n"
    "SFX S y ies [^aeiou]y\n"
    "SFX S 0 s [^y]\n"
    "SFX T Y 1\n"
    "SFX T 0 e/V .\n"
    "SFX V Y 1\n"
    "SFX V se x se\n"
    "SFX F Y 1\n"
    "SFX F en t/f en\n"
    "SFX E Y 1\n"
    "SFX E ssen ss ssen\n";

// The first line gives the stem count, and each later line is a stem with optional flags from
// kAff. Where a hex escape is followed by a letter that is also a hex digit, as in the sharp-s
// stem, the literal is split in two: without the split, that letter would be read as part of the
// escape.
constexpr const char* kDic =
    "24\n"
    "happy/SU\n"
    "city/S\n"
    "apple/A\n"
    "address/T\n"
    "lachen/GF\n"
    "Haus/xz\n"
    "T\xC3\xBCr/xz\n"
    "ab/xz\n"
    "wicked/!\n"
    "wicked/S\n"
    "Torte/o\n"
    "Torte\n"
    "okay\n"
    "okay/S\n"
    "yes/S\n"
    "yes\n"
    "Ipod\n"
    "iPod/S\n"
    "Stra\xC3\x9F"
    "e/S\n"
    "don't\n"
    "messen/E\n"
    "\xC3\x84rger/S\n"
    "x\n"
    "abc/U\n";

}  // namespace

TEST(WordList, AnswersAsTheWholeListOnAHandMadeOne) {
  ListFolder folder;
  const std::string aff = folder.Write("xx_XX", kAff, kDic);
  std::unique_ptr<CWordList> list = CWordList::Open(aff);
  ASSERT_TRUE(list);
  // Partial is expected to be true for this list, while the FLAG long list below is expected to be
  // read whole.
  EXPECT_TRUE(list->Partial());
  // Each stem of kDic appears here with derived, case-changed and misspelled forms. "\x01" "0" is
  // a control byte followed by a digit, split for the same reason as in kDic. "", "-" and the
  // hyphenated pairs check empty input, punctuation-only input and joins of two known words.
  const std::vector<std::string> words = {"happy",
                                          "happies",
                                          "unhappy",
                                          "unhappies",
                                          "Happy",
                                          "HAPPY",
                                          "cities",
                                          "citys",
                                          "city",
                                          "CITIES",
                                          "opple",
                                          "Opple",
                                          "apple",
                                          "addresx",
                                          "addresse",
                                          "ADDRESX",
                                          "address",
                                          "mess",
                                          "lachen",
                                          "gelacht",
                                          "gelachen",
                                          "lacht",
                                          "Haus",
                                          "Haust\xC3\xBCr",
                                          "T\xC3\xBCrhaus",
                                          "Hausab",
                                          "abhaus",
                                          "Abhaus",
                                          "HAUST\xC3\x9CR",
                                          "wicked",
                                          "wickeds",
                                          "Wicked",
                                          "Torte",
                                          "Torten",
                                          "okay",
                                          "okays",
                                          "yes",
                                          "yess",
                                          "iPod",
                                          "Ipod",
                                          "IPOD",
                                          "iPods",
                                          "IPODS",
                                          "STRASSE",
                                          "Stra\xC3\x9F"
                                          "e",
                                          "Strasse",
                                          "Stra\xC3\x9F"
                                          "es",
                                          "don't",
                                          "don\xE2\x80\x99t",
                                          "DON'T",
                                          "mess",
                                          "mess\xC3\x9F",
                                          "\xC3\x84rger",
                                          "\xC3\xA4rger",
                                          "\xC3\x84RGER",
                                          "\xC3\x84rgers",
                                          "x",
                                          "X",
                                          "abc",
                                          "unabc",
                                          "\x01"
                                          "0",
                                          "",
                                          "-",
                                          "happy-city",
                                          "city-happy",
                                          "ABC",
                                          "xyz"};
  // Filled in by Disagreements with the number of these words that hunspell accepts.
  int known = 0;
  EXPECT_EQ(Disagreements(aff, words, &known), std::vector<std::string>());
  // With more than 25 words accepted, an empty mismatch list cannot come only from words that both
  // sides reject.
  EXPECT_GT(known, 25);  // the fixture does exercise what it claims to

  // A list whose flags this reading does not follow is loaded whole and answers the same.
  const std::string longFlags =
      folder.Write("yy_YY", "SET UTF-8\nFLAG long\nSFX Aa Y 1\nSFX Aa 0 s .\n", "2\ncat/Aa\ndog\n");
  // With FLAG long the flags are two characters, such as Aa. Open must still return a list, but
  // not a partial one, and it must agree with hunspell on the derived "cats" and the unflagged
  // "dog" and "dogs".
  std::unique_ptr<CWordList> whole = CWordList::Open(longFlags);
  ASSERT_TRUE(whole);
  EXPECT_FALSE(whole->Partial());
  EXPECT_EQ(Disagreements(longFlags, {"cat", "cats", "dog", "dogs"}), std::vector<std::string>());

  // Nothing to read, or not UTF-8: no list.
  EXPECT_FALSE(CWordList::Open(folder.Write("zz_ZZ", "SET ISO8859-1\n", "1\ncat\n")));
  // A path in a folder that does not exist also gives a null list, like the ISO8859-1 list on the
  // line before.
  EXPECT_FALSE(CWordList::Open("/nonexistent/xx_XX.aff"));
}

// Stems the list's reading may confuse: cores filed under the same first three bytes, last byte
// and length; spellings that differ in case only (filed together, each added on its own); sets
// of more than eight flags alike in their first eight; a slash with no flags after it; capitals
// and letters beyond ASCII where one eight-byte step of the reading meets the next; a mixed-case
// word before morphological fields, whose hidden capitalised form another stem spells; and a
// last line without a line break.
TEST(WordList, AnswersAsTheWholeListWhereStemsLookAlike) {
  // Every word list of this test shares kAff, so only the stem lines differ from the first test.
  ListFolder folder;
  // There are 21 stem lines. balmy/barmy and workhorse/workhouse share their first three bytes,
  // last byte and length. lucky's flags are eight S then U, and plucky's are nine S, so the two
  // sets differ only in the ninth flag. KcI uses a tab and McX a space before its morphological
  // field. sturdy/SU has no line break after it.
  const std::string aff = folder.Write("xx_XX", kAff,
                                       "21\n"
                                       "balmy/S\n"
                                       "barmy/S\n"
                                       "Polish/S\n"
                                       "polish/S\n"
                                       "lucky/SSSSSSSSU\n"
                                       "plucky/SSSSSSSSS\n"
                                       "plain/\n"
                                       "plainly/\n"
                                       "abcdefghIjk/S\n"
                                       "Abcdefghijk\n"
                                       "stonewaLl\n"
                                       "abcdefg\xC3\xA4rger/S\n"
                                       "caf\xC3\xA9/S\n"
                                       "\xC3\xA9"
                                       "clair/S\n"
                                       "KcI\tpo:noun\n"
                                       "Kci\n"
                                       "McX po:noun\n"
                                       "Mcx/S\n"
                                       "workhorse/S\n"
                                       "workhouse/S\n"
                                       "sturdy/SU");
  // Asks for both stems of each look-alike pair with their derived forms, so that a mix-up between
  // two filed-together stems shows as a mismatch. "plain/" checks that the empty flag slash is not
  // read as part of the stem. "workhorsehouse" joins two stems that carry no compound flags.
  const std::vector<std::string> words = {"balmy",
                                          "balmies",
                                          "barmy",
                                          "barmies",
                                          "b\xC3\xA1rmy",
                                          "polish",
                                          "Polish",
                                          "polishes",
                                          "Polishes",
                                          "POLISHES",
                                          "lucky",
                                          "unlucky",
                                          "luckies",
                                          "plucky",
                                          "unplucky",
                                          "pluckies",
                                          "plain",
                                          "Plain",
                                          "plainly",
                                          "plains",
                                          "plain/",
                                          "abcdefghIjk",
                                          "Abcdefghijk",
                                          "abcdefghijk",
                                          "ABCDEFGHIJK",
                                          "abcdefghIjks",
                                          "Abcdefghijks",
                                          "ABCDEFGHIJKS",
                                          "stonewaLl",
                                          "Stonewall",
                                          "STONEWALL",
                                          "abcdefg\xC3\xA4rger",
                                          "abcdefg\xC3\x84rgers",
                                          "ABCDEFG\xC3\x84RGER",
                                          "caf\xC3\xA9",
                                          "caf\xC3\xA9s",
                                          "CAF\xC3\x89S",
                                          "\xC3\xA9"
                                          "clair",
                                          "\xC3\x89"
                                          "clairs",
                                          "Kci",
                                          "kci",
                                          "KCI",
                                          "Mcx",
                                          "Mcxs",
                                          "MCXS",
                                          "workhorse",
                                          "workhouses",
                                          "workhorsehouse",
                                          "sturdy",
                                          "unsturdy",
                                          "sturdies",
                                          "unsturdies"};
  std::unique_ptr<CWordList> list = CWordList::Open(aff);
  ASSERT_TRUE(list);
  // This .dic must also be read partially, so the look-alike stems pass through the list's own
  // reading and not a whole load.
  EXPECT_TRUE(list->Partial());
  int known = 0;
  EXPECT_EQ(Disagreements(aff, words, &known), std::vector<std::string>());
  // The same floor as in the first test keeps the comparison from resting on rejected words.
  EXPECT_GT(known, 25);
}

// Each pair missing from /usr/share/hunspell is skipped, so on a machine with neither installed
// this test checks nothing.
TEST(WordList, AnswersAsTheWholeListOnTheInstalledOnes) {
  for (const char* name : {"en_US", "de_DE"}) {
    const std::string aff = std::string("/usr/share/hunspell/") + name + ".aff";
    if (!std::filesystem::exists(aff)) continue;
    std::unique_ptr<CWordList> list = CWordList::Open(aff);
    ASSERT_TRUE(list) << name;
    EXPECT_TRUE(list->Partial()) << name;
    // Questions made from every 41st stem: as listed, in capitals, with common endings and
    // beginnings, as compounds with the next one, with a hyphen.
    std::ifstream dic(aff.substr(0, aff.size() - 4) + ".dic");
    std::string line;
    // The first line of a .dic is the stem count, not a stem, so it is read and dropped.
    std::getline(dic, line);
    std::vector<std::string> stems;
    for (int n = 0; std::getline(dic, line); ++n) {
      if (n % 41 != 0) continue;
      // The stem ends at the first slash, tab or space. A line that starts with one of these gives
      // an empty stem and is left out.
      const std::string stem = line.substr(0, line.find_first_of("/\t "));
      if (!stem.empty()) stems.push_back(stem);
    }
    std::vector<std::string> words;
    for (size_t i = 0; i < stems.size(); ++i) {
      const std::string& s = stems[i];
      std::string upper = s, lower = s;
      // The unsigned char casts keep bytes above 127 in the range toupper and tolower accept. They
      // work byte by byte, so a letter spelled with several UTF-8 bytes is not case-changed as a
      // letter.
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      words.insert(words.end(), {s, upper, lower, s + "s", s + "es", s + "ed", s + "ing", s + "en",
                                 s + "er", s + "ung", s + "ungen", s + "lich", "un" + s,
                                 "ver" + lower, "ge" + lower + "t"});
      // Swaps the last byte for "ies", e.g. "city" becomes "cit" + "ies" = "cities"; stems of
      // three bytes or fewer are left out.
      if (s.size() > 3) words.push_back(s.substr(0, s.size() - 1) + "ies");
      // Pairs each sampled stem with the next sampled one, not with the next line of the .dic, to
      // build compound, linking-s and hyphenated candidates.
      if (i + 1 < stems.size()) {
        words.push_back(s + stems[i + 1]);
        words.push_back(s + "s" + stems[i + 1]);
        words.push_back(s + "-" + stems[i + 1]);
      }
    }
    int known = 0;
    EXPECT_EQ(Disagreements(aff, words, &known), std::vector<std::string>()) << name;
    // Requires on average more than one accepted word per sampled stem, so most sampled stems
    // reach real answers.
    EXPECT_GT(known, static_cast<int>(stems.size())) << name;
  }
}

namespace {

using wordlist::IndexFileHeader;
using wordlist::IndexLayout;
using wordlist::StemGroup;
using wordlist::StemLine;

// The index files in `folder`.
std::vector<std::string> IndexFiles(const std::string& folder) {
  // The error_code overload swallows a missing or unreadable folder, which then simply yields no
  // files.
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    if (entry.path().extension() == ".words") files.push_back(entry.path().string());
  return files;
}

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  // Streams the whole file in binary mode, so the result can be compared byte for byte with
  // another copy.
  bytes << in.rdbuf();
  return bytes.str();
}

void Overwrite(const std::string& path, const std::string& bytes) {
  // trunc means a shorter damaged copy leaves none of the old file's tail behind.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A file's inode: an index file that is written again is renamed over the old one.
ino_t InodeOf(const std::string& path) {
  struct stat info;
  // Returns 0 when stat fails, so a vanished file compares unequal to any real inode.
  return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Words whose stems the lists add as questions need them, compounds, capitalised and upper-case
// words, and words in neither list; each is asked twice (the second time its stems are known).
const std::vector<std::string> kInstalledWords = {"conditions",
                                                  "hyphenation",
                                                  "unhappiness",
                                                  "Walden",
                                                  "WALDEN",
                                                  "woodchuck",
                                                  "Thoreau",
                                                  "recomputed",
                                                  "nightclothes",
                                                  "night-clothes",
                                                  "qwzxvk",
                                                  "Vorlesung",
                                                  "Vorlesungen",
                                                  "Topologie",
                                                  "topologisch",
                                                  "Haust\xC3\xBCr",
                                                  "Stra\xC3\x9F"
                                                  "e",
                                                  "STRASSE",
                                                  "\xC3\x9C"
                                                  "berraschung",
                                                  "\xC3\xBC"
                                                  "berraschung",
                                                  "Bahnhofsvorsteher",
                                                  "Donaudampfschiff",
                                                  "ungelesen",
                                                  "Raumzeitkr\xC3\xBCmmung",
                                                  "conditions",
                                                  "Vorlesungen",
                                                  "Bahnhofsvorsteher",
                                                  "qwzxvk"};

// Changes the index-th record of type Record in the part of an index file that starts at
// `offset`.
template <typename Record, typename Change>
void ChangeRecord(std::string& file, uint64_t offset, size_t index, Change change) {
  // Copies the record out with memcpy and writes it back the same way, because file.data() +
  // offset need not be aligned for Record. The record starts at offset + index * sizeof(Record);
  // for index 2 that is offset + 2 * sizeof(Record).
  Record record;
  char* at = file.data() + offset + index * sizeof record;
  std::memcpy(&record, at, sizeof record);
  change(record);
  std::memcpy(at, &record, sizeof record);
}

}  // namespace

// The index read from the .dic is kept in the cache folder: opened cold (the file is written),
// then warm (the file is mapped, not written again), a list answers as the whole list does.
TEST(WordList, KeepsItsIndexInTheCacheFolder) {
  TempHome home;
  // The cache path sits under TempHome's folder, so index files from other runs are not found
  // here.
  const std::string cache = home.Home() + "/.cache/Quillmark/Folioport/word-lists";
  for (const char* name : {"en_US", "de_DE"}) {
    const std::string aff = std::string("/usr/share/hunspell/") + name + ".aff";
    if (!std::filesystem::exists(aff)) continue;
    int known = 0;
    // First round, cold: no index file exists yet for this dictionary, so opening the list writes
    // one.
    EXPECT_EQ(Disagreements(aff, kInstalledWords, &known, cache), std::vector<std::string>())
        << name;
    EXPECT_GT(known, 6) << name;
    const std::vector<std::string> files = IndexFiles(cache);
    ASSERT_FALSE(files.empty()) << name;
    // The index file for a dictionary is found by its name followed by a dash, at the start of the
    // path.
    const std::string file = cache + "/" + name + "-";
    const auto written = std::find_if(files.begin(), files.end(), [&](const std::string& path) {
      return path.starts_with(file);
    });
    ASSERT_NE(written, files.end()) << name;
    // The inode after the cold open, compared below after the warm open.
    const ino_t inode = InodeOf(*written);
    // Second round, warm: the same words must get the same answers from the index file written by
    // the first round.
    EXPECT_EQ(Disagreements(aff, kInstalledWords, &known, cache), std::vector<std::string>())
        << name;
    // An unchanged inode shows the file was not replaced, since a rewrite renames a new file over
    // the old one.
    EXPECT_EQ(InodeOf(*written), inode) << name << ": the index file was written again";
    EXPECT_TRUE(CWordList::Open(aff, cache)->Partial()) << name;
  }
  struct stat info;
  ASSERT_EQ(stat(cache.c_str(), &info), 0);
  // The cache folder must be readable, writable and searchable by its owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// A damaged index file is read as no file: the list is built as if there were none, answers as
// the whole list does, and the file is written again as it was.
TEST(WordList, RebuildsADamagedIndexFile) {
  TempHome home;
  ListFolder folder;
  const std::string aff = folder.Write("xx_XX", kAff, kDic);
  const std::string cache = home.Home() + "/.cache/word-lists";
  const std::vector<std::string> words = {"happies",
                                          "unhappy",
                                          "HAPPY",
                                          "cities",
                                          "gelacht",
                                          "Haus",
                                          "Haust\xC3\xBCr",
                                          "wicked",
                                          "iPods",
                                          "Stra\xC3\x9F"
                                          "es",
                                          "abc",
                                          "unabc",
                                          "xyz",
                                          "citys"};
  // The first open, into a new cache folder, writes exactly one index file, whose bytes become the
  // good copy.
  ASSERT_EQ(Disagreements(aff, words, nullptr, cache), std::vector<std::string>());
  const std::vector<std::string> files = IndexFiles(cache);
  ASSERT_EQ(files.size(), 1u);
  const std::string path = files[0];
  const std::string good = Bytes(path);
  IndexFileHeader header;
  ASSERT_GE(good.size(), sizeof header);
  std::memcpy(&header, good.data(), sizeof header);
  IndexLayout layout;
  // LayOutIndexFile derives each section's offset from the header and the file size. The good file
  // must be accepted, and its last section must end exactly at the file's end.
  ASSERT_TRUE(wordlist::LayOutIndexFile(header, good.size(), layout));
  ASSERT_EQ(layout.end, good.size());
  // More than three lines and groups, so that the records at indexes 1, 2 and 3 used by the cases
  // below exist.
  ASSERT_GT(header.lineCount, 3u);
  ASSERT_GT(header.groupCount, 3u);
  // A group filed in a bucket (not given to hunspell at once), and its first line.
  size_t keyed = 0;
  // Stops at the first group whose initial is false. keyed is then that group's index, or
  // groupCount if every group is initial.
  for (StemGroup g; keyed < header.groupCount; ++keyed) {
    std::memcpy(&g, good.data() + layout.groups + keyed * sizeof g, sizeof g);
    if (!g.initial) break;
  }
  ASSERT_LT(keyed, header.groupCount);

  // Changes of the header, then of a record, with the sum made right again: what only the
  // checks of each field can catch.
  const auto headerField = [&](auto change) {
    // The changed header is written into the file before IndexFileSum reads it, then written again
    // with the new sum. A case built this way passes the sum check and must be caught by the field
    // checks.
    return [=](std::string& file) {
      IndexFileHeader h;
      std::memcpy(&h, file.data(), sizeof h);
      change(h);
      std::memcpy(file.data(), &h, sizeof h);
      h.sum = wordlist::IndexFileSum(file);
      std::memcpy(file.data(), &h, sizeof h);
    };
  };
  const auto record = [&](auto change) {
    return [=](std::string& file) {
      // Same order for a record: change the record first, then recompute the header's sum over the
      // changed file.
      change(file);
      IndexFileHeader h;
      std::memcpy(&h, file.data(), sizeof h);
      h.sum = wordlist::IndexFileSum(file);
      std::memcpy(file.data(), &h, sizeof h);
    };
  };
  const auto line = [&](size_t e, auto change) {
    return record(
        [=](std::string& file) { ChangeRecord<StemLine>(file, layout.lines, e, change); });
  };
  const auto group = [&](size_t g, auto change) {
    return record(
        [=](std::string& file) { ChangeRecord<StemGroup>(file, layout.groups, g, change); });
  };
  const auto truncate = [](size_t size) {
    // The min means truncating never makes the file longer; the ASSERT_NE below still fails if a
    // cut leaves it as it was.
    return [=](std::string& file) { file.resize(std::min(size, file.size())); };
  };
  // XOR with 0x10 flips one bit, so the byte always changes.
  const auto flip = [](size_t at) { return [=](std::string& file) { file[at] ^= 0x10; }; };
  // Narrowed to 32 bits, so the four bytes copied into a bucket by the last case hold the count
  // itself.
  const uint32_t lineCount = static_cast<uint32_t>(header.lineCount);
  const uint32_t groupCount = static_cast<uint32_t>(header.groupCount);
  // Each case damages a copy of the good file in one way: cut, one byte more, one bit flipped, or
  // a single field changed with the sum made right again.
  const struct {
    const char* what;
    std::function<void(std::string&)> damage;
  } cases[] = {
      {"empty", truncate(0)},
      {"half a header", truncate(sizeof header / 2)},
      {"header only", truncate(sizeof header)},
      {"cut in the lines", truncate(layout.lines + 7)},
      {"cut in the buckets", truncate(layout.buckets + 4)},
      {"last byte missing", truncate(good.size() - 1)},
      {"a byte more", [](std::string& file) { file += '\0'; }},
      {"magic", flip(0)},
      {"version", flip(offsetof(IndexFileHeader, version))},
      {"line count", flip(offsetof(IndexFileHeader, lineCount))},
      {"sum", flip(offsetof(IndexFileHeader, sum))},
      {"text", flip(layout.text + 5)},
      {"a line", flip(layout.lines + sizeof(StemLine) + 1)},
      {"a group", flip(layout.groups + sizeof(StemGroup) * 2 + 8)},
      {"a bucket", flip(layout.buckets + 1)},
      {"starting dictionary", flip(layout.start + 3)},
      {"another version", headerField([](IndexFileHeader& h) { ++h.version; })},
      {"other byte order",
       headerField([](IndexFileHeader& h) { h.byteOrder = __builtin_bswap32(h.byteOrder); })},
      {"other line records", headerField([](IndexFileHeader& h) { h.lineSize += 4; })},
      {"another .dic", headerField([](IndexFileHeader& h) { ++h.dic.inode; })},
      {"an older .aff", headerField([](IndexFileHeader& h) { --h.aff.nanoseconds; })},
      {"line count overflows",
       headerField([](IndexFileHeader& h) { h.lineCount = (uint64_t{1} << 62) / 5 + 1; })},
      {"group count overflows",
       headerField([](IndexFileHeader& h) { h.groupCount = ~uint64_t{0}; })},
      {"text size overflows",
       headerField([](IndexFileHeader& h) { h.textSize = ~uint64_t{0} - 8; })},
      {"too many buckets", headerField([](IndexFileHeader& h) { h.bucketBits = 63; })},
      {"longest core", headerField([](IndexFileHeader& h) { h.longestCore = 1 << 20; })},
      {"line past the text", line(1, [](StemLine& l) { l.at = 0xFFFFFF00; })},
      {"stem longer than its line", line(1, [](StemLine& l) { l.stemLength = l.length + 1; })},
      {"homonym past the lines", line(1, [=](StemLine& l) { l.nextInGroup = lineCount; })},
      {"homonym chain loops", line(2, [](StemLine& l) { l.nextInGroup = 2; })},
      {"unknown flag set", line(1, [](StemLine& l) { l.exemplar = 1 << 30; })},
      {"group past the lines", group(1, [=](StemGroup& g) { g.first = g.last = lineCount; })},
      {"group's lines reversed", group(1, [](StemGroup& g) { g.first = g.last + 1; })},
      {"core past the stem", group(keyed, [](StemGroup& g) { g.coreEnd = 0xFFFF; })},
      {"core backwards", group(keyed, [](StemGroup& g) { g.coreBegin = g.coreEnd + 1; })},
      {"bucket chain loops", group(3, [](StemGroup& g) { g.nextInBucket = 3; })},
      {"not a bool", group(1, [](StemGroup& g) { std::memset(&g.ascii, 7, 1); })},
      {"bucket past the groups", record([=](std::string& file) {
         // Puts the group count, an index one past the last group, into four bytes at
         // layout.buckets + 8.
         std::memcpy(file.data() + layout.buckets + 8, &groupCount, 4);
       })},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh copy of the good bytes, so one case's damage never carries
    // over into the next.
    std::string damaged = good;
    c.damage(damaged);
    // A case whose damage leaves the bytes as they were would test nothing, so it fails here.
    ASSERT_NE(damaged, good) << c.what;
    Overwrite(path, damaged);
    // Opening the list over the damaged file must still give hunspell's answers for every word.
    EXPECT_EQ(Disagreements(aff, words, nullptr, cache), std::vector<std::string>()) << c.what;
    // The rebuilt file must equal the good one byte for byte. Comparing with == keeps a failure's
    // message to the case's name instead of printing two binary files.
    EXPECT_EQ(Bytes(path) == good, true) << c.what << ": the file was not written again";
  }
}

// An index file made from an older .dic (touched, or with a stem more) is built again.
TEST(WordList, RebuildsTheIndexFileOfAChangedList) {
  TempHome home;
  ListFolder folder;
  const std::string aff = folder.Write("xx_XX", kAff, kDic);
  const std::string dic = folder.Path() + "/xx_XX.dic";
  const std::string cache = home.Home() + "/.cache/word-lists";
  // The cold open writes the one index file, whose path and inode are kept for the checks below.
  ASSERT_TRUE(CWordList::Open(aff, cache));
  ASSERT_EQ(IndexFiles(cache).size(), 1u);
  const std::string path = IndexFiles(cache)[0];
  ino_t inode = InodeOf(path);

  // Touched: the same stems, a file written anew.
  std::filesystem::last_write_time(dic,
                                   std::filesystem::last_write_time(dic) - std::chrono::seconds(5));
  // The .dic's write time now differs by five seconds from the time recorded for it, so this open
  // must build the index again although the stems are the same.
  std::unique_ptr<CWordList> list = CWordList::Open(aff, cache);
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->Knows("happies"));
  // A new inode shows the index file was written anew and renamed over the old one.
  EXPECT_NE(InodeOf(path), inode);
  inode = InodeOf(path);

  // A stem more: a list from the old index would not know it.
  std::ofstream(dic, std::ios::app) << "zebra/S\n";
  list = CWordList::Open(aff, cache);
  ASSERT_TRUE(list);
  // zebras can only be known through the appended zebra/S, so this shows the index was built from
  // the grown .dic.
  EXPECT_TRUE(list->Knows("zebras"));
  EXPECT_TRUE(list->Knows("happies"));
  EXPECT_NE(InodeOf(path), inode);
  // The rebuild replaces the index file for this list rather than adding a second one beside it.
  EXPECT_EQ(IndexFiles(cache).size(), 1u);
}

TEST(WordList, FoldingMatchesCasesAndSpellings) {
  const struct {
    const char* text;
    const char* folded;
  } cases[] = {
      {"Hello", "hello"},
      {"\xC3\x84rger", "\xC3\xA4rger"},  // Ä -> ä
      {"Stra\xC3\x9F"
       "e",
       "strasse"},  // ß -> ss
      {"STRA\xE1\xBA\x9E"
       "E",
       "strasse"},                    // capital sharp s
      {"don\xE2\x80\x99t", "don't"},  // typographic apostrophe
      {"\xC5\x81\xC3\xB3\x64\xC5\xBA",
       "\xFF\xC3\xB3"
       "d\xFF"},                         // beyond Latin-1: one mark
      {"\xC4\xB0stanbul", "istanbul"},   // dotted capital I
      {"\xC3\xBF\xC5\xB8", "\xFF\xFF"},  // ÿ and its capital
      {"a\x80"
       "b",
       "a\xFF"
       "b"},  // a stray byte
  };
  // out is reused for every case, and each result is compared whole, so Fold must replace what out
  // held before rather than add to it.
  std::string out;
  for (const auto& c : cases) {
    CWordList::Fold(c.text, out);
    EXPECT_EQ(out, c.folded) << c.text;
  }
}
