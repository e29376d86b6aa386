// folioport-cli: converts PDF files into e-books from a terminal or a script. Started with
// kJobProcessArgument it is instead the process that converts one job for a running
// folioport-cli (core/JobProcess.h).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/CCommandLineBatch.h"
#include "cli/CommandLineOptions.h"
#include "core/CompilerImage.h"
#include "core/DefaultBookMaker.h"
#include "core/JobProcess.h"
#include "core/ScratchFolder.h"

namespace {

// The value of --password stays in the process's argument vector, which any user can list;
// once it is parsed it is blotted out there (the process list shows "--password x...").
void HidePasswordArgument(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) return;
    char* value = nullptr;
    if (std::strcmp(argv[i], "--password") == 0 && i + 1 < argc)
      value = argv[++i];
    else if (std::strncmp(argv[i], "--password=", 11) == 0)
      value = argv[i] + 11;
    if (value) std::memset(value, 'x', std::strlen(value));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (IsJobProcessInvocation(argc, argv)) {
    CompilerImage compilerImage;  // for a MOBI job
    return RunJobProcess(CreateDefaultBookMaker);
  }
  CommandLineOptions options = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  HidePasswordArgument(argc, argv);
  if (options.help) {
    std::fputs(CommandLineUsage().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("%s\n", CommandLineVersion().c_str());
    return 0;
  }
  if (options.error.empty()) LoadCommandLineInputs(options, stdin);
  // The job processes get the password through their socket; the environment they inherit
  // need not carry it too.
  ::unsetenv(kPasswordVariable);
  if (!options.error.empty()) {
    std::fprintf(stderr, "folioport-cli: %s\n%s", options.error.c_str(),
                 CommandLineUsage().c_str());
    return 2;
  }
  CCommandLineBatch::InstallInterruptHandler();
  // Scratch folders of runs that were killed are removed; those of running ones stay.
  RemoveStaleScratchFolders();
  // Every file is converted in a process of its own, several side by side.
  CCommandLineBatch batch(std::move(options), ProcessBookMakers(), stdout, stderr);
  return batch.Run();
}
