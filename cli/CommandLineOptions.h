// The command line of folioport-cli:
//   folioport-cli [--format epub|mobi] [--output DIR] [--quiet] FILE.pdf...
// Parsing only; any thread. Errors are reported in the result, never thrown.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct CommandLineOptions {
  std::optional<int> outputFormat;  // 0 ePub, 1 MOBI; none: the stored setting
  std::string outputFolder;         // empty: the default output folder
  bool quiet = false;               // no progress display
  bool help = false;                // --help / -h: print the usage and stop
  std::vector<std::string> files;
  std::string error;  // non-empty: a usage error, explained
};

CommandLineOptions ParseCommandLine(const std::vector<std::string>& arguments);

// The usage text, several lines, each ending with "\n".
std::string CommandLineUsage();
