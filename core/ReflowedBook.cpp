#include "core/ReflowedBook.h"

#include <unistd.h>

#include <cerrno>
#include <memory>

#include "core/BookMakerSupport.h"
#include "core/CEngineProgress.h"
#include "core/ConversionResult.h"
#include "core/Folders.h"
#include "core/IEBookConverter.h"
#include "core/StopFlag.h"
#include "epub/ReflowedEpubWriter.h"
#include "extract/ExtractPdf.h"
#include "mobi/ReflowedMobiWriter.h"
#include "platform/FileSystem.h"
#include "reflow/CReflow.h"

namespace {

// Passes the engine's pages on to the reflow but holds back the end of the document: the engine
// renders the cover after the last page, and the writer must have it before the book is finished.
class CHeldEnd final : public IPageContentSink {
 public:
  explicit CHeldEnd(IPageContentSink* inner) : inner_(inner) {}
  void BeginDocument(const DocumentContent& document) override { inner_->BeginDocument(document); }
  void PreparePage(PageContent& page) const override { inner_->PreparePage(page); }
  void AddPage(const PageContent& page) override { inner_->AddPage(page); }
  void EndDocument() override { ended_ = true; }
  // Ends the document for the reflow, once, if the engine ended it.
  void Release() {
    if (ended_) inner_->EndDocument();
    ended_ = false;
  }

 private:
  IPageContentSink* inner_;
  bool ended_ = false;
};

bool Stopped() { return g_stopFlag.load() != 0; }

std::unique_ptr<CFlowBookWriter> MakeWriter(ReflowedFormat format, const std::string& path,
                                            const ConversionSettings& settings) {
  FlowBookOptions options;
  // A job given more than one core for its pages has one to spare for the archive as well.
  options.spareCores = settings.pageWorkers > 1;
  if (format == ReflowedFormat::kMobi) return std::make_unique<CReflowedMobiWriter>(path, options);
  return std::make_unique<CReflowedEpubWriter>(path, options);
}

}  // namespace

HRESULT MakeReflowedBook(IEBookConverterCallback* job, const std::string& source,
                         const std::string& folder, const ConversionSettings& settings,
                         ReflowedFormat format) {
  const std::string fileName = BookFileNamePart(source);
  const std::string base = fileName.substr(0, fileName.size() - 4);

  // The book is written under a temporary name of ours and then moved to a name nobody uses,
  // so no file we did not make is ever replaced, not even one created while we worked.
  const std::string temporary = CreateHiddenFile(folder);
  if (temporary.empty()) {
    job->ReportFailureDetail(SystemErrorText(errno));
    return E_BOOK_NOT_WRITTEN;
  }
  HRESULT result = S_OK;
  std::string detail;
  {
    std::unique_ptr<CFlowBookWriter> writer = MakeWriter(format, temporary, settings);
    ReflowOptions reflowOptions;
    reflowOptions.wordListCacheFolder = WordListCacheFolder();
    CReflow reflow(writer.get(), reflowOptions);
    CHeldEnd pages(&reflow);
    ExtractionRequest request = JobExtractionRequest(source, settings);
    request.pageContent = &pages;
    request.conversionMode = settings.conversionMode;
    request.wantCover = true;
    CEngineProgress progress(job);
    const ExtractionOutcome outcome = ExtractForJob(request, &progress);

    if (outcome.stopped || Stopped()) {
      result = E_ABORT;
    } else if (!PathExists(source)) {
      result = E_SOURCE_MISSING;
    } else if ((result = FailureOfExtraction(outcome, settings.password)) != S_OK) {
    } else if (outcome.pagesDone == 0) {
      result = E_PDF_NO_PAGES;
    } else {
      writer->SetLateCover(outcome.cover);
      pages.Release();
      if (Stopped()) {
        result = E_ABORT;
      } else if (writer->Result() == FlowBookResult::kNoContent) {
        result = E_NO_CONTENT;
        // The MOBI writer's reason ("no picture could be made to fit") says more than the code.
        if (writer->Message() != DescribeFlowBookResult(FlowBookResult::kNoContent))
          detail = writer->Message();
      } else if (writer->Result() != FlowBookResult::kWritten) {
        result = E_BOOK_NOT_WRITTEN;
        detail = writer->Message();
      }
    }
    // A writer that did not finish removes what it wrote when it goes.
  }
  if (result == S_OK) {
    const std::string book =
        PlaceBook(temporary, folder, base, format == ReflowedFormat::kMobi ? ".mobi" : ".epub");
    if (!book.empty()) {
      job->ReportOutputFile(book);
      return S_OK;
    }
    result = E_BOOK_NOT_WRITTEN;
    detail = SystemErrorText(errno);
  }
  ::unlink(temporary.c_str());
  if (!detail.empty() && result != E_ABORT) job->ReportFailureDetail(detail);
  return result;
}
