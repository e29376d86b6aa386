#include "image/Raster.h"

#include <jpeglib.h>
#include <libdeflate.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// libjpeg reports a fatal error by calling error_exit, which by default ends the process; ours
// jumps back to the call that started the work instead.
struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

void JpegErrorExit(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}
void JpegSilence(j_common_ptr /*info*/, int /*level*/) {}

// Everything a compression touches after setjmp lives here, outside the function's own frame.
struct JpegCompression {
  jpeg_compress_struct info;
  JpegError error;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  std::vector<uint8_t> row;
};

// Compresses `height` rows of `width` pixels that `rowAt(y)` gives in order, gray (1 byte a
// pixel) or RGB (3); the encoder only reads the rows.
template <typename RowAt>
bool CompressJpeg(JpegCompression& c, int width, int height, bool gray, int quality,
                  RowAt&& rowAt) {
  c.info.err = jpeg_std_error(&c.error.manager);
  c.error.manager.error_exit = &JpegErrorExit;
  c.error.manager.emit_message = &JpegSilence;
  if (setjmp(c.error.jump)) {
    jpeg_destroy_compress(&c.info);
    return false;
  }
  jpeg_create_compress(&c.info);
  jpeg_mem_dest(&c.info, &c.buffer, &c.size);
  c.info.image_width = static_cast<JDIMENSION>(width);
  c.info.image_height = static_cast<JDIMENSION>(height);
  c.info.input_components = gray ? 1 : 3;
  c.info.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c.info);
  jpeg_set_quality(&c.info, std::clamp(quality, 1, 100), TRUE);
  jpeg_start_compress(&c.info, TRUE);
  for (int y = 0; y < height; ++y) {
    JSAMPROW rows[1] = {const_cast<uint8_t*>(rowAt(y))};
    jpeg_write_scanlines(&c.info, rows, 1);
  }
  jpeg_finish_compress(&c.info);
  jpeg_destroy_compress(&c.info);
  return true;
}

// The JPEG a compression left, or nothing; the compression's buffer is freed.
std::string TakeJpeg(JpegCompression& c, bool compressed) {
  std::string out;
  if (compressed && c.buffer) out.assign(reinterpret_cast<const char*>(c.buffer), c.size);
  std::free(c.buffer);
  c.buffer = nullptr;
  return out;
}

struct JpegDecompression {
  jpeg_decompress_struct info;
  JpegError error;
};

bool DecompressJpeg(JpegDecompression& d, const std::string& bytes, Raster& raster,
                    int64_t maxPixels) {
  d.info.err = jpeg_std_error(&d.error.manager);
  d.error.manager.error_exit = &JpegErrorExit;
  d.error.manager.emit_message = &JpegSilence;
  if (setjmp(d.error.jump)) {
    jpeg_destroy_decompress(&d.info);
    return false;
  }
  jpeg_create_decompress(&d.info);
  jpeg_mem_src(&d.info, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&d.info, TRUE);
  const bool cmyk = d.info.jpeg_color_space == JCS_CMYK || d.info.jpeg_color_space == JCS_YCCK;
  const bool gray = d.info.jpeg_color_space == JCS_GRAYSCALE;
  d.info.out_color_space = cmyk ? JCS_CMYK : gray ? JCS_GRAYSCALE : JCS_RGB;
  if (static_cast<int64_t>(d.info.image_width) * d.info.image_height > maxPixels) {
    jpeg_destroy_decompress(&d.info);
    return false;
  }
  jpeg_start_decompress(&d.info);
  raster.width = static_cast<int>(d.info.output_width);
  raster.height = static_cast<int>(d.info.output_height);
  raster.channels = gray ? 1 : 3;
  raster.palette.clear();
  raster.pixels.assign(raster.RowBytes() * raster.height, 0);
  std::vector<uint8_t> cmykRow(cmyk ? static_cast<size_t>(raster.width) * 4 : 0);
  while (d.info.output_scanline < d.info.output_height) {
    uint8_t* target = raster.Row(static_cast<int>(d.info.output_scanline));
    JSAMPROW rows[1] = {cmyk ? cmykRow.data() : target};
    if (jpeg_read_scanlines(&d.info, rows, 1) != 1) break;
    if (cmyk) {
      // Adobe writes CMYK JPEGs inverted (the APP14 marker says so), and nearly all CMYK JPEGs
      // come from Adobe software: 255 means no ink.
      const bool inverted = d.info.saw_Adobe_marker;
      for (int x = 0; x < raster.width; ++x) {
        int k = cmykRow[4 * x + 3];
        for (int i = 0; i < 3; ++i) {
          int v = cmykRow[4 * x + i];
          target[3 * x + i] =
              static_cast<uint8_t>(inverted ? v * k / 255 : (255 - v) * (255 - k) / 255);
        }
      }
    }
  }
  jpeg_finish_decompress(&d.info);
  jpeg_destroy_decompress(&d.info);
  return true;
}

