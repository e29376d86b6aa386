/*
 * Shows the progress of the running jobs: Started records a job and shows 0%, Progress updates it,
 * Finished removes it, and PrintLine puts a result line above the status block. In terminal mode
 * Clear erases the block that Draw left, using drawn_, and Draw writes it again. In line mode each
 * tenth is printed once when it is reached. Off mode records no job, so every later call finds
 * none and returns.
 */
#include "cli/ProgressDisplay.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

namespace {

constexpr int kBarWidth = 20;
constexpr int kDefaultColumns = 80;

// Columns a code point takes: two for the East Asian wide and full-width ranges, else one.
int Columns(char32_t c) {
  constexpr struct {
    char32_t first, last;
  } kWide[] = {{0x1100, 0x115F},   {0x2E80, 0xA4CF},  {0xAC00, 0xD7A3}, {0xF900, 0xFAFF},
               {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},  {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F},
               {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD}};
  for (const auto& range : kWide)
    if (c >= range.first && c <= range.last) return 2;
  return 1;
}

}  // namespace

std::string FitColumns(const std::string& text, int columns) {
  int used = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // Bytes below 0xC0, stray continuation bytes included, count as one. The length is clamped to
    // the bytes that remain, so a character cut off at the end is never read past.
    std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    length = std::min(length, text.size() - at);
    // The mask keeps the lead byte's payload bits: 0x7F >> 2 is 0x1F for two bytes, 0x0F for three
    // and 0x07 for four.
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i)
      c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    const int width = Columns(c);
    // A character that would overflow is left out whole: with 3 columns, "ab" followed by a wide
    // character gives "ab".
    if (used + width > columns) break;
    used += width;
    at += length;
  }
  return text.substr(0, at);
}

CProgressDisplay::CProgressDisplay(std::FILE* stream, Mode mode, int columns)
    : stream_(stream), mode_(stream ? mode : Mode::kOff), columns_(columns) {
  if (columns_ <= 0) {
    winsize size{};
    columns_ = stream_ && ::ioctl(::fileno(stream_), TIOCGWINSZ, &size) == 0 && size.ws_col > 0
                   ? size.ws_col
                   : kDefaultColumns;
  }
}

CProgressDisplay::Running* CProgressDisplay::Find(std::size_t job) {
  for (Running& running : running_)
    if (running.job == job) return &running;
  return nullptr;
}

void CProgressDisplay::Started(std::size_t job, const std::string& name) {
  if (mode_ == Mode::kOff || Find(job)) return;
  running_.push_back(Running{job, name, -1});
  Progress(job, 0);
}

void CProgressDisplay::Progress(std::size_t job, int percent) {
  Running* running = Find(job);
  if (!running) return;
  percent = std::clamp(percent, 0, 100);
  if (mode_ == Mode::kLines) {
    // A line when a new tenth is reached: at most eleven per file.
    if (running->percent >= 0 && percent / 10 <= running->percent / 10) return;
    running->percent = percent;
    std::fprintf(stream_, "%s: %d%%\n", running->name.c_str(), percent / 10 * 10);
    std::fflush(stream_);
    return;
  }
  if (percent == running->percent) return;
  running->percent = percent;
  Clear();
  Draw();
}

void CProgressDisplay::Finished(std::size_t job) {
  auto found = std::find_if(running_.begin(), running_.end(),
                            [job](const Running& r) { return r.job == job; });
  if (found == running_.end()) return;
  if (mode_ == Mode::kTerminal) Clear();
  running_.erase(found);
  if (mode_ == Mode::kTerminal) Draw();
}

void CProgressDisplay::PrintLine(std::FILE* out, const std::string& line) {
  if (mode_ == Mode::kTerminal) Clear();
  std::fprintf(out, "%s\n", line.c_str());
  std::fflush(out);
  if (mode_ == Mode::kTerminal) Draw();
}

void CProgressDisplay::End() {
  if (mode_ == Mode::kTerminal) Clear();
  running_.clear();
}

std::string CProgressDisplay::StatusLine(const Running& running) const {
  const int percent = std::max(running.percent, 0);
  // The bar fills in whole steps of five percent, so 42% fills 8 of the 20 cells.
  const int filled = percent * kBarWidth / 100;
  char head[64];
  std::snprintf(head, sizeof head, "[%s%s] %3d%% ", std::string(filled, '#').c_str(),
                std::string(kBarWidth - filled, ' ').c_str(), percent);
  // One column stays free, so that no terminal wraps the line.
  return FitColumns(head + running.name, columns_ - 1);
}

void CProgressDisplay::Clear() {
  if (drawn_ == 0) return;
  // Back to the first status line, then everything below it goes.
  std::fputc('\r', stream_);
  // Draw ends without a line end, so the cursor sits on the last status line and must move up
  // drawn_ - 1 lines; "\033[J" then erases to the end of the screen.
  if (drawn_ > 1) std::fprintf(stream_, "\033[%zuA", drawn_ - 1);
  std::fputs("\033[J", stream_);
  std::fflush(stream_);
  drawn_ = 0;
}

void CProgressDisplay::Draw() {
  if (running_.empty()) return;
  std::string block;
  for (const Running& running : running_) {
    if (!block.empty()) block += '\n';
    block += StatusLine(running);
  }
  std::fputs(block.c_str(), stream_);
  std::fflush(stream_);
  drawn_ = running_.size();
}
