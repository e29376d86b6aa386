#include "core/CConvertPDF.h"

#include <utility>

#include "core/AppSettings.h"
#include "core/Folders.h"
#include "core/StopFlag.h"

CConvertPDF::CConvertPDF(INotifyTarget* notify, JobArray* jobs, BookMakerFactory factory)
    : notify_(notify), jobs_(jobs), factory_(std::move(factory)) {}

std::thread CConvertPDF::StartBatch(INotifyTarget* notify, JobArray* jobs,
                                    BookMakerFactory factory) {
  auto runner = std::make_unique<CConvertPDF>(notify, jobs, std::move(factory));
  return std::thread([runner = std::move(runner)]() { runner->RunBatch(); });
}

void CConvertPDF::RunBatch() {
  // Jobs appended from now on belong to the next batch.
  const int32_t count = static_cast<int32_t>(jobs_->Count());
  g_stopFlag.store(0);
  int32_t stopped = 0;
  for (current_ = 0; current_ < count && stopped == 0; ++current_) {
    if (jobs_->At(static_cast<std::size_t>(current_)).status != Ready) continue;
    std::unique_ptr<IEBookConverter> maker = CreateBookMaker();
    const auto index = static_cast<uintptr_t>(current_);
    notify_->Send(WM_JOB_STARTED, index, 0);
    HRESULT result = maker ? maker->Convert(this) : E_FAIL;
    stopped = maker ? maker->IsCancelled() : g_stopFlag.load();
    maker.reset();
    notify_->Send(WM_JOB_FINISHED, index, result);
    if (stopped != 0) notify_->Send(WM_JOB_STOPPED, index, 0);
  }
  notify_->Post(WM_BATCH_FINISHED, stopped != 0 ? 1 : 0, 0);
}

std::unique_ptr<IEBookConverter> CConvertPDF::CreateBookMaker() {
  ConversionSettings settings{};
  GetSettings(settings);
  return factory_ ? factory_(settings) : nullptr;
}

HRESULT CConvertPDF::GetSourceFile(std::string& path) {
  path = jobs_->At(static_cast<std::size_t>(current_)).sourcePath;
  return S_OK;
}

HRESULT CConvertPDF::ReportProgress(int32_t percent) {
  notify_->Post(WM_JOB_PROGRESS, static_cast<uintptr_t>(current_), percent);
  return S_OK;
}

HRESULT CConvertPDF::GetSettings(ConversionSettings& settings) {
  AppSettings stored = LoadAppSettings();
  settings.outputFormat = stored.outputFormat;
  settings.conversionMode = stored.conversionMode;
  settings.layout = stored.layout;
  return S_OK;
}

HRESULT CConvertPDF::GetOutputFolder(std::string& folder) {
  GetDefaultOutputFolder(folder);
  return S_OK;
}

HRESULT CConvertPDF::ReportOutputFile(const std::string& path) {
  notify_->Send(WM_JOB_OUTPUT, reinterpret_cast<uintptr_t>(path.c_str()), current_);
  return S_OK;
}

HRESULT CConvertPDF::ReportFailureDetail(const std::string& text) {
  notify_->Send(WM_JOB_DETAIL, reinterpret_cast<uintptr_t>(text.c_str()), current_);
  return S_OK;
}
