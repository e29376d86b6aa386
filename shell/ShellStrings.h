// The program's string table and command table: every user-visible text of the desktop program,
// each under its fixed number, and every command with its menu text and description.
//
// Constant data; any thread may read it. LoadShellString gives an empty string for a number that
// has no entry.
#pragma once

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
};

// The text with this number; empty when there is none.
std::string_view LoadShellString(int id);

struct CommandEntry {
  int id;
  const char* objectName;  // of the command's action, for tests and the toolbar
  const char* menuText;    // with its mnemonic; a tab separates the key shown in the menu
};

// Every command of the main window; its description string has the command's own number.
inline constexpr CommandEntry kCommandTable[] = {
    {ID_FILE_ADD, "actionAdd", "Add PDF &files..."},
    {ID_FILE_REMOVE, "actionRemove", "Remove\tDel"},
    {ID_FILE_REMOVE_ALL, "actionRemoveAll", "Remove All"},
    {ID_APP_EXIT, "actionExit", "E&xit"},
    {ID_COMMAND_CONVERT, "actionConvert", "&Convert"},
    {ID_COMMAND_STOP, "actionStop", "&Stop"},
    {ID_OPTION_SETTING, "actionSetting", "&Setting...\tCtrl+S"},
    {ID_OPTION_OUTPUT_PATH, "actionOpenOutputPath", "Open Output Path"},
    {ID_HELP_CONTENTS, "actionHelp", "&Help"},
    {ID_APP_ABOUT, "actionAbout", "&About Folioport..."},
};

// The main menu: sub-menus in order, each a list of command ids where 0 is a separator.
struct MenuEntry {
  const char* title;
  const char* objectName;
  int items[5];
  int itemCount;
};
inline constexpr MenuEntry kMainMenu[] = {
    {"&File", "menuFile", {ID_FILE_ADD, ID_FILE_REMOVE, ID_FILE_REMOVE_ALL, 0, ID_APP_EXIT}, 5},
    {"&Command", "menuCommand", {ID_COMMAND_CONVERT, ID_COMMAND_STOP}, 2},
    {"Optio&n", "menuOption", {ID_OPTION_SETTING, ID_OPTION_OUTPUT_PATH}, 2},
    {"&Help", "menuHelp", {ID_HELP_CONTENTS, 0, ID_APP_ABOUT}, 3},
};
