#include "cli/CCommandLineBatch.h"

#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <utility>

#include "core/BookMakerSupport.h"
#include "core/CNotifyQueue.h"
#include "core/ConversionResult.h"
#include "core/StopFlag.h"

namespace fs = std::filesystem;

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

// The signals that ask the program to end: Ctrl+C, kill's default, a closed terminal.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
// The signal that ends the program at once when the stop is not fast enough for the user.
constexpr int kSignalsBeforeHardExit = 3;

// Only async-signal-safe work: two lock-free atomic stores and, on the third signal, restoring
// the default action and raising the signal again.
void OnStopSignal(int signal) {
  g_interrupted = g_interrupted + 1;
  g_stopFlag.store(1);
  if (g_interrupted >= kSignalsBeforeHardExit) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    ::raise(signal);
  }
}

std::string FileNamePart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The runner's callback with the command line's choices in place of the stored settings.
class OverridingJob final : public IEBookConverterCallback {
 public:
  OverridingJob(IEBookConverterCallback* job, const CommandLineOptions& options)
      : job_(job), options_(options) {}
  HRESULT GetSourceFile(std::string& path) override { return job_->GetSourceFile(path); }
  HRESULT ReportProgress(int32_t percent) override { return job_->ReportProgress(percent); }
  HRESULT GetSettings(ConversionSettings& settings) override {
    HRESULT result = job_->GetSettings(settings);
    if (options_.outputFormat) settings.outputFormat = *options_.outputFormat;
    return result;
  }
  HRESULT GetOutputFolder(std::string& folder) override {
    if (options_.outputFolder.empty()) return job_->GetOutputFolder(folder);
    std::error_code ec;
    fs::create_directories(options_.outputFolder, ec);
    folder = options_.outputFolder;
    return S_OK;
  }
  HRESULT ReportOutputFile(const std::string& path) override {
    return job_->ReportOutputFile(path);
  }
  HRESULT ReportFailureDetail(const std::string& text) override {
    return job_->ReportFailureDetail(text);
  }

 private:
  IEBookConverterCallback* job_;
  const CommandLineOptions& options_;
};

// A book maker that hands its inner maker the overriding callback.
class OverridingMaker final : public IEBookConverter {
 public:
  OverridingMaker(std::unique_ptr<IEBookConverter> inner, const CommandLineOptions& options)
      : inner_(std::move(inner)), options_(options) {}
  HRESULT Convert(IEBookConverterCallback* job) override {
    OverridingJob overriding(job, options_);
    return inner_->Convert(&overriding);
  }
  int32_t IsCancelled() override { return inner_->IsCancelled(); }

 private:
  std::unique_ptr<IEBookConverter> inner_;
  const CommandLineOptions& options_;
};

}  // namespace

void CCommandLineBatch::InstallInterruptHandler() {
  g_interrupted = 0;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : kStopSignals) ::sigaction(signal, &action, nullptr);
}

