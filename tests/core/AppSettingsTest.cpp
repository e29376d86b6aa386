/*
 * Tests the settings store behind LoadAppSettings and SaveAppSettings, each test inside its own
 * TempHome. Loading never creates the store file: a missing or damaged store gives the defaults
 * (format 0, mode 1, reflowed layout, the default output folder), and out-of-range values or an
 * unusable folder fall back one by one. Saving writes one tab-separated line per value, sorted by
 * name, and reports failure as false. Store writes raw values through RegistryKey to set up each
 * case.
 */
#include "core/AppSettings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/FileSystem.h"
#include "tests/testsupport/TempHome.h"

namespace {

// Stores values the way another build or a hand edit might have left them.
void Store(int32_t format, int32_t mode, const std::string& path, int32_t layout = 0) {
  RegistryKey key;
  // An ASSERT here returns only from Store, not from the calling test, which then goes on.
  ASSERT_TRUE(key.Open(KEY_QUERY_VALUE | KEY_SET_VALUE));
  key.WriteDword("Output Format", format);
  key.WriteDword("Conversion Mode", mode);
  key.WriteDword("Layout", layout);
  key.WriteString("Output Path", path);
  ASSERT_TRUE(key.Close());
}

}  // namespace

TEST(AppSettings, MissingStoreGivesDefaultsAndWritesNothing) {
  TempHome home;
  AppSettings settings = LoadAppSettings();
  EXPECT_EQ(settings.outputFormat, 0);
  EXPECT_EQ(settings.conversionMode, 1);
  EXPECT_EQ(settings.layout, kLayoutReflowed);
  EXPECT_EQ(settings.outputPath, home.OutputFolder());
  EXPECT_TRUE(IsDirectory(home.OutputFolder()));  // the default folder lookup creates it
  EXPECT_FALSE(PathExists(SettingsFilePath()));   // reading never creates the store
}

TEST(AppSettings, OutOfRangeValuesAndUnusablePathsFallBack) {
  TempHome home;
  WriteFile(home.Path() + "/a-file", "x");
  struct Case {
    int32_t format, mode;
    std::string path;
    int32_t layout;
    int32_t expectedFormat, expectedMode;
    bool pathKept;
    int32_t expectedLayout;
  } cases[] = {
      {7, 5, home.Path(), 2, 0, 1, true, 0},
      {1, 0, home.Path(), 1, 1, 0, true, 1},
      {-1, -1, home.Path() + "/a-file", -1, 0, 1, false, 0},
      {1, 1, home.Path() + "/missing-folder", 0, 1, 1, false, 0},
      {0, 0, "", 1, 0, 0, false, 1},
  };
  // Format 7, mode 5 and layout 2 are out of range and -1 below it, each falling back on its own
  // to 0, 1 and 0; a file, a missing folder or an empty path gives the default folder.
  for (const Case& c : cases) {
    // Every value is rewritten each round, so no case sees an earlier one's store.
    Store(c.format, c.mode, c.path, c.layout);
    AppSettings settings = LoadAppSettings();
    EXPECT_EQ(settings.outputFormat, c.expectedFormat) << c.format;
    EXPECT_EQ(settings.conversionMode, c.expectedMode) << c.mode;
    EXPECT_EQ(settings.layout, c.expectedLayout) << c.layout;
    EXPECT_EQ(settings.outputPath, c.pathKept ? c.path : home.OutputFolder()) << c.path;
  }
  // Falling back does not create the stored folder that was missing.
  EXPECT_FALSE(PathExists(home.Path() + "/missing-folder"));
}

TEST(AppSettings, SaveThenLoadRoundTripsInTheStoredOrder) {
  TempHome home;
  const std::string folder = home.Path() + "/Books & Bücher";
  std::filesystem::create_directories(folder);
  AppSettings saved{1, 0, folder, kLayoutAsPrinted};
  ASSERT_TRUE(SaveAppSettings(saved));
  AppSettings loaded = LoadAppSettings();
  EXPECT_EQ(loaded.outputFormat, 1);
  EXPECT_EQ(loaded.conversionMode, 0);
  EXPECT_EQ(loaded.outputPath, folder);
  EXPECT_EQ(loaded.layout, kLayoutAsPrinted);
  // Values appear sorted by name, not in the struct's order, as name, type and value separated by
  // tabs.
  EXPECT_EQ(ReadFile(SettingsFilePath()),
            "Conversion Mode\tREG_DWORD\t0\nLayout\tREG_DWORD\t1\nOutput Format\tREG_DWORD\t1\n"
            "Output Path\tREG_SZ\t" +
                folder + "\n");
}

TEST(AppSettings, DamagedStoreFallsBackToDefaultsAndCanBeSavedOver) {
  TempHome home;
  WriteFile(SettingsFilePath(), "Output Format\tREG_DWORD\t1\n\xff\xfe garbage without tabs");
  AppSettings settings = LoadAppSettings();
  // The one well-formed line is ignored too: a damaged file is rejected whole.
  EXPECT_EQ(settings.outputFormat, 0);
  EXPECT_EQ(settings.conversionMode, 1);
  ASSERT_TRUE(SaveAppSettings(AppSettings{1, 1, home.Path()}));
  EXPECT_EQ(LoadAppSettings().outputFormat, 1);
}

TEST(AppSettings, UnwritableConfigFolderFailsQuietly) {
  TempHome home;
  // A file where the configuration folder should be: nothing can be created below it.
  WriteFile(home.ConfigHome() + "/Quillmark", "not a folder");
  EXPECT_FALSE(SaveAppSettings(AppSettings{1, 0, home.Path()}));
  AppSettings settings = LoadAppSettings();
  EXPECT_EQ(settings.outputFormat, 0);
  EXPECT_EQ(settings.conversionMode, 1);
}

TEST(AppSettings, KeyOpenedForReadingCannotWrite) {
  TempHome home;
  Store(1, 1, home.Path());
  RegistryKey key;
  ASSERT_TRUE(key.Open(KEY_QUERY_VALUE));
  // A key opened only for querying refuses writes, and the failed write leaves the stored 1 in
  // place.
  EXPECT_FALSE(key.WriteDword("Output Format", 0));
  int32_t value = -1;
  EXPECT_TRUE(key.ReadDword("Output Format", value));
  EXPECT_EQ(value, 1);
  value = 42;
  EXPECT_FALSE(key.ReadDword("No Such Value", value));
  EXPECT_EQ(value, 42);  // untouched when missing
  key.Close();
  EXPECT_EQ(LoadAppSettings().outputFormat, 1);
}
