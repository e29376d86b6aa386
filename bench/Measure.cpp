// Runs a program and prints its processor time (user + system, seconds) and peak resident set
// size (KiB) from wait4's resource usage: "folioport-measure program args..." → "0.2531 10240".
// With --wall first, the elapsed (wall-clock) seconds follow: "0.2531 10240 0.1402".
// posix_spawn starts the child without copying this process, so the peak is the program's own.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <fcntl.h>

#include <cstdio>
#include <cstring>
#include <ctime>

extern char** environ;

int main(int argc, char** argv) {
  const bool wall = argc > 1 && std::strcmp(argv[1], "--wall") == 0;
  if (wall) --argc, ++argv;
  if (argc < 2) {
    std::fprintf(stderr, "usage: folioport-measure [--wall] program [args...]\n");
    return 2;
  }
  timespec start{}, end{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t child;
  if (posix_spawnp(&child, argv[1], &actions, nullptr, argv + 1, environ) != 0) {
    std::perror(argv[1]);
    return 2;
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) < 0) {
    std::perror("wait4");
    return 2;
  }
  const double seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  clock_gettime(CLOCK_MONOTONIC, &end);
  if (wall) {
    const double elapsed = static_cast<double>(end.tv_sec - start.tv_sec) +
                           static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
    std::printf("%.4f %ld %.4f\n", seconds, usage.ru_maxrss, elapsed);
  } else {
    std::printf("%.4f %ld\n", seconds, usage.ru_maxrss);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
