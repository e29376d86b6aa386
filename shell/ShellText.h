// The string table's texts as QString, for the windows of the desktop program.
#pragma once

#include <QString>

#include "shell/ShellStrings.h"

inline QString ShellText(int id) {
  const std::string_view text = LoadShellString(id);
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
