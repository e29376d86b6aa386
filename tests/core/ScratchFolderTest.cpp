// The job's private scratch folder: made with mode 0700 under the maker folder, removed with
// everything in it, and never a way to delete anything outside it, whatever links are put in
// its way; and the clean-up of folders left by dead processes.
#include "core/ScratchFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "core/Folders.h"
#include "platform/ProcessInfo.h"
#include "tests/testsupport/TempHome.h"

namespace {

namespace fs = std::filesystem;

// A folder of someone else's files that nothing of ours may touch.
std::string MakeVictim(const TempHome& home) {
  const std::string victim = home.Path() + "/victim";
  WriteFile(victim + "/precious.txt", "keep me");
  WriteFile(victim + "/sub/also.txt", "keep me too");
  return victim;
}

void ExpectVictimIntact(const std::string& victim) {
  EXPECT_EQ(ReadFile(victim + "/precious.txt"), "keep me");
  EXPECT_EQ(ReadFile(victim + "/sub/also.txt"), "keep me too");
}

// The id of a process that has ended (a child that was waited for).
pid_t DeadPid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

TEST(ScratchFolder, PrivateFolderRemovedWithEverythingInIt) {
  TempHome home;
  std::string path;
  {
    CScratchFolder first, second;
    ASSERT_TRUE(first.Create());
    ASSERT_TRUE(second.Create());
    path = first.Path();
    EXPECT_NE(first.Path(), second.Path());
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(home.MakerFolder()));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(home.ScratchFolders().size(), 2u);
    WriteFile(path + "/OEBPS/Part0.html", "x");
    WriteFile(path + "/engine/deep/er/file", "x");
  }
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(home.ScratchFolders().empty());
}

TEST(ScratchFolder, LinksInsideAreRemovedNeverFollowed) {
  TempHome home;
  const std::string victim = MakeVictim(home);
  {
    CScratchFolder scratch;
    ASSERT_TRUE(scratch.Create());
    fs::create_symlink(victim, scratch.Path() + "/to-folder");
    fs::create_symlink(victim + "/precious.txt", scratch.Path() + "/to-file");
    fs::create_directories(scratch.Path() + "/OEBPS");
    fs::create_symlink(victim, scratch.Path() + "/OEBPS/nested");
  }
  ExpectVictimIntact(victim);
  EXPECT_TRUE(home.ScratchFolders().empty());
}

TEST(ScratchFolder, FolderSwappedForALinkWhileInUseLosesNothingOutside) {
  TempHome home;
  const std::string victim = MakeVictim(home);
  CScratchFolder scratch;
  ASSERT_TRUE(scratch.Create());
  WriteFile(scratch.Path() + "/ours.html", "x");
  // Someone moves our folder away and puts a link to their files in its place.
  const std::string moved = home.Path() + "/moved-away";
  fs::rename(scratch.Path(), moved);
  fs::create_symlink(victim, scratch.Path());
  scratch.Remove();
  ExpectVictimIntact(victim);
  EXPECT_FALSE(fs::exists(moved + "/ours.html"));  // our own files went, where they now are
}

TEST(ScratchFolder, DataFolderThatIsALinkWorksAndLosesNothing) {
  TempHome home;
  const std::string victim = MakeVictim(home);
  fs::create_directories(home.DataHome());
  fs::create_symlink(victim, home.MakerFolder());
  {
    CScratchFolder scratch;
    ASSERT_TRUE(scratch.Create());
    WriteFile(scratch.Path() + "/ours.html", "x");
  }
  ExpectVictimIntact(victim);
  EXPECT_EQ(RemoveStaleScratchFolders(), 0);
  ExpectVictimIntact(victim);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(victim)) ++entries;
  EXPECT_EQ(entries, 2u);  // precious.txt and sub: our folder is gone again
}

TEST(ScratchFolder, StaleFoldersOfDeadProcessesOnlyAreRemoved) {
  TempHome home;
  const std::string maker = home.MakerFolder();
  const std::string victim = MakeVictim(home);
  const pid_t self = ::getpid();
  const uint64_t start = ProcessStartTime(self).value();
  const std::string dead = "FOLIOPORT-" + std::to_string(DeadPid()) + "-123-aaaaaa";
  const std::string reused = "FOLIOPORT-" + std::to_string(self) + "-" + std::to_string(start + 1) +
                             "-bbbbbb";  // our id, another start
  const std::string alive =
      "FOLIOPORT-" + std::to_string(self) + "-" + std::to_string(start) + "-cccccc";
  const std::string link = "FOLIOPORT-" + std::to_string(DeadPid()) + "-1-dddddd";
  WriteFile(maker + "/" + dead + "/engine/x.html", "x");
  WriteFile(maker + "/" + reused + "/x.html", "x");
  WriteFile(maker + "/" + alive + "/x.html", "x");
  WriteFile(maker + "/FOLIOPORT-not-ours/x", "x");
  WriteFile(maker + "/notes.txt", "x");
  fs::create_symlink(victim, maker + "/" + link);

  EXPECT_EQ(RemoveStaleScratchFolders(), 2);
  EXPECT_FALSE(fs::exists(maker + "/" + dead));
  EXPECT_FALSE(fs::exists(maker + "/" + reused));
  EXPECT_TRUE(fs::exists(maker + "/" + alive + "/x.html"));
  EXPECT_TRUE(fs::exists(maker + "/FOLIOPORT-not-ours/x"));
  EXPECT_TRUE(fs::exists(maker + "/notes.txt"));
  EXPECT_TRUE(fs::is_symlink(maker + "/" + link));
  ExpectVictimIntact(victim);
}

TEST(ScratchFolder, MakerFolderThatCannotBeMadeIsReported) {
  TempHome home;
  WriteFile(home.MakerFolder(), "a file in the way");
  CScratchFolder scratch;
  EXPECT_FALSE(scratch.Create());
  EXPECT_FALSE(scratch.IsValid());
  EXPECT_NE(scratch.Error(), 0);
  EXPECT_TRUE(scratch.Path().empty());
}

}  // namespace
