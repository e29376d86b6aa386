/*
 * Tests the folder helpers against a temporary home. GetMakerFolder and GetDefaultOutputFolder
 * must create their folders where TempHome expects them, and must report failure when a file
 * blocks the path. MakeUniqueOutputPath must pick the first free name, and shorten overlong names
 * at a UTF-8 character boundary. LiesInMakerFolder must judge paths after resolving links.
 */
#include "core/Folders.h"

#include <gtest/gtest.h>
#include <filesystem>

#include "platform/FileSystem.h"
#include "tests/testsupport/TempHome.h"

namespace fs = std::filesystem;

TEST(Folders, CreatedUnderTheUsersFolders) {
  TempHome home;
  std::string output, maker;
  EXPECT_TRUE(GetMakerFolder(maker));
  EXPECT_EQ(maker, home.MakerFolder());
  EXPECT_TRUE(GetDefaultOutputFolder(output));
  EXPECT_EQ(output, home.OutputFolder());
  EXPECT_TRUE(IsDirectory(output));
}

TEST(Folders, FolderThatCannotBeMadeIsReported) {
  TempHome home;
  // A file with the name of the shared parent folder blocks both folders, so both lookups must
  // fail.
  WriteFile(home.DataHome() + "/Quillmark", "a file in the way");
  WriteFile(home.Documents() + "/Quillmark", "a file in the way");
  std::string maker, output;
  EXPECT_FALSE(GetMakerFolder(maker));
  EXPECT_FALSE(GetDefaultOutputFolder(output));
}

TEST(Folders, HomeWithoutDocumentsFolderGetsOne) {
  TempHome home;
  // TempHome starts with no documents folder; the output lookup must create it along the way.
  ASSERT_FALSE(PathExists(home.Documents()));
  std::string output;
  EXPECT_TRUE(GetDefaultOutputFolder(output));
  EXPECT_TRUE(IsDirectory(home.OutputFolder()));
}

TEST(Folders, UniqueOutputPathNeverNamesSomethingThatExists) {
  TempHome home;
  const std::string folder = home.Path() + "/out";
  fs::create_directories(folder);
  // A folder with the plain name counts as taken. Extra slashes on the folder argument never
  // double in the result. Numbering skips every taken number, so with "a b", "a b (1)" and "a b
  // (2)" taken the result is "a b (3)". Punctuation and non-ASCII names pass unchanged.
  struct Case {
    std::vector<std::string> taken;  // files, or folders when ending in "/"
    std::string folderArgument, base, extension, expected;
  } cases[] = {
      {{}, folder, "Report", ".epub", folder + "/Report.epub"},
      {{"Report.epub", "Report (1).epub"}, folder, "Report", ".epub", folder + "/Report (2).epub"},
      {{"Report.mobi/"}, folder, "Report", ".mobi", folder + "/Report (1).mobi"},
      {{"Report.epub"}, folder + "/", "Report", ".epub", folder + "/Report (1).epub"},
      {{"Report.epub"}, folder + "//", "Report", ".epub", folder + "/Report (1).epub"},
      {{"Tom & Jerry.epub"}, folder, "Tom & Jerry", ".epub", folder + "/Tom & Jerry (1).epub"},
      {{}, folder, "Café O'Brien 日本語", ".mobi", folder + "/Café O'Brien 日本語.mobi"},
      {{"a b.epub", "a b (1).epub", "a b (2).epub"},
       folder,
       "a b",
       ".epub",
       folder + "/a b (3).epub"},
  };
  // The folder is emptied for each case, so files from earlier cases never count as taken.
  for (const Case& c : cases) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (const std::string& name : c.taken) {
      if (name.back() == '/')
        fs::create_directories(folder + "/" + name);
      else
        WriteFile(folder + "/" + name, "taken");
    }
    EXPECT_EQ(MakeUniqueOutputPath(c.folderArgument, c.base, c.extension), c.expected)
        << c.base << " in " << c.folderArgument;
  }
}

// The longest name the file system takes (255 bytes here) is the limit for every format: the
// book's name is shortened to fit, never failed, and never in the middle of a character.
TEST(Folders, LongNamesAreShortenedToFitOnACharacterBoundary) {
  TempHome home;
  const std::string folder = home.Path() + "/out";
  // Worked numbers: 250 name bytes plus ".epub" is 255, the limit. 251 x's are cut to 250. When
  // that name is taken, " (1)" needs 4 more bytes, leaving 246.
  struct Case {
    std::string base;
    bool taken;  // the first fitting name exists, so " (1)" must fit as well
    std::string expectedName;
  } cases[] = {
      {std::string(250, 'x'), false, std::string(250, 'x') + ".epub"},
      {std::string(251, 'x'), false, std::string(250, 'x') + ".epub"},
      {std::string(300, 'x'), true, std::string(246, 'x') + " (1).epub"},
      // 2-byte characters: 250 bytes hold 125 of them exactly.
      {[] {
         std::string t;
         for (int i = 0; i < 130; ++i) t += "é";
         return t;
       }(),
       false,
       [] {
         std::string t;
         for (int i = 0; i < 125; ++i) t += "é";
         return t;
       }() +
           ".epub"},
      // 3-byte characters: 250 bytes hold 83 of them (249 bytes), the 84th is not split.
      {[] {
         std::string t;
         for (int i = 0; i < 90; ++i) t += "日";
         return t;
       }(),
       false,
       [] {
         std::string t;
         for (int i = 0; i < 83; ++i) t += "日";
         return t;
       }() +
           ".epub"},
  };
  for (const Case& c : cases) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    if (c.taken) {
      // This first call only finds the name to block; writing it forces the second call to add a
      // number.
      const std::string first = MakeUniqueOutputPath(folder, c.base, ".epub");
      WriteFile(first, "taken");
    }
    const std::string path = MakeUniqueOutputPath(folder, c.base, ".epub");
    EXPECT_EQ(path, folder + "/" + c.expectedName) << c.base.size();
    // The name really is one the file system takes.
    WriteFile(path, "book");
    EXPECT_TRUE(fs::exists(path));
  }
  // é is 2 bytes, so a 2-byte cut of "aé" would split it and keeps only "a"; 3 bytes hold both
  // characters.
  EXPECT_EQ(CutAtCharacterBoundary("aé", 2), "a");
  EXPECT_EQ(CutAtCharacterBoundary("aé", 3), "aé");
}

TEST(Folders, PathsInsideTheMakerFolderAreRecognisedThroughLinks) {
  TempHome home;
  std::string maker;
  ASSERT_TRUE(GetMakerFolder(maker));
  fs::create_directories(maker + "/FOLIOPORT-1-2-abcdef");
  fs::create_directories(home.Path() + "/docs");
  fs::create_symlink(maker, home.Path() + "/docs/shortcut");
  // A link to the maker folder counts as inside. A path that leaves through ".." does not, and
  // neither does "maker2", which only shares the text prefix.
  struct Case {
    std::string path;
    bool inside;
  } cases[] = {
      {maker, true},
      {maker + "/", true},
      {maker + "/FOLIOPORT-1-2-abcdef/book.pdf", true},
      {home.Path() + "/docs/shortcut/x.pdf", true},
      {home.Path() + "/docs/shortcut/../docs/x.pdf", false},
      {maker + "2/x.pdf", false},
      {home.Path() + "/docs/x.pdf", false},
      {home.DataHome(), false},
  };
  for (const Case& c : cases) EXPECT_EQ(LiesInMakerFolder(c.path), c.inside) << c.path;
}
