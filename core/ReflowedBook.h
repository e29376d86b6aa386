// The "Reflowed" layout of both book makers: the engine hands each page's content to the reflow,
// the reflow hands the book's flow to the format's writer (CReflowedEpubWriter or
// CReflowedMobiWriter), and the writer writes the book straight into a hidden file of the output
// folder; PlaceBook then gives it its name. No HTML files are written and nothing is read back,
// so no scratch folder is needed.
//
// Called by a maker on the batch worker thread for one job; keeps nothing. Returns S_OK when a
// book was placed and reported; E_ABORT when the stop flag was set (nothing is left); else a
// failure code of core/ConversionResult.h, with the writer's or the system's words through
// ReportFailureDetail where they say more than the code: E_NO_CONTENT for a PDF with neither text
// nor pictures, E_PDF_PASSWORD_NEEDED / E_PDF_WRONG_PASSWORD / E_PDF_OPEN_FAILED /
// E_PDF_COPY_FORBIDDEN from the engine, E_PDF_NO_PAGES, E_BOOK_NOT_WRITTEN.
#pragma once

#include <string>

#include "core/ConversionJob.h"
#include "core/HResult.h"

class IEBookConverterCallback;

enum class ReflowedFormat { kEpub, kMobi };

// `source` has passed the makers' checks and `folder` is the job's output folder (PrepareJob);
// `settings` is the job's snapshot (conversion mode, password).
HRESULT MakeReflowedBook(IEBookConverterCallback* job, const std::string& source,
                         const std::string& folder, const ConversionSettings& settings,
                         ReflowedFormat format);
