/*
 * Round-trip tests for PalmDocCompressor. Each input is compressed, then expanded both by the
 * reader's DecodePalmDoc and by PalmDocDecompress, and both must give back the input. Each case
 * also caps the ratio of compressed size to input size. All inputs come from seeded generators, so
 * every run sees the same bytes. A sweep of short random inputs and three malformed streams
 * complete the checks.
 */
#include "mobi/PalmDocCompressor.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/mobi/MobiReader.h"

namespace {

// A seeded mt19937 gives the same bytes on every run. low and high bound the byte values
// inclusively.
std::string RandomBytes(std::size_t size, unsigned seed, int low, int high) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> byte(low, high);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(byte(random));
  return out;
}

// Prose with the repetition of real text: words drawn from a small vocabulary.
std::string Prose(std::size_t size, unsigned seed) {
  static const char* words[] = {"the", "pond", "woods", "Walden", "morning", "I", "went",
                                "to", "live", "deliberately", "and", "of", "life,", "a",
                                "house", "winter.", "<br>\r\n", "<b>", "</b>", "&amp;"};
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(words) - 1);
  std::string out;
  while (out.size() < size) {
    out += words[pick(random)];
    out += ' ';
  }
  // The text is cut to the exact size, possibly in the middle of a word.
  out.resize(size);
  return out;
}

// Repeats unit and then truncates, so size need not be a multiple of unit's length.
std::string Repeat(std::string_view unit, std::size_t size) {
  std::string out;
  while (out.size() < size) out += unit;
  out.resize(size);
  return out;
}

struct RoundTripCase {
  const char* name;
  std::string input;
  double maxRatio;  // compressed size / input size must not exceed this
};

class PalmDocRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(PalmDocRoundTrip, ExpandsToTheInput) {
  const RoundTripCase& c = GetParam();
  PalmDocCompressor compressor;
  std::string compressed;
  compressor.Compress(c.input, compressed);

  std::string expanded;
  ASSERT_TRUE(DecodePalmDoc(compressed, expanded));
  EXPECT_EQ(expanded, c.input);
  std::string ours;
  ASSERT_TRUE(PalmDocDecompress(compressed, ours));
  EXPECT_EQ(ours, c.input);
  // An empty input skips the ratio, which would otherwise divide by zero.
  if (!c.input.empty()) {
    EXPECT_LE(static_cast<double>(compressed.size()) / static_cast<double>(c.input.size()),
              c.maxRatio);
  }
}

// Worst case is one count byte per eight escaped bytes.
constexpr double kIncompressible = 9.0 / 8.0 + 0.01;

// Worked bounds: in isolated_high_bytes each 9-byte unit holds three escaped bytes that cost 2
// bytes each, so 12 / 9 = 1.333, under 1.34. In period_beyond_the_window the 2100-byte period
// exceeds 2047, the largest 11-bit copy distance, so no repeat can be found.
INSTANTIATE_TEST_SUITE_P(
    Inputs, PalmDocRoundTrip,
    ::testing::Values(
        RoundTripCase{"empty", "", 0},
        RoundTripCase{"one_byte", "x", 1.0},
        RoundTripCase{"one_high_byte", "\xE9", 2.0},
        RoundTripCase{"run_of_one_letter", std::string(4096, 'a'), 0.25},
        RoundTripCase{"run_of_zero_bytes", std::string(4096, '\0'), 0.25},
        RoundTripCase{"prose", Prose(4096, 1), 0.7},
        RoundTripCase{"space_letter_pairs", Repeat(" a b c d e f g h", 4096), 0.6},
        RoundTripCase{"all_byte_values", RandomBytes(4096, 2, 0, 255), 1.2},
        RoundTripCase{"escape_range_only", RandomBytes(4096, 3, 1, 8), kIncompressible},
        RoundTripCase{"high_bytes_only", RandomBytes(4096, 4, 0x80, 0xFF), kIncompressible},
        // Each escaped byte alone in its run: the costliest input there is.
        RoundTripCase{"isolated_high_bytes", Repeat("\xE9" "ab\xC4" "cd\xFF" "ef", 4096), 1.34},
        RoundTripCase{"random_ascii", RandomBytes(4096, 5, 0x20, 0x7E), 1.0},
        RoundTripCase{"cjk_text", Repeat("\xE6\xB9\x96\xE3\x81\xAE\xE7\x95\x94\xE3\x82\x8A "
                                         "\xD0\x9B\xD0\xB5\xD1\x81 \xF0\x9F\x93\x96",
                                         4096),
                      0.3},
        RoundTripCase{"longer_than_a_record", Prose(20000, 6), 0.7},
        RoundTripCase{"period_beyond_the_window", Repeat(RandomBytes(2100, 7, 'a', 'z'), 4096),
                      1.0}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) { return info.param.name; });

TEST(PalmDocCompressor, RandomInputsOfEverySmallLength) {
  PalmDocCompressor compressor;
  for (unsigned seed = 0; seed < 300; ++seed) {
    // Few distinct bytes make many short matches, overlapping copies and escapes meet.
    std::string input = RandomBytes(seed * 7 % 700, seed, seed % 2 ? 0x7D : 0x00, 0x84);
    std::string compressed, expanded;
    compressor.Compress(input, compressed);
    ASSERT_TRUE(DecodePalmDoc(compressed, expanded)) << "seed " << seed;
    ASSERT_EQ(expanded, input) << "seed " << seed;
  }
}

TEST(PalmDocDecompress, RejectsMalformedData) {
  std::string out;
  EXPECT_FALSE(PalmDocDecompress("\x80\x18", out));  // a copy before the start
  // out is cleared so one case's partial output does not feed the next.
  out.clear();
  EXPECT_FALSE(PalmDocDecompress("\x05" "ab", out));  // literal run cut off
  out.clear();
  EXPECT_FALSE(PalmDocDecompress("ab\x80", out));  // copy without its second byte
}

}  // namespace
