#include "core/CKindleBookMaker.h"

#include <string_view>

#include "core/BookMakerSupport.h"
#include "core/CPdfToHtmlCallback.h"
#include "core/CompilerImage.h"
#include "core/ConversionResult.h"
#include "core/Folders.h"
#include "core/StopFlag.h"
#include "extract/PdfToHtml.h"
#include "platform/ChildProcess.h"
#include "platform/FileSystem.h"

namespace {

constexpr std::size_t kKeptOutput = 4096;

std::string WithExtension(const std::string& path, const std::string& extension) {
  std::size_t nameStart = path.rfind('/');
  nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
  std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot < nameStart) return path + extension;
  return path.substr(0, dot) + extension;
}

}  // namespace

CKindleBookMaker::CKindleBookMaker() : CKindleBookMaker(CompilerImage::Current()) {}

CKindleBookMaker::CKindleBookMaker(CompilerImage* compiler) : compiler_(compiler) {}

int32_t CKindleBookMaker::IsCancelled() { return g_stopFlag.load(); }

std::vector<std::string> CKindleBookMaker::CompilerArguments(const std::string& compilerPath,
                                                             const std::string& htmlPath,
                                                             const ConversionSettings& settings) {
  std::vector<std::string> arguments{compilerPath, htmlPath,
                                     "-c" + std::to_string(settings.conversionMode),
                                     "-s" + std::to_string(settings.compilerSValue)};
  if (settings.compilerNomin != 0) arguments.push_back("-nomin");
  return arguments;
}

HRESULT CKindleBookMaker::Convert(IEBookConverterCallback* job) {
  job_ = job;
  std::string source;
  job_->GetSourceFile(source);
  if (!HasPdfExtension(source)) return E_FAIL;

  // The scratch folder is shared with every other Folioport process of this user.
  FileLock scratchLock = AcquireScratchLock();
  ClearScratchFolder();

  HRESULT result = E_FAIL;
  std::string html;
  {
    CPdfToHtmlCallback adapter(job_, 0);
    PageCountingCallback counter(&adapter);
    RunPdfToHtml(&counter);
    cancelled_ = IsCancelled();
    if (cancelled_ != 0) {
      result = E_FAIL;  // stopped: the compiler is not run
    } else if (!PathExists(source)) {
      result = E_SOURCE_MISSING;
    } else if ((result = FailureOfExtraction(LastExtractionResult())) == S_OK) {
      if (counter.PageCount() == 0)
        result = E_PDF_NO_PAGES;
      else if (!adapter.GetOutputFile(html) || !IsRegularFile(html))
        result = E_EXTRACTION_FAILED;
    }
  }
  if (result == S_OK) {
    result = RunCompiler(html);
    // Only a reported book makes a successful job.
    if (IsSuccessCode(result) && !MoveResult(html)) result = E_BOOK_NOT_WRITTEN;
  }
  ClearScratchFolder();
  return result;
}

HRESULT CKindleBookMaker::RunCompiler(const std::string& htmlPath) {
  compilerOutput_.clear();
  std::string compilerPath;
  if (!compiler_ || !compiler_->GetPath(compilerPath)) return E_FAIL;

  ConversionSettings settings{};
  job_->GetSettings(settings);
  std::vector<std::string> arguments = CompilerArguments(compilerPath, htmlPath, settings);

  // The output is read until the compiler closes it, so it can never block on a full pipe;
  // only its end is kept, for messages.
  ChildProcessResult run = RunChildProcess(arguments, [this](std::string_view chunk) {
    compilerOutput_.append(chunk);
    if (compilerOutput_.size() > 2 * kKeptOutput)
      compilerOutput_.erase(0, compilerOutput_.size() - kKeptOutput);
  });
  switch (run.outcome) {
    case ChildProcessResult::Exited:
      return S_OK;
    case ChildProcessResult::PipeFailed:
      return HResultFromErrno(run.error);
    case ChildProcessResult::CouldNotStart:
      break;
  }
  return E_FAIL;
}

bool CKindleBookMaker::MoveResult(const std::string& htmlPath) {
  if (cancelled_ != 0) return false;
  const std::string mobi = WithExtension(htmlPath, ".mobi");
  if (!IsRegularFile(mobi)) return false;

  std::string folder;
  job_->GetOutputFolder(folder);
  std::string source;
  job_->GetSourceFile(source);
  std::string name = BookFileNamePart(source);
  name = name.substr(0, name.rfind('.'));

  // Another program may take the chosen name before the move: then the next free name is used.
  const std::string book = PlaceBook(mobi, folder, name, ".mobi");
  if (book.empty()) return false;
  job_->ReportOutputFile(book);
  return true;
}
