/*
 * Carries notifications from worker threads to the owner thread. Send queues a pointer to a
 * Message on the sender's stack and waits on handled_ until the owner marks it handled; Post
 * queues a copy and returns at once. The owner drains the queue through RunUntil, Pump or
 * HandleUntil, all of which use HandleOne. HandleOne releases the lock around the handler so
 * senders can queue meanwhile. pumpAsked_ limits the wake-up hook to one call until the next Pump
 * begins.
 */
#include "core/CNotifyQueue.h"

#include <utility>

CNotifyQueue::CNotifyQueue(Handler handler, std::function<void()> wakeup)
    : handler_(std::move(handler)),
      wakeup_(std::move(wakeup)),
      owner_(std::this_thread::get_id()) {}

void CNotifyQueue::Arrived(std::unique_lock<std::mutex>& lock) {
  arrived_.notify_all();
  // Two posts before any Pump call the hook only once.
  const bool wake = wakeup_ && !pumpAsked_;
  pumpAsked_ = pumpAsked_ || wake;
  lock.unlock();
  if (wake) wakeup_();
}

void CNotifyQueue::Send(uint32_t code, uintptr_t wParam, intptr_t lParam) {
  // Waiting here would deadlock, since only the owner thread handles messages.
  if (std::this_thread::get_id() == owner_) {
    handler_(code, wParam, lParam);
    return;
  }
  Message message{code, wParam, lParam, true, false};
  std::unique_lock lock(mutex_);
  sent_.push_back(&message);
  Arrived(lock);
  lock.lock();
  // The message lives on this stack frame, so Send must not return before the owner sets handled.
  handled_.wait(lock, [&] { return message.handled; });
}

void CNotifyQueue::Post(uint32_t code, uintptr_t wParam, intptr_t lParam) {
  std::unique_lock lock(mutex_);
  posted_.push_back(Message{code, wParam, lParam, false, false});
  Arrived(lock);
}

void CNotifyQueue::HandleOne(std::unique_lock<std::mutex>& lock) {
  if (!sent_.empty()) {
    Message* message = sent_.front();
    sent_.pop_front();
    lock.unlock();
    handler_(message->code, message->wParam, message->lParam);
    lock.lock();
    // The sender may leave Send() and drop the message from now on.
    message->handled = true;
    handled_.notify_all();
    return;
  }
  Message message = posted_.front();
  posted_.pop_front();
  lock.unlock();
  handler_(message.code, message.wParam, message.lParam);
  lock.lock();
}

void CNotifyQueue::RunUntil(const std::function<bool(uint32_t code)>& done) {
  std::unique_lock lock(mutex_);
  for (;;) {
    arrived_.wait(lock, [&] { return HasMessages(); });
    // The code is read before HandleOne pops the message, taking a sent one first, as HandleOne
    // does.
    uint32_t code = !sent_.empty() ? sent_.front()->code : posted_.front().code;
    HandleOne(lock);
    if (done(code)) return;
  }
}

void CNotifyQueue::Pump() {
  std::unique_lock lock(mutex_);
  // The flag is cleared before draining, so a notification arriving during the drain calls the
  // hook again.
  pumpAsked_ = false;
  while (HasMessages()) HandleOne(lock);
}

void CNotifyQueue::HandleUntil(const std::function<bool()>& finished) {
  std::unique_lock lock(mutex_);
  for (;;) {
    arrived_.wait(lock, [&] { return HasMessages() || finished(); });
    // Returns only when finished() is true and nothing is queued.
    if (!HasMessages()) return;
    HandleOne(lock);
  }
}

void CNotifyQueue::Wake() {
  std::lock_guard lock(mutex_);
  arrived_.notify_all();
}
