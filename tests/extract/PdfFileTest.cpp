#include "extract/PdfFile.h"

#include <goo/gfile.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/testsupport/TempHome.h"

namespace {

std::string Pattern(size_t size, int seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>((i * 7 + seed * 13 + i / 251) & 0xFF);
  return bytes;
}

// What a read of the core's file should give: the bytes there, short at the end, none past it.
std::string Expected(const std::string& file, long offset, int n) {
  if (offset >= static_cast<long>(file.size())) return {};
  return file.substr(static_cast<size_t>(offset), static_cast<size_t>(n));
}

std::string Read(const GooFile& file, long offset, int n) {
  std::string buf(static_cast<size_t>(n), '\0');
  const int got = file.read(buf.data(), n, offset);
  return got < 0 ? "(failed)" : buf.substr(0, static_cast<size_t>(got));
}

}  // namespace

// The reads the core makes jump between a content stream and the objects it names, and come
// small and large; each gives the file's own bytes, and a file opened where a closed one was
// gives its own.
TEST(PdfFile, ReadsGiveTheBytesOfTheFileAtHand) {
  TempHome home;
  const std::string first = home.Path() + "/first.pdf", second = home.Path() + "/second.pdf";
  const std::string one = Pattern(200000, 1), two = Pattern(70000, 2);
  WriteFile(first, one);
  WriteFile(second, two);
  const struct {
    long offset;
    int n;
  } reads[] = {{0, 256},     {150000, 256}, {256, 256},     {150256, 4096}, {16380, 10},
               {30000, 1},   {4095, 2},     {199990, 256},  {200000, 256},  {250000, 16},
               {100, 20000}, {5, 16384},    {180000, 4097}, {0, 1}};
  for (int round = 0; round < 3; ++round) {
    {
      std::unique_ptr<GooFile> file = GooFile::open(first);
      ASSERT_TRUE(file);
      for (const auto& r : reads)
        ASSERT_EQ(Read(*file, r.offset, r.n), Expected(one, r.offset, r.n)) << r.offset;
    }
    // Likely at the same address as the first, and at its offsets.
    std::unique_ptr<GooFile> file = GooFile::open(second);
    ASSERT_TRUE(file);
    for (const auto& r : reads)
      ASSERT_EQ(Read(*file, r.offset, r.n), Expected(two, r.offset, r.n)) << r.offset;
  }
  // The same name with new bytes, opened again: the new bytes.
  const std::string renewed = Pattern(200000, 3);
  WriteFile(first, renewed);
  std::unique_ptr<GooFile> file = GooFile::open(first);
  ASSERT_TRUE(file);
  for (const auto& r : reads)
    ASSERT_EQ(Read(*file, r.offset, r.n), Expected(renewed, r.offset, r.n)) << r.offset;
}
