// Per-user base folders after the XDG base-directory rules. Every lookup reads the environment
// anew, so tests that point HOME and XDG_* at a temporary folder are never near the real home.
#pragma once

#include <string>

// $HOME, else the password database's home folder; empty when neither is known.
std::string HomeFolder();
// $XDG_DATA_HOME when absolute, else ~/.local/share.
std::string XdgDataHome();
// $XDG_CONFIG_HOME when absolute, else ~/.config.
std::string XdgConfigHome();
// $XDG_CACHE_HOME when absolute, else ~/.cache.
std::string XdgCacheFolder();
// The documents folder: $XDG_DOCUMENTS_DIR, else XDG_DOCUMENTS_DIR from
// $XDG_CONFIG_HOME/user-dirs.dirs, else ~/Documents.
std::string XdgDocumentsFolder();
