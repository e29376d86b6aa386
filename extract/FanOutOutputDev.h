// An output device that passes every drawing event the engine's devices use on to several
// devices, so that one run of the PDF core over a page feeds both the HTML writer and the
// page-content builder.
//
// Owns nothing: the devices outlive it. Engine thread only. The devices must agree on the
// questions the core asks (upside down, characters drawn one by one, Type 3 glyphs not
// interpreted); the first device answers them, and non-text drawing is wanted when any device
// wants it.
#pragma once

#include <OutputDev.h>

#include <vector>

class CFanOutOutputDev : public OutputDev {
 public:
  explicit CFanOutOutputDev(std::vector<OutputDev*> devices) : devices_(std::move(devices)) {}

  bool upsideDown() override { return devices_.front()->upsideDown(); }
  bool useDrawChar() override { return devices_.front()->useDrawChar(); }
  bool interpretType3Chars() override { return devices_.front()->interpretType3Chars(); }
  bool needNonText() override {
    for (OutputDev* device : devices_) {
      if (device->needNonText()) return true;
    }
    return false;
  }
  void startPage(int pageNum, GfxState* state, XRef* xref) override {
    for (OutputDev* device : devices_) device->startPage(pageNum, state, xref);
  }
  void endPage() override {
    for (OutputDev* device : devices_) device->endPage();
  }
  void updateFont(GfxState* state) override {
    for (OutputDev* device : devices_) device->updateFont(state);
  }
  void beginString(GfxState* state, const GooString* s) override {
    for (OutputDev* device : devices_) device->beginString(state, s);
  }
  void endString(GfxState* state) override {
    for (OutputDev* device : devices_) device->endString(state);
  }
  void drawChar(GfxState* state, double x, double y, double dx, double dy, double originX,
                double originY, CharCode code, int nBytes, const Unicode* u, int uLen) override {
    for (OutputDev* device : devices_) {
      device->drawChar(state, x, y, dx, dy, originX, originY, code, nBytes, u, uLen);
    }
  }
  // The devices after the first see an image first; the first reads the data of an inline
  // image, which sits in the content stream and can be read only once.
  void drawImageMask(GfxState* state, Object* ref, Stream* str, int width, int height, bool invert,
                     bool interpolate, bool inlineImg) override {
    for (size_t i = devices_.size(); i-- > 0;) {
      devices_[i]->drawImageMask(state, ref, str, width, height, invert, interpolate, inlineImg);
    }
  }
  void drawImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                 GfxImageColorMap* colorMap, bool interpolate, const int* maskColors,
                 bool inlineImg) override {
    for (size_t i = devices_.size(); i-- > 0;) {
      devices_[i]->drawImage(state, ref, str, width, height, colorMap, interpolate, maskColors,
                             inlineImg);
    }
  }
  // Masked images go to each device as such; a device that does not take masks draws the image
  // alone (the core's default), as it would on a run of its own.
  void drawMaskedImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                       GfxImageColorMap* colorMap, bool interpolate, Stream* maskStr, int maskWidth,
                       int maskHeight, bool maskInvert, bool maskInterpolate) override {
    for (size_t i = devices_.size(); i-- > 0;) {
      devices_[i]->drawMaskedImage(state, ref, str, width, height, colorMap, interpolate, maskStr,
                                   maskWidth, maskHeight, maskInvert, maskInterpolate);
    }
  }
  void drawSoftMaskedImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                           GfxImageColorMap* colorMap, bool interpolate, Stream* maskStr,
                           int maskWidth, int maskHeight, GfxImageColorMap* maskColorMap,
                           bool maskInterpolate) override {
    for (size_t i = devices_.size(); i-- > 0;) {
      devices_[i]->drawSoftMaskedImage(state, ref, str, width, height, colorMap, interpolate,
                                       maskStr, maskWidth, maskHeight, maskColorMap,
                                       maskInterpolate);
    }
  }

 private:
  std::vector<OutputDev*> devices_;
};
