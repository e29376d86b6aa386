// Pictures between decoding and the book: encoders checked by decoding their files back, the
// shrinker's averages, and what a MOBI image record gets.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>

#include "image/BookPicture.h"
#include "image/Raster.h"

namespace {

Raster MakeRaster(int width, int height, int channels, uint8_t value = 0) {
  Raster raster;
  raster.width = width;
  raster.height = height;
  raster.channels = channels;
  raster.pixels.assign(raster.RowBytes() * height, value);
  return raster;
}

Raster Noise(int width, int height) {
  Raster raster = MakeRaster(width, height, 3);
  std::mt19937 random(7);
  for (uint8_t& v : raster.pixels) v = static_cast<uint8_t>(random());
  return raster;
}

Raster DecodeOrFail(const std::string& bytes) {
  Raster raster;
  EXPECT_TRUE(DecodePicture(bytes, raster));
  return raster;
}

TEST(PictureCodec, PalettePngUsesTheFewestBitsAndKeepsTransparency) {
  struct Case {
    int entries, bitDepth;
  };
  for (const Case& c : {Case{2, 1}, Case{4, 2}, Case{16, 4}, Case{200, 8}}) {
    SCOPED_TRACE(c.entries);
    Raster raster = MakeRaster(10, 3, 1);
    for (int i = 0; i < c.entries; ++i) {
      raster.palette.insert(raster.palette.end(),
                            {static_cast<uint8_t>(i), 0, 255, static_cast<uint8_t>(i ? 255 : 0)});
    }
    raster.Row(1)[4] = static_cast<uint8_t>(c.entries - 1);
    const std::string png = EncodePng(raster);
    ASSERT_GT(png.size(), 25u);
    EXPECT_EQ(png[24], c.bitDepth);
    const Raster back = DecodeOrFail(png);
    ASSERT_EQ(back.channels, 4);
    EXPECT_EQ(back.Row(0)[3], 0);  // entry 0 is transparent
    EXPECT_EQ(back.Row(1)[4 * 4], c.entries - 1);
    EXPECT_EQ(back.Row(1)[4 * 4 + 3], 255);
  }
}

// Every kind of PNG decodes back to its pixels: each channel count and palette depth, widths that
// end inside a byte, content where each row filter is the best somewhere (flat, gradients in
// both directions, noise); 61000 x 33 is a picture large enough for the faster compression.
TEST(PictureCodec, PngRoundTripsEveryKind) {
  std::mt19937 random(11);
  const auto sample = [&random](int x, int y, int c) {
    switch ((y / 4) % 4) {
      case 0:
        return 17 * c + 3;
      case 1:
        return x * 7 + c * 40;
      case 2:
        return y * 9 + x * 3 + c;
      default:
        return static_cast<int>(random() & 0xFF);
    }
  };
  for (int width : {1, 37, 61000}) {
    for (int kind = 1; kind <= 8; ++kind) {  // 1-4: channels; 5-8: palettes of 2, 4, 16, 200
      SCOPED_TRACE(std::to_string(width) + " wide, kind " + std::to_string(kind));
      const int entries = kind > 4 ? std::array{2, 4, 16, 200}[kind - 5] : 0;
      Raster raster = MakeRaster(width, 33, kind > 4 ? 1 : kind);
      for (int i = 0; i < entries; ++i) {
        raster.palette.insert(raster.palette.end(), {static_cast<uint8_t>(i), 9, 200, 255});
      }
      for (int y = 0; y < raster.height; ++y) {
        for (int x = 0; x < width; ++x) {
          for (int c = 0; c < raster.channels; ++c) {
            const int v = sample(x, y, c);
            raster.Row(y)[x * raster.channels + c] =
                static_cast<uint8_t>(entries ? v % entries : v & 0xFF);
          }
        }
      }
      const Raster back = DecodeOrFail(EncodePng(raster));
      ASSERT_EQ(back.width, width);
      ASSERT_EQ(back.height, raster.height);
      for (int y = 0; y < raster.height; ++y) {
        for (int x = 0; x < width; ++x) {
          const uint8_t* want = raster.Row(y) + x * raster.channels;
          const uint8_t* got = back.Row(y) + x * back.channels;
          if (entries) {
            ASSERT_EQ(got[0], want[0]) << x << "," << y;  // the palette's red is the index
          } else {
            for (int c = 0; c < raster.channels; ++c) ASSERT_EQ(got[c], want[c]) << x << "," << y;
          }
        }
      }
    }
  }
}

TEST(PictureCodec, ShrinkerAveragesAndWeighsColourByAlpha) {
  // 4 x 2 gray: a black and a white column per target pixel.
  Raster gray = MakeRaster(4, 2, 1);
  for (int y = 0; y < 2; ++y) gray.Row(y)[1] = gray.Row(y)[3] = 255;
  const Raster half = ShrinkRaster(gray, 2, 1);
  ASSERT_EQ(half.width, 2);
  ASSERT_EQ(half.height, 1);
  EXPECT_NEAR(half.Row(0)[0], 128, 1);
  EXPECT_NEAR(half.Row(0)[1], 128, 1);

  // A red opaque pixel beside a transparent green one: the average is half-transparent red.
  Raster rgba = MakeRaster(2, 1, 4);
  const uint8_t pixels[8] = {255, 0, 0, 255, 0, 255, 0, 0};
  std::copy(pixels, pixels + 8, rgba.pixels.begin());
  const Raster one = ShrinkRaster(rgba, 1, 1);
  EXPECT_EQ(one.Row(0)[0], 255);
  EXPECT_EQ(one.Row(0)[1], 0);
  EXPECT_NEAR(one.Row(0)[3], 128, 1);

  // Uneven blocks (7 x 5 into 3 x 2, 1001 x 3 into 10 x 1): every target pixel is the average of
  // its own source pixels, whatever the number of channels.
  for (int channels = 1; channels <= 4; ++channels) {
    for (const auto& [from, to] : {std::pair{std::pair{7, 5}, std::pair{3, 2}},
                                   std::pair{std::pair{1001, 3}, std::pair{10, 1}}}) {
      SCOPED_TRACE(std::to_string(channels) + " channels, " + std::to_string(from.first) + " wide");
      Raster flat = MakeRaster(from.first, from.second, channels);
      for (std::size_t k = 0; k < flat.pixels.size(); ++k)
        flat.pixels[k] = static_cast<uint8_t>(40 + 50 * (k % channels));
      CRowShrinker shrinker(flat.width, flat.height, channels, to.first, to.second);
      for (int y = 0; y < flat.height; ++y) shrinker.AddRow(flat.Row(y));
      const Raster small = shrinker.Finish();
      ASSERT_EQ(small.width, to.first);
      ASSERT_EQ(small.height, to.second);
      for (std::size_t k = 0; k < small.pixels.size(); ++k)
        ASSERT_EQ(small.pixels[k], 40 + 50 * (k % channels)) << k;
    }
  }
  // A ramp keeps its order and its ends.
  Raster ramp = MakeRaster(256, 3, 1);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 256; ++x) ramp.Row(y)[x] = static_cast<uint8_t>(x);
  const Raster eight = ShrinkRaster(ramp, 8, 1);
  for (int x = 0; x < 8; ++x) EXPECT_NEAR(eight.Row(0)[x], 32 * x + 15.5, 1) << x;

