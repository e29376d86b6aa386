// Pictures in the page content: every kind of image a PDF draws, decoded back from what the
// engine hands on and checked by size and pixels; sharing, skipping and the limits on hostile
// images; scanned pages and the conversion modes; the cover.
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <tuple>
#include <utility>

#include <jpeglib.h>  // after <cstdio>, which it needs

#include "core/StopFlag.h"
#include "extract/ExtractPdf.h"
#include "image/Raster.h"
#include "tests/extract/ExtractionFixture.h"

namespace {

struct Rgba {
  int r, g, b, a;
  bool operator==(const Rgba&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Rgba& c) {
  return out << "(" << c.r << "," << c.g << "," << c.b << "," << c.a << ")";
}

// The pixel of a decoded picture as RGBA.
Rgba PixelAt(const Raster& raster, int x, int y) {
  const uint8_t* p = raster.Row(y) + static_cast<size_t>(x) * raster.channels;
  switch (raster.channels) {
    case 1:
      return {p[0], p[0], p[0], 255};
    case 2:
      return {p[0], p[0], p[0], p[1]};
    case 3:
      return {p[0], p[1], p[2], 255};
    default:
      return {p[0], p[1], p[2], p[3]};
  }
}

// Colours within a small distance (JPEG and colour conversions are not exact).
bool Near(const Rgba& a, const Rgba& b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance && std::abs(a.a - b.a) <= tolerance;
}

// A CMYK JPEG as Adobe software writes it (inverted samples, APP14 marker), through libjpeg.
std::string MakeCmykJpeg(int width, int height, const uint8_t cmyk[4]) {
  jpeg_compress_struct info;
  jpeg_error_mgr error;
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 4;
  info.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&info);
  jpeg_set_colorspace(&info, JCS_YCCK);
  info.write_Adobe_marker = TRUE;
  jpeg_set_quality(&info, 95, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(width) * 4);
  for (int x = 0; x < width; ++x) {
    for (int i = 0; i < 4; ++i) row[4 * x + i] = static_cast<uint8_t>(255 - cmyk[i]);
  }
  while (info.next_scanline < info.image_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string out(reinterpret_cast<char*>(buffer), size);
  std::free(buffer);
  return out;
}

// Rows of `width` samples from a function of (x, y), as bytes.
template <typename F>
std::string Samples(int width, int height, int components, F sample) {
  std::string out;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < components; ++c) out += static_cast<char>(sample(x, y, c));
    }
  }
  return out;
}

// 16 x 16, CCITT G4: each row 8 white pixels, then 8 black. The first row is coded in
// horizontal mode (001, white run 8 = 10011, black run 8 = 000101), every later row as two
// vertical-0 codes (1 1) against the row above.
std::string CcittHalfBlack() {
  std::string bits = "00110011000101";
  for (int row = 1; row < 16; ++row) bits += "11";
  while (bits.size() % 8) bits += '0';
  std::string out;
  for (size_t i = 0; i < bits.size(); i += 8) {
    out += static_cast<char>(std::stoi(bits.substr(i, 8), nullptr, 2));
  }
  return out;
}

// An ICC profile (version 2, RGB display) with sRGB's primaries and linear tone curves: a value
// that is half its full intensity comes out as sRGB's 188, not 128.
std::string RgbProfile(double gamma) {
  std::string tags;
  std::vector<std::tuple<std::string, size_t, size_t>> table;  // signature, offset, size
  const auto be32 = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  const auto fixed = [&](double v) { return be32(static_cast<uint32_t>(std::lround(v * 65536))); };
  const auto xyz = [&](double x, double y, double z) {
    return "XYZ " + be32(0) + fixed(x) + fixed(y) + fixed(z);
  };
  // One gamma as an unsigned 8.8 number, padded to four bytes.
  const auto gamma88 = static_cast<uint16_t>(std::lround(gamma * 256));
  const std::string curve =
      "curv" + be32(0) + be32(1) +
      std::string{static_cast<char>(gamma88 >> 8), static_cast<char>(gamma88 & 0xFF), '\0', '\0'};
  const size_t tagCount = 7, dataStart = 128 + 4 + 12 * tagCount;
  const auto add = [&](const std::string& signature, const std::string& data) {
    table.emplace_back(signature, dataStart + tags.size(), data.size());
    tags += data;
  };
  add("wtpt", xyz(0.9642, 1.0, 0.8249));
  add("rXYZ", xyz(0.4361, 0.2225, 0.0139));
  add("gXYZ", xyz(0.3851, 0.7169, 0.0971));
  add("bXYZ", xyz(0.1431, 0.0606, 0.7141));
  for (const char* trc : {"rTRC", "gTRC", "bTRC"}) add(trc, curve);
  std::string header = be32(static_cast<uint32_t>(dataStart + tags.size())) + be32(0) +
                       be32(0x02100000) + "mntrRGB XYZ " + std::string(12, '\0') + "acsp" +
                       std::string(28, '\0') + fixed(0.9642) + fixed(1.0) + fixed(0.8249);
  header.resize(128, '\0');
  std::string out = header + be32(tagCount);
  for (const auto& [signature, offset, size] : table) {
    out += signature + be32(static_cast<uint32_t>(offset)) + be32(static_cast<uint32_t>(size));
  }
  return out + tags;
}

