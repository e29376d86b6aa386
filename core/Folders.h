// The per-user folders of a conversion, book naming and scratch clean-up.
//
//   maker folder           $XDG_DATA_HOME/Quillmark            (the jobs' scratch folders)
//   scratch folder         <maker folder>/FOLIOPORT-<owner>-XXXXXX   (one per job: ScratchFolder.h)
//   default output folder  <documents folder>/Quillmark/Folioport
//
// Any thread may call these; they hold no state. Failures are reported by return values only.
#pragma once

#include <string>

// Writes the maker folder and creates it; false when it does not exist afterwards.
bool GetMakerFolder(std::string& folder);

// Writes the default output folder, creating it and its parent. Returns false only when the
// "Quillmark" level cannot be made; the last level is not tested.
bool GetDefaultOutputFolder(std::string& folder);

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