  int w, h;
  FitLongSide(6000, 1500, 2048, w, h);
  EXPECT_EQ(w, 2048);
  EXPECT_EQ(h, 512);
  FitLongSide(100, 50, 2048, w, h);
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 50);
}

// Rows of bits give what the same pixels give a byte each, for widths that end inside a byte or
// with one, runs of source columns that start and end anywhere in one, and bands of more rows
// than are counted before the counts are folded into the sums (31).
TEST(PictureCodec, BitRowsShrinkAsTheirPixelsWould) {
  std::mt19937 random(7);
  for (const auto& [from, to] : {std::pair{std::pair{9258, 7}, std::pair{1546, 2}},
                                 std::pair{std::pair{13, 5}, std::pair{4, 3}},
                                 std::pair{std::pair{100, 4}, std::pair{100, 4}},
                                 std::pair{std::pair{1001, 3}, std::pair{7, 1}},
                                 std::pair{std::pair{64, 2}, std::pair{1, 1}},
                                 std::pair{std::pair{37, 700}, std::pair{3, 1}}}) {
    // Ink lighter and darker than the paper, mostly blank line art, and colours that change
    // from row to row within a target row.
    for (const int kind : {0, 1, 2, 3}) {
      SCOPED_TRACE(std::to_string(from.first) + " wide into " + std::to_string(to.first) +
                   ", kind " + std::to_string(kind));
      CRowShrinker bytes(from.first, from.second, 1, to.first, to.second);
      CRowShrinker bits(from.first, from.second, 1, to.first, to.second);
      std::vector<uint8_t> packed((from.first + 7) / 8), unpacked(from.first);
      for (int y = 0; y < from.second; ++y) {
        const uint8_t zero = kind == 1 || kind == 2 ? 255 : kind == 3 && y % 3 == 1 ? 90 : 30;
        const uint8_t one = kind == 1 || kind == 2 ? 0 : kind == 3 && y % 2 ? 10 : 220;
        // The tall case sets most bits, so that a counter that overflowed would show.
        for (uint8_t& byte : packed) {
          byte = from.second > 255 && y % 50 != 0 ? 0xFF : static_cast<uint8_t>(random());
          if (kind == 2 && random() % 16 != 0) byte = 0;
        }
        for (int x = 0; x < from.first; ++x)
          unpacked[x] = (packed[x / 8] >> (7 - x % 8)) & 1 ? one : zero;
        bytes.AddRow(unpacked.data());
        bits.AddBitRow(packed.data(), zero, one);
      }
      const Raster expected = bytes.Finish(), got = bits.Finish();
      ASSERT_EQ(got.width, expected.width);
      ASSERT_EQ(got.height, expected.height);
      EXPECT_EQ(got.pixels, expected.pixels);
    }
  }
  // A shrinker of three channels takes bit rows too.
  CRowShrinker bytes(20, 4, 3, 5, 2), bits(20, 4, 3, 5, 2);
  std::vector<uint8_t> packed(3), unpacked(60);
  for (int y = 0; y < 4; ++y) {
    for (uint8_t& byte : packed) byte = static_cast<uint8_t>(random());
    for (int x = 0; x < 20; ++x)
      std::fill_n(&unpacked[3 * x], 3, (packed[x / 8] >> (7 - x % 8)) & 1 ? 200 : 40);
    bytes.AddRow(unpacked.data());
    bits.AddBitRow(packed.data(), 40, 200);
  }
  EXPECT_EQ(bits.Finish().pixels, bytes.Finish().pixels);
}