bool DecodePng(const std::string& bytes, Raster& raster, int64_t maxPixels) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return false;
  if (static_cast<int64_t>(image.width) * image.height > maxPixels) {
    png_image_free(&image);
    return false;
  }
  const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  const bool color = (image.format & PNG_FORMAT_FLAG_COLOR) != 0;
  image.format = color ? (alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB)
                       : (alpha ? PNG_FORMAT_GA : PNG_FORMAT_GRAY);
  raster.width = static_cast<int>(image.width);
  raster.height = static_cast<int>(image.height);
  raster.channels = static_cast<int>(PNG_IMAGE_PIXEL_CHANNELS(image.format));
  raster.palette.clear();
  raster.pixels.assign(PNG_IMAGE_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, raster.pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  return true;
}

}  // namespace

namespace {

void AppendPngData(png_structp png, png_bytep data, size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))
      ->append(reinterpret_cast<const char*>(data), length);
}
void FlushPngData(png_structp /*png*/) {}
void SilencePng(png_structp /*png*/, png_const_charp /*message*/) {}

struct PngLayout {
  bool indexed = false;
  int depth = 8;
  int colourType = PNG_COLOR_TYPE_RGB;
  std::vector<png_color> colours;
  std::vector<png_byte> alphas;  // up to the last entry that is not opaque
};

// Paeth's predictor: whichever of left, above and upper left is nearest to left + above - upper
// left. The distances fit 16 bits (at most 510), and in 16-bit lanes the compiler's vector code
// does eight bytes where 32-bit ints did four: a third of the time.
inline int16_t Paeth(int16_t a, int16_t b, int16_t c) {
  const auto magnitude = [](int16_t v) { return static_cast<int16_t>(v < 0 ? -v : v); };
  const auto p = static_cast<int16_t>(b - c), q = static_cast<int16_t>(a - c);
  const int16_t pa = magnitude(p), pb = magnitude(q), pc = magnitude(static_cast<int16_t>(p + q));
  const int16_t bc = pb <= pc ? b : c;
  return pa <= pb && pa <= pc ? a : bc;
}

// The sum of a filtered row's bytes taken as signed: the smaller, the better it compresses.
inline uint32_t SignedSum(const uint8_t* row, size_t length) {
  uint32_t sum = 0;
  for (size_t i = 0; i < length; ++i) {
    const uint8_t v = row[i];
    sum += std::min<uint8_t>(v, static_cast<uint8_t>(-v));
  }
  return sum;
}

// One index a byte in the raster, packed `Depth` bits each from the high bits of the file's
// bytes: a whole byte's indices at a time (a loop the compiler turns into vector code), the
// row's last byte padded with zeros.
template <int Depth>
void PackRow(const uint8_t* row, size_t width, uint8_t* out) {
  constexpr size_t kPerByte = 8 / Depth;
  constexpr unsigned kKeep = (1u << Depth) - 1;
  const size_t whole = width / kPerByte;
  for (size_t i = 0; i < whole; ++i) {
    unsigned byte = 0;
    for (size_t k = 0; k < kPerByte; ++k) byte = (byte << Depth) | (row[i * kPerByte + k] & kKeep);
    out[i] = static_cast<uint8_t>(byte);
  }
  if (whole * kPerByte < width) {
    unsigned byte = 0;
    size_t k = 0;
    for (; whole * kPerByte + k < width; ++k)
      byte = (byte << Depth) | (row[whole * kPerByte + k] & kKeep);
    out[whole] = static_cast<uint8_t>(byte << (Depth * (kPerByte - k)));
  }
}