std::string LinearRgbProfile() { return RgbProfile(1.0); }

// sRGB's encoding of a linear value, 0-255 both.
int SrgbOfLinear(int value) {
  const double v = value / 255.0;
  const double encoded = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
  return static_cast<int>(std::lround(encoded * 255));
}

class PictureTest : public ExtractionTest {
 protected:
  void SetUp() override {
    ExtractionTest::SetUp();
    g_stopFlag = 0;
  }
  PageCollector Extract(const PdfWriter& pdf, int mode = 0, ExtractionOutcome* outcome = nullptr,
                        bool cover = false) {
    PageCollector sink;
    ExtractionRequest request;
    request.pdfPath = WritePdf(pdf);
    request.pageContent = &sink;
    request.conversionMode = mode;
    request.wantCover = cover;
    ExtractionOutcome result = ExtractPdf(request, nullptr);
    EXPECT_EQ(result.result, kExtractionDone);
    if (outcome) *outcome = result;
    return sink;
  }
  static Raster Decode(const ContentImageData& data) {
    Raster raster;
    EXPECT_TRUE(DecodePicture(data.bytes, raster)) << data.mediaType;
    return raster;
  }
};

struct PixelCheck {
  int x, y;
  Rgba colour;
};

struct KindCase {
  const char* name;
  // Adds the image to the page (drawn at 72 600, 64 x 64 points unless the case draws itself).
  std::function<void(PdfWriter&, int page)> draw;
  const char* mediaType;
  int width, height;
  std::vector<PixelCheck> pixels;
  int tolerance = 2;
  int pngBitDepth = 0;  // checked when not 0
};

void DrawAt(PdfWriter& pdf, int page, const std::string& image) {
  pdf.DrawImage(page, image, 72, 600, 64, 64);
}

const std::string kRgb8 = "/Width 16 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8";

