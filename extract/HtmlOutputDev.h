// The engine's output device: receives the page and drawing events of the PDF core, assembles
// each page's text (HtmlPageText), copies JPEG images out as files and writes the HTML files of
// the frames layout (frameset B.html, index B_ind.html, content Bs.html) or of the single-file
// layout (B.html).
//
// Owns its open files and closes them, with their closing lines, when deleted. Created, driven
// and deleted on the engine's thread. Files that cannot be created leave the device not ready
// (IsReady() false); write errors are not checked.
#pragma once

#include <OutputDev.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "extract/EngineOptions.h"
#include "extract/ExtractPdf.h"
#include "extract/HtmlPageText.h"
#include "extract/TextModeFile.h"

class Catalog;
class Dict;
class Object;
class PageTreeWalker;
class UnicodeMap;

struct HtmlMetaEntry {
  std::string name;
  std::string content;
};

struct HtmlDocumentInfo {
  std::string title;
  std::optional<std::string> author, keywords, subject, date;
};

class HtmlOutputDev : public OutputDev {
 public:
  // base: the prefix of every output file name (a path without ".html"); charset: the name
  // written into the Content-Type META line; files: told of every file made (may be null).
  // Writes the opening parts of the files.
  HtmlOutputDev(const std::string& base, const HtmlDocumentInfo& info, const std::string& charset,
                bool hasOutline, const EngineOptions& options, const UnicodeMap* textMap,
                IExtractionProgress* files = nullptr);
  ~HtmlOutputDev() override;

  bool IsReady() const { return ready_; }

  // Asked at the end of every page (and while a long page's text is put in order): when it
  // returns true the page is not written.
  void SetStopCheck(bool (*check)(void*), void* data) {
    stopCheck_ = check;
    stopData_ = data;
    pageText_.SetStopCheck(check, data);
  }

  // Writes the document outline into the content file; true when an item was written. Page
  // references are looked up in `pages` first (when given), then in the catalog.
  bool WriteOutline(Catalog* catalog, const PageTreeWalker* pages = nullptr);

  // The link to page n: "#n" (single file) or "<F>s.html#n" (frames).
  std::string PageLinkTarget(int page) const;

  // OutputDev
  bool upsideDown() override { return true; }
  bool useDrawChar() override { return true; }
  bool interpretType3Chars() override { return false; }
  bool needNonText() override { return !options_.ignoreImages; }
  void startPage(int pageNum, GfxState* state, XRef* xref) override;
  void endPage() override;
  void updateFont(GfxState* state) override;
  void beginString(GfxState* state, const GooString* s) override;
  void endString(GfxState* state) override;
  void drawChar(GfxState* state, double x, double y, double dx, double dy, double originX,
                double originY, CharCode code, int nBytes, const Unicode* u, int uLen) override;
  void drawImageMask(GfxState* state, Object* ref, Stream* str, int width, int height, bool invert,
                     bool interpolate, bool inlineImg) override;
  void drawImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                 GfxImageColorMap* colorMap, bool interpolate, const int* maskColors,
                 bool inlineImg) override;

 private:
  void ReportFile(const std::string& path, EngineFile kind, int error) {
    if (files_) files_->OnFileWritten(path, kind, error);
  }
  // Copies a DCT image out; false when the image is not one this device writes.
  bool WriteJpeg(Stream* str, bool inlineImg);
  bool WriteOutlineLevel(Dict* node, int depth, Catalog* catalog,
                         std::set<std::pair<int, int>>& visited);
  std::string OutlineItemLink(Dict* item, Catalog* catalog);

  bool StopRequested() const { return stopCheck_ && stopCheck_(stopData_); }

  const PageTreeWalker* pages_ = nullptr;  // during WriteOutline
  bool (*stopCheck_)(void*) = nullptr;
  void* stopData_ = nullptr;
  TextModeFile index_;
  TextModeFile content_;
  HtmlPageText pageText_;
  EngineOptions options_;
  const UnicodeMap* textMap_;
  IExtractionProgress* files_;
  bool hasOutline_;
  bool ready_ = false;
  int page_ = 0;
  int pageWidth_ = 0, pageHeight_ = 0;
  std::string base_;      // B
  std::string fileName_;  // F: B after its last "/"
  std::string title_;
  std::vector<HtmlMetaEntry> meta_;
};

// The number the next JPEG of the current page gets: set to 1 when a device is made and after
// each written page.
extern int g_imageCounter;
