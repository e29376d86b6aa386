// Everything the windows of the desktop program get from outside: the desktop services, the
// prompts, the book makers and the folder that holds the skin pictures and the user guide.
// Filled once by the program's main (or a test) and outliving every window that uses it.
#pragma once

#include <string>

#include "core/CConvertPDF.h"

class IDesktopServices;
class IShellPrompts;

struct ShellEnvironment {
  IDesktopServices* desktop = nullptr;
  IShellPrompts* prompts = nullptr;
  BookMakerFactory makerFactory;
  std::string dataFolder;  // holds "Skin" and the user guide
};

// The user guide's file name inside the data folder.
inline constexpr const char* kUserGuideFile = "folioport.html";
inline constexpr const char* kSkinFolderName = "Skin";
