#include "extract/PageRenderer.h"

#include <GfxState.h>
#include <OutputDev.h>
#include <PDFDoc.h>
#include <SplashOutputDev.h>
#include <goo/gmem.h>
#include <splash/SplashBitmap.h>
#include <splash/SplashFont.h>
#include <splash/SplashFontEngine.h>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "extract/CoreSymbol.h"

#include "image/BookPicture.h"
#include "image/Raster.h"

// The rasteriser keeps each font's glyph bitmaps in a cache of eight glyphs per set, with one set
// for glyphs over 1024 pixels: a page of text at 1600 pixels high uses some sixty glyphs of
// that size per font, so the core drew nearly every glyph again through FreeType. Each font the
// core's font engine hands out is looked at once more here: one whose cache is still as the
// core set it up (no glyph drawn yet) and has few sets for glyphs small enough gets its cache
// made again with more sets (up to kGlyphCacheBytes per font). A cached glyph is the bitmap the
// core drew for it, so the page's pixels are the same.
//
// The cache's tags are the core's private records: {character, x and y fraction, use order,
// box}, 28 bytes with the use order at byte 8. A fresh cache has use orders 0 to 7 in each set
// and no valid bit; that is checked before anything is written, and any other layout or a
// cache in use stays as it is.
namespace {

constexpr long kGlyphCacheBytes = 256 * 1024;
constexpr size_t kTagBytes = 28;
constexpr size_t kTagOrderAt = 8;

// Reaches the font's protected cache fields through member pointers of a derived class.
struct CGlyphCacheAccess : SplashFont {
  static constexpr auto kCache = &CGlyphCacheAccess::cache;
  static constexpr auto kTags = &CGlyphCacheAccess::cacheTags;
  static constexpr auto kSize = &CGlyphCacheAccess::glyphSize;
  static constexpr auto kSets = &CGlyphCacheAccess::cacheSets;
  static constexpr auto kAssociativity = &CGlyphCacheAccess::cacheAssoc;
};

// True when `tags` are `slots` tags laid out as above, none used yet.
bool FreshTags(const unsigned char* tags, int slots, int associativity) {
  if (!tags || slots <= 0 ||
      malloc_usable_size(const_cast<unsigned char*>(tags)) <
          static_cast<size_t>(slots) * kTagBytes) {
    return false;
  }
  for (int i = 0; i < slots; ++i) {
    int order;
    std::memcpy(&order, tags + static_cast<size_t>(i) * kTagBytes + kTagOrderAt, sizeof order);
    if (order != (i & (associativity - 1))) return false;
  }
  return true;
}

void WidenGlyphCache(SplashFont* font) {
  unsigned char*& cache = font->*CGlyphCacheAccess::kCache;
  SplashFontCacheTag*& cacheTags = font->*CGlyphCacheAccess::kTags;
  const int glyphSize = font->*CGlyphCacheAccess::kSize;
  int& cacheSets = font->*CGlyphCacheAccess::kSets;
  const int associativity = font->*CGlyphCacheAccess::kAssociativity;
  if (!cache || !cacheTags || associativity != 8 || glyphSize <= 0 || cacheSets >= 32) return;
  int sets = cacheSets;
  while (sets < 32 && 2L * sets * associativity * glyphSize <= kGlyphCacheBytes) sets *= 2;
  if (sets == cacheSets) return;
  auto* tags = reinterpret_cast<unsigned char*>(cacheTags);
  if (!FreshTags(tags, cacheSets * associativity, associativity)) return;
  const int slots = sets * associativity;
  auto* wider = static_cast<unsigned char*>(gmallocn_checkoverflow(slots, glyphSize));
  auto* widerTags =
      static_cast<unsigned char*>(gmallocn_checkoverflow(slots, static_cast<int>(kTagBytes)));
  if (!wider || !widerTags) {
    gfree(wider);
    gfree(widerTags);
    return;
  }
  std::memset(widerTags, 0, static_cast<size_t>(slots) * kTagBytes);
  for (int i = 0; i < slots; ++i) {
    const int order = i & (associativity - 1);
    std::memcpy(widerTags + static_cast<size_t>(i) * kTagBytes + kTagOrderAt, &order, sizeof order);
  }
  gfree(cache);
  gfree(cacheTags);
  cache = wider;
  cacheTags = reinterpret_cast<SplashFontCacheTag*>(widerTags);
  cacheSets = sets;
}

// The pixels of a row drawn over a transparent backdrop (`Channels` bytes a pixel), laid onto
// white paper as Splash lays a page onto its paper colour (the same rounding), with the paper's
// own pixels and the fully covered ones found eight at a time: a page is mostly one or the other.
template <int Channels>
void OntoWhitePaper(unsigned char* pixels, const unsigned char* alpha, size_t count) {
  const auto div255 = [](int x) { return static_cast<unsigned char>((x + (x >> 8) + 0x80) >> 8); };
  size_t x = 0;
  while (x < count) {
    if (x + 8 <= count) {
      uint64_t eight;
      std::memcpy(&eight, alpha + x, 8);
      if (eight == 0) {
        std::memset(pixels + Channels * x, 0xFF, Channels * 8);
        x += 8;
        continue;
      }
      if (eight == ~uint64_t{0}) {
        x += 8;
        continue;
      }
    }
    const size_t end = std::min(count, x + 8);
    for (; x < end; ++x) {
      const int a = alpha[x];
      unsigned char* p = pixels + Channels * x;
      if (a == 0) {
        for (int c = 0; c < Channels; ++c) p[c] = 0xFF;
      } else if (a != 255) {
        const int paper = (255 - a) * 255;
        for (int c = 0; c < Channels; ++c) p[c] = div255(paper + a * p[c]);
      }
    }
  }
}

// Watches a page go by without drawing it, for whether everything it paints is gray: every
// fill and stroke colour DeviceGray, or DeviceRGB with equal parts, and no image but stencil
// masks, no shading, pattern, transfer function, soft mask or transparency group (where the
// gray and the colour rasteriser might part). Type 3 glyphs are run for the colours in them.
// A page it finds gray comes out of Splash's gray mode with the same bytes as the red of its
// colour mode, for a third of the work.
class CGrayWatch : public OutputDev {
 public:
  bool Gray() const { return gray_; }

