#include "extract/ExtractPdf.h"

#include <Catalog.h>
#include <Error.h>
#include <ErrorCodes.h>
#include <GlobalParams.h>
#include <PDFDoc.h>
#include <goo/GooString.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "core/StopFlag.h"
#include "extract/DocumentContentReader.h"
#include "extract/DocumentInfo.h"
#include "extract/FanOutOutputDev.h"
#include "extract/FetchCache.h"
#include "extract/FontCache.h"
#include "extract/HtmlOutputDev.h"
#include "extract/PageContentOutputDev.h"
#include "extract/PageDirectory.h"
#include "extract/PageDisplay.h"
#include "extract/PageRenderer.h"
#include "extract/PageWorkers.h"
#include "extract/PdfFile.h"
#include "extract/PdfToHtml.h"

namespace {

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

std::string StripFolder(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The HTML writer for a request, or null when the request does not ask for HTML or its files
// could not be made.
std::unique_ptr<HtmlOutputDev> MakeHtmlWriter(const ExtractionRequest& request, PDFDoc* doc,
                                              const EngineOptions& options,
                                              IExtractionProgress* progress) {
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
  if (info.title.empty()) info.title = StripFolder(request.htmlBase);

  std::string charset =
      options.textEncoding.empty() ? globalParams->getTextEncodingName() : options.textEncoding;
  if (charset == "Latin1") charset = "ISO-8859-1";

  Catalog* catalog = doc->getCatalog();
  Object* outline = catalog ? catalog->getOutline() : nullptr;
  const bool hasOutline = outline && outline->isDict();
  auto writer = std::make_unique<HtmlOutputDev>(request.htmlBase, info, charset, hasOutline,
                                                options, globalParams->getTextEncoding(), progress);
  if (!writer->IsReady()) writer.reset();
  return writer;
}

// Displays pages first..last through `display` and hands each to the page-content device
// `content` (when given) once it is whole. Returns the number of pages done; a stop ends the run,
// and a page cut short by it went to no consumer. `firstPagePicture`, when given, receives the
// first page's picture when that page is one picture.
int DisplayPages(CPageDisplay& display, CPageContentOutputDev* content,
                 const EngineOptions& options, IExtractionProgress* progress, bool& stopped,
                 std::shared_ptr<const ContentImageData>* firstPagePicture) {
  int done = 0;
  for (int page = options.firstPage; page <= options.lastPage; ++page) {
    if (ExtractionStopRequested(progress)) {
      stopped = true;
      break;
    }
    display.Show(page, &ExtractionStopRequested, progress);
    if (ExtractionStopRequested(progress)) {
      stopped = true;
      break;
    }
    if (content) {
      content->DeliverPage();
      if (page == 1 && firstPagePicture) *firstPagePicture = content->PagePicture();
    }
    ++done;
    if (progress) progress->OnPageDone(page);
  }
  return done;
}

}  // namespace

bool ExtractionStopRequested(void* progress) {
  if (g_stopFlag.load(std::memory_order_relaxed) != 0) return true;
  return progress && static_cast<IExtractionProgress*>(progress)->StopRequested();
}

ExtractionOutcome ExtractPdf(const ExtractionRequest& request, IExtractionProgress* progress) {
  ExtractionOutcome outcome;
  EngineOptions& options = g_engineOptions;
  options = request.options;

  globalParams = std::make_unique<GlobalParams>();
  setErrorCallback(&CoreErrorRouter);
  if (options.quiet) globalParams->setErrQuiet(true);

  struct CoreReleaser {
    ~CoreReleaser() { globalParams.reset(); }
  } releaseCore;

  if (!options.textEncoding.empty()) {
    globalParams->setTextEncoding(options.textEncoding.c_str());
    if (!globalParams->getTextEncoding()) {
      outcome.result = kExtractionUnknownEncoding;
      return outcome;
    }
  }

  std::unique_ptr<PDFDoc> doc = OpenPdfDocument(request.pdfPath, options);
  if (!doc || !doc->isOk()) {
    outcome.result = kExtractionOpenFailed;
    outcome.passwordRefused = doc && doc->getErrorCode() == errEncrypted;
    return outcome;
  }
  if (!doc->okToCopy()) {
    outcome.result = kExtractionCopyForbidden;
    return outcome;
  }

  // Every font of the document is made once, for all the pages that use it; the cache goes
  // before the document does.
  CFontCache fontCache(doc->getXRef());
  CFontCacheScope fontScope(&fontCache);
  // Dictionaries and arrays fetched again come parsed from here, the same way.
  CFetchCache fetchCache(doc->getXRef());
  CFetchCacheScope fetchScope(&fetchCache);

  options.zoom = std::clamp(options.zoom, 0.5, 3.0);
  options.rawOrder = options.complexMode;

  const int pageCount = doc->getNumPages();
  outcome.pageCount = pageCount;
  if (options.firstPage < 1) options.firstPage = 1;
  if (options.lastPage < 1 || options.lastPage > pageCount) options.lastPage = pageCount;

  const bool html = !request.htmlBase.empty();
  if (html) EmitStreamMessage(stdout, "total_pages:%d\r\n", pageCount);
  if (progress) progress->OnPageCount(pageCount);

  std::unique_ptr<HtmlOutputDev> writer =
      html ? MakeHtmlWriter(request, doc.get(), options, progress) : nullptr;
  if (writer) writer->SetStopCheck(&ExtractionStopRequested, progress);

  CPageDirectory directory;
  // Pages become pictures only through the page content; the renderer starts on first use.
  CPageRenderer renderer(doc.get(), &ExtractionStopRequested, progress);
  std::unique_ptr<CPageContentOutputDev> content;
  const ConversionMode mode =
      request.conversionMode == kConversionPicture ? kConversionPicture : kConversionText;
  bool parallel = false;
  if (request.pageContent) {
    directory.Build(doc.get());
    request.pageContent->BeginDocument(ReadDocumentContent(doc.get(), request.pdfPath, directory));
    // The page content of a long document alone comes from several workers when asked for.
    const int pages = options.lastPage - options.firstPage + 1;
    if (!writer && request.workers > 1 && pages > kWorkerMinPages) {
      CPageWorkers workers(request.pdfPath, options, mode, doc.get(), &directory, request.workers);
      outcome.pagesDone =
          workers.Run(options.firstPage, options.lastPage, request.pageContent, progress,
                      outcome.stopped, request.wantCover ? &outcome.cover : nullptr);
      parallel = true;
    }
  }
  if (request.pageContent && !parallel) {
    // With the HTML writer on the same run, the writer reads past inline images.
    content = std::make_unique<CPageContentOutputDev>(request.pageContent, doc.get(), &directory,
                                                      !writer);
    content->SetStopCheck(&ExtractionStopRequested, progress);
    content->SetConversion(mode, &renderer);
  }

  std::vector<OutputDev*> devices;
  if (writer) devices.push_back(writer.get());
  if (content) devices.push_back(content.get());
  if (!devices.empty()) {
    CFanOutOutputDev fanOut(devices);
    OutputDev* device = devices.size() == 1 ? devices.front() : &fanOut;
    CPageDisplay display(doc.get(), device, content.get());
    outcome.pagesDone = DisplayPages(display, content.get(), options, progress, outcome.stopped,
                                     request.wantCover ? &outcome.cover : nullptr);
    if (writer && !options.xmlMode) writer->WriteOutline(doc->getCatalog(), &display.Walker());
  }
  outcome.htmlText = writer && writer->WroteText();
  writer.reset();  // closes the HTML files
  content.reset();
  // The cover: a first page that is one picture gives it; any other is rendered.
  if (request.wantCover && !outcome.cover && !outcome.stopped && pageCount > 0) {
    outcome.cover = renderer.Render(1, CPageRenderer::kPagePixels, CPageRenderer::Fit::Height,
                                    CPageRenderer::Encoding::Jpeg);
  }
  if (request.pageContent) request.pageContent->EndDocument();
  return outcome;
}
