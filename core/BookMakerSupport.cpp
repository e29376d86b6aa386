/*
 * Helpers the book makers run around one conversion: the checks before work starts, turning an
 * extraction outcome into a failure code, and placing the finished book. PrepareJob checks the
 * source with stat only, then clears day-old hidden ".part" files from the output folder.
 * CreateHiddenFile gives a book its hidden temporary name in that folder, and PlaceBook moves it
 * to a free visible name, copying through a second hidden file when the move crosses file systems.
 * ExtractForJob retries an open that refused the password without any password, and
 * FailureOfExtraction maps the outcome to the code shown to the user.
 */
#include "core/BookMakerSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/ConversionResult.h"
#include "core/Folders.h"
#include "core/IEBookConverter.h"
#include "core/ScratchFolder.h"
#include "platform/FileSystem.h"
#include "platform/Guid.h"

namespace {

// How often a book name taken between choosing and moving is chosen again.
constexpr int kNameAttempts = 100;

// The hidden name a book has while it is written: ".folioport-" + 8 hex digits + ".part".
constexpr std::string_view kPartPrefix = ".folioport-";
constexpr std::string_view kPartSuffix = ".part";
constexpr std::size_t kPartTagLength = 8;

// A day: a ".part" file older than that belongs to no running conversion.
constexpr std::time_t kStalePartAge = 24 * 60 * 60;

// Accepts only names of exactly 24 characters (11 for the prefix, 8 for the tag, 5 for the suffix)
// whose tag is lowercase hex, so ".folioport-0123abcd.part" passes, while "ABCD" in the tag or a
// 9-digit tag fails.
bool IsPartFileName(std::string_view name) {
  if (name.size() != kPartPrefix.size() + kPartTagLength + kPartSuffix.size() ||
      name.substr(0, kPartPrefix.size()) != kPartPrefix ||
      name.substr(name.size() - kPartSuffix.size()) != kPartSuffix)
    return false;
  for (char c : name.substr(kPartPrefix.size(), kPartTagLength))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Copies into a file that must already exist, since `to` is opened without O_CREAT and is
// truncated; PlaceBook passes one that CreateHiddenFile made. Reads and writes interrupted by a
// signal are retried, and a short write continues from where it stopped.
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
  // A failed close of the target also makes the copy count as failed.
  if (out >= 0) ok = ::close(out) == 0 && ok;
  return ok;
}

}  // namespace

std::string BookFileNamePart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Only the name part is searched for the dot, so "a.pdf/notes" is false, while "Report.PDF" and
// the bare name ".pdf" are true.
bool HasPdfExtension(const std::string& path) {
  const std::string name = BookFileNamePart(path);
  const std::size_t dot = name.rfind('.');
  return dot != std::string::npos && ::strcasecmp(name.c_str() + dot, ".pdf") == 0;
}

ExtractionRequest JobExtractionRequest(const std::string& source,
                                       const ConversionSettings& settings) {
  ExtractionRequest request;
  request.pdfPath = source;
  request.options.textEncoding = "UTF-8";
  request.options.userPassword = settings.password;
  request.options.ownerPassword = settings.password;
  request.workers = std::max(1, settings.pageWorkers);
  return request;
}

// When the password given is refused, the document is opened once more with none. That second
// outcome replaces the first unless it too is refused for a password, so a wrong password still
// yields the password-refused outcome of the first run.
ExtractionOutcome ExtractForJob(ExtractionRequest request, IExtractionProgress* progress) {
  ExtractionOutcome outcome = ExtractPdf(request, progress);
  const bool password =
      !request.options.userPassword.empty() || !request.options.ownerPassword.empty();
  if (outcome.result == kExtractionOpenFailed && outcome.passwordRefused && password) {
    request.options.userPassword.clear();
    request.options.ownerPassword.clear();
    // Nothing reached the consumers of the first run: the document did not open.
    const ExtractionOutcome plain = ExtractPdf(request, progress);
    if (!(plain.result == kExtractionOpenFailed && plain.passwordRefused)) outcome = plain;
  }
  return outcome;
}

// A refused password is told apart by whether one was given: an empty password means
// E_PDF_PASSWORD_NEEDED, any other means E_PDF_WRONG_PASSWORD.
HRESULT FailureOfExtraction(const ExtractionOutcome& outcome, const std::string& password) {
  switch (outcome.result) {
    case kExtractionDone:
      return S_OK;
    case kExtractionOpenFailed:
      if (outcome.passwordRefused)
        return password.empty() ? E_PDF_PASSWORD_NEEDED : E_PDF_WRONG_PASSWORD;
      return E_PDF_OPEN_FAILED;
    case kExtractionCopyForbidden:
      return E_PDF_COPY_FORBIDDEN;
    default:
      return E_EXTRACTION_FAILED;
  }
}

