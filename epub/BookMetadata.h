// What the package says about the book: its title (the book name without its extension) and the
// day of the conversion. A value type; any thread.
#pragma once

#include <ctime>
#include <string>

class BookMetadata {
 public:
  // `framesetPath` is the engine's frameset file (…/OEBPS/<base>.html); the title is its file
  // name without the extension. `now` is the conversion time (tests pass a fixed one).
  explicit BookMetadata(const std::string& framesetPath, std::time_t now = std::time(nullptr));

  const std::string& Title() const { return title_; }
  // Local date "YYYY-MM-DD"; a part whose conversion fails is printed as 0.
  const std::string& Date() const { return date_; }

 private:
  std::string title_;
  std::string date_;
};
