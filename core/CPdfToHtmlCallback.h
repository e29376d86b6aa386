// The adapter a book maker hands to the extraction engine: answers the engine's questions from
// the running job (source file, settings) and the job's scratch folder, turns page numbers into
// progress percentages for the runner, and keeps the list of the files the engine wrote.
//
// Owns nothing but its strings and that list; the job callback belongs to the runner and must
// outlive it. A maker makes one on its own stack for one extraction; it is called on the batch
// worker thread only. GetOutputFile returns 0 when the folder does not exist; every other
// operation returns its fixed value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/IEBookConverter.h"
#include "epub/EngineFiles.h"
#include "extract/PdfToHtml.h"

class CPdfToHtmlCallback final : public IPDFtoHtmlCallback {
 public:
  // `folder`: where the engine writes its files, a folder of the job's own scratch folder.
  CPdfToHtmlCallback(IEBookConverterCallback* job, std::string folder);

  // The job's PDF path, remembered for GetOutputFile; returns 1.
  int32_t GetInputFile(std::string& path) override;
  // <folder>/<source file name with ".html" for its extension>; returns 1, or 0 (path
  // untouched) when the folder does not exist. A name longer than kLongestBase bytes is cut
  // (at a UTF-8 character boundary) so that every file the engine and the compiler derive from
  // it fits the file system's name limit. Every call rebuilds the same answer.
  int32_t GetOutputFile(std::string& path) override;
  // Remembers the page count; returns 0.
  int32_t SetPageCount(int32_t pages) override;
  // Reports page * 100 / page count (nothing while the count is 0); returns 0.
  int32_t OnPage(int32_t page) override;
  // 1 when the job's conversion mode is Text (0); the engine does not ask.
  int32_t IsTextMode() override;
  // 1 when the job's output format is MOBI (1): one HTML file without frames.
  int32_t IsSingleFile() override;
  // Adds the file to the list; returns 0.
  int32_t OnFileWritten(const std::string& path, EngineFile kind, int32_t error) override;

  struct WrittenFile {
    std::string path;
    EngineFile kind;
    int32_t error;
  };
  const std::vector<WrittenFile>& Files() const { return files_; }
  // errno of the first file the engine could not write completely; 0 when every one was.
  int32_t WriteError() const;
  // The frames layout's files, as the ePub assembly takes them.
  EngineFiles FramesLayout() const;
  // The single-file layout's HTML file; empty when the engine wrote none.
  std::string SingleFile() const;

  // The longest base name the engine gets: its longest derived name, "<base>-<page>_<n>.jpg",
  // and the compiler's "<base>.mobi.XXXXXX" then stay well inside 255 bytes.
  static constexpr std::size_t kLongestBase = 200;

 private:
  std::string folder_;
  std::string sourcePath_;
  std::string htmlPath_;
  IEBookConverterCallback* job_;
  int32_t pageCount_ = 0;
  std::vector<WrittenFile> files_;
};
