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
#include "extract/FetchCache.h"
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

// What a worker makes pages with: its document (the engine's for the first worker; the others
// open their own, whose objects, page walk, directory and fonts are theirs alone), its font
// cache and fetch cache made current on its thread, and its devices. Made, used and destroyed on
// one thread.
class CPageWorkers::CMaker {
 public:
  CMaker(CPageWorkers* run, int worker, bool (*stopCheck)(void*))
      : run_(run), stopCheck_(stopCheck) {
    PDFDoc* doc = run->firstDoc_;
    const CPageDirectory* pages = run->firstPages_;
    if (worker > 0) {
      ownDoc_ = OpenPdfDocument(run->pdfPath_, run->options_);
      if (!ownDoc_ || !ownDoc_->isOk() || ownDoc_->getNumPages() != run->pageCount_) return;
      ownPages_.Build(ownDoc_.get());
      doc = ownDoc_.get();
      pages = &ownPages_;
    }
    fonts_.emplace(doc->getXRef());
    fontScope_.emplace(&*fonts_);
    fetched_.emplace(doc->getXRef());
    fetchScope_.emplace(&*fetched_);
    renderer_.emplace(doc, stopCheck_, run);
    content_.emplace(&captured_, doc, pages, true);
    content_->SetStopCheck(stopCheck_, run);
    content_->SetConversion(run->mode_, &*renderer_);
    display_.emplace(doc, &*content_, &*content_);
    display_->ShareFoundPages(&run->found_);
  }

  // Whether the worker has a document to make pages from.
  bool Ready() const { return display_.has_value(); }

  // Displays `page`, lets the sink prepare it here, and puts it into its slot for the sink's
  // thread.
  void Make(int page) {
    captured_.taken = false;
    display_->Show(page, stopCheck_, run_);
    bool stopped = stopCheck_(run_);
    if (!stopped) {
      content_->DeliverPage();
      stopped = stopCheck_(run_);
    }
    // The sink's own work on the page that needs no other page runs here, beside the others.
    if (!stopped && captured_.taken) run_->sink_->PreparePage(captured_.page);
    {
      std::lock_guard lock(run_->mutex_);
      Slot& slot = run_->window_[static_cast<size_t>(page) % run_->window_.size()];
      slot.done = true;
      slot.stopped = stopped;
      slot.hasPage = captured_.taken && !stopped;
      if (slot.hasPage) std::swap(slot.page, captured_.page);
      slot.picture = stopped ? nullptr : content_->PagePicture();
    }
    run_->pageReady_.notify_one();
  }

 private:
  CPageWorkers* run_;
  bool (*stopCheck_)(void*);
  std::unique_ptr<PDFDoc> ownDoc_;
  CPageDirectory ownPages_;
  std::optional<CFontCache> fonts_;
  std::optional<CFontCacheScope> fontScope_;
  std::optional<CFetchCache> fetched_;
  std::optional<CFetchCacheScope> fetchScope_;
  CCapturedPage captured_;
  std::optional<CPageRenderer> renderer_;
  std::optional<CPageContentOutputDev> content_;
  std::optional<CPageDisplay> display_;
};

CPageWorkers::CPageWorkers(const std::string& pdfPath, const EngineOptions& options,
                           ConversionMode mode, PDFDoc* doc, const CPageDirectory* pages,
                           int workers)
    : pdfPath_(pdfPath),
      options_(options),
      mode_(mode),
      firstDoc_(doc),
      firstPages_(pages),
      pageCount_(doc->getNumPages()),
      workers_(std::clamp(workers, 1, kMaxWorkers)),
      found_(pageCount_) {}

CPageWorkers::~CPageWorkers() = default;

bool CPageWorkers::Stopping(void* self) {
  return g_stopFlag.load(std::memory_order_relaxed) != 0 ||
         static_cast<CPageWorkers*>(self)->abandon_.load(std::memory_order_relaxed);
}

bool CPageWorkers::StoppingOrAsked(void* self) {
  return Stopping(self) || ExtractionStopRequested(static_cast<CPageWorkers*>(self)->progress_);
}

int CPageWorkers::Claim(bool wait) {
  std::unique_lock lock(mutex_);
  const int ahead = static_cast<int>(window_.size());
  const auto free = [&] {
    return abandon_.load() || nextClaim_ > last_ || nextClaim_ < nextDelivery_ + ahead;
  };
  if (wait) {
    room_.wait(lock, free);
  } else if (!free()) {
    return 0;
  }
  if (abandon_.load() || nextClaim_ > last_) return 0;
  mostAhead_ = std::max(mostAhead_, nextClaim_ + 1 - nextDelivery_);
  return nextClaim_++;
}

void CPageWorkers::Work(int worker) {
  CMaker maker(this, worker, &CPageWorkers::Stopping);
  if (!maker.Ready()) return;
  for (int page; (page = Claim(true)) != 0;) maker.Make(page);
}

int CPageWorkers::Run(int first, int last, IPageContentSink* sink, IExtractionProgress* progress,
                      bool& stopped, std::shared_ptr<const ContentImageData>* firstPagePicture) {
  window_.assign(static_cast<size_t>(kPagesAheadPerWorker * workers_), Slot{});
  sink_ = sink;
  progress_ = progress;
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
  for (int worker = 1; worker < workers_; ++worker) {
    try {
      started.threads.emplace_back(&CPageWorkers::Work, this, worker);
    } catch (const std::system_error&) {
      break;  // the workers started do every page between them
    }
  }
  // This thread is the first worker; it also asks the progress for a stop while it draws.
  CMaker own(this, 0, &CPageWorkers::StoppingOrAsked);

  int done = 0;
  for (int page = first; page <= last; ++page) {
    Slot& slot = window_[static_cast<size_t>(page) % window_.size()];
    // Until the page is made, this thread makes the next free page itself, and waits only when
    // there is none (the other workers have the rest, or are as far ahead as they may go).
    bool ready = false;
    while (!ready && !ExtractionStopRequested(progress)) {
      {
        std::lock_guard lock(mutex_);
        ready = slot.done;
      }
      if (ready) break;
      if (const int next = Claim(false); next != 0) {
        own.Make(next);
        continue;
      }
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
