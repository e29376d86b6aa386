#include "extract/PageWorkers.h"

#include <PDFDoc.h>
#include <goo/GooString.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "core/StopFlag.h"
#include "extract/FontCache.h"
#include "extract/PageContentOutputDev.h"
#include "extract/PageDirectory.h"
#include "extract/PageDisplay.h"
#include "extract/PageRenderer.h"

namespace {

// How often the sink's thread asks the progress interface for a stop while it waits for a page.
constexpr auto kStopPoll = std::chrono::milliseconds(20);

// Keeps the page a worker's device hands on, for the worker to pass to the sink's thread.
class CCapturedPage : public IPageContentSink {
 public:
  void BeginDocument(const DocumentContent&) override {}
  void AddPage(const PageContent& page) override {
    this->page = page;  // into the buffers of an earlier page, which keep their capacity
    taken = true;
  }
  // The device's page is swapped in, and the device goes on with this one's buffers (an earlier
  // page's, which keep their capacity) without a preparation of an earlier page held alive.
  void TakePage(PageContent& page) override {
    std::swap(this->page, page);
    page.prepared.reset();
    taken = true;
  }
  void EndDocument() override {}

  PageContent page;
  bool taken = false;
};

}  // namespace

CPageWorkers::CPageWorkers(const std::string& pdfPath, const EngineOptions& options,
                           ConversionMode mode, PDFDoc* doc, const CPageDirectory* pages,
                           int workers)
    : pdfPath_(pdfPath),
      options_(options),
      mode_(mode),
      firstDoc_(doc),
      firstPages_(pages),
      pageCount_(doc->getNumPages()),
      workers_(std::clamp(workers, 1, kMaxWorkers)) {}

CPageWorkers::~CPageWorkers() = default;

bool CPageWorkers::Stopping(void* self) {
  return g_stopFlag.load(std::memory_order_relaxed) != 0 ||
         static_cast<CPageWorkers*>(self)->abandon_.load(std::memory_order_relaxed);
}

int CPageWorkers::Claim() {
  std::unique_lock lock(mutex_);
  const int ahead = static_cast<int>(window_.size());
  room_.wait(lock, [&] {
    return abandon_.load() || nextClaim_ > last_ || nextClaim_ < nextDelivery_ + ahead;
  });
  if (abandon_.load() || nextClaim_ > last_) return 0;
  mostAhead_ = std::max(mostAhead_, nextClaim_ + 1 - nextDelivery_);
  return nextClaim_++;
}

void CPageWorkers::Work(int worker) {
  // The first worker takes over the engine's document; the others open their own, whose
  // objects, page walk, directory and fonts are theirs alone.
  std::unique_ptr<PDFDoc> ownDoc;
  CPageDirectory ownPages;
  PDFDoc* doc = firstDoc_;
  const CPageDirectory* pages = firstPages_;
  if (worker > 0) {
    ownDoc = OpenPdfDocument(pdfPath_, options_);
    if (!ownDoc || !ownDoc->isOk() || ownDoc->getNumPages() != pageCount_) return;
    ownPages.Build(ownDoc.get());
    doc = ownDoc.get();
    pages = &ownPages;
  }
  CFontCache fonts(doc->getXRef());
  CFontCacheScope fontScope(&fonts);
  CCapturedPage captured;
  CPageRenderer renderer(doc, &CPageWorkers::Stopping, this);
  CPageContentOutputDev content(&captured, doc, pages, true);
  content.SetStopCheck(&CPageWorkers::Stopping, this);
  content.SetConversion(mode_, &renderer);
  CPageDisplay display(doc, &content, &content);
  for (int page; (page = Claim()) != 0;) {
    captured.taken = false;
    display.Show(page, &CPageWorkers::Stopping, this);
    bool stopped = Stopping(this);
    if (!stopped) {
      content.DeliverPage();
      stopped = Stopping(this);
    }
    // The sink's own work on the page that needs no other page runs here, beside the others.
    if (!stopped && captured.taken) sink_->PreparePage(captured.page);
    {
      std::lock_guard lock(mutex_);
      Slot& slot = window_[static_cast<size_t>(page) % window_.size()];
      slot.done = true;
      slot.stopped = stopped;
      slot.hasPage = captured.taken && !stopped;
      if (slot.hasPage) std::swap(slot.page, captured.page);
      slot.picture = stopped ? nullptr : content.PagePicture();
    }
    pageReady_.notify_one();
  }
}

int CPageWorkers::Run(int first, int last, IPageContentSink* sink, IExtractionProgress* progress,
                      bool& stopped, std::shared_ptr<const ContentImageData>* firstPagePicture) {
  window_.assign(static_cast<size_t>(kPagesAheadPerWorker * workers_), Slot{});
  sink_ = sink;
  last_ = last;
  nextClaim_ = nextDelivery_ = first;
  mostAhead_ = 0;
  abandon_ = false;

  // However the run ends, the workers are told and joined before it returns.
  struct Workers {
    CPageWorkers* run;
    std::vector<std::thread> threads;
    ~Workers() {
      {
        std::lock_guard lock(run->mutex_);
        run->abandon_ = true;
      }
      run->room_.notify_all();
      for (std::thread& thread : threads) thread.join();
    }
  } started{this, {}};
  std::vector<std::thread>& threads = started.threads;
  for (int worker = 0; worker < workers_; ++worker) {
    try {
      threads.emplace_back(&CPageWorkers::Work, this, worker);
    } catch (const std::system_error&) {
      break;  // the workers started do every page between them
    }
  }
  if (threads.empty()) return -1;

  int done = 0;
  for (int page = first; page <= last; ++page) {
    Slot& slot = window_[static_cast<size_t>(page) % window_.size()];
    bool ready = false;
    while (!ready && !ExtractionStopRequested(progress)) {
      std::unique_lock lock(mutex_);
      ready = pageReady_.wait_for(lock, kStopPoll, [&] { return slot.done; });
    }
    // The slot is the sink's until the page is counted: no worker takes the page that reuses
    // it before then.
    if (!ready || slot.stopped || ExtractionStopRequested(progress)) {
      stopped = true;
      break;
    }
    if (slot.hasPage) sink->AddPage(slot.page);
    // As with one worker: a stop asked while the sink takes the page leaves it uncounted.
    if (ExtractionStopRequested(progress)) {
      stopped = true;
      break;
    }
    if (page == 1 && firstPagePicture) *firstPagePicture = slot.picture;
    ++done;
    if (progress) progress->OnPageDone(page);
    {
      std::lock_guard lock(mutex_);
      slot.done = false;
      slot.picture.reset();
      slot.page.prepared.reset();
      nextDelivery_ = page + 1;
    }
    room_.notify_all();
  }
  return done;
}
