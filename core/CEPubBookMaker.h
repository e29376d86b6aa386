// The book maker for ePub. After checking the source and the output folder it makes the book in
// the job's layout (ConversionSettings::layout):
// - Reflowed (the default): the engine's page content goes through the reflow into the reflowed
//   ePub writer, straight into a hidden file of the output folder (MakeReflowedBook).
// - As printed: the engine writes the job's HTML into the job's own scratch folder, the book is
//   assembled from the files the engine reported (BuildEpubPackage), and the scratch folder is
//   removed.
// Either way the finished book is moved into the output folder under a name that replaces
// nothing, and reported.
//
// Owns nothing beyond one job: the runner creates it per job on the batch worker thread and
// destroys it afterwards. Each job has a private scratch folder (CScratchFolder), so several
// jobs, in one process or in several, never meet.
//
// Convert returns S_OK when a book was reported, E_ABORT when the stop flag was set (no book, no
// ".part" file, scratch removed), E_FAIL when the source name does not end in ".pdf", and a
// failure code of core/ConversionResult.h (with a detail through ReportFailureDetail where there
// is one) when no book could be made: E_NO_CONTENT for a PDF with neither text nor pictures in
// either layout, E_PDF_PASSWORD_NEEDED / E_PDF_WRONG_PASSWORD for an encrypted PDF that the
// job's password does not open.
#pragma once

#include <cstdint>
#include <string>

#include "core/IEBookConverter.h"

class CEngineProgress;
class CScratchFolder;

class CEPubBookMaker final : public IEBookConverter {
 public:
  CEPubBookMaker() = default;

  HRESULT Convert(IEBookConverterCallback* job) override;
  // The process-wide stop flag, read anew.
  int32_t IsCancelled() override;

 private:
  HRESULT MakeBook(const CScratchFolder& scratch, const CEngineProgress& engine,
                   const std::string& folder, const std::string& sourcePath);

  IEBookConverterCallback* job_ = nullptr;
  int32_t cancelled_ = 0;
};
