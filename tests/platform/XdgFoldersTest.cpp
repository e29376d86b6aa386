/*
 * Checks that the home, XDG data, config, cache and documents folders follow the environment set
 * by TempHome, that relative XDG values fall back to the defaults under the home folder, and that
 * the documents folder is read from user-dirs.dirs unless XDG_DOCUMENTS_DIR is set.
 */
#include "platform/XdgFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/testsupport/TempHome.h"

TEST(XdgFolders, FollowTheEnvironment) {
  TempHome home;
  // TempHome sets HOME and the XDG variables, so each lookup must read the environment at call
  // time.
  EXPECT_EQ(HomeFolder(), home.Home());
  EXPECT_EQ(XdgDataHome(), home.DataHome());
  EXPECT_EQ(XdgConfigHome(), home.ConfigHome());
  // The cache and documents folders are expected at their defaults under the home folder.
  EXPECT_EQ(XdgCacheFolder(), home.Home() + "/.cache");
  EXPECT_EQ(XdgDocumentsFolder(), home.Home() + "/Documents");

  // Relative XDG values are ignored, as the base-directory rules say.
  ::setenv("XDG_DATA_HOME", "relative/data", 1);
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("XDG_CACHE_HOME", "cache", 1);
  // A relative value and an unset variable both lead to the same default under the home folder.
  EXPECT_EQ(XdgDataHome(), home.Home() + "/.local/share");
  EXPECT_EQ(XdgCacheFolder(), home.Home() + "/.cache");
  EXPECT_EQ(XdgConfigHome(), home.Home() + "/.config");
}

TEST(XdgFolders, DocumentsFolderFromUserDirs) {
  TempHome home;
  WriteFile(home.ConfigHome() + "/user-dirs.dirs",
            "# written by xdg-user-dirs-update\n"
            "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
            "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  // "$HOME" in the file is replaced by the home folder; lines for other folders are ignored.
  EXPECT_EQ(XdgDocumentsFolder(), home.Home() + "/Dokumente");

  // "$HOME/" alone switches the folder off: fall back to ~/Documents.
  WriteFile(home.ConfigHome() + "/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n");
  EXPECT_EQ(XdgDocumentsFolder(), home.Home() + "/Documents");

  ::setenv("XDG_DOCUMENTS_DIR", "/srv/docs", 1);
  // The environment variable wins over user-dirs.dirs and is taken as it stands.
  EXPECT_EQ(XdgDocumentsFolder(), "/srv/docs");
}
