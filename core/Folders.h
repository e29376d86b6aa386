// The per-user folders of a conversion, book naming and scratch clean-up.
//
//   maker folder           $XDG_DATA_HOME/Quillmark            (the jobs' scratch folders)
//   scratch folder         <maker folder>/FOLIOPORT-<owner>-XXXXXX   (one per job: ScratchFolder.h)
//   default output folder  <documents folder>/Quillmark/Folioport
//   word list cache        $XDG_CACHE_HOME/Quillmark/Folioport/word-lists   (made by the reflow)
//
// Any thread may call these; they hold no state. Failures are reported by return values only.
#pragma once

#include <string>

// Writes the maker folder and creates it; false when it does not exist afterwards.
bool GetMakerFolder(std::string& folder);

// Writes the default output folder, creating it and its parent. Returns false only when the
// "Quillmark" level cannot be made; the last level is not tested.
bool GetDefaultOutputFolder(std::string& folder);

// The default output folder's path, without creating anything (reading the settings must not
// make folders in the user's documents folder).
std::string DefaultOutputFolderPath();

// The word list cache's path (ReflowOptions::wordListCacheFolder), without creating anything;
// empty when no home folder is known.
std::string WordListCacheFolder();

// Makes `folder` with its parents when it is missing and checks that a file can be created in
// it (by creating and removing one), so that a job learns before any work that its book could
// not be written there. True when it can; else false with `detail` naming the cause ("Permission
// denied (/books)").
bool EnsureOutputFolder(const std::string& folder, std::string& detail);

// A path in `folder` that names no existing file or folder: folder/base+extension, then
// "folder/base (1)extension", "(2)", ... A trailing separator on `folder` changes nothing. A
// name longer than the folder's file system takes (NAME_MAX) is made to fit by shortening `base`
// at a UTF-8 character boundary: a long PDF name still gives a book.
std::string MakeUniqueOutputPath(const std::string& folder, const std::string& base,
                                 const std::string& extension);

// `text` cut to at most `maxBytes` bytes without splitting a UTF-8 character.
std::string CutAtCharacterBoundary(const std::string& text, std::size_t maxBytes);

// True when `path` is the maker folder or lies inside it (after resolving links), so that the
// program never reads a PDF from, or writes books into, the folder whose contents it deletes.
bool LiesInMakerFolder(const std::string& path);
