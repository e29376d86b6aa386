#include "core/CPdfToHtmlCallback.h"

#include "core/Folders.h"
#include "platform/FileSystem.h"

CPdfToHtmlCallback::CPdfToHtmlCallback(IEBookConverterCallback* job, int32_t epubLayout)
    : job_(job), epubLayout_(epubLayout) {}

int32_t CPdfToHtmlCallback::GetInputFile(std::string& path) {
  job_->GetSourceFile(path);
  sourcePath_ = path;
  return 1;
}

int32_t CPdfToHtmlCallback::GetOutputFile(std::string& path) {
  std::string folder;
  if (GetScratchFolder(folder) && epubLayout_ != 0) {
    folder = JoinPath(folder, "OEBPS");
    CreateFolder(folder);
  }
  if (folder.empty() || !IsDirectory(folder)) return 0;

  const size_t slash = sourcePath_.rfind('/');
  std::string name = slash == std::string::npos ? sourcePath_ : sourcePath_.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  htmlPath_ = JoinPath(folder, name + ".html");
  path = htmlPath_;
  return 1;
}

int32_t CPdfToHtmlCallback::SetPageCount(int32_t pages) {
  pageCount_ = pages;
  return 0;
}

int32_t CPdfToHtmlCallback::OnPage(int32_t page) {
  if (pageCount_ != 0) job_->ReportProgress(page * 100 / pageCount_);
  return 0;
}

int32_t CPdfToHtmlCallback::IsTextMode() {
  ConversionSettings settings{};
  job_->GetSettings(settings);
  return settings.conversionMode == 0 ? 1 : 0;
}

int32_t CPdfToHtmlCallback::IsSingleFile() {
  ConversionSettings settings{};
  job_->GetSettings(settings);
  return settings.outputFormat == 1 ? 1 : 0;
}
