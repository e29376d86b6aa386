#include "tests/testsupport/RecordingTarget.h"

#include "core/JobTransitions.h"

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
    n.path = reinterpret_cast<const char*>(wParam);
    n.wParam = 0;  // the pointer itself is meaningless after the handler
  }
  // The job-record changes every owner of jobs makes.
  if (jobs_) ApplyJobNotification(*jobs_, code, wParam, lParam);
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
  return std::to_string(n.code) + "(" + std::to_string(n.wParam) + "," + std::to_string(n.lParam) +
         (n.path.empty() ? "" : "," + n.path) + ")";
}