// The image data of a PNG: each row packed to the PNG's bit depth behind its filter byte, the
// filter chosen as libpng chooses it (none for palettes and depths below 8; otherwise whichever
// of the five leaves the smallest signed sum), all compressed in one go by libdeflate, which is
// both faster and tighter than the zlib under libpng. Empty when compression fails.
std::string CompressedRows(const Raster& raster, const PngLayout& layout, int level) {
  const size_t width = static_cast<size_t>(raster.width);
  const size_t channels = layout.indexed ? 1 : static_cast<size_t>(raster.channels);
  const size_t rowBytes = (width * channels * static_cast<size_t>(layout.depth) + 7) / 8;
  const size_t bpp = std::max<size_t>(1, channels * static_cast<size_t>(layout.depth) / 8);
  const bool adaptive = !layout.indexed && layout.depth >= 8;
  // Every byte is written below (each row's filter byte and its bytes).
  const size_t dataSize = (rowBytes + 1) * static_cast<size_t>(raster.height);
  const auto data = std::make_unique_for_overwrite<uint8_t[]>(dataSize);
  std::vector<uint8_t> packed(layout.depth < 8 ? rowBytes : 0);
  std::vector<uint8_t> zeros(adaptive ? rowBytes : 0, 0);
  std::vector<uint8_t> trial(adaptive ? 4 * rowBytes : 0);
  const uint8_t* previous = zeros.data();
  for (int y = 0; y < raster.height; ++y) {
    uint8_t* out = data.get() + static_cast<size_t>(y) * (rowBytes + 1);
    const uint8_t* row = raster.Row(y);
    if (layout.depth < 8) {
      if (layout.depth == 4) {
        PackRow<4>(row, width, packed.data());
      } else if (layout.depth == 2) {
        PackRow<2>(row, width, packed.data());
      } else {
        PackRow<1>(row, width, packed.data());
      }
      row = packed.data();
    }
    if (!adaptive) {
      out[0] = 0;
      std::memcpy(out + 1, row, rowBytes);
      continue;
    }
    uint8_t* sub = trial.data();
    uint8_t* up = sub + rowBytes;
    uint8_t* average = up + rowBytes;
    uint8_t* paeth = average + rowBytes;
    // Each filter in a loop of its own, which the compiler turns into vector code; the first
    // pixel has nothing to its left.
    const size_t lead = std::min(bpp, rowBytes);
    for (size_t i = 0; i < lead; ++i) {
      sub[i] = row[i];
      average[i] = static_cast<uint8_t>(row[i] - previous[i] / 2);
      paeth[i] = static_cast<uint8_t>(row[i] - previous[i]);
    }
    for (size_t i = 0; i < rowBytes; ++i) up[i] = static_cast<uint8_t>(row[i] - previous[i]);
    for (size_t i = lead; i < rowBytes; ++i) sub[i] = static_cast<uint8_t>(row[i] - row[i - bpp]);
    for (size_t i = lead; i < rowBytes; ++i) {
      average[i] = static_cast<uint8_t>(row[i] - ((row[i - bpp] + previous[i]) >> 1));
    }
    for (size_t i = lead; i < rowBytes; ++i) {
      paeth[i] = static_cast<uint8_t>(row[i] - Paeth(row[i - bpp], previous[i], previous[i - bpp]));
    }
    const uint8_t* candidates[5] = {row, sub, up, average, paeth};
    int best = 0;
    uint32_t bestSum = SignedSum(row, rowBytes);
    for (int filter = 1; filter < 5; ++filter) {
      const uint32_t sum = SignedSum(candidates[filter], rowBytes);
      if (sum < bestSum) best = filter, bestSum = sum;
    }
    out[0] = static_cast<uint8_t>(best);
    std::memcpy(out + 1, candidates[best], rowBytes);
    previous = raster.Row(y);
  }
  std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor(
      libdeflate_alloc_compressor(level), &libdeflate_free_compressor);
  if (!compressor) return {};
  // Room for the worst case, left as it comes: a picture compresses to a fraction of it, and
  // clearing the rest first would fault in memory that is never written (16 MB for a picture of
  // 2048 x 2048 with alpha).
  const size_t bound = libdeflate_zlib_compress_bound(compressor.get(), dataSize);
  const auto room = std::make_unique_for_overwrite<char[]>(bound);
  const size_t size =
      libdeflate_zlib_compress(compressor.get(), data.get(), dataSize, room.get(), bound);
  return std::string(room.get(), size);
}

// libpng writes the signature and the header chunks, and the image data goes in as chunks made
// above. libpng reports errors by a long jump back to the setjmp below; this function keeps
// nothing of its own across it but the two libpng structures.
bool EmitPng(const Raster& raster, const PngLayout& layout, const std::string& idat,
             std::string& out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, &SilencePng);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, &AppendPngData, &FlushPngData);
  png_set_IHDR(png, info, static_cast<png_uint_32>(raster.width),
               static_cast<png_uint_32>(raster.height), layout.depth, layout.colourType,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (layout.indexed) {
    png_set_PLTE(png, info, layout.colours.data(), static_cast<int>(layout.colours.size()));
    if (!layout.alphas.empty()) {
      png_set_tRNS(png, info, layout.alphas.data(), static_cast<int>(layout.alphas.size()),
                   nullptr);
    }
  }
  png_write_info(png, info);
  // Chunks of at most 1 MiB, as encoders commonly write them.
  constexpr size_t kChunk = size_t{1} << 20;
  for (size_t at = 0; at < idat.size(); at += kChunk) {
    png_write_chunk(png, reinterpret_cast<png_const_bytep>("IDAT"),
                    reinterpret_cast<png_const_bytep>(idat.data()) + at,
                    std::min(kChunk, idat.size() - at));
  }
  png_write_chunk(png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool WritePng(const Raster& raster, int level, std::string& out) {
  static constexpr int kColourTypes[5] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA,
                                          PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA};
  PngLayout layout;
  layout.indexed = !raster.palette.empty();
  if (!layout.indexed) {
    layout.colourType = kColourTypes[raster.channels];
    const std::string idat = CompressedRows(raster, layout, level);
    return !idat.empty() && EmitPng(raster, layout, idat, out);
  }
  const int entries = static_cast<int>(std::min<size_t>(raster.palette.size() / 4, 256));
  layout.colourType = PNG_COLOR_TYPE_PALETTE;
  layout.depth = entries <= 2 ? 1 : entries <= 4 ? 2 : entries <= 16 ? 4 : 8;
  int translucent = 0;
  for (int i = 0; i < entries; ++i) {
    const uint8_t* entry = &raster.palette[4 * i];
    layout.colours.push_back({entry[0], entry[1], entry[2]});
    layout.alphas.push_back(entry[3]);
    if (entry[3] != 255) translucent = i + 1;
  }
  layout.alphas.resize(static_cast<size_t>(translucent));
  const std::string idat = CompressedRows(raster, layout, level);
  return !idat.empty() && EmitPng(raster, layout, idat, out);
}

}  // namespace

