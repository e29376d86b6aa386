/*
 * Implements the callback a book maker calls: each getter hands back what the test chose, and each
 * report is appended to or stored in public members that the test reads afterwards.
 */
#include "tests/testsupport/RecordingJob.h"

#include <filesystem>
#include <system_error>
#include <utility>

RecordingJob::RecordingJob(std::string sourcePath, std::string folder, ConversionSettings chosen)
    : source(std::move(sourcePath)), outputFolder(std::move(folder)), settings(std::move(chosen)) {}

HRESULT RecordingJob::GetSourceFile(std::string& path) {
  path = source;
  return S_OK;
}

HRESULT RecordingJob::ReportProgress(int32_t percent) {
  progress.push_back(percent);
  // The percent is appended first, so onProgress already finds it as progress.back().
  if (onProgress) onProgress(percent);
  return S_OK;
}

HRESULT RecordingJob::GetSettings(ConversionSettings& out) {
  out = settings;
  return S_OK;
}

HRESULT RecordingJob::GetOutputFolder(std::string& folder) {
  std::error_code ec;
  // Made on each request, parents included; ec is not checked, so S_OK is returned even when
  // creation fails.
  std::filesystem::create_directories(outputFolder, ec);
  folder = outputFolder;
  return S_OK;
}

HRESULT RecordingJob::ReportOutputFile(const std::string& path) {
  books.push_back(path);
  return S_OK;
}

HRESULT RecordingJob::ReportFailureDetail(const std::string& text) {
  details.push_back(text);
  return S_OK;
}

HRESULT RecordingJob::ReportPageCount(int32_t count) {
  pages = count;
  return S_OK;
}