  bool upsideDown() override { return true; }
  bool useDrawChar() override { return true; }
  bool interpretType3Chars() override { return true; }
  bool useTilingPatternFill() override { return true; }
  bool useShadedFills(int) override { return true; }

  void updateFillColor(GfxState* state) override {
    Watch(state->getFillColorSpace(), state->getFillColor());
  }
  void updateStrokeColor(GfxState* state) override {
    Watch(state->getStrokeColorSpace(), state->getStrokeColor());
  }
  void updateTransfer(GfxState* state) override {
    if (state->getTransfer()[0]) gray_ = false;
  }

  bool tilingPatternFill(GfxState*, Gfx*, Catalog*, GfxTilingPattern*, const double*, int, int, int,
                         int, double, double) override {
    return Colour();
  }
  bool functionShadedFill(GfxState*, GfxFunctionShading*) override { return Colour(); }
  bool axialShadedFill(GfxState*, GfxAxialShading*, double, double) override { return Colour(); }
  bool radialShadedFill(GfxState*, GfxRadialShading*, double, double) override { return Colour(); }
  bool gouraudTriangleShadedFill(GfxState*, GfxGouraudTriangleShading*) override {
    return Colour();
  }
  bool patchMeshShadedFill(GfxState*, GfxPatchMeshShading*) override { return Colour(); }
  void beginTransparencyGroup(GfxState*, const double*, GfxColorSpace*, bool, bool, bool) override {
    gray_ = false;
  }
  void setSoftMask(GfxState*, const double*, bool, Function*, GfxColor*) override { gray_ = false; }
  void setSoftMaskFromImageMask(GfxState* state, Object* ref, Stream* str, int width, int height,
                                bool invert, bool inlineImg, double* baseMatrix) override {
    gray_ = false;
    OutputDev::setSoftMaskFromImageMask(state, ref, str, width, height, invert, inlineImg,
                                        baseMatrix);
  }
  // (The base class reads past an inline image's data.)
  void drawImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                 GfxImageColorMap* colorMap, bool interpolate, const int* maskColors,
                 bool inlineImg) override {
    gray_ = false;
    OutputDev::drawImage(state, ref, str, width, height, colorMap, interpolate, maskColors,
                         inlineImg);
  }
  void drawMaskedImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                       GfxImageColorMap* colorMap, bool interpolate, Stream* maskStr, int maskWidth,
                       int maskHeight, bool maskInvert, bool maskInterpolate) override {
    gray_ = false;
    OutputDev::drawMaskedImage(state, ref, str, width, height, colorMap, interpolate, maskStr,
                               maskWidth, maskHeight, maskInvert, maskInterpolate);
  }
  void drawSoftMaskedImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                           GfxImageColorMap* colorMap, bool interpolate, Stream* maskStr,
                           int maskWidth, int maskHeight, GfxImageColorMap* maskColorMap,
                           bool maskInterpolate) override {
    gray_ = false;
    OutputDev::drawSoftMaskedImage(state, ref, str, width, height, colorMap, interpolate, maskStr,
                                   maskWidth, maskHeight, maskColorMap, maskInterpolate);
  }

 private:
  bool Colour() {
    gray_ = false;
    return true;  // drawn (by no one): the core need not break it into pieces
  }
  void Watch(const GfxColorSpace* space, const GfxColor* colour) {
    if (!space) {
      gray_ = false;
      return;
    }
    switch (space->getMode()) {
      case csDeviceGray:
        return;
      case csDeviceRGB:
        if (colour->c[0] == colour->c[1] && colour->c[1] == colour->c[2]) return;
        break;
      default:
        break;
    }
    gray_ = false;
  }

  bool gray_ = true;
};

}  // namespace

