// An exclusive advisory lock on a file (flock), held for the lifetime of the object.
//
// The lock belongs to the open file description, so it is released when the object is destroyed
// or the process ends, however it ends. Between processes a second Acquire() waits; within one
// process each FileLock opens its own description, so two objects exclude each other as well.
#pragma once

#include <string>

class FileLock {
 public:
  FileLock() = default;
  FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock() { Release(); }

  // Opens (creating it) the file at `path` and waits until the lock is ours.
  static FileLock Acquire(const std::string& path);
  // As Acquire, but gives up at once when another holder has the lock.
  static FileLock TryAcquire(const std::string& path);

  bool IsHeld() const { return fd_ >= 0; }
  void Release();

 private:
  static FileLock Lock(const std::string& path, bool wait);
  int fd_ = -1;
};
