/*
 * Checks that a Guid prints as a lower-case hyphenated UUID, that CreateGuid yields distinct
 * version-four values, and that a test source can replace and then restore generation.
 */
#include "platform/Guid.h"

#include <gtest/gtest.h>

#include <regex>

TEST(Guid, FormatsAllSixteenBytesAsALowerCaseUuid) {
  Guid guid{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
            0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
  EXPECT_EQ(FormatGuid(guid), "01234567-89ab-cdef-fedc-ba9876543210");
}

TEST(Guid, NewIdentifiersAreVersionFourAndDistinct) {
  // The third group must start with 4 and the fourth with one of 8, 9, a or b.
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::string a = FormatGuid(CreateGuid());
  std::string b = FormatGuid(CreateGuid());
  EXPECT_TRUE(std::regex_match(a, form)) << a;
  EXPECT_NE(a, b);
}

TEST(Guid, TestSourceReplacesAndRestores) {
  SetGuidSourceForTesting([] { return Guid{}; });
  EXPECT_EQ(FormatGuid(CreateGuid()), "00000000-0000-0000-0000-000000000000");
  // Passing an empty function puts back the normal random source.
  SetGuidSourceForTesting({});
  EXPECT_NE(FormatGuid(CreateGuid()), "00000000-0000-0000-0000-000000000000");
}
