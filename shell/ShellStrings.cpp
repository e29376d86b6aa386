#include "shell/ShellStrings.h"

namespace {

struct StringEntry {
  int id;
  std::string_view text;
};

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
};

}  // namespace

std::string_view LoadShellString(int id) {
  for (const StringEntry& entry : kStringTable)
    if (entry.id == id) return entry.text;
  return {};
}
