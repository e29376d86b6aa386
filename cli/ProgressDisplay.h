// folioport-cli's progress display for several files converting at once.
//
// On a terminal: one status line per running file ("[#####     ]  42% name"), redrawn in place
// below the result lines; a result line is printed above them without tearing them. Elsewhere
// (a file, a pipe), when asked for: whole lines "name: 40%", at most one per tenth of a file.
// Off: nothing at all.
//
// Owns nothing but its record of the running files; the streams belong to the caller. Called on
// folioport-cli's main thread only. Writing never fails as far as the caller is concerned.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

class CProgressDisplay {
 public:
  enum class Mode { kOff, kLines, kTerminal };

  // `columns`: the terminal's width; 0 asks the terminal (80 when it does not say).
  CProgressDisplay(std::FILE* stream, Mode mode, int columns = 0);

  void Started(std::size_t job, const std::string& name);
  void Progress(std::size_t job, int percent);
  void Finished(std::size_t job);
  // Writes `line` and a line end to `out`; on a terminal the status lines are taken away first
  // and drawn again below it.
  void PrintLine(std::FILE* out, const std::string& line);
  // Takes the status lines away (the end of the run).
  void End();

  Mode GetMode() const { return mode_; }

 private:
  struct Running {
    std::size_t job;
    std::string name;
    int percent;
  };
  Running* Find(std::size_t job);
  void Clear();
  void Draw();
  std::string StatusLine(const Running& running) const;

  std::FILE* stream_;
  Mode mode_;
  int columns_;
  std::vector<Running> running_;  // in the order the files started
  std::size_t drawn_ = 0;         // status lines on the screen now
};

// `text` cut so that it takes at most `columns` columns on a terminal (a character from U+1100
// up counts as two, the East Asian wide ones), never inside a UTF-8 character.
std::string FitColumns(const std::string& text, int columns);
