// The program's string table and command table: every user-visible text of the main window and
// the file list, each under its fixed number, every command with its menu text, description and
// key, and the short words a failed row shows for each result.
//
// Constant data; any thread may read it. LoadShellString gives an empty string for a number that
// has no entry.
#pragma once

#include <cstdint>
#include <string_view>

enum ShellStringId : int {
  IDS_COLUMN_PDF_FILES = 129,
  IDS_COLUMN_STATUS = 130,
  IDS_ADD_TITLE = 131,
  IDS_ADD_FILTER_NAME = 132,
  IDS_STATUS_FAILED = 135,
  IDS_CLEAR_QUESTION = 144,
  IDS_OUTPUT_FORMAT = 145,
  IDS_APP_TITLE = 151,
  IDS_ABOUT_VERSION = 153,
  IDS_ABOUT_NOTICE = 154,
  IDS_STATUS_CONVERTING = 160,
  IDS_STATUS_PASSWORD_NEEDED = 161,
  IDS_SUMMARY_CONVERTED = 162,      // "%1 converted"
  IDS_SUMMARY_FAILED = 163,         // "%1 failed"
  IDS_SUMMARY_STOPPED = 164,        // "%1 stopped"
  IDS_SUMMARY_PASSWORD = 165,       // "%1 waiting for a password"
  IDS_NOT_ADDED_LIMIT = 166,        // "%1 more not added: ..."
  IDS_NOT_ADDED_DUPLICATES = 167,   // "%1 already in the list"
  IDS_NOT_ADDED_NOT_PDF = 168,      // "%1 not a PDF file"
  IDS_OUTPUT_FOLDER_MISSING = 169,  // "%1" (stored), "%2" (default)
  IDS_PASSWORD_TITLE = 170,
  IDS_PASSWORD_PROMPT = 171,  // "%1": the file name
  IDS_PASSWORD_WRONG = 172,   // "%1": the file name
  IDS_LIST_NAME = 173,        // the list's accessible name
  IDS_PROGRESS_NAME = 174,    // a progress bar's accessible name; "%1": the file name
  IDS_FAILED_TOOLTIP = 175,   // "%1": the whole reason
};

enum CommandId : int {
  ID_APP_ABOUT = 57664,
  ID_APP_EXIT = 57665,
  ID_FILE_ADD = 32775,
  ID_COMMAND_CONVERT = 32776,
  ID_FILE_REMOVE = 32777,
  ID_FILE_REMOVE_ALL = 32778,
  ID_OPTION_SETTING = 32779,
  ID_OPTION_OUTPUT_PATH = 32781,
  ID_COMMAND_STOP = 32782,
  ID_HELP_CONTENTS = 32783,
  ID_JOB_OPEN_BOOK = 32784,
  ID_JOB_SHOW_IN_FOLDER = 32785,
  ID_JOB_CONVERT_AGAIN = 32786,
};

// The text with this number; empty when there is none.
std::string_view LoadShellString(int id);

// The keys of commands, as the platform defines them (the main window maps them to its key
// sequences: Delete, Ctrl+O, Ctrl+Q, F1, and the desktop's Preferences key).
enum class CommandKey { kNone, kDelete, kOpen, kQuit, kPreferences, kHelp };

struct CommandEntry {
  int id;
  const char* objectName;  // of the command's action, for tests and the toolbar
  const char* menuText;    // with its mnemonic
  CommandKey key;
};

// Every command of the main window; its description string has the command's own number.
inline constexpr CommandEntry kCommandTable[] = {
    {ID_FILE_ADD, "actionAdd", "&Add PDF Files...", CommandKey::kOpen},
    {ID_FILE_REMOVE, "actionRemove", "&Remove", CommandKey::kDelete},
    {ID_FILE_REMOVE_ALL, "actionRemoveAll", "Remove A&ll", CommandKey::kNone},
    {ID_APP_EXIT, "actionExit", "E&xit", CommandKey::kQuit},
    {ID_COMMAND_CONVERT, "actionConvert", "&Convert", CommandKey::kNone},
    {ID_COMMAND_STOP, "actionStop", "&Stop", CommandKey::kNone},
    {ID_OPTION_SETTING, "actionSetting", "&Settings...", CommandKey::kPreferences},
    {ID_OPTION_OUTPUT_PATH, "actionOpenOutputPath", "Open &Output Folder", CommandKey::kNone},
    {ID_HELP_CONTENTS, "actionHelp", "&Help", CommandKey::kHelp},
    {ID_APP_ABOUT, "actionAbout", "&About Folioport...", CommandKey::kNone},
    {ID_JOB_OPEN_BOOK, "actionOpenBook", "&Open Book", CommandKey::kNone},
    {ID_JOB_SHOW_IN_FOLDER, "actionShowInFolder", "Show in &Folder", CommandKey::kNone},
    {ID_JOB_CONVERT_AGAIN, "actionConvertAgain", "Convert A&gain", CommandKey::kNone},
};

// The main menu: sub-menus in order, each a list of command ids where 0 is a separator.
struct MenuEntry {
  const char* title;
  const char* objectName;
  int items[6];
  int itemCount;
};
inline constexpr MenuEntry kMainMenu[] = {
    {"&File", "menuFile", {ID_FILE_ADD, ID_FILE_REMOVE, ID_FILE_REMOVE_ALL, 0, ID_APP_EXIT}, 5},
    {"&Command",
     "menuCommand",
     {ID_COMMAND_CONVERT, ID_COMMAND_STOP, 0, ID_JOB_CONVERT_AGAIN, ID_JOB_OPEN_BOOK,
      ID_JOB_SHOW_IN_FOLDER},
     6},
    {"Optio&n", "menuOption", {ID_OPTION_SETTING, ID_OPTION_OUTPUT_PATH}, 2},
    {"&Help", "menuHelp", {ID_HELP_CONTENTS, 0, ID_APP_ABOUT}, 3},
};

// The context menu of the file list, in order; 0 is a separator.
inline constexpr int kContextMenu[] = {
    ID_JOB_OPEN_BOOK, ID_JOB_SHOW_IN_FOLDER, ID_JOB_CONVERT_AGAIN, 0,
    ID_FILE_ADD,      ID_FILE_REMOVE,        ID_FILE_REMOVE_ALL};

// The few words a failed row shows for its result ("Damaged or not a PDF"); the whole reason is
// the row's tooltip. Empty for a result without words of its own.
std::string_view ShortFailureText(int32_t result);
