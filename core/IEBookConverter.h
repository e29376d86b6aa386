// The two interfaces between the batch runner and a book maker.
//
// All operations are called on the job's worker thread (each running job has its own). Nothing
// here throws across the interface: results are HRESULTs.
#pragma once

#include <string>

#include "core/ConversionJob.h"
#include "core/HResult.h"

// Implemented by the runner for the job it is running, one object per job. Every operation
// returns S_OK.
class IEBookConverterCallback {
 public:
  virtual ~IEBookConverterCallback() = default;
  // The job's PDF path (UTF-8).
  virtual HRESULT GetSourceFile(std::string& path) = 0;
  // Posts WM_JOB_PROGRESS (job index, percent).
  virtual HRESULT ReportProgress(int32_t percent) = 0;
  // The job's settings snapshot, taken once when the job started (the stored settings with the
  // front end's choices for the run, and the job's password).
  virtual HRESULT GetSettings(ConversionSettings& settings) = 0;
  // The snapshot's output folder: the chosen one, or the default output folder when none is
  // chosen or the chosen one no longer exists. It exists and could be written when the job
  // started (the runner fails a job whose folder cannot be made or written before its maker
  // runs).
  virtual HRESULT GetOutputFolder(std::string& folder) = 0;
  // Sends WM_JOB_OUTPUT: a book was written at this path.
  virtual HRESULT ReportOutputFile(const std::string& path) = 0;
  // Sends WM_JOB_DETAIL: the cause of the failure the maker is about to return, in words a user
  // can read ("No space left on device", the compiler's own message, ...).
  virtual HRESULT ReportFailureDetail(const std::string& text) = 0;
  // Sends WM_JOB_PAGES: the PDF is open and has this many pages (for reports). A maker that
  // never calls it leaves the page count unknown.
  virtual HRESULT ReportPageCount(int32_t /*pages*/) { return S_OK; }
};

// One book maker serves one job and is destroyed by the runner right after it.
class IEBookConverter {
 public:
  virtual ~IEBookConverter() = default;
  virtual HRESULT Convert(IEBookConverterCallback* job) = 0;
  // The process-wide stop flag, read anew.
  virtual int32_t IsCancelled() = 0;
};
