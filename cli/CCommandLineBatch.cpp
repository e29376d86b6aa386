/*
 * Runs a list of files through the batch converter from the command line, printing one line per
 * job and, when asked, writing a report entry per job. Run checks the output folder, queues one
 * job per file, starts the batch on a worker thread and dispatches its notifications on the
 * calling thread until the batch finishes. Handle turns each notification into job state, start
 * times and progress, and JobEnded prints the outcome of every finished job. Stop signals set the
 * shared stop flag that the batch reads; a third signal ends the process outright.
 */
#include "cli/CCommandLineBatch.h"

#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <utility>

#include "core/AppSettings.h"
#include "platform/ProcessInfo.h"
#include "core/BookMakerSupport.h"
#include "core/CNotifyQueue.h"
#include "core/ConversionResult.h"
#include "core/JobTransitions.h"
#include "core/StopFlag.h"

namespace fs = std::filesystem;

namespace {

// Counts stop signals since InstallInterruptHandler reset it; Handle also reads it so that a stop
// still counts if the batch clears the flag after the signal.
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
  // The first two signals only ask for a stop; on the third the default action is restored and the
  // signal raised again, so SIGINT, SIGTERM or SIGHUP then end the process as if no handler were
  // installed.
  if (g_interrupted >= kSignalsBeforeHardExit) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    ::raise(signal);
  }
}

// Takes the text after the last slash: "in/a/book.pdf" gives "book.pdf", and a path with no slash
// comes back whole.
std::string FileNamePart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void CCommandLineBatch::InstallInterruptHandler() {
  // Resetting the count means each install starts again from zero signals, so three further
  // signals are needed before the hard exit.
  g_interrupted = 0;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : kStopSignals) ::sigaction(signal, &action, nullptr);
}

// Keeps every printed path or message on a single line. For example "a\nb" becomes "a\\nb" and
// byte 0x1B becomes "\x1b", while bytes of 0x80 and above pass unchanged, so UTF-8 text survives.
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
    : options_(std::move(options)),
      makers_(std::move(makers)),
      out_(out),
      progressStream_(progress),
      progress_(progress, options_.quiet || !progress    ? CProgressDisplay::Mode::kOff
                          : ::isatty(::fileno(progress)) ? CProgressDisplay::Mode::kTerminal
                          : options_.progress            ? CProgressDisplay::Mode::kLines
                                                         : CProgressDisplay::Mode::kOff) {}

int CCommandLineBatch::Run() {
  std::error_code ec;
  if (!options_.reportFile.empty()) {
    std::string error;
    if (!report_.Open(options_.reportFile, error)) {
      std::fprintf(out_, "Failed: %s\n", EscapeForOneLine(error).c_str());
      return 1;
    }
  }
  if (!options_.outputFolder.empty()) {
    // The folder is made absolute and normalized before the data-folder check, so the check and
    // every later use see the same path.
    options_.outputFolder = fs::absolute(options_.outputFolder, ec).lexically_normal().string();
    // Refused before anything is created there: the data folder's contents are deleted.
    if (CheckOutputFolder(options_.outputFolder) != S_OK) {
      std::fprintf(out_, "Failed: %s: %s\n", EscapeForOneLine(options_.outputFolder).c_str(),
                   DescribeConversionResult(E_OUTPUT_IN_DATA_FOLDER).c_str());
      return 1;
    }
    // The error from creating the folder is not read; only whether a directory exists afterwards
    // decides failure.
    fs::create_directories(options_.outputFolder, ec);
    if (!fs::is_directory(options_.outputFolder, ec)) {
      std::fprintf(out_, "Failed: the output folder %s cannot be created\n",
                   EscapeForOneLine(options_.outputFolder).c_str());
      return 1;
    }
  } else if (!options_.quiet && progressStream_) {
    const AppSettings stored = LoadAppSettings();
    if (!stored.unusableOutputPath.empty())
      std::fprintf(progressStream_,
                   "folioport-cli: the output folder %s of the settings does not exist; the books "
                   "go to %s\n",
                   EscapeForOneLine(stored.unusableOutputPath).c_str(),
                   EscapeForOneLine(stored.outputPath).c_str());
  }
  for (const std::string& file : options_.files) {
    ConversionJob job;
    job.sourcePath = fs::absolute(file, ec).lexically_normal().string();
    // When the absolute path cannot be formed, the name is kept as typed.
    if (job.sourcePath.empty()) job.sourcePath = file;
    job.password = options_.password.value_or(std::string());
    jobs_.Append(std::move(job));
  }

  BatchOptions batch;
  batch.makers = makers_;
  batch.overrides.outputFormat = options_.outputFormat;
  batch.overrides.layout = options_.layout;
  batch.overrides.outputFolder = options_.outputFolder;
  // A job count of zero or below means the default count.
  batch.parallel = options_.jobs > 0 ? options_.jobs : DefaultJobCount();
  batch.cores = AvailableProcessorCount();

  CNotifyQueue queue(
      [this](uint32_t code, uintptr_t wParam, intptr_t lParam) { Handle(code, wParam, lParam); });
  std::thread worker = CConvertPDF::StartBatch(&queue, &jobs_, std::move(batch));
  // Notifications are handled on this thread until the batch-finished code. The second Pump after
  // the join delivers anything the worker queued after that code, before the progress display
  // ends.
  queue.RunUntil([](uint32_t code) { return code == WM_BATCH_FINISHED; });
  worker.join();
  queue.Pump();
  progress_.End();

  // Jobs the stop left unconverted.
  for (std::size_t i = 0; i < jobs_.Count(); ++i) {
    const ConversionJob& job = jobs_.At(i);
    // A job still Ready with no recorded start time was never begun, which happens only when a
    // stop ended the batch first.
    if (job.status != Ready || started_.count(i) != 0) continue;
    std::fprintf(out_, "Not converted: %s: stopped before it started\n",
                 EscapeForOneLine(job.sourcePath).c_str());
    report_.Write({job.sourcePath, "stopped", {}, -1, 0.0, "stopped before it started"});
    allBooks_ = false;
  }
  std::fflush(out_);
  return allBooks_ ? 0 : 1;
}

