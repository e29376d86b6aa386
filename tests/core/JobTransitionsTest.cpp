// The job-status transitions every front end applies, and the notification queue that carries
// the runner's notifications to them.
#include "core/JobTransitions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/CNotifyQueue.h"
#include "core/ConversionResult.h"
#include "core/INotifyTarget.h"

namespace {

TEST(JobTransitions, EachResultEndsAJobInItsStatus) {
  // S_OK and 1 both end in Succeeded. Password errors end in PasswordNeeded, other errors in
  // Failed. E_ABORT leaves the job Converting.
  const struct {
    HRESULT result;
    int32_t status;
  } cases[] = {
      {S_OK, Succeeded},
      {1, Succeeded},
      {E_FAIL, Failed},
      {E_PDF_OPEN_FAILED, Failed},
      {E_PDF_COPY_FORBIDDEN, Failed},
      {E_NO_CONTENT, Failed},
      {E_OUTPUT_FOLDER_NOT_WRITABLE, Failed},
      {E_CONVERSION_CRASHED, Failed},
      {E_PDF_PASSWORD_NEEDED, PasswordNeeded},
      {E_PDF_WRONG_PASSWORD, PasswordNeeded},
      {E_ABORT, Converting},  // until WM_JOB_STOPPED
  };
  for (const auto& c : cases) {
    JobArray jobs;
    jobs.Append(ConversionJob{"a.pdf"});
    // The job is moved to Converting first, the state in which a finish arrives.
    ApplyJobNotification(jobs, WM_JOB_STARTED, 0, 0);
    // ApplyJobNotification returns the index of the job it changed, here 0, or -1 when it changed
    // none.
    EXPECT_EQ(ApplyJobNotification(jobs, WM_JOB_FINISHED, 0, c.result), 0);
    EXPECT_EQ(jobs.At(0).status, c.status) << DescribeConversionResult(c.result);
    EXPECT_EQ(jobs.At(0).result, c.result);
  }
}

TEST(JobTransitions, NotificationsFillTheRecordOfTheirJobOnly) {
  JobArray jobs;
  jobs.Append(ConversionJob{"a.pdf"});
  jobs.Append(ConversionJob{"b.pdf"});
  // Job 1 carries an earlier outcome, so the test can show that STARTED clears it.
  jobs.Modify(1, [](ConversionJob& job) {
    job.status = Failed;
    job.outputPath = "/old/book.epub";
    job.detail = "old cause";
  });
  const std::string book = "/books/b.epub", cause = "No space left on device";
  // STARTED, PAGES, FINISHED and STOPPED take the job index in wParam. OUTPUT and DETAIL take it
  // in lParam, because their wParam points at the text.
  EXPECT_EQ(ApplyJobNotification(jobs, WM_JOB_STARTED, 1, 0), 1);
  EXPECT_EQ(jobs.At(1).status, Converting);
  EXPECT_TRUE(jobs.At(1).outputPath.empty());  // a new attempt forgets the last one's outcome
  EXPECT_TRUE(jobs.At(1).detail.empty());
  EXPECT_EQ(ApplyJobNotification(jobs, WM_JOB_PAGES, 1, 12), 1);
  EXPECT_EQ(ApplyJobNotification(jobs, WM_JOB_OUTPUT, reinterpret_cast<uintptr_t>(book.c_str()), 1),
            1);
  EXPECT_EQ(
      ApplyJobNotification(jobs, WM_JOB_DETAIL, reinterpret_cast<uintptr_t>(cause.c_str()), 1), 1);
  EXPECT_EQ(jobs.At(1).pages, 12);
  EXPECT_EQ(jobs.At(1).outputPath, book);
  EXPECT_EQ(jobs.At(1).detail, cause);
  EXPECT_EQ(jobs.At(0).status, Ready);
  EXPECT_TRUE(jobs.At(0).outputPath.empty());
  // A stop puts the job back, whatever its result.
  ApplyJobNotification(jobs, WM_JOB_FINISHED, 1, S_OK);
  EXPECT_EQ(ApplyJobNotification(jobs, WM_JOB_STOPPED, 1, 0), 1);
  EXPECT_EQ(jobs.At(1).status, Ready);
  // Notifications that change no job, and indices past the end.
  EXPECT_EQ(ApplyJobNotification(jobs, WM_JOB_PROGRESS, 1, 50), -1);
  EXPECT_EQ(ApplyJobNotification(jobs, WM_BATCH_FINISHED, 0, 0), -1);
  EXPECT_EQ(ApplyJobNotification(jobs, WM_JOB_STARTED, 2, 0), -1);
  EXPECT_EQ(ApplyJobNotification(jobs, WM_JOB_OUTPUT, reinterpret_cast<uintptr_t>(book.c_str()), 5),
            -1);
}

TEST(JobTransitions, OnlyEndedJobsAreGivenPasswordsOrRequeued) {
  // Supplying or declining a password works only on PasswordNeeded jobs. Requeueing works on any
  // ended job, never on Ready or Converting.
  const struct {
    int32_t status;
    bool supply, decline, requeue;
  } cases[] = {
      {Ready, false, false, false},       {Converting, false, false, false},
      {Succeeded, false, false, true},    {Failed, false, false, true},
      {PasswordNeeded, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // Action 0 supplies a password, 1 declines it and 2 requeues, each on a fresh one-job array.
    for (int action = 0; action < 3; ++action) {
      JobArray jobs;
      jobs.Append(ConversionJob{"a.pdf", c.status, "/b/a.epub"});
      std::size_t marked = 99;
      bool changed = false;
      int32_t expected = c.status;
      if (action == 0) {
        changed = SupplyPassword(jobs, 0, "pw");
        EXPECT_EQ(changed, c.supply);
        if (changed) expected = Ready;
        EXPECT_EQ(jobs.At(0).password, changed ? "pw" : "");
      } else if (action == 1) {
        changed = DeclinePassword(jobs, 0);
        EXPECT_EQ(changed, c.decline);
        if (changed) expected = Failed;
      } else {
        changed = RequeueJob(jobs, 0);
        EXPECT_EQ(changed, c.requeue);
        if (changed) {
          expected = Ready;
          EXPECT_TRUE(jobs.At(0).outputPath.empty());
        }
      }
      EXPECT_EQ(jobs.At(0).status, expected) << action;
      // Ready again means the running batch is told; a declined password is final.
      EXPECT_EQ(jobs.TakeRequeued(marked), changed && expected == Ready) << action;
      // attempt goes up only when a call returns the job to Ready, so it is 1 after a granted
      // supply or requeue and 0 otherwise.
      EXPECT_EQ(jobs.At(0).attempt, changed && expected == Ready ? 1 : 0) << action;
    }
  }
  // Any index past the end is refused, even on an empty array.
  JobArray empty;
  EXPECT_FALSE(RequeueJob(empty, 0));
  EXPECT_FALSE(SupplyPassword(empty, 3, "pw"));
}

TEST(NotifyQueue, SendsFromManyThreadsAreHandledOnTheOwnerThreadInTurn) {
  const std::thread::id owner = std::this_thread::get_id();
  std::atomic<int> wakeups{0};
  int handled = 0;
  bool otherThread = false;
  std::vector<uintptr_t> finishedBy;
  CNotifyQueue queue(
      [&](uint32_t code, uintptr_t wParam, intptr_t) {
        otherThread = otherThread || std::this_thread::get_id() != owner;
        ++handled;
        if (code == WM_JOB_FINISHED) finishedBy.push_back(wParam);
      },
      [&] { ++wakeups; });
  // Four senders each post 50 PROGRESS, send 50 STARTED and one FINISHED: 4 × (2 × 50 + 1) = 404
  // handled messages, all on the owner thread.
  constexpr int kSenders = 4, kEach = 50;
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s)
    senders.emplace_back([&queue, s] {
      for (int i = 0; i < kEach; ++i) {
        queue.Post(WM_JOB_PROGRESS, static_cast<uintptr_t>(s), i);
        queue.Send(WM_JOB_STARTED, static_cast<uintptr_t>(s), 0);
      }
      queue.Send(WM_JOB_FINISHED, static_cast<uintptr_t>(s), 0);
    });
  std::atomic<int> ended{0};
  // Once every sender has finished, the watcher sets ended and wakes the queue, so HandleUntil
  // checks its condition again and returns.
  std::thread watcher([&] {
    for (std::thread& sender : senders) sender.join();
    ended = 1;
    queue.Wake();
  });
  queue.HandleUntil([&] { return ended.load() != 0; });
  watcher.join();
  EXPECT_FALSE(otherThread);
  EXPECT_EQ(handled, kSenders * (2 * kEach + 1));
  EXPECT_EQ(finishedBy.size(), static_cast<std::size_t>(kSenders));
  // The wake-up hook asks for a pump, not for every message: nobody pumped, so one request
  // stood for all of them.
  EXPECT_EQ(wakeups.load(), 1);
  // Pump handles what is queued and clears the pending wake-up request, so the next Post asks
  // again.
  queue.Pump();
  queue.Post(WM_BATCH_FINISHED, 0, 0);
  EXPECT_EQ(wakeups.load(), 2);  // after a pump began, the next arrival asks again
  queue.Pump();
  EXPECT_EQ(handled, kSenders * (2 * kEach + 1) + 1);
}

}  // namespace
