// Opening a PDF for the engine, and the reading of its file.
//
// The PDF core reads a file through its file stream, whose buffer holds 256 bytes: a system call
// for every 256 bytes, 10,000 to 16,000 calls for a book of a few megabytes, about 3 % of a
// conversion. This program defines the core's exported file-read function again (PdfFile.cpp),
// as it does the display function (InflatedContents.h): a read is served from a window of 64 KB
// of the file kept per thread, filled by one call. The bytes are the file's, as the core's own
// read gives them, short at the file's end.
//
// A window belongs to one file object, known by its address. The core makes a file object only
// through its open functions, which this program also defines, to count the openings: a window is
// used only while no file has been opened since it was filled, so a file opened where a closed
// one was is never served the old one's bytes. Reads of more than a quarter of a window go
// straight to the file.
//
// Any thread; each keeps its own window (64 KB, freed when the thread ends).
#pragma once

#include <memory>
#include <string>

#include "extract/EngineOptions.h"

class PDFDoc;

// Opens `path` with the options' passwords: null when it is not a regular file (a pipe or a
// device would block the open or never end); otherwise a document that may be not ok.
std::unique_ptr<PDFDoc> OpenPdfDocument(const std::string& path, const EngineOptions& options);
