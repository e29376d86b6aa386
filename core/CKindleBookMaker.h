// The MOBI book maker: extracts the job's PDF into one HTML file in the scratch folder, runs the
// MOBI compiler on it as a child process, and moves the ".mobi" into the output folder under a
// unique name.
//
// Owns nothing beyond its job pointer and flags; the compiler image belongs to the front end
// (CompilerImage::Current() when none is given) and must outlive the maker. One maker serves one
// job on the batch worker thread and holds the scratch-folder lock for the whole job. Convert
// returns S_OK only when a book was reported. Failures: E_FAIL for a source that is not a ".pdf",
// a stop during extraction, or a compiler that is missing or cannot be started; the codes of
// ConversionResult.h when the PDF cannot be read (E_SOURCE_MISSING, E_PDF_OPEN_FAILED, ...) and
// E_BOOK_NOT_WRITTEN when the compiler left no book or it could not be moved; the errno HRESULT
// when the compiler's pipes cannot be made. The scratch folder's files are removed (its
// sub-folders kept) before it returns.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/HResult.h"
#include "core/IEBookConverter.h"

class CompilerImage;

class CKindleBookMaker final : public IEBookConverter {
 public:
  CKindleBookMaker();
  explicit CKindleBookMaker(CompilerImage* compiler);

  HRESULT Convert(IEBookConverterCallback* job) override;
  int32_t IsCancelled() override;

  // Runs the compiler on the HTML file and waits for it, draining its output. S_OK when it was
  // started and has ended (its exit status is not judged here), E_FAIL when there is no compiler
  // file or it cannot be started, the errno HRESULT when the pipes cannot be made.
  HRESULT RunCompiler(const std::string& htmlPath);

  // Moves the compiler's ".mobi" beside the HTML into the output folder under the source's name
  // made unique, and reports it. True when a book was moved and reported.
  bool MoveResult(const std::string& htmlPath);

  // The compiler's argument vector: compiler, HTML, "-c<mode>", "-s<value>", and "-nomin" when
  // asked for.
  static std::vector<std::string> CompilerArguments(const std::string& compilerPath,
                                                    const std::string& htmlPath,
                                                    const ConversionSettings& settings);

  // What the compiler printed in its last run (the final 4 KiB at most).
  const std::string& CompilerOutput() const { return compilerOutput_; }

 private:
  CompilerImage* compiler_;
  IEBookConverterCallback* job_ = nullptr;
  int32_t cancelled_ = 0;
  std::string compilerOutput_;
};
