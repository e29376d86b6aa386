// The adapter a book maker hands to the extraction engine: answers the engine's questions from
// the running job (source file, settings) and the scratch folder, and turns page numbers into
// progress percentages for the runner.
//
// Owns nothing but its two path strings; the job callback belongs to the runner and must outlive
// it. A maker makes one on its own stack for one extraction; it is called on the batch worker
// thread only. GetOutputFile returns 0 when the output folder cannot be made; every other
// operation returns its fixed value.
#pragma once

#include <cstdint>
#include <string>

#include "core/IEBookConverter.h"
#include "extract/PdfToHtml.h"

class CPdfToHtmlCallback final : public IPDFtoHtmlCallback {
 public:
  // epubLayout: 1 puts the HTML into the "OEBPS" sub-folder of the scratch folder (ePub maker),
  // 0 into the scratch folder itself (MOBI maker).
  CPdfToHtmlCallback(IEBookConverterCallback* job, int32_t epubLayout);

  // The job's PDF path, remembered for GetOutputFile; returns 1.
  int32_t GetInputFile(std::string& path) override;
  // <scratch>[/OEBPS]/<source file name with ".html" for its extension>; returns 1, or 0 (path
  // untouched) when the folder does not exist. Every call rebuilds the same answer.
  int32_t GetOutputFile(std::string& path) override;
  // Remembers the page count; returns 0.
  int32_t SetPageCount(int32_t pages) override;
  // Reports page * 100 / page count (nothing while the count is 0); returns 0.
  int32_t OnPage(int32_t page) override;
  // 1 when the job's conversion mode is Text (0); the engine does not ask.
  int32_t IsTextMode() override;
  // 1 when the job's output format is MOBI (1): one HTML file without frames.
  int32_t IsSingleFile() override;

 private:
  std::string sourcePath_;
  std::string htmlPath_;
  IEBookConverterCallback* job_;
  int32_t pageCount_ = 0;
  int32_t epubLayout_;
};
