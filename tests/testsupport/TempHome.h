// A temporary home folder for one test: HOME and the XDG_* variables point into a fresh folder
// for the lifetime of the object, and everything is removed and restored afterwards. No test
// ever reaches the real home folder.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::string& Path() const { return root_; }
  std::string Home() const { return root_ + "/home"; }
  std::string DataHome() const { return root_ + "/home/.local/share"; }
  std::string ConfigHome() const { return root_ + "/home/.config"; }
  // Where the documents folder is: ~/Documents unless a test changes it.
  std::string Documents() const { return root_ + "/home/Documents"; }

  std::string MakerFolder() const { return DataHome() + "/Quillmark"; }
  // The names of the jobs' scratch folders ("FOLIOPORT-...") in the maker folder, sorted.
  std::vector<std::string> ScratchFolders() const;
  std::string OutputFolder() const { return Documents() + "/Quillmark/Folioport"; }

 private:
  void Set(const char* name, const std::string& value);
  void Unset(const char* name);

  std::string root_;
  std::map<std::string, std::optional<std::string>> saved_;
};

// Writes `content` to `path`, creating parent folders.
void WriteFile(const std::string& path, const std::string& content);
// The whole file, or an empty string when it cannot be read.
std::string ReadFile(const std::string& path);
