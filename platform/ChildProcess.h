// Runs a program as a child process with pipes, never through a shell.
//
// The child's standard input is a pipe whose write end we close at once (it reads end of file);
// its standard output and standard error share one pipe that is drained until the child and every
// process it left behind have closed it, so the child can never block on a full pipe. Then the
// child is waited for. Blocking; call it from a worker thread. While it waits it asks `shouldStop`
// about ten times a second; when that answers true the child is killed with everything it
// started (SIGKILL to its own process group: the program is ours and keeps nothing worth a clean
// exit) and the call returns once it is gone.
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
  int exitStatus = -1;   // the exit code, or 128 + signal number when a signal ended it
  int error = 0;         // errno of the failure
  bool stopped = false;  // the child was killed because `shouldStop` answered true
};

// argv[0] is the program: a path (used as it is) or a bare name (searched in PATH). Every chunk
// the child writes is handed to `onOutput` (may be empty: the output is discarded).
// `inheritFd`, when not -1, stays open in the child under its number (a program run as
// /proc/self/fd/<n>, which a script interpreter opens again after the exec).
ChildProcessResult RunChildProcess(const std::vector<std::string>& argv,
                                   const std::function<void(std::string_view)>& onOutput = {},
                                   const std::function<bool()>& shouldStop = {},
                                   int inheritFd = -1);
