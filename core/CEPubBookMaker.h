// The book maker for ePub: checks the source and the output folder, has the extraction engine
// write the job's HTML into the job's own scratch folder, assembles the book from the files the
// engine reported (BuildEpubPackage), moves it into the output folder under a name that replaces
// nothing, reports it, and removes the scratch folder.
//
// Owns nothing beyond one job: the runner creates it per job on the batch worker thread and
// destroys it afterwards. Each job has a private scratch folder (CScratchFolder), so several
// jobs, in one process or in several, never meet.
//
// Convert returns S_OK when a book was reported, E_ABORT when the stop flag was set (no book, no
// ".part" file, scratch removed), E_FAIL when the source name does not end in ".pdf", and a
// failure code of core/ConversionResult.h (with a detail through ReportFailureDetail where there
// is one) when no book could be made.
#pragma once

#include <cstdint>
#include <string>

#include "core/IEBookConverter.h"

class CPdfToHtmlCallback;
class CScratchFolder;

class CEPubBookMaker final : public IEBookConverter {
 public:
  CEPubBookMaker() = default;

  HRESULT Convert(IEBookConverterCallback* job) override;
  // The process-wide stop flag, read anew.
  int32_t IsCancelled() override;

 private:
  HRESULT MakeBook(const CScratchFolder& scratch, const CPdfToHtmlCallback& engine,
                   const std::string& folder, const std::string& sourcePath);

  IEBookConverterCallback* job_ = nullptr;
  int32_t cancelled_ = 0;
};
