// Pictures as the engine and the book writers handle them between decoding and encoding: plain
// 8-bit pixels in memory, and the encoders and decoders that turn them into the files a book
// carries (PNG through libpng with its image data filtered here and compressed by libdeflate,
// JPEG through libjpeg-turbo).
//
// Plain functions over values; any thread. Nothing throws: an encoder returns an empty string and
// a decoder false when the pixels or the file are unusable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Raster {
  int width = 0;
  int height = 0;
  // 1 gray, 2 gray + alpha, 3 RGB, 4 RGB + alpha; with a palette, 1 (an index per pixel).
  int channels = 3;
  std::vector<uint8_t> pixels;  // rows top to bottom, width * channels bytes each, no padding
  // An indexed picture: up to 256 RGBA entries (4 bytes each) that the pixels index.
  std::vector<uint8_t> palette;

  bool HasAlpha() const { return palette.empty() ? channels == 2 || channels == 4 : false; }
  size_t RowBytes() const { return static_cast<size_t>(width) * channels; }
  uint8_t* Row(int y) { return pixels.data() + static_cast<size_t>(y) * RowBytes(); }
  const uint8_t* Row(int y) const { return pixels.data() + static_cast<size_t>(y) * RowBytes(); }
};

// A PNG of the raster: gray, gray + alpha, RGB, RGBA, or a palette PNG of 1, 2, 4 or 8 bits per
// pixel (the fewest that hold the palette), with transparency where the palette has it.
std::string EncodePng(const Raster& raster);
// A baseline JPEG (gray or RGB; an alpha channel is dropped, a palette resolved). `quality` 1..100.
std::string EncodeJpeg(const Raster& raster, int quality);
// The same of RGB pixels where they lie (rows `stride` bytes apart, as a rasteriser leaves them),
// read a row at a time without a copy of the whole; with `gray` (every pixel's red, green and
// blue are equal), a gray JPEG of their red.
std::string EncodeJpegFromRgbRows(int width, int height, size_t stride, const uint8_t* rgb,
                                  bool gray, int quality);
// A gray JPEG of gray pixels where they lie (one byte a pixel, rows `stride` bytes apart).
std::string EncodeJpegFromGrayRows(int width, int height, size_t stride, const uint8_t* gray,
                                   int quality);

// Reads a PNG or a JPEG (CMYK and YCCK JPEGs included) into gray, RGB or RGBA pixels, as the file
// needs. False for anything else or a damaged file; pictures over `maxPixels` are refused before
// their pixels are allocated.
bool DecodePicture(const std::string& bytes, Raster& raster, int64_t maxPixels = 50'000'000);

// The raster scaled down (an average over the source pixels of each target pixel; alpha weighted)
// to fit `maxWidth` x `maxHeight`, keeping its proportions; as it is when it fits already.
Raster ShrinkRaster(const Raster& raster, int maxWidth, int maxHeight);
// True when each of the `count` RGB pixels (3 bytes each) has equal red, green and blue.
bool RgbIsGray(const uint8_t* rgb, size_t count);
// Alpha composed on a white page, the palette resolved: gray or RGB pixels.
Raster FlattenOnWhite(const Raster& raster);
// The raster without an alpha channel where every pixel is opaque, and gray (or gray + alpha)
// where every pixel is gray; otherwise as it is.
Raster ReduceToGrayWhereGray(Raster raster);

// Shrinks a picture that arrives one row at a time, so that a large source is never held whole:
// each source row is added to the sums of the target row it falls in. Averages alpha-weighted
// colour when the rows carry alpha. Owned by one decoding; one thread.
class CRowShrinker {
 public:
  // `channels` 1..4 as in Raster; the target is `outWidth` x `outHeight` (at most the source).
  CRowShrinker(int width, int height, int channels, int outWidth, int outHeight);
  // Source rows in order, `width * channels` bytes each; rows past the height are ignored.
  void AddRow(const uint8_t* row);
  // The same for one channel given as a row of bits, eight pixels a byte with the first in the
  // high bit, each pixel `zero` or `one` (a stencil's coverage, a 1-bit scan's grays).
  void AddBitRow(const uint8_t* bits, uint8_t zero, uint8_t one);
  // The target raster; rows that were never fed stay as the rows before them left them (zero).
  Raster Finish();

 private:
  // Moves on to the target row of the next source row (false past the height).
  bool BeginRow();
  void FlushRow();
  // The set bits counted in each target column, handed to `use(column, bits)`; the counters are
  // cleared after.
  template <typename Use>
  void CountColumnBits(Use&& use);
  // Adds the bit rows counted so far to the sums.
  void FoldBitLanes();
  // Writes the target row straight from the counted bit rows, when they are all of the band's
  // rows and of one paper and ink (the common case); false, having done nothing, otherwise.
  bool WriteBitBand();

  int width_, height_, channels_;
  int y_ = 0;                         // source rows fed
  int outY_ = 0;                      // the target row being summed
  std::vector<uint64_t> sums_;        // per target pixel and channel
  std::vector<uint32_t> columnsPer_;  // source columns per target column, left to right
  uint64_t minPer_ = 0, maxPer_ = 0;  // the fewest and the most of them
  // AddBitRow: each byte's set bits counted down the rows, one 8-bit counter a bit (`bitLanes_`),
  // for `laneRows_` rows of `laneZero_` / `laneOne_` pixels not yet in the sums. Where each
  // target column ends, as a place in those counters: the byte holding its last source column,
  // and which of that byte's counters lie beyond it (a shift and a mask, see FoldBitLanes).
  struct BitEnd {
    uint32_t byte;
    uint8_t shift, mask;
  };
  std::vector<BitEnd> bitEnds_;
  std::vector<uint64_t> bitLanes_;
  std::vector<uint32_t> bitsBefore_;  // while folding: the set bits counted in the bytes before
  std::vector<uint8_t> shades_;       // WriteBitBand: a target pixel's value by its set bits
  int laneRows_ = 0;
  uint8_t laneZero_ = 0, laneOne_ = 0;
  // The band's bit rows: their paper value summed over the rows (each source column gets it), that
  // value when it was the same for all of them (-1 none yet, 256 several), and their count.
  uint64_t zeroWeight_ = 0;
  int bandZero_ = -1;
  int bitRows_ = 0;
  std::vector<uint8_t> unpacked_;  // a bit row for a shrinker of more than one channel
  int bandRows_ = 0;               // source rows summed into the target row so far
  Raster out_;
};

// The largest size within `maxLongSide` on its long side (and no larger than the source) that
// keeps the proportions of a `width` x `height` picture.
void FitLongSide(int width, int height, int maxLongSide, int& outWidth, int& outHeight);
