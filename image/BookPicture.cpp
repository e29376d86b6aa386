#include "image/BookPicture.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int kPhotoQuality = 85;

// Whether a PNG has transparency (an alpha channel or a tRNS chunk), read from its header only.
bool PngHasAlpha(const std::string& bytes, bool& alpha) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return false;
  alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  png_image_free(&image);
  return true;
}

std::shared_ptr<ContentImageData> MakeData(std::string bytes, const char* mediaType,
                                           const Raster& raster) {
  if (bytes.empty()) return nullptr;
  auto data = std::make_shared<ContentImageData>();
  data->mediaType = mediaType;
  data->bytes = std::move(bytes);
  data->pixelWidth = raster.width;
  data->pixelHeight = raster.height;
  return data;
}

}  // namespace

std::shared_ptr<ContentImageData> EncodeBookPicture(Raster raster, bool mayUseJpeg) {
  raster = ReduceToGrayWhereGray(std::move(raster));
  std::string png = EncodePng(raster);
  // A PNG of line art or of a screenshot needs well under a byte per pixel; a photo needs more,
  // and only then is a JPEG worth trying.
  const size_t pixels = static_cast<size_t>(raster.width) * raster.height;
  if (mayUseJpeg && !raster.HasAlpha() && raster.palette.empty() && png.size() > pixels / 2) {
    std::string jpeg = EncodeJpeg(raster, kPhotoQuality);
    if (!jpeg.empty() && jpeg.size() * 2 < png.size()) {
      return MakeData(std::move(jpeg), "image/jpeg", raster);
    }
  }
  return MakeData(std::move(png), "image/png", raster);
}

std::shared_ptr<const ContentImageData> FitPictureForMobi(
    const std::shared_ptr<const ContentImageData>& picture, size_t maxBytes) {
  if (!picture || picture->bytes.empty()) return nullptr;
  const bool png = picture->mediaType == "image/png";
  bool alpha = false;
  if (png && !PngHasAlpha(picture->bytes, alpha)) return nullptr;
  if (picture->bytes.size() < maxBytes && !alpha &&
      (png || picture->mediaType == "image/jpeg" || picture->mediaType == "image/gif")) {
    return picture;
  }
  Raster raster;
  if (!DecodePicture(picture->bytes, raster)) return nullptr;
  raster = FlattenOnWhite(raster);
  if (png) {
    std::string flat = EncodePng(raster);
    if (!flat.empty() && flat.size() < maxBytes)
      return MakeData(std::move(flat), "image/png", raster);
  }
  // Lower the quality first, then the size; each round shrinks by what the last JPEG missed the
  // limit by, so a few rounds suffice even for a very large picture.
  for (int quality : {85, 70}) {
    std::string jpeg = EncodeJpeg(raster, quality);
    if (!jpeg.empty() && jpeg.size() < maxBytes)
      return MakeData(std::move(jpeg), "image/jpeg", raster);
  }
  for (int round = 0; round < 12; ++round) {
    std::string jpeg = EncodeJpeg(raster, 70);
    if (jpeg.empty()) return nullptr;
    if (jpeg.size() < maxBytes) return MakeData(std::move(jpeg), "image/jpeg", raster);
    const double scale =
        std::clamp(std::sqrt(static_cast<double>(maxBytes) / jpeg.size()) * 0.9, 0.25, 0.9);
    const int width = std::max(1, static_cast<int>(raster.width * scale));
    const int height = std::max(1, static_cast<int>(raster.height * scale));
    if (width == raster.width && height == raster.height) break;
    raster = ShrinkRaster(raster, width, height);
  }
  return nullptr;
}
