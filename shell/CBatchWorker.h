// One batch of conversions on its own worker thread, and the runner's notifications brought to
// the GUI thread.
//
// Owns the worker thread and the queue of notifications it produced. The runner (CConvertPDF)
// calls Send() and Post() on the worker thread; both hand the notification to the GUI thread,
// where the handler runs. Send() returns only after the handler has run, so the handler may change
// job records while the worker waits; Post() returns at once. Sent notifications are handled
// before posted ones.
//
// Start, IsRunning, WaitForEnd, FinishDelivering and the destructor belong to the GUI thread (the
// thread that created the object). FinishDelivering is how a batch is ended when the window
// closes: it keeps delivering sent notifications while it waits, so a worker blocked in Send()
// can always go on and reach its end.
#pragma once

#include <QObject>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "core/CConvertPDF.h"
#include "core/INotifyTarget.h"

class CBatchWorker final : public QObject, public INotifyTarget {
  Q_OBJECT

 public:
  using Handler =
      std::function<void(CBatchWorker* from, uint32_t code, uintptr_t wParam, intptr_t lParam)>;

  explicit CBatchWorker(Handler handler, QObject* parent = nullptr);
  // Waits for the worker (delivering its notifications) when it still runs.
  ~CBatchWorker() override;

  // Starts the runner over `jobs` on a new thread. Once per object.
  void Start(JobArray* jobs, BookMakerFactory factory);

  // True while the worker thread has not ended (a zero-time look).
  bool IsRunning() const;
  // Waits at most `timeout` for the worker thread to end, delivering nothing; true when it ended
  // (it is joined then).
  bool WaitForEnd(std::chrono::milliseconds timeout);
  // Delivers every notification until the worker thread has ended, then joins it.
  void FinishDelivering();

  void Send(uint32_t code, uintptr_t wParam, intptr_t lParam) override;
  void Post(uint32_t code, uintptr_t wParam, intptr_t lParam) override;

 private:
  struct Message {
    uint32_t code;
    uintptr_t wParam;
    intptr_t lParam;
    bool handled = false;
  };
  void ScheduleDelivery();                              // worker side, mutex held
  void Deliver();                                       // GUI thread: everything queued now
  bool DeliverOne(std::unique_lock<std::mutex>& lock);  // GUI thread, mutex held

  Handler handler_;
  std::thread thread_;
  std::thread::id guiThread_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Message*> sent_;
  std::deque<Message> posted_;
  bool deliveryScheduled_ = false;
  bool ended_ = false;
};
