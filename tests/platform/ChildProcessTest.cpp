#include "platform/ChildProcess.h"

#include <gtest/gtest.h>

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
