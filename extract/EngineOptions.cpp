/*
 * Parses engine options out of an argument vector and prints their usage, both driven by one
 * table. The table ties each option word to a member of EngineOptions, held as an int, bool or
 * double member pointer or as a string member with a length cap. ParseEngineOptions walks the
 * arguments from index 1 and looks each word up in the table. It writes the value through the
 * member pointer, then erases the option and any value it used, so only non-option arguments
 * remain. EngineOptionUsageLines formats the same table, and the file also defines the
 * process-wide g_engineOptions record.
 */
#include "extract/EngineOptions.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <variant>

// Default-constructed, so it holds the struct's member defaults until a run assigns it.
EngineOptions g_engineOptions;

namespace {

struct StringOption {
  std::string EngineOptions::*member;
  // At most bufferSize - 1 bytes of a value are kept: a size of 33 keeps 32 bytes of "-opw".
  size_t bufferSize;  // including the terminator of the fixed buffer it stands for
};

using OptionTarget = std::variant<int EngineOptions::*, bool EngineOptions::*,
                                  double EngineOptions::*, StringOption>;

struct OptionSpec {
  const char* name;
  OptionTarget target;
  const char* help;
};

// FindOption matches words exactly, so "-help" never falls to "-h". The table's order is also the
// order of the usage lines.
const OptionSpec kOptionTable[] = {
    {"-f", &EngineOptions::firstPage, "first page to convert"},
    {"-l", &EngineOptions::lastPage, "last page to convert"},
    {"-q", &EngineOptions::quiet, "don't print any messages or errors"},
    {"-h", &EngineOptions::printHelp, "print usage information"},
    {"-help", &EngineOptions::printHelpLong, "print usage information"},
    {"-p", &EngineOptions::exchangePdfLinks, "exchange .pdf links by .html"},
    {"-c", &EngineOptions::complexMode, "generate complex document (not supported)"},
    {"-i", &EngineOptions::ignoreImages, "ignore images"},
    {"-noframes", &EngineOptions::noFrames, "generate no frames"},
    {"-stdout", &EngineOptions::toStdout, "use standard output (not supported)"},
    {"-zoom", &EngineOptions::zoom, "zoom the pdf document (default 1.5)"},
    {"-xml", &EngineOptions::xmlMode, "output for XML post-processing (not supported)"},
    {"-hidden", &EngineOptions::showHidden, "output hidden text"},
    {"-nomerge", &EngineOptions::noMerge, "do not merge paragraphs"},
    {"-enc", StringOption{&EngineOptions::textEncoding, 128}, "output text encoding name"},
    {"-dev", StringOption{&EngineOptions::device, 33}, "output device name (default png16m)"},
    {"-v", &EngineOptions::printVersion, "print copyright and version info"},
    {"-opw", StringOption{&EngineOptions::ownerPassword, 33},
     "owner password (for encrypted files)"},
    {"-upw", StringOption{&EngineOptions::userPassword, 33}, "user password (for encrypted files)"},
    {"--page-content", &EngineOptions::pageContent, "print the page content (no HTML files)"},
    {"--also-page-content", &EngineOptions::alsoPageContent,
     "build the page content in the same run (checks)"},
    {"--flow", &EngineOptions::flow, "print the reflowed flow as HTML (no HTML files)"},
    {"--picture-mode", &EngineOptions::pictureMode, "pages that are pictures give their picture"},
    {"--pictures", StringOption{&EngineOptions::pictureFolder, 4096},
     "write the page content's pictures and the cover into this folder"},
    {"--workers", &EngineOptions::workers, "page content of long documents by n workers"},
};

// An optional minus sign followed by at least one digit and nothing else.
bool IsInteger(const std::string& s) {
  // A lone "-" leaves i equal to the size and is rejected, while "-12" is accepted.
  size_t i = (!s.empty() && s[0] == '-') ? 1 : 0;
  if (i == s.size()) return false;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

// A decimal number with optional sign, fraction and exponent.
bool IsNumber(const std::string& s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  bool digits = false;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, digits = true;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, digits = true;
  }
  // At least one digit must appear before the exponent, so "." and "+" fail here and ".5" and "3."
  // pass. "1e" fails at the exponent check below.
  if (!digits) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    bool exponent = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, exponent = true;
    if (!exponent) return false;
  }
  return i == s.size();
}

const OptionSpec* FindOption(const std::string& word) {
  for (const OptionSpec& entry : kOptionTable) {
    if (word == entry.name) return &entry;
  }
  return nullptr;
}

}  // namespace

bool ParseEngineOptions(std::vector<std::string>& args, EngineOptions& options) {
  bool ok = true;
  size_t i = 1;
  while (i < args.size()) {
    // Words after "--" stay in args as they are, even ones that look like options.
    if (args[i] == "--") {
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
    const OptionSpec* option = FindOption(args[i]);
    // Only unknown words advance i; a handled option is erased instead, which moves the next word
    // into position i.
    if (!option) {
      ++i;
      continue;
    }
    bool hasValue = i + 1 < args.size();
    // The next argument is taken whatever it looks like. "-opw -q" makes "-q" the password, while
    // "-f -l" fails the integer check and leaves "-l" to be parsed as an option.
    const std::string value = hasValue ? args[i + 1] : std::string();
    size_t consumed = 1;
    if (auto flag = std::get_if<bool EngineOptions::*>(&option->target)) {
      options.*(*flag) = true;
    } else if (auto integer = std::get_if<int EngineOptions::*>(&option->target)) {
      if (hasValue && IsInteger(value)) {
        options.*(*integer) = std::atoi(value.c_str());
        consumed = 2;
      } else {
        // On a bad or missing value only the option word is erased, and parsing goes on. Settings
        // made earlier stay, so a false result leaves the record partly filled.
        ok = false;
      }
    } else if (auto real = std::get_if<double EngineOptions::*>(&option->target)) {
      if (hasValue && IsNumber(value)) {
        options.*(*real) = std::atof(value.c_str());
        consumed = 2;
      } else {
        ok = false;
      }
    } else if (auto text = std::get_if<StringOption>(&option->target)) {
      if (hasValue) {
        // The value is cut to the cap: "-dev" with 40 characters keeps the first 32.
        options.*(text->member) = value.substr(0, text->bufferSize - 1);
        consumed = 2;
      } else {
        ok = false;
      }
    }
    // Erases one word for flags and failed options, and two for a consumed value. i is left
    // unchanged on purpose.
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
               args.begin() + static_cast<std::ptrdiff_t>(i + consumed));
  }
  return ok;
}

std::vector<std::string> EngineOptionUsageLines() {
  std::vector<std::string> lines;
  for (const OptionSpec& entry : kOptionTable) {
    // Bool options get no kind suffix because they take no value.
    const char* kind = std::holds_alternative<int EngineOptions::*>(entry.target)      ? " <int>"
                       : std::holds_alternative<double EngineOptions::*>(entry.target) ? " <fp>"
                       : std::holds_alternative<StringOption>(entry.target)            ? " <string>"
                                                                                       : "";
    // The name and its kind are padded to 18 columns. snprintf cuts any line longer than 99
    // characters, which drops its trailing newline.
    char line[100];
    std::snprintf(line, sizeof line, "  %-18s: %s\n", (std::string(entry.name) + kind).c_str(),
                  entry.help);
    lines.emplace_back(line);
  }
  return lines;
}