std::string EncodePng(const Raster& raster) {
  if (raster.width <= 0 || raster.height <= 0 ||
      (raster.palette.empty() && (raster.channels < 1 || raster.channels > 4)) ||
      raster.pixels.size() < raster.RowBytes() * raster.height) {
    return {};
  }
  // libdeflate level 6, measured on the corpus's 116 PNG pictures: 5.3 % smaller than zlib's
  // level 5 that libpng used before (level 5 here: 2.3 % smaller), for 1.3 % more of Free
  // Culture's extraction than level 5; the whole of the writing is a fifth of what libpng's
  // filtering and zlib took. A picture of more than two million pixels (a cover, a full-page
  // scan or line drawing at the 2048-pixel limit) takes level 4: on Free Culture's three such
  // pictures 2-3 % larger for a third less time (62 against 92 ms, 7 % of the book's whole
  // conversion), where level 6 over level 4 saves a reader a few kilobytes.
  constexpr int64_t kLargePicture = 2'000'000;
  const int level = int64_t{raster.width} * raster.height > kLargePicture ? 4 : 6;
  std::string out;
  if (!WritePng(raster, level, out)) return {};
  return out;
}

std::string EncodeJpeg(const Raster& raster, int quality) {
  if (raster.width <= 0 || raster.height <= 0 ||
      raster.pixels.size() < raster.RowBytes() * raster.height) {
    return {};
  }
  bool gray = raster.palette.empty() && raster.channels <= 2;
  if (!raster.palette.empty()) {
    gray = true;
    for (size_t i = 0; i + 3 < raster.palette.size() && gray; i += 4) {
      gray =
          raster.palette[i] == raster.palette[i + 1] && raster.palette[i] == raster.palette[i + 2];
    }
  }
  auto c = std::make_unique<JpegCompression>();
  const int outChannels = gray ? 1 : 3;
  // Gray or RGB rows go to the encoder as they are; others are converted a row at a time.
  const bool direct = raster.palette.empty() && raster.channels == outChannels;
  if (!direct) c->row.resize(static_cast<size_t>(raster.width) * outChannels);
  const bool compressed =
      CompressJpeg(*c, raster.width, raster.height, gray, quality, [&](int y) -> const uint8_t* {
        const uint8_t* in = raster.Row(y);
        if (direct) return in;
        uint8_t* out = c->row.data();
        if (!raster.palette.empty()) {
          for (int x = 0; x < raster.width; ++x) {
            std::memcpy(out + x * outChannels, &raster.palette[4u * in[x]],
                        static_cast<size_t>(outChannels));
          }
        } else if (raster.channels <= 2) {
          for (int x = 0; x < raster.width; ++x) out[x * outChannels] = in[x * raster.channels];
        } else {
          for (int x = 0; x < raster.width; ++x)
            std::memcpy(out + 3 * x, in + x * raster.channels, 3);
        }
        return out;
      });
  return TakeJpeg(*c, compressed);
}

std::string EncodeJpegFromRgbRows(int width, int height, size_t stride, const uint8_t* rgb,
                                  bool gray, int quality) {
  if (width <= 0 || height <= 0 || !rgb || stride < 3 * static_cast<size_t>(width)) return {};
  auto c = std::make_unique<JpegCompression>();
  if (gray) c->row.resize(static_cast<size_t>(width));
  const bool compressed =
      CompressJpeg(*c, width, height, gray, quality, [&](int y) -> const uint8_t* {
        const uint8_t* in = rgb + static_cast<size_t>(y) * stride;
        if (!gray) return in;
        // Locals, so that the stores (which may alias anything) do not make the loop read its
        // bounds again on every pixel.
        uint8_t* const out = c->row.data();
        const size_t pixels = static_cast<size_t>(width);
        for (size_t x = 0; x < pixels; ++x) out[x] = in[3 * x];
        return out;
      });
  return TakeJpeg(*c, compressed);
}

std::string EncodeJpegFromGrayRows(int width, int height, size_t stride, const uint8_t* gray,
                                   int quality) {
  if (width <= 0 || height <= 0 || !gray || stride < static_cast<size_t>(width)) return {};
  auto c = std::make_unique<JpegCompression>();
  const bool compressed = CompressJpeg(*c, width, height, true, quality, [&](int y) {
    return gray + static_cast<size_t>(y) * stride;
  });
  return TakeJpeg(*c, compressed);
}

bool DecodePicture(const std::string& bytes, Raster& raster, int64_t maxPixels) {
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8) == 0) {
    return DecodePng(bytes, raster, maxPixels);
  }
  if (bytes.size() >= 3 && std::memcmp(bytes.data(), "\xFF\xD8\xFF", 3) == 0) {
    auto d = std::make_unique<JpegDecompression>();
    return DecompressJpeg(*d, bytes, raster, maxPixels);
  }
  return false;
}