HRESULT PrepareJob(IEBookConverterCallback* job, const std::string& source,
                   std::string& outputFolder) {
  std::string detail;
  HRESULT result = CheckSourceFile(source, detail);
  // The folder is fetched even when the source check failed, so `outputFolder` is always filled.
  // `detail` only ever comes from the source check.
  job->GetOutputFolder(outputFolder);
  if (result == S_OK) result = CheckOutputFolder(outputFolder);
  if (result != S_OK) {
    if (!detail.empty()) job->ReportFailureDetail(detail);
    return result;
  }
  // What killed conversions left in the output folder goes first, so it never piles up.
  RemoveStalePartFiles(outputFolder);
  return S_OK;
}

HRESULT CreateJobScratch(IEBookConverterCallback* job, CScratchFolder& scratch) {
  if (scratch.Create()) return S_OK;
  job->ReportFailureDetail(SystemErrorText(scratch.Error()) + " (" + scratch.Parent() + ")");
  return E_WORK_FILES_NOT_WRITTEN;
}

HRESULT CheckSourceFile(const std::string& source, std::string& detail) {
  detail.clear();
  struct stat info;
  // stat follows links, so a missing target needs lstat to tell a dangling link from a missing
  // path. A plain missing path gets no detail, and PrepareJob then reports none.
  if (::stat(source.c_str(), &info) != 0) {
    const int error = errno;
    struct stat link;
    if (error == ENOENT && ::lstat(source.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
      detail = "it is a symbolic link to something that does not exist";
    else if (error != ENOENT)
      detail = SystemErrorText(error);
    return E_SOURCE_MISSING;
  }
  if (!S_ISREG(info.st_mode)) {
    if (S_ISDIR(info.st_mode))
      detail = "it is a folder";
    else if (S_ISFIFO(info.st_mode))
      detail = "it is a pipe";
    else if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
      detail = "it is a device";
    else
      detail = "it is a socket or other special file";
    return E_SOURCE_NOT_A_FILE;
  }
  if (LiesInMakerFolder(source)) return E_SOURCE_IN_DATA_FOLDER;
  return S_OK;
}

HRESULT CheckOutputFolder(const std::string& folder) {
  return LiesInMakerFolder(folder) ? E_OUTPUT_IN_DATA_FOLDER : S_OK;
}

int RemoveStalePartFiles(const std::string& folder, std::time_t now) {
  // The output folder may well be reached through a link (a documents folder elsewhere); what
  // is removed inside it is judged without following any.
  const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) return 0;
  std::vector<std::string> names;
  // fdopendir takes over the descriptor it is given and closedir closes it, hence the dup, which
  // keeps folderFd open for fstatat and unlinkat. Names are gathered first, so nothing is removed
  // while the directory is being read.
  if (DIR* dir = ::fdopendir(::dup(folderFd))) {
    while (const dirent* entry = ::readdir(dir))
      if (IsPartFileName(entry->d_name)) names.emplace_back(entry->d_name);
    ::closedir(dir);
  }
  int removed = 0;
  for (const std::string& name : names) {
    struct stat info;
    // The modification time must be strictly older than a day before now: with now at 100000 the
    // limit is 13600, so mtime 13599 goes and 13600 stays.
    if (::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(info.st_mode) && info.st_mtime < now - kStalePartAge &&
        ::unlinkat(folderFd, name.c_str(), 0) == 0)
      ++removed;
  }
  ::close(folderFd);
  return removed;
}

std::string SystemErrorText(int error) { return std::strerror(error); }

// O_EXCL means an existing file is never taken over. Only a clash (EEXIST) leads to another try,
// at most 10 in all; any other error returns "" at once.
std::string CreateHiddenFile(const std::string& folder) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    std::string path = JoinPath(folder, std::string(kPartPrefix) +
                                            FormatGuid(CreateGuid()).substr(0, kPartTagLength) +
                                            std::string(kPartSuffix));
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) break;
  }
  return {};
}

// A move refused with EXDEV switches once to a hidden copy beside the target, and that step uses
// up no try. Once the copy is moved, the original is unlinked. A failure whose target still does
// not exist is no clash and ends the loop.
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
