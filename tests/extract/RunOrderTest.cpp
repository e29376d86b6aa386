// The indexes that order a page's runs and drop duplicated runs must give exactly what the plain
// list walks give. Each case builds a page of runs, orders it and removes duplicates once with
// walks only (an unlimited budget) and once with the indexes taking over (from the start, or
// part of the way through), and compares the lists run by run.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "extract/RunOrderIndex.h"

namespace {

struct Page {
  std::vector<HtmlTextRun> runs;
  std::vector<uint32_t> text;
};

// Runs of 1 to 3 letters from a small alphabet, so that duplicates happen by chance too.
void AddRun(Page& page, std::mt19937& random, double x, double y, double height) {
  HtmlTextRun run;
  run.begin = static_cast<int>(page.text.size());
  const int length = 1 + static_cast<int>(random() % 3);
  for (int i = 0; i < length; ++i) page.text.push_back('a' + random() % 3);
  run.end = static_cast<int>(page.text.size());
  run.xMin = x;
  run.xMax = x + 5.0 * length;
  run.yMin = y;
  run.yMax = y + height;
  page.runs.push_back(run);
}

// A copy of the run drawn again close by (fake bold) or further off.
void AddCopy(Page& page, std::mt19937& random, double offset) {
  HtmlTextRun copy = page.runs[random() % page.runs.size()];
  std::uniform_real_distribution<double> shift(-offset, offset);
  copy.xMin += shift(random);
  copy.xMax += shift(random);
  copy.yMin += shift(random);
  copy.yMax += shift(random);
  page.runs.push_back(copy);
}

using Layout = std::function<void(Page&, std::mt19937&, int count)>;

struct LayoutCase {
  const char* name;
  Layout make;
};

const LayoutCase kLayouts[] = {
    {"Scattered",
     [](Page& page, std::mt19937& random, int count) {
       std::uniform_real_distribution<double> x(0, 600), y(0, 800), h(6, 14);
       for (int i = 0; i < count; ++i) AddRun(page, random, x(random), y(random), h(random));
       for (int i = 0; i < count / 10; ++i) AddCopy(page, random, 1.5);
     }},
    {"LinesInShuffledOrder",
     [](Page& page, std::mt19937& random, int count) {
       for (int i = 0; i < count; ++i) {
         AddRun(page, random, 72 + (i % 40) * 12.0, 72 + (i / 40) * 12.0, 10.8);
       }
       for (int i = 0; i < count / 8; ++i) AddCopy(page, random, 1.0);
       std::shuffle(page.runs.begin(), page.runs.end(), random);
     }},
    {"LinesMostlyInOrder",
     [](Page& page, std::mt19937& random, int count) {
       for (int i = 0; i < count; ++i) {
         const int line = i / 30;
         AddRun(page, random, 72 + (i % 30) * 15.0 + (random() % 5 == 0 ? -200 : 0),
                72 + line * 13.0 + (random() % 7) * 0.5, 10 + random() % 3);
       }
       for (int i = 0; i < count / 20; ++i) AddCopy(page, random, 0.8);
     }},
    {"FewDistinctCoordinates",
     [](Page& page, std::mt19937& random, int count) {
       for (int i = 0; i < count; ++i) {
         AddRun(page, random, static_cast<double>(random() % 6) * 4,
                static_cast<double>(random() % 6) * 4, static_cast<double>(4 + random() % 3 * 4));
       }
     }},
    {"ColumnRightOfEverythingElse",
     [](Page& page, std::mt19937& random, int count) {
       for (int i = 0; i < count / 4; ++i) AddRun(page, random, 500, i * 0.5, 10);
       for (int i = 0; i < count; ++i) {
         AddRun(page, random, static_cast<double>(random() % 400), 50 + (random() % 700), 10);
       }
     }},
    {"NotANumberAndInfinity",
     [](Page& page, std::mt19937& random, int count) {
       std::uniform_real_distribution<double> x(0, 600), y(0, 800);
       const double odd[] = {std::numeric_limits<double>::quiet_NaN(), INFINITY, -INFINITY};
       for (int i = 0; i < count; ++i) {
         AddRun(page, random, x(random), y(random), 10);
         if (random() % 9 == 0) {
           HtmlTextRun& run = page.runs.back();
           double* fields[] = {&run.xMin, &run.xMax, &run.yMin, &run.yMax};
           *fields[random() % 4] = odd[random() % 3];
         }
       }
       for (int i = 0; i < count / 10; ++i) AddCopy(page, random, 1.0);
     }},
};

// Orders and deduplicates a fresh copy of the page's runs; the result as completion indexes.
std::vector<int> Assemble(const Page& page, RunWalkBudget budget) {
  std::vector<HtmlTextRun> runs = page.runs;
  std::vector<HtmlTextRun*> closed;
  for (size_t i = 0; i < runs.size(); ++i) {
    runs[i].closeIndex = static_cast<int>(i);
    closed.push_back(&runs[i]);
  }
  CRunOrderIndex order;
  CDuplicateIndex duplicates;
  HtmlTextRun* first = nullptr;
  EXPECT_TRUE(OrderRunList(closed, first, order, budget, nullptr, nullptr));
  std::vector<int> ordered;
  for (HtmlTextRun* run = first; run; run = run->next) ordered.push_back(run->closeIndex);
  EXPECT_EQ(ordered.size(), runs.size()) << "a run went missing while ordering";
  EXPECT_TRUE(
      RemoveDuplicateRuns(first, runs.size(), page.text, duplicates, budget, nullptr, nullptr));
  std::vector<int> kept;
  for (HtmlTextRun* run = first; run; run = run->next) kept.push_back(run->closeIndex);
  return kept;
}

class RunOrderTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(RunOrderTest, IndexesGiveWhatTheWalksGive) {
  const RunWalkBudget walksOnly{std::numeric_limits<size_t>::max() / 4, 0};
  for (unsigned seed = 1; seed <= 12; ++seed) {
    std::mt19937 random(seed);
    Page page;
    GetParam().make(page, random, 150 + static_cast<int>(seed) * 40);
    const std::vector<int> expected = Assemble(page, walksOnly);
    EXPECT_LT(expected.size(), page.runs.size() + 1);
    // The indexes from the first long walk on, and from part of the way through.
    for (RunWalkBudget budget : {RunWalkBudget{0, 0}, RunWalkBudget{0, 300}, RunWalkBudget{1, 0}}) {
      EXPECT_EQ(Assemble(page, budget), expected)
          << GetParam().name << " seed " << seed << " budget " << budget.perRun << "+"
          << budget.base;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, RunOrderTest, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs inserted one in front of the other, over and over at one place, make the order labels
// run out there; the relabelling must keep the order right.
TEST(RunOrderLabelsTest, ManyInsertionsAtOnePlace) {
  Page page;
  std::mt19937 random(7);
  // Right to left on one line: each run goes in front of the one before it.
  for (int i = 0; i < 3000; ++i) AddRun(page, random, 20000.0 - i * 6.0, 100, 10);
  // Then bottom up, on lines above one another, each in front of all the others.
  for (int i = 0; i < 3000; ++i) AddRun(page, random, 10, 90 - i * 0.03, 0.02);
  const std::vector<int> walks =
      Assemble(page, RunWalkBudget{std::numeric_limits<size_t>::max() / 4, 0});
  EXPECT_EQ(Assemble(page, RunWalkBudget{0, 0}), walks);
}

}  // namespace