std::vector<KindCase> KindCases() {
  return {
      {"FlateRgb",
       [](PdfWriter& pdf, int page) {
         DrawAt(pdf, page,
                pdf.AddImage(kRgb8 + " /Filter /FlateDecode",
                             PdfDeflate(Samples(16, 8, 3, [](int x, int, int c) {
                               return x < 8 ? (c == 0 ? 255 : 0) : (c == 2 ? 255 : 0);
                             }))));
       },
       "image/png",
       16,
       8,
       {{2, 2, {255, 0, 0, 255}}, {12, 5, {0, 0, 255, 255}}}},
      {"IndexedStaysPalette",
       [](PdfWriter& pdf, int page) {
         DrawAt(
             pdf, page,
             pdf.AddImage("/Width 8 /Height 8 /ColorSpace [/Indexed /DeviceRGB 1 <FF00000000FF>] "
                          "/BitsPerComponent 8 /Filter /FlateDecode",
                          PdfDeflate(Samples(8, 8, 1, [](int, int y, int) { return y < 4; }))));
       },
       "image/png",
       8,
       8,
       {{3, 1, {0, 0, 255, 255}}, {3, 6, {255, 0, 0, 255}}},
       0,
       1},
      {"GrayWithInvertingDecodeArray",
       [](PdfWriter& pdf, int page) {
         DrawAt(pdf, page,
                pdf.AddImage("/Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8 "
                             "/Decode [1 0] /Filter /FlateDecode",
                             PdfDeflate(Samples(8, 8, 1, [](int x, int, int) { return x * 32; }))));
       },
       "image/png",
       8,
       8,
       {{0, 0, {255, 255, 255, 255}}, {4, 3, {127, 127, 127, 255}}}},
      {"FlateCmyk",
       [](PdfWriter& pdf, int page) {
         DrawAt(pdf, page,
                pdf.AddImage("/Width 8 /Height 8 /ColorSpace /DeviceCMYK /BitsPerComponent 8 "
                             "/Filter /FlateDecode",
                             PdfDeflate(Samples(8, 8, 4, [](int x, int, int c) {
                               return x < 4 ? (c == 0 ? 255 : 0) : (c == 3 ? 255 : 0);
                             }))));
       },
       "image/png",
       8,
       8,
       {{1, 1, {0, 200, 240, 255}}, {6, 6, {0, 0, 0, 255}}},
       45},
      {"CmykJpegBecomesRgbJpeg",
       [](PdfWriter& pdf, int page) {
         // Adobe's inverted samples are undone by the decode array, as producers write it.
         const uint8_t magenta[4] = {0, 255, 0, 0};
         DrawAt(pdf, page,
                pdf.AddImage("/Width 16 /Height 16 /ColorSpace /DeviceCMYK /BitsPerComponent 8 "
                             "/Decode [1 0 1 0 1 0 1 0] /Filter /DCTDecode",
                             MakeCmykJpeg(16, 16, magenta)));
       },
       "image/jpeg",
       16,
       16,
       {{8, 8, {230, 0, 140, 255}}},
       60},
      {"CcittStaysOneBit",
       [](PdfWriter& pdf, int page) {
         DrawAt(
             pdf, page,
             pdf.AddImage("/Width 16 /Height 16 /ColorSpace /DeviceGray /BitsPerComponent 1 "
                          "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 16 /Rows 16 >>",
                          CcittHalfBlack()));
       },
       "image/png",
       16,
       16,
       {{2, 2, {255, 255, 255, 255}}, {12, 2, {0, 0, 0, 255}}, {12, 15, {0, 0, 0, 255}}},
       0,
       1},
      {"SoftMaskBecomesAlpha",
       [](PdfWriter& pdf, int page) {
         const std::string alpha = pdf.AddImage(
             "/Width 16 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8 "
             "/Filter /FlateDecode",
             PdfDeflate(Samples(16, 8, 1, [](int x, int, int) { return x < 8 ? 0 : 255; })));
         DrawAt(pdf, page,
                pdf.AddImage(
                    kRgb8 + " /Filter /FlateDecode",
                    PdfDeflate(Samples(16, 8, 3, [](int, int, int c) { return c == 1 ? 200 : 0; })),
                    alpha));
       },
       "image/png",
       16,
       8,
       {{2, 2, {0, 0, 0, 0}}, {12, 2, {0, 200, 0, 255}}}},
      {"SoftMaskKeepsEveryLevelThroughItsDecodeArray",
       [](PdfWriter& pdf, int page) {
         // Every level of a 256-wide mask, read backwards by its decode array.
         const std::string alpha = pdf.AddImage(
             "/Width 256 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8 "
             "/Decode [1 0] /Filter /FlateDecode",
             PdfDeflate(Samples(256, 8, 1, [](int x, int, int) { return x; })));
         DrawAt(pdf, page,
                pdf.AddImage("/Width 256 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                             "/Filter /FlateDecode",
                             PdfDeflate(Samples(256, 8, 3,
                                                [](int, int, int c) { return c == 2 ? 240 : 0; })),
                             alpha));
       },
       "image/png",
       256,
       8,
       {{0, 0, {0, 0, 240, 255}},
        {37, 5, {0, 0, 240, 218}},
        {128, 0, {0, 0, 240, 127}},
        {254, 7, {0, 0, 240, 1}}}},
      {"ExplicitMaskHidesWhereItsSamplesAreOne",
       [](PdfWriter& pdf, int page) {
         const std::string mask =
             pdf.AddImage("/Width 8 /Height 8 /ImageMask true /BitsPerComponent 1",
                          Samples(1, 8, 1, [](int, int y, int) { return y < 4 ? 0xFF : 0x00; }));
         DrawAt(pdf, page,
                pdf.AddImage("/Width 8 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8",
                             std::string(8 * 8 * 3, '\x40'), mask, "Mask"));
       },
       "image/png",
       8,
       8,
       {{3, 1, {0, 0, 0, 0}}, {3, 6, {64, 64, 64, 255}}}},
      {"ColourKeyMask",
       [](PdfWriter& pdf, int page) {
         DrawAt(pdf, page,
                pdf.AddImage("/Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8 "
                             "/Mask [250 255]",
                             Samples(8, 8, 1, [](int x, int, int) { return x < 4 ? 255 : 16; })));
       },
       "image/png",
       8,
       8,
       {{1, 1, {0, 0, 0, 0}}, {6, 1, {16, 16, 16, 255}}}},
      {"StencilMaskPaintsInTheFillColour",
       [](PdfWriter& pdf, int page) {
         const std::string stencil =
             pdf.AddImage("/Width 8 /Height 8 /ImageMask true /BitsPerComponent 1",
                          Samples(1, 8, 1, [](int, int y, int) { return y < 4 ? 0x00 : 0xFF; }));
         pdf.AddContent(page, "q 0 0 1 rg 64 0 0 64 72 600 cm /" + stencil + " Do Q\n");
       },
       "image/png",
       8,
       8,
       {{3, 1, {0, 0, 255, 255}}, {3, 6, {0, 0, 0, 0}}},
       0,
       1},
      {"LargeStencilShrinksToItsCoverageInTheFillColour",
       [](PdfWriter& pdf, int page) {
         // 4096 pixels wide: painted, then every other pixel, then nothing.
         const std::string stencil =
             pdf.AddImage("/Width 4096 /Height 16 /ImageMask true /BitsPerComponent 1",
                          Samples(512, 16, 1, [](int x, int, int) {
                            return x < 256 ? 0x00 : x < 384 ? 0xAA : 0xFF;
                          }));
         pdf.AddContent(page, "q 0 0 1 rg 400 0 0 2 72 600 cm /" + stencil + " Do Q\n");
       },
       "image/png",
       2048,
       8,
       {{500, 2, {0, 0, 255, 255}}, {1300, 5, {0, 0, 255, 128}}, {1800, 2, {0, 0, 0, 0}}},
       0},
      {"InlineImage",
       [](PdfWriter& pdf, int page) {
         pdf.AddContent(page, "q 64 0 0 64 72 600 cm BI /W 8 /H 8 /CS /RGB /BPC 8 ID\n" +
                                  Samples(8, 8, 3,
                                          [](int x, int, int c) {
                                            return x < 4 ? (c == 1 ? 0xF0 : 0x10) : 0x20;
                                          }) +
                                  "\nEI Q\n");
         pdf.AddText(page, 72, 300, "after");
       },
       "image/png",
       8,
       8,
       {{1, 1, {0x10, 0xF0, 0x10, 255}}, {6, 6, {0x20, 0x20, 0x20, 255}}}},
      {"MirroredDrawingIsTurnedBack",
       [](PdfWriter& pdf, int page) {
         const std::string image = pdf.AddImage(
             kRgb8 + " /Filter /FlateDecode", PdfDeflate(Samples(16, 8, 3, [](int x, int, int c) {
               return x < 8 ? (c == 0 ? 255 : 0) : (c == 2 ? 255 : 0);
             })));
         pdf.AddContent(page, "q -64 0 0 32 136 600 cm /" + image + " Do Q\n");
       },
       "image/png",
       16,
       8,
       {{2, 2, {0, 0, 255, 255}}, {12, 5, {255, 0, 0, 255}}}},
  };
}

