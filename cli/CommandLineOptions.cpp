/*
 * Turns folioport-cli's arguments into a CommandLineOptions in two steps. ParseCommandLine reads
 * only the argument list, stops at the first usage error and leaves it as text in `error`.
 * LoadCommandLineInputs, called after it, reads the --files-from lists and the password file that
 * parsing recorded. The choice tables map the accepted words to the numbers stored in the options,
 * and kMostJobs caps both --jobs and the default job count.
 */
#include "cli/CommandLineOptions.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/ProcessInfo.h"

#ifndef FOLIOPORT_VERSION
#define FOLIOPORT_VERSION "0"
#endif

namespace {

// One table for each family of choices the command line accepts.
struct Choice {
  const char* name;
  int value;
};
constexpr Choice kFormats[] = {{"epub", 0}, {"mobi", 1}};
constexpr Choice kLayouts[] = {{"reflowed", 0}, {"printed", 1}};

// The array size comes from the table itself, and the match is exact, so "EPUB" or an unknown word
// answers nullopt.
template <std::size_t N>
std::optional<int> Choose(const Choice (&table)[N], const std::string& name) {
  for (const Choice& choice : table)
    if (name == choice.name) return choice.value;
  return std::nullopt;
}

// The most files one run converts at once, whatever --jobs says.
constexpr int kMostJobs = 256;

// The whole of `path` ("-": `input`); false when it cannot be read.
bool ReadText(const std::string& path, std::FILE* input, std::string& text) {
  // Text is appended to whatever `text` already holds; only a file opened here is closed, and the
  // given stream is left to its owner. End of file ends reading, and only a read error makes the
  // answer false, so an empty file gives true with nothing appended.
  std::FILE* file = path == "-" ? input : std::fopen(path.c_str(), "rb");
  if (!file) return false;
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  const bool failed = std::ferror(file) != 0;
  if (file != input) std::fclose(file);
  return !failed;
}

// The lines of `text`, each without its line end ("\n" or "\r\n").
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // A final line end adds no empty last line: "a\r\nb\n" gives {"a", "b"}, because start reaches
  // the size after "b"; inner empty lines, as in "a\n\nb", stay as empty strings.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

}  // namespace

std::string CommandLineUsage() {
  return "Usage: folioport-cli [OPTION]... [FILE.pdf]...\n"
         "Converts each PDF into an e-book.\n"
         "  --format epub|mobi      the book format for this run (default: the stored setting)\n"
         "  --layout reflowed|printed\n"
         "                          reflowed text, or the pages' lines as printed (default: the\n"
         "                          stored setting)\n"
         "  --output DIR            write the books into DIR (created when missing)\n"
         "  --jobs N                convert N files at once (default: one per processor core)\n"
         "  --password TEXT         the password of encrypted PDFs (tried as user and owner\n"
         "                          password)\n"
         "  --password-file FILE    read the password from the first line of FILE\n"
         "                          (the variable FOLIOPORT_PASSWORD serves as well)\n"
         "  --files-from FILE       also convert the files listed in FILE, one path a line\n"
         "                          (\"-\" reads the list from standard input)\n"
         "  --report FILE           write one JSON object a line for every input file\n"
         "  --progress              show progress also when standard error is no terminal\n"
         "  --quiet                 no progress and no notes\n"
         "  --version               print the version and exit\n"
         "  --help                  print this help and exit\n"
         "Exit status: 0 when every file became a book, 1 when any did not, 2 for a usage "
         "error.\n";
}

std::string CommandLineVersion() { return std::string("folioport-cli ") + FOLIOPORT_VERSION; }

// The processor count is capped at kMostJobs, so 512 cores give 256.
int DefaultJobCount() { return std::min(AvailableProcessorCount(), kMostJobs); }

