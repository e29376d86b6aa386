#include "core/BookMakerSupport.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>

#include "core/ConversionResult.h"
#include "core/Folders.h"
#include "platform/FileSystem.h"
#include "platform/Guid.h"

namespace {

// How often a book name taken between choosing and moving is chosen again.
constexpr int kNameAttempts = 100;

bool CopyFileContents(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  int out = ::open(to.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  bool ok = out >= 0;
  char buffer[1 << 16];
  while (ok) {
    ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    for (ssize_t done = 0; ok && done < n;) {
      ssize_t written = ::write(out, buffer + done, static_cast<std::size_t>(n - done));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0)
        ok = false;
      else
        done += written;
    }
  }
  ::close(in);
  if (out >= 0) ok = ::close(out) == 0 && ok;
  return ok;
}

}  // namespace

std::string BookFileNamePart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool HasPdfExtension(const std::string& path) {
  const std::string name = BookFileNamePart(path);
  const std::size_t dot = name.rfind('.');
  return dot != std::string::npos && ::strcasecmp(name.c_str() + dot, ".pdf") == 0;
}

HRESULT FailureOfExtraction(int extractionResult) {
  switch (extractionResult) {
    case kExtractionDone:
      return S_OK;
    case kExtractionOpenFailed:
      return E_PDF_OPEN_FAILED;
    case kExtractionCopyForbidden:
      return E_PDF_COPY_FORBIDDEN;
    default:
      return E_EXTRACTION_FAILED;
  }
}

std::string CreateHiddenFile(const std::string& folder) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    std::string path =
        JoinPath(folder, ".folioport-" + FormatGuid(CreateGuid()).substr(0, 8) + ".part");
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) break;
  }
  return {};
}

std::string PlaceBook(const std::string& from, const std::string& folder, const std::string& base,
                      const std::string& extension) {
  std::string source = from;
  std::string copied;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string book = MakeUniqueOutputPath(folder, base, extension);
    if (MoveNoReplace(source, book)) {
      if (!copied.empty()) ::unlink(from.c_str());
      return book;
    }
    if (errno == EXDEV && copied.empty()) {
      copied = CreateHiddenFile(folder);
      if (copied.empty() || !CopyFileContents(from, copied)) break;
      source = copied;
      --attempt;
    } else if (!PathExists(book)) {
      break;  // not a name taken meanwhile: the move itself cannot work
    }
  }
  if (!copied.empty()) ::unlink(copied.c_str());
  return {};
}
