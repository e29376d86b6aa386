// The command line of folioport-cli (see CommandLineUsage() and the manual page folioport-cli.1).
// Parsing only, and reading the lists and the password the options name; any thread. Errors are
// reported in the result, never thrown.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

struct CommandLineOptions {
  std::optional<int> outputFormat;      // 0 ePub, 1 MOBI; none: the stored setting
  std::optional<int> layout;            // 0 reflowed, 1 as printed; none: the stored setting
  std::string outputFolder;             // empty: the stored output folder
  bool quiet = false;                   // no progress display and no notes
  bool progress = false;                // progress lines also when standard error is no terminal
  bool help = false;                    // --help / -h: print the usage and stop
  bool version = false;                 // --version: print the version and stop
  int jobs = 0;                         // files converted at once; 0: one per processor core
  std::optional<std::string> password;  // --password
  std::string passwordFile;             // --password-file ("-": standard input)
  std::vector<std::string> filesFrom;   // --files-from, in order ("-": standard input)
  std::string reportFile;               // --report: one JSON line per input file
  std::vector<std::string> files;       // the PDFs named on the command line
  std::string error;                    // non-empty: a usage error, explained
};

CommandLineOptions ParseCommandLine(const std::vector<std::string>& arguments);

// Reads what the options name: appends the files of every --files-from list (one path a line,
// empty lines skipped, a carriage return before the line end dropped) to `files`, and settles the
// password: --password, else the first line of --password-file, else the environment variable
// FOLIOPORT_PASSWORD. `input` is standard input. Sets `error` when a list or the password file
// cannot be read.
void LoadCommandLineInputs(CommandLineOptions& options, std::FILE* input);

// The name of the environment variable that can carry the password.
inline constexpr const char* kPasswordVariable = "FOLIOPORT_PASSWORD";

// The usage text, several lines, each ending with "\n".
std::string CommandLineUsage();

// "folioport-cli <version>".
std::string CommandLineVersion();

// How many files are converted at once unless --jobs says otherwise: the processor cores this
// process may run on (its affinity, which also follows a batch system's allocation).
int DefaultJobCount();
