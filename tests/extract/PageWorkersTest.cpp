// A long document's page content from several workers: the sink and the progress interface get
// exactly what one worker gives them, in page order and on the calling thread; a stop ends the
// run at the page the sink has reached; a worker that cannot open the document leaves its pages
// to the others; workers wait for a slow sink instead of piling pages up; and the calling thread
// is one of the workers.
#include "extract/PageWorkers.h"

#include <GlobalParams.h>
#include <PDFDoc.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "core/StopFlag.h"
#include "extract/PageDirectory.h"
#include "reflow/CReflow.h"
#include "reflow/FlowHtmlPrinter.h"
#include "tests/extract/ExtractionFixture.h"

namespace {

constexpr int kPages = 80;
static_assert(kPages > kWorkerMinPages);

// Pages that differ in every way the engine reads: a scan, fonts of each kind (a Type 3 among
// them), JPEG images on some pages (one of them on several), links to later pages and to the web,
// printed labels, a turned page, a crop box, and a page whose annotation draws, which the core
// displays itself.
PdfWriter LongDocument() {
  PdfWriter pdf;
  pdf.CompressContents(true);
  pdf.AddType3Font("Boxes", "abc");
  const std::string logo = pdf.AddJpegImage(MakeTestJpeg(24, 12), 24, 12);
  const char* fonts[] = {"Times-Roman", "Helvetica-Bold", "Courier", "Times-Italic"};
  // The first page is a scan: one picture over the whole page, which also makes the cover.
  const int scan = pdf.AddPage();
  pdf.DrawImage(scan, pdf.AddJpegImage(MakeTestJpeg(61, 79), 61, 79), 0, 0, 612, 792);
  for (int i = 1; i < kPages; ++i) {
    const int page = pdf.AddPage(i % 13 == 5 ? 842 : 612, 792);
    for (int line = 0; line < 6; ++line) {
      pdf.AddText(page, 72, 700 - 20 * line,
                  "page " + std::to_string(i + 1) + " line " + std::to_string(line) + " words",
                  {.font = fonts[(i + line) % 4], .size = 10.0 + line});
    }
    if (i % 7 == 0) pdf.AddText(page, 72, 300, "cab", {.font = "Boxes", .size = 18});
    if (i % 10 == 3) pdf.DrawImage(page, logo, 300, 100, 48, 24);
    if (i % 25 == 4) {
      const std::string photo = pdf.AddJpegImage(MakeTestJpeg(16 + i, 8), 16 + i, 8);
      pdf.DrawImage(page, photo, 100, 100, 64, 32);
    }
    if (i % 9 == 2) {
      pdf.AddAnnotation(page, 72, 690, 200, 710,
                        "/Subtype /Link /Dest (to-" + std::to_string(i) + ")");
      pdf.AddAnnotation(
          page, 72, 500, 200, 520,
          "/Subtype /Link /A << /S /URI /URI (https://example.org/" + std::to_string(i) + ") >>");
    }
  }
  for (int i = 2; i < kPages; i += 9)
    pdf.AddNamedDest("to-" + std::to_string(i), (i + 30) % kPages, 400);
  pdf.SetRotate(17, 90);
  pdf.AddPageEntries(33, "/CropBox [20 30 500 700]");
  pdf.AddAnnotation(41, 300, 700, 400, 720, "/Subtype /FreeText /F 4",
                    "BT /" + pdf.FontResource("Helvetica") + " 10 Tf 302 705 Td (Note) Tj ET");
  pdf.AddCatalogEntries("/PageLabels << /Nums [0 << /S /r >> 4 << /S /D >>] >>");
  pdf.SetOutline({{PdfLiteral("Start"), PdfDest::OfPage(1), {}},
                  {PdfLiteral("Later"), PdfDest::OfPage(60), {}}});
  pdf.InheritAttributes(7);
  return pdf;
}

// Everything the sink and the progress interface are told, and whether it all came on the
// thread that asked for the extraction.
class Recorder : public IPageContentSink, public IExtractionProgress {
 public:
  void BeginDocument(const DocumentContent& document) override {
    Note("begin " + document.title + " " + std::to_string(document.outline.size()));
  }
  void AddPage(const PageContent& page) override {
    Note(DescribeExactly(page));
    if (onPage) onPage(page.number);
  }
  void EndDocument() override { Note("end"); }
  void OnPageCount(int pages) override { Note("count " + std::to_string(pages)); }
  void OnPageDone(int page) override {
    Note("done " + std::to_string(page));
    pagesDone = page;
  }
  bool StopRequested() override { return stopAfter > 0 && pagesDone >= stopAfter; }

  void Note(std::string what) {
    elsewhere |= std::this_thread::get_id() != caller;
    calls.push_back(std::move(what));
  }

  std::thread::id caller = std::this_thread::get_id();
  bool elsewhere = false;
  int pagesDone = 0;
  int stopAfter = 0;
  std::function<void(int)> onPage;
  std::vector<std::string> calls;
};

class PageWorkersTest : public ExtractionTest {
 protected:
  ExtractionOutcome Extract(const std::string& path, int workers, Recorder& recorder,
                            const std::string& password = {}) {
    ExtractionRequest request;
    request.pdfPath = path;
    request.pageContent = &recorder;
    request.workers = workers;
    request.options.userPassword = password;
    request.wantCover = true;
    return ExtractPdf(request, &recorder);
  }

