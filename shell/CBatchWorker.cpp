#include "shell/CBatchWorker.h"

#include <QMetaObject>

#include <memory>
#include <utility>

CBatchWorker::CBatchWorker(Handler handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)), guiThread_(std::this_thread::get_id()) {}

CBatchWorker::~CBatchWorker() { FinishDelivering(); }

void CBatchWorker::Start(JobArray* jobs, BookMakerFactory factory) {
  thread_ = std::thread([this, jobs, factory = std::move(factory)]() mutable {
    {
      // The runner lives exactly as long as its batch.
      auto runner = std::make_unique<CConvertPDF>(this, jobs, std::move(factory));
      runner->RunBatch();
    }
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  });
}

bool CBatchWorker::IsRunning() const {
  std::lock_guard lock(mutex_);
  return thread_.joinable() && !ended_;
}

bool CBatchWorker::WaitForEnd(std::chrono::milliseconds timeout) {
  if (!thread_.joinable()) return true;
  {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [this] { return ended_; })) return false;
  }
  if (thread_.joinable()) thread_.join();
  return true;
}

void CBatchWorker::FinishDelivering() {
  if (!thread_.joinable()) return;
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return ended_ || !sent_.empty() || !posted_.empty(); });
    if (!DeliverOne(lock) && ended_) break;
  }
  lock.unlock();
  if (thread_.joinable()) thread_.join();  // a handler may have joined it already
}

void CBatchWorker::Send(uint32_t code, uintptr_t wParam, intptr_t lParam) {
  if (std::this_thread::get_id() == guiThread_) {
    handler_(this, code, wParam, lParam);
    return;
  }
  Message message{code, wParam, lParam};
  std::unique_lock lock(mutex_);
  sent_.push_back(&message);
  ScheduleDelivery();
  changed_.wait(lock, [&] { return message.handled; });
}

void CBatchWorker::Post(uint32_t code, uintptr_t wParam, intptr_t lParam) {
  std::lock_guard lock(mutex_);
  posted_.push_back(Message{code, wParam, lParam});
  ScheduleDelivery();
}

void CBatchWorker::ScheduleDelivery() {
  changed_.notify_all();  // a GUI thread inside FinishDelivering picks it up at once
  if (deliveryScheduled_) return;
  deliveryScheduled_ = true;
  // Queued to this object: dropped by Qt if the object is gone before the event loop runs it.
  QMetaObject::invokeMethod(this, &CBatchWorker::Deliver, Qt::QueuedConnection);
}

void CBatchWorker::Deliver() {
  std::unique_lock lock(mutex_);
  deliveryScheduled_ = false;
  while (DeliverOne(lock)) {
  }
}

bool CBatchWorker::DeliverOne(std::unique_lock<std::mutex>& lock) {
  if (!sent_.empty()) {
    Message* message = sent_.front();
    sent_.pop_front();
    lock.unlock();
    handler_(this, message->code, message->wParam, message->lParam);
    lock.lock();
    message->handled = true;  // the worker may leave Send() and drop the message from now on
    changed_.notify_all();
    return true;
  }
  if (!posted_.empty()) {
    Message message = posted_.front();
    posted_.pop_front();
    lock.unlock();
    handler_(this, message.code, message.wParam, message.lParam);
    lock.lock();
    return true;
  }
  return false;
}
