#include "core/CKindleBookMaker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>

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

// Passes every engine call on to the job's adapter and remembers the page count, so that a
// document without pages is not mistaken for a book.
class PageCountingCallback final : public IPDFtoHtmlCallback {
 public:
  explicit PageCountingCallback(IPDFtoHtmlCallback* inner) : inner_(inner) {}
  int32_t GetInputFile(std::string& path) override { return inner_->GetInputFile(path); }
  int32_t GetOutputFile(std::string& path) override { return inner_->GetOutputFile(path); }
  int32_t SetPageCount(int32_t pages) override {
    pageCount_ = pages;
    return inner_->SetPageCount(pages);
  }
  int32_t OnPage(int32_t page) override { return inner_->OnPage(page); }
  int32_t IsTextMode() override { return inner_->IsTextMode(); }
  int32_t IsSingleFile() override { return inner_->IsSingleFile(); }
  int32_t PageCount() const { return pageCount_; }

 private:
  IPDFtoHtmlCallback* inner_;
  int32_t pageCount_ = -1;
};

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
// How often a book name taken between choosing and moving is chosen again.
constexpr int kNameAttempts = 100;

std::string FileNamePart(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The extension from the last dot of the file-name part ("" when there is none).
std::string Extension(const std::string& path) {
  std::string name = FileNamePart(path);
  std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

bool IsPdfExtension(const std::string& extension) {
  if (extension.size() != 4) return false;
  std::string lower = extension;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower == ".pdf";
}

std::string WithExtension(const std::string& path, const std::string& extension) {
  std::size_t nameStart = path.rfind('/');
  nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
  std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot < nameStart) return path + extension;
  return path.substr(0, dot) + extension;
}

// Copies `from` into a new hidden file in `folder`; returns its path, or "" on failure.
std::string CopyIntoFolder(const std::string& from, const std::string& folder,
                           const std::string& name) {
  std::string temporary = JoinPath(folder, "." + name + ".XXXXXX");
  int out = ::mkstemp(temporary.data());
  if (out < 0) return {};
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  bool ok = in >= 0;
  char buffer[1 << 16];
  while (ok) {
    ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    for (ssize_t done = 0; ok && done < n;) {
      ssize_t w = ::write(out, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) ok = false;
      else done += w;
    }
  }
  if (in >= 0) ::close(in);
  ok = ::fchmod(out, 0644) == 0 && ok;
  ok = ::close(out) == 0 && ok;
  if (!ok) {
    ::unlink(temporary.c_str());
    return {};
  }
  return temporary;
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
  if (!IsPdfExtension(Extension(source))) return E_FAIL;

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
  std::string name = FileNamePart(source);
  name = name.substr(0, name.rfind('.'));

  // Another program may take the chosen name before the move: then the next free name is used.
  // When the scratch and output folders are on different file systems, the book is first
  // copied under a hidden temporary name beside its final place.
  std::string from = mobi;
  std::string copied;
  bool moved = false;
  std::string book;
  for (int attempt = 0; attempt < kNameAttempts && !moved; ++attempt) {
    book = MakeUniqueOutputPath(folder, name, ".mobi");
    if (MoveNoReplace(from, book)) {
      moved = true;
    } else if (errno == EXDEV && copied.empty()) {
      copied = CopyIntoFolder(mobi, folder, name + ".mobi");
      if (copied.empty()) break;
      from = copied;
      --attempt;
    } else if (!PathExists(book)) {
      break;  // not a name clash: the move cannot work
    }
  }
  if (!copied.empty() && !moved) ::unlink(copied.c_str());
  if (moved) job_->ReportOutputFile(book);
  return moved;
}
