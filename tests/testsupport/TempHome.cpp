/*
 * Creates a unique folder under the system temp path, points HOME and the XDG variables into it,
 * and on destruction restores every changed variable and deletes the folder. Set and Unset store
 * only a variable's first prior value in saved_, so changing one twice still restores the value
 * from before the object existed.
 */
#include "tests/testsupport/TempHome.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

TempHome::TempHome() {
  std::string pattern = (fs::temp_directory_path() / "folioport-test-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in the buffer itself, which is why the pattern is passed
  // through data().
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  fs::create_directories(Home());
  Set("HOME", Home());
  Set("XDG_DATA_HOME", DataHome());
  Set("XDG_CONFIG_HOME", ConfigHome());
  Set("XDG_CACHE_HOME", root_ + "/home/.cache");
  Set("XDG_STATE_HOME", root_ + "/home/.local/state");
  Set("XDG_RUNTIME_DIR", root_ + "/run");
  fs::create_directories(root_ + "/run");
  // XDG_RUNTIME_DIR is expected to be accessible only by its owner, hence owner_all alone.
  fs::permissions(root_ + "/run", fs::perms::owner_all);
  Unset("XDG_DOCUMENTS_DIR");
}

TempHome::~TempHome() {
  for (const auto& [name, value] : saved_) {
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing when removal fails.
  fs::remove_all(root_, ec);
}

std::vector<std::string> TempHome::ScratchFolders() const {
  std::vector<std::string> names;
  std::error_code ec;
  // Any iteration error, including a missing maker folder, ends the loop and returns the names
  // found so far.
  for (fs::directory_iterator it(MakerFolder(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // rfind starting at position 0 matches only when the name begins with the prefix.
    if (name.rfind("FOLIOPORT-", 0) == 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

void TempHome::Set(const char* name, const std::string& value) {
  if (!saved_.count(name)) {
    const char* old = std::getenv(name);
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  ::setenv(name, value.c_str(), 1);
}

void TempHome::Unset(const char* name) {
  if (!saved_.count(name)) {
    const char* old = std::getenv(name);
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  ::unsetenv(name);
}

void WriteFile(const std::string& path, const std::string& content) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}