TEST_F(PictureTest, EveryKindDecodesToItsPixels) {
  for (const KindCase& c : KindCases()) {
    SCOPED_TRACE(c.name);
    PdfWriter pdf;
    int page = pdf.AddPage();
    pdf.AddText(page, 72, 100, "caption");
    c.draw(pdf, page);
    PageCollector sink = Extract(pdf);
    ASSERT_EQ(sink.pages.size(), 1u);
    ASSERT_EQ(sink.pages[0].images.size(), 1u);
    const ContentImage& image = sink.pages[0].images[0];
    ASSERT_TRUE(image.data);
    EXPECT_EQ(image.data->mediaType, c.mediaType);
    const Raster raster = Decode(*image.data);
    ASSERT_EQ(raster.width, c.width);
    ASSERT_EQ(raster.height, c.height);
    EXPECT_EQ(image.data->pixelWidth, c.width);
    for (const PixelCheck& check : c.pixels) {
      const Rgba found = PixelAt(raster, check.x, check.y);
      // Fully transparent pixels have no colour to compare.
      const Rgba expected = check.colour.a == 0 ? Rgba{found.r, found.g, found.b, 0} : check.colour;
      EXPECT_TRUE(Near(found, expected, c.tolerance))
          << "at " << check.x << "," << check.y << ": " << found << " not " << check.colour;
    }
    if (c.pngBitDepth) {
      ASSERT_GT(image.data->bytes.size(), 25u);
      EXPECT_EQ(static_cast<int>(image.data->bytes[24]), c.pngBitDepth);
    }
    if (std::string(c.name) == "InlineImage") {
      ASSERT_EQ(sink.pages[0].words.size(), 2u);
      EXPECT_EQ(sink.pages[0].words[1].text, "after");
    }
  }
}

// The engine hands the same decoded picture to every page that draws the image object.
TEST_F(PictureTest, OneImageOnThreePagesIsDecodedOnce) {
  PdfWriter pdf;
  const std::string image = pdf.AddImage(kRgb8 + " /Filter /FlateDecode",
                                         PdfDeflate(Samples(16, 8, 3, [](int x, int y, int c) {
                                           return (x * 16 + y * 8 + c * 50) & 255;
                                         })));
  for (int i = 0; i < 3; ++i) {
    int page = pdf.AddPage();
    pdf.AddText(page, 72, 100, "page");
    DrawAt(pdf, page, image);
  }
  PageCollector sink = Extract(pdf);
  ASSERT_EQ(sink.pages.size(), 3u);
  for (const PageContent& page : sink.pages) {
    ASSERT_EQ(page.images.size(), 1u);
    ASSERT_TRUE(page.images[0].data);
    EXPECT_EQ(page.images[0].data.get(), sink.pages[0].images[0].data.get());
  }
}

TEST_F(PictureTest, TinyAndHiddenImagesAreLeftOut) {
  PdfWriter pdf;
  int page = pdf.AddPage();
  pdf.AddText(page, 72, 100, "text");
  const std::string rule = pdf.AddImage(
      "/Width 200 /Height 2 /ColorSpace /DeviceGray "
      "/BitsPerComponent 8",
      std::string(400, '\0'));
  const std::string under = pdf.AddImage(
      "/Width 8 /Height 8 /ColorSpace /DeviceGray "
      "/BitsPerComponent 8",
      std::string(64, '\x30'));
  const std::string over = pdf.AddImage(
      "/Width 8 /Height 8 /ColorSpace /DeviceGray "
      "/BitsPerComponent 8",
      std::string(64, '\x60'));
  pdf.AddContent(page, "q 400 0 0 2 72 500 cm /" + rule + " Do Q\n");
  pdf.DrawImage(page, under, 100, 600, 40, 40);  // covered by the next one
  pdf.DrawImage(page, over, 90, 590, 60, 60);
  pdf.DrawImage(page, under, 300, 600, 40, 40);  // beside it: stays
  PageCollector sink = Extract(pdf);
  ASSERT_EQ(sink.pages.size(), 1u);
  const std::vector<ContentImage>& images = sink.pages[0].images;
  ASSERT_EQ(images.size(), 2u);
  EXPECT_NEAR(images[0].box.x0, 90, 0.01);
  EXPECT_NEAR(images[1].box.x0, 300, 0.01);
}