void FitLongSide(int width, int height, int maxLongSide, int& outWidth, int& outHeight) {
  outWidth = std::max(width, 1);
  outHeight = std::max(height, 1);
  const int longSide = std::max(outWidth, outHeight);
  if (longSide <= maxLongSide) return;
  const double scale = static_cast<double>(maxLongSide) / longSide;
  outWidth = std::clamp(static_cast<int>(outWidth * scale + 0.5), 1, maxLongSide);
  outHeight = std::clamp(static_cast<int>(outHeight * scale + 0.5), 1, maxLongSide);
}

namespace {

// Every byte's bits spread to the bytes of a word: bit i becomes byte i's value 1.
constexpr std::array<uint64_t, 256> kSpreadBits = [] {
  std::array<uint64_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    for (unsigned bit = 0; bit < 8; ++bit) table[i] |= uint64_t{(i >> bit) & 1u} << (8 * bit);
  }
  return table;
}();

// Bit rows counted before their counters are folded into the sums (see AddBitRow).
constexpr int kLaneRows = 31;

}  // namespace

CRowShrinker::CRowShrinker(int width, int height, int channels, int outWidth, int outHeight)
    : width_(width), height_(height), channels_(channels) {
  out_.width = std::clamp(outWidth, 1, std::max(width, 1));
  out_.height = std::clamp(outHeight, 1, std::max(height, 1));
  out_.channels = channels;
  out_.pixels.assign(out_.RowBytes() * out_.height, 0);
  // Source column x goes to target column x * out width / width: the source columns of a
  // target column are side by side, and every target column has at least one.
  columnsPer_.assign(static_cast<size_t>(out_.width), 0);
  for (int x = 0; x < width; ++x)
    ++columnsPer_[static_cast<size_t>(static_cast<int64_t>(x) * out_.width / width)];
  const auto [fewest, most] = std::minmax_element(columnsPer_.begin(), columnsPer_.end());
  minPer_ = *fewest;
  maxPer_ = *most;
  sums_.assign(static_cast<size_t>(out_.width) * channels, 0);
}

bool CRowShrinker::BeginRow() {
  if (y_ >= height_) return false;
  const int target = static_cast<int>(static_cast<int64_t>(y_) * out_.height / height_);
  if (target != outY_) {
    FlushRow();
    outY_ = target;
  }
  return true;
}

void CRowShrinker::AddRow(const uint8_t* row) {
  if (!BeginRow()) return;
  // Every pixel of every picture that is scaled down passes here (a 1-bit scan of a page is tens
  // of millions of gray pixels). The source columns of a target column are side by side, so the
  // common kinds sum each run in registers and add it once: adding pixel by pixel into the same
  // memory cell waits for the previous addition every time.
  uint64_t* sums = sums_.data();
  const uint32_t* per = columnsPer_.data();
  if (channels_ == 1) {
    for (int x = 0; x < out_.width; ++x) {
      uint32_t sum = 0;
      for (uint32_t k = 0; k < per[x]; ++k) sum += row[k];
      row += per[x];
      sums[x] += sum;
    }
  } else if (channels_ == 3) {
    for (int x = 0; x < out_.width; ++x, sums += 3) {
      uint32_t r = 0, g = 0, b = 0;
      for (uint32_t k = 0; k < per[x]; ++k, row += 3) {
        r += row[0];
        g += row[1];
        b += row[2];
      }
      sums[0] += r;
      sums[1] += g;
      sums[2] += b;
    }
  } else {
    // With alpha: colour weighted by its alpha, so that what is transparent gives no colour to
    // its neighbours.
    const int colours = channels_ - 1;
    for (int x = 0; x < out_.width; ++x, sums += channels_) {
      uint64_t run[4] = {0, 0, 0, 0};
      for (uint32_t k = 0; k < per[x]; ++k, row += channels_) {
        const uint32_t a = row[colours];
        for (int c = 0; c < colours; ++c) run[c] += row[c] * a;
        run[colours] += a;
      }
      for (int c = 0; c < channels_; ++c) sums[c] += run[c];
    }
  }
  ++bandRows_;
  ++y_;
}

