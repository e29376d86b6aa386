// Each job in a process of its own: a book maker that runs the real maker in a child process
// (the front end's own program started again with kJobProcessArgument), and the child's side.
//
// Why processes: the extraction engine keeps its options and the PDF core's global parameters in
// process-wide variables, so two conversions cannot share a process; in processes of their own
// they run side by side on every core. A PDF that crashes the PDF core ends its own job
// ("the conversion ended unexpectedly") instead of the whole batch or the desktop program, and
// every job's memory goes back to the system when it ends.
//
// The two sides talk over a socket pair that the child has as descriptor 3: the parent sends the
// job (source, settings snapshot with the password, output folder), the child sends back what
// its maker reports (progress, page count, book, failure detail) and the result. A stop is the
// parent closing its sending side: the child sets its stop flag, its maker stops between pages
// and cleans up as always. The password travels only through the socket, never through the
// argument vector or the environment, so no process list shows it.
//
// CProcessBookMaker: one object per job, called on the job's worker thread like any maker.
// Convert returns the child's result; E_ABORT when a stop was asked and the child ended without
// one; E_CONVERSION_CRASHED with a detail saying why when the child could not be started or
// ended without a result (a crash, a kill). Nothing throws.
#pragma once

#include <string>

#include "core/CConvertPDF.h"
#include "core/IEBookConverter.h"

// The argument vector {program, kJobProcessArgument} starts a program as a job process.
inline constexpr const char* kJobProcessArgument = "--job-process";

// True when the program was started as a job process.
bool IsJobProcessInvocation(int argc, char** argv);

// The child's side: reads the job from descriptor 3, converts it with the maker `makers` makes
// for its settings, reports back, and returns the process's exit status (0 when the result was
// sent, 2 when no job could be read). SIGINT, SIGTERM and SIGHUP set the stop flag.
int RunJobProcess(const BookMakerFactory& makers);

class CProcessBookMaker final : public IEBookConverter {
 public:
  // `program`: the executable to start as the child (the front end's own: /proc/self/exe).
  explicit CProcessBookMaker(std::string program);

  HRESULT Convert(IEBookConverterCallback* job) override;
  // The process-wide stop flag, or the child's own answer when it saw a stop first.
  int32_t IsCancelled() override;

  // How long a child may take to stop after it was asked before it is killed.
  static constexpr int kStopGraceMilliseconds = 30000;

 private:
  std::string program_;
  int32_t childCancelled_ = 0;
};

// A factory of CProcessBookMaker for `program` (by default the running program itself).
BookMakerFactory ProcessBookMakers(std::string program = "/proc/self/exe");
