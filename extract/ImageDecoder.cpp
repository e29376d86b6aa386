#include "extract/ImageDecoder.h"

#include <GfxState.h>
#include <Object.h>  // before the other core headers, which it completes
#include <Stream.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "extract/FaxImage.h"
#include "image/BookPicture.h"
#include "image/Raster.h"

namespace {

// Reads one mask (explicit or soft) row by row alongside the image, so that neither is held
// whole: the image's row y uses the mask's row y * maskHeight / height.
class CMaskReader {
 public:
  CMaskReader(const ImageSource& source, int imageWidth, int imageHeight)
      : source_(source), imageHeight_(imageHeight) {
    width_ = source.maskWidth;
    height_ = source.maskHeight;
    const int comps = source.softMaskColorMap ? source.softMaskColorMap->getNumPixelComps() : 1;
    const int bits = source.softMaskColorMap ? source.softMaskColorMap->getBits() : 1;
    stream_ = std::make_unique<ImageStream>(source.maskStr, width_, comps, bits);
    stream_->reset();
    alpha_.assign(static_cast<size_t>(width_), 255);
    column_.resize(static_cast<size_t>(imageWidth));
    for (int x = 0; x < imageWidth; ++x) {
      column_[x] = static_cast<int>(static_cast<int64_t>(x) * width_ / imageWidth);
    }
  }
  ~CMaskReader() { stream_->close(); }

  // The alpha of every pixel of the image's row `y` (rows are asked for in order).
  void AlphaFor(int y, uint8_t* alpha) {
    const int wanted = static_cast<int>(static_cast<int64_t>(y) * height_ / imageHeight_);
    while (row_ < wanted) ReadRow();
    for (size_t x = 0; x < column_.size(); ++x) alpha[x] = alpha_[column_[x]];
  }

 private:
  void ReadRow() {
    ++row_;
    unsigned char* line = stream_->getLine();
    if (!line) return;
    if (source_.softMaskColorMap) {
      // A line at a time: the colour map's byte tables instead of a call per pixel.
      source_.softMaskColorMap->getGrayLine(line, alpha_.data(), width_);
    } else {
      // A sample equal to the invert flag paints: the image shows there.
      const unsigned char paint = source_.maskInvert ? 1 : 0;
      for (int x = 0; x < width_; ++x) alpha_[x] = line[x] == paint ? 255 : 0;
    }
  }

  const ImageSource& source_;
  int imageHeight_;
  int width_ = 0, height_ = 0;
  int row_ = -1;  // the mask row in alpha_
  std::unique_ptr<ImageStream> stream_;
  std::vector<uint8_t> alpha_;
  std::vector<int> column_;
};

// The picture turned and mirrored as the orientation says.
Raster Orient(Raster in, ImageOrientation o) {
  // Upright, the picture is handed on as it is, not copied (a copy of a large picture costs
  // its pixels' memory once more).
  if (!o.transpose && !o.flipX && !o.flipY) return in;
  Raster out;
  out.channels = in.channels;
  out.palette = in.palette;
  out.width = o.transpose ? in.height : in.width;
  out.height = o.transpose ? in.width : in.height;
  out.pixels.resize(in.pixels.size());
  const size_t c = static_cast<size_t>(in.channels);
  for (int y = 0; y < in.height; ++y) {
    const uint8_t* row = in.Row(y);
    for (int x = 0; x < in.width; ++x) {
      int ox = o.transpose ? y : x;
      int oy = o.transpose ? x : y;
      if (o.flipX) ox = out.width - 1 - ox;
      if (o.flipY) oy = out.height - 1 - oy;
      std::memcpy(out.Row(oy) + ox * c, row + x * c, c);
    }
  }
  return out;
}

// A 1-bit scan scaled down has gray only at the edges of its strokes: sixteen levels of gray
// keep them smooth and make a 4-bit palette PNG, a good deal smaller than 8-bit gray.
Raster QuantizeBilevel(Raster raster) {
  raster = ReduceToGrayWhereGray(std::move(raster));
  if (raster.channels != 1) return raster;
  raster.palette.resize(4 * 16);
  for (int i = 0; i < 16; ++i) {
    std::fill_n(&raster.palette[4 * i], 3, static_cast<uint8_t>(i * 17));
    raster.palette[4 * i + 3] = 255;
  }
  for (uint8_t& pixel : raster.pixels) pixel = static_cast<uint8_t>((pixel + 8) / 17);
  return raster;
}

bool IsIndexed(GfxImageColorMap* colorMap) {
  return colorMap && colorMap->getColorSpace()->getMode() == csIndexed;
}

// A stencil's coverage (one channel, 255 where it paints) as RGBA pixels of its colour.
Raster PaintCoverage(Raster coverage, const uint8_t* fill) {
  // One colour at 256 strengths: a palette of the fill colour at every alpha, indexed by the
  // coverage itself. The PNG then holds a byte a pixel, written without row filters, where
  // colour and alpha would take four bytes (two for gray) and the filters' trials.
  Raster out;
  out.width = coverage.width;
  out.height = coverage.height;
  out.channels = 1;
  out.pixels = std::move(coverage.pixels);
  // (A plain comparison, which the compiler turns into vector code, as it does not std::max.)
  uint8_t highest = 0;
  for (const uint8_t a : out.pixels) highest = a > highest ? a : highest;
  out.palette.resize(4u * (highest + 1u));
  for (unsigned a = 0; a <= highest; ++a) {
    std::memcpy(&out.palette[4 * a], fill, 3);
    out.palette[4 * a + 3] = static_cast<uint8_t>(a);
  }
  return out;
}

}  // namespace