// A photograph in an ICC colour space converts every pixel through the profile, whichever
// colours repeat: the lower half repeats the upper half, and the upper half has more colours
// than the converted colours that are remembered.
TEST_F(PictureTest, IccColoursConvertPixelByPixel) {
  const int width = 512, height = 256;
  const auto colour = [](int x, int y, int c) {
    y %= 128;
    return c == 0 ? x & 255 : c == 1 ? 2 * y : (x >> 8) * 100 + (y & 7) * 20;
  };
  const std::string profile = LinearRgbProfile();
  const std::string samples = PdfDeflate(Samples(width, height, 3, colour));
  const std::string operators =
      "BT /F1 12 Tf 72 100 Td (caption) Tj ET q 512 0 0 256 50 300 cm "
      "/Im1 Do Q\n";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << "
      "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >> >> "
      "/XObject << /Im1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(operators.size()) + " >>\nstream\n" + operators +
          "\nendstream",
      "<< /Type /XObject /Subtype /Image /Width 512 /Height 256 /BitsPerComponent 8 "
      "/ColorSpace [/ICCBased 6 0 R] /Filter /FlateDecode /Length " +
          std::to_string(samples.size()) + " >>\nstream\n" + samples + "\nendstream",
      "<< /N 3 /Alternate /DeviceRGB /Length " + std::to_string(profile.size()) + " >>\nstream\n" +
          profile + "\nendstream"};
  WriteFile(Path("icc.pdf"), RawPdf(objects));
  PageCollector sink;
  ExtractionRequest request;
  request.pdfPath = Path("icc.pdf");
  request.pageContent = &sink;
  ASSERT_EQ(ExtractPdf(request, nullptr).result, kExtractionDone);
  ASSERT_EQ(sink.pages.size(), 1u);
  ASSERT_EQ(sink.pages[0].images.size(), 1u);
  ASSERT_TRUE(sink.pages[0].images[0].data);
  const Raster raster = Decode(*sink.pages[0].images[0].data);
  ASSERT_EQ(raster.width, width);
  ASSERT_EQ(raster.height, height);
  int wrong = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgba expected{SrgbOfLinear(colour(x, y, 0)), SrgbOfLinear(colour(x, y, 1)),
                          SrgbOfLinear(colour(x, y, 2)), 255};
      const Rgba found = PixelAt(raster, x, y);
      if (!Near(found, expected, 2) && ++wrong <= 5) {
        ADD_FAILURE() << "at " << x << "," << y << ": " << found << " not " << expected;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

// Two pictures of the same colours in two ICC profiles, drawn one after the other (the second
// colour map likely where the first was): each keeps its own profile's colours, in the engine's
// pictures and in the cover the rasteriser draws.
TEST_F(PictureTest, IccPicturesKeepTheirOwnProfilesColours) {
  const std::string linear = LinearRgbProfile(), gamma = RgbProfile(2.2);
  const std::string samples = PdfDeflate(Samples(64, 64, 3, [](int, int, int c) {
    return c == 0 ? 128 : c == 1 ? 64 : 200;
  }));
  const auto image = [&](int profile) {
    return "<< /Type /XObject /Subtype /Image /Width 64 /Height 64 /BitsPerComponent 8 "
           "/ColorSpace [/ICCBased " +
           std::to_string(profile) + " 0 R] /Filter /FlateDecode /Length " +
           std::to_string(samples.size()) + " >>\nstream\n" + samples + "\nendstream";
  };
  const auto profile = [](const std::string& data) {
    return "<< /N 3 /Alternate /DeviceRGB /Length " + std::to_string(data.size()) +
           " >>\nstream\n" + data + "\nendstream";
  };
  const std::string operators =
      "BT /F1 12 Tf 72 100 Td (caption) Tj ET q 200 0 0 200 50 300 cm /Im1 Do Q "
      "q 200 0 0 200 350 300 cm /Im2 Do Q\n";
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << "
      "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >> >> "
      "/XObject << /Im1 5 0 R /Im2 6 0 R >> >> >>",
      "<< /Length " + std::to_string(operators.size()) + " >>\nstream\n" + operators +
          "\nendstream",
      image(7),
      image(8),
      profile(linear),
      profile(gamma)};
  WriteFile(Path("two-icc.pdf"), RawPdf(objects));
  PageCollector sink;
  ExtractionRequest request;
  request.pdfPath = Path("two-icc.pdf");
  request.pageContent = &sink;
  request.wantCover = true;
  const ExtractionOutcome outcome = ExtractPdf(request, nullptr);
  ASSERT_EQ(outcome.result, kExtractionDone);
  ASSERT_EQ(sink.pages.size(), 1u);
  ASSERT_EQ(sink.pages[0].images.size(), 2u);
  const auto viaGamma = [](int v) {
    return SrgbOfLinear(static_cast<int>(std::lround(255 * std::pow(v / 255.0, 2.2))));
  };
  const Rgba first{SrgbOfLinear(128), SrgbOfLinear(64), SrgbOfLinear(200), 255};
  const Rgba second{viaGamma(128), viaGamma(64), viaGamma(200), 255};
  ASSERT_FALSE(Near(first, second, 30));  // the profiles do tell the colours apart
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(sink.pages[0].images[i].data);
    const Raster picture = Decode(*sink.pages[0].images[i].data);
    EXPECT_PRED3(Near, PixelAt(picture, 32, 32), i == 0 ? first : second, 2) << i;
  }
  // The cover (1600 pixels high, a JPEG) shows each picture in its own colours.
  ASSERT_TRUE(outcome.cover);
  const Raster cover = Decode(*outcome.cover);
  const double scale = cover.height / 792.0;
  const int y = static_cast<int>((792 - 400) * scale);
  EXPECT_PRED3(Near, PixelAt(cover, static_cast<int>(150 * scale), y), first, 8);
  EXPECT_PRED3(Near, PixelAt(cover, static_cast<int>(450 * scale), y), second, 8);
}

