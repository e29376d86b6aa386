// The job records of a batch and the settings snapshot each job sees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

enum JobStatus : int32_t {
  Ready = 0,       // waiting; the only status the runner converts
  Converting = 1,  // set when the runner announces the job
  Succeeded = 2,   // the maker returned a success code
  Failed = 3,      // the maker returned a failure code other than E_ABORT
  // The PDF needs a password (none was given, or the one given was wrong). The job waits for
  // the owner to supply one (it becomes Ready again) or to give up (it becomes Failed).
  PasswordNeeded = 4,
};

struct ConversionJob {
  std::string sourcePath{};  // full path of the PDF (UTF-8)
  int32_t status = Ready;    // a JobStatus value
  std::string outputPath{};  // the book written for this job; empty until one is reported
  int32_t result = 0;        // the HRESULT of the job's last conversion (S_OK before the first)
  std::string detail{};      // the cause its maker reported with a failure; empty for none
  int32_t pages = -1;        // the PDF's page count once a maker reported it, else -1
  // The password to open the PDF with; empty for none. Held in memory only, never stored.
  std::string password{};
  // Counts the times the owner put the job back to Ready after it ended (a password supplied,
  // "convert again"). The runner converts a job once per attempt within one batch.
  int32_t attempt = 0;
};

// What GetSettings fills: the snapshot a job takes when it starts. The compiler values stay 0,
// so the compiler always gets "-s0" and never "-nomin".
struct ConversionSettings {
  int32_t outputFormat = 0;    // 0 = ePUB, 1 = MOBI
  int32_t conversionMode = 0;  // 0 = Text, 1 = Picture
  int32_t compilerSValue = 0;  // the MOBI compiler's "-s%d"
  int32_t compilerNomin = 0;   // nonzero: the MOBI compiler gets "-nomin"
  int32_t layout = 0;          // a BookLayout value: 0 Reflowed, 1 As printed
  // A password for the PDF, tried as its user and as its owner password; empty for none. Held
  // in memory only, never stored.
  std::string password{};
  // Cores this job may use for its pages (several page-range workers for a long PDF); the
  // batch runner sets it from the cores left over by the other jobs. Never stored.
  int32_t pageWorkers = 1;
};

// The job array shared by the owner of the jobs (GUI thread or command line) and the batch
// worker threads.
//
// Jobs never move: each lives in its own heap block, so a pointer or reference obtained from At()
// stays valid while jobs are appended, even during a running batch. The index (the deque of
// pointers) and every change of a job's fields are guarded by one mutex.
//
// The owner thread is the only one that changes jobs, and it does so through Modify() (or the
// job transitions of core/JobTransitions.h, which use it), so the workers, which read a job
// only through Copy(), never see a half-made change. The owner may read At() directly: nobody
// else writes. Removing jobs is the owner's business and only allowed while no batch runs.
class JobArray {
 public:
  std::size_t Count() const {
    std::lock_guard lock(mutex_);
    return jobs_.size();
  }
  ConversionJob& At(std::size_t index) {
    std::lock_guard lock(mutex_);
    return *jobs_.at(index);
  }
  const ConversionJob& At(std::size_t index) const {
    std::lock_guard lock(mutex_);
    return *jobs_.at(index);
  }
  // A consistent copy of the job (any thread).
  ConversionJob Copy(std::size_t index) const {
    std::lock_guard lock(mutex_);
    return *jobs_.at(index);
  }
  // The job's status and attempt, read together (any thread).
  std::pair<int32_t, int32_t> StatusAndAttempt(std::size_t index) const {
    std::lock_guard lock(mutex_);
    const ConversionJob& job = *jobs_.at(index);
    return {job.status, job.attempt};
  }
  // Owner only: runs `change` on the job while no worker can read it.
  template <typename Change>
  void Modify(std::size_t index, Change&& change) {
    std::lock_guard lock(mutex_);
    std::forward<Change>(change)(*jobs_.at(index));
  }
  // Owner: a job that had ended is Ready again (a password supplied, "convert again"); a running
  // batch takes it from this list, so it need not look through every job for it.
  void MarkRequeued(std::size_t index) {
    std::lock_guard lock(mutex_);
    requeued_.push_back(index);
  }
  // Runner: the job marked longest ago, taken off the list; false when none is marked.
  bool TakeRequeued(std::size_t& index) {
    std::lock_guard lock(mutex_);
    if (requeued_.empty()) return false;
    index = requeued_.front();
    requeued_.pop_front();
    return true;
  }
  ConversionJob& Append(ConversionJob job) {
    auto owned = std::make_unique<ConversionJob>(std::move(job));
    ConversionJob& ref = *owned;
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(owned));
    return ref;
  }
  // Owner only, never while a batch runs.
  // Owner only, never while a batch runs. Indices move, so the requeued marks go.
  void RemoveAt(std::size_t index) {
    std::lock_guard lock(mutex_);
    jobs_.erase(jobs_.begin() + static_cast<std::ptrdiff_t>(index));
    requeued_.clear();
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    jobs_.clear();
    requeued_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::deque<std::unique_ptr<ConversionJob>> jobs_;
  std::deque<std::size_t> requeued_;
};
