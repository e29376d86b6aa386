// The floor the extraction engine is measured against: poppler displays every page at 72 dpi
// through an output device that only receives glyphs (and counts them). Whatever the engine
// spends beyond this is its own text assembly, HTML writing and image copying.
//   folioport-floor file.pdf
#include <GlobalParams.h>
#include <OutputDev.h>
#include <PDFDoc.h>
#include <goo/GooString.h>

#include <cstdio>
#include <memory>

namespace {

class GlyphFloorDev : public OutputDev {
 public:
  bool upsideDown() override { return true; }
  bool useDrawChar() override { return true; }
  bool interpretType3Chars() override { return false; }
  void drawChar(GfxState*, double, double, double, double, double, double, CharCode, int,
                const Unicode*, int uLen) override {
    glyphs += uLen;
  }
  long long glyphs = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: folioport-floor file.pdf\n");
    return 1;
  }
  globalParams = std::make_unique<GlobalParams>();
  globalParams->setErrQuiet(true);
  auto doc = std::make_unique<PDFDoc>(std::make_unique<GooString>(argv[1]));
  if (!doc->isOk()) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 4;
  }
  GlyphFloorDev device;
  const int pages = doc->getNumPages();
  for (int page = 1; page <= pages; ++page) {
    doc->displayPage(&device, page, 72, 72, 0, true, false, true);
  }
  std::printf("%d pages, %lld glyphs\n", pages, device.glyphs);
  doc.reset();
  globalParams.reset();
  return 0;
}
