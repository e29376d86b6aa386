/*
 * Decodes picture bytes with stb_image into blue-green-red-alpha pixels whose colour is
 * premultiplied by alpha, and puts them onto caller-owned bitmaps. DecodeSkinImage sets hasAlpha,
 * and DrawSkinImage uses it to choose a path: pictures with any pixel below full opacity go
 * through BlendFallback, which stretches and then blends; opaque ones are copied row by row,
 * stretched first when the sizes differ. Both paths use Inside to check rectangles and StretchCopy
 * for nearest-pixel scaling. MakeGrayBitmap recolours a bitmap in place and leaves pixels of the
 * top-left colour as they are.
 */
#include "shell/SkinPixels.h"

#include <stb_image.h>

#include <algorithm>
#include <fstream>
#include <iterator>

// Bytes go blue, green, red, matching the buffer's layout; a 3-byte bitmap has no alpha byte to
// set.
void PixelBitmap::Fill(uint32_t rgb, uint8_t alpha) {
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = At(x, y);
      p[0] = BlueOf(rgb);
      p[1] = GreenOf(rgb);
      p[2] = RedOf(rgb);
      if (bytesPerPixel == 4) p[3] = alpha;
    }
  }
}

std::optional<SkinImage> DecodeSkinImage(const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return std::nullopt;
  int width = 0;
  int height = 0;
  int components = 0;
  // Asking for 4 components makes stb_image hand back red, green, blue, alpha bytes whatever the
  // file holds, so the loop below can always step 4 bytes.
  stbi_uc* rgba = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width,
                                        &height, &components, 4);
  if (!rgba) return std::nullopt;
  SkinImage image;
  image.width = width;
  image.height = height;
  image.bitmap = PixelBitmap(width, height, 4);
  // Multiplied as size_t so that a large width times height cannot overflow int.
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  for (std::size_t i = 0; i < count; ++i) {
    const stbi_uc* in = rgba + i * 4;
    uint8_t* out = image.bitmap.pixels.data() + i * 4;
    const unsigned alpha = in[3];
    out[3] = in[3];
    // An opaque pixel only needs its red and blue swapped; premultiplying by 255 would leave it
    // unchanged.
    if (alpha == 255) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
    } else {
      // Premultiplied colour is what the blend expects; truncating division as the blend does.
      out[0] = static_cast<uint8_t>(in[2] * alpha / 255);
      // For example, green 200 at alpha 128 becomes 200 * 128 / 255 = 100.
      out[1] = static_cast<uint8_t>(in[1] * alpha / 255);
      out[2] = static_cast<uint8_t>(in[0] * alpha / 255);
      // A single pixel below 255, even at 254, sends the whole picture down the blend path in
      // DrawSkinImage.
      image.hasAlpha = true;
    }
  }
  // The stb buffer is freed only after every pixel has been copied out of it.
  stbi_image_free(rgba);
  return image;
}

std::optional<SkinImage> LoadSkinImage(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  // Reaching the end of the file is not an error; only a read failure is. An empty file gives an
  // empty vector, which DecodeSkinImage turns into nullopt.
  if (in.bad()) return std::nullopt;
  return DecodeSkinImage(bytes);
}

namespace {

// Right and bottom are exclusive, so a rectangle may reach the bitmap's edge; zero or negative
// width or height is refused.
bool Inside(const PixelBitmap& bitmap, const SkinRect& rect) {
  return rect.Width() > 0 && rect.Height() > 0 && rect.left >= 0 && rect.top >= 0 &&
         rect.right <= bitmap.width && rect.bottom <= bitmap.height;
}

// Nearest-pixel stretch of `part` of `source` into a new bitmap of the given size: every target
// pixel takes the source pixel its position maps onto, as a colour-on-colour stretch does.
PixelBitmap StretchCopy(const PixelBitmap& source, const SkinRect& part, int width, int height) {
  PixelBitmap out(width, height, source.bytesPerPixel);
  for (int y = 0; y < height; ++y) {
    // Maps y proportionally into the part. For example, a part 64 high shrunk to 32 gives 31 * 64
    // / 32 = 62 for y = 31; since y < height, sy always stays below part.bottom.
    const int sy = part.top + static_cast<int>(static_cast<int64_t>(y) * part.Height() / height);
    for (int x = 0; x < width; ++x) {
      const int sx = part.left + static_cast<int>(static_cast<int64_t>(x) * part.Width() / width);
      std::copy_n(source.At(sx, sy), source.bytesPerPixel, out.At(x, y));
    }
  }
  return out;
}

}  // namespace