void CRowShrinker::AddBitRow(const uint8_t* bits, uint8_t zero, uint8_t one) {
  if (channels_ != 1) {
    // Counting bits serves one channel; others take the row unpacked.
    unpacked_.resize(static_cast<size_t>(width_) * channels_);
    for (int x = 0; x < width_; ++x) {
      const uint8_t v = (bits[x >> 3] >> (7 - (x & 7))) & 1 ? one : zero;
      std::fill_n(&unpacked_[static_cast<size_t>(x) * channels_], channels_, v);
    }
    AddRow(unpacked_.data());
    return;
  }
  if (!BeginRow()) return;
  if (laneRows_ > 0 && (zero != laneZero_ || one != laneOne_)) FoldBitLanes();
  laneZero_ = zero;
  laneOne_ = one;
  // No pixel is unpacked (line art masks and scans run to a hundred million pixels): each byte's
  // bits are added down the rows into eight counters, one byte of a word each, and only the
  // band's totals are cut into target columns (FoldBitLanes).
  if (bitEnds_.empty()) {
    const uint32_t* per = columnsPer_.data();
    uint64_t end = 0;  // the source column after the target column
    for (int t = 0; t < out_.width; ++t) {
      end += per[t];
      // Counter i counts bit i, and the first pixel of a byte is its top bit: the pixels of
      // byte b before column `end` are its counters from 7 down to 8 - o (o = end % 8), whose
      // sum is the byte's total less its running sum up to counter 7 - o. A column that ends
      // with its byte takes all of it.
      const auto o = static_cast<uint32_t>(end & 7);
      if (o == 0) {
        bitEnds_.push_back({static_cast<uint32_t>((end >> 3) - 1), 0, 0});
      } else {
        bitEnds_.push_back(
            {static_cast<uint32_t>(end >> 3), static_cast<uint8_t>(8 * (7 - o)), 0xFF});
      }
    }
    bitLanes_.assign((static_cast<size_t>(width_) + 7) / 8, 0);
    bitsBefore_.assign(bitLanes_.size(), 0);
  }
  uint64_t* lanes = bitLanes_.data();
  for (size_t i = 0; i < bitLanes_.size(); ++i) lanes[i] += kSpreadBits[bits[i]];
  // A byte's eight counters are summed within their word when folding, and the sum must fit in
  // the top one: 8 * 31 <= 255.
  if (++laneRows_ == kLaneRows) FoldBitLanes();
  ++bitRows_;
  ++bandRows_;
  ++y_;
}

// Hands `use` each target column with the set bits the counters hold in it, and clears them.
// Each byte's counters become running sums (a multiplication adds every lower byte of the word
// into each byte), and the bytes' totals running sums over the row: the set bits before any
// column are then two lookups, and a target column's are the difference at its two ends.
template <typename Use>
void CRowShrinker::CountColumnBits(Use&& use) {
  uint64_t* lanes = bitLanes_.data();
  uint32_t* before = bitsBefore_.data();
  const size_t bytes = bitLanes_.size();
  uint32_t running = 0;
  for (size_t i = 0; i < bytes; ++i) {
    const uint64_t sums = lanes[i] * 0x0101010101010101ull;
    lanes[i] = sums;
    before[i] = running;
    running += static_cast<uint32_t>(sums >> 56);
  }
  const BitEnd* ends = bitEnds_.data();
  const int width = out_.width;
  uint32_t start = 0;  // set bits before the target column
  for (int t = 0; t < width; ++t) {
    const BitEnd e = ends[t];
    const uint64_t inByte = lanes[e.byte];
    const uint32_t end = before[e.byte] + static_cast<uint32_t>(inByte >> 56) -
                         static_cast<uint32_t>((inByte >> e.shift) & e.mask);
    use(t, end - start);
    start = end;
  }
  std::fill(bitLanes_.begin(), bitLanes_.end(), 0);
}

// Every pixel of the rows counted is `laneZero_`, plus (one - zero) for each set bit: the first
// part is the same for every source column and goes in once for the band (zeroWeight_), the
// second by target column. (The sums are exact in 64-bit arithmetic modulo 2^64, where a one
// below the zero subtracts.)
void CRowShrinker::FoldBitLanes() {
  const uint64_t rise = uint64_t{laneOne_} - uint64_t{laneZero_};
  uint64_t* sums = sums_.data();
  CountColumnBits([sums, rise](int t, uint32_t set) { sums[t] += uint64_t{set} * rise; });
  zeroWeight_ += static_cast<uint64_t>(laneRows_) * laneZero_;
  if (bandZero_ < 0) {
    bandZero_ = laneZero_;
  } else if (bandZero_ != laneZero_) {
    bandZero_ = 256;  // more than one
  }
  laneRows_ = 0;
}

// Most bit rows come in bands of a few rows of one paper and ink (a line drawing or a scan
// scaled down a few times): each target pixel is then the paper and ink mixed by its share of
// set bits, one of the few values a table holds, and no sums are made.
bool CRowShrinker::WriteBitBand() {
  // Target columns have one of two widths (source columns are dealt out evenly); the table holds
  // a row of values for each.
  constexpr uint64_t kLargestShare = 4096;
  const auto rows = static_cast<uint64_t>(laneRows_);
  if (laneRows_ == 0 || laneRows_ != bandRows_ || channels_ != 1 || outY_ >= out_.height ||
      maxPer_ - minPer_ > 1 || maxPer_ * rows > kLargestShare) {
    return false;
  }
  const size_t stride = maxPer_ * rows + 1;
  shades_.resize(2 * stride);
  for (uint64_t per = minPer_; per <= maxPer_; ++per) {
    const uint64_t n = per * rows;
    uint8_t* shade = &shades_[(per - minPer_) * stride];
    // As the sums would give it: the rounded average of n pixels of which `set` are ink.
    for (uint64_t set = 0; set <= n; ++set)
      shade[set] = static_cast<uint8_t>((laneZero_ * (n - set) + laneOne_ * set + n / 2) / n);
  }
  const uint32_t* per = columnsPer_.data();
  const uint8_t* shades = shades_.data();
  const auto fewest = static_cast<uint32_t>(minPer_);
  uint8_t* out = out_.Row(outY_);
  CountColumnBits([&](int t, uint32_t set) { out[t] = shades[(per[t] - fewest) * stride + set]; });
  laneRows_ = 0;
  bitRows_ = 0;
  bandRows_ = 0;
  return true;
}