// The gray test reads eight pixels a word at a time: one coloured pixel anywhere (first, inside a
// group, in the tail after the last group, its red apart from green or from blue) makes a
// picture colour; a picture of gray pixels becomes one channel with the same values.
TEST(PictureCodec, GrayDetectionFindsAnyColouredPixel) {
  for (const size_t count : {size_t{1}, size_t{8}, size_t{9}, size_t{17}, size_t{1000}}) {
    std::vector<uint8_t> rgb(3 * count);
    for (size_t i = 0; i < count; ++i) rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = uint8_t(i);
    EXPECT_TRUE(RgbIsGray(rgb.data(), count)) << count;
    for (size_t at = 0; at < count; ++at) {
      for (const int channel : {1, 2}) {
        std::vector<uint8_t> coloured = rgb;
        coloured[3 * at + channel] ^= 1;
        EXPECT_FALSE(RgbIsGray(coloured.data(), count)) << count << " " << at << " " << channel;
      }
    }
  }
  Raster gray = MakeRaster(33, 5, 3);
  for (size_t i = 0; i < gray.pixels.size(); ++i) gray.pixels[i] = uint8_t(i / 3 * 7);
  const Raster reduced = ReduceToGrayWhereGray(gray);
  ASSERT_EQ(reduced.channels, 1);
  for (size_t i = 0; i < reduced.pixels.size(); ++i) ASSERT_EQ(reduced.pixels[i], uint8_t(i * 7));
  gray.pixels[3 * 100 + 2] ^= 0x80;
  EXPECT_EQ(ReduceToGrayWhereGray(gray).channels, 3);
}

