/*
 * Makes a MOBI book from the job's PDF in three steps. First it extracts the PDF into one HTML
 * file in a scratch folder. Then it runs the compiler on that file as a child process, and finally
 * it moves the resulting ".mobi" into the output folder. Convert drives these steps in order and
 * checks the stop flag after extraction and after compiling. cancelled_ carries the stop state
 * from RunCompiler to MoveResult. RunCompiler keeps only the tail of the compiler's output, and
 * CompilerMessage turns that tail into the failure detail.
 */
#include "core/CKindleBookMaker.h"

#include <cerrno>
#include <string_view>

#include "core/BookMakerSupport.h"
#include "core/CPdfToHtmlCallback.h"
#include "core/CompilerImage.h"
#include "core/ConversionResult.h"
#include "core/Folders.h"
#include "core/ScratchFolder.h"
#include "core/StopFlag.h"
#include "extract/PdfToHtml.h"
#include "platform/ChildProcess.h"
#include "platform/FileSystem.h"

namespace {

// The buffer is trimmed back to this many bytes only once it exceeds twice the size, so trimming
// happens at most once per 4 KiB of output rather than on every chunk.
constexpr std::size_t kKeptOutput = 4096;

// The extension is replaced only when the last dot lies in the file-name part. "/x/book.html"
// gives "/x/book.mobi", while "/a.b/book" gives "/a.b/book.mobi".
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
  // With conversionMode 1 and compilerSValue 0 this gives {path, html, "-c1", "-s0"}.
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
  // A source without a ".pdf" extension is rejected before any folder is prepared.
  if (!HasPdfExtension(source)) return E_FAIL;

  std::string folder;
  HRESULT result = PrepareJob(job_, source, folder);
  if (result != S_OK) return result;
  CScratchFolder scratch;
  if ((result = CreateJobScratch(job_, scratch)) != S_OK) return result;

  std::string html;
  {
    CPdfToHtmlCallback adapter(job_, scratch.Path());
    PageCountingCallback counter(&adapter);
    RunPdfToHtml(&counter);
    cancelled_ = IsCancelled();
    // Checks run in this order, so a stopped job reports E_ABORT even when the extraction also
    // failed.
    if (cancelled_ != 0) {
      result = E_ABORT;  // stopped: the compiler is not run
    } else if (!PathExists(source)) {
      result = E_SOURCE_MISSING;
    } else if ((result = FailureOfExtraction(LastExtractionResult())) != S_OK) {
    } else if (adapter.WriteError() != 0) {
      job_->ReportFailureDetail(SystemErrorText(adapter.WriteError()) + " (" + scratch.Parent() +
                                ")");
      result = E_WORK_FILES_NOT_WRITTEN;
    } else if (counter.PageCount() == 0) {
      result = E_PDF_NO_PAGES;
    } else if ((html = adapter.SingleFile()).empty() || !IsRegularFile(html)) {
      result = E_EXTRACTION_FAILED;
    }
  }
  if (result == S_OK) result = RunCompiler(html);
  // A stop that came while the compiler finished still leaves no book.
  if (result == S_OK && (cancelled_ = IsCancelled()) != 0) result = E_ABORT;
  // Only a reported book makes a successful job.
  errno = 0;
  if (result == S_OK && !MoveResult(html)) {
    const int error = errno;
    if (cancelled_ != 0) return E_ABORT;
    if (error != 0) job_->ReportFailureDetail(SystemErrorText(error));
    result = E_BOOK_NOT_WRITTEN;
  }
  return result;
}

// Example: "folioport-mobic: /s/b.html: too long\r\n" gives "too long". Trailing CR, LF and spaces
// are skipped, and output made only of those gives an empty string.
std::string CKindleBookMaker::CompilerMessage(const std::string& output) {
  std::size_t end = output.find_last_not_of("\r\n ");
  if (end == std::string::npos) return {};
  const std::size_t start = output.find_last_of('\n', end);
  std::string line = output.substr(start == std::string::npos ? 0 : start + 1,
                                   end + 1 - (start == std::string::npos ? 0 : start + 1));
  constexpr std::string_view kProgram = "folioport-mobic: ";
  if (line.compare(0, kProgram.size(), kProgram) == 0) line.erase(0, kProgram.size());
  // "<path of the working file>: <what went wrong>": the path means nothing to the user.
  if (!line.empty() && line.front() == '/') {
    // Only a line beginning with '/' has everything up to its first ": " removed.
    const std::size_t colon = line.find(": ");
    if (colon != std::string::npos) line.erase(0, colon + 2);
  }
  return line;
}

HRESULT CKindleBookMaker::RunCompiler(const std::string& htmlPath) {
  compilerOutput_.clear();
  std::string compilerPath;
  // GetPath places the compiler on its first call and answers false ever after if placing failed.
  if (!compiler_ || !compiler_->GetPath(compilerPath)) return E_COMPILER_NOT_STARTED;

  ConversionSettings settings{};
  job_->GetSettings(settings);
  std::vector<std::string> arguments = CompilerArguments(compilerPath, htmlPath, settings);

  // The output is read until the compiler closes it, so it can never block on a full pipe;
  // only its end is kept, for messages. A stop kills the compiler at once.
  ChildProcessResult run = RunChildProcess(
      arguments,
      [this](std::string_view chunk) {
        compilerOutput_.append(chunk);
        // For example, a chunk that grows the buffer to 8193 bytes erases the first 4097, leaving
        // the last 4096.
        if (compilerOutput_.size() > 2 * kKeptOutput)
          compilerOutput_.erase(0, compilerOutput_.size() - kKeptOutput);
      },
      [this] { return IsCancelled() != 0; }, compiler_->InheritedFd());
  // The flag is checked again after a normal exit, so a stop that came during the run still gives
  // E_ABORT.
  if (run.stopped || IsCancelled() != 0) {
    cancelled_ = 1;
    return E_ABORT;
  }
  switch (run.outcome) {
    case ChildProcessResult::Exited:
      break;
    case ChildProcessResult::PipeFailed:
      return HResultFromErrno(run.error);
    case ChildProcessResult::CouldNotStart:
      if (run.error != 0) job_->ReportFailureDetail(SystemErrorText(run.error));
      return E_COMPILER_NOT_STARTED;
  }
  // Success is judged by the ".mobi" file's existence, not by the exit status.
  if (IsRegularFile(WithExtension(htmlPath, ".mobi"))) return S_OK;
  std::string message = CompilerMessage(compilerOutput_);
  if (message.empty())
    message = "it ended with status " + std::to_string(run.exitStatus) + " and printed nothing";
  job_->ReportFailureDetail(message);
  return E_COMPILER_FAILED;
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
  // When the name has no dot, rfind returns npos and substr keeps the whole name.
  name = name.substr(0, name.rfind('.'));

  // Another program may take the chosen name before the move: then the next free name is used.
  const std::string book = PlaceBook(mobi, folder, name, ".mobi");
  // An empty answer means the book could not be placed.
  if (book.empty()) return false;
  job_->ReportOutputFile(book);
  return true;
}
