/*
 * Applies the runner's notifications and the owner's actions to the job records, each as one
 * JobArray::Modify call on a single index after a bounds check. ApplyJobNotification sets the
 * status from a finished result through StatusAfterResult. SupplyPassword and RequeueJob also
 * increase the attempt count and call MarkRequeued after setting the job Ready.
 */
#include "core/JobTransitions.h"

#include "core/ConversionResult.h"
#include "core/INotifyTarget.h"

int32_t StatusAfterResult(HRESULT result) {
  // E_ABORT is tested first, so a stopped job stays Converting until WM_JOB_STOPPED makes it
  // Ready.
  if (result == E_ABORT) return Converting;
  if (IsSuccessCode(result)) return Succeeded;
  if (result == E_PDF_PASSWORD_NEEDED || result == E_PDF_WRONG_PASSWORD) return PasswordNeeded;
  return Failed;
}

std::ptrdiff_t ApplyJobNotification(JobArray& jobs, uint32_t code, uintptr_t wParam,
                                    intptr_t lParam) {
  // WM_JOB_OUTPUT and WM_JOB_DETAIL carry a text in wParam and the index in lParam.
  const bool textFirst = code == WM_JOB_OUTPUT || code == WM_JOB_DETAIL;
  // Text notifications take the index from lParam and the others from wParam; e.g. WM_JOB_OUTPUT
  // with wParam pointing to "/out/a.epub" and lParam 2 sets job 2's book path.
  const std::size_t index =
      textFirst ? static_cast<std::size_t>(lParam) : static_cast<std::size_t>(wParam);
  const char* text = textFirst ? reinterpret_cast<const char*>(wParam) : nullptr;
  // A negative lParam is refused here rather than being turned into a huge index.
  if (textFirst && lParam < 0) return -1;
  if (index >= jobs.Count()) return -1;
  switch (code) {
    case WM_JOB_STARTED:
      jobs.Modify(index, [](ConversionJob& job) {
        job.status = Converting;
        // A new start clears what an earlier attempt left behind: book path, detail and result.
        job.outputPath.clear();
        job.detail.clear();
        job.result = S_OK;
      });
      break;
    case WM_JOB_OUTPUT:
      // A null text clears the field.
      jobs.Modify(index, [text](ConversionJob& job) { job.outputPath = text ? text : ""; });
      break;
    case WM_JOB_DETAIL:
      jobs.Modify(index, [text](ConversionJob& job) { job.detail = text ? text : ""; });
      break;
    case WM_JOB_PAGES:
      jobs.Modify(index,
                  [lParam](ConversionJob& job) { job.pages = static_cast<int32_t>(lParam); });
      break;
    case WM_JOB_FINISHED:
      jobs.Modify(index, [lParam](ConversionJob& job) {
        job.result = static_cast<HRESULT>(lParam);
        job.status = StatusAfterResult(job.result);
      });
      break;
    case WM_JOB_STOPPED:
      jobs.Modify(index, [](ConversionJob& job) { job.status = Ready; });
      break;
    default:
      return -1;
  }
  return static_cast<std::ptrdiff_t>(index);
}

bool SupplyPassword(JobArray& jobs, std::size_t index, const std::string& password) {
  // Only a job waiting for a password takes one; any other status leaves the record unchanged.
  if (index >= jobs.Count() || jobs.At(index).status != PasswordNeeded) return false;
  jobs.Modify(index, [&password](ConversionJob& job) {
    job.password = password;
    job.status = Ready;
    ++job.attempt;
  });
  jobs.MarkRequeued(index);
  return true;
}

bool DeclinePassword(JobArray& jobs, std::size_t index) {
  if (index >= jobs.Count() || jobs.At(index).status != PasswordNeeded) return false;
  jobs.Modify(index, [](ConversionJob& job) { job.status = Failed; });
  return true;
}

bool RequeueJob(JobArray& jobs, std::size_t index) {
  if (index >= jobs.Count()) return false;
  const int32_t status = jobs.At(index).status;
  // A job that is already queued or running is left alone; the others are reset, including pages
  // back to -1.
  if (status == Ready || status == Converting) return false;
  jobs.Modify(index, [](ConversionJob& job) {
    job.status = Ready;
    job.outputPath.clear();
    job.detail.clear();
    job.result = S_OK;
    job.pages = -1;
    ++job.attempt;
  });
  jobs.MarkRequeued(index);
  return true;
}