CommandLineOptions ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLineOptions options;
  bool onlyFiles = false;
  // The loop ends at the first usage error, so later arguments are never looked at and that first
  // error is the one reported.
  for (std::size_t i = 0; i < arguments.size() && options.error.empty(); ++i) {
    const std::string& argument = arguments[i];
    // After "--", and for anything not starting with '-' (an empty argument and a lone "-"
    // included), the argument is taken as a file name.
    if (onlyFiles || argument.empty() || argument[0] != '-' || argument == "-") {
      options.files.push_back(argument);
      continue;
    }
    if (argument == "--") {
      onlyFiles = true;
      continue;
    }
    // "--name value" or "--name=value".
    std::string name = argument, value;
    bool hasValue = false;
    // Only the first '=' splits, so "--password=a=b" gives the value "a=b"; short forms take no
    // attached value, so "-j4" is an unknown option.
    if (const std::size_t equals = argument.find('='); equals != std::string::npos) {
      name = argument.substr(0, equals);
      value = argument.substr(equals + 1);
      hasValue = true;
    }
    // Without "=value" the next argument is consumed as the value even when it starts with '-', so
    // "--password --quiet" sets the password to "--quiet".
    const auto takeValue = [&]() {
      if (hasValue) return true;
      if (i + 1 >= arguments.size()) {
        options.error = "option " + name + " needs a value";
        return false;
      }
      value = arguments[++i];
      return true;
    };
    const auto takeNonEmpty = [&](const char* what) {
      if (!takeValue()) return false;
      if (value.empty()) options.error = name + " needs " + what;
      return options.error.empty();
    };
    if (name == "--format") {
      if (!takeValue()) break;
      options.outputFormat = Choose(kFormats, value);
      if (!options.outputFormat) options.error = "unknown format \"" + value + "\" (epub or mobi)";
    } else if (name == "--layout") {
      if (!takeValue()) break;
      options.layout = Choose(kLayouts, value);
      if (!options.layout) options.error = "unknown layout \"" + value + "\" (reflowed or printed)";
    } else if (name == "--output") {
      if (!takeNonEmpty("a folder")) break;
      options.outputFolder = value;
    } else if (name == "--jobs" || name == "-j") {
      if (!takeValue()) break;
      char* end = nullptr;
      errno = 0;
      const long jobs = std::strtol(value.c_str(), &end, 10);
      // Refused: an empty value, trailing characters ("4x"), a number strtol cannot hold (errno),
      // and zero or less; a large valid number is capped, so "--jobs 1000" gives 256.
      if (value.empty() || *end != '\0' || errno != 0 || jobs < 1)
        options.error = "--jobs needs a whole number of at least 1";
      else
        options.jobs = static_cast<int>(std::min<long>(jobs, kMostJobs));
    } else if (name == "--password") {
      if (!takeValue()) break;
      options.password = value;
    } else if (name == "--password-file") {
      if (!takeNonEmpty("a file")) break;
      options.passwordFile = value;
    } else if (name == "--files-from") {
      if (!takeNonEmpty("a file (or - for standard input)")) break;
      options.filesFrom.push_back(value);
    } else if (name == "--report") {
      if (!takeNonEmpty("a file")) break;
      options.reportFile = value;
    } else if (name == "--progress" && !hasValue) {
      options.progress = true;
    } else if ((name == "--quiet" || name == "-q") && !hasValue) {
      options.quiet = true;
    } else if ((name == "--help" || name == "-h") && !hasValue) {
      options.help = true;
    } else if (name == "--version" && !hasValue) {
      options.version = true;
    } else {
      options.error = "unknown option " + argument;
    }
  }
  // --help and --version need no file; any other run with neither files nor lists is a usage
  // error.
  if (options.error.empty() && !options.help && !options.version && options.files.empty() &&
      options.filesFrom.empty())
    options.error = "no PDF file given";
  // Standard input can be read only once, so at most one list or password file may be "-"; two
  // "--files-from -" are refused as well.
  int fromInput = 0;
  for (const std::string& list : options.filesFrom) fromInput += list == "-";
  fromInput += options.passwordFile == "-";
  if (options.error.empty() && fromInput > 1)
    options.error = "standard input can serve only one --files-from or --password-file";
  return options;
}

void LoadCommandLineInputs(CommandLineOptions& options, std::FILE* input) {
  // Lists are read in the order given, and their paths are appended after the command line's
  // files. The first unreadable list stops loading with `error` set and the password left
  // unsettled.
  for (const std::string& list : options.filesFrom) {
    std::string text;
    if (!ReadText(list, input, text)) {
      options.error = "the list " + list + " cannot be read: " + std::strerror(errno);
      return;
    }
    for (std::string& line : SplitLines(text))
      if (!line.empty()) options.files.push_back(std::move(line));
  }
  // An explicit --password wins, and then neither the password file nor the environment variable
  // is read.
  if (options.password) return;
  if (!options.passwordFile.empty()) {
    std::string text;
    if (!ReadText(options.passwordFile, input, text)) {
      options.error =
          "the password file " + options.passwordFile + " cannot be read: " + std::strerror(errno);
      return;
    }
    const std::vector<std::string> lines = SplitLines(text);
    // Only the first line counts. An empty file gives an empty password that still counts as set,
    // so the environment variable is not consulted.
    options.password = lines.empty() ? std::string() : lines.front();
    return;
  }
  // The environment variable is used only when it exists and is non-empty.
  if (const char* variable = std::getenv(kPasswordVariable); variable && *variable)
    options.password = std::string(variable);
}
