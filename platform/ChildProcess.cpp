#include "platform/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace {

// Closes a descriptor once, whatever path leaves the scope.
class Fd {
 public:
  Fd() = default;
  ~Fd() { Close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int* Address() { return &fd_; }
  int Get() const { return fd_; }
  void Reset(int fd) {
    Close();
    fd_ = fd;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

bool MakePipe(Fd& readEnd, Fd& writeEnd) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  readEnd.Reset(ends[0]);
  writeEnd.Reset(ends[1]);
  return true;
}

// posix_spawn file actions and attributes, destroyed on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
};

}  // namespace

ChildProcessResult RunChildProcess(const std::vector<std::string>& argv,
                                   const std::function<void(std::string_view)>& onOutput,
                                   const std::function<bool()>& shouldStop, int inheritFd) {
  ChildProcessResult result;
  if (argv.empty() || argv.front().empty()) return result;

  Fd inputRead, inputWrite, outputRead, outputWrite;
  if (!MakePipe(inputRead, inputWrite) || !MakePipe(outputRead, outputWrite)) {
    result.outcome = ChildProcessResult::PipeFailed;
    result.error = errno;
    return result;
  }

  // The pipes are close-on-exec; dup2 in the child gives the three standard handles copies
  // without that flag, so the child inherits exactly those.
  SpawnSetup setup;
  // The child leads a process group of its own, so that a stop can end it with everything it
  // started.
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&setup.attributes, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, inputRead.Get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, outputWrite.Get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, outputWrite.Get(), STDERR_FILENO);
  // dup2 onto itself clears close-on-exec in the child only (glibc 2.29 and later).
  if (inheritFd >= 0) posix_spawn_file_actions_adddup2(&setup.actions, inheritFd, inheritFd);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  const bool bareName = argv.front().find('/') == std::string::npos;
  int error =
      bareName
          ? posix_spawnp(&pid, args[0], &setup.actions, &setup.attributes, args.data(), environ)
          : posix_spawn(&pid, args[0], &setup.actions, &setup.attributes, args.data(), environ);
  // Our copies of the child's ends go now: the drain below ends when the child closes its own.
  inputRead.Close();
  outputWrite.Close();
  inputWrite.Close();
  if (error != 0) {
    result.outcome = ChildProcessResult::CouldNotStart;
    result.error = error;
    return result;
  }

  constexpr int kStopCheckMilliseconds = 100;
  char buffer[4096];
  for (;;) {
    if (shouldStop && shouldStop()) {
      // The whole process group: whatever the child started goes too, and nothing keeps the
      // pipe open, so the wait below is short.
      ::kill(-pid, SIGKILL);
      result.stopped = true;
      break;
    }
    pollfd ready{outputRead.Get(), POLLIN, 0};
    const int polled = ::poll(&ready, 1, shouldStop ? kStopCheckMilliseconds : -1);
    if (polled < 0 && errno != EINTR) break;
    if (polled <= 0) continue;
    ssize_t n = ::read(outputRead.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (onOutput) onOutput(std::string_view(buffer, static_cast<std::size_t>(n)));
  }

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      result.outcome = ChildProcessResult::Exited;
      result.error = errno;
      return result;
    }
  }
  result.outcome = ChildProcessResult::Exited;
  if (WIFEXITED(status))
    result.exitStatus = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.exitStatus = 128 + WTERMSIG(status);
  // glibc reports a failed exec as exit status 127 of a started child.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127 && ::access(args[0], X_OK) != 0 && !bareName)
    result.outcome = ChildProcessResult::CouldNotStart;
  return result;
}
