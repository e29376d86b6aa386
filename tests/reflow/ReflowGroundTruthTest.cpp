// The reflow measured like a reader: known prose in five layouts, typeset by weasyprint, must
// come back with its words in order, its paragraph breaks, no line-end hyphens, no running heads
// or page numbers and its headings as headings.
#include <gtest/gtest.h>

#include "tests/reflow/truth/GroundTruthRun.h"
#include "tests/reflow/truth/TruthProse.h"
#include "tests/testsupport/TempHome.h"

TEST(ReflowGroundTruth, EveryLayoutReadsLikeTheProse) {
  std::string why;
  if (!WeasyprintAvailable(why)) GTEST_SKIP() << why;
  TempHome home;
  const std::vector<TruthRun> runs = RunGroundTruth(home.Path());
  std::printf("%s", FormatScores(runs).c_str());
  ASSERT_EQ(runs.size(), 5u);
  for (const TruthRun& r : runs) {
    ASSERT_TRUE(r.error.empty()) << r.layout << ": " << r.error;
    const FlowScores& s = r.scores;
    EXPECT_GE(s.recall, 0.98) << r.layout;
    EXPECT_GE(s.breakF1, 0.95) << r.layout;
    EXPECT_LE(s.hyphensPer1000, 1.0) << r.layout;
    EXPECT_LE(s.furniturePerPage, 0.05) << r.layout;
    EXPECT_GE(s.headingsAlone, 0.95) << r.layout;
    EXPECT_GE(s.headingsWithLevel, 0.90) << r.layout;
  }
}

TEST(ReflowGroundTruth, TheScoreSeesWhatAReaderSees) {
  // A flow that glues the heading to its paragraph, breaks a paragraph in two, leaves a
  // hyphen in a word and a page number in the text and as a block scores exactly that.
  const std::vector<TruthBlock> truth = {{"h1", "The Title"},
                                         {"p", "one two three"},
                                         {"p", "four five six"},
                                         {"p", "seven conditions eight"}};
  int pages = 0;
  const std::vector<FlowBlockText> flow = ParseFlowHtml(
      "<a id=\"page-1\" class=\"page\">[page 1]</a>\n<p>The Title one</p>\n<p>two three</p>\n"
      "<p>four <i>five</i> six</p>\n<p>seven con-ditions 12 eight</p>\n<p>12</p>\n",
      pages);
  ASSERT_EQ(flow.size(), 5u);
  const FlowScores s = ScoreFlow(truth, flow, {"#"}, pages);
  EXPECT_EQ(s.truthWords, 11);
  EXPECT_NEAR(s.recall, 10.0 / 11.0, 1e-9);        // "conditions" is missing
  EXPECT_NEAR(s.breakPrecision, 2.0 / 3.0, 1e-9);  // "two" is shown as a start, wrongly
  EXPECT_NEAR(s.breakRecall, 2.0 / 3.0, 1e-9);     // "one" is not shown as a start
  EXPECT_NEAR(s.hyphensPer1000, 1000.0 / 11.0, 1e-9);
  EXPECT_EQ(pages, 1);
  EXPECT_NEAR(s.furniturePerPage, 2.0, 1e-9);  // the block "12" and the "12" in the text
  EXPECT_EQ(s.headingsAlone, 0.0);
}
