#include "core/CEPubBookMaker.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/CPdfToHtmlCallback.h"
#include "core/ConversionResult.h"
#include "core/Folders.h"
#include "core/StopFlag.h"
#include "epub/EpubPackage.h"
#include "extract/PdfToHtml.h"
#include "platform/FileLock.h"
#include "platform/FileSystem.h"
#include "platform/Guid.h"

namespace {

// Passes every engine call on to the job's adapter and counts the pages written, so that a
// document none of whose pages could be read is not mistaken for a book.
class PageCountingCallback final : public IPDFtoHtmlCallback {
 public:
  explicit PageCountingCallback(IPDFtoHtmlCallback* inner) : inner_(inner) {}
  int32_t GetInputFile(std::string& path) override { return inner_->GetInputFile(path); }
  int32_t GetOutputFile(std::string& path) override { return inner_->GetOutputFile(path); }
  int32_t SetPageCount(int32_t pages) override { return inner_->SetPageCount(pages); }
  int32_t OnPage(int32_t page) override {
    ++pagesWritten_;
    return inner_->OnPage(page);
  }
  int32_t IsTextMode() override { return inner_->IsTextMode(); }
  int32_t IsSingleFile() override { return inner_->IsSingleFile(); }
  int32_t PagesWritten() const { return pagesWritten_; }

 private:
  IPDFtoHtmlCallback* inner_;
  int32_t pagesWritten_ = 0;
};

std::string FileNamePart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool HasPdfExtension(const std::string& fileName) {
  const std::size_t dot = fileName.rfind('.');
  return dot != std::string::npos && ::strcasecmp(fileName.c_str() + dot, ".pdf") == 0;
}

HRESULT FailureOfExtraction(int extractionResult) {
  switch (extractionResult) {
    case kExtractionDone:
      return S_OK;
    case kExtractionOpenFailed:
      return E_PDF_OPEN_FAILED;
    case kExtractionCopyForbidden:
      return E_PDF_COPY_FORBIDDEN;
    default:
      return E_EXTRACTION_FAILED;
  }
}

}  // namespace

int32_t CEPubBookMaker::IsCancelled() { return g_stopFlag.load(); }

HRESULT CEPubBookMaker::Convert(IEBookConverterCallback* job) {
  job_ = job;
  std::string source;
  job_->GetSourceFile(source);

  // Held until the scratch folder is gone again: another process waits here.
  FileLock scratchLock = AcquireScratchLock();
  std::string scratch;
  GetScratchFolder(scratch);

  if (!HasPdfExtension(FileNamePart(source))) return E_FAIL;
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
  const std::string fileName = FileNamePart(sourcePath);
  const std::string base = fileName.substr(0, fileName.size() - 4);

  // The book is written under a temporary name of ours and then moved to a name nobody uses,
  // so no file we did not make is ever replaced, not even one created while we worked.
  // Created like any new file (permissions from the umask), under a name nobody else uses.
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 10 && fd < 0; ++attempt) {
    temporary = JoinPath(folder, ".folioport-" + FormatGuid(CreateGuid()).substr(0, 8) + ".part");
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return E_BOOK_NOT_WRITTEN;
  ::close(fd);

  if (BuildEpubPackage(scratch, fileName, temporary) == 1) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string book = MakeUniqueOutputPath(folder, base, ".epub");
      if (MoveNoReplace(temporary, book)) {
        job_->ReportOutputFile(book);
        return S_OK;
      }
      if (!PathExists(book)) break;  // not a name taken meanwhile: the move itself failed
    }
  }
  ::unlink(temporary.c_str());
  return E_BOOK_NOT_WRITTEN;
}
