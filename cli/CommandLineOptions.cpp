#include "cli/CommandLineOptions.h"

namespace {

// One table for the output formats the command line accepts.
constexpr struct {
  const char* name;
  int format;
} kFormats[] = {{"epub", 0}, {"mobi", 1}};

}  // namespace

std::string CommandLineUsage() {
  return "Usage: folioport-cli [--format epub|mobi] [--output DIR] [--quiet] FILE.pdf...\n"
         "Converts each PDF into an e-book, one after another.\n"
         "  --format epub|mobi  the book format for this run (default: the stored setting)\n"
         "  --output DIR        write the books into DIR (created when missing)\n"
         "  --quiet             no progress display\n"
         "Exit status: 0 when every file became a book, 1 when any did not, 2 for a usage "
         "error.\n";
}

CommandLineOptions ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLineOptions options;
  bool onlyFiles = false;
  for (std::size_t i = 0; i < arguments.size() && options.error.empty(); ++i) {
    const std::string& argument = arguments[i];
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
    if (const std::size_t equals = argument.find('='); equals != std::string::npos) {
      name = argument.substr(0, equals);
      value = argument.substr(equals + 1);
      hasValue = true;
    }
    const auto takeValue = [&]() {
      if (hasValue) return true;
      if (i + 1 >= arguments.size()) {
        options.error = "option " + name + " needs a value";
        return false;
      }
      value = arguments[++i];
      return true;
    };
    if (name == "--format") {
      if (!takeValue()) break;
      for (const auto& format : kFormats)
        if (value == format.name) options.outputFormat = format.format;
      if (!options.outputFormat) options.error = "unknown format \"" + value + "\" (epub or mobi)";
    } else if (name == "--output") {
      if (!takeValue()) break;
      if (value.empty()) options.error = "--output needs a folder";
      options.outputFolder = value;
    } else if ((name == "--quiet" || name == "-q") && !hasValue) {
      options.quiet = true;
    } else if ((name == "--help" || name == "-h") && !hasValue) {
      options.help = true;
    } else {
      options.error = "unknown option " + argument;
    }
  }
  if (options.error.empty() && !options.help && options.files.empty())
    options.error = "no PDF file given";
  return options;
}
