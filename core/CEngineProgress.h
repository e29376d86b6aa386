// The adapter between a running job and the extraction engine: turns the engine's page count and
// finished pages into the job's progress percentages, answers the engine's stop question from the
// job's maker, and keeps the list of the files the engine's HTML writer made (the "as printed"
// books are assembled from that list, never from names found in a folder).
//
// Owns nothing but that list; the job callback belongs to the runner and must outlive it. A maker
// makes one on its own stack for one extraction; the engine calls it on the batch worker thread.
// Nothing here fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/IEBookConverter.h"
#include "epub/EngineFiles.h"
#include "extract/ExtractPdf.h"

class CEngineProgress final : public IExtractionProgress {
 public:
  // `stop`: asked between pages and while a page is drawn (the process-wide stop flag is read by
  // the engine itself as well); may be empty.
  CEngineProgress(IEBookConverterCallback* job, std::function<bool()> stop = {});

  // Remembers the page count and reports it to the job.
  void OnPageCount(int pages) override;
  // Reports page * 100 / page count (nothing while the count is 0).
  void OnPageDone(int page) override;
  bool StopRequested() override;
  // Adds the file to the list.
  void OnFileWritten(const std::string& path, EngineFile kind, int error) override;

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
  // Pictures the HTML writer wrote completely.
  int PicturesWritten() const;

  // The prefix of the HTML writer's files for a job: <folder>/<the source's file name without
  // its extension>. A name longer than kLongestBase bytes is cut (at a UTF-8 character boundary)
  // so that every file the engine and the compiler derive from it fits the file system's limit.
  static std::string HtmlBase(const std::string& folder, const std::string& sourcePath);

  // The longest base name the engine gets: its longest derived name, "<base>-<page>_<n>.jpg",
  // and the compiler's "<base>.mobi.XXXXXX" then stay well inside 255 bytes.
  static constexpr std::size_t kLongestBase = 200;

 private:
  IEBookConverterCallback* job_;
  std::function<bool()> stop_;
  int pageCount_ = 0;
  std::vector<WrittenFile> files_;
};
