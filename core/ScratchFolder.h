// One job's private scratch folder: "<maker folder>/FOLIOPORT-<pid>-<start>-XXXXXX", made by
// mkdtemp (so mode 0700 and a name nobody else has), named after the process that owns it (its
// id and start time, which together are never reused) so that a later start can tell a folder of
// a dead process from one in use.
//
// The object owns the folder: it keeps the folder and its parent open and removes the folder
// with everything in it when destroyed, through those descriptors and without following any
// symbolic link, so nothing outside the folder is ever deleted, even when a path on the way is
// replaced by a link while the job runs. Moves but never copies. Any thread may create one; the
// owner thread uses and destroys it. Create() answers false with the errno in Error().
#pragma once

#include <string>

class CScratchFolder {
 public:
  CScratchFolder() = default;
  ~CScratchFolder() { Remove(); }
  CScratchFolder(CScratchFolder&& other) noexcept;
  CScratchFolder& operator=(CScratchFolder&& other) noexcept;
  CScratchFolder(const CScratchFolder&) = delete;
  CScratchFolder& operator=(const CScratchFolder&) = delete;

  // Makes a fresh folder in `parent` (the maker folder when empty, which is created).
  bool Create(const std::string& parent = {});

  bool IsValid() const { return fd_ >= 0; }
  // The folder's path; empty when there is none.
  const std::string& Path() const { return path_; }
  // The folder's descriptor, for the *At calls; -1 when there is none.
  int Fd() const { return fd_; }
  // errno of the failed Create().
  int Error() const { return error_; }
  // Where Create() tried to make the folder (for messages).
  const std::string& Parent() const { return parent_; }

  // Removes the folder with everything in it now; nothing when there is none.
  void Remove();

  static constexpr const char* kNamePrefix = "FOLIOPORT-";

 private:
  std::string parent_;
  std::string path_;
  std::string name_;
  int parentFd_ = -1;
  int fd_ = -1;
  int error_ = 0;
};

// Removes the scratch folders in `parent` (the maker folder when empty) whose owner process has
// ended; folders of living processes, and anything not named like a scratch folder or not a
// real folder of this user, stay; nothing is removed where process start times cannot be read
// (no /proc). Returns how many were removed.
int RemoveStaleScratchFolders(const std::string& parent = {});
