// One batch of conversions on its own thread, and the runner's notifications brought to the GUI
// thread through the one notification queue of core (CNotifyQueue): its wake-up hook asks the
// event loop to pump it, so handlers run on the GUI thread between other events.
//
// Owns the batch thread and the queue. The runner's worker threads call the queue's Send() and
// Post(); Send() returns only after the handler has run, so the handler may change job records
// while the worker waits.
//
// Start, IsRunning, WaitForEnd, FinishDelivering and the destructor belong to the GUI thread (the
// thread that created the object). FinishDelivering is how a batch is ended when the window
// closes: it keeps delivering notifications while it waits, so a worker blocked in Send() can
// always go on and reach its end.
#pragma once

#include <QObject>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

#include "core/CConvertPDF.h"
#include "core/CNotifyQueue.h"

class CBatchWorker final : public QObject {
  Q_OBJECT

 public:
  using Handler =
      std::function<void(CBatchWorker* from, uint32_t code, uintptr_t wParam, intptr_t lParam)>;

  explicit CBatchWorker(Handler handler, QObject* parent = nullptr);
  // Waits for the batch (delivering its notifications) when it still runs.
  ~CBatchWorker() override;

  // Starts the runner over `jobs` on a new thread. Once per object.
  void Start(JobArray* jobs, BatchOptions options);

  // True while the batch thread has not ended (a zero-time look).
  bool IsRunning() const;
  // Waits at most `timeout` for the batch thread to end, delivering nothing; true when it ended
  // (it is joined then).
  bool WaitForEnd(std::chrono::milliseconds timeout);
  // Delivers every notification until the batch thread has ended, then joins it.
  void FinishDelivering();

 private:
  Handler handler_;
  CNotifyQueue queue_;
  std::thread thread_;
  std::atomic<bool> ended_{false};
};
