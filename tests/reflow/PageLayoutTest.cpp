// Page geometry: the order in which regions and lines come out, and the running-line checks.
#include "reflow/PageLayout.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <map>

#include "reflow/RunningLines.h"
#include "tests/reflow/PageBuilder.h"

using ::testing::ElementsAre;

namespace {

std::vector<LayoutWord> WordsOf(const PageContent& page) {
  std::vector<LayoutWord> words;
  for (const ContentWord& w : page.words) {
    words.push_back({.text = w.text, .box = w.box, .baseline = w.baseline, .size = w.fontSize});
  }
  return words;
}

// The lines of every region, in reading order, as text.
std::vector<std::string> ReadingOrder(const PageContent& page) {
  std::vector<std::string> out;
  for (const LayoutRegion& region : LayOutPage(WordsOf(page), {}, {10})) {
    for (const LayoutLine& line : region.lines) {
      std::string text;
      for (const LayoutWord& w : line.words) {
        if (!text.empty()) text += ' ';
        text += w.text;
      }
      out.push_back(text);
    }
  }
  return out;
}

}  // namespace

TEST(PageLayout, ColumnsLeftToRightButContentsAndTablesRowByRow) {
  // Three columns of three lines each.
  PageBuilder columns(1);
  for (int c = 0; c < 3; ++c) {
    for (int l = 0; l < 3; ++l) {
      columns.Line(72 + 170 * c, 100 + 12 * l,
                   "column " + std::to_string(c + 1) + " line " + std::to_string(l + 1) + " text");
    }
  }
  EXPECT_THAT(ReadingOrder(columns.Page()),
              ElementsAre("column 1 line 1 text", "column 1 line 2 text", "column 1 line 3 text",
                          "column 2 line 1 text", "column 2 line 2 text", "column 2 line 3 text",
                          "column 3 line 1 text", "column 3 line 2 text", "column 3 line 3 text"));

  // A contents page: titles on the left, page numbers far right. The numbers are too narrow to
  // be a column of their own.
  PageBuilder contents(1);
  const char* titles[] = {"Economy", "Where I Lived", "Reading", "Sounds"};
  for (int i = 0; i < 4; ++i) {
    contents.Line(72, 100 + 14 * i, titles[i]);
    contents.Line(520, 100 + 14 * i, std::to_string(10 * i + 1));
  }
  EXPECT_THAT(ReadingOrder(contents.Page()),
              ElementsAre("Economy 1", "Where I Lived 11", "Reading 21", "Sounds 31"));
}

TEST(PageLayout, RaisedMarkJoinsTheLineItOverlapsNotTheOneAbove) {
  PageBuilder page(1);
  page.Line(72, 100, "first line of text");
  double x = page.Line(72, 112, "second line");
  page.Line(x, 108.5, "12", {.size = 6});
  std::vector<LayoutLine> lines = BuildLines(WordsOf(page.Page()));
  ASSERT_EQ(lines.size(), 2u);
  ASSERT_EQ(lines[1].words.size(), 3u);
  EXPECT_EQ(lines[1].words[2].text, "12");
  EXPECT_TRUE(lines[1].words[2].style & kStyleSuperscript);
  EXPECT_DOUBLE_EQ(lines[1].baseline, 112);
}

TEST(PageLayout, ALetterSetLowerAtTheSameSizeStaysInItsLine) {
  // The TeX logo: the E sits half a line lower, in the same size, between T and X.
  PageBuilder page(1);
  double x = page.Line(72, 100, "a L");
  x = page.Line(x, 97, "A", {.size = 7});
  x = page.Line(x, 100, "T");
  x = page.Line(x, 102.2, "E");
  page.Line(x, 100, "X document");
  page.Line(72, 112, "and the next line");
  EXPECT_THAT(ReadingOrder(page.Page()), ElementsAre("a L A T E X document", "and the next line"));
}

TEST(PageLayout, ScatteredWordsEachComeOutOnce) {
  // Letters strewn over the page (a hostile or broken PDF): whatever the cut makes of them,
  // no word is lost or doubled.
  PageBuilder page(1);
  unsigned seed = 7;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) & 0xFFFF;
  };
  std::map<std::string, int> expected;
  for (int i = 0; i < 5000; ++i) {
    const std::string word = "w" + std::to_string(i);
    page.Line(20 + next() % 560, 20 + next() % 760, word, {.size = 4.0 + next() % 12});
    ++expected[word];
  }
  std::map<std::string, int> seen;
  for (const LayoutRegion& region : LayOutPage(WordsOf(page.Page()), {}, {10})) {
    for (const LayoutLine& line : region.lines) {
      for (const LayoutWord& w : line.words) ++seen[std::string(w.text)];
    }
  }
  EXPECT_EQ(seen, expected);
}

