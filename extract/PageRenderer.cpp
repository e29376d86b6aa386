#include "extract/PageRenderer.h"

#include <PDFDoc.h>
#include <SplashOutputDev.h>
#include <splash/SplashBitmap.h>

#include <algorithm>
#include <cstring>

#include "image/BookPicture.h"
#include "image/Raster.h"

CPageRenderer::CPageRenderer(PDFDoc* doc, bool (*abortCheck)(void*), void* abortData)
    : doc_(doc), abortCheck_(abortCheck), abortData_(abortData) {}

CPageRenderer::~CPageRenderer() = default;

std::shared_ptr<ContentImageData> CPageRenderer::Render(int page, int pixels, Fit fit,
                                                        Encoding encoding) {
  if (page < 1 || page > doc_->getNumPages() || pixels <= 0) return nullptr;
  double width = doc_->getPageCropWidth(page), height = doc_->getPageCropHeight(page);
  if (doc_->getPageRotate(page) % 180 != 0) std::swap(width, height);
  if (!(width > 0) || !(height > 0)) return nullptr;
  const double side = fit == Fit::Height ? height : std::max(width, height);
  // Pages of absurd proportions must not make an absurd bitmap either.
  const double dpi = std::min(72.0 * pixels / side, 72.0 * 4 * pixels / std::max(width, height));
  if (!splash_) {
    SplashColor paper;
    paper[0] = paper[1] = paper[2] = 0xFF;
    splash_ = std::make_unique<SplashOutputDev>(splashModeRGB8, 1, false, paper);
    splash_->setFontAntialias(true);
    splash_->setVectorAntialias(true);
    splash_->startDoc(doc_);
  }
  doc_->displayPage(splash_.get(), page, dpi, dpi, 0, false, true, false, abortCheck_, abortData_);
  if (abortCheck_ && abortCheck_(abortData_)) return nullptr;
  SplashBitmap* bitmap = splash_->getBitmap();
  if (!bitmap || bitmap->getWidth() <= 0 || bitmap->getHeight() <= 0) return nullptr;
  Raster raster;
  raster.width = bitmap->getWidth();
  raster.height = bitmap->getHeight();
  raster.channels = 3;
  raster.pixels.resize(raster.RowBytes() * raster.height);
  const SplashColorConstPtr data = bitmap->getDataPtr();
  for (int y = 0; y < raster.height; ++y) {
    std::memcpy(raster.Row(y), data + static_cast<size_t>(y) * bitmap->getRowSize(),
                raster.RowBytes());
  }
  if (encoding == Encoding::Jpeg) {
    raster = ReduceToGrayWhereGray(std::move(raster));
    auto picture = std::make_shared<ContentImageData>();
    picture->mediaType = "image/jpeg";
    picture->bytes = EncodeJpeg(raster, 85);
    picture->pixelWidth = raster.width;
    picture->pixelHeight = raster.height;
    if (picture->bytes.empty()) return nullptr;
    return picture;
  }
  return EncodeBookPicture(std::move(raster), true);
}
