// The two interfaces between the batch runner and a book maker.
//
// All operations are called on the batch worker thread. Nothing here throws across the interface:
// results are HRESULTs.
#pragma once

#include <string>

#include "core/ConversionJob.h"
#include "core/HResult.h"

// Implemented by the runner for the job it is running. Every operation returns S_OK.
class IEBookConverterCallback {
 public:
  virtual ~IEBookConverterCallback() = default;
  // The job's PDF path (UTF-8).
  virtual HRESULT GetSourceFile(std::string& path) = 0;
  // Posts WM_JOB_PROGRESS (job index, percent).
  virtual HRESULT ReportProgress(int32_t percent) = 0;
  // Loads the settings store afresh; fills outputFormat and conversionMode only.
  virtual HRESULT GetSettings(ConversionSettings& settings) = 0;
  // The default output folder, created when missing.
  virtual HRESULT GetOutputFolder(std::string& folder) = 0;
  // Sends WM_JOB_OUTPUT: a book was written at this path.
  virtual HRESULT ReportOutputFile(const std::string& path) = 0;
  // Sends WM_JOB_DETAIL: the cause of the failure the maker is about to return, in words a user
  // can read ("No space left on device", the compiler's own message, ...).
  virtual HRESULT ReportFailureDetail(const std::string& text) = 0;
};

// One book maker serves one job and is destroyed by the runner right after it.
class IEBookConverter {
 public:
  virtual ~IEBookConverter() = default;
  virtual HRESULT Convert(IEBookConverterCallback* job) = 0;
  // The process-wide stop flag, read anew.
  virtual int32_t IsCancelled() = 0;
};
