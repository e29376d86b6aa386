// Runs a program as a child process with pipes, never through a shell.
//
// The child's standard input is a pipe whose write end we close at once (it reads end of file);
// its standard output and standard error share one pipe that is drained until the child and every
// process it left behind have closed it, so the child can never block on a full pipe. Then the
// child is waited for. Blocking; call it from a worker thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct ChildProcessResult {
  enum Outcome {
    Exited,         // started and ended; exitStatus is valid
    CouldNotStart,  // the program could not be executed (missing, not executable, ...)
    PipeFailed,     // the pipes could not be made; error holds errno
  };
  Outcome outcome = CouldNotStart;
  int exitStatus = -1;  // the exit code, or 128 + signal number when a signal ended it
  int error = 0;        // errno of the failure
};

// argv[0] is the program: a path (used as it is) or a bare name (searched in PATH). Every chunk
// the child writes is handed to `onOutput` (may be empty: the output is discarded).
ChildProcessResult RunChildProcess(const std::vector<std::string>& argv,
                                   const std::function<void(std::string_view)>& onOutput = {});
