// A page-content sink that prints what it receives as readable text, one line per word, image,
// link and outline entry, through the engine's message hook: `folioport-extract --page-content`.
// Meant for people looking at what the engine makes of a PDF, not for programs.
//
// Lives for one extraction on the engine's thread. Printing cannot fail.
#pragma once

#include <string>

#include "reflow/PageContent.h"

class CPageContentDump : public IPageContentSink {
 public:
  void BeginDocument(const DocumentContent& document) override;
  void AddPage(const PageContent& page) override;
  void EndDocument() override;

 private:
  void Print(const std::string& line);
  std::string line_;
};