std::string CCommandLineBatch::ProgressName(std::size_t index) const {
  return EscapeForOneLine(FileNamePart(jobs_.At(index).sourcePath));
}

void CCommandLineBatch::Handle(uint32_t code, uintptr_t wParam, intptr_t lParam) {
  // A Ctrl+C before the batch cleared the stop flag still counts.
  if (code == WM_JOB_STARTED && g_interrupted) g_stopFlag.store(1);
  const std::ptrdiff_t changed = ApplyJobNotification(jobs_, code, wParam, lParam);
  // A negative value means no job changed state. Only a progress count for a valid, converting job
  // then updates the display.
  if (changed < 0) {
    if (code == WM_JOB_PROGRESS && wParam < jobs_.Count() && jobs_.At(wParam).status == Converting)
      progress_.Progress(wParam, static_cast<int>(lParam));
    return;
  }
  const auto index = static_cast<std::size_t>(changed);
  if (code == WM_JOB_STARTED) {
    started_[index] = std::chrono::steady_clock::now();
    progress_.Started(index, ProgressName(index));
  } else if (code == WM_JOB_FINISHED) {
    progress_.Finished(index);
    JobEnded(index);
  }
}

void CCommandLineBatch::JobEnded(std::size_t index) {
  const ConversionJob& job = jobs_.At(index);
  const HRESULT result = job.result;
  CJobReport::Entry entry;
  entry.input = job.sourcePath;
  entry.pages = job.pages;
  // Seconds are filled only when a start time was recorded for this index.
  if (auto start = started_.find(index); start != started_.end())
    entry.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start->second).count();
  std::string line;
  if (!job.outputPath.empty()) {
    line = EscapeForOneLine(job.outputPath);
    entry.status = "made";
    entry.book = job.outputPath;
    entry.message = DescribeConversionResult(S_OK);
  } else {
    allBooks_ = false;
    // A maker that returned success without reporting a book still made no book.
    std::string reason = IsSuccessCode(result) ? std::string("no book was written")
                                               : DescribeConversionResult(result, job.detail);
    // A general failure on a file not named .pdf is reported by its name, which is more useful
    // than the generic text.
    if (result == E_FAIL && !HasPdfExtension(job.sourcePath))
      reason = "the file name does not end in .pdf";
    // E_ABORT marks a job ended by the stop; it is reported as stopped rather than failed.
    entry.status = result == E_ABORT ? "stopped" : "failed";
    entry.message = reason;
    line = std::string(result == E_ABORT ? "Stopped" : "Failed") + ": " +
           EscapeForOneLine(job.sourcePath) + ": " + EscapeForOneLine(reason);
  }
  progress_.PrintLine(out_, line);
  report_.Write(entry);
}
