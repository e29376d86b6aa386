/*
 * Checks the path helpers: JoinPath collapses separators at the join point, MoveNoReplace refuses
 * an existing target and leaves both files untouched, and RemoveRecursively deletes a whole tree
 * and counts an absent path as success.
 */
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include "tests/testsupport/TempHome.h"

TEST(FileSystem, JoinPathPutsExactlyOneSeparator) {
  struct Case {
    const char* folder;
    const char* name;
    const char* expected;
  } cases[] = {
      {"/a", "b", "/a/b"}, {"/a/", "b", "/a/b"}, {"/a//", "/b", "/a/b"},
      {"/", "b", "/b"},    {"", "b", "b"},       {"/a", "b c & é", "/a/b c & é"},
  };
  // Slashes are trimmed on both sides of the join but the folder's leading root stays, so "/" plus
  // "b" gives "/b" and an empty folder gives the bare name.
  for (const Case& c : cases) EXPECT_EQ(JoinPath(c.folder, c.name), c.expected) << c.folder;
}

TEST(FileSystem, MoveNoReplaceNeverOverwrites) {
  TempHome home;
  const std::string from = home.Path() + "/book.tmp";
  const std::string to = home.Path() + "/Book.epub";
  WriteFile(from, "new");
  WriteFile(to, "precious");
  // The failed move must not have consumed the source, so it can be retried under a free name.
  EXPECT_FALSE(MoveNoReplace(from, to));
  EXPECT_EQ(ReadFile(to), "precious");
  EXPECT_EQ(ReadFile(from), "new");

  const std::string free = home.Path() + "/Book (1).epub";
  EXPECT_TRUE(MoveNoReplace(from, free));
  EXPECT_EQ(ReadFile(free), "new");
  EXPECT_FALSE(PathExists(from));
}

TEST(FileSystem, RemoveRecursivelyTakesEverything) {
  TempHome home;
  const std::string root = home.Path() + "/tree";
  WriteFile(root + "/a/b/c.txt", "x");
  WriteFile(root + "/d.txt", "y");
  EXPECT_TRUE(RemoveRecursively(root));
  EXPECT_FALSE(PathExists(root));
  EXPECT_TRUE(RemoveRecursively(root));  // nothing there is no failure
}
