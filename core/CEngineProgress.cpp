/*
 * Passes the extraction engine's page count and finished pages on to the job as percentages, and
 * answers the engine's stop question from the given predicate. It also records every file the
 * engine reports writing, in the order reported. WriteError, FramesLayout, SingleFile and
 * PicturesWritten are all answered by scanning that record, so they reflect only the calls to
 * OnFileWritten made so far.
 */
#include "core/CEngineProgress.h"

#include <utility>

#include "core/Folders.h"
#include "platform/FileSystem.h"

CEngineProgress::CEngineProgress(IEBookConverterCallback* job, std::function<bool()> stop)
    : job_(job), stop_(std::move(stop)) {}

void CEngineProgress::OnPageCount(int pages) {
  pageCount_ = pages;
  job_->ReportPageCount(pages);
}

void CEngineProgress::OnPageDone(int page) {
  // The widening to int64_t keeps page * 100 from overflowing int. For example, page 3 of 7 gives
  // 300 / 7 = 42.
  if (pageCount_ > 0) job_->ReportProgress(static_cast<int32_t>(int64_t{page} * 100 / pageCount_));
}

// An empty predicate means a stop is never requested here.
bool CEngineProgress::StopRequested() { return stop_ && stop_(); }

void CEngineProgress::OnFileWritten(const std::string& path, EngineFile kind, int error) {
  files_.push_back({path, kind, error});
}

int32_t CEngineProgress::WriteError() const {
  for (const WrittenFile& file : files_)
    if (file.error != 0) return file.error;
  return 0;
}

EngineFiles CEngineProgress::FramesLayout() const {
  EngineFiles files;
  for (const WrittenFile& file : files_) {
    switch (file.kind) {
      case EngineFile::kFrameset:
        // A later entry of the same kind replaces an earlier one, while images accumulate in
        // order.
        files.frameset = file.path;
        break;
      case EngineFile::kContent:
        files.content = file.path;
        break;
      case EngineFile::kImage:
        files.images.push_back(file.path);
        break;
      case EngineFile::kIndex:
      case EngineFile::kSingleFile:
        break;
    }
  }
  return files;
}

std::string CEngineProgress::SingleFile() const {
  for (const WrittenFile& file : files_)
    if (file.kind == EngineFile::kSingleFile) return file.path;
  return {};
}

int CEngineProgress::PicturesWritten() const {
  int pictures = 0;
  for (const WrittenFile& file : files_)
    if (file.kind == EngineFile::kImage && file.error == 0) ++pictures;
  return pictures;
}

std::string CEngineProgress::HtmlBase(const std::string& folder, const std::string& sourcePath) {
  // Only the last dot of the file name is removed: "/docs/My.Book.pdf" gives "My.Book", and a name
  // without a dot is kept whole.
  const size_t slash = sourcePath.rfind('/');
  std::string name = slash == std::string::npos ? sourcePath : sourcePath.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return JoinPath(folder, CutAtCharacterBoundary(name, kLongestBase));
}