// A JPEG taken from RGB rows where they lie (rows padded as a rasteriser pads them) is the JPEG of
// the same pixels held as a raster: RGB as it is, and gray from pixels known to be gray.
TEST(PictureCodec, JpegFromRgbRowsIsTheJpegOfThoseRows) {
  const Raster rgb = Noise(37, 23);
  Raster gray = MakeRaster(37, 23, 1);
  for (size_t i = 0; i < gray.pixels.size(); ++i) gray.pixels[i] = rgb.pixels[3 * i];
  const size_t stride = rgb.RowBytes() + 5;
  std::vector<uint8_t> rows(stride * 23, 0xEE), grayRows(stride * 23, 0xEE);
  for (int y = 0; y < 23; ++y) {
    std::memcpy(&rows[stride * y], rgb.Row(y), rgb.RowBytes());
    for (int x = 0; x < 37; ++x) std::memset(&grayRows[stride * y + 3 * x], gray.Row(y)[x], 3);
  }
  EXPECT_EQ(EncodeJpegFromRgbRows(37, 23, stride, rows.data(), false, 85), EncodeJpeg(rgb, 85));
  const std::string grayJpeg = EncodeJpegFromRgbRows(37, 23, stride, grayRows.data(), true, 85);
  EXPECT_EQ(grayJpeg, EncodeJpeg(gray, 85));
  EXPECT_EQ(DecodeOrFail(grayJpeg).channels, 1);
  EXPECT_TRUE(EncodeJpegFromRgbRows(37, 23, 3 * 37 - 1, rows.data(), false, 85).empty());
}

// An alpha channel that hides nothing is dropped, the colour bytes kept in place; one pixel that
// is not opaque keeps it.
TEST(PictureCodec, OpaqueAlphaIsDroppedAndTheColoursKept) {
  for (const int channels : {2, 4}) {
    Raster raster = MakeRaster(37, 5, channels);
    std::mt19937 random(channels);
    for (size_t i = 0; i < raster.pixels.size(); ++i) {
      raster.pixels[i] = (i + 1) % channels == 0 ? 255 : static_cast<uint8_t>(random());
    }
    const Raster reduced = ReduceToGrayWhereGray(raster);
    ASSERT_EQ(reduced.channels, channels - 1) << channels;
    ASSERT_EQ(reduced.pixels.size(), size_t{37} * 5 * (channels - 1));
    for (size_t p = 0; p < size_t{37} * 5; ++p) {
      for (int c = 0; c < channels - 1; ++c) {
        ASSERT_EQ(reduced.pixels[p * (channels - 1) + c], raster.pixels[p * channels + c])
            << channels << " " << p << " " << c;
      }
    }
    raster.pixels[raster.pixels.size() - 1] = 254;
    EXPECT_EQ(ReduceToGrayWhereGray(raster).channels, channels) << channels;
  }
}

