/*
 * Composes the toolbar cells. Load draws each picture of kSkinFileTable, in order, onto a square
 * of the button face, or makes a blank cell when the picture cannot be read, and hands the result
 * to Add. The first bitmap fixes the cell size. Add cuts every bitmap to that size, derives a gray
 * copy and applies the mask colours, then appends to both lists together so each index names one
 * picture in both. A new Load clears everything first.
 */
#include "shell/CSkinImageLists.h"

#include <algorithm>

#include "platform/FileSystem.h"

PixelBitmap CutToCell(const PixelBitmap& bitmap, int width, int height, uint32_t fill) {
  PixelBitmap cell(width, height, bitmap.bytesPerPixel);
  cell.Fill(fill);
  const int rows = std::min(height, bitmap.height);
  // Only the overlap is copied, row by row: a 64 by 64 bitmap cut to 48 by 32 at 4 bytes a pixel
  // copies 32 rows of 192 bytes.
  const int bytes = std::min(width, bitmap.width) * bitmap.bytesPerPixel;
  for (int y = 0; y < rows; ++y) std::copy_n(bitmap.At(0, y), bytes, cell.At(0, y));
  return cell;
}

void ApplyMaskColour(PixelBitmap& bitmap, uint32_t maskColour) {
  if (bitmap.bytesPerPixel != 4) return;
  for (int y = 0; y < bitmap.height; ++y) {
    for (int x = 0; x < bitmap.width; ++x) {
      uint8_t* p = bitmap.At(x, y);
      // Pixels are stored blue, green, red, alpha; only an exact match of all three colour bytes
      // turns transparent.
      const bool masked =
          p[0] == BlueOf(maskColour) && p[1] == GreenOf(maskColour) && p[2] == RedOf(maskColour);
      p[3] = masked ? 0 : 255;
    }
  }
}

void CSkinImageLists::Load(const std::string& skinFolder, uint32_t buttonFace) {
  cellWidth_ = cellHeight_ = 0;
  normal_.clear();
  disabled_.clear();
  for (const SkinFileEntry& entry : kSkinFileTable) {
    PixelBitmap bitmap;
    if (auto image = LoadSkinImage(JoinPath(skinFolder, entry.file))) {
      bitmap = PixelBitmap(kSkinCellSize, kSkinCellSize);
      bitmap.Fill(buttonFace);
      DrawSkinImage(bitmap, *image, SkinRect{0, 0, kSkinCellSize, kSkinCellSize});
    } else {
      // Once the size is fixed, a missing picture gets a blank of that size, so only a missing
      // first picture gives 48 by 32.
      const bool haveLists = cellWidth_ > 0;
      bitmap = PixelBitmap(haveLists ? cellWidth_ : kPlaceholderWidth,
                           haveLists ? cellHeight_ : kPlaceholderHeight);
      bitmap.Fill(buttonFace);
    }
    if (cellWidth_ == 0) {
      cellWidth_ = bitmap.width;
      cellHeight_ = bitmap.height;
    }
    Add(bitmap, buttonFace);
  }
}

void CSkinImageLists::Add(const PixelBitmap& bitmap, uint32_t buttonFace) {
  PixelBitmap normal = CutToCell(bitmap, cellWidth_, cellHeight_, buttonFace);
  // The gray copy is made from the composed bitmap before the mask turns its background
  // transparent, so its key colour is the button face and only the drawing turns gray.
  PixelBitmap gray = normal;
  MakeGrayBitmap(gray);
  ApplyMaskColour(normal, buttonFace);
  ApplyMaskColour(gray, kDisabledMaskColour);
  normal_.push_back(std::move(normal));
  disabled_.push_back(std::move(gray));
}
