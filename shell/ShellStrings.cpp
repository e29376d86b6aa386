/*
 * Two constant tables searched from the front: LoadShellString matches a string or command number,
 * ShortFailureText a result code, and each returns the first matching text or an empty view. Every
 * text is a view of a string literal, so returned views stay valid for the whole run. Texts use %1
 * and %2 for QString::arg, except the two about texts, which use %s.
 */
#include "shell/ShellStrings.h"

#include "core/ConversionResult.h"

namespace {

struct StringEntry {
  int id;
  std::string_view text;
};

// The bare numbers 138 to 143 and 150 are the labelStringId values of kSkinFileTable, so they give
// the toolbar button labels. String numbers (129 to 175) and command numbers (32775 and up) do not
// overlap, which lets one table hold both.
constexpr StringEntry kStringTable[] = {
    {IDS_COLUMN_PDF_FILES, "PDF files"},
    {IDS_COLUMN_STATUS, "Status"},
    {IDS_ADD_TITLE, "Select PDF files"},
    {IDS_ADD_FILTER_NAME, "PDF files"},
    {IDS_STATUS_FAILED, "Failed"},
    {138, "Add"},
    {139, "Remove"},
    {140, "Remove All"},
    {141, "Convert"},
    {142, "Settings"},
    {143, "Output Path"},
    {IDS_CLEAR_QUESTION, "Are you sure to clear the list?"},
    {IDS_OUTPUT_FORMAT, "Output Format: "},
    {150, "Stop"},
    {IDS_APP_TITLE, "Folioport"},
    {IDS_ABOUT_VERSION, "Quillmark Folioport. Version %s"},
    {IDS_ABOUT_NOTICE, "Copyright \u00a9 %s Quillmark. All rights reserved."},
    {IDS_STATUS_CONVERTING, "Converting"},
    {IDS_STATUS_PASSWORD_NEEDED, "Password needed"},
    {IDS_SUMMARY_CONVERTED, "%1 converted"},
    {IDS_SUMMARY_FAILED, "%1 failed"},
    {IDS_SUMMARY_STOPPED, "%1 stopped"},
    {IDS_SUMMARY_PASSWORD, "%1 waiting for a password"},
    {IDS_NOT_ADDED_LIMIT, "%1 not added (at most %2 files are added at a time)"},
    {IDS_NOT_ADDED_DUPLICATES, "%1 already in the list"},
    {IDS_NOT_ADDED_NOT_PDF, "%1 not a PDF file"},
    {IDS_OUTPUT_FOLDER_MISSING, "The output folder %1 does not exist; books go to %2."},
    {IDS_PASSWORD_TITLE, "Password"},
    {IDS_PASSWORD_PROMPT, "\u201c%1\u201d is protected by a password.\nPassword:"},
    {IDS_PASSWORD_WRONG, "The password for \u201c%1\u201d was wrong.\nPassword:"},
    {IDS_LIST_NAME, "PDF files to convert"},
    {IDS_PROGRESS_NAME, "Converting %1"},
    {IDS_FAILED_TOOLTIP, "Failed: %1"},
    // Command descriptions: the tooltip of a toolbar button and the status-bar text of a
    // highlighted menu item.
    {ID_FILE_ADD, "Add PDF files for conversion"},
    {ID_FILE_REMOVE, "Remove item from list"},
    {ID_FILE_REMOVE_ALL, "Remove all items from list"},
    {ID_APP_EXIT, "Quit the application."},
    {ID_COMMAND_CONVERT, "Convert the listed PDF files"},
    {ID_COMMAND_STOP, "Stop conversion"},
    {ID_OPTION_SETTING, "Options"},
    {ID_OPTION_OUTPUT_PATH, "Open output directory"},
    {ID_HELP_CONTENTS, "Open Folioport help document."},
    {ID_APP_ABOUT, "About Folioport."},
    {ID_JOB_OPEN_BOOK, "Open the book with its reader"},
    {ID_JOB_SHOW_IN_FOLDER, "Show the book in its folder"},
    {ID_JOB_CONVERT_AGAIN, "Convert the selected files again"},
};

// Maps the result codes of ConversionResult.h to the short words of a failed row; a code not
// listed here has no words.
constexpr struct {
  int32_t result;
  std::string_view text;
} kFailureTexts[] = {
    {E_SOURCE_MISSING, "File not found"},
    {E_SOURCE_NOT_A_FILE, "Not a file"},
    {E_PDF_OPEN_FAILED, "Damaged or not a PDF"},
    {E_PDF_COPY_FORBIDDEN, "Copying not allowed"},
    {E_PDF_PASSWORD_NEEDED, "No password given"},
    {E_PDF_WRONG_PASSWORD, "Wrong password"},
    {E_EXTRACTION_FAILED, "Text not extracted"},
    {E_PDF_NO_PAGES, "No readable page"},
    {E_NO_CONTENT, "No text or pictures"},
    {E_BOOK_NOT_WRITTEN, "Book not written"},
    {E_OUTPUT_FOLDER_NOT_WRITABLE, "Output folder not writable"},
    {E_OUTPUT_IN_DATA_FOLDER, "Output folder refused"},
    {E_SOURCE_IN_DATA_FOLDER, "PDF in the data folder"},
    {E_WORK_FILES_NOT_WRITTEN, "Working files not written"},
    {E_COMPILER_FAILED, "MOBI compiler failed"},
    {E_COMPILER_NOT_STARTED, "MOBI compiler not started"},
    {E_CONVERSION_CRASHED, "Conversion crashed"},
};

}  // namespace

// A linear walk over the table. A duplicate number would hide every later entry with it, and an
// unknown number gives an empty view.
std::string_view LoadShellString(int id) {
  for (const StringEntry& entry : kStringTable)
    if (entry.id == id) return entry.text;
  return {};
}

// The same search over the failure table; an empty view tells the caller the result has no words
// of its own.
std::string_view ShortFailureText(int32_t result) {
  for (const auto& entry : kFailureTexts)
    if (entry.result == result) return entry.text;
  return {};
}
