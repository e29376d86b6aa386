// Why a job failed, in HRESULT form, so that a front end can say more than "Failed".
//
// The book makers return these failure codes besides S_OK, E_ABORT and E_FAIL (a source whose
// name does not end in ".pdf", and the MOBI maker's own failures); the runner and the file list
// only look at the sign, so every one of them ends a job as Failed. DescribeConversionResult gives
// one line of text for any result. Any thread.
#pragma once

#include <string>

#include "core/HResult.h"

// The source file does not exist (or cannot be seen).
inline constexpr HRESULT E_SOURCE_MISSING = static_cast<HRESULT>(0x80040201u);
// The engine could not open the PDF: damaged, not a PDF, or protected by a password.
inline constexpr HRESULT E_PDF_OPEN_FAILED = static_cast<HRESULT>(0x80040202u);
// The PDF's permissions forbid copying its text.
inline constexpr HRESULT E_PDF_COPY_FORBIDDEN = static_cast<HRESULT>(0x80040203u);
// The engine could not write its HTML (scratch folder not writable, encoding unknown, ...).
inline constexpr HRESULT E_EXTRACTION_FAILED = static_cast<HRESULT>(0x80040204u);
// No page of the PDF could be read, so there is nothing to put into a book.
inline constexpr HRESULT E_PDF_NO_PAGES = static_cast<HRESULT>(0x80040205u);
// The book could not be assembled or written into the output folder.
inline constexpr HRESULT E_BOOK_NOT_WRITTEN = static_cast<HRESULT>(0x80040206u);

// "converted", "stopped", "the file name does not end in .pdf", ...
std::string DescribeConversionResult(HRESULT result);
