// Styles from font names, the font table, and the escaping of run text.
#include <GlobalParams.h>
#include <gtest/gtest.h>

#include <climits>

#include "extract/HtmlEscape.h"
#include "extract/HtmlFont.h"
#include "extract/HtmlFontTable.h"

namespace {

struct FontCase {
  const char* name;
  bool bold, italic;
  int family;
};

TEST(HtmlFontTest, StyleAndFamilyFromTheName) {
  const FontCase cases[] = {
      {"Times-Roman", false, false, 12},
      {"Times-Bold", true, false, 9},
      {"Helvetica-Oblique", false, true, 7},
      {"Courier-BoldOblique", true, true, 2},
      {"ABCDEF+Arial-BoldItalicMT", true, true, 13},
      {"Arial,SemiBold", true, false, 13},
      {"MyFont-Black", false, false, 13},
      {"ABCDEF+Times-Roman", false, false, 13},
      {"times-roman", false, false, 13},
  };
  for (const FontCase& c : cases) {
    HtmlFont font(std::string(c.name), 12);
    EXPECT_EQ(font.IsBold(), c.bold) << c.name;
    EXPECT_EQ(font.IsItalic(), c.italic) << c.name;
    EXPECT_EQ(font.FamilyIndex(), c.family) << c.name;
    // Size() reports one less than the size passed in, so each case built at 12 gives 11.
    EXPECT_EQ(font.Size(), 11) << c.name;
  }
  // With no name, neither style flag is set and the family index is 13. That is the same index a
  // subset-prefixed or lowercase standard name gets in the cases above.
  HtmlFont unnamed(std::nullopt, 10);
  EXPECT_FALSE(unnamed.IsBold() || unnamed.IsItalic());
  EXPECT_EQ(unnamed.FamilyIndex(), 13);
}

// A hostile PDF can make the size any int; the stored size minus one wraps instead of
// overflowing (UBSan reports the overflow in the sanitizer build).
TEST(HtmlFontTest, ExtremeSizesDoNotOverflow) {
  // INT_MIN minus one wraps around to INT_MAX. INT_MAX gives INT_MAX - 1, as any other size does.
  EXPECT_EQ(HtmlFont(std::string("Times-Roman"), INT_MIN).Size(), INT_MAX);
  EXPECT_EQ(HtmlFont(std::string("Times-Roman"), INT_MAX).Size(), INT_MAX - 1);
}

// Add returns the index of an equal font already held, or appends a new one. A different size or a
// set line size counts as a different font, so five adds leave four entries.
TEST(HtmlFontTableTest, EqualFontsShareAnEntry) {
  HtmlFontTable table;
  EXPECT_EQ(table.Add(HtmlFont(std::string("Times-Roman"), 12)), 0);
  EXPECT_EQ(table.Add(HtmlFont(std::string("Times-Bold"), 12)), 1);
  EXPECT_EQ(table.Add(HtmlFont(std::string("Times-Roman"), 12)), 0);
  EXPECT_EQ(table.Add(HtmlFont(std::string("Times-Roman"), 13)), 2);
  HtmlFont withLineSize(std::string("Times-Roman"), 12);
  withLineSize.SetLineSize(14);
  EXPECT_EQ(table.Add(withLineSize), 3);
  EXPECT_EQ(table.Size(), 4);
}

class HtmlEscapeTest : public ::testing::Test {
 protected:
  // A fresh GlobalParams for each test, because HtmlEscape takes its output encoding from it and
  // the tests change that setting.
  void SetUp() override { globalParams = std::make_unique<GlobalParams>(); }
  void TearDown() override { globalParams.reset(); }
  static std::string Escape(std::u32string text) {
    // Widens the UTF-32 text to the uint32_t units that HtmlEscape takes along with their count.
    std::vector<uint32_t> units(text.begin(), text.end());
    return HtmlEscape(units.data(), static_cast<int>(units.size()));
  }
};

TEST_F(HtmlEscapeTest, EntitiesUtf8AndForbiddenCharacters) {
  globalParams->setTextEncoding("UTF-8");
  const std::pair<std::u32string, std::string> cases[] = {
      {U"a<b & \"c\"", "a&lt;b &amp; &quot;c&quot;"},
      {U"x>y", "x&gt;y"},
      {U"\u00e9\u20ac", "\xC3\xA9\xE2\x82\xAC"},
      {U"it's\u00a0\t\n\r", "it's\xC2\xA0\t\n\r"},
      {U"a\x01\x1F\x0B"
       "b",
       "ab"},
      {U"c\uFFFE\uFFFFd", "cd"},
      {std::u32string{U'e', 0xD800, U'f', 0xDFFF}, "ef"},
      {U"\U0001F600", "\xF0\x9F\x98\x80"},
  };
  // Markup characters become entities. Controls other than tab, LF and CR are dropped, as are
  // U+FFFE, U+FFFF and lone surrogates.
  for (const auto& [text, expected] : cases) EXPECT_EQ(Escape(text), expected);
}

TEST_F(HtmlEscapeTest, OtherEncodingsDropWhatTheyCannotEncode) {
  globalParams->setTextEncoding("Latin1");
  // Latin1 has no euro sign, so it is dropped, while é becomes the single byte E9.
  EXPECT_EQ(Escape(U"caf\u00e9 \u20ac&"), "caf\xE9 &amp;");
  // An encoding name that does not exist gives an empty result.
  globalParams->setTextEncoding("NoSuchEncoding");
  EXPECT_EQ(Escape(U"text"), "");
}

}  // namespace
