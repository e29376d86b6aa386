/*
 * Exercises the exclusive file lock: a second holder is refused while the first holds it, moving
 * the lock object carries the hold with it, and the lock is freed by Release or by the holding
 * process ending. The cross-process case forks a child that takes the lock and reports back
 * through a pipe before the parent tries for it.
 */
#include "platform/FileLock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/testsupport/TempHome.h"

TEST(FileLock, SecondHolderIsExcludedUntilTheFirstReleases) {
  TempHome home;
  const std::string path = home.Path() + "/lock";
  FileLock first = FileLock::Acquire(path);
  ASSERT_TRUE(first.IsHeld());
  EXPECT_FALSE(FileLock::TryAcquire(path).IsHeld());

  // The moved-from object no longer holds the lock, but the hold itself passes to the new object,
  // so others are still excluded.
  FileLock moved = std::move(first);
  EXPECT_FALSE(first.IsHeld());
  EXPECT_FALSE(FileLock::TryAcquire(path).IsHeld());

  moved.Release();
  EXPECT_TRUE(FileLock::TryAcquire(path).IsHeld());
}

TEST(FileLock, ReleasedWhenTheHoldingProcessEnds) {
  TempHome home;
  const std::string path = home.Path() + "/lock";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  // The child writes one byte, 1 if it got the lock, so the parent tests exclusion only after the
  // child really holds it.
  if (child == 0) {
    FileLock lock = FileLock::Acquire(path);
    char byte = lock.IsHeld() ? 1 : 0;
    (void)!::write(ready[1], &byte, 1);
    ::usleep(200 * 1000);
    ::_exit(0);  // no release: the end of the process frees the lock
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 1);
  EXPECT_FALSE(FileLock::TryAcquire(path).IsHeld());
  // Acquire blocks, unlike TryAcquire, so it returns only after the child exits about 200 ms
  // later.
  FileLock waited = FileLock::Acquire(path);  // waits for the child's end
  EXPECT_TRUE(waited.IsHeld());
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST(FileLock, UnopenableFileIsNotHeld) {
  EXPECT_FALSE(FileLock::Acquire("/nonexistent-folder/lock").IsHeld());
}
