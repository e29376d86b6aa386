// A page-content sink that prints what it receives as readable text, one line per word, image,
// link and outline entry, through the engine's message hook: `folioport-extract --page-content`.
// Meant for people looking at what the engine makes of a PDF, not for programs. Silent, it is
// the sink that consumes and discards.
//
// Lives for one extraction on the engine's thread. Printing cannot fail.
#pragma once

#include <string>

#include "reflow/PageContent.h"

class CPageContentDump : public IPageContentSink {
 public:
  // silent: prints nothing (the content is still built, for checks and benchmarks).
  explicit CPageContentDump(bool silent = false) : silent_(silent) {}

  void BeginDocument(const DocumentContent& document) override;
  void AddPage(const PageContent& page) override;
  void EndDocument() override;

  // Also writes every image's picture into `folder` as "page-<page>_<index>.png" (or ".jpg").
  void SetPictureFolder(const std::string& folder) { pictureFolder_ = folder; }
  // Writes a picture there as "<name>.png" or "<name>.jpg"; nothing without a folder.
  void WritePicture(const std::string& name, const ContentImageData& picture);

 private:
  void Print(const std::string& line);
  bool silent_;
  std::string pictureFolder_;
  std::string line_;
};
