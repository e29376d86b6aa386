/*
 * Returns the program folder itself when a Skin folder sits in it, otherwise ../share/folioport
 * joined onto it.
 */
#include "shell/ProgramDataFolder.h"

#include "platform/FileSystem.h"
#include "shell/ShellEnvironment.h"

std::string GetProgramDataFolder(const std::string& programFolder) {
  if (IsDirectory(JoinPath(programFolder, kSkinFolderName))) return programFolder;
  return JoinPath(programFolder, "../share/folioport");
}
