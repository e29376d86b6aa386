// A job as the batch runner presents it to a book maker, for the tests and tools that call makers
// directly: the PDF, settings and output folder they choose, and what the maker reports back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/IEBookConverter.h"

class RecordingJob final : public IEBookConverterCallback {
 public:
  RecordingJob(std::string source, std::string outputFolder, ConversionSettings settings = {});

  std::string source;
  std::string outputFolder;  // made when the maker asks for it
  ConversionSettings settings;
  std::function<void(int32_t)> onProgress;  // called after each percent is recorded

  std::vector<int32_t> progress;
  std::vector<std::string> books, details;
  int32_t pages = -1;  // the page count reported, -1 before one is

  // The last book and the last failure detail reported; empty for none.
  std::string Book() const { return books.empty() ? std::string() : books.back(); }
  std::string Detail() const { return details.empty() ? std::string() : details.back(); }

  HRESULT GetSourceFile(std::string& path) override;
  HRESULT ReportProgress(int32_t percent) override;
  HRESULT GetSettings(ConversionSettings& out) override;
  HRESULT GetOutputFolder(std::string& folder) override;
  HRESULT ReportOutputFile(const std::string& path) override;
  HRESULT ReportFailureDetail(const std::string& text) override;
  HRESULT ReportPageCount(int32_t count) override;
};
