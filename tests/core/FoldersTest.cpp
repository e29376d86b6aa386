#include "core/Folders.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/FileSystem.h"
#include "tests/testsupport/TempHome.h"

namespace fs = std::filesystem;

TEST(Folders, CreatedUnderTheUsersFolders) {
  TempHome home;
  std::string scratch, output, maker;
  EXPECT_TRUE(GetScratchFolder(scratch));
  EXPECT_EQ(scratch, home.ScratchFolder());
  EXPECT_TRUE(IsDirectory(scratch));
  EXPECT_TRUE(GetMakerFolder(maker));
  EXPECT_EQ(maker, home.MakerFolder());
  EXPECT_TRUE(GetDefaultOutputFolder(output));
  EXPECT_EQ(output, home.OutputFolder());
  EXPECT_TRUE(IsDirectory(output));
}

TEST(Folders, FolderThatCannotBeMadeIsReported) {
  TempHome home;
  WriteFile(home.DataHome() + "/Quillmark", "a file in the way");
  WriteFile(home.Documents() + "/Quillmark", "a file in the way");
  std::string scratch, output;
  EXPECT_FALSE(GetScratchFolder(scratch));
  EXPECT_FALSE(GetDefaultOutputFolder(output));
  EXPECT_FALSE(AcquireScratchLock().IsHeld());
}

TEST(Folders, HomeWithoutDocumentsFolderGetsOne) {
  TempHome home;
  ASSERT_FALSE(PathExists(home.Documents()));
  std::string output;
  EXPECT_TRUE(GetDefaultOutputFolder(output));
  EXPECT_TRUE(IsDirectory(home.OutputFolder()));
}

TEST(Folders, UniqueOutputPathNeverNamesSomethingThatExists) {
  TempHome home;
  const std::string folder = home.Path() + "/out";
  fs::create_directories(folder);
  struct Case {
    std::vector<std::string> taken;  // files, or folders when ending in "/"
    std::string folderArgument, base, extension, expected;
  } cases[] = {
      {{}, folder, "Report", ".epub", folder + "/Report.epub"},
      {{"Report.epub", "Report (1).epub"}, folder, "Report", ".epub", folder + "/Report (2).epub"},
      {{"Report.mobi/"}, folder, "Report", ".mobi", folder + "/Report (1).mobi"},
      {{"Report.epub"}, folder + "/", "Report", ".epub", folder + "/Report (1).epub"},
      {{"Report.epub"}, folder + "//", "Report", ".epub", folder + "/Report (1).epub"},
      {{"Tom & Jerry.epub"}, folder, "Tom & Jerry", ".epub", folder + "/Tom & Jerry (1).epub"},
      {{}, folder, "Café O'Brien 日本語", ".mobi", folder + "/Café O'Brien 日本語.mobi"},
      {{"a b.epub", "a b (1).epub", "a b (2).epub"},
       folder,
       "a b",
       ".epub",
       folder + "/a b (3).epub"},
  };
  for (const Case& c : cases) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (const std::string& name : c.taken) {
      if (name.back() == '/')
        fs::create_directories(folder + "/" + name);
      else
        WriteFile(folder + "/" + name, "taken");
    }
    EXPECT_EQ(MakeUniqueOutputPath(c.folderArgument, c.base, c.extension), c.expected)
        << c.base << " in " << c.folderArgument;
  }
}

TEST(Folders, LongNamesAreNotCut) {
  TempHome home;
  const std::string base(300, 'x');
  std::string path = MakeUniqueOutputPath(home.Path(), base, ".epub");
  EXPECT_EQ(path, home.Path() + "/" + base + ".epub");
}

TEST(Folders, ClearKeepsSubFoldersDeleteRemovesAll) {
  TempHome home;
  std::string scratch;
  ASSERT_TRUE(GetScratchFolder(scratch));
  WriteFile(scratch + "/Report.html", "x");
  WriteFile(scratch + "/Report.mobi", "x");
  WriteFile(scratch + "/OEBPS/Report.html", "x");
  ClearScratchFolder();
  EXPECT_FALSE(PathExists(scratch + "/Report.html"));
  EXPECT_FALSE(PathExists(scratch + "/Report.mobi"));
  EXPECT_TRUE(PathExists(scratch + "/OEBPS/Report.html"));

  DeleteScratchFolder(scratch);
  EXPECT_FALSE(PathExists(scratch));
  ClearScratchFolder();  // makes the folder again
  EXPECT_TRUE(IsDirectory(scratch));
}

TEST(Folders, ScratchLockKeepsTwoProcessesApart) {
  TempHome home;
  // Each process appends "enter" and "leave" lines while holding the lock, pausing in between;
  // with the lock, the lines come in strict pairs.
  const std::string log = home.Path() + "/log";
  auto work = [&](char who) {
    for (int round = 0; round < 5; ++round) {
      FileLock lock = AcquireScratchLock();
      if (!lock.IsHeld()) return false;
      { std::ofstream(log, std::ios::app) << who << "+\n"; }
      ::usleep(3000);
      { std::ofstream(log, std::ios::app) << who << "-\n"; }
    }
    return true;
  };
  pid_t child = ::fork();
  if (child == 0) ::_exit(work('c') ? 0 : 1);
  EXPECT_TRUE(work('p'));
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  std::ifstream in(log);
  std::string enter, leave;
  int pairs = 0;
  while (std::getline(in, enter) && std::getline(in, leave)) {
    EXPECT_EQ(enter[1], '+');
    EXPECT_EQ(leave, std::string(1, enter[0]) + "-");
    ++pairs;
  }
  EXPECT_EQ(pairs, 10);
}
