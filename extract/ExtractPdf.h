// The extraction engine as a direct call: one pass of the PDF core over a document's pages feeds
// the consumers a request names — the HTML writer (HtmlOutputDev), a page-content sink, or
// both — and reports progress and reads the stop request through IExtractionProgress.
//
// Runs on the calling thread, which is also the one that talks to the consumers and the progress
// interface when the page content comes from several workers (ExtractionRequest::workers). Each
// document's fonts are made once for all its pages (extract/FontCache.h). The engine keeps its
// options, its image counter and its message hook in process-wide variables, so runs must never
// overlap: one thread at a time. Nothing throws; the outcome says what happened.
#pragma once

#include <cstdint>
#include <string>

#include "extract/EngineOptions.h"
#include "reflow/PageContent.h"

// How an extraction ended.
enum ExtractionResult : int {
  kExtractionDone = 0,             // also when stopped, or when an output file could not be made
  kExtractionUsage = 1,            // usage error, or help / version requested
  kExtractionUnknownEncoding = 2,  // "-enc" names no encoding the core knows; nothing written
  kExtractionCopyForbidden = 3,    // the document forbids copying text; nothing written
  kExtractionOpenFailed = 4,       // unreadable, not a PDF, or wrong password; nothing written
};

// The files the HTML writer makes, as it reports them.
enum class EngineFile : int32_t {
  kFrameset,    // frames layout: <base>.html
  kIndex,       // frames layout: <base>_ind.html
  kContent,     // frames layout: <base>s.html, the pages and the outline
  kSingleFile,  // single-file layout: <base>.html
  kImage,       // a JPEG copied out of the PDF: <base>-<page>_<n>.jpg
};

// Told about the run as it goes, on the extracting thread.
class IExtractionProgress {
 public:
  virtual ~IExtractionProgress() = default;
  // Once, when the document is open: its number of pages.
  virtual void OnPageCount(int pages) = 0;
  // After each page has gone to every consumer (its HTML is in the file).
  virtual void OnPageDone(int page) = 0;
  // Asked between pages and while a page is drawn and assembled; true ends the run, and the
  // page in hand is given to no consumer. The process-wide stop flag (core/StopFlag.h) is
  // honoured as well.
  virtual bool StopRequested() = 0;
  // For every file the HTML writer made, once it is closed (or could not be made): its path,
  // what it is, and 0 when every byte reached it, else the errno of the failure. This is the
  // list of the engine's files, so that nobody recognises them by their names.
  virtual void OnFileWritten(const std::string& /*path*/, EngineFile /*kind*/, int /*error*/) {}
};

struct ExtractionRequest {
  std::string pdfPath;
  // Pages, passwords, text encoding and the HTML writer's options ("-noframes", "-i", ...).
  EngineOptions options;
  // The HTML writer runs when this is set: the prefix of its file names (a path without ".html").
  std::string htmlBase;
  // Receives the document and its pages when set.
  IPageContentSink* pageContent = nullptr;
  // What the page content gives for pages that are pictures (0 text, 1 picture; see
  // ConversionMode in extract/PageContentOutputDev.h): a scan with an invisible text layer gives
  // its text, or its picture; in the picture mode, pages whose text has no usable Unicode
  // mapping are rendered as pictures as well. Scans without text are pictures in both.
  int conversionMode = 0;
  // Asks for a cover picture in the outcome.
  bool wantCover = false;
  // Workers that extract the page content at once when it is the only consumer and more than
  // kWorkerMinPages pages are asked for; the sink still receives the pages in order on the calling
  // thread, exactly as from one worker. A front end passes the cores it can give this document:
  // the machine's cores divided among the documents converted at the same time (1 while other
  // files wait for a core of their own).
  int workers = 1;
};

// Shorter documents are extracted by one worker whatever the request asks.
constexpr int kWorkerMinPages = 64;

struct ExtractionOutcome {
  ExtractionResult result = kExtractionDone;
  int pageCount = 0;  // of the document, once it is open
  int pagesDone = 0;  // pages that went to every consumer
  bool stopped = false;
  // With kExtractionOpenFailed: the document is encrypted and the passwords given (or none) do
  // not open it, as opposed to a damaged file, so a caller can ask for a password.
  bool passwordRefused = false;
  // The HTML writer wrote a page with visible text (its pictures are told by OnFileWritten).
  bool htmlText = false;
  // When asked for: the first page's picture when that page is one picture (a scan), else the
  // first page rendered as a JPEG about 1600 pixels high; null when it could not be made.
  std::shared_ptr<const ContentImageData> cover;
};

ExtractionOutcome ExtractPdf(const ExtractionRequest& request, IExtractionProgress* progress);

// The stop request of the running extraction: the stop flag or the progress interface's answer.
// `progress` is the IExtractionProgress (or null); in the shape the PDF core's abort callbacks
// take, so that drawing a long page can be cut short too.
bool ExtractionStopRequested(void* progress);
