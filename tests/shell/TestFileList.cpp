// The file list inside the main window: adding, removing and clearing rows, command states,
// batches with scripted book makers (failures, stop, links to the books, the progress bar) and
// closing the window while a batch runs.
#include <QAction>
#include <QFont>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QProgressBar>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include <sys/stat.h>

#include "core/AppSettings.h"
#include "core/ConversionResult.h"
#include "core/DefaultBookMaker.h"
#include "core/Folders.h"
#include "core/HResult.h"
#include "core/StopFlag.h"
#include "shell/CLeafwiseView.h"
#include "shell/CMainFrame.h"
#include "shell/ShellStrings.h"
#include "tests/shell/ShellFakes.h"
#include "tests/testsupport/PdfWriter.h"
#include "tests/testsupport/TempHome.h"

namespace {

constexpr int kBatchTimeoutMs = 20000;

// "remove removeAll convert stop", each 0 or 1, as the main window shows them.
QString States(const CMainFrame& frame) {
  QString states;
  for (int id : {ID_FILE_REMOVE, ID_FILE_REMOVE_ALL, ID_COMMAND_CONVERT, ID_COMMAND_STOP})
    states += frame.Action(id)->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
  return states;
}

QString StatusText(CLeafwiseView* view, int row) {
  return view->model()->index(row, 1).data().toString();
}

// The sources a scripted batch was asked to convert, in order.
struct ConvertedLog {
  std::mutex mutex;
  std::vector<std::string> sources;
  void Add(IEBookConverterCallback* job) {
    std::string path;
    job->GetSourceFile(path);
    std::lock_guard lock(mutex);
    sources.push_back(path);
  }
  std::vector<std::string> Take() {
    std::lock_guard lock(mutex);
    return std::exchange(sources, {});
  }
};

}  // namespace