std::string EscapeForOneLine(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          static constexpr char kHex[] = "0123456789abcdef";
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

CCommandLineBatch::CCommandLineBatch(CommandLineOptions options, BookMakerFactory makers,
                                     std::FILE* out, std::FILE* progress)
    : options_(std::move(options)), makers_(std::move(makers)), out_(out), progress_(progress) {
  progressIsTerminal_ = progress_ && ::isatty(::fileno(progress_));
}

int CCommandLineBatch::Run() {
  std::error_code ec;
  if (!options_.outputFolder.empty()) {
    options_.outputFolder = fs::absolute(options_.outputFolder, ec).lexically_normal().string();
    // Refused before anything is created there: the data folder's contents are deleted.
    if (CheckOutputFolder(options_.outputFolder) != S_OK) {
      std::fprintf(out_, "Failed: %s: %s\n", EscapeForOneLine(options_.outputFolder).c_str(),
                   DescribeConversionResult(E_OUTPUT_IN_DATA_FOLDER).c_str());
      return 1;
    }
    fs::create_directories(options_.outputFolder, ec);
    if (!fs::is_directory(options_.outputFolder, ec)) {
      std::fprintf(out_, "Failed: the output folder %s cannot be created\n",
                   EscapeForOneLine(options_.outputFolder).c_str());
      return 1;
    }
  }
  for (const std::string& file : options_.files) {
    ConversionJob job;
    job.sourcePath = fs::absolute(file, ec).lexically_normal().string();
    if (job.sourcePath.empty()) job.sourcePath = file;
    jobs_.Append(std::move(job));
  }

  const CommandLineOptions& options = options_;
  BookMakerFactory factory =
      [this, &options](const ConversionSettings& settings) -> std::unique_ptr<IEBookConverter> {
    ConversionSettings adjusted = settings;
    if (options.outputFormat) adjusted.outputFormat = *options.outputFormat;
    std::unique_ptr<IEBookConverter> maker = makers_ ? makers_(adjusted) : nullptr;
    if (!maker) return nullptr;
    return std::make_unique<OverridingMaker>(std::move(maker), options);
  };

  CNotifyQueue queue(
      [this](uint32_t code, uintptr_t wParam, intptr_t lParam) { Handle(code, wParam, lParam); });
  std::thread worker = CConvertPDF::StartBatch(&queue, &jobs_, std::move(factory));
  queue.RunUntil([](uint32_t code) { return code == WM_BATCH_FINISHED; });
  worker.join();
  queue.Pump();
  EndProgressLine();

  // Jobs the stop left unconverted.
  for (std::size_t i = 0; i < jobs_.Count(); ++i) {
    const ConversionJob& job = jobs_.At(i);
    if (job.status == Ready && i != currentJob_) {
      std::fprintf(out_, "Not converted: %s: stopped before it started\n",
                   EscapeForOneLine(job.sourcePath).c_str());
      allBooks_ = false;
    }
  }
  std::fflush(out_);
  return allBooks_ ? 0 : 1;
}

void CCommandLineBatch::Handle(uint32_t code, uintptr_t wParam, intptr_t lParam) {
  switch (code) {
    case WM_JOB_STARTED: {
      // A Ctrl+C before the batch cleared the stop flag still counts.
      if (g_interrupted) g_stopFlag.store(1);
      currentJob_ = wParam;
      lastPercent_ = -1;
      jobs_.At(wParam).status = Converting;
      ShowProgress(wParam, 0);
      break;
    }
    case WM_JOB_PROGRESS:
      if (wParam == currentJob_ && jobs_.At(wParam).status == Converting)
        ShowProgress(wParam, static_cast<int>(lParam));
      break;
    case WM_JOB_OUTPUT:
      jobs_.At(static_cast<std::size_t>(lParam)).outputPath = reinterpret_cast<const char*>(wParam);
      break;
    case WM_JOB_DETAIL:
      details_[static_cast<std::size_t>(lParam)] = reinterpret_cast<const char*>(wParam);
      break;
    case WM_JOB_FINISHED: {
      const HRESULT result = static_cast<HRESULT>(lParam);
      ConversionJob& job = jobs_.At(wParam);
      if (result != E_ABORT) job.status = IsSuccessCode(result) ? Succeeded : Failed;
      PrintResult(wParam, result);
      break;
    }
    case WM_JOB_STOPPED:
      jobs_.At(wParam).status = Ready;
      break;
    default:
      break;
  }
}

void CCommandLineBatch::ShowProgress(std::size_t job, int percent) {
  if (options_.quiet || !progress_ || percent == lastPercent_) return;
  lastPercent_ = percent;
  const std::string name = EscapeForOneLine(FileNamePart(jobs_.At(job).sourcePath));
  if (progressIsTerminal_) {
    constexpr int kWidth = 30;
    const int filled = percent * kWidth / 100;
    std::fprintf(progress_, "\r\033[K[%s%s] %3d%% %s", std::string(filled, '#').c_str(),
                 std::string(kWidth - filled, ' ').c_str(), percent, name.c_str());
    progressLineOpen_ = true;
  } else {
    std::fprintf(progress_, "%s: %d%%\n", name.c_str(), percent);
  }
  std::fflush(progress_);
}

void CCommandLineBatch::EndProgressLine() {
  if (!progressLineOpen_) return;
  std::fprintf(progress_, "\r\033[K");
  std::fflush(progress_);
  progressLineOpen_ = false;
}

void CCommandLineBatch::PrintResult(std::size_t index, HRESULT result) {
  EndProgressLine();
  const ConversionJob& job = jobs_.At(index);
  if (!job.outputPath.empty()) {
    std::fprintf(out_, "%s\n", EscapeForOneLine(job.outputPath).c_str());
  } else {
    allBooks_ = false;
    // A maker that returned success without reporting a book still made no book.
    std::string reason = IsSuccessCode(result) ? std::string("no book was written")
                                               : DescribeConversionResult(result, details_[index]);
    if (result == E_FAIL && !HasPdfExtension(job.sourcePath))
      reason = "the file name does not end in .pdf";
    std::fprintf(out_, "%s: %s: %s\n", result == E_ABORT ? "Stopped" : "Failed",
                 EscapeForOneLine(job.sourcePath).c_str(), EscapeForOneLine(reason).c_str());
  }
  std::fflush(out_);
}
