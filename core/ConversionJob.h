// The job records of a batch and the settings snapshot each job sees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

enum JobStatus : int32_t {
  Ready = 0,       // waiting; the only status the runner converts
  Converting = 1,  // set when the runner announces the job
  Succeeded = 2,   // the maker returned a success code
  Failed = 3,      // the maker returned a failure code other than E_ABORT
};

struct ConversionJob {
  std::string sourcePath;  // full path of the PDF (UTF-8)
  int32_t status = Ready;  // a JobStatus value
  std::string outputPath;  // the book written for this job; empty until one is reported
};

// What GetSettings fills. Callers zero the whole record before the call; the runner fills the
// output format, the conversion mode and the layout, so the compiler always gets "-s0" and never
// "-nomin".
struct ConversionSettings {
  int32_t outputFormat = 0;    // 0 = ePUB, 1 = MOBI
  int32_t conversionMode = 0;  // 0 = Text, 1 = Picture
  int32_t compilerSValue = 0;  // the MOBI compiler's "-s%d"
  int32_t compilerNomin = 0;   // nonzero: the MOBI compiler gets "-nomin"
  int32_t layout = 0;          // a BookLayout value: 0 Reflowed, 1 As printed
  // A password for the PDF, tried as its user and as its owner password; empty for none. Held
  // in memory only, never stored.
  std::string password{};
};

// The job array shared by the owner of the jobs (GUI thread or command line) and the batch worker.
//
// Jobs never move: each lives in its own heap block, so a pointer or reference obtained from At()
// stays valid while jobs are appended, even during a running batch. The index itself (the deque
// of pointers) is guarded by a mutex, because appending may reallocate it while the worker looks
// up job i. Removing jobs is the owner's business and only allowed while no batch runs.
//
// Job fields are not locked: during a batch the owner changes them only inside the handlers of
// notifications the worker sends and waits for, so reads and writes never overlap.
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
  ConversionJob& Append(ConversionJob job) {
    auto owned = std::make_unique<ConversionJob>(std::move(job));
    ConversionJob& ref = *owned;
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(owned));
    return ref;
  }
  // Owner only, never while a batch runs.
  void RemoveAt(std::size_t index) {
    std::lock_guard lock(mutex_);
    jobs_.erase(jobs_.begin() + static_cast<std::ptrdiff_t>(index));
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    jobs_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::deque<std::unique_ptr<ConversionJob>> jobs_;
};