void CRowShrinker::FlushRow() {
  if (WriteBitBand()) return;
  if (laneRows_ > 0) FoldBitLanes();
  if (outY_ < out_.height && bandRows_ > 0) {
    uint8_t* out = out_.Row(outY_);
    const uint32_t* per = columnsPer_.data();
    const uint64_t rows = static_cast<uint64_t>(bandRows_);
    if (channels_ == 1) {
      // Bit rows of one paper value leave a column without a set bit at that value; the rest
      // are rounded averages.
      const uint64_t* sums = sums_.data();
      const bool onePaper = bitRows_ == bandRows_ && bandZero_ >= 0 && bandZero_ < 256;
      const auto paper = static_cast<uint8_t>(bandZero_);
      const uint64_t zeroWeight = zeroWeight_;
      const int width = out_.width;  // locals: the byte stores below could be any member's
      // A total is at most 255 n, so for n below 2^24 the rounding and the division fit in 32
      // bits, whose division the processor does several times faster than one of 64 (a target
      // row of a large scan is a couple of thousand of them). `unit` gives the width.
      const auto averages = [&](auto unit) {
        using U = decltype(unit);
        const auto bandRows = static_cast<U>(rows), paperWeight = static_cast<U>(zeroWeight);
        for (int x = 0; x < width; ++x) {
          const U n = static_cast<U>(per[x]) * bandRows;
          if (n == 0) continue;
          if (onePaper && sums[x] == 0) {
            out[x] = paper;
            continue;
          }
          const U total = static_cast<U>(sums[x]) + static_cast<U>(per[x]) * paperWeight;
          out[x] = static_cast<uint8_t>((total + n / 2) / n);
        }
      };
      if (maxPer_ * rows < (uint64_t{1} << 24)) {
        averages(uint32_t{});
      } else {
        averages(uint64_t{});
      }
    } else {
      const bool alpha = channels_ == 2 || channels_ == 4;
      const int colours = alpha ? channels_ - 1 : channels_;
      // As above: a colour sum is at most 255 n, or 255 * 255 n weighted by alpha, so below
      // these counts every rounding and division fits in 32 bits.
      const auto averages = [&](auto unit) {
        using U = decltype(unit);
        for (int x = 0; x < out_.width; ++x) {
          const auto n = static_cast<U>(uint64_t{per[x]} * rows);
          const uint64_t* sum = &sums_[static_cast<size_t>(x) * channels_];
          uint8_t* pixel = out + static_cast<size_t>(x) * channels_;
          if (n == 0) continue;
          if (alpha) {
            const auto a = static_cast<U>(sum[colours]);
            for (int c = 0; c < colours; ++c)
              pixel[c] = a ? static_cast<uint8_t>((static_cast<U>(sum[c]) + a / 2) / a) : 0;
            pixel[colours] = static_cast<uint8_t>((a + n / 2) / n);
          } else {
            for (int c = 0; c < channels_; ++c)
              pixel[c] = static_cast<uint8_t>((static_cast<U>(sum[c]) + n / 2) / n);
          }
        }
      };
      if (maxPer_ * rows < (alpha ? uint64_t{1} << 16 : uint64_t{1} << 24)) {
        averages(uint32_t{});
      } else {
        averages(uint64_t{});
      }
    }
  }
  std::fill(sums_.begin(), sums_.end(), 0);
  zeroWeight_ = 0;
  bandZero_ = -1;
  bitRows_ = 0;
  bandRows_ = 0;
}

Raster CRowShrinker::Finish() {
  FlushRow();
  return std::move(out_);
}

Raster ShrinkRaster(const Raster& raster, int maxWidth, int maxHeight) {
  if (raster.width <= maxWidth && raster.height <= maxHeight) return raster;
  const double scale = std::min(static_cast<double>(maxWidth) / raster.width,
                                static_cast<double>(maxHeight) / raster.height);
  const int outWidth = std::max(1, static_cast<int>(raster.width * scale));
  const int outHeight = std::max(1, static_cast<int>(raster.height * scale));
  Raster source = raster.palette.empty() ? Raster() : FlattenOnWhite(raster);
  const Raster& in = raster.palette.empty() ? raster : source;
  CRowShrinker shrinker(in.width, in.height, in.channels, outWidth, outHeight);
  for (int y = 0; y < in.height; ++y) shrinker.AddRow(in.Row(y));
  return shrinker.Finish();
}

