/*
 * Reads a process's start time from /proc, counts the processors this process may use, and sets
 * malloc's thresholds; each function stands alone.
 */
#include "platform/ProcessInfo.h"

#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>
#include <string_view>

std::optional<uint64_t> ProcessStartTime(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // A single read of at most 1024 bytes is taken as the whole stat line.
  char buffer[1024];
  ssize_t n;
  do {
    n = ::read(fd, buffer, sizeof buffer);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n <= 0) return std::nullopt;
  // The command name in parentheses may hold blanks and ")": the fields count from the last ")".
  std::string_view text(buffer, static_cast<std::size_t>(n));
  const std::size_t close = text.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  text.remove_prefix(close + 1);
  // After ")" come field 3 (state) ... field 22 (start time): skip 19 fields.
  for (int field = 3; field < 22; ++field) {
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) return std::nullopt;
    const std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) return std::nullopt;
    // The view is cut at the blank after the field, so the next pass skips blanks before finding
    // its own field; a line that ends too early gives nothing.
    text.remove_prefix(end);
  }
  const std::size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return std::nullopt;
  uint64_t ticks = 0;
  // from_chars reads the digits and stops at the next blank or the end; only a missing number
  // fails.
  const auto [end, error] = std::from_chars(text.data() + start, text.data() + text.size(), ticks);
  if (error != std::errc()) return std::nullopt;
  (void)end;
  return ticks;
}

int AvailableProcessorCount() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  // A failed affinity call or an empty mask falls back to the online count, and that count falls
  // back to 1.
  if (::sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) > 0)
    return CPU_COUNT(&cpus);
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

void KeepFreedMemoryForReuse() {
  ::mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  ::mallopt(M_TRIM_THRESHOLD, 32 * 1024 * 1024);
}
