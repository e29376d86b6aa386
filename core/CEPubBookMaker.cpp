#include "core/CEPubBookMaker.h"

#include <unistd.h>

#include "core/BookMakerSupport.h"
#include "core/CPdfToHtmlCallback.h"
#include "core/ConversionResult.h"
#include "core/Folders.h"
#include "core/StopFlag.h"
#include "epub/EpubPackage.h"
#include "extract/PdfToHtml.h"
#include "platform/FileLock.h"
#include "platform/FileSystem.h"

int32_t CEPubBookMaker::IsCancelled() { return g_stopFlag.load(); }

HRESULT CEPubBookMaker::Convert(IEBookConverterCallback* job) {
  job_ = job;
  std::string source;
  job_->GetSourceFile(source);

  // Held until the scratch folder is gone again: another process waits here.
  FileLock scratchLock = AcquireScratchLock();
  std::string scratch;
  GetScratchFolder(scratch);

  if (!HasPdfExtension(source)) return E_FAIL;
  // Whatever an interrupted job left in the scratch folder must not end up in this book.
  DeleteScratchFolder(scratch);
  GetScratchFolder(scratch);

  HRESULT result = S_OK;
  {
    CPdfToHtmlCallback adapter(job_, 1);
    PageCountingCallback counter(&adapter);
    RunPdfToHtml(&counter);
    cancelled_ = IsCancelled();
    if (cancelled_ != 0) {
      result = E_ABORT;
    } else if (!PathExists(source)) {
      result = E_SOURCE_MISSING;
    } else if ((result = FailureOfExtraction(LastExtractionResult())) == S_OK) {
      result = counter.PagesWritten() == 0 ? E_PDF_NO_PAGES : MakeBook(scratch, source);
    }
  }
  DeleteScratchFolder(scratch);
  return result;
}

HRESULT CEPubBookMaker::MakeBook(const std::string& scratch, const std::string& sourcePath) {
  std::string folder;
  job_->GetOutputFolder(folder);
  const std::string fileName = BookFileNamePart(sourcePath);
  const std::string base = fileName.substr(0, fileName.size() - 4);

  // The book is written under a temporary name of ours and then moved to a name nobody uses,
  // so no file we did not make is ever replaced, not even one created while we worked.
  const std::string temporary = CreateHiddenFile(folder);
  if (temporary.empty()) return E_BOOK_NOT_WRITTEN;
  if (BuildEpubPackage(scratch, fileName, temporary) == 1) {
    const std::string book = PlaceBook(temporary, folder, base, ".epub");
    if (!book.empty()) {
      job_->ReportOutputFile(book);
      return S_OK;
    }
  }
  ::unlink(temporary.c_str());
  return E_BOOK_NOT_WRITTEN;
}
