// The batch runner: walks the job array on a worker thread and runs one book maker per Ready job.
//
// Owns nothing but itself: the job array and the notification target belong to the caller and
// must outlive the batch thread. Its IEBookConverterCallback operations are called by the maker on
// the worker thread and always return S_OK.
#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "core/ConversionJob.h"
#include "core/IEBookConverter.h"
#include "core/INotifyTarget.h"

// Creates the book maker for one job from the settings loaded for it.
using BookMakerFactory =
    std::function<std::unique_ptr<IEBookConverter>(const ConversionSettings& settings)>;

class CConvertPDF final : public IEBookConverterCallback {
 public:
  CConvertPDF(INotifyTarget* notify, JobArray* jobs, BookMakerFactory factory);

  // Runs the whole batch on the calling thread.
  void RunBatch();

  // Starts a batch on a new thread; the runner lives until that thread has run it.
  static std::thread StartBatch(INotifyTarget* notify, JobArray* jobs, BookMakerFactory factory);

  HRESULT GetSourceFile(std::string& path) override;
  HRESULT ReportProgress(int32_t percent) override;
  HRESULT GetSettings(ConversionSettings& settings) override;
  HRESULT GetOutputFolder(std::string& folder) override;
  HRESULT ReportOutputFile(const std::string& path) override;
  HRESULT ReportFailureDetail(const std::string& text) override;

 private:
  std::unique_ptr<IEBookConverter> CreateBookMaker();

  INotifyTarget* notify_;
  JobArray* jobs_;
  int32_t current_ = 0;
  BookMakerFactory factory_;
};