Raster FlattenOnWhite(const Raster& raster) {
  Raster out;
  out.width = raster.width;
  out.height = raster.height;
  bool colour = raster.palette.empty() ? raster.channels >= 3 : false;
  for (size_t i = 0; i + 3 < raster.palette.size() && !colour; i += 4) {
    colour =
        raster.palette[i] != raster.palette[i + 1] || raster.palette[i] != raster.palette[i + 2];
  }
  out.channels = colour ? 3 : 1;
  out.pixels.resize(out.RowBytes() * out.height);
  const auto over = [](int c, int a) {
    return static_cast<uint8_t>((c * a + 255 * (255 - a) + 127) / 255);
  };
  for (int y = 0; y < raster.height; ++y) {
    const uint8_t* in = raster.Row(y);
    uint8_t* target = out.Row(y);
    for (int x = 0; x < raster.width; ++x) {
      uint8_t rgba[4];
      if (!raster.palette.empty()) {
        std::memcpy(rgba, &raster.palette[4u * in[x]], 4);
      } else {
        const uint8_t* p = in + static_cast<size_t>(x) * raster.channels;
        const bool gray = raster.channels <= 2;
        rgba[0] = p[0];
        rgba[1] = gray ? p[0] : p[1];
        rgba[2] = gray ? p[0] : p[2];
        rgba[3] = raster.channels == 2 ? p[1] : raster.channels == 4 ? p[3] : 255;
      }
      for (int c = 0; c < out.channels; ++c) target[x * out.channels + c] = over(rgba[c], rgba[3]);
    }
  }
  return out;
}

namespace {

bool RgbaIsGray(const Raster& raster, size_t count) {
  const uint8_t* p = raster.pixels.data();
  unsigned differ = 0;
  for (size_t i = 0; i < count; ++i)
    differ |= (p[4 * i] ^ p[4 * i + 1]) | (p[4 * i] ^ p[4 * i + 2]);
  return differ == 0;
}

}  // namespace

bool RgbIsGray(const uint8_t* rgb, size_t count) {
  // Eight pixels are three words; a byte XOR its right neighbour is zero for the red and green
  // bytes of a gray pixel. The masks keep those bytes: in bytes 0 to 23 of the eight pixels,
  // every byte whose offset is not 2 mod 3.
  constexpr uint64_t kMask0 = 0xFFFF00FFFF00FFFFull;  // bytes 0..7, least significant first
  constexpr uint64_t kMask1 = 0xFF00FFFF00FFFF00ull;  // bytes 8..15
  constexpr uint64_t kMask2 = 0x00FFFF00FFFF00FFull;  // bytes 16..23
  const auto load = [](const uint8_t* at) {
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
  };
  // Each group of eight reads one byte past its last pixel, so a ninth pixel must follow it.
  size_t i = 0;
  while (count - i > 8) {
    const size_t groups = std::min<size_t>((count - i - 1) / 8, 64);
    uint64_t differ = 0;
    for (size_t g = 0; g < groups; ++g, i += 8) {
      const uint8_t* p = rgb + 3 * i;
      differ |= ((load(p) ^ load(p + 1)) & kMask0) | ((load(p + 8) ^ load(p + 9)) & kMask1) |
                ((load(p + 16) ^ load(p + 17)) & kMask2);
    }
    if (differ != 0) return false;
  }
  unsigned rest = 0;
  for (; i < count; ++i) rest |= (rgb[3 * i] ^ rgb[3 * i + 1]) | (rgb[3 * i] ^ rgb[3 * i + 2]);
  return rest == 0;
}

Raster ReduceToGrayWhereGray(Raster raster) {
  if (!raster.palette.empty()) return raster;
  const size_t count = static_cast<size_t>(raster.width) * raster.height;
  if (raster.HasAlpha()) {
    // Many producers give every picture a mask that hides nothing.
    const int channels = raster.channels;
    bool opaque = true;
    for (size_t i = 0; i < count && opaque; ++i)
      opaque = raster.pixels[i * channels + channels - 1] == 255;
    if (opaque) {
      // In place, front to back: a pixel's bytes are read before anything is written over them.
      uint8_t* pixels = raster.pixels.data();
      if (channels == 4) {
        for (size_t i = 0; i < count; ++i) {
          pixels[i * 3] = pixels[i * 4];
          pixels[i * 3 + 1] = pixels[i * 4 + 1];
          pixels[i * 3 + 2] = pixels[i * 4 + 2];
        }
      } else {
        for (size_t i = 0; i < count; ++i) pixels[i] = pixels[i * 2];
      }
      raster.channels = channels - 1;
      raster.pixels.resize(count * raster.channels);
    }
  }
  if (raster.channels < 3) return raster;
  const int channels = raster.channels;
  if (channels == 3 ? !RgbIsGray(raster.pixels.data(), count) : !RgbaIsGray(raster, count)) {
    return raster;
  }
  const int grayChannels = channels - 2;
  uint8_t* pixels = raster.pixels.data();
  if (grayChannels == 1) {
    for (size_t i = 0; i < count; ++i) pixels[i] = pixels[i * 3];
  } else {
    for (size_t i = 0; i < count; ++i) {
      pixels[i * 2] = pixels[i * 4];
      pixels[i * 2 + 1] = pixels[i * 4 + 3];
    }
  }
  raster.channels = grayChannels;
  raster.pixels.resize(count * grayChannels);
  return raster;
}
