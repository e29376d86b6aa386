// The entry of the ePub assembly: turns the frames-layout files of the extraction engine into a
// finished ".epub" archive, assembled in a book folder of its own.
//
// Runs on the thread that builds the book, one book at a time per book folder; the current
// directory of the process is never changed. Nothing is thrown across these functions.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "epub/EngineFiles.h"

enum class EpubBuildResult : int32_t {
  kBuilt,            // the archive is complete
  kNoContent,        // the content file is missing or has no body
  kWorkFilesFailed,  // a file of the book folder could not be written (its errno is kept)
  kArchiveFailed,    // the archive could not be written (its errno is kept)
  kStopped,          // the stop flag was set
};

// Post-processes the engine's content file into part files and "toc.ncx" in bookRoot/OEBPS,
// writes the package files beside them and packs bookRoot into an archive at `archivePath`.
// `bookRoot` must be an empty folder of the caller (nothing but the book is packed);
// `archivePath` must name a file the caller owns (a fresh temporary file): it is replaced. A set
// `stop` flag ends the work before the next page or the next archive entry.
//
// Leaves no archive unless the result is kBuilt. `error`, when given, receives the errno of a
// failed write (0 when none is known).
EpubBuildResult BuildEpubPackage(const std::string& bookRoot, const EngineFiles& engine,
                                 const std::string& archivePath,
                                 const std::atomic<int32_t>* stop = nullptr, int* error = nullptr);

// Packs `workingFolder` into the archive: "mimetype" first (stored), then every file below the
// folder in listing order (letter case ignored, then bytes), entry names relative to the folder.
// Returns 1 when something failed or the stop flag was set (the archive is then incomplete),
// else 0.
int32_t PackArchive(const std::string& archivePath, const std::string& workingFolder,
                    const std::atomic<int32_t>* stop = nullptr);