// Images larger than a screen are scaled down; absurd sizes and truncated data cost nothing
// and break nothing.
TEST_F(PictureTest, LargeHostileAndTruncatedImages) {
  PdfWriter pdf;
  int page = pdf.AddPage();
  pdf.AddText(page, 72, 100, "text");
  const std::string wide = pdf.AddImage(
      "/Width 4096 /Height 64 /ColorSpace /DeviceGray /BitsPerComponent 8 "
      "/Filter /FlateDecode",
      PdfDeflate(Samples(4096, 64, 1, [](int x, int, int) { return x < 2048 ? 0 : 255; })));
  const std::string huge = pdf.AddImage(
      "/Width 200000 /Height 200000 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
      "/Filter /FlateDecode",
      PdfDeflate(std::string(3000, '\x7f')));
  const std::string cut = pdf.AddImage(
      "/Width 64 /Height 64 /ColorSpace /DeviceGray /BitsPerComponent 8 "
      "/Filter /FlateDecode",
      PdfDeflate(std::string(64 * 20, '\x50')));
  pdf.DrawImage(page, wide, 72, 700, 400, 10);
  pdf.DrawImage(page, huge, 72, 400, 200, 200);
  pdf.DrawImage(page, cut, 300, 400, 64, 64);
  const auto start = std::chrono::steady_clock::now();
  PageCollector sink = Extract(pdf);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  ASSERT_EQ(sink.pages.size(), 1u);
  const std::vector<ContentImage>& images = sink.pages[0].images;
  ASSERT_EQ(images.size(), 3u);
  ASSERT_TRUE(images[0].data);
  const Raster scaled = Decode(*images[0].data);
  EXPECT_EQ(scaled.width, 2048);
  EXPECT_EQ(scaled.height, 32);
  EXPECT_EQ(PixelAt(scaled, 10, 10).r, 0);
  EXPECT_EQ(PixelAt(scaled, 2000, 10).r, 255);
  EXPECT_EQ(images[1].pixelWidth, 200000);
  EXPECT_FALSE(images[1].data);
  ASSERT_TRUE(images[2].data);
  const Raster partial = Decode(*images[2].data);
  EXPECT_EQ(partial.width, 64);
  EXPECT_EQ(partial.height, 64);
  EXPECT_EQ(PixelAt(partial, 5, 5).r, 0x50);
}

// A page that is one scanned picture: without text it is that picture in both modes; with an
// invisible text layer the text mode keeps the layer (and the picture, which the reflow leaves
// out) and the picture mode gives the picture alone.
TEST_F(PictureTest, ScannedPagesFollowTheConversionMode) {
  PdfWriter pdf;
  const std::string scan = pdf.AddImage(
      "/Width 16 /Height 16 /ColorSpace /DeviceGray /BitsPerComponent 1 "
      "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 16 /Rows 16 >>",
      CcittHalfBlack());
  int bare = pdf.AddPage(), layered = pdf.AddPage(), printed = pdf.AddPage();
  for (int page : {bare, layered, printed}) pdf.DrawImage(page, scan, 0, 0, 612, 792);
  pdf.AddText(layered, 72, 700, "recognised words", {.renderMode = 3});
  pdf.AddText(printed, 72, 700, "printed over it");
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode ? "picture mode" : "text mode");
    PageCollector sink = Extract(pdf, mode);
    ASSERT_EQ(sink.pages.size(), 3u);
    ASSERT_EQ(sink.pages[0].images.size(), 1u);
    EXPECT_TRUE(sink.pages[0].images[0].data);
    EXPECT_TRUE(sink.pages[0].words.empty());
    ASSERT_EQ(sink.pages[1].images.size(), 1u);
    EXPECT_TRUE(sink.pages[1].images[0].data);
    EXPECT_EQ(sink.pages[1].words.size(), mode ? 0u : 2u);
    // Visible text: not a scan, whatever the mode.
    EXPECT_EQ(sink.pages[2].words.size(), 3u);
    EXPECT_EQ(sink.pages[2].images.size(), 1u);
  }
}

