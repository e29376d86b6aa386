// Turns an image the PDF core draws into a picture for a book: the core's own image streams
// (every filter it knows, CCITT, JBIG2 and JPEG 2000 included) read the samples, the image's
// colour map turns them into colours, masks become transparency, and the pixels are encoded as
// PNG (or JPEG for a photo; a palette PNG for 1-bit and indexed images).
//
// Plain functions; the engine's thread, while the core draws the image (the streams are valid
// only then). Nothing throws: an image that cannot be read, or is larger than the limits allow,
// gives null. A truncated stream gives the rows that were there.
#pragma once

#include <cstdint>
#include <memory>

#include "reflow/PageContent.h"

class GfxImageColorMap;
class Stream;

// Bounds on the work one image may cost: images with more samples are not decoded at all, and
// pictures are scaled down to what a reader's screen shows.
struct ImageLimits {
  int64_t maxSourcePixels = 50'000'000;  // eight times this for 1-bit images
  int maxSide = 1 << 16;                 // of the source, either side
  int maxLongSide = 2048;                // of the picture
};

// How the image is drawn, read from the transformation: the picture is turned and mirrored so
// that it stands as it is seen on the page (for images drawn upright, mirrored or turned by a
// quarter; skewed ones keep their own orientation).
struct ImageOrientation {
  bool transpose = false;
  bool flipX = false;
  bool flipY = false;
  int Code() const { return (transpose ? 4 : 0) | (flipX ? 2 : 0) | (flipY ? 1 : 0); }
};
ImageOrientation OrientationFromCtm(const double* ctm);

struct ImageSource {
  Stream* str = nullptr;
  int width = 0, height = 0;
  // Null for a stencil mask, which is painted in `fill` (RGB 0..255) where its samples paint.
  GfxImageColorMap* colorMap = nullptr;
  bool stencilInvert = false;
  uint8_t fill[3] = {0, 0, 0};
  // Colour-key masking: per component, the lowest and highest sample value that is transparent.
  const int* maskColors = nullptr;
  // An explicit mask (/Mask stream: 1 bit, `maskInvert` as the core gives it) or a soft mask
  // (/SMask: gray levels through `softMaskColorMap`). Either may differ in size from the image.
  Stream* maskStr = nullptr;
  int maskWidth = 0, maskHeight = 0;
  bool maskInvert = false;
  GfxImageColorMap* softMaskColorMap = nullptr;
  ImageOrientation orientation;
  // The data is inline in a content stream, so it can be read only once, as it stands.
  bool inlineData = false;
  // Encode as JPEG when opaque (a JPEG that must be decoded, such as a CMYK one, stays a JPEG).
  bool preferJpeg = false;
};

// The picture, or null. Stencil masks and masked images keep their transparency in PNG.
// `consumed` (when given) says whether the image's data was read.
std::shared_ptr<ContentImageData> DecodeImage(const ImageSource& source,
                                              const ImageLimits& limits = {},
                                              bool* consumed = nullptr);
