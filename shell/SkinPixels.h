// The pixel work behind the toolbar pictures, on plain buffers and free of any window system:
// decoding a picture file into premultiplied pixels, composing it onto a cell, the blend used for
// that, and the gray versions of disabled buttons.
//
// Pure functions over caller-owned buffers; any thread may call them. Failures: LoadSkinImage
// gives std::nullopt, BlendFallback returns false and leaves the destination untouched.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A top-down pixel buffer in blue-green-red(-alpha) byte order, rows packed without padding.
// bytesPerPixel is 4 for the pictures and cells of the toolbar; 3 is accepted by MakeGrayBitmap.
struct PixelBitmap {
  int width = 0;
  int height = 0;
  int bytesPerPixel = 4;
  std::vector<uint8_t> pixels;

  PixelBitmap() = default;
  PixelBitmap(int w, int h, int bpp = 4)
      : width(w),
        height(h),
        bytesPerPixel(bpp),
        pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) *
               static_cast<std::size_t>(bpp)) {}

  int Stride() const { return width * bytesPerPixel; }
  uint8_t* At(int x, int y) {
    return pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(Stride()) +
           static_cast<std::size_t>(x) * static_cast<std::size_t>(bytesPerPixel);
  }
  const uint8_t* At(int x, int y) const {
    return pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(Stride()) +
           static_cast<std::size_t>(x) * static_cast<std::size_t>(bytesPerPixel);
  }
  // Every pixel set to the colour; a fourth byte (when there is one) gets `alpha`.
  void Fill(uint32_t rgb, uint8_t alpha = 0);
};

// 0xRRGGBB, as colours are written in this program.
inline constexpr uint8_t RedOf(uint32_t rgb) { return static_cast<uint8_t>(rgb >> 16); }
inline constexpr uint8_t GreenOf(uint32_t rgb) { return static_cast<uint8_t>(rgb >> 8); }
inline constexpr uint8_t BlueOf(uint32_t rgb) { return static_cast<uint8_t>(rgb); }

// One decoded picture: 32-bit blue-green-red-alpha pixels with premultiplied colour.
struct SkinImage {
  PixelBitmap bitmap;
  int width = 0;
  int height = 0;
  bool hasAlpha = false;  // some pixel is not fully opaque
};

struct SkinRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

// Reads the file whole and decodes it with stb_image (any format stb_image knows). A missing,
// empty, unreadable or undecodable file gives nullopt.
std::optional<SkinImage> LoadSkinImage(const std::string& path);

// Decodes picture bytes already in memory; the same rules as LoadSkinImage.
std::optional<SkinImage> DecodeSkinImage(const std::vector<uint8_t>& bytes);

// Paints the whole picture scaled into `target` of `dest` (a 4-byte bitmap): blended with its
// per-pixel alpha when it has transparency, copied when it is opaque and of the target's size,
// stretched otherwise.
void DrawSkinImage(PixelBitmap& dest, const SkinImage& image, const SkinRect& target);

// Source-over blend of `sourcePart` of `source` (premultiplied, 4 bytes per pixel), stretched to
// `destRect` of `dest`, with the constant alpha on top of the per-pixel alpha. The result's fourth
// byte is 0. False (nothing drawn) when either rectangle is empty or outside its bitmap.
bool BlendFallback(PixelBitmap& dest, const SkinRect& destRect, const PixelBitmap& source,
                   const SkinRect& sourcePart, uint8_t constantAlpha);

// Turns every pixel whose colour differs from the top-left pixel gray: (max + min) / 2 of its
// three channels. A fourth byte is left as it is. Bitmaps of other than 3 or 4 bytes per pixel are
// left unchanged.
void MakeGrayBitmap(PixelBitmap& bitmap);
