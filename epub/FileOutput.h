// Whole-file and whole-buffer writes with unbuffered system calls, for the book's files.
// Any thread; failures are reported by the results.
#pragma once

#include <string>
#include <string_view>

// Writes every byte to the open descriptor, resuming after interrupted or partial writes.
bool WriteAllBytes(int fd, std::string_view bytes);

enum class CreateMode {
  kTruncate,   // create the file or truncate an existing one
  kExclusive,  // fail when the file exists
};

// Creates the file, writes the bytes and closes it; false unless every byte reached the file.
bool WriteWholeFile(const std::string& path, std::string_view bytes, CreateMode mode);
