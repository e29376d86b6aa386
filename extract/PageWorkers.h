// The page content of a long document from several workers at once. Each worker has a document
// object of its own (the first one the engine's, the others opened here), with its own page
// walk, link directory and font cache, and takes the next page nobody has taken; the pages reach
// the sink in page order on the calling thread, so the sink receives exactly what one worker
// would have handed it (each prepared by the sink's PreparePage on the worker that made it).
// Workers run at most kPagesAheadPerWorker pages per worker ahead of the sink and wait when it is
// behind, so memory does not grow with the page count.
//
// Run() is called on the thread that runs the extraction, and that thread is the first worker:
// whenever the page the sink needs next is not made yet, it makes the next free page itself
// instead of waiting, so n workers are n busy threads (the calling one and n - 1 started here),
// which seldom have to wake each other: a wake-up of a thread asleep on another core is costly,
// and one for every page made a third of a conversion's processor time on a two-core machine. It
// starts the other workers and joins them before it returns. The progress interface is asked and
// told on that thread only, pages counted in order as the sink receives them; the other workers
// learn of a stop through the stop flag and through the run's own flag, set when the progress
// asks for one. A worker that cannot open the document takes no pages and the others do its
// share.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "extract/EngineOptions.h"
#include "extract/ExtractPdf.h"
#include "extract/PageContentOutputDev.h"
#include "extract/PageTreeWalker.h"
#include "extract/PdfFile.h"
#include "reflow/PageContent.h"

class CPageDirectory;
class PDFDoc;

class CPageWorkers {
 public:
  static constexpr int kPagesAheadPerWorker = 4;
  static constexpr int kMaxWorkers = 64;

  // `doc` (already open) and `pages` (its directory) go to the first worker; the others open
  // `pdfPath` with the options' passwords themselves. `mode`: what pages that are pictures give.
  CPageWorkers(const std::string& pdfPath, const EngineOptions& options, ConversionMode mode,
               PDFDoc* doc, const CPageDirectory* pages, int workers);
  ~CPageWorkers();
  CPageWorkers(const CPageWorkers&) = delete;
  CPageWorkers& operator=(const CPageWorkers&) = delete;

  // Hands pages first..last to `sink`; returns the number of pages done, and sets `stopped` when
  // a stop ended the run. `firstPagePicture`, when given, receives page 1's picture when that
  // page is one picture.
  int Run(int first, int last, IPageContentSink* sink, IExtractionProgress* progress, bool& stopped,
          std::shared_ptr<const ContentImageData>* firstPagePicture = nullptr);

  // The most pages that were taken by workers and not yet handed to the sink at any one time.
  int MostPagesAhead() const { return mostAhead_; }

 private:
  struct Slot {
    bool done = false;     // the page was displayed (or cut short)
    bool stopped = false;  // a stop cut it short
    bool hasPage = false;  // it went to the sink (a page the core cannot load does not)
    PageContent page;
    std::shared_ptr<const ContentImageData> picture;  // the page as one picture
  };

  class CMaker;
  // The pages a started worker makes, until none is left.
  void Work(int worker);
  // The next page for a worker; 0 when there is none left or the run ends. With `wait`, waits
  // while the workers are as far ahead of the sink as they may go; without, returns 0 then.
  int Claim(bool wait);
  static bool Stopping(void* self);
  // Stopping, or a stop asked through the run's progress interface (the calling thread's check).
  static bool StoppingOrAsked(void* self);

  std::string pdfPath_;
  EngineOptions options_;
  ConversionMode mode_;
  PDFDoc* firstDoc_;
  const CPageDirectory* firstPages_;
  int pageCount_;
  int workers_;

  IPageContentSink* sink_ = nullptr;         // of the run; workers call only its PreparePage
  IExtractionProgress* progress_ = nullptr;  // of the run; asked on the calling thread only
  std::mutex mutex_;
  std::condition_variable pageReady_;  // the sink's thread waits for the page it needs next
  std::condition_variable room_;       // workers wait for the sink to catch up
  std::vector<Slot> window_;           // page p in slot p % size
  CFoundPages found_;                  // the page objects the workers' walks have read
  int last_ = 0;
  int nextClaim_ = 0;
  int nextDelivery_ = 0;
  int mostAhead_ = 0;
  std::atomic<bool> abandon_{false};
};
