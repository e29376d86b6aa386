// The toolbar's two image lists, composed from the seven pictures of the "Skin" folder.
//
// Owns the composed cells: one normal and one disabled (gray) cell per picture, in the order of
// kSkinFileTable, all of one cell size. The first picture fixes that size (64 by 64, or 48 by 32
// when it is missing); later cells are cut to it. Mask colours are already applied: a cell pixel
// of exactly the button-face colour (normal list) or of black (disabled list) has alpha 0, every
// other pixel alpha 255. Free of any window system; one thread at a time. A picture that cannot
// be loaded becomes a blank cell in the button-face colour, so Load never fails.
#pragma once

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "shell/SkinPixels.h"

struct SkinFileEntry {
  const char* file;   // picture file in the "Skin" folder
  int labelStringId;  // the button label in the string table
};

// Index = picture index in both image lists.
inline constexpr SkinFileEntry kSkinFileTable[] = {
    {"Add.png", 138},     {"Remove.png", 139}, {"RemoveAll.png", 140}, {"Convert.png", 141},
    {"Setting.png", 142}, {"Output.png", 143}, {"Cancel.png", 150},
};
inline constexpr int kSkinPictureCount = static_cast<int>(std::size(kSkinFileTable));

inline constexpr int kSkinCellSize = 64;      // pictures are composed at 64 by 64
inline constexpr int kPlaceholderWidth = 48;  // the cell when the first picture is missing
inline constexpr int kPlaceholderHeight = 32;
inline constexpr uint32_t kDisabledMaskColour = 0;  // black

class CSkinImageLists {
 public:
  // Composes all pictures from `skinFolder` on the button-face colour (0xRRGGBB).
  void Load(const std::string& skinFolder, uint32_t buttonFace);

  int CellWidth() const { return cellWidth_; }
  int CellHeight() const { return cellHeight_; }
  const std::vector<PixelBitmap>& Normal() const { return normal_; }
  const std::vector<PixelBitmap>& Disabled() const { return disabled_; }

 private:
  void Add(const PixelBitmap& cell, uint32_t buttonFace);

  int cellWidth_ = 0;
  int cellHeight_ = 0;
  std::vector<PixelBitmap> normal_;
  std::vector<PixelBitmap> disabled_;
};

// The part of `bitmap` that fits a cell of the given size, from its top-left corner; where the
// bitmap is smaller the cell is filled with `fill`.
PixelBitmap CutToCell(const PixelBitmap& bitmap, int width, int height, uint32_t fill);

// Alpha 0 for pixels of exactly `maskColour`, 255 for all others (4-byte bitmaps).
void ApplyMaskColour(PixelBitmap& bitmap, uint32_t maskColour);
