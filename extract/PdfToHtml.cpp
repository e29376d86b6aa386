#include "extract/PdfToHtml.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <ostream>
#include <streambuf>

#include "core/Folders.h"
#include "extract/EngineOptions.h"
#include "extract/PageContentDump.h"
#include "reflow/CReflow.h"
#include "reflow/FlowHtmlPrinter.h"

namespace {

MessageHook g_messageHook = nullptr;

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

// Hands what is written to it to the message hook, in pieces that fit the hook's buffer.
class CHookStreamBuf : public std::streambuf {
 public:
  ~CHookStreamBuf() override { sync(); }

 protected:
  int overflow(int c) override {
    if (c != traits_type::eof()) xsputn(reinterpret_cast<const char*>(&c), 1);
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    pending_.append(s, static_cast<size_t>(n));
    if (pending_.size() >= kPiece) sync();
    return n;
  }
  int sync() override {
    for (size_t at = 0; at < pending_.size(); at += kPiece) {
      EmitMessage("%s", pending_.substr(at, kPiece).c_str());
    }
    pending_.clear();
    return 0;
  }

 private:
  static constexpr size_t kPiece = 900;
  std::string pending_;
};

// A flow sink that keeps nothing: what "--flow -q" measures is the reflow alone.
class CDiscardFlow : public IFlowSink {
 public:
  void BeginFlow(const DocumentContent&) override {}
  void AddBlock(FlowBlock&&) override {}
  void EndFlow(const FlowSummary&) override {}
};

int RunExtraction(std::vector<std::string>& args) {
  ExtractionRequest request;
  EngineOptions& options = request.options;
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
  request.pdfPath = args[1];
  request.workers = options.workers;
  // With -q the page content is built and thrown away: what a benchmark of its cost wants.
  CPageContentDump dump(options.quiet);
  request.conversionMode = options.pictureMode ? 1 : 0;
  if (!options.pictureFolder.empty()) {
    dump.SetPictureFolder(options.pictureFolder);
    request.wantCover = true;
  }
  if (options.pageContent) {
    request.pageContent = &dump;
    const ExtractionOutcome outcome = ExtractPdf(request, nullptr);
    if (outcome.cover) dump.WritePicture("cover", *outcome.cover);
    return outcome.result;
  }
  if (options.flow) {
    // The reflowed flow as HTML through the message hook; with -q it is built and dropped.
    CHookStreamBuf hookBuffer;
    std::ostream flowText(&hookBuffer);
    FlowHtmlPrinter printer(flowText);
    CDiscardFlow discard;
    ReflowOptions reflowOptions;  // as a book job has them
    reflowOptions.wordListCacheFolder = WordListCacheFolder();
    CReflow reflow(options.quiet ? static_cast<IFlowSink*>(&discard) : &printer, reflowOptions);
    request.pageContent = &reflow;
    const int result = ExtractPdf(request, nullptr).result;
    flowText.flush();
    return result;
  }
  if (options.alsoPageContent) request.pageContent = &dump;
  request.htmlBase = BaseName(args);
  return ExtractPdf(request, nullptr).result;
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
  // The core's diagnostics also come from the workers of a long document's extraction.
  static std::mutex hookMutex;
  std::lock_guard lock(hookMutex);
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

int ExtractionMain(std::vector<std::string> args) { return RunExtraction(args); }

int ExtractionMain(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  return ExtractionMain(std::move(args));
}
