// The two command-line parsers, folioport-cli's and the compiler's, over any argument vector
// (the input cut at NUL bytes; the first byte picks the parser). Each either gives a usable
// result or an error with a message, never both and never neither.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/CommandLineOptions.h"
#include "mobi/MobiCompiler.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::vector<std::string> arguments = FuzzArguments(data + 1, size - 1);
  arguments.erase(arguments.begin());  // the program name's place
  if ((data[0] & 1) == 0) {
    const CommandLineOptions options = ParseCommandLine(arguments);
    // Without an error there is something to do: help, the version, or files (named, or from
    // lists read later).
    if (options.error.empty() && !options.help && !options.version && options.files.empty() &&
        options.filesFrom.empty())
      std::abort();
    if (options.outputFormat && *options.outputFormat != 0 && *options.outputFormat != 1)
      std::abort();
  } else {
    CompilerOptions options;
    std::string error;
    const bool parsed = ParseCompilerArguments(arguments, options, error);
    if (parsed == !error.empty()) std::abort();
    if (parsed && (options.htmlPath.empty() || options.compression < 0 || options.compression > 1))
      std::abort();
  }
  return 0;
}