  // What one worker hands on for the long document.
  const std::vector<std::string>& OneWorker() {
    static const std::vector<std::string> calls = [this] {
      Recorder recorder;
      const ExtractionOutcome outcome = Extract(WritePdf(LongDocument(), "one.pdf"), 1, recorder);
      EXPECT_EQ(outcome.pagesDone, kPages);
      return recorder.calls;
    }();
    return calls;
  }
};

struct WorkersCase {
  int workers;
  bool encrypted;
};
void PrintTo(const WorkersCase& c, std::ostream* out) {
  *out << c.workers << " workers" << (c.encrypted ? ", encrypted" : "");
}

class PageWorkersSame : public PageWorkersTest,
                        public ::testing::WithParamInterface<WorkersCase> {};

TEST_P(PageWorkersSame, AsFromOneWorkerInOrderOnTheCallingThread) {
  const WorkersCase& c = GetParam();
  std::string path = WritePdf(LongDocument(), "long.pdf");
  if (c.encrypted) {
    ASSERT_TRUE(EncryptWithQpdf(path, Path("locked.pdf"), "user", "owner", true));
    path = Path("locked.pdf");
  }
  Recorder recorder;
  const ExtractionOutcome outcome = Extract(path, c.workers, recorder, c.encrypted ? "user" : "");
  EXPECT_EQ(outcome.result, kExtractionDone);
  EXPECT_EQ(outcome.pagesDone, kPages);
  EXPECT_FALSE(outcome.stopped);
  EXPECT_FALSE(recorder.elsewhere);
  // Spot checks that the pages are the long document's, then all of it, call by call.
  ASSERT_EQ(recorder.calls.size(), 3u + 2u * kPages);
  EXPECT_EQ(recorder.calls[0], "count 80");
  EXPECT_EQ(recorder.calls[1], "begin  2");
  EXPECT_NE(recorder.calls[2].find("image/jpeg"), std::string::npos) << recorder.calls[2];
  EXPECT_EQ(recorder.calls[3], "done 1");
  EXPECT_NE(recorder.calls[4].find("word page font"), std::string::npos) << recorder.calls[4];
  EXPECT_EQ(recorder.calls.back(), "end");
  Recorder one;
  const ExtractionOutcome alone = Extract(path, 1, one, c.encrypted ? "user" : "");
  EXPECT_EQ(recorder.calls, one.calls);
  ASSERT_TRUE(outcome.cover && alone.cover);
  EXPECT_EQ(outcome.cover->bytes, alone.cover->bytes);
}

INSTANTIATE_TEST_SUITE_P(Workers, PageWorkersSame,
                         ::testing::Values(WorkersCase{2, false}, WorkersCase{3, false},
                                           WorkersCase{8, false}, WorkersCase{2, true}),
                         [](const auto& info) {
                           return std::to_string(info.param.workers) +
                                  (info.param.encrypted ? "Encrypted" : "");
                         });

// A stop asked through the progress interface, or through the stop flag while the sink takes a
// page, ends the run after the pages the sink has; the sink still hears the end.
TEST_F(PageWorkersTest, StopEndsTheRunAtThePageTheSinkHasReached) {
  const std::string path = WritePdf(LongDocument());
  for (bool byFlag : {false, true}) {
    g_stopFlag = 0;
    Recorder recorder;
    if (byFlag) {
      recorder.onPage = [](int page) {
        if (page == 10) g_stopFlag = 1;
      };
    } else {
      recorder.stopAfter = 10;
    }
    const ExtractionOutcome outcome = Extract(path, 2, recorder);
    EXPECT_TRUE(outcome.stopped);
    EXPECT_EQ(outcome.pagesDone, byFlag ? 9 : 10);
    std::vector<std::string> expected(OneWorker().begin(), OneWorker().begin() + 2 + 2 * 10);
    if (byFlag) expected.pop_back();  // page 10 went to the sink but was not counted as done
    expected.push_back("end");
    EXPECT_EQ(recorder.calls, expected) << (byFlag ? "stop flag" : "progress");
  }
}

// The file is gone once the engine has it open: the other workers cannot open it, and the first
// does every page.
TEST_F(PageWorkersTest, AWorkerThatCannotOpenTheDocumentLeavesItsPagesToTheOthers) {
  const std::string path = WritePdf(LongDocument(), "vanishing.pdf");
  class RemovingRecorder : public Recorder {
   public:
    std::string path;
    void BeginDocument(const DocumentContent& document) override {
      std::filesystem::remove(path);
      Recorder::BeginDocument(document);
    }
  } removing;
  removing.path = path;
  const ExtractionOutcome outcome = Extract(path, 4, removing);
  EXPECT_EQ(outcome.pagesDone, kPages);
  EXPECT_EQ(removing.calls, OneWorker());
}

// A book's prose over many pages, with a running head and a page number on every page, chapter
// headings, and paragraphs and hyphenated words that run on from one page to the next: what the
// reflow reads across the pages around each one.
PdfWriter LongBook() {
  PdfWriter pdf;
  pdf.CompressContents(true);
  const char* words[] = {"river",  "morning", "quiet",   "house",  "beneath", "light",   "winter",
                         "walked", "through", "orchard", "stones", "small",   "animals", "the"};
  int next = 0;
  for (int i = 0; i < kPages; ++i) {
    const int page = pdf.AddPage();
    pdf.AddText(page, 200, 750, "THE LONG BOOK", {.size = 9});
    pdf.AddText(page, 300, 40, std::to_string(i + 1), {.size = 9});
    double y = 700;
    if (i % 10 == 0) {
      pdf.AddText(page, 72, y, "Chapter " + std::to_string(i / 10 + 1),
                  {.font = "Times-Bold", .size = 18});
      y -= 40;
    }
    if (i > 0) {
      pdf.AddText(page, 72, y, "ation of the walk " + std::string(words[i % 14]) + ".");
      y -= 15;
    }
    for (; y > 100; y -= 15) {
      std::string line;
      for (int k = 0; k < 11; ++k) line += std::string(k ? " " : "") + words[next++ % 14];
      // A paragraph ends now and then with a short line; the next one starts indented.
      const bool end = next % 7 == 0;
      pdf.AddText(page, 72, y, end ? "and so it ended." : line);
      if (end && y > 115) pdf.AddText(page, 90, y -= 15, line);
    }
    pdf.AddText(page, 72, y,
                "the " + std::string(words[(3 * i) % 14]) + " went on with its continu-");
  }
  return pdf;
}

TEST_F(PageWorkersTest, TheReflowedFlowIsTheSameAsFromOneWorker) {
  const std::string path = WritePdf(LongBook(), "book.pdf");
  std::string flows[2];
  for (int workers : {1, 3}) {
    std::ostringstream out;
    FlowHtmlPrinter printer(out);
    CReflow reflow(&printer, ReflowOptions());
    ExtractionRequest request;
    request.pdfPath = path;
    request.pageContent = &reflow;
    request.workers = workers;
    EXPECT_EQ(ExtractPdf(request, nullptr).pagesDone, kPages);
    flows[workers == 1 ? 0 : 1] = out.str();
  }
  // The running heads are recognised and the words broken over pages joined.
  EXPECT_EQ(flows[0].find("THE LONG BOOK"), std::string::npos);
  EXPECT_NE(flows[0].find("continuation"), std::string::npos);
  EXPECT_NE(flows[0].find("<h"), std::string::npos);
  EXPECT_EQ(flows[1], flows[0]);
}

// A sink that takes its time: the workers wait for it within their window, and every page still
// arrives once, in order.
TEST_F(PageWorkersTest, WorkersWaitForASlowSinkWithinTheirWindow) {
  const std::string path = WritePdf(LongDocument());
  globalParams = std::make_unique<GlobalParams>();
  globalParams->setErrQuiet(true);
  {
    std::unique_ptr<PDFDoc> doc = OpenPdfDocument(path, EngineOptions{});
    ASSERT_TRUE(doc->isOk());
    CPageDirectory pages;
    pages.Build(doc.get());
    Recorder recorder;
    std::vector<int> order;
    recorder.onPage = [&](int page) {
      order.push_back(page);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    CPageWorkers workers(path, EngineOptions{}, kConversionText, doc.get(), &pages, 3);
    bool stopped = false;
    EXPECT_EQ(workers.Run(1, kPages, &recorder, &recorder, stopped), kPages);
    EXPECT_FALSE(stopped);
    std::vector<int> expected;
    for (int page = 1; page <= kPages; ++page) expected.push_back(page);
    EXPECT_EQ(order, expected);
    EXPECT_GE(workers.MostPagesAhead(), 3);
    EXPECT_LE(workers.MostPagesAhead(), 3 * CPageWorkers::kPagesAheadPerWorker);
  }
  globalParams.reset();
}

// The calling thread is the first worker: n workers are n threads, the caller among them, not
// n threads beside a caller that only waits for them. (The other worker takes its time over each
// page, so that the caller finds pages to make whatever the scheduler does.)
TEST_F(PageWorkersTest, TheCallingThreadIsOneOfTheWorkers) {
  class ThreadRecorder : public Recorder {
   public:
    void PreparePage(PageContent&) const override {
      if (std::this_thread::get_id() != caller)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::lock_guard lock(mutex);
      preparedOn.insert(std::this_thread::get_id());
    }
    mutable std::mutex mutex;
    mutable std::set<std::thread::id> preparedOn;
  } recorder;
  const ExtractionOutcome outcome = Extract(WritePdf(LongDocument()), 2, recorder);
  EXPECT_EQ(outcome.pagesDone, kPages);
  EXPECT_FALSE(recorder.elsewhere);
  EXPECT_LE(recorder.preparedOn.size(), 2u);
  EXPECT_EQ(recorder.preparedOn.count(recorder.caller), 1u);
}

}  // namespace
