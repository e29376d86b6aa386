// The book maker for ePub: checks the source, has the extraction engine write the job's HTML
// into the "OEBPS" folder of the scratch folder, assembles the book (BuildEpubPackage), moves it
// into the output folder under a name that replaces nothing, reports it and removes the scratch
// folder.
//
// Owns nothing beyond one job: the runner creates it per job on the batch worker thread and
// destroys it afterwards. The scratch folder is locked for the whole job, so another process
// of the user (desktop program or command line) never mixes its files with ours.
//
// Convert returns S_OK when a book was reported, E_ABORT when the stop flag was set after
// extraction (no book, scratch removed), E_FAIL when the source name does not end in ".pdf",
// and a failure code of core/ConversionResult.h when no book could be made.
#pragma once

#include <cstdint>
#include <string>

#include "core/IEBookConverter.h"

class CEPubBookMaker final : public IEBookConverter {
 public:
  CEPubBookMaker() = default;

  HRESULT Convert(IEBookConverterCallback* job) override;
  // The process-wide stop flag, read anew.
  int32_t IsCancelled() override;

 private:
  HRESULT MakeBook(const std::string& scratch, const std::string& sourcePath);

  IEBookConverterCallback* job_ = nullptr;
  int32_t cancelled_ = 0;
};