TEST(PictureCodec, BookPictureChoosesJpegOnlyForPhotos) {
  // Flat colour areas: PNG. Noise (a photo's worst case): JPEG. Alpha: PNG whatever it holds.
  Raster flat = MakeRaster(200, 100, 3, 200);
  for (int y = 0; y < 100; ++y) std::fill_n(flat.Row(y), 3, 10);
  auto art = EncodeBookPicture(flat, true);
  ASSERT_TRUE(art);
  EXPECT_EQ(art->mediaType, "image/png");
  auto photo = EncodeBookPicture(Noise(200, 100), true);
  ASSERT_TRUE(photo);
  EXPECT_EQ(photo->mediaType, "image/jpeg");
  EXPECT_EQ(photo->pixelWidth, 200);
  EXPECT_EQ(EncodeBookPicture(Noise(200, 100), false)->mediaType, "image/png");
  // Every pixel gray: a gray PNG.
  const Raster back = DecodeOrFail(art->bytes);
  EXPECT_EQ(back.channels, 1);
  EXPECT_EQ(back.Row(5)[0], 10);
}

TEST(MobiPicture, LargePicturesShrinkBelowTheRecordLimit) {
  auto big = EncodeBookPicture(Noise(1500, 1000), false);  // a PNG of several megabytes
  ASSERT_TRUE(big);
  ASSERT_GT(big->bytes.size(), kMobiImageRecordLimit);
  auto fitted = FitPictureForMobi(big);
  ASSERT_TRUE(fitted);
  EXPECT_LT(fitted->bytes.size(), kMobiImageRecordLimit);
  EXPECT_EQ(fitted->mediaType, "image/jpeg");
  const Raster back = DecodeOrFail(fitted->bytes);
  EXPECT_EQ(back.width, fitted->pixelWidth);
  EXPECT_NEAR(static_cast<double>(back.width) / back.height, 1.5, 0.02);
}

TEST(MobiPicture, TransparencyIsFlattenedOnWhiteAndSmallOpaquePicturesStayAsTheyAre) {
  Raster rgba = MakeRaster(20, 10, 4);
  for (int x = 0; x < 10; ++x) {
    uint8_t* p = rgba.Row(3) + 4 * x;
    p[0] = 0, p[1] = 0, p[2] = 200, p[3] = 255;
  }
  auto source = std::make_shared<ContentImageData>();
  source->mediaType = "image/png";
  source->bytes = EncodePng(rgba);
  source->pixelWidth = 20;
  source->pixelHeight = 10;
  auto flat = FitPictureForMobi(source);
  ASSERT_TRUE(flat);
  const Raster back = DecodeOrFail(flat->bytes);
  ASSERT_EQ(back.channels, 3);
  EXPECT_EQ(back.Row(0)[0], 255);  // transparent: white
  EXPECT_EQ(back.Row(3)[2], 200);  // opaque blue kept

  auto jpeg = std::make_shared<ContentImageData>();
  jpeg->mediaType = "image/jpeg";
  jpeg->bytes = EncodeJpeg(Noise(40, 30), 80);
  EXPECT_EQ(FitPictureForMobi(jpeg).get(), jpeg.get());

  auto garbage = std::make_shared<ContentImageData>();
  garbage->mediaType = "image/png";
  garbage->bytes = "not a picture";
  EXPECT_FALSE(FitPictureForMobi(garbage));
  EXPECT_FALSE(FitPictureForMobi(nullptr));
}

TEST(PictureCodec, DamagedFilesAndHugeHeadersAreRefused) {
  const std::string png = EncodePng(MakeRaster(64, 64, 3, 90));
  const std::string jpeg = EncodeJpeg(MakeRaster(64, 64, 3, 90), 80);
  Raster raster;
  EXPECT_FALSE(DecodePicture(png.substr(0, png.size() / 2), raster));
  EXPECT_FALSE(DecodePicture(png, raster, 100));  // over the pixel limit
  EXPECT_FALSE(DecodePicture(jpeg, raster, 100));
  EXPECT_FALSE(DecodePicture(jpeg.substr(0, 20), raster));
  EXPECT_TRUE(DecodePicture(jpeg, raster));
  EXPECT_EQ(raster.width, 64);
}

}  // namespace
