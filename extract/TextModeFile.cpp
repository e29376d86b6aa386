/*
 * Writes text through a buffered stdio file with each LF stored as CR LF, keeping the errno of the
 * first failed open, write, flush or close for Close() to return.
 */
#include "extract/TextModeFile.h"

#include <cerrno>

bool TextModeFile::Open(const std::string& path) {
  Close();
  error_ = 0;
  file_ = std::fopen(path.c_str(), "wb");
  if (file_)
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
  else
    error_ = errno != 0 ? errno : EIO;
  return file_ != nullptr;
}

void TextModeFile::Put(const char* data, std::size_t size) {
  if (std::fwrite(data, 1, size, file_) != size && error_ == 0) error_ = errno != 0 ? errno : EIO;
}

void TextModeFile::Write(std::string_view text) {
  if (!file_) return;
  size_t start = 0;
  while (start < text.size()) {
    // For "a\nb" this writes "a", CR LF, then "b"; a trailing LF ends the loop with start equal to
    // the size.
    size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      Put(text.data() + start, text.size() - start);
      break;
    }
    Put(text.data() + start, lf - start);
    Put("\r\n", 2);
    start = lf + 1;
  }
}

void TextModeFile::Flush() {
  if (file_ && std::fflush(file_) != 0 && error_ == 0) error_ = errno != 0 ? errno : EIO;
}

int TextModeFile::Close() {
  if (file_) {
    if (std::fclose(file_) != 0 && error_ == 0) error_ = errno != 0 ? errno : EIO;
    file_ = nullptr;
  }
  return error_;
}
