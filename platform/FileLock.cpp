/*
 * Takes an exclusive flock lock on a file it opens, creating the file if needed. Lock fills fd_
 * only after flock succeeds, and Release unlocks and closes it, so fd_ is -1 whenever no lock is
 * held.
 */
#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FileLock FileLock::Acquire(const std::string& path) { return Lock(path, true); }

FileLock FileLock::TryAcquire(const std::string& path) { return Lock(path, false); }

FileLock FileLock::Lock(const std::string& path, bool wait) {
  FileLock lock;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return lock;
  int result;
  do {
    // Without LOCK_NB the call sleeps until the holder lets go; an interrupted call is tried
    // again.
    result = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    ::close(fd);
    return lock;
  }
  lock.fd_ = fd;
  return lock;
}

void FileLock::Release() {
  if (fd_ >= 0) {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
  }
}
