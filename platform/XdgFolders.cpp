/*
 * Resolves per-user base folders from environment variables, falling back to paths under the home
 * folder, which comes from $HOME or the password database. An XDG variable counts only when it
 * starts with '/'; an unset or relative value takes the default under home, and an unknown home
 * gives an empty string. The documents folder tries its variable, then user-dirs.dirs in the
 * config folder, then ~/Documents.
 */
#include "platform/XdgFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string_view>

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable and one set to "" both come back empty.
  return value ? std::string(value) : std::string();
}

bool IsAbsolute(const std::string& path) { return !path.empty() && path.front() == '/'; }

std::string UnderHome(std::string_view relative) {
  std::string home = HomeFolder();
  if (home.empty()) return {};
  // Adds "/" only when missing: home "/home/u" and ".cache" give "/home/u/.cache".
  if (home.back() != '/') home += '/';
  home += relative;
  return home;
}

// Reads XDG_DOCUMENTS_DIR="$HOME/..." from user-dirs.dirs; the only variable it may use is $HOME.
std::string DocumentsFromUserDirs() {
  std::ifstream in(XdgConfigHome() + "/user-dirs.dirs");
  std::string line;
  const std::string_view key = "XDG_DOCUMENTS_DIR=";
  while (std::getline(in, line)) {
    // The first line starting exactly with the key decides: it returns a path or an empty
    // fallback.
    if (line.compare(0, key.size(), key) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    if (value.compare(0, 5, "$HOME") == 0) {
      std::string home = HomeFolder();
      if (home.empty()) return {};
      // "$HOME/Docs" with home "/home/u" becomes "/home/u/Docs".
      value = home + value.substr(5);
    }
    // "$HOME/" alone means the documents folder is switched off: use the fallback.
    if (!IsAbsolute(value) || value == HomeFolder() || value == HomeFolder() + "/") return {};
    return value;
  }
  // A missing file fails the first getline and lands here.
  return {};
}

}  // namespace

std::string HomeFolder() {
  std::string home = Env("HOME");
  if (!home.empty()) return home;
  // getpwuid can return null, and pw_dir is checked as well.
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return {};
}

std::string XdgDataHome() {
  std::string value = Env("XDG_DATA_HOME");
  return IsAbsolute(value) ? value : UnderHome(".local/share");
}

std::string XdgConfigHome() {
  std::string value = Env("XDG_CONFIG_HOME");
  return IsAbsolute(value) ? value : UnderHome(".config");
}

std::string XdgCacheFolder() {
  std::string value = Env("XDG_CACHE_HOME");
  return IsAbsolute(value) ? value : UnderHome(".cache");
}

std::string XdgDocumentsFolder() {
  std::string value = Env("XDG_DOCUMENTS_DIR");
  if (IsAbsolute(value)) return value;
  value = DocumentsFromUserDirs();
  if (!value.empty()) return value;
  return UnderHome("Documents");
}
