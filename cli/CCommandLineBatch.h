// One run of folioport-cli: the jobs of the command line converted in order by the batch runner
// (CConvertPDF) with the real book makers, progress shown per job, one result line per job.
//
// Owns the job array, the notification queue and the settings the command line overrides
// (format and output folder, for this run only: the settings store is not written). Run() is
// called on the main thread, which handles the runner's notifications while the batch worker
// converts. Returns the exit status: 0 when every job produced a book, 1 otherwise.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "cli/CommandLineOptions.h"
#include "core/CConvertPDF.h"

// `text` on one line: control characters, and the backslash that introduces them, written as
// C escapes ("\n", "\t", "\x1b", "\\"), so that a file name with a newline cannot break the
// one-line-per-job output.
std::string EscapeForOneLine(const std::string& text);

class CCommandLineBatch {
 public:
  // `makers` creates the book maker of a job from its settings (CreateDefaultBookMaker in the
  // program). Result lines go to `out`, progress to `progress` (a terminal gets a redrawn bar,
  // anything else plain lines).
  CCommandLineBatch(CommandLineOptions options, BookMakerFactory makers, std::FILE* out,
                    std::FILE* progress);

  int Run();

  // SIGINT (Ctrl+C), SIGTERM and SIGHUP set the stop flag: the running job stops within a page,
  // an archive entry or at once in the compiler, and leaves neither a book nor a hidden ".part"
  // file behind. A third such signal ends the program at once (what it leaves is cleaned up by
  // the next run).
  static void InstallInterruptHandler();

 private:
  void Handle(uint32_t code, uintptr_t wParam, intptr_t lParam);
  void ShowProgress(std::size_t job, int percent);
  void EndProgressLine();
  void PrintResult(std::size_t job, HRESULT result);

  CommandLineOptions options_;
  BookMakerFactory makers_;
  std::FILE* out_;
  std::FILE* progress_;
  bool progressIsTerminal_ = false;
  bool progressLineOpen_ = false;
  JobArray jobs_;
  std::map<std::size_t, std::string> details_;  // job index -> the cause its maker reported
  std::size_t currentJob_ = 0;
  int lastPercent_ = -1;
  bool allBooks_ = true;
};
