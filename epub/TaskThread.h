// One thread that runs the tasks handed to it one after the other, in the order handed; each
// task's result comes through its future. The thread starts with the first task and lives until
// its owner goes: tasks still queued then are run first, so nothing a future waits for is lost
// and no task outlives what it uses, provided the owner declares the CTaskThread after those
// things (members are destroyed in reverse order).
//
// Used where a few pieces of work per second go beside a busy thread: starting a thread for each
// costs a thread's creation and its first touches of memory every time.
#pragma once

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

template <typename Result>
class CTaskThread {
 public:
  CTaskThread() = default;
  ~CTaskThread() {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
  }
  CTaskThread(const CTaskThread&) = delete;
  CTaskThread& operator=(const CTaskThread&) = delete;

  // Queues `task`. Throws std::system_error when the thread cannot be started (the task is then
  // not queued).
  template <typename Task>
  std::future<Result> Post(Task&& task) {
    std::packaged_task<Result()> packaged(std::forward<Task>(task));
    std::future<Result> result = packaged.get_future();
    std::lock_guard lock(mutex_);
    if (!thread_.joinable()) thread_ = std::thread(&CTaskThread::Run, this);
    queue_.push_back(std::move(packaged));
    wake_.notify_one();
    return result;
  }

 private:
  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return closing_ || !queue_.empty(); });
      if (queue_.empty()) return;  // closing, and nothing left
      std::packaged_task<Result()> task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::packaged_task<Result()>> queue_;
  bool closing_ = false;
  std::thread thread_;
};
