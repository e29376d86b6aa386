// Where the program finds its "Skin" folder and its user guide: beside the program file when a
// "Skin" folder is there (a build tree), else in the installed data folder
// (<prefix>/share/folioport, found from the program's own <prefix>/bin).
// Any thread; reads the file system, never fails (the installed location is the fallback).
#pragma once

#include <string>

std::string GetProgramDataFolder(const std::string& programFolder);
