// The batch runner: converts the Ready jobs of the job array, up to `parallel` of them at once,
// each on its own worker thread with its own book maker.
//
// A batch takes the jobs that are Ready when it starts, in order; jobs appended later belong to
// the next batch, except that a job the owner puts back to Ready while the batch runs (a password
// supplied, "convert again": JobArray::MarkRequeued) is taken up by it. Each job takes one
// settings snapshot when it starts (core/JobSettings.h); its output folder is made and checked
// for writing before the maker runs, so a job that could not write its book fails before any work
// and writes nothing anywhere. Once the stop flag is set no further job starts; the running ones
// stop between pages.
//
// Owns its worker threads (joined before RunBatch returns); the job array and the notification
// target belong to the caller and must outlive the batch. Notifications about a job come from the
// thread converting it, in the order WM_JOB_STARTED, (WM_JOB_PAGES, WM_JOB_OUTPUT, WM_JOB_DETAIL,
// WM_JOB_PROGRESS)*, WM_JOB_FINISHED, WM_JOB_STOPPED (only when the stop flag ended it); the
// batch ends with WM_BATCH_FINISHED, posted after every job's last notification.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "core/ConversionJob.h"
#include "core/IEBookConverter.h"
#include "core/INotifyTarget.h"
#include "core/JobSettings.h"

// Creates the book maker for one job from its settings snapshot. With more than one job at
// once, it is called from several threads, and the makers it makes run side by side.
using BookMakerFactory =
    std::function<std::unique_ptr<IEBookConverter>(const ConversionSettings& settings)>;

struct BatchOptions {
  BookMakerFactory makers{};
  SettingsOverrides overrides{};  // the front end's choices for every job of the batch
  int parallel = 1;               // jobs converted at once; values below 1 count as 1
  // Cores the batch may use. A job that starts when fewer jobs are left than cores gets the
  // spare ones for its pages, so the last long book of a batch (or a batch of one) uses them all.
  int cores = 1;
  // Only the jobs put back to Ready with JobArray::MarkRequeued are converted (the desktop
  // program's answer to a password asked for after its batch had ended).
  bool requeuedOnly = false;
};

class CConvertPDF final {
 public:
  CConvertPDF(INotifyTarget* notify, JobArray* jobs, BatchOptions options);
  // One job at a time with the stored settings.
  CConvertPDF(INotifyTarget* notify, JobArray* jobs, BookMakerFactory factory);

  // Runs the whole batch; the calling thread converts jobs too.
  void RunBatch();

  // Starts a batch on a new thread; the runner lives until that thread has run it.
  static std::thread StartBatch(INotifyTarget* notify, JobArray* jobs, BatchOptions options);
  static std::thread StartBatch(INotifyTarget* notify, JobArray* jobs, BookMakerFactory factory);

 private:
  // The next job to convert, marked as running; false when there is none or the stop flag is
  // set (then the batch counts as stopped when a job was left).
  // `pageWorkers` is the job's share of the cores among the jobs running or waiting.
  bool ClaimNext(std::size_t& index, int32_t& attempt, int32_t& pageWorkers);
  bool Eligible(std::size_t index, int32_t& attempt) const;
  void Work();
  // Converts one job; true when the stop flag ended it.
  bool RunJob(std::size_t index, int32_t pageWorkers);

  INotifyTarget* notify_;
  JobArray* jobs_;
  BatchOptions options_;

  std::mutex mutex_;  // guards everything below
  std::size_t count_ = 0;
  std::size_t cursor_ = 0;  // the first job of the batch not yet looked at
  std::unordered_set<std::size_t> running_;
  std::unordered_map<std::size_t, int32_t> converted_;  // job -> the attempt converted
  bool stopped_ = false;
};
