// One run of folioport-cli: the files of the command line converted by the batch runner
// (CConvertPDF), --jobs of them at once, progress shown per running file, one result line per
// file as it ends, and a JSON report line per file when asked for.
//
// Owns the job array, the notification queue, the progress display and the report; the
// command line's choices (format, layout, output folder, password) apply to this run only: the
// settings store is not written. Run() is called on the main thread, which handles the runner's
// notifications while the worker threads convert. Returns the exit status: 0 when every file
// became a book, 1 otherwise (also when the report file cannot be made).
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "cli/CommandLineOptions.h"
#include "cli/JobReport.h"
#include "cli/ProgressDisplay.h"
#include "core/CConvertPDF.h"

// `text` on one line: control characters, and the backslash that introduces them, written as
// C escapes ("\n", "\t", "\x1b", "\\"), so that a file name with a newline cannot break the
// one-line-per-job output.
std::string EscapeForOneLine(const std::string& text);

class CCommandLineBatch {
 public:
  // `makers` creates the book maker of a job from its settings (each job in a process of its own
  // in the program). Result lines go to `out`, progress and notes to `progress` (a terminal gets
  // status lines redrawn in place; anything else gets progress lines only with --progress).
  CCommandLineBatch(CommandLineOptions options, BookMakerFactory makers, std::FILE* out,
                    std::FILE* progress);

  int Run();

  // SIGINT (Ctrl+C), SIGTERM and SIGHUP set the stop flag: the running jobs stop within a page,
  // an archive entry or at once in the compiler, and leave neither a book nor a hidden ".part"
  // file behind. A third such signal ends the program at once (what it leaves is cleaned up by
  // the next run).
  static void InstallInterruptHandler();

 private:
  void Handle(uint32_t code, uintptr_t wParam, intptr_t lParam);
  void JobEnded(std::size_t index);
  std::string ProgressName(std::size_t index) const;

  CommandLineOptions options_;
  BookMakerFactory makers_;
  std::FILE* out_;
  std::FILE* progressStream_;
  CProgressDisplay progress_;
  CJobReport report_;
  JobArray jobs_;
  std::map<std::size_t, std::chrono::steady_clock::time_point> started_;  // job -> when
  bool allBooks_ = true;
};
