// Why a job failed, in HRESULT form, so that a front end can say more than "Failed".
//
// The book makers return these failure codes besides S_OK, E_ABORT (stopped) and E_FAIL (a source
// whose name does not end in ".pdf"); the runner and the file list only look at the sign, so
// every one of them ends a job as Failed. A maker may add a detail that names the cause
// (IEBookConverterCallback::ReportFailureDetail). DescribeConversionResult gives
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
// The book could not be written into the output folder.
inline constexpr HRESULT E_BOOK_NOT_WRITTEN = static_cast<HRESULT>(0x80040206u);
// The PDF is a folder, a pipe, a device or anything else that is not a regular file.
inline constexpr HRESULT E_SOURCE_NOT_A_FILE = static_cast<HRESULT>(0x80040207u);
// The PDF lies in the data folder, whose working files the program deletes.
inline constexpr HRESULT E_SOURCE_IN_DATA_FOLDER = static_cast<HRESULT>(0x80040208u);
// The output folder lies in the data folder.
inline constexpr HRESULT E_OUTPUT_IN_DATA_FOLDER = static_cast<HRESULT>(0x80040209u);
// The job's working files could not be made or written in the data folder (a full disk, ...).
inline constexpr HRESULT E_WORK_FILES_NOT_WRITTEN = static_cast<HRESULT>(0x8004020Au);
// The MOBI compiler ran but made no book; its own message says why.
inline constexpr HRESULT E_COMPILER_FAILED = static_cast<HRESULT>(0x8004020Bu);
// The MOBI compiler could not be placed or started.
inline constexpr HRESULT E_COMPILER_NOT_STARTED = static_cast<HRESULT>(0x8004020Cu);

// The PDF needs a password to be opened, and none was given.
inline constexpr HRESULT E_PDF_PASSWORD_NEEDED = static_cast<HRESULT>(0x8004020Du);
// The password given does not open the PDF (neither as its user nor as its owner password).
inline constexpr HRESULT E_PDF_WRONG_PASSWORD = static_cast<HRESULT>(0x8004020Eu);
// The PDF gives neither text nor pictures, so a book of it would be empty.
inline constexpr HRESULT E_NO_CONTENT = static_cast<HRESULT>(0x8004020Fu);

// "converted", "stopped", "the file name does not end in .pdf", ...
std::string DescribeConversionResult(HRESULT result);

// The description followed by ": detail" when there is a detail (the cause a maker reported:
// the compiler's message, the system's error text, ...).
std::string DescribeConversionResult(HRESULT result, const std::string& detail);
