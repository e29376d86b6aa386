// What the ePub and MOBI book makers share: reading the source name, judging an extraction, and
// putting a finished book into the output folder without replacing anything.
//
// Plain functions and one small adapter wrapper; any thread, no state of their own.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "core/HResult.h"
#include "extract/PdfToHtml.h"

// The part after the last "/".
std::string BookFileNamePart(const std::string& path);

// True when the file-name part ends in ".pdf" in any letter case (the extension being what
// follows its last dot).
bool HasPdfExtension(const std::string& path);

// S_OK for a finished extraction, else the failure code that tells the user why.
HRESULT FailureOfExtraction(int extractionResult);

// Passes every engine call on to the job's adapter and counts what the engine announced and
// wrote, so that a document without a readable page is not mistaken for a book.
class PageCountingCallback final : public IPDFtoHtmlCallback {
 public:
  explicit PageCountingCallback(IPDFtoHtmlCallback* inner) : inner_(inner) {}
  int32_t GetInputFile(std::string& path) override { return inner_->GetInputFile(path); }
  int32_t GetOutputFile(std::string& path) override { return inner_->GetOutputFile(path); }
  int32_t SetPageCount(int32_t pages) override {
    pageCount_ = pages;
    return inner_->SetPageCount(pages);
  }
  int32_t OnPage(int32_t page) override {
    ++pagesWritten_;
    return inner_->OnPage(page);
  }
  int32_t IsTextMode() override { return inner_->IsTextMode(); }
  int32_t IsSingleFile() override { return inner_->IsSingleFile(); }
  int32_t OnFileWritten(const std::string& path, EngineFile kind, int32_t error) override {
    return inner_->OnFileWritten(path, kind, error);
  }

  // -1 until the engine announced the page count.
  int32_t PageCount() const { return pageCount_; }
  int32_t PagesWritten() const { return pagesWritten_; }

 private:
  IPDFtoHtmlCallback* inner_;
  int32_t pageCount_ = -1;
  int32_t pagesWritten_ = 0;
};

class CScratchFolder;
class IEBookConverterCallback;

// The checks both makers run before they start: the source (CheckSourceFile) and the output
// folder (CheckOutputFolder, which `outputFolder` receives from the job), each failure reported
// with its detail; then the stale ".part" files of the output folder are removed. S_OK or the
// failure code.
HRESULT PrepareJob(IEBookConverterCallback* job, const std::string& source,
                   std::string& outputFolder);

// Makes the job's scratch folder; on failure reports the cause and returns
// E_WORK_FILES_NOT_WRITTEN.
HRESULT CreateJobScratch(IEBookConverterCallback* job, CScratchFolder& scratch);

// S_OK when `source` is a regular file (after links) outside the maker folder; else the failure
// code, with `detail` naming the cause ("it is a folder", "the link points to nothing", ...).
// Only stat is used: nothing is opened, so a pipe or a device never blocks the job.
HRESULT CheckSourceFile(const std::string& source, std::string& detail);

// S_OK, or E_OUTPUT_IN_DATA_FOLDER when the output folder lies in the maker folder.
HRESULT CheckOutputFolder(const std::string& folder);

// Removes the hidden ".folioport-XXXXXXXX.part" files in `folder` that were last changed more
// than a day before `now`: what a killed conversion left. Only regular files with exactly that
// name pattern go; links and anything else stay. Returns how many were removed.
int RemoveStalePartFiles(const std::string& folder, std::time_t now = std::time(nullptr));

// The system's text for an errno value ("No space left on device").
std::string SystemErrorText(int error);

// Creates a new, empty hidden file in `folder` under a name nobody uses, with the permissions
// of any new file (the umask decides). Returns its path, or "" when none could be made.
std::string CreateHiddenFile(const std::string& folder);

// Moves the finished book `from` into `folder` as base + extension, or "base (n)extension" when
// that is taken, never replacing anything: a name taken between choosing and moving makes the
// next free name be chosen. When `from` lies on another file system it is first copied under a
// hidden name beside its final place. Returns the book's path, or "" when it could not be
// placed; `from` is left where it was then.
std::string PlaceBook(const std::string& from, const std::string& folder, const std::string& base,
                      const std::string& extension);