// "NoMap": a CID font whose ToUnicode map knows only the first of the glyphs <0011> to <0014>,
// so that a page showing the four is rendered in the picture mode.
void AddUnmappedFont(PdfWriter& pdf) {
  pdf.AddRawFont("NoMap",
                 "/Type /Font /Subtype /Type0 /BaseFont /NoMap /Encoding /Identity-H "
                 "/DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /NoMap "
                 "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
                 "/DW 1000 >>]",
                 "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                 "/CMapName /NoMap def /CMapType 2 def\n"
                 "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                 "1 beginbfchar <0011> <4E00> endbfchar\n"
                 "endcmap CMapName currentdict /CMap defineresource pop end end\n");
}

// Text in a font without any Unicode mapping: kept as it is in the text mode, the page rendered
// as a picture in the picture mode.
TEST_F(PictureTest, UnreadableTextIsRenderedInPictureMode) {
  PdfWriter pdf;
  int page = pdf.AddPage(300, 200);
  AddUnmappedFont(pdf);
  pdf.AddContent(page, "0 0 0 rg 0 0 150 200 re f BT /" + pdf.FontResource("NoMap") +
                           " 20 Tf 160 100 Td <0011001200130014> Tj ET\n");
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode ? "picture mode" : "text mode");
    PageCollector sink = Extract(pdf, mode);
    ASSERT_EQ(sink.pages.size(), 1u);
    const PageContent& content = sink.pages[0];
    if (!mode) {
      ASSERT_FALSE(content.words.empty());
      EXPECT_GT(content.words[0].unmappedGlyphs, 2);
      EXPECT_TRUE(content.images.empty());
      continue;
    }
    EXPECT_TRUE(content.words.empty());
    ASSERT_EQ(content.images.size(), 1u);
    ASSERT_TRUE(content.images[0].data);
    EXPECT_NEAR(content.images[0].box.Width(), 300, 0.01);
    const Raster picture = Decode(*content.images[0].data);
    EXPECT_EQ(picture.width, 1600);
    EXPECT_NEAR(picture.height, 1067, 1);
    EXPECT_LT(PixelAt(picture, 100, 500).r, 40);    // the black rectangle
    EXPECT_GT(PixelAt(picture, 1500, 100).r, 215);  // white paper
  }
}

// A rendered page is drawn over a transparent backdrop and then laid onto white paper: the
// paper is white, what is covered keeps its colour, and a slanted edge, which cuts pixels,
// blends the two (red over white: full red, and equal green and blue between 0 and 255).
TEST_F(PictureTest, RenderedPagesAreLaidOntoWhitePaper) {
  PdfWriter pdf;
  int page = pdf.AddPage(300, 200);
  AddUnmappedFont(pdf);
  // A red shape whose left side runs from (10, 0) to (110, 200) points; 1600 pixels across
  // 300 points put that side between pixels 53 and 587.
  pdf.AddContent(page, "1 0 0 rg 10 0 m 110 200 l 290 200 l 290 0 l f BT /" +
                           pdf.FontResource("NoMap") +
                           " 20 Tf 160 100 Td <0011001200130014> Tj ET\n");
  PageCollector sink = Extract(pdf, 1);
  ASSERT_EQ(sink.pages.size(), 1u);
  ASSERT_EQ(sink.pages[0].images.size(), 1u);
  ASSERT_TRUE(sink.pages[0].images[0].data);
  const Raster picture = Decode(*sink.pages[0].images[0].data);
  ASSERT_EQ(picture.width, 1600);
  int blends = 0;
  for (int y = 100; y < 1000; y += 7) {
    SCOPED_TRACE(y);
    for (int x : {0, 7, 8, 40, 1599}) {
      const Rgba paper = PixelAt(picture, x, y);
      EXPECT_EQ(paper.r + paper.g + paper.b, 3 * 255) << x;
    }
    const Rgba inside = PixelAt(picture, 700, y);
    EXPECT_TRUE(inside.r == 255 && inside.g == 0 && inside.b == 0);
    // The first pixel from the left that is not paper stands on the edge.
    int x = 0;
    while (x < 700 && PixelAt(picture, x, y).g == 255) ++x;
    const Rgba edge = PixelAt(picture, x, y);
    EXPECT_EQ(edge.r, 255);
    EXPECT_EQ(edge.g, edge.b);
    if (edge.g > 0) ++blends;
  }
  EXPECT_GT(blends, 64);  // most rows: an edge pixel half covered is neither paper nor red
}

