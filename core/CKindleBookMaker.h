// The MOBI book maker: extracts the job's PDF into one HTML file in the job's own scratch folder,
// runs the MOBI compiler on it as a child process, and moves the ".mobi" into the output folder
// under a unique name.
//
// Owns nothing beyond its job pointer and flags; the compiler image belongs to the front end
// (CompilerImage::Current() when none is given) and must outlive the maker. One maker serves one
// job on the batch worker thread. Convert returns S_OK only when a book was reported; E_ABORT
// when the stop flag was set (the compiler is killed, no book is left); E_FAIL for a source that
// is not a ".pdf"; the codes of ConversionResult.h otherwise, with a detail naming the cause
// where there is one (the compiler's own message for E_COMPILER_FAILED). The scratch folder is
// removed before it returns.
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

  // Runs the compiler on the HTML file and waits for it, draining its output and killing it when
  // the stop flag is set. S_OK when it made the ".mobi" beside the HTML; E_ABORT when stopped;
  // E_COMPILER_NOT_STARTED when there is no compiler or it cannot be started; E_COMPILER_FAILED
  // when it made no book; the errno HRESULT when the pipes cannot be made.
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

  // The compiler's own message in `output` for a user: its last line without the program's
  // name and without the working file's path in front ("the book's text is too long for one
  // MOBI file"). Empty when it printed nothing.
  static std::string CompilerMessage(const std::string& output);

 private:
  CompilerImage* compiler_;
  IEBookConverterCallback* job_ = nullptr;
  int32_t cancelled_ = 0;
  std::string compilerOutput_;
};
