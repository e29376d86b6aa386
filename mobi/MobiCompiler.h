// The compiler's command line and the whole compilation of one HTML file into a ".mobi" beside
// it.
//
//   folioport-mobic book.html -c<0|1|2> -s<0|1> [-nomin]
//
// -c0 stores the text, -c1 compresses it with PalmDOC (-c2 is taken as -c1); -s1 adds the source
// HTML as an extra record; -nomin keeps the HTML's white space as written. The book is written
// under a temporary name in the HTML's folder and renamed to "book.mobi" only when complete, so
// a failure never leaves a partial book.
//
// Any thread; one compilation per call. Failures come back as false with a message naming the
// file; nothing throws.
#pragma once

#include <string>
#include <vector>

struct CompilerOptions {
  std::string htmlPath;
  int compression = 1;       // 0 stored, 1 PalmDOC
  bool appendSource = false;  // -s1
  bool keepWhitespace = false;  // -nomin
};

// Parses the arguments after the program name. False with a message for an unknown option, a
// bad value, or not exactly one HTML path.
bool ParseCompilerArguments(const std::vector<std::string>& arguments, CompilerOptions& options,
                            std::string& error);

// The book's path: the HTML path with its extension (from the last dot of the file name)
// replaced by ".mobi", or ".mobi" appended when it has none.
std::string MobiPathFor(const std::string& htmlPath);

// Compiles options.htmlPath into MobiPathFor(options.htmlPath).
bool CompileMobi(const CompilerOptions& options, std::string& error);

// The whole program: parses, compiles, prints a message on standard error when something fails.
// Returns the exit status (0 success, 1 compilation failed, 2 usage error).
int MobiCompilerMain(int argc, char** argv);
