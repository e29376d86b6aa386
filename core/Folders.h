// The per-user folders of a conversion, book naming and scratch clean-up.
//
//   maker folder           $XDG_DATA_HOME/Quillmark            (holds "t0.tmp" and the lock)
//   scratch folder         <maker folder>/FOLIOPORT            (one job's files at a time)
//   default output folder  <documents folder>/Quillmark/Folioport
//
// Any thread may call these; they hold no state. Failures are reported by return values only.
#pragma once

#include <string>

#include "platform/FileLock.h"

// Writes the maker folder and creates it; false when it does not exist afterwards.
bool GetMakerFolder(std::string& folder);

// Writes the scratch folder, creating it and its parent; true when it exists afterwards.
bool GetScratchFolder(std::string& folder);

// Writes the default output folder, creating it and its parent. Returns false only when the
// "Quillmark" level cannot be made; the last level is not tested.
bool GetDefaultOutputFolder(std::string& folder);

// A path in `folder` that names no existing file or folder: folder/base+extension, then
// "folder/base (1)extension", "(2)", ... A trailing separator on `folder` changes nothing.
std::string MakeUniqueOutputPath(const std::string& folder, const std::string& base,
                                 const std::string& extension);

// Deletes every file directly inside the scratch folder (which it creates); folders stay.
void ClearScratchFolder();

// Removes the folder with everything under it; errors are ignored.
void DeleteScratchFolder(const std::string& folder);

// The scratch folder is shared by every process of the user: a job holds this exclusive lock
// for its whole use of it, and a second process waits. The returned lock is not held when the
// maker folder cannot be made (the job then goes on unprotected, as it would have anyway).
FileLock AcquireScratchLock();