ImageOrientation OrientationFromCtm(const double* m) {
  // The image's unit square: its first row at the top (y = 1), its first column at x = 0. On the
  // device y grows downwards.
  ImageOrientation o;
  const double straight = std::fabs(m[0]) + std::fabs(m[3]);
  const double turned = std::fabs(m[1]) + std::fabs(m[2]);
  if (turned > straight) {
    o.transpose = true;
    // Image rows run along the device's x axis, columns along its y axis.
    o.flipX = m[2] > 0;
    o.flipY = m[1] < 0;
  } else {
    o.flipX = m[0] < 0;
    o.flipY = m[3] > 0;
  }
  return o;
}

std::shared_ptr<ContentImageData> DecodeImage(const ImageSource& source, const ImageLimits& limits,
                                              bool* consumed) {
  if (consumed) *consumed = false;
  const int width = source.width, height = source.height;
  if (!source.str || width <= 0 || height <= 0 || width > limits.maxSide ||
      height > limits.maxSide) {
    return nullptr;
  }
  GfxImageColorMap* colorMap = source.colorMap;
  if (colorMap && !colorMap->isOk()) return nullptr;
  const bool stencil = !colorMap;
  const int comps = stencil ? 1 : colorMap->getNumPixelComps();
  const int bits = stencil ? 1 : colorMap->getBits();
  if (comps < 1 || comps > 32 || bits < 1 || bits > 16) return nullptr;
  // 1-bit images (line art, scans) hold eight pixels a byte and decode fast: they may have
  // eight times the pixels.
  const int64_t pixelLimit = limits.maxSourcePixels * (comps == 1 && bits == 1 ? 8 : 1);
  if (static_cast<int64_t>(width) * height > pixelLimit) return nullptr;
  if (source.maskStr &&
      (source.maskWidth <= 0 || source.maskHeight <= 0 || source.maskWidth > limits.maxSide ||
       source.maskHeight > limits.maxSide ||
       static_cast<int64_t>(source.maskWidth) * source.maskHeight > limits.maxSourcePixels)) {
    return nullptr;
  }

  int outWidth, outHeight;
  FitLongSide(width, height, limits.maxLongSide, outWidth, outHeight);
  const bool shrink = outWidth != width || outHeight != height;
  const bool masked = source.maskStr || source.maskColors;
  // 1-bit, few-level and indexed images keep their samples as palette indices (a scanned page
  // stays a 1-bit PNG), unless they must be scaled or masked.
  const bool palette =
      !shrink && !masked && comps == 1 && bits <= 8 && (stencil || bits < 8 || IsIndexed(colorMap));

  Raster raster;
  raster.width = width;
  raster.height = height;
  std::unique_ptr<CRowShrinker> shrinker;
  std::vector<uint8_t> lookup;
  bool grayLookup = false;
  uint8_t highestIndex = 0;
  if (palette) {
    raster.channels = 1;
    const int entries = 1 << bits;
    raster.palette.resize(4u * entries);
    for (int i = 0; i < entries; ++i) {
      uint8_t* entry = &raster.palette[4u * i];
      if (stencil) {
        const bool paints = i == (source.stencilInvert ? 1 : 0);
        std::memcpy(entry, source.fill, 3);
        entry[3] = paints ? 255 : 0;
      } else {
        unsigned char sample = static_cast<unsigned char>(i);
        GfxRGB rgb;
        colorMap->getRGB(&sample, &rgb);
        entry[0] = colToByte(rgb.r);
        entry[1] = colToByte(rgb.g);
        entry[2] = colToByte(rgb.b);
        entry[3] = 255;
      }
    }
    // A stencil that paints nowhere starts out transparent; anything else starts white.
    raster.pixels.assign(raster.RowBytes() * height, stencil ? (source.stencilInvert ? 0 : 1) : 0);
  } else {
    raster.channels = (stencil || masked) ? 4 : 3;
    // Single-component images of up to 8 bits (gray, indexed, separations) go through a table of
    // their few colours, and stay one channel when those are all gray.
    if (!stencil && comps == 1 && bits <= 8) {
      lookup.resize(3u << bits);
      grayLookup = true;
      for (int i = 0; i < (1 << bits); ++i) {
        unsigned char sample = static_cast<unsigned char>(i);
        GfxRGB c;
        colorMap->getRGB(&sample, &c);
        lookup[3 * i] = colToByte(c.r);
        lookup[3 * i + 1] = colToByte(c.g);
        lookup[3 * i + 2] = colToByte(c.b);
        grayLookup =
            grayLookup && lookup[3 * i] == lookup[3 * i + 1] && lookup[3 * i] == lookup[3 * i + 2];
      }
      if (grayLookup) raster.channels = masked ? 2 : 1;
    }
    if (shrink) {
      // A stencil paints one colour: only its coverage needs summing, one channel instead of
      // four (line art masks of tens of millions of pixels), and the colour joins it after.
      shrinker = std::make_unique<CRowShrinker>(width, height, stencil ? 1 : raster.channels,
                                                outWidth, outHeight);
    } else {
      raster.pixels.assign(raster.RowBytes() * height, stencil || masked ? 0 : 255);
    }
  }

  // 1-bit samples scaled down to one channel (line art stencils, scans): the bits are counted as
  // they come, eight to a byte, instead of being unpacked to a byte each.
  const bool countBits = shrinker && comps == 1 && bits == 1 && !masked && (stencil || grayLookup);
  // Group 4 data decoded by libtiff where it can be, before the core's filter reads any of it.
  CFaxRows fax;
  bool faxRows = countBits && !source.inlineData && fax.Open(source.str, width, height);

  ImageStream stream(source.str, width, comps, bits);
  stream.reset();
  if (consumed) *consumed = true;
  std::unique_ptr<CMaskReader> mask;
  if (source.maskStr) mask = std::make_unique<CMaskReader>(source, width, height);
  std::vector<uint8_t> rgb(palette ? 0 : static_cast<size_t>(width) * 3);
  std::vector<uint8_t> alpha(palette ? 0 : static_cast<size_t>(width), 255);
  std::vector<uint8_t> row(shrinker ? raster.RowBytes() : 0);
  const bool rgbLine = colorMap && colorMap->useRGBLine();
  if (countBits) {
    const unsigned char paint = source.stencilInvert ? 1 : 0;
    const uint8_t zero = stencil ? (paint == 0 ? 255 : 0) : lookup[0];
    const uint8_t one = stencil ? (paint == 1 ? 255 : 0) : lookup[3];
    std::vector<uint8_t> packed((static_cast<size_t>(width) + 7) / 8);
    for (int y = 0; y < height; ++y) {
      if (faxRows) {
        if (fax.Next(packed.data())) {
          shrinker->AddBitRow(packed.data(), zero, one);
          continue;
        }
        // Damaged data: the core's filter reads it all again from its start.
        faxRows = false;
        shrinker = std::make_unique<CRowShrinker>(width, height, stencil ? 1 : raster.channels,
                                                  outWidth, outHeight);
        y = -1;
        continue;
      }
      const int size = static_cast<int>(packed.size());
      const int got = std::max(source.str->doGetChars(size, packed.data()), 0);
      // As the image stream reads it: what the data lacks reads as set bits.
      std::fill(packed.begin() + got, packed.end(), 0xFF);
      shrinker->AddBitRow(packed.data(), zero, one);
      if (y + 1 < height && source.str->lookChar() == EOF) break;
    }
  }
  for (int y = 0; y < height && !countBits; ++y) {
    unsigned char* line = stream.getLine();
    if (!line) break;
    if (palette) {
      uint8_t* target = raster.Row(y);
      for (int x = 0; x < width; ++x) {
        target[x] = line[x];
        highestIndex = std::max(highestIndex, line[x]);
      }
    } else {
      uint8_t* target = shrinker ? row.data() : raster.Row(y);
      if (stencil && shrinker) {
        const unsigned char paint = source.stencilInvert ? 1 : 0;
        for (int x = 0; x < width; ++x) target[x] = line[x] == paint ? 255 : 0;
      } else if (stencil) {
        const unsigned char paint = source.stencilInvert ? 1 : 0;
        for (int x = 0; x < width; ++x) {
          std::memcpy(target + 4 * x, source.fill, 3);
          target[4 * x + 3] = line[x] == paint ? 255 : 0;
        }
      } else {
        if (grayLookup) {
          for (int x = 0; x < width; ++x) rgb[x] = lookup[3 * line[x]];
        } else if (!lookup.empty()) {
          for (int x = 0; x < width; ++x) std::memcpy(&rgb[3 * x], &lookup[3 * line[x]], 3);
        } else if (rgbLine) {
          // ICC colours are remembered as they are converted (extract/ColorMemo.h).
          colorMap->getRGBLine(line, rgb.data(), width);
        } else {
          GfxRGB c;
          for (int x = 0; x < width; ++x) {
            colorMap->getRGB(line + x * comps, &c);
            rgb[3 * x] = colToByte(c.r);
            rgb[3 * x + 1] = colToByte(c.g);
            rgb[3 * x + 2] = colToByte(c.b);
          }
        }
        if (mask) mask->AlphaFor(y, alpha.data());
        if (source.maskColors) {
          for (int x = 0; x < width; ++x) {
            bool keyed = true;
            for (int i = 0; i < comps && keyed; ++i) {
              const int v = line[x * comps + i];
              keyed = v >= source.maskColors[2 * i] && v <= source.maskColors[2 * i + 1];
            }
            if (keyed)
              alpha[x] = 0;
            else if (!mask)
              alpha[x] = 255;
          }
        }
        if (raster.channels == 1 || raster.channels == 3) {
          std::memcpy(target, rgb.data(), raster.RowBytes());
        } else if (raster.channels == 2) {
          for (int x = 0; x < width; ++x) {
            target[2 * x] = rgb[x];
            target[2 * x + 1] = alpha[x];
          }
        } else {
          for (int x = 0; x < width; ++x) {
            std::memcpy(target + 4 * x, &rgb[3 * x], 3);
            target[4 * x + 3] = alpha[x];
          }
        }
      }
      if (shrinker) shrinker->AddRow(target);
    }
    // Data that ends early gives the rows that were there; the rest is not read as garbage.
    if (y + 1 < height && source.str->lookChar() == EOF) break;
  }
  stream.close();
  mask.reset();
  // The palette as long as the samples use it (so a two-colour indexed image is a 1-bit PNG);
  // a stencil keeps both its entries.
  if (palette && !stencil) raster.palette.resize(4u * (highestIndex + 1u));
  if (shrinker) raster = shrinker->Finish();
  if (shrinker && stencil) raster = PaintCoverage(std::move(raster), source.fill);
  raster = Orient(std::move(raster), source.orientation);
  if (shrinker && bits == 1 && !stencil && !masked) raster = QuantizeBilevel(std::move(raster));
  if (source.preferJpeg && !stencil && !masked && !palette) {
    raster = ReduceToGrayWhereGray(std::move(raster));
    std::string jpeg = EncodeJpeg(raster, 90);
    if (jpeg.empty()) return nullptr;
    auto data = std::make_shared<ContentImageData>();
    data->mediaType = "image/jpeg";
    data->bytes = std::move(jpeg);
    data->pixelWidth = raster.width;
    data->pixelHeight = raster.height;
    return data;
  }
  return EncodeBookPicture(std::move(raster), !stencil && bits >= 8 && !palette);
}
