// Small file-system services over std::filesystem that never throw.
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

// Appends `name` to `folder` with exactly one "/" between them.
std::string JoinPath(const std::string& folder, const std::string& name);
