// folioport-cli: converts PDF files into e-books from a terminal or a script.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/CCommandLineBatch.h"
#include "cli/CommandLineOptions.h"
#include "core/CompilerImage.h"
#include "core/DefaultBookMaker.h"
#include "core/ScratchFolder.h"

int main(int argc, char** argv) {
  const CommandLineOptions options =
      ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (options.help) {
    std::fputs(CommandLineUsage().c_str(), stdout);
    return 0;
  }
  if (!options.error.empty()) {
    std::fprintf(stderr, "folioport-cli: %s\n%s", options.error.c_str(),
                 CommandLineUsage().c_str());
    return 2;
  }
  CCommandLineBatch::InstallInterruptHandler();
  // Scratch folders of runs that were killed are removed; those of running ones stay.
  RemoveStaleScratchFolders();
  // The MOBI compiler, run from memory by the first MOBI job.
  CompilerImage compilerImage;
  CCommandLineBatch batch(options, CreateDefaultBookMaker, stdout, stderr);
  return batch.Run();
}