SplashFont* SplashFontEngine::getFont(SplashFontFile* fontFile, const SplashCoord* textMat,
                                      const SplashCoord* ctm) {
  using CoreGetFont =
      SplashFont* (*)(SplashFontEngine*, SplashFontFile*, const SplashCoord*, const SplashCoord*);
  static const auto coreGetFont = reinterpret_cast<CoreGetFont>(
      CoreSymbol("_ZN16SplashFontEngine7getFontEP14SplashFontFilePKdS3_", "font engine"));
  SplashFont* font = coreGetFont(this, fontFile, textMat, ctm);
  if (font) WidenGlyphCache(font);
  return font;
}

CPageRenderer::CPageRenderer(PDFDoc* doc, bool (*abortCheck)(void*), void* abortData)
    : doc_(doc), abortCheck_(abortCheck), abortData_(abortData) {}

CPageRenderer::~CPageRenderer() = default;

namespace {

// The pixels of `columns` x `rows` from (x, y) of a colour bitmap laid onto its paper, encoded
// for a book (PNG, or JPEG for a photo).
std::shared_ptr<ContentImageData> EncodeColourBitmap(SplashBitmap& bitmap, int x, int y,
                                                     int columns, int rows) {
  Raster raster;
  raster.width = columns;
  raster.height = rows;
  raster.channels = 3;
  raster.pixels.resize(raster.RowBytes() * raster.height);
  for (int row = 0; row < raster.height; ++row) {
    std::memcpy(raster.Row(row),
                bitmap.getDataPtr() + static_cast<size_t>(y + row) * bitmap.getRowSize() +
                    static_cast<size_t>(x) * 3,
                raster.RowBytes());
  }
  return EncodeBookPicture(std::move(raster), true);
}

std::shared_ptr<ContentImageData> EncodeColourBitmap(SplashBitmap& bitmap) {
  return EncodeColourBitmap(bitmap, 0, 0, bitmap.getWidth(), bitmap.getHeight());
}

}  // namespace

