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
#include <string>

#include "cli/CommandLineOptions.h"
#include "core/CConvertPDF.h"

class CCommandLineBatch {
 public:
  // `makers` creates the book maker of a job from its settings (CreateDefaultBookMaker in the
  // program). Result lines go to `out`, progress to `progress` (a terminal gets a redrawn bar,
  // anything else plain lines).
  CCommandLineBatch(CommandLineOptions options, BookMakerFactory makers, std::FILE* out,
                    std::FILE* progress);

  int Run();

  // Ctrl+C sets the stop flag: the running job stops before its next page and leaves nothing
  // behind. A second Ctrl+C ends the program at once.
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
  std::size_t currentJob_ = 0;
  int lastPercent_ = -1;
  bool allBooks_ = true;
};
