#include "core/CConvertPDF.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/ConversionResult.h"
#include "core/Folders.h"
#include "core/StopFlag.h"

namespace {

// What a maker sees of its job: the index it reports under and the job's settings snapshot.
class JobCallback final : public IEBookConverterCallback {
 public:
  JobCallback(INotifyTarget* notify, std::size_t index, std::string source,
              const JobSettings& settings)
      : notify_(notify), index_(index), source_(std::move(source)), settings_(settings) {}

  HRESULT GetSourceFile(std::string& path) override {
    path = source_;
    return S_OK;
  }
  HRESULT ReportProgress(int32_t percent) override {
    notify_->Post(WM_JOB_PROGRESS, index_, percent);
    return S_OK;
  }
  HRESULT GetSettings(ConversionSettings& settings) override {
    settings = settings_.conversion;
    return S_OK;
  }
  HRESULT GetOutputFolder(std::string& folder) override {
    folder = settings_.outputFolder;
    return S_OK;
  }
  HRESULT ReportOutputFile(const std::string& path) override {
    notify_->Send(WM_JOB_OUTPUT, reinterpret_cast<uintptr_t>(path.c_str()),
                  static_cast<intptr_t>(index_));
    return S_OK;
  }
  HRESULT ReportFailureDetail(const std::string& text) override {
    notify_->Send(WM_JOB_DETAIL, reinterpret_cast<uintptr_t>(text.c_str()),
                  static_cast<intptr_t>(index_));
    return S_OK;
  }
  HRESULT ReportPageCount(int32_t pages) override {
    notify_->Send(WM_JOB_PAGES, index_, pages);
    return S_OK;
  }

 private:
  INotifyTarget* notify_;
  std::size_t index_;
  std::string source_;
  const JobSettings& settings_;
};

}  // namespace

CConvertPDF::CConvertPDF(INotifyTarget* notify, JobArray* jobs, BatchOptions options)
    : notify_(notify), jobs_(jobs), options_(std::move(options)) {}

CConvertPDF::CConvertPDF(INotifyTarget* notify, JobArray* jobs, BookMakerFactory factory)
    : CConvertPDF(notify, jobs, BatchOptions{std::move(factory), {}, 1, false}) {}

std::thread CConvertPDF::StartBatch(INotifyTarget* notify, JobArray* jobs, BatchOptions options) {
  auto runner = std::make_unique<CConvertPDF>(notify, jobs, std::move(options));
  return std::thread([runner = std::move(runner)]() { runner->RunBatch(); });
}

std::thread CConvertPDF::StartBatch(INotifyTarget* notify, JobArray* jobs,
                                    BookMakerFactory factory) {
  return StartBatch(notify, jobs, BatchOptions{std::move(factory), {}, 1, false});
}

void CConvertPDF::RunBatch() {
  {
    std::lock_guard lock(mutex_);
    // Jobs appended from now on belong to the next batch.
    count_ = jobs_->Count();
    cursor_ = options_.requeuedOnly ? count_ : 0;
    running_.clear();
    converted_.clear();
    stopped_ = false;
  }
  g_stopFlag.store(0);
  const int parallel = std::clamp(options_.parallel, 1, 256);
  std::vector<std::thread> helpers;
  for (int i = 1; i < parallel; ++i) helpers.emplace_back([this] { Work(); });
  Work();
  for (std::thread& helper : helpers) helper.join();
  bool stopped;
  {
    std::lock_guard lock(mutex_);
    stopped = stopped_;
  }
  notify_->Post(WM_BATCH_FINISHED, stopped ? 1 : 0, 0);
}

bool CConvertPDF::Eligible(std::size_t index, int32_t& attempt) const {
  if (index >= jobs_->Count() || running_.count(index) != 0) return false;
  const auto [status, jobAttempt] = jobs_->StatusAndAttempt(index);
  if (status != Ready) return false;
  // A job converts once per attempt: an owner that left a finished job Ready by mistake does
  // not make the batch convert it forever.
  auto done = converted_.find(index);
  if (done != converted_.end() && done->second == jobAttempt) return false;
  attempt = jobAttempt;
  return true;
}

bool CConvertPDF::ClaimNext(std::size_t& index, int32_t& attempt, int32_t& pageWorkers) {
  std::lock_guard lock(mutex_);
  bool found = false;
  // Jobs put back to Ready first: someone has just asked for them. One whose worker has not
  // quite let go of it yet is marked again for the next look.
  std::vector<std::size_t> busy;
  while (!found && jobs_->TakeRequeued(index)) {
    found = Eligible(index, attempt);
    if (!found && running_.count(index) != 0) busy.push_back(index);
  }
  for (std::size_t again : busy) jobs_->MarkRequeued(again);
  while (!found && cursor_ < count_) {
    index = cursor_++;
    found = Eligible(index, attempt);
  }
  if (!found) return false;
  if (stopped_ || g_stopFlag.load() != 0) {
    // Stop was pressed between jobs: the job stays Ready for the next batch.
    stopped_ = true;
    return false;
  }
  running_.insert(index);
  // Jobs not yet looked at may turn out not to be Ready; counting them all keeps this cheap
  // and errs towards fewer workers.
  const std::size_t sharing = running_.size() + (count_ - cursor_);
  pageWorkers = static_cast<int32_t>(
      std::max<std::size_t>(1, static_cast<std::size_t>(std::max(1, options_.cores)) / sharing));
  return true;
}

void CConvertPDF::Work() {
  std::size_t index = 0;
  int32_t attempt = 0;
  int32_t pageWorkers = 1;
  while (ClaimNext(index, attempt, pageWorkers)) {
    const bool stopped = RunJob(index, pageWorkers);
    std::lock_guard lock(mutex_);
    running_.erase(index);
    converted_[index] = attempt;
    stopped_ = stopped_ || stopped;
  }
}

bool CConvertPDF::RunJob(std::size_t index, int32_t pageWorkers) {
  const ConversionJob job = jobs_->Copy(index);
  JobSettings settings = TakeJobSettings(options_.overrides, job.password);
  settings.conversion.pageWorkers = pageWorkers;
  notify_->Send(WM_JOB_STARTED, index, 0);

  HRESULT result = E_FAIL;
  int32_t stopped = 0;
  std::string detail;
  if (LiesInMakerFolder(settings.outputFolder)) {
    // Refused before anything is made there: the data folder's contents are deleted.
    result = E_OUTPUT_IN_DATA_FOLDER;
    stopped = g_stopFlag.load();
  } else if (!EnsureOutputFolder(settings.outputFolder, detail)) {
    notify_->Send(WM_JOB_DETAIL, reinterpret_cast<uintptr_t>(detail.c_str()),
                  static_cast<intptr_t>(index));
    result = E_OUTPUT_FOLDER_NOT_WRITABLE;
    stopped = g_stopFlag.load();
  } else {
    std::unique_ptr<IEBookConverter> maker =
        options_.makers ? options_.makers(settings.conversion) : nullptr;
    if (maker) {
      JobCallback callback(notify_, index, job.sourcePath, settings);
      result = maker->Convert(&callback);
      stopped = maker->IsCancelled();
    } else {
      stopped = g_stopFlag.load();
    }
  }
  notify_->Send(WM_JOB_FINISHED, index, result);
  if (stopped != 0) notify_->Send(WM_JOB_STOPPED, index, 0);
  return stopped != 0;
}
