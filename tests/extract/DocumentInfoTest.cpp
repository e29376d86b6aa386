// Document information: PDF text strings to UTF-8 and PDF dates.
#include <GlobalParams.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "extract/DocumentInfo.h"

namespace {

// Each case pairs raw PDF bytes with the UTF-8 they must become: FE FF and FF FE byte-order marks
// select UTF-16 big- and little-endian, a surrogate pair yields one code point, bare bytes are
// read as PDFDocEncoding, and a UTF-8 mark keeps UTF-8 while a bad byte becomes U+FFFD.
TEST(DocumentInfoTest, TextStringsBecomeUtf8) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain ASCII", "plain ASCII"},
      {std::string("\xFE\xFF\x00"
                   "C\x00"
                   "a\x00\xE9\x65\xE5",
                   10),
       "Ca\u00e9\u65e5"},
      {std::string("\xFF\xFE"
                   "C\x00\xE9\x00",
                   6),
       "C\u00e9"},
      {std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6), "\U0001F600"},
      {"Ren\xE9"
       "e \x80 \x84 \xA0",
       "Ren\u00e9e \u2022 \u2014 \u20ac"},
      {"\xEF\xBB\xBF"
       "caf\xC3\xA9",
       "caf\u00e9"},
      {"\xEF\xBB\xBF"
       "bad\xFF",
       "bad\uFFFD"},
      {std::string("a\x01"
                   "b\x00"
                   "c",
                   5),
       "abc"},
      {"\xFE\xFF", ""},
      {"two\r\nlines\tand a tab", "two  lines and a tab"},
      {std::string("\xFE\xFF\x00"
                   "a\x00\n\x00"
                   "b",
                   8),
       "a b"},
  };
  // Other control bytes and NULs are dropped, while CR, LF and tab each become one space, so CR LF
  // gives two spaces.
  for (const auto& [bytes, utf8] : cases) EXPECT_EQ(PdfTextToUtf8(bytes), utf8);
}

// Date conversion depends on the process time zone, so SetUp forces TZ to UTC and calls tzset for
// the change to take effect, and TearDown restores the earlier value or removes TZ if none was
// set.
class InfoDateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    if (tz) saved_ = tz;
    hadTz_ = tz != nullptr;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    if (hadTz_) {
      setenv("TZ", saved_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  std::string saved_;
  bool hadTz_ = false;
};

// Under UTC each converted date ends in +00:00, and a seconds field of 60 rolls into the next
// minute, here into a new year; texts too short or in another shape come back unchanged.
TEST_F(InfoDateTest, Dates) {
  const std::pair<const char*, const char*> cases[] = {
      {"D:20120627153000+02'00'", "2012-06-27T15:30:00+00:00"},
      {"D:19991231235960", "2000-01-01T00:00:00+00:00"},
      {"20120627153000Z", "2012-06-27T15:30:00+00:00"},
      {"D:2012", "2012"},
      {"D20120627153000", "D20120627153000"},
      {"D:201206271530", "201206271530"},
      {"yesterday", "yesterday"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(ConvertInfoDateText(text), expected);
}

}  // namespace
