#include "extract/TextModeFile.h"

bool TextModeFile::Open(const std::string& path) {
  Close();
  file_ = std::fopen(path.c_str(), "wb");
  if (file_) std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
  return file_ != nullptr;
}

void TextModeFile::Write(std::string_view text) {
  if (!file_) return;
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      std::fwrite(text.data() + start, 1, text.size() - start, file_);
      break;
    }
    std::fwrite(text.data() + start, 1, lf - start, file_);
    std::fwrite("\r\n", 1, 2, file_);
    start = lf + 1;
  }
}

void TextModeFile::Flush() {
  if (file_) std::fflush(file_);
}

void TextModeFile::Close() {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
}
