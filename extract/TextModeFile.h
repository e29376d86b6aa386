// An output file written the way a text-mode stream on the original platform writes: every LF
// byte is stored as CR LF. The HTML files keep exactly those bytes.
//
// Owns its file handle and closes it on destruction. One thread. Open() returns false when the
// file cannot be created (Error() then holds errno); the first failed write is remembered and
// Close() returns it, so a full disk is noticed once, when the file is done.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

class TextModeFile {
 public:
  TextModeFile() = default;
  ~TextModeFile() { Close(); }
  TextModeFile(const TextModeFile&) = delete;
  TextModeFile& operator=(const TextModeFile&) = delete;

  // Creates (or truncates) the file.
  bool Open(const std::string& path);
  bool IsOpen() const { return file_ != nullptr; }
  void Write(std::string_view text);
  // Hands what is buffered to the operating system.
  void Flush();
  // Closes the file: 0 when every byte reached it, else the errno of the first failure.
  int Close();
  // errno of the failed Open(), or of the first failed write; 0 when none failed.
  int Error() const { return error_; }

 private:
  void Put(const char* data, std::size_t size);

  std::FILE* file_ = nullptr;
  int error_ = 0;
};
