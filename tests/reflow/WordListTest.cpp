#include "reflow/WordList.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <hunspell/hunspell.hxx>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A folder of its own for one test's word lists, removed afterwards.
class ListFolder {
 public:
  ListFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "wordlist-XXXXXX").string();
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~ListFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  // Writes name.aff and name.dic; returns the .aff's path.
  std::string Write(const std::string& name, const std::string& aff, const std::string& dic) {
    std::ofstream(path_ + "/" + name + ".aff") << aff;
    std::ofstream(path_ + "/" + name + ".dic") << dic;
    return path_ + "/" + name + ".aff";
  }

 private:
  std::string path_;
};

// The words on which the partial list and hunspell with the whole list disagree.
std::vector<std::string> Disagreements(const std::string& aff,
                                       const std::vector<std::string>& words,
                                       int* known = nullptr) {
  const std::string dic = aff.substr(0, aff.size() - 4) + ".dic";
  Hunspell whole(aff.c_str(), dic.c_str());
  std::unique_ptr<CWordList> list = CWordList::Open(aff);
  if (!list) return {"(no list)"};
  std::vector<std::string> wrong;
  if (known) *known = 0;
  for (const std::string& word : words) {
    const bool expected = whole.spell(word);
    if (list->Knows(word) != expected)
      wrong.push_back(word + (expected ? " (known)" : " (unknown)"));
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
  EXPECT_TRUE(list->Partial());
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
  int known = 0;
  EXPECT_EQ(Disagreements(aff, words, &known), std::vector<std::string>());
  EXPECT_GT(known, 25);  // the fixture does exercise what it claims to

  // A list whose flags this reading does not follow is loaded whole and answers the same.
  const std::string longFlags =
      folder.Write("yy_YY", "SET UTF-8\nFLAG long\nSFX Aa Y 1\nSFX Aa 0 s .\n", "2\ncat/Aa\ndog\n");
  std::unique_ptr<CWordList> whole = CWordList::Open(longFlags);
  ASSERT_TRUE(whole);
  EXPECT_FALSE(whole->Partial());
  EXPECT_EQ(Disagreements(longFlags, {"cat", "cats", "dog", "dogs"}), std::vector<std::string>());

  // Nothing to read, or not UTF-8: no list.
  EXPECT_FALSE(CWordList::Open(folder.Write("zz_ZZ", "SET ISO8859-1\n", "1\ncat\n")));
  EXPECT_FALSE(CWordList::Open("/nonexistent/xx_XX.aff"));
}

// Stems the list's reading may confuse: cores filed under the same first three bytes, last byte
// and length; spellings that differ in case only (filed together, each added on its own); sets
// of more than eight flags alike in their first eight; a slash with no flags after it; capitals
// and letters beyond ASCII where one eight-byte step of the reading meets the next; a mixed-case
// word before morphological fields, whose hidden capitalised form another stem spells; and a
// last line without a line break.
TEST(WordList, AnswersAsTheWholeListWhereStemsLookAlike) {
  ListFolder folder;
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
  EXPECT_TRUE(list->Partial());
  int known = 0;
  EXPECT_EQ(Disagreements(aff, words, &known), std::vector<std::string>());
  EXPECT_GT(known, 25);
}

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
    std::getline(dic, line);
    std::vector<std::string> stems;
    for (int n = 0; std::getline(dic, line); ++n) {
      if (n % 41 != 0) continue;
      const std::string stem = line.substr(0, line.find_first_of("/\t "));
      if (!stem.empty()) stems.push_back(stem);
    }
    std::vector<std::string> words;
    for (size_t i = 0; i < stems.size(); ++i) {
      const std::string& s = stems[i];
      std::string upper = s, lower = s;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      words.insert(words.end(), {s, upper, lower, s + "s", s + "es", s + "ed", s + "ing", s + "en",
                                 s + "er", s + "ung", s + "ungen", s + "lich", "un" + s,
                                 "ver" + lower, "ge" + lower + "t"});
      if (s.size() > 3) words.push_back(s.substr(0, s.size() - 1) + "ies");
      if (i + 1 < stems.size()) {
        words.push_back(s + stems[i + 1]);
        words.push_back(s + "s" + stems[i + 1]);
        words.push_back(s + "-" + stems[i + 1]);
      }
    }
    int known = 0;
    EXPECT_EQ(Disagreements(aff, words, &known), std::vector<std::string>()) << name;
    EXPECT_GT(known, static_cast<int>(stems.size())) << name;
  }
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
  std::string out;
  for (const auto& c : cases) {
    CWordList::Fold(c.text, out);
    EXPECT_EQ(out, c.folded) << c.text;
  }
}
