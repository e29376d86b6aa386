// The extraction engine's options: one process-wide record, reset to the defaults and parsed anew
// from the argument vector on every run, so nothing carries over from one job to the next.
//
// Only the batch worker thread (or a command-line main) touches it, one run at a time. Parsing
// never throws; it reports a failure by its result and leaves the record partly filled.
#pragma once

#include <string>
#include <vector>

struct EngineOptions {
  int firstPage = 1;              // "-f"
  int lastPage = 0;               // "-l": 0, negative or beyond the last page means the last page
  bool quiet = false;             // "-q"
  bool printHelp = false;         // "-h"
  bool printHelpLong = false;     // "-help"
  bool exchangePdfLinks = false;  // "-p" (no effect: links are not carried into the HTML)
  bool complexMode = false;       // "-c" (not offered)
  bool ignoreImages = false;      // "-i"
  bool noFrames = false;          // "-noframes": single-file layout
  bool toStdout = false;          // "-stdout" (not offered)
  double zoom = 1.5;              // "-zoom" (no effect)
  bool xmlMode = false;           // "-xml" (not offered)
  bool showHidden = false;        // "-hidden": also render mode 3 text
  bool noMerge = false;           // "-nomerge": lines are not joined into paragraphs
  std::string textEncoding;       // "-enc", at most 127 bytes
  std::string device = "png16m";  // "-dev", at most 32 bytes (no effect)
  bool printVersion = false;      // "-v"
  std::string ownerPassword;      // "-opw", at most 32 bytes
  std::string userPassword;       // "-upw", at most 32 bytes
  bool pageContent = false;       // "--page-content": print the page content, write no HTML
  bool alsoPageContent = false;   // "--also-page-content": build it beside the HTML, print nothing
  bool flow = false;  // "--flow": print the reflowed book's flow as HTML, write no files
  bool pictureMode = false;       // "--picture-mode": the picture conversion mode
  std::string pictureFolder;      // "--pictures": write the pictures and the cover there
  int workers = 1;                // "--workers": workers for the page content of a long document
  // Not an option: the raw-order switch of the text assembly, always equal to complexMode.
  bool rawOrder = false;
};

// The options of the running extraction.
extern EngineOptions g_engineOptions;

// Parses `args` (args[0] is the program name) with the option table: options may stand anywhere,
// a value option takes the next argument, "--" ends the options and is removed, any other
// argument (including unknown "-x" words) stays in `args` in its order. Returns false when a
// value option lacks its value or the value is not a number of its kind.
bool ParseEngineOptions(std::vector<std::string>& args, EngineOptions& options);

// One line per option for the usage text.
std::vector<std::string> EngineOptionUsageLines();