// The cover: a first page of text is rendered as a JPEG 1600 pixels high; a first page that is
// one picture (over at least half of it) gives that picture.
TEST_F(PictureTest, CoverIsTheRenderedFirstPageOrItsPicture) {
  PdfWriter text;
  int first = text.AddPage();
  text.AddContent(first, "0 0 0 rg 0 0 306 792 re f\n");
  text.AddText(first, 400, 700, "Title");
  text.AddText(text.AddPage(), 72, 700, "second page");
  ExtractionOutcome outcome;
  Extract(text, 0, &outcome, true);
  ASSERT_TRUE(outcome.cover);
  EXPECT_EQ(outcome.cover->mediaType, "image/jpeg");
  const Raster cover = Decode(*outcome.cover);
  EXPECT_EQ(cover.height, 1600);
  EXPECT_NEAR(cover.width, 1236, 1);
  EXPECT_LT(PixelAt(cover, 100, 800).r, 40);
  EXPECT_GT(PixelAt(cover, 1100, 1500).r, 215);

  PdfWriter scan;
  const std::string picture = scan.AddImage(
      "/Width 16 /Height 16 /ColorSpace /DeviceGray /BitsPerComponent 1 "
      "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 16 /Rows 16 >>",
      CcittHalfBlack());
  scan.DrawImage(scan.AddPage(), picture, 0, 0, 612, 792);
  PageCollector sink = Extract(scan, 0, &outcome, true);
  ASSERT_TRUE(outcome.cover);
  ASSERT_EQ(sink.pages.size(), 1u);
  EXPECT_EQ(outcome.cover.get(), sink.pages[0].images[0].data.get());

  // Cover art set on an otherwise empty page is the cover once it fills half the page; a
  // smaller picture is part of a page that is rendered.
  for (const auto& [height, ownPicture] : {std::pair{600.0, true}, std::pair{300.0, false}}) {
    SCOPED_TRACE(height);
    PdfWriter art;
    const std::string image = art.AddImage(
        "/Width 16 /Height 16 /ColorSpace /DeviceGray /BitsPerComponent 1 "
        "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 16 /Rows 16 >>",
        CcittHalfBlack());
    art.DrawImage(art.AddPage(), image, 80, 100, 450, height);  // 56 % or 28 % of the page
    PageCollector pages = Extract(art, 0, &outcome, true);
    ASSERT_TRUE(outcome.cover);
    ASSERT_EQ(pages.pages.size(), 1u);
    ASSERT_EQ(pages.pages[0].images.size(), 1u);
    EXPECT_EQ(outcome.cover.get() == pages.pages[0].images[0].data.get(), ownPicture);
    EXPECT_EQ(outcome.cover->mediaType == "image/jpeg", !ownPicture);
  }

  // Not asked for: none.
  Extract(text, 0, &outcome, false);
  EXPECT_FALSE(outcome.cover);
}

// A first page that paints only gray is rendered by the rasteriser's gray mode: its cover is a
// gray JPEG. Colour anywhere on the page, whatever paints it (a fill, a stroke, text, a colour
// space other than gray or RGB, an image, an annotation's appearance), gives a colour cover that
// shows it.
TEST_F(PictureTest, CoverIsGrayOnlyWhenThePagePaintsNothingButGray) {
  struct Case {
    const char* name;
    bool gray;
    std::string operators;  // painting over 200 600 100 100 points, or
    std::function<void(PdfWriter&, int page)> paint = nullptr;
  };
  const std::vector<Case> cases = {
      {"gray fill", true, "0.5 g 200 600 100 100 re f\n"},
      {"equal RGB fill", true, "0.5 0.5 0.5 rg 200 600 100 100 re f\n"},
      {"red fill", false, "1 0 0 rg 200 600 100 100 re f\n"},
      {"red stroke", false, "1 0 0 RG 40 w 250 600 m 250 700 l S\n"},
      {"CMYK fill", false, "0 1 1 0 k 200 600 100 100 re f\n"},
      {"red text", false, "",
       [](PdfWriter& p, int page) {
         p.AddContent(page, "BT 1 0 0 rg /" + p.FontResource("Helvetica-Bold") +
                                " 400 Tf 200 600 Td (I) Tj ET\n");
       }},
      {"RGB image", false, "",
       [](PdfWriter& p, int page) {
         std::string red;
         for (int i = 0; i < 16 * 16; ++i) red += std::string("\xff\x00\x00", 3);
         p.DrawImage(page, p.AddFlateImage(red, 16, 16), 200, 600, 100, 100);
       }},
      {"annotation", false, "",
       [](PdfWriter& p, int page) {
         p.AddAnnotation(page, 200, 600, 300, 700, "/Subtype /Square /F 4",
                         "1 0 0 rg 200 600 100 100 re f");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PdfWriter pdf;
    const int page = pdf.AddPage();
    pdf.AddText(page, 72, 720, "Title of the book");
    if (c.paint) {
      c.paint(pdf, page);
    } else {
      pdf.AddContent(page, c.operators);
    }
    ExtractionOutcome outcome;
    Extract(pdf, 0, &outcome, true);
    ASSERT_TRUE(outcome.cover);
    const Raster cover = Decode(*outcome.cover);
    ASSERT_EQ(cover.height, 1600);
    EXPECT_EQ(cover.channels, c.gray ? 1 : 3);
    // The middle of the painted square (250 650 points), and the paper beside it.
    const double scale = cover.height / 792.0;
    const int x = static_cast<int>(250 * scale), y = static_cast<int>((792 - 650) * scale);
    const Rgba inside = PixelAt(cover, x, y);
    if (c.gray) {
      EXPECT_PRED3(Near, inside, (Rgba{128, 128, 128, 255}), 3);
    } else {
      EXPECT_GT(inside.r, 200);
      EXPECT_LT(inside.g, 60);
    }
    EXPECT_GT(PixelAt(cover, static_cast<int>(500 * scale), y).g, 245);
  }
}

}  // namespace
