/*
 * Answers the extraction engine's questions for one job from the job's settings and source path
 * and from the given scratch folder. GetInputFile must come before GetOutputFile, because the HTML
 * name is built from the source path it remembers. Page numbers become progress percentages once
 * SetPageCount has given a count. Every file the engine reports is recorded in order, and
 * WriteError, FramesLayout and SingleFile scan that record.
 */
#include "core/CPdfToHtmlCallback.h"

#include <utility>

#include "core/Folders.h"
#include "platform/FileSystem.h"

CPdfToHtmlCallback::CPdfToHtmlCallback(IEBookConverterCallback* job, std::string folder)
    : folder_(std::move(folder)), job_(job) {}

int32_t CPdfToHtmlCallback::GetInputFile(std::string& path) {
  job_->GetSourceFile(path);
  sourcePath_ = path;
  return 1;
}

int32_t CPdfToHtmlCallback::GetOutputFile(std::string& path) {
  // An empty folder string also gives 0.
  if (folder_.empty() || !IsDirectory(folder_)) return 0;
  const size_t slash = sourcePath_.rfind('/');
  std::string name = slash == std::string::npos ? sourcePath_ : sourcePath_.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  // Only the last dot is cut: "/in/Report.v2.pdf" gives "<folder>/Report.v2.html".
  htmlPath_ = JoinPath(folder_, CutAtCharacterBoundary(name, kLongestBase) + ".html");
  path = htmlPath_;
  return 1;
}

int32_t CPdfToHtmlCallback::SetPageCount(int32_t pages) {
  pageCount_ = pages;
  return 0;
}

int32_t CPdfToHtmlCallback::OnPage(int32_t page) {
  // For example, page 5 of 20 reports 25.
  if (pageCount_ != 0) job_->ReportProgress(page * 100 / pageCount_);
  return 0;
}

int32_t CPdfToHtmlCallback::IsTextMode() {
  ConversionSettings settings{};
  job_->GetSettings(settings);
  // Mode 0 (Text) answers 1; any other mode answers 0.
  return settings.conversionMode == 0 ? 1 : 0;
}

int32_t CPdfToHtmlCallback::IsSingleFile() {
  ConversionSettings settings{};
  job_->GetSettings(settings);
  // Only output format 1 (MOBI) asks for one HTML file.
  return settings.outputFormat == 1 ? 1 : 0;
}

int32_t CPdfToHtmlCallback::OnFileWritten(const std::string& path, EngineFile kind, int32_t error) {
  files_.push_back({path, kind, error});
  return 0;
}

int32_t CPdfToHtmlCallback::WriteError() const {
  for (const WrittenFile& file : files_)
    if (file.error != 0) return file.error;
  return 0;
}

EngineFiles CPdfToHtmlCallback::FramesLayout() const {
  EngineFiles files;
  for (const WrittenFile& file : files_) {
    switch (file.kind) {
      case EngineFile::kFrameset:
        // Later entries of the same kind replace earlier ones, while images accumulate in
        // reporting order.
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

std::string CPdfToHtmlCallback::SingleFile() const {
  for (const WrittenFile& file : files_)
    if (file.kind == EngineFile::kSingleFile) return file.path;
  return {};
}
