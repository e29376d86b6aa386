#include "extract/PdfToHtml.h"

#include <Catalog.h>
#include <Error.h>
#include <GlobalParams.h>
#include <PDFDoc.h>
#include <goo/GooString.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "core/StopFlag.h"
#include "extract/DocumentInfo.h"
#include "extract/EngineOptions.h"
#include "extract/HtmlOutputDev.h"
#include "extract/PageTreeWalker.h"

namespace {

MessageHook g_messageHook = nullptr;
IPDFtoHtmlCallback* g_callback = nullptr;
int g_lastResult = -1;

// Turns the two messages that matter into callback calls.
void CallbackRouter(int32_t errorFlag, const char* text) {
  if (errorFlag != 0 || !g_callback || !text) return;
  constexpr char kTotal[] = "total_pages:";
  constexpr char kPage[] = "Page-";
  if (std::strncmp(text, kTotal, sizeof kTotal - 1) == 0) {
    g_callback->SetPageCount(std::atoi(text + sizeof kTotal - 1));
  } else if (std::strncmp(text, kPage, sizeof kPage - 1) == 0) {
    g_callback->OnPage(std::atoi(text + sizeof kPage - 1));
  }
}

const char* CategoryName(ErrorCategory category) {
  switch (category) {
    case errSyntaxWarning:
      return "Syntax Warning";
    case errSyntaxError:
      return "Syntax Error";
    case errConfig:
      return "Config Error";
    case errCommandLine:
      return "Command Line Error";
    case errIO:
      return "I/O Error";
    case errNotAllowed:
      return "Permission Error";
    case errUnimplemented:
      return "Unimplemented Feature";
    case errInternal:
      return "Internal Error";
  }
  return "Error";
}

// The core's diagnostics go to the error stream, that is, to the hook with the error flag.
void CoreErrorRouter(ErrorCategory category, Goffset pos, const char* message) {
  if (globalParams && globalParams->getErrQuiet()) return;
  if (pos >= 0) {
    EmitStreamMessage(stderr, "%s (%lld): %s\n", CategoryName(category),
                      static_cast<long long>(pos), message);
  } else {
    EmitStreamMessage(stderr, "%s: %s\n", CategoryName(category), message);
  }
}

void PrintUsage() {
  EmitStreamMessage(stderr, "folioport-extract version 1.0\n");
  EmitStreamMessage(stderr, "Usage: folioport-extract [options] <PDF-file> [<html-file>]\n");
  for (const std::string& line : EngineOptionUsageLines()) {
    EmitStreamMessage(stderr, "%s", line.c_str());
  }
}

bool EndsWith(const std::string& text, const char* suffix) {
  size_t n = std::strlen(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

std::string StripFolder(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The prefix of every output file name.
std::string BaseName(const std::vector<std::string>& args) {
  if (args.size() == 3) {
    const std::string& out = args[2];
    if (EndsWith(out, ".html") || EndsWith(out, ".HTML")) return out.substr(0, out.size() - 5);
    return out;
  }
  const std::string& pdf = args[1];
  if (EndsWith(pdf, ".pdf") || EndsWith(pdf, ".PDF")) return pdf.substr(0, pdf.size() - 4);
  return pdf;
}

std::string ModuleFileName() {
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string("folioport");
}

int RunExtraction(std::vector<std::string>& args) {
  EngineOptions& options = g_engineOptions;
  options = EngineOptions{};
  const bool parsed = ParseEngineOptions(args, options);
  if (options.complexMode || options.xmlMode || options.toStdout) {
    EmitStreamMessage(stderr, "The options -c, -xml and -stdout are not supported\n");
    PrintUsage();
    return kExtractionUsage;
  }
  if (!parsed || args.size() < 2 || options.printHelp || options.printHelpLong ||
      options.printVersion) {
    PrintUsage();
    return kExtractionUsage;
  }

  globalParams = std::make_unique<GlobalParams>();
  setErrorCallback(&CoreErrorRouter);
  if (options.quiet) globalParams->setErrQuiet(true);

  struct CoreReleaser {
    ~CoreReleaser() { globalParams.reset(); }
  } releaseCore;

  if (!options.textEncoding.empty()) {
    globalParams->setTextEncoding(options.textEncoding.c_str());
    if (!globalParams->getTextEncoding()) return kExtractionUnknownEncoding;
  }
  const UnicodeMap* textMap = globalParams->getTextEncoding();

  std::optional<GooString> ownerPassword, userPassword;
  if (!options.ownerPassword.empty()) ownerPassword.emplace(options.ownerPassword);
  if (!options.userPassword.empty()) userPassword.emplace(options.userPassword);
  // Only a regular file is opened: a pipe or a device would block the open or never end.
  struct stat input;
  if (::stat(args[1].c_str(), &input) != 0 || !S_ISREG(input.st_mode)) return kExtractionOpenFailed;
  auto doc =
      std::make_unique<PDFDoc>(std::make_unique<GooString>(args[1]), ownerPassword, userPassword);
  ownerPassword.reset();
  userPassword.reset();
  if (!doc->isOk()) return kExtractionOpenFailed;
  if (!doc->okToCopy()) return kExtractionCopyForbidden;

  const std::string base = BaseName(args);

  options.zoom = std::clamp(options.zoom, 0.5, 3.0);
  options.rawOrder = options.complexMode;

  const int pageCount = doc->getNumPages();
  if (options.firstPage < 1) options.firstPage = 1;
  if (options.lastPage < 1 || options.lastPage > pageCount) options.lastPage = pageCount;

  EmitStreamMessage(stdout, "total_pages:%d\r\n", pageCount);

  HtmlDocumentInfo info;
  Object infoDict = doc->getDocInfo();
  if (infoDict.isDict()) {
    Dict* dict = infoDict.getDict();
    info.title = ReadInfoString(dict, "Title").value_or(std::string());
    info.author = ReadInfoString(dict, "Author");
    info.keywords = ReadInfoString(dict, "Keywords");
    info.subject = ReadInfoString(dict, "Subject");
    info.date = ConvertInfoDate(dict, "ModDate");
    if (!info.date) info.date = ConvertInfoDate(dict, "CreationDate");
  }
  // Without a title of its own the book is named after its file, not after the scratch path.
  if (info.title.empty()) info.title = StripFolder(base);

  std::string charset =
      options.textEncoding.empty() ? globalParams->getTextEncodingName() : options.textEncoding;
  if (charset == "Latin1") charset = "ISO-8859-1";

  Catalog* catalog = doc->getCatalog();
  Object* outline = catalog ? catalog->getOutline() : nullptr;
  const bool hasOutline = outline && outline->isDict();
  {
    HtmlOutputDev device(base, info, charset, hasOutline, options, textMap);
    if (device.IsReady()) {
      // Pages come from our own walk of the page tree and are released after display; pages
      // the walk cannot show as the core would (annotations that draw, a damaged tree) are
      // left to the core.
      PageTreeWalker walker(doc.get());
      bool walking = true;
      for (int page = 1; page <= options.lastPage; ++page) {
        if (page >= options.firstPage && g_stopFlag.load(std::memory_order_relaxed) != 0) break;
        WalkedPage walked;
        walking = walking && walker.Next(walked);
        if (page < options.firstPage) continue;
        if (!walking || !DisplayWalkedPage(doc.get(), &device, walked)) {
          doc->displayPage(&device, page, 72, 72, 0, true, false, true);
        }
      }
      if (!options.xmlMode) device.WriteOutline(catalog, &walker);
    }
  }
  return kExtractionDone;
}

}  // namespace

void SetMessageHook(MessageHook hook) { g_messageHook = hook; }
MessageHook GetMessageHook() { return g_messageHook; }

namespace {

// Formats into a buffer of `Size` bytes (longer text is cut) and hands it to the hook.
template <std::size_t Size>
int EmitFormatted(int errorFlag, const char* format, va_list args) {
  char buffer[Size];
  std::vsnprintf(buffer, sizeof buffer, format, args);
  if (g_messageHook) g_messageHook(errorFlag, buffer);
  return static_cast<int>(std::strlen(buffer));
}

}  // namespace

int EmitMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int length = EmitFormatted<1024>(0, format, args);
  va_end(args);
  return length;
}

int EmitErrorMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int length = EmitFormatted<1024>(1, format, args);
  va_end(args);
  return length;
}

int EmitStreamMessage(std::FILE* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int length = EmitFormatted<102>(stream == stderr ? 1 : 0, format, args);
  va_end(args);
  return length;
}

int LastExtractionResult() { return g_lastResult; }

void ReportEngineFile(const std::string& path, EngineFile kind, int error) {
  if (g_callback) g_callback->OnFileWritten(path, kind, error);
}

int ExtractionMain(std::vector<std::string> args) {
  g_lastResult = RunExtraction(args);
  return g_lastResult;
}

int ExtractionMain(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  return ExtractionMain(std::move(args));
}

int32_t RunPdfToHtml(IPDFtoHtmlCallback* callback) {
  std::string input;
  callback->GetInputFile(input);
  const std::string module = ModuleFileName();
  std::string output;
  callback->GetOutputFile(output);
  std::vector<std::string> args = {module, input, output, "-enc", "UTF-8"};
  if (callback->IsSingleFile() != 0) args.emplace_back("-noframes");
  g_callback = callback;
  g_messageHook = &CallbackRouter;
  // Without an output path the files would land in whatever the current folder is.
  if (output.empty()) {
    g_lastResult = -1;
    g_callback = nullptr;
    return 1;
  }
  ExtractionMain(std::move(args));
  // The callback usually lives on its maker's stack: the router must not reach it after this.
  g_callback = nullptr;
  return 1;
}
