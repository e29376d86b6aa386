/*
 * Tests the settings store: typed values saved and loaded intact, a damaged or unsuitable file
 * loading as no values, and a save that replaces the file without leaving temporaries. Each test
 * runs inside a TempHome, and saving creates missing parent folders, as the nested path in the
 * first test shows.
 */
#include "platform/SettingsFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/testsupport/TempHome.h"

TEST(SettingsFile, RoundTripsTypesAndAwkwardText) {
  TempHome home;
  const std::string path = home.Path() + "/cfg/sub/settings";
  SettingsFile file;
  file.SetDword("Output Format", -7);
  // Backslash, tab, newline, carriage return and non-ASCII text must all survive, so the stored
  // form has to escape them.
  file.SetString("Output Path", "/a\\b\tc\nd\re é & <x>");
  ASSERT_TRUE(file.Save(path));

  SettingsFile read;
  ASSERT_TRUE(read.Load(path));
  EXPECT_EQ(read.GetDword("Output Format"), -7);
  EXPECT_EQ(read.GetString("Output Path"), "/a\\b\tc\nd\re é & <x>");
  // A value is read only as the type it was stored with.
  EXPECT_FALSE(read.GetString("Output Format"));
  EXPECT_FALSE(read.GetDword("Output Path"));
  EXPECT_FALSE(read.GetDword("Missing"));
}

TEST(SettingsFile, DamagedFileReadsAsNoValues) {
  TempHome home;
  const std::string path = home.Path() + "/settings";
  // Each sample is bad in one way; any single bad line fails the whole Load, so even the valid
  // first line of the first sample is not kept.
  const char* damaged[] = {
      "Output Format\tREG_DWORD\t1\nOutput Path\tREG_SZ\n",  // missing field
      "Output Format\tREG_DWORD\t1x\n",                      // bad number
      "Output Format\tREG_DWORD\t99999999999\n",             // out of range
      "Output Format\tREG_BINARY\t00\n",                     // unknown type
      "Output Path\tREG_SZ\tbad escape \\q\n",               // bad escape
      "\x01\xff\x00garbage",                                 // binary junk
  };
  for (const char* content : damaged) {
    WriteFile(path, content);
    SettingsFile file;
    EXPECT_FALSE(file.Load(path)) << content;
    // A failed Load leaves no values behind, not even ones parsed before the damage.
    EXPECT_FALSE(file.GetDword("Output Format")) << content;
  }
}

// Only a regular file of at most 64 KiB is read: anything else reads as no values at once,
// without blocking on a pipe and without reading an endless device.
TEST(SettingsFile, OnlyASmallRegularFileIsRead) {
  TempHome home;
  const std::string line = "Output Format\tREG_DWORD\t1\n";
  std::string atLimit = line;
  // One valid line padded with newlines to exactly kSizeLimit bytes, which must still load.
  atLimit.resize(SettingsFile::kSizeLimit, '\n');  // the limit itself: blank lines are allowed
  // One byte over the limit, which must be refused even though the extra byte is only a blank
  // line.
  std::string overLimit = atLimit + "\n";
  WriteFile(home.Path() + "/at-limit", atLimit);
  WriteFile(home.Path() + "/over-limit", overLimit);
  // Opening a FIFO for reading would block with no writer, so Load must reject it before reading.
  ASSERT_EQ(::mkfifo((home.Path() + "/pipe").c_str(), 0600), 0);
  // A symlink to /dev/zero looks like a file by name but never ends.
  std::filesystem::create_symlink("/dev/zero", home.Path() + "/endless");
  std::filesystem::create_directories(home.Path() + "/folder");
  struct Case {
    const char* name;
    bool loads;
  } cases[] = {{"at-limit", true},
               {"over-limit", false},
               {"pipe", false},
               {"endless", false},
               {"folder", false}};
  for (const Case& c : cases) {
    SettingsFile file;
    EXPECT_EQ(file.Load(home.Path() + "/" + c.name), c.loads) << c.name;
    // Whether a value is readable must match whether Load succeeded in every case.
    EXPECT_EQ(file.GetDword("Output Format").has_value(), c.loads) << c.name;
  }
}

TEST(SettingsFile, SaveReplacesAtomicallyAndLeavesNoTemporaryFiles) {
  TempHome home;
  const std::string folder = home.Path() + "/cfg";
  const std::string path = folder + "/settings";
  SettingsFile file;
  file.SetDword("A", 1);
  ASSERT_TRUE(file.Save(path));
  file.SetDword("A", 2);
  ASSERT_TRUE(file.Save(path));
  // Counting every entry in the folder shows no temporary file from either save was left beside
  // the settings file.
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
  SettingsFile read;
  ASSERT_TRUE(read.Load(path));
  EXPECT_EQ(read.GetDword("A"), 2);
}

TEST(SettingsFile, UnwritableFolderFailsWithoutThrowing) {
  TempHome home;
  const std::string folder = home.Path() + "/locked";
  std::filesystem::create_directories(folder);
  ::chmod(folder.c_str(), 0500);
  SettingsFile file;
  file.SetDword("A", 1);
  if (::geteuid() != 0) {  // root writes anywhere
    EXPECT_FALSE(file.Save(folder + "/settings"));
  }
  // The proc filesystem refuses a new folder and file, giving a failure path that holds for root
  // too.
  EXPECT_FALSE(file.Save("/proc/folioport/settings"));
  ::chmod(folder.c_str(), 0700);
}