SplashOutputDev* CPageRenderer::Rasteriser(bool gray) {
  std::unique_ptr<SplashOutputDev>& splash = gray ? graySplash_ : splash_;
  if (!splash) {
    // No paper colour: the page is drawn over a transparent backdrop and keeps its coverage,
    // which OntoWhitePaper lays onto the paper.
    splash = std::make_unique<SplashOutputDev>(gray ? splashModeMono8 : splashModeRGB8, 1, false,
                                               nullptr);
    splash->setFontAntialias(true);
    splash->setVectorAntialias(true);
    splash->startDoc(doc_);
  }
  return splash.get();
}

std::shared_ptr<ContentImageData> CPageRenderer::Render(int page, int pixels, Fit fit,
                                                        Encoding encoding) {
  if (page < 1 || page > doc_->getNumPages() || pixels <= 0) return nullptr;
  double width = doc_->getPageCropWidth(page), height = doc_->getPageCropHeight(page);
  if (doc_->getPageRotate(page) % 180 != 0) std::swap(width, height);
  if (!(width > 0) || !(height > 0)) return nullptr;
  const double side = fit == Fit::Height ? height : std::max(width, height);
  // Pages of absurd proportions must not make an absurd bitmap either.
  const double dpi = std::min(72.0 * pixels / side, 72.0 * 4 * pixels / std::max(width, height));
  // A JPEG of a page that paints nothing but gray is drawn in gray (one byte a pixel instead of
  // three); the watch costs a reading of the page without its drawing.
  bool grayPage = false;
  if (encoding == Encoding::Jpeg) {
    CGrayWatch watch;
    doc_->displayPage(&watch, page, dpi, dpi, 0, false, true, false, abortCheck_, abortData_);
    if (abortCheck_ && abortCheck_(abortData_)) return nullptr;
    grayPage = watch.Gray();
  }
  SplashOutputDev* splash = Rasteriser(grayPage);
  doc_->displayPage(splash, page, dpi, dpi, 0, false, true, false, abortCheck_, abortData_);
  if (abortCheck_ && abortCheck_(abortData_)) return nullptr;
  SplashBitmap* bitmap = splash->getBitmap();
  if (!bitmap || bitmap->getWidth() <= 0 || bitmap->getHeight() <= 0) return nullptr;
  const int columns = bitmap->getWidth(), rows = bitmap->getHeight();
  const SplashColorPtr data = bitmap->getDataPtr();
  const auto row = [&](int y) { return data + static_cast<size_t>(y) * bitmap->getRowSize(); };
  const unsigned char* alpha = bitmap->getAlphaPtr();
  if (!alpha) return nullptr;
  const size_t stride = static_cast<size_t>(bitmap->getRowSize());
  // Each row laid onto the paper and, for a colour JPEG, looked at for colour while it is at
  // hand.
  bool gray = encoding == Encoding::Jpeg;
  for (int y = 0; y < rows; ++y) {
    const unsigned char* rowAlpha = alpha + static_cast<size_t>(y) * columns;
    if (grayPage) {
      OntoWhitePaper<1>(row(y), rowAlpha, static_cast<size_t>(columns));
    } else {
      OntoWhitePaper<3>(row(y), rowAlpha, static_cast<size_t>(columns));
      gray = gray && RgbIsGray(row(y), static_cast<size_t>(columns));
    }
  }
  if (encoding == Encoding::Jpeg) {
    // Straight from the bitmap: a gray page becomes a gray JPEG.
    auto picture = std::make_shared<ContentImageData>();
    picture->mediaType = "image/jpeg";
    picture->bytes = grayPage ? EncodeJpegFromGrayRows(columns, rows, stride, data, 85)
                              : EncodeJpegFromRgbRows(columns, rows, stride, data, gray, 85);
    picture->pixelWidth = columns;
    picture->pixelHeight = rows;
    if (picture->bytes.empty()) return nullptr;
    return picture;
  }
  return EncodeColourBitmap(*bitmap);
}

