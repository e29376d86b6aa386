// How the batch runner reports to the owner of the jobs.
//
// Send() returns only after the owner has handled the notification on its own thread, so the
// owner may change job records there while the worker waits. Post() queues the notification and
// returns at once.
#pragma once

#include <cstdint>

enum NotifyCode : uint32_t {
  WM_JOB_STARTED = 1536,     // sent: (job index, 0)
  WM_JOB_FINISHED = 1537,    // sent: (job index, HRESULT of Convert)
  WM_JOB_PROGRESS = 1538,    // posted: (job index, percent 0..100)
  WM_JOB_OUTPUT = 1539,      // sent: (pointer to the book's path as const char*, job index)
  WM_JOB_DETAIL = 1540,      // sent: (pointer to the failure's cause as const char*, job index)
  WM_BATCH_FINISHED = 1541,  // posted: (1 when the stop flag ended the batch, else 0; 0)
  WM_ACTIVATE_INSTANCE = 1792,
  WM_JOB_STOPPED = 1793,  // sent: (job index, 0)
};

class INotifyTarget {
 public:
  virtual ~INotifyTarget() = default;
  virtual void Send(uint32_t code, uintptr_t wParam, intptr_t lParam) = 0;
  virtual void Post(uint32_t code, uintptr_t wParam, intptr_t lParam) = 0;
};
