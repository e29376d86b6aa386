// Pictures as books carry them: the choice between PNG and JPEG for freshly decoded pixels, and
// the version of a picture that a MOBI image record can hold.
//
// Plain functions; any thread. Nothing throws; a picture that cannot be encoded or decoded gives
// null.
#pragma once

#include <cstddef>
#include <memory>

#include "image/Raster.h"
#include "reflow/PageContent.h"

// Kindle devices refuse image records of 127 KB and more; the bytes stay below this.
constexpr size_t kMobiImageRecordLimit = 127 * 1000;

// PNG (gray where every pixel is gray; a palette raster as a palette PNG), or a JPEG of quality
// 85 when `mayUseJpeg`, the raster is opaque and the JPEG is less than half the PNG: a photo.
std::shared_ptr<ContentImageData> EncodeBookPicture(Raster raster, bool mayUseJpeg);

// The picture as a MOBI image record may hold it: opaque (transparency composed on white), and
// smaller than `maxBytes`, re-encoded as JPEG at falling quality and then scaled down where it
// is larger. The same object when it already fits and is opaque; null when the picture cannot
// be read or cannot be made to fit.
std::shared_ptr<const ContentImageData> FitPictureForMobi(
    const std::shared_ptr<const ContentImageData>& picture,
    size_t maxBytes = kMobiImageRecordLimit);