TEST(PageLayout, LinesFromThePoolCarryNothingOverAndThePoolStaysBounded) {
  // A long page of short lines and one long line, then a short page, both through one pool:
  // the second page reads as it does on its own, and the pool keeps at most its share.
  PageBuilder first(1), second(2);
  for (int i = 0; i < 300; ++i) {
    first.Line(72, 20 + 2.5 * i, "line " + std::to_string(i), {.size = 2});
  }
  std::string longLine;
  for (int i = 0; i < 100; ++i) longLine += "w" + std::to_string(i) + " ";
  first.Line(20, 780, longLine, {.size = 2});
  second.Line(72, 100, "The second page");
  second.Line(72, 112, "reads alone.");
  CLinePool pool;
  std::vector<LayoutRegion> regions = LayOutPage(WordsOf(first.Page()), {}, {10}, &pool);
  pool.GiveBack(regions);
  std::vector<std::string> pooled;
  regions = LayOutPage(WordsOf(second.Page()), {}, {10}, &pool);
  for (const LayoutRegion& region : regions) {
    for (const LayoutLine& line : region.lines) {
      std::string text;
      for (const LayoutWord& w : line.words) text += std::string(w.text) + " ";
      pooled.push_back(text);
    }
  }
  EXPECT_THAT(pooled, ElementsAre("The second page ", "reads alone. "));
  size_t kept = 0;
  for (std::vector<LayoutWord> list = pool.Take(); list.capacity() > 0; list = pool.Take()) {
    EXPECT_TRUE(list.empty());
    EXPECT_LE(list.capacity(), CLinePool::kLongest);
    ++kept;
  }
  EXPECT_EQ(kept, CLinePool::kLists - 2);  // two went to the second page's lines
}

TEST(PageLayout, WordsWhosePlacesAreNotNumbersEachComeOutOnce) {
  // A broken PDF may place words nowhere: lines are still made, once, of every word (the words
  // of a line are sorted by place at most once, whatever order such places leave them in).
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<LayoutWord> words;
  std::map<std::string, int> expected;
  for (int i = 0; i < 60; ++i) {
    const std::string name = "w" + std::to_string(i);
    const double x = i % 3 == 1 ? nan : 500.0 - 7 * i;
    const double baseline = i % 7 == 3 ? nan : 100.0 + (i % 2);
    words.push_back({.text = {},
                     .box = {x, baseline - 8, x + 5, baseline + 2},
                     .baseline = baseline,
                     .size = i % 5 == 2 ? nan : 10.0});
    ++expected[name];
  }
  std::vector<std::string> names;
  for (const auto& [name, count] : expected) names.push_back(name);
  for (size_t i = 0; i < words.size(); ++i) words[i].text = names[i];
  for (const bool wholePage : {false, true}) {
    std::map<std::string, int> seen;
    auto count = [&](const std::vector<LayoutLine>& lines) {
      for (const LayoutLine& line : lines) {
        for (const LayoutWord& w : line.words) ++seen[std::string(w.text)];
      }
    };
    if (wholePage) {
      for (const LayoutRegion& region : LayOutPage(words, {}, {10})) count(region.lines);
    } else {
      count(BuildLines(words));
    }
    EXPECT_EQ(seen, expected) << (wholePage ? "page" : "lines");
  }
}

TEST(RunningLines, RomanNumeralsOnlyInTheirCanonicalSpelling) {
  struct Case {
    const char* text;
    int value;
  } cases[] = {{"i", 1},    {"iv", 4},  {"XIV", 14}, {"xlii", 42}, {"cccxc", 390},
               {"iiii", 0}, {"mix", 0}, {"vx", 0},   {"civil", 0}, {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(RomanValue(c.text), c.value) << c.text;
}

TEST(PageLayout, ALinesSizeIsTheOneCarryingMostCharacters) {
  // Sizes are counted rounded to half points; a line mixing many sizes (more than a short list
  // holds) must count them the same way; among equal counts the first size wins.
  struct Word {
    double size;
    std::string text;
  };
  auto manySizes = [](std::vector<Word> tail) {
    std::vector<Word> words;
    for (int i = 0; i < 20; ++i) words.push_back({8.0 + 0.5 * i, "x"});
    words.insert(words.end(), tail.begin(), tail.end());
    return words;
  };
  struct Case {
    const char* name;
    std::vector<Word> words;
    double size;
  } cases[] = {
      {"few sizes", {{10, "ab"}, {12, "abcd"}, {10, "abc"}}, 10},
      {"rounded to half points", {{10.2, "ab"}, {11, "abcd"}, {9.9, "abc"}}, 10},
      // 12 (met before) ends with 3 characters against 30's 2 only when its counts add up.
      {"many sizes, a size met before gains", manySizes({{30, "ab"}, {12, "ab"}}), 12},
      // 30 (first met among many) ties with 31 and comes first only when its counts add up.
      {"many sizes, a size met late gains", manySizes({{30, "a"}, {31, "ab"}, {30, "a"}}), 30},
      {"many sizes, a tie goes to the first", manySizes({}), 8},
  };
  for (const Case& c : cases) {
    std::vector<LayoutWord> words;
    double x = 72;
    for (const Word& w : c.words) {
      words.push_back(
          {.text = w.text, .box = {x, 90, x + 5, 100}, .baseline = 100, .size = w.size});
      x += 6;
    }
    const std::vector<LayoutLine> lines = BuildLines(words);
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_DOUBLE_EQ(lines[0].size, c.size) << c.name;
  }
}
