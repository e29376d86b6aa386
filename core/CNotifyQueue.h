// The one notification queue between the batch runner's worker threads and the owner of the
// jobs: folioport-cli and the tests pump it themselves, the desktop program lets its event loop
// pump it (the wake-up hook schedules that).
//
// The owner thread (the one that constructed the queue) runs the handler; Send() from another
// thread blocks until the owner has run the handler for it, Post() only queues. Sent
// notifications are handled before posted ones. Called from the owner thread itself, Send()
// handles the notification at once (there is nobody else to wait for). Owns only its queued
// messages; the handler and the wake-up hook belong to the caller.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "core/INotifyTarget.h"

class CNotifyQueue final : public INotifyTarget {
 public:
  using Handler = std::function<void(uint32_t code, uintptr_t wParam, intptr_t lParam)>;

  // The handler runs on the thread that constructed the queue (the owner thread). `wakeup`, when
  // given, is called on the sending thread when a notification arrives and no pump has been
  // asked for since the last one began: the owner's event loop should call Pump() soon. It must
  // not call into the queue.
  explicit CNotifyQueue(Handler handler, std::function<void()> wakeup = {});

  void Send(uint32_t code, uintptr_t wParam, intptr_t lParam) override;
  void Post(uint32_t code, uintptr_t wParam, intptr_t lParam) override;

  // Owner thread: handles notifications until `done` returns true after a handled one.
  void RunUntil(const std::function<bool(uint32_t code)>& done);
  // Owner thread: handles whatever is queued now, without waiting.
  void Pump();
  // Owner thread: handles notifications as they come until `finished` answers true and nothing
  // is queued. `finished` is asked under the queue's lock after each notification and after
  // each Wake(), so whoever changes what it reads must call Wake() afterwards.
  void HandleUntil(const std::function<bool()>& finished);
  // Any thread: a waiting HandleUntil asks its `finished` again.
  void Wake();

 private:
  struct Message {
    uint32_t code;
    uintptr_t wParam;
    intptr_t lParam;
    bool sent;
    bool handled;
  };
  bool HasMessages() const { return !sent_.empty() || !posted_.empty(); }
  void HandleOne(std::unique_lock<std::mutex>& lock);
  // Called with the lock held; calls the wake-up hook after releasing it.
  void Arrived(std::unique_lock<std::mutex>& lock);

  Handler handler_;
  std::function<void()> wakeup_;
  std::thread::id owner_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::condition_variable handled_;
  std::deque<Message*> sent_;  // sent messages are handled before posted ones
  std::deque<Message> posted_;
  bool pumpAsked_ = false;  // the wake-up hook was called and no pump has begun since
};
