// The compiler the program carries: run from a sealed memory file (or, as the fallback, from a
// private scratch folder), never from a file that other processes share.
#include "core/CompilerImage.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/ChildProcess.h"
#include "tests/testsupport/TempHome.h"

namespace {

namespace fs = std::filesystem;
using Placement = CompilerImage::Placement;

std::span<const unsigned char> Bytes(const std::string& text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// A stand-in compiler that says who it is; the padding makes it larger than a pipe's buffer.
std::string Compiler(const std::string& name) {
  return "#!/bin/sh\necho " + name + " \"$@\"\nexit 0\n#" + std::string(70000, 'x') + "\n";
}

// Runs the image's compiler with one argument and returns what it printed.
std::string RunCompiler(CompilerImage& image, const std::string& argument) {
  std::string path;
  if (!image.GetPath(path)) return "<no path>";
  std::string output;
  ChildProcessResult run = RunChildProcess(
      {path, argument}, [&output](std::string_view chunk) { output += chunk; }, {},
      image.InheritedFd());
  if (run.outcome != ChildProcessResult::Exited || run.exitStatus != 0) return "<did not run>";
  return output;
}

class CompilerImageTest : public ::testing::Test {
 protected:
  // Everything in the data folder (the maker folder included), recursively.
  std::size_t DataFolderEntries() const {
    std::size_t n = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(home_.DataHome(), ec), end; !ec && it != end;
         it.increment(ec))
      ++n;
    return n;
  }
  TempHome home_;
};

TEST_F(CompilerImageTest, MemoryFileRunsAndLeavesNothingOnDisk) {
  const std::string block = Compiler("memory");
  std::string path;
  {
    CompilerImage image(Bytes(block));
    EXPECT_EQ(RunCompiler(image, "a.html"), "memory a.html\n");
    ASSERT_TRUE(image.GetPath(path));
    EXPECT_EQ(path.rfind("/proc/self/fd/", 0), 0u) << path;
    EXPECT_GE(image.InheritedFd(), 0);
    // Sealed: not even this process can change what the next job runs.
    const int writable = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (writable >= 0) {
      EXPECT_EQ(::write(writable, "x", 1), -1);
      ::close(writable);
    }
    EXPECT_EQ(RunCompiler(image, "again"), "memory again\n");
  }
  EXPECT_EQ(DataFolderEntries(), 0u);
}

TEST_F(CompilerImageTest, FileFallbackLivesInAPrivateFolderAndGoesWithTheImage) {
  const std::string block = Compiler("file");
  std::string path;
  {
    CompilerImage image(Bytes(block), Placement::kFile);
    EXPECT_EQ(RunCompiler(image, "b.html"), "file b.html\n");
    ASSERT_TRUE(image.GetPath(path));
    EXPECT_EQ(image.InheritedFd(), -1);
    EXPECT_EQ(fs::path(path).parent_path().parent_path(), fs::path(home_.MakerFolder()));
    EXPECT_EQ(ReadFile(path), block);
    struct stat info {};
    ASSERT_EQ(::stat(fs::path(path).parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
  }
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(home_.ScratchFolders().empty());
}

// Two front ends (or two tests) with different compilers side by side: neither sees, replaces or
// removes the other's, and the latest one is Current() while it lives.
TEST_F(CompilerImageTest, InstancesSideBySideNeverMeet) {
  for (Placement placement : {Placement::kMemoryFile, Placement::kFile}) {
    const std::string older = Compiler("older"), newer = Compiler("newer");
    auto first = std::make_unique<CompilerImage>(Bytes(older), placement);
    EXPECT_EQ(RunCompiler(*first, "1"), "older 1\n");
    {
      CompilerImage second(Bytes(newer), placement);
      EXPECT_EQ(CompilerImage::Current(), &second);
      EXPECT_EQ(RunCompiler(second, "2"), "newer 2\n");
      EXPECT_EQ(RunCompiler(*first, "3"), "older 3\n");
    }
    EXPECT_EQ(CompilerImage::Current(), first.get());
    EXPECT_EQ(RunCompiler(*first, "4"), "older 4\n");
    first.reset();
    EXPECT_EQ(CompilerImage::Current(), nullptr);
  }
}

TEST_F(CompilerImageTest, NoPlaceForAFileMeansNoPath) {
  // The data folder is a file, so no scratch folder can be made for the fallback.
  WriteFile(home_.Path() + "/blocked", "x");
  ::setenv("XDG_DATA_HOME", (home_.Path() + "/blocked").c_str(), 1);
  const std::string block = Compiler("x");
  CompilerImage image(Bytes(block), Placement::kFile);
  std::string path = "unchanged";
  EXPECT_FALSE(image.GetPath(path));
  EXPECT_EQ(path, "unchanged");
  // The memory file needs no folder at all.
  CompilerImage memory(Bytes(block));
  EXPECT_TRUE(memory.GetPath(path));
}

TEST_F(CompilerImageTest, EmbeddedBlockIsTheBuiltCompilerAndRunsEitherWay) {
  std::span<const unsigned char> block = CompilerImage::EmbeddedBlock();
  std::string built = ReadFile(FOLIOPORT_MOBIC);
  ASSERT_FALSE(built.empty());
  ASSERT_EQ(block.size(), built.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data()), block.size()), built);

  for (Placement placement : {Placement::kMemoryFile, Placement::kFile}) {
    CompilerImage image(block, placement);
    std::string path;
    ASSERT_TRUE(image.GetPath(path));
    std::string output;
    ChildProcessResult run = RunChildProcess(
        {path, "-unknown"}, [&output](std::string_view chunk) { output += chunk; }, {},
        image.InheritedFd());
    EXPECT_EQ(run.outcome, ChildProcessResult::Exited);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_NE(output.find("usage: folioport-mobic"), std::string::npos) << output;
  }
}

}  // namespace