bool BlendFallback(PixelBitmap& dest, const SkinRect& destRect, const PixelBitmap& source,
                   const SkinRect& sourcePart, uint8_t constantAlpha) {
  if (dest.bytesPerPixel != 4 || source.bytesPerPixel != 4) return false;
  // All checks come before anything is written, so a false return leaves dest as it was.
  if (!Inside(dest, destRect) || !Inside(source, sourcePart)) return false;
  const PixelBitmap stretched =
      StretchCopy(source, sourcePart, destRect.Width(), destRect.Height());
  const double constant = constantAlpha / 255.0;
  for (int y = 0; y < destRect.Height(); ++y) {
    for (int x = 0; x < destRect.Width(); ++x) {
      const uint8_t* s = stretched.At(x, y);
      uint8_t* d = dest.At(destRect.left + x, destRect.top + y);
      // The source colour is premultiplied, so it enters with the constant alpha only; the
      // destination is covered by the source's own alpha.
      double f = s[3] * static_cast<double>(constantAlpha) / 255.0 / 255.0;
      if (f < 0) f = 0;
      for (int c = 0; c < 3; ++c) {
        const double value = s[c] * constant + d[c] * (1.0 - f);
        // Clamped to 255 before the cast, which truncates the fraction.
        d[c] = static_cast<uint8_t>(std::min(255.0, value));
      }
      d[3] = 0;
    }
  }
  return true;
}

void DrawSkinImage(PixelBitmap& dest, const SkinImage& image, const SkinRect& target) {
  const SkinRect whole{0, 0, image.width, image.height};
  if (image.hasAlpha) {
    // The result is ignored: when the target lies outside dest, nothing is drawn.
    BlendFallback(dest, target, image.bitmap, whole, 255);
    return;
  }
  if (!Inside(dest, target) || image.width <= 0 || image.height <= 0) return;
  // The same size uses the picture's own pixels; any other size is stretched. Either way, placed
  // has target's width, so its Stride covers exactly one target row.
  const PixelBitmap placed =
      (target.Width() == image.width && target.Height() == image.height)
          ? image.bitmap
          : StretchCopy(image.bitmap, whole, target.Width(), target.Height());
  for (int y = 0; y < target.Height(); ++y)
    std::copy_n(placed.At(0, y), placed.Stride(), dest.At(target.left, target.top + y));
}

void MakeGrayBitmap(PixelBitmap& bitmap) {
  if (bitmap.bytesPerPixel != 3 && bitmap.bytesPerPixel != 4) return;
  if (bitmap.width <= 0 || bitmap.height <= 0) return;
  const uint8_t* first = bitmap.At(0, 0);
  // The top-left colour is taken as the background and keeps its colour.
  const uint8_t key[3] = {first[0], first[1], first[2]};
  for (int y = 0; y < bitmap.height; ++y) {
    for (int x = 0; x < bitmap.width; ++x) {
      uint8_t* p = bitmap.At(x, y);
      if (p[0] == key[0] && p[1] == key[1] && p[2] == key[2]) continue;
      const int high = std::max({p[0], p[1], p[2]});
      const int low = std::min({p[0], p[1], p[2]});
      // For example, blue 200, green 100, red 50 give (200 + 50) / 2 = 125 in all three channels.
      const auto gray = static_cast<uint8_t>((high + low) / 2);
      p[0] = p[1] = p[2] = gray;
    }
  }
}
