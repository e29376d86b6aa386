// A notification target that records every runner notification and applies the job-record
// changes the file list makes, on the test's own thread.
//
// The test thread constructs it, starts a batch, then calls RunBatch...() helpers that pump the
// queue until WM_BATCH_FINISHED arrives. Send() from the worker blocks until the test thread has
// handled it, exactly as the GUI's blocking delivery does.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/CNotifyQueue.h"
#include "core/ConversionJob.h"

struct RecordedNotification {
  uint32_t code;
  uintptr_t wParam;
  intptr_t lParam;
  std::string path;  // WM_JOB_OUTPUT and WM_JOB_DETAIL: the text the pointer named when handled
  bool operator==(const RecordedNotification&) const = default;
};

class RecordingTarget final : public INotifyTarget {
 public:
  explicit RecordingTarget(JobArray* jobs = nullptr);

  void Send(uint32_t code, uintptr_t wParam, intptr_t lParam) override;
  void Post(uint32_t code, uintptr_t wParam, intptr_t lParam) override;

  // Handles notifications until WM_BATCH_FINISHED.
  void RunUntilBatchFinished();

  // Runs after the list's own changes for every handled notification (on the test thread).
  std::function<void(const RecordedNotification&)> onNotification;

  std::vector<RecordedNotification> notifications;
  // The notifications without WM_JOB_PROGRESS, whose count depends on the page count.
  std::vector<RecordedNotification> WithoutProgress() const;

 private:
  void Handle(uint32_t code, uintptr_t wParam, intptr_t lParam);

  JobArray* jobs_;
  CNotifyQueue queue_;
};

std::string DescribeNotification(const RecordedNotification& n);
