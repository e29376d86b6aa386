// The toolbar's pixel work on plain buffers: decoding into premultiplied pixels, composing onto
// the cell, the blend, the gray disabled pictures, and the cell-size rule of the image lists.
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/CSkinImageLists.h"
#include "shell/SkinPixels.h"
#include "tests/testsupport/TempHome.h"

namespace {

constexpr uint32_t kFace = 0xD4D0C8;  // a button-face colour

struct Rgba {
  uint8_t r, g, b, a;
};

// A PNG of one colour per pixel, from a function of the position.
template <typename PixelAt>
void WritePng(const std::string& path, int width, int height, PixelAt pixelAt) {
  std::vector<uint8_t> rgba;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Rgba p = pixelAt(x, y);
      rgba.insert(rgba.end(), {p.r, p.g, p.b, p.a});
    }
  ASSERT_NE(stbi_write_png(path.c_str(), width, height, 4, rgba.data(), width * 4), 0);
}

std::vector<uint8_t> Bgr(const PixelBitmap& bitmap, int x, int y) {
  const uint8_t* p = bitmap.At(x, y);
  return {p[0], p[1], p[2]};
}

}  // namespace

TEST(LoadSkinImage, StoresBlueGreenRedWithColourPremultipliedWhereTransparent) {
  TempHome home;
  const std::string path = home.Path() + "/two.png";
  WritePng(path, 2, 1, [](int x, int) {
    return x == 0 ? Rgba{200, 100, 50, 255} : Rgba{200, 100, 50, 128};
  });
  auto image = LoadSkinImage(path);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 2);
  EXPECT_EQ(image->height, 1);
  EXPECT_TRUE(image->hasAlpha);
  const uint8_t* opaque = image->bitmap.At(0, 0);
  EXPECT_EQ(std::vector<uint8_t>(opaque, opaque + 4), (std::vector<uint8_t>{50, 100, 200, 255}));
  const uint8_t* half = image->bitmap.At(1, 0);
  // 200 * 128 / 255 = 100, 100 * 128 / 255 = 50, 50 * 128 / 255 = 25 (truncated).
  EXPECT_EQ(std::vector<uint8_t>(half, half + 4), (std::vector<uint8_t>{25, 50, 100, 128}));
}

TEST(LoadSkinImage, OpaquePictureHasNoAlphaFlag) {
  TempHome home;
  const std::string path = home.Path() + "/opaque.png";
  WritePng(path, 3, 3, [](int, int) { return Rgba{1, 2, 3, 255}; });
  auto image = LoadSkinImage(path);
  ASSERT_TRUE(image);
  EXPECT_FALSE(image->hasAlpha);
}

TEST(LoadSkinImage, GivesNothingForMissingEmptyOrUndecodableFiles) {
  TempHome home;
  WriteFile(home.Path() + "/empty.png", "");
  WriteFile(home.Path() + "/text.png", "this is not a picture at all");
  for (const char* name : {"/missing.png", "/empty.png", "/text.png"})
    EXPECT_FALSE(LoadSkinImage(home.Path() + name)) << name;
}

TEST(DrawSkinImage, SmallPictureIsStretchedOverTheWholeCell) {
  SkinImage image;
  image.width = image.height = 32;
  image.bitmap = PixelBitmap(32, 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      uint8_t* p = image.bitmap.At(x, y);
      p[0] = static_cast<uint8_t>(x);  // blue tells the column
      p[1] = static_cast<uint8_t>(y);  // green tells the row
      p[2] = 7;
      p[3] = 255;
    }
  PixelBitmap cell(64, 64);
  cell.Fill(kFace);
  DrawSkinImage(cell, image, SkinRect{0, 0, 64, 64});
  EXPECT_EQ(Bgr(cell, 0, 0), (std::vector<uint8_t>{0, 0, 7}));
  EXPECT_EQ(Bgr(cell, 63, 63), (std::vector<uint8_t>{31, 31, 7}));
  EXPECT_EQ(Bgr(cell, 40, 10), (std::vector<uint8_t>{20, 5, 7}));
}

