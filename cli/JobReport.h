// folioport-cli's --report: one JSON object a line for every input file, written when the file's
// job ends (so a run that is killed leaves the lines of the files it finished):
//   {"input": "/a/b.pdf", "status": "made", "book": "/out/b.epub", "pages": 12,
//    "seconds": 1.234, "message": "converted"}
// status is "made", "failed" or "stopped"; book is null without a book; pages is null when the
// page count is unknown (the PDF could not be opened).
//
// Owns the report file. Main thread only. Open() answers false with the reason; a failed write
// later is not reported (the books are what matters).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

class CJobReport {
 public:
  CJobReport() = default;
  ~CJobReport();
  CJobReport(const CJobReport&) = delete;
  CJobReport& operator=(const CJobReport&) = delete;

  // Creates (or empties) the report file.
  bool Open(const std::string& path, std::string& error);
  bool IsOpen() const { return file_ != nullptr; }

  struct Entry {
    std::string input;
    const char* status = "failed";  // "made", "failed", "stopped"
    std::string book;               // empty: null
    int pages = -1;                 // below 0: null
    double seconds = 0;
    std::string message;
  };
  void Write(const Entry& entry);

 private:
  std::FILE* file_ = nullptr;
};

// `text` as a JSON string with its quotes. Control characters, quotes and backslashes are
// escaped; bytes that are not UTF-8 (a file name is any bytes) become U+FFFD, so every line
// parses.
std::string JsonString(std::string_view text);
