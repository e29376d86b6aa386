/*
 * Carries one ePub job from source to placed book: the name and folder checks, a private scratch
 * folder with an engine half and a book half, and the extraction through a page-counting wrapper.
 * Convert settles the failure in a fixed order and only then calls MakeBook. MakeBook packs the
 * book into a hidden file in the output folder and hands it to PlaceBook.
 */
#include "core/CEPubBookMaker.h"

#include <sys/stat.h>
#include <unistd.h>

#include "core/BookMakerSupport.h"
#include "core/CPdfToHtmlCallback.h"
#include "core/ConversionResult.h"
#include "core/ScratchFolder.h"
#include "core/StopFlag.h"
#include "epub/EpubPackage.h"
#include "extract/PdfToHtml.h"
#include "platform/FileSystem.h"

namespace {

// The scratch folder's two halves: what the engine writes, and the book that is packed.
constexpr const char* kEngineFolder = "engine";
constexpr const char* kBookFolder = "book";

}  // namespace

int32_t CEPubBookMaker::IsCancelled() { return g_stopFlag.load(); }

HRESULT CEPubBookMaker::Convert(IEBookConverterCallback* job) {
  job_ = job;
  std::string source;
  job_->GetSourceFile(source);
  // Checked before PrepareJob, so a name without ".pdf" returns E_FAIL with no detail and leaves
  // the output folder untouched. MakeBook relies on it to strip four characters.
  if (!HasPdfExtension(source)) return E_FAIL;

  std::string folder;
  HRESULT result = PrepareJob(job_, source, folder);
  if (result != S_OK) return result;

  CScratchFolder scratch;
  if ((result = CreateJobScratch(job_, scratch)) != S_OK) return result;
  if (::mkdirat(scratch.Fd(), kEngineFolder, 0700) != 0 ||
      ::mkdirat(scratch.Fd(), kBookFolder, 0700) != 0) {
    job_->ReportFailureDetail(SystemErrorText(errno) + " (" + scratch.Parent() + ")");
    return E_WORK_FILES_NOT_WRITTEN;
  }

  CPdfToHtmlCallback adapter(job_, JoinPath(scratch.Path(), kEngineFolder));
  PageCountingCallback counter(&adapter);
  RunPdfToHtml(&counter);
  cancelled_ = IsCancelled();
  // The stop flag comes first, so a stopped job reads as E_ABORT even when extraction failed too.
  // Next come a source removed during the run, the extraction result, write errors, and a run that
  // wrote no page.
  if (cancelled_ != 0) {
    result = E_ABORT;
  } else if (!PathExists(source)) {
    result = E_SOURCE_MISSING;
  } else if ((result = FailureOfExtraction(LastExtractionResult())) != S_OK) {
  } else if (adapter.WriteError() != 0) {
    job_->ReportFailureDetail(SystemErrorText(adapter.WriteError()) + " (" + scratch.Parent() +
                              ")");
    result = E_WORK_FILES_NOT_WRITTEN;
  } else if (counter.PagesWritten() == 0) {
    result = E_PDF_NO_PAGES;
  } else {
    result = MakeBook(scratch, adapter, folder, source);
  }
  return result;
}

HRESULT CEPubBookMaker::MakeBook(const CScratchFolder& scratch, const CPdfToHtmlCallback& engine,
                                 const std::string& folder, const std::string& sourcePath) {
  const std::string fileName = BookFileNamePart(sourcePath);
  // The last four characters are ".pdf" in some letter case, so "Notes.Pdf" gives the base
  // "Notes".
  const std::string base = fileName.substr(0, fileName.size() - 4);

  // The book is written under a temporary name of ours and then moved to a name nobody uses,
  // so no file we did not make is ever replaced, not even one created while we worked.
  const std::string temporary = CreateHiddenFile(folder);
  if (temporary.empty()) {
    job_->ReportFailureDetail(SystemErrorText(errno));
    return E_BOOK_NOT_WRITTEN;
  }
  int error = 0;
  const EpubBuildResult built = BuildEpubPackage(
      JoinPath(scratch.Path(), kBookFolder), engine.FramesLayout(), temporary, &g_stopFlag, &error);
  cancelled_ = IsCancelled();
  HRESULT result = E_BOOK_NOT_WRITTEN;
  if (cancelled_ != 0 || built == EpubBuildResult::kStopped) {
    result = E_ABORT;
  } else if (built == EpubBuildResult::kBuilt) {
    const std::string book = PlaceBook(temporary, folder, base, ".epub");
    if (!book.empty()) {
      job_->ReportOutputFile(book);
      return S_OK;
    }
    error = errno;
  } else if (built == EpubBuildResult::kNoContent) {
    result = E_EXTRACTION_FAILED;
  } else if (built == EpubBuildResult::kWorkFilesFailed) {
    result = E_WORK_FILES_NOT_WRITTEN;
    if (error != 0)
      job_->ReportFailureDetail(SystemErrorText(error) + " (" + scratch.Parent() + ")");
  }
  // Every outcome except a placed book ends here, and each removes the temporary file. A build
  // result not named above stays E_BOOK_NOT_WRITTEN, and a detail is reported only for that code
  // with a known error.
  if (result == E_BOOK_NOT_WRITTEN && error != 0) job_->ReportFailureDetail(SystemErrorText(error));
  ::unlink(temporary.c_str());
  return result;
}
