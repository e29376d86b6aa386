/*
 * Serves the fuzz targets a private temporary folder and turns inputs into files or argument
 * lists. The folder is made once under TMPDIR or /tmp, emptied on each request and removed with
 * its contents when the process ends; any failure to create or write aborts.
 */
#include "tests/fuzz/FuzzSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

struct WorkFolder {
  std::string path;
  WorkFolder() {
    const char* temporary = std::getenv("TMPDIR");
    std::string pattern =
        std::string(temporary && *temporary ? temporary : "/tmp") + "/folioport-fuzz-XXXXXX";
    // mkdtemp fills in the XXXXXX of the buffer in place.
    if (!::mkdtemp(pattern.data())) std::abort();
    path = pattern;
  }
  ~WorkFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

}  // namespace

const std::string& FuzzWorkFolder() {
  // Built on the first call and destroyed at exit.
  static WorkFolder folder;
  std::error_code ec;
  for (fs::directory_iterator it(folder.path, ec), end; !ec && it != end; it.increment(ec))
    fs::remove_all(it->path(), ec);
  return folder.path;
}

void FuzzWriteFile(const std::string& path, const uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) std::abort();
  // An empty input still leaves an empty file.
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  if (std::fclose(file) != 0) std::abort();
}

std::vector<std::string> FuzzArguments(const uint8_t* data, std::size_t size) {
  // Starting with one empty string makes n NULs give n+1 arguments: "a\0\0b" gives "a", "", "b".
  std::vector<std::string> arguments(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0)
      arguments.emplace_back();
    else
      arguments.back() += static_cast<char>(data[i]);
  }
  return arguments;
}
