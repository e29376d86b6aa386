#include "core/CompilerImage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/ChildProcess.h"
#include "tests/testsupport/TempHome.h"

namespace {

namespace fs = std::filesystem;

std::span<const unsigned char> Bytes(const std::string& text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

ino_t Inode(const std::string& path) {
  struct stat info{};
  ::stat(path.c_str(), &info);
  return info.st_ino;
}

const std::string kBlock = "#!/bin/sh\necho compiler\n" + std::string(70000, 'x');

class CompilerImageTest : public ::testing::Test {
 protected:
  std::string File() const { return home_.MakerFolder() + "/t0.tmp"; }
  TempHome home_;
};

TEST_F(CompilerImageTest, PlacesTheBlockOnceAndRemovesOnlyWhatItWrote) {
  struct {
    const char* name;
    const char* existing;  // nullptr: no file at start
    bool writes;           // the instance writes (and later removes) the file
  } cases[] = {
      {"no file yet", nullptr, true},
      {"identical file from another process", "same", false},
      {"stale file from another build", "#!/bin/sh\necho older compiler\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(File());
    ino_t before = 0;
    if (c.existing) {
      WriteFile(File(), std::string(c.existing) == "same" ? kBlock : c.existing);
      fs::permissions(File(), fs::perms::owner_all);
      before = Inode(File());
    }
    {
      CompilerImage image(Bytes(kBlock));
      std::string path = "unchanged";
      ASSERT_TRUE(image.GetPath(path));
      EXPECT_EQ(path, File());
      EXPECT_EQ(ReadFile(File()), kBlock);
      EXPECT_NE(fs::status(File()).permissions() & fs::perms::owner_exec, fs::perms::none);
      EXPECT_EQ(image.WroteFile(), c.writes);
      if (!c.writes) {
        EXPECT_EQ(Inode(File()), before);  // left alone, not rewritten
      }
    }
    EXPECT_EQ(fs::exists(File()), !c.writes);
    // Never a temporary file left behind.
    for (const auto& entry : fs::directory_iterator(home_.MakerFolder()))
      EXPECT_EQ(entry.path().filename().string().rfind("t0.tmp.", 0), std::string::npos);
  }
}

TEST_F(CompilerImageTest, SecondInstanceLeavesTheFileToTheFirst) {
  auto first = std::make_unique<CompilerImage>(Bytes(kBlock));
  std::string path;
  ASSERT_TRUE(first->GetPath(path));
  {
    CompilerImage second(Bytes(kBlock));
    ASSERT_TRUE(second.GetPath(path));
    EXPECT_FALSE(second.WroteFile());
    EXPECT_EQ(CompilerImage::Current(), &second);
  }
  EXPECT_EQ(CompilerImage::Current(), first.get());
  EXPECT_TRUE(fs::exists(File()));
  first.reset();
  EXPECT_FALSE(fs::exists(File()));
  EXPECT_EQ(CompilerImage::Current(), nullptr);
}

TEST_F(CompilerImageTest, FileRemovedByAnotherProcessIsWrittenAgain) {
  CompilerImage image(Bytes(kBlock));
  std::string path;
  ASSERT_TRUE(image.GetPath(path));
  fs::remove(File());
  ASSERT_TRUE(image.GetPath(path));
  EXPECT_EQ(ReadFile(File()), kBlock);
}

TEST_F(CompilerImageTest, NoMakerFolderMeansNoPath) {
  // The data folder is a file, so the maker folder cannot be made.
  WriteFile(home_.Path() + "/blocked", "x");
  ::setenv("XDG_DATA_HOME", (home_.Path() + "/blocked").c_str(), 1);
  CompilerImage image(Bytes(kBlock));
  std::string path = "unchanged";
  EXPECT_FALSE(image.GetPath(path));
  EXPECT_EQ(path, "unchanged");
  EXPECT_FALSE(image.WroteFile());
}

TEST_F(CompilerImageTest, EmbeddedBlockIsTheBuiltCompilerAndRuns) {
  std::span<const unsigned char> block = CompilerImage::EmbeddedBlock();
  std::string built = ReadFile(FOLIOPORT_MOBIC);
  ASSERT_FALSE(built.empty());
  ASSERT_EQ(block.size(), built.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data()), block.size()), built);

  CompilerImage image;
  std::string path;
  ASSERT_TRUE(image.GetPath(path));
  std::string output;
  ChildProcessResult run =
      RunChildProcess({path, "-unknown"}, [&output](std::string_view chunk) { output += chunk; });
  EXPECT_EQ(run.outcome, ChildProcessResult::Exited);
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_NE(output.find("usage: folioport-mobic"), std::string::npos) << output;
}

}  // namespace
