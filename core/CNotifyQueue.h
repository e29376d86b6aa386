// A notification target for owners without a window system (the command line and the tests).
//
// The owner thread calls Pump() or RunUntil(); Send() from another thread blocks until the owner
// has run the handler for it, Post() only queues. Called from the owner thread itself, Send()
// handles the notification at once (there is nobody else to wait for).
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

  // The handler runs on the thread that constructed the queue (the owner thread).
  explicit CNotifyQueue(Handler handler);

  void Send(uint32_t code, uintptr_t wParam, intptr_t lParam) override;
  void Post(uint32_t code, uintptr_t wParam, intptr_t lParam) override;

  // Owner thread: handles notifications until `done` returns true after a handled one.
  void RunUntil(const std::function<bool(uint32_t code)>& done);
  // Owner thread: handles whatever is queued now, without waiting.
  void Pump();

 private:
  struct Message {
    uint32_t code;
    uintptr_t wParam;
    intptr_t lParam;
    bool sent;
    bool handled;
  };
  void HandleOne(std::unique_lock<std::mutex>& lock);

  Handler handler_;
  std::thread::id owner_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::condition_variable handled_;
  std::deque<Message*> sent_;  // sent messages are handled before posted ones
  std::deque<Message> posted_;
};
