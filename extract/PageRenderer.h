// Renders whole pages as pictures with the PDF core's Splash rasteriser: the pages that a book
// shows as pictures (scans without usable text, text without a usable Unicode mapping) and the
// cover. Gray pages come out gray; pages of text and line art as PNG, photographic ones as JPEG.
// A JPEG of a page that paints nothing but gray (most first pages of text) is drawn in the
// rasteriser's gray mode, with the bytes its colour mode gives, at a third of the pixels' work.
//
// Owned by one extraction; the engine's thread, between pages (never while another page is being
// drawn). The rasteriser and its font cache are made on first use and kept for the run. Render
// returns null when the page cannot be drawn or the stop request cut it short.
#pragma once

#include <memory>
#include <vector>

#include "reflow/PageContent.h"

class PDFDoc;
class SplashOutputDev;

class CPageRenderer {
 public:
  CPageRenderer(PDFDoc* doc, bool (*abortCheck)(void*), void* abortData);
  ~CPageRenderer();

  enum class Fit { LongSide, Height };
  enum class Encoding { Choose, Jpeg };
  // Page `page` (from 1) drawn so that its long side, or its height, is `pixels`.
  std::shared_ptr<ContentImageData> Render(int page, int pixels, Fit fit, Encoding encoding);

  // The area `box` of page `page` (in points from the media box's top left corner, as the page
  // is shown upright) drawn so that its long side is at most `pixels`, at no more than
  // `maxScale` pixels a point, as a PNG (JPEG for a photo).
  std::shared_ptr<ContentImageData> RenderArea(int page, const ContentBox& box, int pixels,
                                               double maxScale);
  // RenderArea for several areas of a page at once (the page is drawn once), at the scale at
  // which the longest fits; a picture is null where its area could not be drawn.
  std::vector<std::shared_ptr<ContentImageData>> RenderAreas(int page,
                                                             const std::vector<ContentBox>& boxes,
                                                             int pixels, double maxScale);

  // About what an e-reader's screen shows.
  static constexpr int kPagePixels = 1600;

 private:
  // The colour or the gray rasteriser, made on first use.
  SplashOutputDev* Rasteriser(bool gray);

  PDFDoc* doc_;
  bool (*abortCheck_)(void*);
  void* abortData_;
  std::unique_ptr<SplashOutputDev> splash_;      // colour
  std::unique_ptr<SplashOutputDev> graySplash_;  // for pages that paint only gray
};
