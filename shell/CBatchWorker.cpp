#include "shell/CBatchWorker.h"

#include <QMetaObject>

#include <memory>
#include <utility>

CBatchWorker::CBatchWorker(Handler handler, QObject* parent)
    : QObject(parent),
      handler_(std::move(handler)),
      queue_([this](uint32_t code, uintptr_t wParam,
                    intptr_t lParam) { handler_(this, code, wParam, lParam); },
             [this] {
               // Queued to this object: dropped by Qt if the object is gone before the event
               // loop runs it.
               QMetaObject::invokeMethod(
                   this, [this] { queue_.Pump(); }, Qt::QueuedConnection);
             }) {}

CBatchWorker::~CBatchWorker() { FinishDelivering(); }

void CBatchWorker::Start(JobArray* jobs, BatchOptions options) {
  thread_ = std::thread([this, jobs, options = std::move(options)]() mutable {
    {
      // The runner lives exactly as long as its batch.
      CConvertPDF runner(&queue_, jobs, std::move(options));
      runner.RunBatch();
    }
    ended_ = true;
    queue_.Wake();
  });
}

bool CBatchWorker::IsRunning() const { return thread_.joinable() && !ended_; }

bool CBatchWorker::WaitForEnd(std::chrono::milliseconds timeout) {
  if (!thread_.joinable()) return true;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!ended_) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  thread_.join();
  return true;
}

void CBatchWorker::FinishDelivering() {
  if (!thread_.joinable()) return;
  queue_.HandleUntil([this] { return ended_.load(); });
  if (thread_.joinable()) thread_.join();  // a handler may have joined it already
}
