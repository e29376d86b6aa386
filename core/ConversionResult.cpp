/*
 * Turns a conversion HRESULT into one line a user can read: table codes get their fixed text,
 * codes built by HResultFromErrno get the system's errno text, and anything else is shown in hex.
 * The second overload adds a maker's detail after the description.
 */
#include "core/ConversionResult.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

std::string DescribeConversionResult(HRESULT result) {
  // The table is scanned from the start and the first match wins; a code left out of it falls
  // through to the errno or hex form below.
  static constexpr struct {
    HRESULT code;
    const char* text;
  } kTexts[] = {
      {S_OK, "converted"},
      {E_ABORT, "stopped"},
      {E_FAIL, "the conversion failed"},
      {E_SOURCE_MISSING, "the file does not exist"},
      {E_PDF_OPEN_FAILED,
       "the PDF could not be opened (damaged, not a PDF, or protected by a password)"},
      {E_PDF_COPY_FORBIDDEN, "the PDF does not allow copying its text"},
      {E_EXTRACTION_FAILED, "the text of the PDF could not be extracted"},
      {E_PDF_NO_PAGES, "no page of the PDF could be read"},
      {E_BOOK_NOT_WRITTEN, "the book could not be written into the output folder"},
      {E_SOURCE_NOT_A_FILE, "the PDF is not a regular file"},
      {E_SOURCE_IN_DATA_FOLDER,
       "the PDF lies inside the program's data folder, whose working files are deleted; move it "
       "elsewhere"},
      {E_OUTPUT_IN_DATA_FOLDER,
       "the output folder lies inside the program's data folder, whose working files are "
       "deleted; choose another"},
      {E_WORK_FILES_NOT_WRITTEN, "the working files could not be written into the data folder"},
      {E_COMPILER_FAILED, "the MOBI compiler made no book"},
      {E_COMPILER_NOT_STARTED, "the MOBI compiler could not be started"},
      {E_PDF_PASSWORD_NEEDED, "the PDF needs a password"},
      {E_PDF_WRONG_PASSWORD, "wrong password"},
      {E_NO_CONTENT, "no text or pictures found"},
  };
  for (const auto& entry : kTexts)
    if (entry.code == result) return entry.text;
  // For example, HResultFromErrno(28) gives 0x8007001C; its low 16 bits give 28, which goes to
  // strerror.
  if ((static_cast<uint32_t>(result) & 0xFFFF0000u) == 0x80070000u) {
    const int error = static_cast<int>(static_cast<uint32_t>(result) & 0xFFFFu);
    return std::string("system error: ") + std::strerror(error);
  }
  // 48 bytes easily hold "error 0x" plus eight hex digits and the terminator.
  char text[48];
  std::snprintf(text, sizeof text, "error 0x%08X", static_cast<unsigned>(result));
  // A nonnegative code missing from the table, such as 1, still reads "converted".
  return IsSuccessCode(result) ? "converted" : text;
}

std::string DescribeConversionResult(HRESULT result, const std::string& detail) {
  std::string text = DescribeConversionResult(result);
  // An empty detail leaves the description alone, with no trailing ": ".
  if (!detail.empty()) text += ": " + detail;
  return text;
}