TEST(DrawSkinImage, OpaquePictureOfTheCellSizeIsCopiedUnscaled) {
  SkinImage image;
  image.width = image.height = 64;
  image.bitmap = PixelBitmap(64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      uint8_t* p = image.bitmap.At(x, y);
      p[0] = static_cast<uint8_t>(x * 3);
      p[1] = static_cast<uint8_t>(y * 3);
      p[2] = static_cast<uint8_t>(x ^ y);
      p[3] = 255;
    }
  PixelBitmap cell(64, 64);
  cell.Fill(kFace);
  DrawSkinImage(cell, image, SkinRect{0, 0, 64, 64});
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) ASSERT_EQ(Bgr(cell, x, y), Bgr(image.bitmap, x, y));
}

TEST(DrawSkinImage, SoftShadowIsBlendedOntoTheButtonFace) {
  // A black shadow pixel of alpha 64 and a half-transparent white pixel, premultiplied.
  SkinImage image;
  image.width = 2;
  image.height = 1;
  image.hasAlpha = true;
  image.bitmap = PixelBitmap(2, 1);
  const uint8_t shadow[4] = {0, 0, 0, 64};
  const uint8_t halfWhite[4] = {128, 128, 128, 128};
  std::copy_n(shadow, 4, image.bitmap.At(0, 0));
  std::copy_n(halfWhite, 4, image.bitmap.At(1, 0));
  PixelBitmap cell(2, 1);
  cell.Fill(kFace);
  DrawSkinImage(cell, image, SkinRect{0, 0, 2, 1});
  // Source over: premultiplied source + destination * (1 - alpha), truncated.
  // 0xD4 = 212, 0xD0 = 208, 0xC8 = 200.
  EXPECT_EQ(Bgr(cell, 0, 0), (std::vector<uint8_t>{149, 155, 158}));  // darkened face
  EXPECT_EQ(Bgr(cell, 1, 0), (std::vector<uint8_t>{227, 231, 233}));  // lightened face
  EXPECT_EQ(cell.At(0, 0)[3], 0);
}

TEST(BlendFallback, ConstantAlphaScalesTheSourceAndRectanglesAreChecked) {
  PixelBitmap source(1, 1);
  const uint8_t red[4] = {0, 0, 255, 255};
  std::copy_n(red, 4, source.At(0, 0));
  PixelBitmap dest(2, 2);
  dest.Fill(0x000000);
  ASSERT_TRUE(BlendFallback(dest, SkinRect{0, 0, 2, 2}, source, SkinRect{0, 0, 1, 1}, 128));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(Bgr(dest, x, y), (std::vector<uint8_t>{0, 0, 128}));
  // Outside either bitmap, or empty: nothing drawn.
  const PixelBitmap before = dest;
  EXPECT_FALSE(BlendFallback(dest, SkinRect{1, 1, 3, 3}, source, SkinRect{0, 0, 1, 1}, 255));
  EXPECT_FALSE(BlendFallback(dest, SkinRect{0, 0, 2, 2}, source, SkinRect{0, 0, 2, 1}, 255));
  EXPECT_FALSE(BlendFallback(dest, SkinRect{0, 0, 0, 2}, source, SkinRect{0, 0, 1, 1}, 255));
  EXPECT_EQ(dest.pixels, before.pixels);
}

TEST(MakeGrayBitmap, GraysEverythingButTheTopLeftColour) {
  struct Case {
    const char* name;
    int bytesPerPixel;
  };
  for (const Case& c : {Case{"32-bit", 4}, Case{"24-bit", 3}}) {
    SCOPED_TRACE(c.name);
    PixelBitmap bitmap(3, 1, c.bytesPerPixel);
    bitmap.Fill(kFace, 77);
    uint8_t* drawn = bitmap.At(1, 0);
    drawn[0] = 10;   // blue
    drawn[1] = 200;  // green
    drawn[2] = 61;   // red
    MakeGrayBitmap(bitmap);
    EXPECT_EQ(Bgr(bitmap, 0, 0), (std::vector<uint8_t>{0xC8, 0xD0, 0xD4}));  // the key stays
    EXPECT_EQ(Bgr(bitmap, 2, 0), (std::vector<uint8_t>{0xC8, 0xD0, 0xD4}));
    EXPECT_EQ(Bgr(bitmap, 1, 0), (std::vector<uint8_t>{105, 105, 105}));  // (200 + 10) / 2
    if (c.bytesPerPixel == 4) {
      EXPECT_EQ(bitmap.At(1, 0)[3], 77);  // fourth byte untouched
    }
  }
}