class TestFileList : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<FakeShell> shell_;

  std::unique_ptr<CMainFrame> MakeFrame(BookMakerFactory factory = {}, int parallel = 1) {
    auto frame = std::make_unique<CMainFrame>(shell_->Environment(std::move(factory), parallel));
    frame->show();
    return frame;
  }

  static void AddFiles(CMainFrame& frame, std::initializer_list<const char*> paths) {
    for (const char* path : paths) frame.View()->AddSourceFile(path);
    frame.View()->RefreshCommandStates();
  }

  static bool WaitForBatchEnd(CMainFrame& frame) {
    return QTest::qWaitFor(
        [&] {
          return !frame.View()->IsBatchRunning() && !frame.Action(ID_COMMAND_STOP)->isEnabled();
        },
        kBatchTimeoutMs);
  }

 private slots:
  void init() {
    shell_ = std::make_unique<FakeShell>();
    g_stopFlag.store(0);
  }
  void cleanup() { shell_.reset(); }

  void addingTheSamePathInOtherLetterCaseGivesOneRow() {
    auto frame = MakeFrame();
    CLeafwiseView* view = frame->View();
    QVERIFY(view->AddSourceFile("/books/Report.pdf"));
    QVERIFY(!view->AddSourceFile("/BOOKS/report.PDF"));
    // The Add command goes through the same check.
    shell_->prompts.files = {QStringLiteral("/books/REPORT.pdf"),
                             QStringLiteral("/books/Other.pdf")};
    frame->Action(ID_FILE_ADD)->trigger();
    QCOMPARE(view->RowCount(), 2);
    QCOMPARE(view->model()->rowCount(), 2);
    QCOMPARE(view->Jobs().At(0).sourcePath, std::string("/books/Report.pdf"));
    QCOMPARE(view->model()->index(1, 0).data().toString(), QStringLiteral("Other.pdf"));
    QCOMPARE(view->model()->index(1, 0).data(Qt::ToolTipRole).toString(),
             QStringLiteral("/books/Other.pdf"));
    QCOMPARE(shell_->prompts.openTitle, QStringLiteral("Select PDF files"));
    QCOMPARE(shell_->prompts.openFilter, QStringLiteral("PDF files(*.pdf)"));
    // The file already listed is not added silently.
    QCOMPARE(frame->Notice(), QStringLiteral("1 already in the list"));
  }

  void iconsComeFromTheFileNameWithoutOpeningTheFile() {
    // A FIFO blocks whoever opens it for reading: an icon lookup that opened the file would hang.
    const std::string fifo = shell_->home.Path() + "/waiting.pdf";
    QCOMPARE(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = shell_->home.Path() + "/a folder.pdf";
    std::filesystem::create_directory(folder);
    auto frame = MakeFrame();
    CLeafwiseView* view = frame->View();
    view->AddSourceFile(fifo);
    view->AddSourceFile(folder);
    const QIcon fileIcon = view->model()->index(0, 0).data(Qt::DecorationRole).value<QIcon>();
    const QIcon folderIcon = view->model()->index(1, 0).data(Qt::DecorationRole).value<QIcon>();
    QVERIFY(!fileIcon.isNull());
    QVERIFY(!folderIcon.isNull());
    QCOMPARE(folderIcon.cacheKey(),
             view->model()->index(1, 0).data(Qt::DecorationRole).value<QIcon>().cacheKey());
  }

  void removeTakesExactlyTheSelectedRows() {
    auto frame = MakeFrame();
    CLeafwiseView* view = frame->View();
    AddFiles(*frame, {"/d/a.pdf", "/d/b.pdf", "/d/c.pdf", "/d/e.pdf"});
    for (int row : {1, 2})
      view->selectionModel()->select(view->model()->index(row, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QCOMPARE(States(*frame), QStringLiteral("1110"));
    frame->Action(ID_FILE_REMOVE)->trigger();
    QCOMPARE(view->RowCount(), 2);
    QCOMPARE(view->Jobs().At(0).sourcePath, std::string("/d/a.pdf"));
    QCOMPARE(view->Jobs().At(1).sourcePath, std::string("/d/e.pdf"));
    QCOMPARE(view->model()->index(0, 0).data().toString(), QStringLiteral("a.pdf"));
    QCOMPARE(view->model()->index(1, 0).data().toString(), QStringLiteral("e.pdf"));
    QCOMPARE(States(*frame), QStringLiteral("0110"));  // nothing selected any more
  }

  void removeAll_data() {
    QTest::addColumn<QList<int>>("statuses");
    QTest::addColumn<bool>("answerYes");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<int>("rowsAfter");
    QTest::newRow("only finished rows: no question")
        << QList<int>{Succeeded, Failed} << false << false << 0;
    QTest::newRow("a Ready row, answered No") << QList<int>{Succeeded, Ready} << false << true << 2;
    QTest::newRow("a Ready row, answered Yes") << QList<int>{Ready} << true << true << 0;
  }
  void removeAll() {
    QFETCH(QList<int>, statuses);
    QFETCH(bool, answerYes);
    QFETCH(bool, asked);
    QFETCH(int, rowsAfter);
    auto frame = MakeFrame();
    CLeafwiseView* view = frame->View();
    for (int i = 0; i < statuses.size(); ++i) {
      view->AddSourceFile("/d/file" + std::to_string(i) + ".pdf");
      view->Jobs().At(static_cast<std::size_t>(i)).status = statuses[i];
    }
    view->RefreshCommandStates();
    shell_->prompts.answerYes = answerYes;
    frame->Action(ID_FILE_REMOVE_ALL)->trigger();
    QCOMPARE(shell_->prompts.questions.size(), asked ? 1 : 0);
    if (asked)
      QCOMPARE(shell_->prompts.questions.front(),
               QStringLiteral("Folioport|Are you sure to clear the list?"));
    QCOMPARE(view->RowCount(), rowsAfter);
    QCOMPARE(view->model()->rowCount(), rowsAfter);
  }

  void commandStatesFollowTheListAndTheBatch() {
    Gate gate;
    ConvertedLog log;
    auto frame = MakeFrame(ScriptedFactory([&](IEBookConverterCallback* job) {
      log.Add(job);
      gate.Wait();
      return S_OK;
    }));
    CLeafwiseView* view = frame->View();
    QCOMPARE(States(*frame), QStringLiteral("0000"));  // empty list
    AddFiles(*frame, {"/d/one.pdf"});
    QCOMPARE(States(*frame), QStringLiteral("0110"));  // one file, nothing selected
    view->selectionModel()->select(view->model()->index(0, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QCOMPARE(States(*frame), QStringLiteral("1110"));  // a selection

    frame->Action(ID_COMMAND_CONVERT)->trigger();
    QVERIFY(QTest::qWaitFor([&] { return gate.Waiting() == 1; }, kBatchTimeoutMs));
    QCOMPARE(States(*frame), QStringLiteral("0001"));  // running: only Stop
    QVERIFY(frame->Action(ID_FILE_ADD)->isEnabled());

    // Adding during the batch is allowed; the new job waits for the next batch.
    shell_->prompts.files = {QStringLiteral("/d/two.pdf")};
    frame->Action(ID_FILE_ADD)->trigger();
    QCOMPARE(view->RowCount(), 2);
    QCOMPARE(States(*frame), QStringLiteral("0001"));

    gate.Open();
    QVERIFY(WaitForBatchEnd(*frame));
    QCOMPARE(log.Take(), std::vector<std::string>{"/d/one.pdf"});
    QCOMPARE(view->Jobs().At(0).status, static_cast<int32_t>(Succeeded));
    QCOMPARE(view->Jobs().At(1).status, static_cast<int32_t>(Ready));
    QCOMPARE(States(*frame), QStringLiteral("1110"));  // row 0 is still selected

    frame->Action(ID_COMMAND_CONVERT)->trigger();
    QVERIFY(WaitForBatchEnd(*frame));
    QCOMPARE(log.Take(), std::vector<std::string>{"/d/two.pdf"});
    QCOMPARE(States(*frame), QStringLiteral("1100"));  // nothing Ready: Convert stays off
  }

  void aBatchWhereEveryJobFailsShowsFailedEverywhere() {
    auto frame = MakeFrame(ScriptedFactory([](IEBookConverterCallback*) { return E_FAIL; }));
    CLeafwiseView* view = frame->View();
    AddFiles(*frame, {"/d/a.pdf", "/d/b.pdf", "/d/c.pdf"});
    frame->Action(ID_COMMAND_CONVERT)->trigger();
    QVERIFY(WaitForBatchEnd(*frame));
    for (int row = 0; row < 3; ++row) {
      QCOMPARE(StatusText(view, row), QStringLiteral("Failed"));
      QCOMPARE(view->Jobs().At(static_cast<std::size_t>(row)).status, static_cast<int32_t>(Failed));
    }
    QCOMPARE(States(*frame), QStringLiteral("0100"));
    QCOMPARE(frame->Notice(), QStringLiteral("0 converted, 3 failed"));
  }

  void stopDuringTheSecondOfThreeJobs() {
    ConvertedLog log;
    std::atomic<bool> secondStarted{false};
    std::atomic<bool> stopSecond{true};
    auto frame = MakeFrame(ScriptedFactory([&](IEBookConverterCallback* job) {
      log.Add(job);
      std::string source;
      job->GetSourceFile(source);
      if (source == "/d/b.pdf" && stopSecond) {
        secondStarted = true;
        // Pages go by until the stop flag is seen, as the engine does.
        for (int page = 0; g_stopFlag.load() == 0; ++page) {
          job->ReportProgress(page % 100);
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return E_ABORT;
      }
      return S_OK;
    }));
    CLeafwiseView* view = frame->View();
    AddFiles(*frame, {"/d/a.pdf", "/d/b.pdf", "/d/c.pdf"});
    frame->Action(ID_COMMAND_CONVERT)->trigger();
    QVERIFY(QTest::qWaitFor([&] { return secondStarted.load(); }, kBatchTimeoutMs));
    QTRY_VERIFY(view->ProgressBar(1) && view->ProgressBar(1)->isVisible());
    frame->Action(ID_COMMAND_STOP)->trigger();
    QVERIFY(WaitForBatchEnd(*frame));

    QCOMPARE(log.Take(), (std::vector<std::string>{"/d/a.pdf", "/d/b.pdf"}));
    QCOMPARE(view->Jobs().At(0).status, static_cast<int32_t>(Succeeded));
    QCOMPARE(view->Jobs().At(1).status, static_cast<int32_t>(Ready));
    QCOMPARE(view->Jobs().At(2).status, static_cast<int32_t>(Ready));
    QCOMPARE(StatusText(view, 1), QString());
    QVERIFY(view->ProgressBar(1) == nullptr);
    QCOMPARE(frame->Notice(), QStringLiteral("1 converted, 1 stopped"));
    QCOMPARE(States(*frame), QStringLiteral("0110"));

    stopSecond = false;
    frame->Action(ID_COMMAND_CONVERT)->trigger();
    QVERIFY(WaitForBatchEnd(*frame));
    QCOMPARE(log.Take(), (std::vector<std::string>{"/d/b.pdf", "/d/c.pdf"}));
    for (int row = 0; row < 3; ++row)
      QCOMPARE(view->Jobs().At(static_cast<std::size_t>(row)).status,
               static_cast<int32_t>(Succeeded));
  }

  void theBookIsALinkThatShowsItInTheFileManager() {
    auto frame = MakeFrame(ScriptedFactory([](IEBookConverterCallback* job) {
      std::string folder;
      std::string source;
      job->GetOutputFolder(folder);
      job->GetSourceFile(source);
      const std::string book =
          MakeUniqueOutputPath(folder, std::filesystem::path(source).stem().string(), ".epub");
      WriteFile(book, "book");
      job->ReportOutputFile(book);
      return S_OK;
    }));
    CLeafwiseView* view = frame->View();
    AddFiles(*frame, {"/d/Report.pdf", "/d/Other.pdf"});
    frame->Action(ID_COMMAND_CONVERT)->trigger();
    QVERIFY(WaitForBatchEnd(*frame));

    const std::string book = shell_->home.OutputFolder() + "/Report.epub";
    QCOMPARE(view->Jobs().At(0).outputPath, book);
    const QModelIndex status = view->model()->index(0, 1);
    QCOMPARE(status.data().toString(), QStringLiteral("Report.epub"));
    QVERIFY(status.data(Qt::FontRole).value<QFont>().underline());
    // The link colour is the palette's: readable on a dark palette too.
    QCOMPARE(status.data(Qt::ForegroundRole).value<QBrush>().color(),
             view->palette().color(QPalette::Link));
    QPalette dark = view->palette();
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Text, QColor(220, 220, 220));
    dark.setColor(QPalette::Link, QColor(120, 170, 255));
    view->setPalette(dark);
    QCOMPARE(status.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(120, 170, 255));
    QCOMPARE(status.data(Qt::ToolTipRole).toString(), QString::fromStdString(book));
    QVERIFY(!view->model()->index(0, 0).data(Qt::FontRole).value<QFont>().underline());

    // Row 1 is selected; a click on row 0's link opens the file manager and keeps the selection.
    view->selectionModel()->select(view->model()->index(1, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const QRect cell = view->visualRect(status);
    const QPoint onText(cell.left() + 8, cell.center().y());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, onText);
    QCOMPARE(shell_->desktop.shown, QStringList{QString::fromStdString(book)});
    QCOMPARE(view->SelectedRowCount(), 1);
    QVERIFY(view->selectionModel()->isRowSelected(1, QModelIndex()));

    // Elsewhere the row is an ordinary row.
    const QRect file = view->visualRect(view->model()->index(0, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, file.center());
    QVERIFY(view->selectionModel()->isRowSelected(0, QModelIndex()));
    QCOMPARE(shell_->desktop.shown.size(), 1);

    // A book deleted since: the name stays, the tooltip goes, the link opens the output folder.
    std::filesystem::remove(book);
    QCOMPARE(status.data().toString(), QStringLiteral("Report.epub"));
    QVERIFY(status.data(Qt::ToolTipRole).toString().isEmpty());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, onText);
    QCOMPARE(shell_->desktop.opened,
             QStringList{QString::fromStdString(shell_->home.OutputFolder())});
  }

  void theProgressBarStaysOverTheStatusCell() {
    Gate gate;
    auto frame = MakeFrame(ScriptedFactory([&](IEBookConverterCallback* job) {
      job->ReportProgress(40);
      gate.Wait();
      return S_OK;
    }));
    CLeafwiseView* view = frame->View();
    for (int i = 0; i < 40; ++i) view->AddSourceFile("/d/file" + std::to_string(i) + ".pdf");
    view->RefreshCommandStates();
    view->scrollToBottom();
    frame->Action(ID_COMMAND_CONVERT)->trigger();
    QVERIFY(QTest::qWaitFor([&] { return gate.Waiting() == 1; }, kBatchTimeoutMs));
    QProgressBar* bar = view->ProgressBar(0);
    QVERIFY(bar);
    QTRY_COMPARE(bar->value(), 40);
    QCOMPARE(bar->accessibleName(), QStringLiteral("Converting file0.pdf"));
    // Where the bar is in the list's viewport, and where its row's status cell is.
    auto barRect = [&] { return QRect(bar->mapTo(view->viewport(), QPoint(0, 0)), bar->size()); };
    auto cell = [&] { return view->visualRect(view->model()->index(0, 1)); };
    // Row 0 is scrolled out of sight: so is its bar.
    QTRY_VERIFY(!bar->isVisible() || !view->viewport()->rect().intersects(barRect()));
    view->scrollToTop();
    QTRY_VERIFY(bar->isVisible() && cell().contains(barRect()));
    QVERIFY(barRect().width() >= cell().width() - 8);  // it fills the cell but for its inset
    // The status column moves and grows with the window; the bar goes with it.
    frame->resize(frame->width() + 200, frame->height());
    QTRY_VERIFY(cell().contains(barRect()) && barRect().left() > cell().left());

    gate.Open();
    QVERIFY(WaitForBatchEnd(*frame));
    QVERIFY(view->ProgressBar(0) == nullptr);
  }

  void closingTheWindowDuringABatchStopsAndWaitsForIt() {
    std::atomic<bool> makerReturned{false};
    std::atomic<bool> started{false};
    auto frame = MakeFrame(ScriptedFactory([&](IEBookConverterCallback* job) {
      started = true;
      while (g_stopFlag.load() == 0) {
        job->ReportProgress(10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      // A maker past its last page still reports its book; the window must take that report
      // while it waits, or the two threads would wait for each other.
      job->ReportOutputFile("/nowhere/late.epub");
      makerReturned = true;
      return E_ABORT;
    }));
    CLeafwiseView* view = frame->View();
    AddFiles(*frame, {"/d/a.pdf", "/d/b.pdf"});
    frame->Action(ID_COMMAND_CONVERT)->trigger();
    QVERIFY(QTest::qWaitFor([&] { return started.load(); }, kBatchTimeoutMs));
    QVERIFY(frame->close());
    // close() returned only after the worker had finished with the jobs.
    QVERIFY(makerReturned.load());
    QVERIFY(!view->IsBatchRunning());
    QCOMPARE(g_stopFlag.load(), 1);
    QCOMPARE(view->Jobs().At(0).outputPath, std::string("/nowhere/late.epub"));
    QCOMPARE(view->Jobs().At(0).status, static_cast<int32_t>(Ready));  // stopped, not failed
    QCOMPARE(view->Jobs().At(1).status, static_cast<int32_t>(Ready));  // never started
    frame.reset();  // the jobs go; nothing may touch them afterwards
  }

  void aRealConversionEndsWithTheBooksNameAsLink() {
    PdfWriter pdf;
    const int page = pdf.AddPage();
    pdf.AddText(page, 72, 720, "A small book for the desktop program");
    pdf.AddText(page, 72, 700, "Second line of its only page");
    const std::string source = shell_->home.Path() + "/Small Book.pdf";
    QVERIFY(pdf.WriteTo(source));

    auto frame = MakeFrame(CreateDefaultBookMaker);
    CLeafwiseView* view = frame->View();
    shell_->prompts.files = {QString::fromStdString(source)};
    frame->Action(ID_FILE_ADD)->trigger();
    frame->Action(ID_COMMAND_CONVERT)->trigger();
    QVERIFY(WaitForBatchEnd(*frame));

    const std::string book = shell_->home.OutputFolder() + "/Small Book.epub";
    QCOMPARE(view->Jobs().At(0).status, static_cast<int32_t>(Succeeded));
    QCOMPARE(view->Jobs().At(0).outputPath, book);
    QVERIFY(std::filesystem::is_regular_file(book));
    QVERIFY(std::filesystem::file_size(book) > 0);
    QCOMPARE(StatusText(view, 0), QStringLiteral("Small Book.epub"));
    QVERIFY(view->model()->index(0, 1).data(Qt::FontRole).value<QFont>().underline());
    // The job cleaned up after itself.
    QVERIFY(shell_->home.ScratchFolders().empty());
  }

  void failedRowsShowTheirReasonInShortAndWholeInTheTooltip() {
    const struct {
      const char* file;
      HRESULT result;
      const char* detail;
      const char* cell;
      const char* tooltip;
    } cases[] = {
        {"/d/damaged.pdf", E_PDF_OPEN_FAILED, "xref broken", "Damaged or not a PDF",
         "Failed: the PDF could not be opened (damaged, not a PDF, or protected by a password): "
         "xref broken"},
        {"/d/locked-copy.pdf", E_PDF_COPY_FORBIDDEN, "", "Copying not allowed",
         "Failed: the PDF does not allow copying its text"},
        {"/d/gone.pdf", E_SOURCE_MISSING, "", "File not found", "Failed: the file does not exist"},
        {"/d/empty.pdf", E_NO_CONTENT, "", "No text or pictures",
         "Failed: no text or pictures found"},
        {"/d/notes.txt", E_FAIL, "", "Not a .pdf file",
         "Failed: the file name does not end in .pdf"},
        {"/d/odd.pdf", static_cast<HRESULT>(0x80049999u), "", "Failed", "Failed: error 0x80049999"},
    };
    auto frame = MakeFrame(ScriptedFactory([&](IEBookConverterCallback* job) {
      std::string source;
      job->GetSourceFile(source);
      for (const auto& c : cases)
        if (source == c.file) {
          if (*c.detail) job->ReportFailureDetail(c.detail);
          return c.result;
        }
      return E_FAIL;
    }));
    CLeafwiseView* view = frame->View();
    for (const auto& c : cases) view->AddSourceFile(c.file);
    view->RefreshCommandStates();
    frame->Action(ID_COMMAND_CONVERT)->trigger();
    QVERIFY(WaitForBatchEnd(*frame));
    for (int row = 0; row < static_cast<int>(std::size(cases)); ++row) {
      const QModelIndex status = view->model()->index(row, 1);
      QCOMPARE(status.data().toString(), QString::fromUtf8(cases[row].cell));
      QCOMPARE(status.data(Qt::ToolTipRole).toString(), QString::fromUtf8(cases[row].tooltip));
    }
    QCOMPARE(frame->Notice(), QStringLiteral("0 converted, 6 failed"));
    // The status column is wide enough for its longest text.
    QFontMetrics metrics(view->font());
    QVERIFY(view->columnWidth(1) >=
            metrics.horizontalAdvance(QStringLiteral("Damaged or not a PDF")));
  }

  void aPasswordIsAskedWhileTheRowWaitsAndAWrongOneAsksAgain() {
    std::mutex mutex;
    std::vector<std::string> tried;
    auto frame = MakeFrame(ScriptedFactory([&](IEBookConverterCallback* job) {
      ConversionSettings settings;
      std::string source;
      job->GetSettings(settings);
      job->GetSourceFile(source);
      {
        std::lock_guard lock(mutex);
        tried.push_back(source + ":" + settings.password);
      }
      if (source == "/d/open.pdf") return S_OK;
      return settings.password == "right" ? S_OK
             : settings.password.empty()  ? E_PDF_PASSWORD_NEEDED
                                          : E_PDF_WRONG_PASSWORD;
    }));
    CLeafwiseView* view = frame->View();
    AddFiles(*frame, {"/d/locked.pdf", "/d/open.pdf"});
    shell_->prompts.passwords = {QStringLiteral("wrong"), QStringLiteral("right")};
    QStringList shownWhileAsking;
    shell_->prompts.onPassword = [&] { shownWhileAsking << StatusText(view, 0); };
    frame->Action(ID_COMMAND_CONVERT)->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(view->Jobs().At(0).status, static_cast<int32_t>(Succeeded),
                              kBatchTimeoutMs);
    QVERIFY(WaitForBatchEnd(*frame));
    QCOMPARE(shell_->prompts.passwordQuestions,
             (QStringList{QStringLiteral("locked.pdf|first"), QStringLiteral("locked.pdf|wrong")}));
    QCOMPARE(shownWhileAsking,
             (QStringList{QStringLiteral("Password needed"), QStringLiteral("Password needed")}));
    std::sort(tried.begin(), tried.end());
    QCOMPARE(tried, (std::vector<std::string>{"/d/locked.pdf:", "/d/locked.pdf:right",
                                              "/d/locked.pdf:wrong", "/d/open.pdf:"}));
    QCOMPARE(view->Jobs().At(1).status, static_cast<int32_t>(Succeeded));
    QTRY_COMPARE(frame->Notice(), QStringLiteral("2 converted"));

    // Skipped: the row fails and says why.
    AddFiles(*frame, {"/d/locked-too.pdf"});
    shell_->prompts.passwords = {std::nullopt};
    frame->Action(ID_COMMAND_CONVERT)->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(view->Jobs().At(2).status, static_cast<int32_t>(Failed),
                              kBatchTimeoutMs);
    QCOMPARE(StatusText(view, 2), QStringLiteral("No password given"));
    QTRY_COMPARE(frame->Notice(), QStringLiteral("0 converted, 1 failed"));
  }

  void severalJobsConvertAtOnceEachWithItsBarAndStopEndsThemAll() {
    Gate gate;
    std::atomic<int> inside{0};
    auto frame = MakeFrame(ScriptedFactory([&](IEBookConverterCallback* job) {
                             ++inside;
                             job->ReportProgress(30);
                             // Pages go by until the stop flag is seen, as the engine does.
                             while (g_stopFlag.load() == 0)
                               std::this_thread::sleep_for(std::chrono::milliseconds(2));
                             --inside;
                             return E_ABORT;
                           }),
                           3);
    CLeafwiseView* view = frame->View();
    AddFiles(*frame, {"/d/a.pdf", "/d/b.pdf", "/d/c.pdf", "/d/d.pdf", "/d/e.pdf"});
    frame->Action(ID_COMMAND_CONVERT)->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(inside.load(), 3, kBatchTimeoutMs);
    for (int row = 0; row < 3; ++row) {
      QTRY_VERIFY(view->ProgressBar(row) && view->ProgressBar(row)->isVisible());
      QTRY_COMPARE(view->ProgressBar(row)->value(), 30);
      QCOMPARE(StatusText(view, row), QStringLiteral("Converting"));
    }
    QVERIFY(view->ProgressBar(3) == nullptr);
    frame->Action(ID_COMMAND_STOP)->trigger();
    QVERIFY(WaitForBatchEnd(*frame));
    QCOMPARE(inside.load(), 0);
    for (int row = 0; row < 5; ++row) {
      QCOMPARE(view->Jobs().At(static_cast<std::size_t>(row)).status, static_cast<int32_t>(Ready));
      QVERIFY(view->ProgressBar(row) == nullptr);
    }
    QCOMPARE(frame->Notice(), QStringLiteral("0 converted, 3 stopped"));
  }

  void convertAgainAndTheKeysOpenTheBook() {
    std::atomic<int> runs{0};
    auto frame = MakeFrame(ScriptedFactory([&](IEBookConverterCallback* job) {
      std::string folder, source;
      job->GetOutputFolder(folder);
      job->GetSourceFile(source);
      if (++runs == 1 && source == "/d/Flaky.pdf") return E_PDF_OPEN_FAILED;
      const std::string book =
          MakeUniqueOutputPath(folder, std::filesystem::path(source).stem().string(), ".epub");
      WriteFile(book, "book");
      job->ReportOutputFile(book);
      return S_OK;
    }));
    CLeafwiseView* view = frame->View();
    AddFiles(*frame, {"/d/Flaky.pdf"});
    frame->Action(ID_COMMAND_CONVERT)->trigger();
    QVERIFY(WaitForBatchEnd(*frame));
    QCOMPARE(view->Jobs().At(0).status, static_cast<int32_t>(Failed));
    QVERIFY(!frame->Action(ID_JOB_CONVERT_AGAIN)->isEnabled());  // nothing selected
    view->setCurrentIndex(view->model()->index(0, 0));
    QVERIFY(frame->Action(ID_JOB_CONVERT_AGAIN)->isEnabled());
    QVERIFY(!frame->Action(ID_JOB_OPEN_BOOK)->isEnabled());  // no book yet
    frame->Action(ID_JOB_CONVERT_AGAIN)->trigger();
    QVERIFY(WaitForBatchEnd(*frame));
    QTRY_COMPARE(view->Jobs().At(0).status, static_cast<int32_t>(Succeeded));
    const QString book = QString::fromStdString(shell_->home.OutputFolder() + "/Flaky.epub");
    QCOMPARE(StatusText(view, 0), QStringLiteral("Flaky.epub"));
    QVERIFY(frame->Action(ID_JOB_OPEN_BOOK)->isEnabled());

    // Enter and a double click on the row open the book with its reader.
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Return);
    const QRect name = view->visualRect(view->model()->index(0, 0));
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, name.center());
    QCOMPARE(shell_->desktop.opened, (QStringList{book, book}));
    // The context menu's items: "Show in Folder" selects it in the file manager.
    frame->Action(ID_JOB_SHOW_IN_FOLDER)->trigger();
    QCOMPARE(shell_->desktop.shown, QStringList{book});
    // Converted again, the book is made anew beside the first; the first stays.
    frame->Action(ID_JOB_CONVERT_AGAIN)->trigger();
    QVERIFY(WaitForBatchEnd(*frame));
    QTRY_COMPARE(StatusText(view, 0), QStringLiteral("Flaky (1).epub"));
    QVERIFY(std::filesystem::exists(book.toStdString()));
  }

  void theChosenOutputFolderIsWhereBooksGoAndAnUnwritableOneFailsCleanly() {
    const std::string chosen = shell_->home.Path() + "/My Books";
    std::filesystem::create_directories(chosen);
    QVERIFY(SaveAppSettings(AppSettings{0, 0, chosen}));
    auto frame = MakeFrame(ScriptedFactory([](IEBookConverterCallback* job) {
      std::string folder, source;
      job->GetOutputFolder(folder);
      job->GetSourceFile(source);
      const std::string book =
          folder + "/" + std::filesystem::path(source).stem().string() + ".epub";
      WriteFile(book, "book");
      job->ReportOutputFile(book);
      return S_OK;
    }));
    CLeafwiseView* view = frame->View();
    AddFiles(*frame, {"/d/one.pdf"});
    frame->Action(ID_COMMAND_CONVERT)->trigger();
    QVERIFY(WaitForBatchEnd(*frame));
    QCOMPARE(view->Jobs().At(0).outputPath, chosen + "/one.epub");
    frame->Action(ID_OPTION_OUTPUT_PATH)->trigger();
    QCOMPARE(shell_->desktop.opened.last(), QString::fromStdString(chosen));

    // A folder that cannot be made: the job fails with the reason and writes nothing anywhere.
    WriteFile(shell_->home.Path() + "/a-file", "in the way");
    const std::string blocked = shell_->home.Path() + "/a-file/books";
    RegistryKey key;
    QVERIFY(key.Open(KEY_QUERY_VALUE | KEY_SET_VALUE));
    key.WriteString(kOutputPathSetting.name, blocked);
    QVERIFY(key.Close());
    // Stored, a path that names no folder falls back to the default folder, with a note.
    frame->Action(ID_OPTION_OUTPUT_PATH)->trigger();
    QCOMPARE(shell_->desktop.opened.last(), QString::fromStdString(shell_->home.OutputFolder()));
    QVERIFY(frame->Notice().contains(QString::fromStdString(blocked)));
    QVERIFY(frame->Notice().contains(QStringLiteral("does not exist")));

    // A folder that is there but takes no file (the kernel's process view refuses even an
    // administrator): the job fails with the reason and nothing is written anywhere.
    QVERIFY(SaveAppSettings(AppSettings{0, 0, "/proc/self"}));
    AddFiles(*frame, {"/d/two.pdf"});
    frame->Action(ID_COMMAND_CONVERT)->trigger();
    QVERIFY(WaitForBatchEnd(*frame));
    QCOMPARE(view->Jobs().At(1).status, static_cast<int32_t>(Failed));
    QCOMPARE(StatusText(view, 1), QStringLiteral("Output folder not writable"));
    QVERIFY(view->model()
                ->index(1, 1)
                .data(Qt::ToolTipRole)
                .toString()
                .contains(QStringLiteral("the output folder cannot be written: ")));
    QVERIFY(!std::filesystem::exists(shell_->home.OutputFolder() + "/two.epub"));
    QVERIFY(!std::filesystem::exists(chosen + "/two.epub"));
  }
};

QTEST_MAIN(TestFileList)
#include "TestFileList.moc"
