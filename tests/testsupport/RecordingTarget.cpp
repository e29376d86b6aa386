/*
 * Forwards runner notifications into a CNotifyQueue whose handler is Handle, so the recording
 * happens on whichever thread pumps the queue through RunUntilBatchFinished. Handle keeps the text
 * behind pointer payloads, applies status and output-path changes to the optional JobArray, then
 * appends to notifications and calls onNotification.
 */
#include "tests/testsupport/RecordingTarget.h"

#include "core/HResult.h"

RecordingTarget::RecordingTarget(JobArray* jobs)
    : jobs_(jobs), queue_([this](uint32_t code, uintptr_t wParam, intptr_t lParam) {
        Handle(code, wParam, lParam);
      }) {}

void RecordingTarget::Send(uint32_t code, uintptr_t wParam, intptr_t lParam) {
  queue_.Send(code, wParam, lParam);
}

void RecordingTarget::Post(uint32_t code, uintptr_t wParam, intptr_t lParam) {
  queue_.Post(code, wParam, lParam);
}

void RecordingTarget::RunUntilBatchFinished() {
  queue_.RunUntil([](uint32_t code) { return code == WM_BATCH_FINISHED; });
}

void RecordingTarget::Handle(uint32_t code, uintptr_t wParam, intptr_t lParam) {
  RecordedNotification n{code, wParam, lParam, {}};
  if (code == WM_JOB_OUTPUT || code == WM_JOB_DETAIL) {
    // Copying the text and zeroing wParam lets recorded notifications be compared with operator==
    // across runs.
    n.path = reinterpret_cast<const char*>(wParam);
    n.wParam = 0;  // the pointer itself is meaningless after the handler
  }
  // The file list's changes to the job records.
  if (jobs_) {
    switch (code) {
      case WM_JOB_STARTED:
        jobs_->At(wParam).status = Converting;
        break;
      case WM_JOB_OUTPUT:
        // The job index travels in lParam here because wParam carries the text pointer.
        jobs_->At(static_cast<std::size_t>(lParam)).outputPath = n.path;
        break;
      case WM_JOB_FINISHED:
        // An E_ABORT result leaves the status as earlier notifications set it.
        if (static_cast<HRESULT>(lParam) != E_ABORT)
          jobs_->At(wParam).status =
              IsSuccessCode(static_cast<HRESULT>(lParam)) ? Succeeded : Failed;
        break;
      case WM_JOB_STOPPED:
        jobs_->At(wParam).status = Ready;
        break;
      default:
        break;
    }
  }
  // The job array is updated first, so onNotification sees the changed records.
  notifications.push_back(n);
  if (onNotification) onNotification(n);
}

std::vector<RecordedNotification> RecordingTarget::WithoutProgress() const {
  std::vector<RecordedNotification> result;
  for (const auto& n : notifications)
    if (n.code != WM_JOB_PROGRESS) result.push_back(n);
  return result;
}

std::string DescribeNotification(const RecordedNotification& n) {
  // A notification with code 5, wParam 0, lParam 3 and path "a.pdf" gives "5(0,3,a.pdf)", and
  // without a path "5(0,3)".
  return std::to_string(n.code) + "(" + std::to_string(n.wParam) + "," + std::to_string(n.lParam) +
         (n.path.empty() ? "" : "," + n.path) + ")";
}
