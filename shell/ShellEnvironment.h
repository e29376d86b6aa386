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
  // How many jobs of a batch are converted at once. The program's makers run each job in a
  // process of its own and it passes the number of processor cores; makers that run in the
  // program's own process (tests) must keep to one.
  int parallel = 1;
  std::string dataFolder;  // holds "Skin" and the user guide
};

// The user guide's file name inside the data folder.
inline constexpr const char* kUserGuideFile = "folioport.html";
inline constexpr const char* kSkinFolderName = "Skin";
