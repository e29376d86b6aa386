#include "platform/ChildProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <string>

TEST(ChildProcess, DrainsOutputAndReportsExitStatus) {
  std::string output;
  ChildProcessResult result =
      RunChildProcess({"/bin/sh", "-c", "echo out; echo err >&2; exit 3"},
                      [&](std::string_view chunk) { output.append(chunk); });
  EXPECT_EQ(result.outcome, ChildProcessResult::Exited);
  EXPECT_EQ(result.exitStatus, 3);
  EXPECT_NE(output.find("out\n"), std::string::npos);
  EXPECT_NE(output.find("err\n"), std::string::npos);
}

TEST(ChildProcess, OutputLargerThanThePipeNeverBlocksTheChild) {
  // 4 MiB is far beyond a pipe's buffer; a reader that waited before draining would hang.
  std::size_t total = 0;
  ChildProcessResult result =
      RunChildProcess({"/bin/sh", "-c", "head -c 4194304 /dev/zero; head -c 1000 /dev/zero >&2"},
                      [&](std::string_view chunk) { total += chunk.size(); });
  EXPECT_EQ(result.outcome, ChildProcessResult::Exited);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(total, 4194304u + 1000u);
}

TEST(ChildProcess, StandardInputIsAtEndOfFile) {
  std::string output;
  ChildProcessResult result =
      RunChildProcess({"/bin/cat"}, [&](std::string_view chunk) { output.append(chunk); });
  EXPECT_EQ(result.outcome, ChildProcessResult::Exited);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_TRUE(output.empty());
}

TEST(ChildProcess, ArgumentsAreNotInterpretedByAShell) {
  std::string output;
  RunChildProcess({"/bin/echo", "a b", "$HOME", "\"q\"", ";ls"},
                  [&](std::string_view chunk) { output.append(chunk); });
  EXPECT_EQ(output, "a b $HOME \"q\" ;ls\n");
}

TEST(ChildProcess, MissingProgramCouldNotStart) {
  for (const char* program : {"/nonexistent/compiler", "folioport-no-such-program", ""}) {
    ChildProcessResult result = RunChildProcess({program, "x"});
    EXPECT_EQ(result.outcome, ChildProcessResult::CouldNotStart) << program;
  }
}

// A stop kills the child with whatever it started, even when a grandchild holds the output
// pipe open (a child waited for until the pipe closes would wait for the grandchild too).
TEST(ChildProcess, StopKillsTheChildAndWhatItStarted) {
  std::atomic<int> asked{0};
  const auto start = std::chrono::steady_clock::now();
  ChildProcessResult result = RunChildProcess({"/bin/sh", "-c", "sleep 30 & sleep 30; echo never"},
                                              {}, [&asked] { return ++asked > 3; });
  EXPECT_TRUE(result.stopped);
  EXPECT_EQ(result.outcome, ChildProcessResult::Exited);
  EXPECT_EQ(result.exitStatus, 128 + SIGKILL);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));

  // Never asked to stop: runs to its end as before.
  std::string output;
  result = RunChildProcess(
      {"/bin/sh", "-c", "echo done"}, [&](std::string_view chunk) { output.append(chunk); },
      [] { return false; });
  EXPECT_FALSE(result.stopped);
  EXPECT_EQ(output, "done\n");
}
