// The entry of the ePub assembly: turns a scratch folder filled by the extraction engine
// (frames layout in "OEBPS") into a finished ".epub" archive.
//
// Runs on the thread that builds the book, one book at a time per scratch folder; the current
// directory of the process is never changed. Nothing is thrown across these functions.
#pragma once

#include <cstdint>
#include <string>

// Post-processes the content file into part files and "toc.ncx", writes the package files and
// packs everything into an archive at `archivePath`. `bookName` is the source file name with
// its extension ("Report.pdf"). `archivePath` must name a file the caller owns (a fresh
// temporary file): it is replaced.
//
// Returns 1 when the book is complete. Returns 0, and leaves no archive, when the content file
// is missing or has no body, when the post-processing stopped on a failure, or when a file of the
// book or the archive could not be written.
int32_t BuildEpubPackage(const std::string& scratchRoot, const std::string& bookName,
                         const std::string& archivePath);

// Packs `workingFolder` into the archive: "mimetype" first (stored), then every file below the
// folder in listing order (letter case ignored, then bytes), entry names relative to the folder.
// Returns 1 when something failed (the archive is then incomplete), else 0.
int32_t PackArchive(const std::string& archivePath, const std::string& workingFolder);
