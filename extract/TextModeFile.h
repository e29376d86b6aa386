// An output file written the way a text-mode stream on the original platform writes: every LF
// byte is stored as CR LF. The HTML files keep exactly those bytes.
//
// Owns its file handle and closes it on destruction. One thread. Open() returns false when the
// file cannot be created; write errors are not reported (the HTML writer does not check them).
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
  void Close();

 private:
  std::FILE* file_ = nullptr;
};
