// Small file-system services over std::filesystem and the POSIX calls that never throw.
// Any thread; failures are reported by the results.
#pragma once

#include <string>

// Removes the file or folder at `path` with everything under it; false when something stayed.
bool RemoveRecursively(const std::string& path);

// True when something (file, folder, anything) exists at `path`.
bool PathExists(const std::string& path);
bool IsDirectory(const std::string& path);
bool IsRegularFile(const std::string& path);

// Creates the folder (not its parents); an existing folder is no error. True when it exists.
bool CreateFolder(const std::string& path);

// Renames `from` to `to` only when nothing exists at `to` (renameat2 RENAME_NOREPLACE; on file
// systems without it, a hard link followed by an unlink). False when `to` is taken or on error.
bool MoveNoReplace(const std::string& from, const std::string& to);

// Opens the folder at `path` for the *At calls below (O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC): a
// symbolic link in the last component is refused. The descriptor, or -1 with errno set.
int OpenFolderNoFollow(const std::string& path);

// Removes everything inside the open folder without ever following a symbolic link: a link is
// removed as a link, and each sub-folder is opened relative to its parent with O_NOFOLLOW and
// emptied the same way, so nothing outside the folder can be reached. False when something
// stayed.
bool RemoveFolderContentsAt(int folderFd);

// Removes the entry `name` of the open folder `parentFd` in the same way: a folder with
// everything in it, anything else as it is. False when it stayed.
bool RemoveEntryAt(int parentFd, const std::string& name);

// Appends `name` to `folder` with exactly one "/" between them.
std::string JoinPath(const std::string& folder, const std::string& name);
