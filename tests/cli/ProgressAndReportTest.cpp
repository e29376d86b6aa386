// folioport-cli's progress display (on a terminal and in plain lines) and the text of its JSON
// report lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/JobReport.h"
#include "cli/ProgressDisplay.h"

namespace {

// Flushes so buffered writes reach the file, then reads everything from the start. Reading to the
// end leaves the position there, so later writes append and a second call returns all output so
// far, which the terminal test relies on.
std::string Contents(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, file)) text.append(buffer, n);
  return text;
}

// What a terminal shows after `output`: the screen's lines, for the few controls the display
// uses (carriage return, line feed, cursor up "ESC[nA", erase below "ESC[J").
std::vector<std::string> Screen(const std::string& output) {
  // The screen starts as one empty line with the cursor at row 0, column 0; a line feed past the
  // last line adds a new one.
  std::vector<std::string> lines(1);
  std::size_t row = 0, column = 0;
  for (std::size_t i = 0; i < output.size(); ++i) {
    const char c = output[i];
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      ++row;
      column = 0;
      if (row == lines.size()) lines.emplace_back();
    } else if (c == '\033' && i + 1 < output.size() && output[i + 1] == '[') {
      std::size_t end = output.find_first_of("AJ", i + 2);
      const std::string number = output.substr(i + 2, end - i - 2);
      if (output[end] == 'A') {
        // Cursor up never goes above row 0, and a missing count means one row: from row 3, ESC[2A
        // moves to row 1.
        row -= std::min(row, static_cast<std::size_t>(number.empty() ? 1 : std::stoi(number)));
      } else {
        // Erase below cuts the cursor's line at the cursor and drops every line under it.
        lines[row].resize(std::min(lines[row].size(), column));
        lines.resize(row + 1);
      }
      i = end;
    } else {
      // Writing past a line's end pads it with spaces; otherwise the character overwrites what is
      // there, so a bar redrawn after a carriage return replaces the old one.
      if (lines[row].size() <= column) lines[row].resize(column + 1, ' ');
      lines[row][column++] = c;
    }
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

TEST(ProgressDisplay, OnATerminalEachRunningFileHasItsLineBelowTheResults) {
  std::FILE* out = std::tmpfile();
  // Results and progress share one terminal: both go to the same stream here.
  CProgressDisplay display(out, CProgressDisplay::Mode::kTerminal, 40);
  display.Started(0, "first.pdf");
  display.Started(1, "second.pdf");
  display.Progress(0, 50);
  display.Progress(1, 20);
  display.Progress(1, 100);
  // Finishing job 1 removes its bar, the result printed next appears above the bars still running,
  // and a 50% bar fills 10 of its 20 cells.
  display.Finished(1);
  display.PrintLine(out, "/books/second.epub");
  display.Started(2, "a-name-much-too-long-for-the-line.pdf");
  EXPECT_EQ(Screen(Contents(out)),
            (std::vector<std::string>{
                "/books/second.epub", "[##########          ]  50% first.pdf",
                "[                    ]   0% a-name-much",  // 39 columns of 40
            }));
  display.Finished(0);
  display.PrintLine(out, "/books/first.epub");
  display.End();
  EXPECT_EQ(Screen(Contents(out)),
            (std::vector<std::string>{"/books/second.epub", "/books/first.epub"}));
  std::fclose(out);
}

TEST(ProgressDisplay, PlainLinesComeOnlyForEachTenthAndNotAtAllWhenOff) {
  std::FILE* out = std::tmpfile();
  CProgressDisplay lines(out, CProgressDisplay::Mode::kLines);
  lines.Started(0, "a.pdf");
  // Percents 0, 3, 6 and so on up to 99, then 100 twice: a line comes only when a value reaches a
  // new tenth, shown rounded down, so 12 prints 10% and 99 prints 90%, and the repeated 100 prints
  // nothing.
  for (int percent = 0; percent <= 100; percent += 3) lines.Progress(0, percent);
  lines.Progress(0, 100);
  lines.Progress(0, 100);
  lines.Finished(0);
  lines.PrintLine(out, "/books/a.epub");
  EXPECT_EQ(Contents(out),
            "a.pdf: 0%\na.pdf: 10%\na.pdf: 20%\na.pdf: 30%\na.pdf: 40%\na.pdf: 50%\na.pdf: 60%\n"
            "a.pdf: 70%\na.pdf: 80%\na.pdf: 90%\na.pdf: 100%\n/books/a.epub\n");
  std::FILE* quiet = std::tmpfile();
  CProgressDisplay off(quiet, CProgressDisplay::Mode::kOff);
  off.Started(0, "a.pdf");
  off.Progress(0, 50);
  off.PrintLine(quiet, "/books/a.epub");
  EXPECT_EQ(Contents(quiet), "/books/a.epub\n");
  std::fclose(out);
  std::fclose(quiet);
}

TEST(ProgressDisplay, LinesFitTheColumnsWithWideCharacters) {
  const struct {
    const char* text;
    int columns;
    const char* fitted;
  } cases[] = {
      {"abcdef", 4, "abcd"},
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.pdf", 5,
       "\xE6\x97\xA5\xE6\x9C\xAC"},  // 日本 of 日本語
      {"caf\xC3\xA9s", 4, "caf\xC3\xA9"},
      {"\xF0\x9F\x98\x80x", 1, ""},
  };
  // A character that does not fit whole is dropped, never split, and fitting stops there, so
  // nothing after it is kept either.
  for (const auto& c : cases) EXPECT_EQ(FitColumns(c.text, c.columns), c.fitted) << c.text;
}

TEST(JobReport, StringsAreValidJsonWhateverTheBytes) {
  const struct {
    std::string text;
    std::string json;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a \"q\" \\ b", "\"a \\\"q\\\" \\\\ b\""},
      {"tab\tnew\nline\r\x01\x7f", "\"tab\\tnew\\nline\\r\\u0001\\u007f\""},
      {"caf\xC3\xA9 \xE6\x97\xA5", "\"caf\xC3\xA9 \xE6\x97\xA5\""},
      {"bad \xff\xC3 end", "\"bad \xEF\xBF\xBD\xEF\xBF\xBD end\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // an encoded surrogate
      {std::string("nul\0x", 5), "\"nul\\u0000x\""},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonString(c.text), c.json) << c.text;
}

}  // namespace