std::shared_ptr<ContentImageData> CPageRenderer::RenderArea(int page, const ContentBox& box,
                                                            int pixels, double maxScale) {
  return std::move(RenderAreas(page, {box}, pixels, maxScale).front());
}

std::vector<std::shared_ptr<ContentImageData>> CPageRenderer::RenderAreas(
    int page, const std::vector<ContentBox>& boxes, int pixels, double maxScale) {
  std::vector<std::shared_ptr<ContentImageData>> pictures(boxes.size());
  if (boxes.empty() || page < 1 || page > doc_->getNumPages() || pixels <= 0) return pictures;
  // One scale for all, at which the longest fits; one slice of the page over all of them.
  double longSide = 0;
  ContentBox all = boxes.front();
  for (const ContentBox& box : boxes) {
    longSide = std::max({longSide, box.Width(), box.Height()});
    all = {std::min(all.x0, box.x0), std::min(all.y0, box.y0), std::max(all.x1, box.x1),
           std::max(all.y1, box.y1)};
  }
  if (!(longSide > 0) || !std::isfinite(longSide)) return pictures;
  const double scale = std::min(maxScale, pixels / longSide);
  const auto slice = [&](const ContentBox& box, int& x, int& y, int& w, int& h) {
    x = static_cast<int>(std::floor(box.x0 * scale));
    y = static_cast<int>(std::floor(box.y0 * scale));
    w = static_cast<int>(std::ceil(box.x1 * scale)) - x;
    h = static_cast<int>(std::ceil(box.y1 * scale)) - y;
    return w > 0 && h > 0 && x >= 0 && y >= 0;
  };
  int sliceX, sliceY, sliceW, sliceH;
  if (!slice(all, sliceX, sliceY, sliceW, sliceH)) return pictures;
  // Areas far apart on a huge page are drawn one by one, each in a bitmap of its own size.
  constexpr double kMaxSlicePixels = 16e6;
  if (boxes.size() > 1 && static_cast<double>(sliceW) * sliceH > kMaxSlicePixels) {
    for (size_t i = 0; i < boxes.size(); ++i)
      pictures[i] = RenderArea(page, boxes[i], pixels, maxScale);
    return pictures;
  }
  SplashOutputDev* splash = Rasteriser(false);
  // The page as the engine reads it: its media box, upright, as printed.
  const double dpi = 72.0 * scale;
  doc_->displayPageSlice(splash, page, dpi, dpi, 0, true, false, true, sliceX, sliceY, sliceW,
                         sliceH, abortCheck_, abortData_);
  if (abortCheck_ && abortCheck_(abortData_)) return pictures;
  SplashBitmap* bitmap = splash->getBitmap();
  if (!bitmap || bitmap->getWidth() <= 0 || bitmap->getHeight() <= 0) return pictures;
  const unsigned char* alpha = bitmap->getAlphaPtr();
  if (!alpha) return pictures;
  const int columns = bitmap->getWidth(), rows = bitmap->getHeight();
  for (int y = 0; y < rows; ++y) {
    unsigned char* row = bitmap->getDataPtr() + static_cast<size_t>(y) * bitmap->getRowSize();
    OntoWhitePaper<3>(row, alpha + static_cast<size_t>(y) * columns, static_cast<size_t>(columns));
  }
  for (size_t i = 0; i < boxes.size(); ++i) {
    int x, y, w, h;
    if (!slice(boxes[i], x, y, w, h)) continue;
    // (Within the bitmap the slice made, which may be cut to the page.)
    x -= sliceX;
    y -= sliceY;
    w = std::min(w, columns - x);
    h = std::min(h, rows - y);
    if (x < 0 || y < 0 || w <= 0 || h <= 0) continue;
    pictures[i] = EncodeColourBitmap(*bitmap, x, y, w, h);
  }
  return pictures;
}