TEST(MakeGrayBitmap, PixelsOfTheTopLeftColourStayInColourWhereverTheyAre) {
  // The top-left pixel is part of the drawing: every pixel of exactly its colour keeps it.
  PixelBitmap bitmap(2, 2);
  bitmap.Fill(0x2080FF);
  uint8_t* other = bitmap.At(1, 1);
  other[0] = other[1] = 0;
  other[2] = 255;
  MakeGrayBitmap(bitmap);
  EXPECT_EQ(Bgr(bitmap, 1, 0), (std::vector<uint8_t>{0xFF, 0x80, 0x20}));
  EXPECT_EQ(Bgr(bitmap, 0, 1), (std::vector<uint8_t>{0xFF, 0x80, 0x20}));
  EXPECT_EQ(Bgr(bitmap, 1, 1), (std::vector<uint8_t>{127, 127, 127}));
}

class SkinImageListsTest : public testing::Test {
 protected:
  void WriteSkin(bool withAdd) {
    for (int i = 0; i < kSkinPictureCount; ++i) {
      if (i == 0 && !withAdd) continue;
      // A red square in the middle of a transparent picture.
      WritePng(home_.Path() + "/Skin/" + kSkinFileTable[i].file, 64, 64, [](int x, int y) {
        const bool inside = x >= 16 && x < 48 && y >= 16 && y < 48;
        return inside ? Rgba{220, 30, 30, 255} : Rgba{0, 0, 0, 0};
      });
    }
  }
  void SetUp() override { std::filesystem::create_directories(home_.Path() + "/Skin"); }
  TempHome home_;
};

TEST_F(SkinImageListsTest, SixtyFourPixelCellsWithMaskedBackgroundAndGrayDisabledPictures) {
  WriteSkin(true);
  CSkinImageLists lists;
  lists.Load(home_.Path() + "/Skin", kFace);
  EXPECT_EQ(lists.CellWidth(), 64);
  EXPECT_EQ(lists.CellHeight(), 64);
  ASSERT_EQ(lists.Normal().size(), 7u);
  ASSERT_EQ(lists.Disabled().size(), 7u);
  const PixelBitmap& normal = lists.Normal()[3];
  EXPECT_EQ(normal.At(0, 0)[3], 0);  // the button face is transparent
  EXPECT_EQ(Bgr(normal, 32, 32), (std::vector<uint8_t>{30, 30, 220}));
  EXPECT_EQ(normal.At(32, 32)[3], 255);
  const PixelBitmap& gray = lists.Disabled()[3];
  EXPECT_EQ(Bgr(gray, 32, 32), (std::vector<uint8_t>{125, 125, 125}));   // (220 + 30) / 2
  EXPECT_EQ(Bgr(gray, 0, 0), (std::vector<uint8_t>{0xC8, 0xD0, 0xD4}));  // background untouched
  EXPECT_EQ(gray.At(0, 0)[3], 255);  // only black is transparent in the disabled list
}

TEST_F(SkinImageListsTest, MissingFirstPictureMakesEveryCellFortyEightByThirtyTwo) {
  WriteSkin(false);
  CSkinImageLists lists;
  lists.Load(home_.Path() + "/Skin", kFace);
  EXPECT_EQ(lists.CellWidth(), 48);
  EXPECT_EQ(lists.CellHeight(), 32);
  for (const PixelBitmap& cell : lists.Normal()) {
    EXPECT_EQ(cell.width, 48);
    EXPECT_EQ(cell.height, 32);
  }
  // The placeholder is blank: all button face, all transparent.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 48; ++x) ASSERT_EQ(lists.Normal()[0].At(x, y)[3], 0);
  // Later pictures are cut to the cell from their top-left corner: the square's corner at
  // (16, 16) is in, the rest of the 64 by 64 picture is not.
  const PixelBitmap& cut = lists.Normal()[1];
  EXPECT_EQ(cut.At(15, 15)[3], 0);
  EXPECT_EQ(cut.At(16, 16)[3], 255);
  EXPECT_EQ(cut.At(47, 31)[3], 255);
}

TEST_F(SkinImageListsTest, MissingSkinFolderGivesBlankButtons) {
  CSkinImageLists lists;
  lists.Load(home_.Path() + "/NoSuchSkin", kFace);
  EXPECT_EQ(lists.CellWidth(), 48);
  EXPECT_EQ(lists.Normal().size(), 7u);
  EXPECT_EQ(lists.Disabled().size(), 7u);
}
