/*
 * Writes byte buffers to open descriptors and to whole files with plain POSIX calls, reporting any
 * failure as false.
 */
#include "epub/FileOutput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

bool WriteAllBytes(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    // An interrupted write is retried; a write of zero bytes counts as failure, since retrying it
    // could loop forever.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool WriteWholeFile(const std::string& path, std::string_view bytes, CreateMode mode) {
  const int flags =
      O_WRONLY | O_CREAT | O_CLOEXEC | (mode == CreateMode::kExclusive ? O_EXCL : O_TRUNC);
  const int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) return false;
  bool written = WriteAllBytes(fd, bytes);
  // A failing close can report a lost write, so it fails the whole file too.
  if (::close(fd) != 0) written = false;
  return written;
}
