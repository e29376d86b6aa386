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

// Every wait for a batch, a gate or a flag gives up after 20 seconds, so a hung worker fails the
// test instead of stalling the run.
constexpr int kBatchTimeoutMs = 20000;

// "remove removeAll convert stop", each 0 or 1, as the main window shows them.
QString States(const CMainFrame& frame) {
  // Builds a four-character string, one digit per command in the fixed order below; "1110", for
  // example, means Remove, Remove All and Convert are on and Stop is off.
  QString states;
  for (int id : {ID_FILE_REMOVE, ID_FILE_REMOVE_ALL, ID_COMMAND_CONVERT, ID_COMMAND_STOP})
    states += frame.Action(id)->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
  return states;
}

// Column 1 is the status column; its display text is empty for a Ready row, "Failed" for a failed
// one and the book's file name after success.
QString StatusText(CLeafwiseView* view, int row) {
  return view->model()->index(row, 1).data().toString();
}

// The sources a scripted batch was asked to convert, in order.
struct ConvertedLog {
  std::mutex mutex;
  std::vector<std::string> sources;
  // The source path is read from the job before the lock is taken, so only the append is
  // serialized.
  void Add(IEBookConverterCallback* job) {
    std::string path;
    job->GetSourceFile(path);
    std::lock_guard lock(mutex);
    sources.push_back(path);
  }
  // Hands back what was logged and leaves the list empty, so each batch in a test is checked on
  // its own.
  std::vector<std::string> Take() {
    std::lock_guard lock(mutex);
    return std::exchange(sources, {});
  }
};

}  // namespace

// Each slot builds a fresh window on a fresh FakeShell, adds rows directly or through the Add
// command, and checks the view's rows, the job records and the command states.
class TestFileList : public QObject {
  Q_OBJECT

 private:
  // Rebuilt in init and dropped in cleanup, so prompts, desktop calls and the temporary home never
  // carry over between tests.
  std::unique_ptr<FakeShell> shell_;

  // An empty factory is passed on as is; tests that run a batch pass a scripted or real book
  // maker.
  std::unique_ptr<CMainFrame> MakeFrame(BookMakerFactory factory = {}) {
    auto frame = std::make_unique<CMainFrame>(shell_->Environment(std::move(factory)));
    frame->show();
    return frame;
  }

  // Rows are written straight into the view, so command states are refreshed once after the last
  // add for the States checks to see them.
  static void AddFiles(CMainFrame& frame, std::initializer_list<const char*> paths) {
    for (const char* path : paths) frame.View()->AddSourceFile(path);
    frame.View()->RefreshCommandStates();
  }

  // Both the running flag and the Stop action must have settled before states are compared, or a
  // check could land between the worker finishing and the window updating its commands.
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
    // Stop and closing the window set the shared stop flag to 1; clearing it here keeps a scripted
    // maker from seeing a stop left over from an earlier test.
    g_stopFlag.store(0);
  }
  void cleanup() { shell_.reset(); }

  void addingTheSamePathInOtherLetterCaseGivesOneRow() {
    auto frame = MakeFrame();
    CLeafwiseView* view = frame->View();
    QVERIFY(view->AddSourceFile("/books/Report.pdf"));
    // The second path differs only in letter case, so it is refused and the first spelling is the
    // one kept.
    QVERIFY(!view->AddSourceFile("/BOOKS/report.PDF"));
    // The Add command goes through the same check.
    shell_->prompts.files = {QStringLiteral("/books/REPORT.pdf"),
                             QStringLiteral("/books/Other.pdf")};
    // Of the two chosen files only Other.pdf is new, so the list ends with two rows.
    frame->Action(ID_FILE_ADD)->trigger();
    QCOMPARE(view->RowCount(), 2);
    QCOMPARE(view->model()->rowCount(), 2);
    // The row keeps the path as first added, not the later spelling.
    QCOMPARE(view->Jobs().At(0).sourcePath, std::string("/books/Report.pdf"));
    QCOMPARE(view->model()->index(1, 0).data().toString(), QStringLiteral("Other.pdf"));
    QCOMPARE(view->model()->index(1, 0).data(Qt::ToolTipRole).toString(),
             QStringLiteral("/books/Other.pdf"));
    QCOMPARE(shell_->prompts.openTitle, QStringLiteral("Select PDF files"));
    QCOMPARE(shell_->prompts.openFilter, QStringLiteral("PDF files(*.pdf)"));
  }

  // If icon lookup opened the file, the FIFO would block this test until the timeout; a directory
  // named like a PDF checks the folder case.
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
    // Asking twice for the same row's icon gives the same cache key, so the icon is not built anew
    // each time the model is asked.
    QCOMPARE(folderIcon.cacheKey(),
             view->model()->index(1, 0).data(Qt::DecorationRole).value<QIcon>().cacheKey());
  }

  void removeTakesExactlyTheSelectedRows() {
    auto frame = MakeFrame();
    CLeafwiseView* view = frame->View();
    AddFiles(*frame, {"/d/a.pdf", "/d/b.pdf", "/d/c.pdf", "/d/e.pdf"});
    // Rows 1 and 2 (b and c) are selected, leaving a and e around them.
    for (int row : {1, 2})
      view->selectionModel()->select(view->model()->index(row, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Rows are selected but no batch runs, so Stop is off.
    QCOMPARE(States(*frame), QStringLiteral("1110"));
    frame->Action(ID_FILE_REMOVE)->trigger();
    QCOMPARE(view->RowCount(), 2);
    QCOMPARE(view->Jobs().At(0).sourcePath, std::string("/d/a.pdf"));
    QCOMPARE(view->Jobs().At(1).sourcePath, std::string("/d/e.pdf"));
    QCOMPARE(view->model()->index(0, 0).data().toString(), QStringLiteral("a.pdf"));
    QCOMPARE(view->model()->index(1, 0).data().toString(), QStringLiteral("e.pdf"));
    QCOMPARE(States(*frame), QStringLiteral("0110"));  // nothing selected any more
  }

  // Each row gives the statuses of the listed jobs, the answer to the question, whether a question
  // is expected and how many rows remain.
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
      // Statuses are written into the job records directly, which is why command states are
      // refreshed afterwards.
      view->Jobs().At(static_cast<std::size_t>(i)).status = statuses[i];
    }
    view->RefreshCommandStates();
    shell_->prompts.answerYes = answerYes;
    frame->Action(ID_FILE_REMOVE_ALL)->trigger();
    // Only a list holding a Ready row asks before clearing; a list of finished rows is cleared
    // without a question.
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
    // The maker logs its job and then blocks on the gate, which keeps the batch running until the
    // test opens it.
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
    // Waiting for exactly one blocked maker shows the batch has started its first job before the
    // states are read.
    QVERIFY(QTest::qWaitFor([&] { return gate.Waiting() == 1; }, kBatchTimeoutMs));
    QCOMPARE(States(*frame), QStringLiteral("0001"));  // running: only Stop
    QVERIFY(frame->CreateContextMenu() == nullptr);    // no context menu during a batch
    QVERIFY(frame->Action(ID_FILE_ADD)->isEnabled());

    // Adding during the batch is allowed; the new job waits for the next batch.
    shell_->prompts.files = {QStringLiteral("/d/two.pdf")};
    // The file chosen here is appended while the worker is still busy with row 0.
    frame->Action(ID_FILE_ADD)->trigger();
    QCOMPARE(view->RowCount(), 2);
    QCOMPARE(States(*frame), QStringLiteral("0001"));

    gate.Open();
    QVERIFY(WaitForBatchEnd(*frame));
    // Only the first file was converted, so the row added mid-batch was not pulled into the
    // running batch.
    QCOMPARE(log.Take(), std::vector<std::string>{"/d/one.pdf"});
    QCOMPARE(view->Jobs().At(0).status, static_cast<int32_t>(Succeeded));
    QCOMPARE(view->Jobs().At(1).status, static_cast<int32_t>(Ready));
    QCOMPARE(States(*frame), QStringLiteral("1110"));  // row 0 is still selected

    // The second batch takes only Ready rows, so row 0, already Succeeded, is not converted again.
    frame->Action(ID_COMMAND_CONVERT)->trigger();
    QVERIFY(WaitForBatchEnd(*frame));
    QCOMPARE(log.Take(), std::vector<std::string>{"/d/two.pdf"});
    QCOMPARE(States(*frame), QStringLiteral("1100"));  // nothing Ready: Convert stays off
  }

  void aBatchWhereEveryJobFailsShowsFailedEverywhere() {
    // Every job returns E_FAIL at once, so the batch ends without any gate.
    auto frame = MakeFrame(ScriptedFactory([](IEBookConverterCallback*) { return E_FAIL; }));
    CLeafwiseView* view = frame->View();
    AddFiles(*frame, {"/d/a.pdf", "/d/b.pdf", "/d/c.pdf"});
    frame->Action(ID_COMMAND_CONVERT)->trigger();
    QVERIFY(WaitForBatchEnd(*frame));
    for (int row = 0; row < 3; ++row) {
      QCOMPARE(StatusText(view, row), QStringLiteral("Failed"));
      QCOMPARE(view->Jobs().At(static_cast<std::size_t>(row)).status, static_cast<int32_t>(Failed));
    }
    // No row is selected, and no row is Ready, so only Remove All stays on.
    QCOMPARE(States(*frame), QStringLiteral("0100"));
  }

  void stopDuringTheSecondOfThreeJobs() {
    ConvertedLog log;
    std::atomic<bool> secondStarted{false};
    // True for the first batch only; clearing it later lets b.pdf succeed on the retry.
    std::atomic<bool> stopSecond{true};
    auto frame = MakeFrame(ScriptedFactory([&](IEBookConverterCallback* job) {
      log.Add(job);
      std::string source;
      job->GetSourceFile(source);
      // Only the second file loops; a.pdf and c.pdf return S_OK straight away.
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
    // The maker reports progress on each pass, so the progress bar is expected to appear while
    // b.pdf runs.
    QTRY_VERIFY(view->ProgressBar() && view->ProgressBar()->isVisible());
    // Stop sets the shared flag, which ends the maker's loop with E_ABORT.
    frame->Action(ID_COMMAND_STOP)->trigger();
    QVERIFY(WaitForBatchEnd(*frame));

    // c.pdf never reached the maker, so a stop ends the batch rather than skipping one job.
    QCOMPARE(log.Take(), (std::vector<std::string>{"/d/a.pdf", "/d/b.pdf"}));
    QCOMPARE(view->Jobs().At(0).status, static_cast<int32_t>(Succeeded));
    // A stopped job goes back to Ready with an empty status, not Failed, so the next Convert picks
    // it up again.
    QCOMPARE(view->Jobs().At(1).status, static_cast<int32_t>(Ready));
    QCOMPARE(view->Jobs().At(2).status, static_cast<int32_t>(Ready));
    QCOMPARE(StatusText(view, 1), QString());
    QVERIFY(!view->ProgressBar()->isVisible());
    QCOMPARE(States(*frame), QStringLiteral("0110"));

    stopSecond = false;
    // The retry converts b.pdf and c.pdf in list order and leaves a.pdf, already Succeeded, alone.
    frame->Action(ID_COMMAND_CONVERT)->trigger();
    QVERIFY(WaitForBatchEnd(*frame));
    QCOMPARE(log.Take(), (std::vector<std::string>{"/d/b.pdf", "/d/c.pdf"}));
    for (int row = 0; row < 3; ++row)
      QCOMPARE(view->Jobs().At(static_cast<std::size_t>(row)).status,
               static_cast<int32_t>(Succeeded));
  }

  void theBookIsALinkThatShowsItInTheFileManager() {
    // The maker writes a small file in the job's output folder, named after the source's stem with
    // an .epub extension, and reports it as the job's output.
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

    // The output folder is empty at first, so the book for Report.pdf is expected under its plain
    // name.
    const std::string book = shell_->home.OutputFolder() + "/Report.epub";
    QCOMPARE(view->Jobs().At(0).outputPath, book);
    const QModelIndex status = view->model()->index(0, 1);
    QCOMPARE(status.data().toString(), QStringLiteral("Report.epub"));
    // A succeeded row shows its book name as a link: underlined, blue and with the full path as
    // tooltip; the file name column stays plain.
    QVERIFY(status.data(Qt::FontRole).value<QFont>().underline());
    QCOMPARE(status.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(0, 0, 255));
    QCOMPARE(status.data(Qt::ToolTipRole).toString(), QString::fromStdString(book));
    QVERIFY(!view->model()->index(0, 0).data(Qt::FontRole).value<QFont>().underline());

    // Row 1 is selected; a click on row 0's link opens the file manager and keeps the selection.
    view->selectionModel()->select(view->model()->index(1, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Eight pixels into the cell lands on the book name's text, not on the empty space after it.
    const QRect cell = view->visualRect(status);
    const QPoint onText(cell.left() + 8, cell.center().y());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, onText);
    // The click on the link shows the book in the file manager and does not move the selection
    // away from row 1.
    QCOMPARE(shell_->desktop.shown, QStringList{QString::fromStdString(book)});
    QCOMPARE(view->SelectedRowCount(), 1);
    QVERIFY(view->selectionModel()->isRowSelected(1, QModelIndex()));

    // Past the end of the file name the cell is an ordinary part of the row.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      QPoint(cell.right() - 4, cell.center().y()));
    QVERIFY(view->selectionModel()->isRowSelected(0, QModelIndex()));
    QCOMPARE(shell_->desktop.shown.size(), 1);

    // A book deleted since: the name stays, the tooltip goes, the link opens the output folder.
    std::filesystem::remove(book);
    // The display text comes from the stored output path, so it outlives the file; the tooltip
    // checks that the file still exists.
    QCOMPARE(status.data().toString(), QStringLiteral("Report.epub"));
    QVERIFY(status.data(Qt::ToolTipRole).toString().isEmpty());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, onText);
    QCOMPARE(shell_->desktop.opened,
             QStringList{QString::fromStdString(shell_->home.OutputFolder())});
  }

  void theProgressBarStaysOverTheStatusCell() {
    Gate gate;
    auto frame = MakeFrame(ScriptedFactory([&](IEBookConverterCallback* job) {
      // Reporting 40 before blocking gives the bar a fixed value to check while the batch holds.
      job->ReportProgress(40);
      gate.Wait();
      return S_OK;
    }));
    CLeafwiseView* view = frame->View();
    AddFiles(*frame, {"/d/a.pdf", "/d/b.pdf"});
    frame->Action(ID_COMMAND_CONVERT)->trigger();
    QVERIFY(QTest::qWaitFor([&] { return gate.Waiting() == 1; }, kBatchTimeoutMs));
    QProgressBar* bar = view->ProgressBar();
    QVERIFY(bar);
    QTRY_COMPARE(bar->value(), 40);
    // The bar must lie wholly inside the visual rectangle of row 0's status cell.
    auto inside = [&] {
      return view->visualRect(view->model()->index(0, 1)).contains(bar->geometry());
    };
    QVERIFY(bar->isVisible());
    QVERIFY(inside());

    // With column 0 at 300 pixels the status cell starts at x 300; the test expects the bar 2
    // pixels in from there, at 302.
    view->setColumnWidth(0, 300);  // the status column moves left and grows
    QVERIFY(inside());
    QCOMPARE(bar->geometry().left(), 302);

    // Scrolled sideways, the status column is cut off: the bar goes out of sight.
    view->setColumnWidth(0, 2000);
    view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->maximum());
    QVERIFY(bar->geometry().left() >= view->viewport()->width());

    gate.Open();
    QVERIFY(WaitForBatchEnd(*frame));
    // The bar is hidden once the batch ends, not only moved out of sight.
    QVERIFY(!bar->isVisible());
  }

  void closingTheWindowDuringABatchStopsAndWaitsForIt() {
    std::atomic<bool> makerReturned{false};
    std::atomic<bool> started{false};
    // The maker runs until the stop flag is set, so the batch is still busy when close is called.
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
    // close runs Stop and waits; it returns true, so the window agreed to close.
    QVERIFY(frame->close());
    // close() returned only after the worker had finished with the jobs.
    QVERIFY(makerReturned.load());
    QVERIFY(!view->IsBatchRunning());
    QCOMPARE(g_stopFlag.load(), 1);
    // The late report made during the wait is still stored on the job.
    QCOMPARE(view->Jobs().At(0).outputPath, std::string("/nowhere/late.epub"));
    QCOMPARE(view->Jobs().At(0).status, static_cast<int32_t>(Ready));  // stopped, not failed
    QCOMPARE(view->Jobs().At(1).status, static_cast<int32_t>(Ready));  // never started
    frame.reset();  // the jobs go; nothing may touch them afterwards
  }

  // This test uses the real book maker on a one-page PDF written for it, so the whole path from
  // file to book is exercised.
  void aRealConversionEndsWithTheBooksNameAsLink() {
    PdfWriter pdf;
    const int page = pdf.AddPage();
    pdf.AddText(page, 72, 720, "A small book for the desktop program");
    pdf.AddText(page, 72, 700, "Second line of its only page");
    const std::string source = shell_->home.Path() + "/Small Book.pdf";
    QVERIFY(pdf.WriteTo(source));

    // CreateDefaultBookMaker is passed as the factory itself, not as a scripted maker.
    auto frame = MakeFrame(CreateDefaultBookMaker);
    CLeafwiseView* view = frame->View();
    shell_->prompts.files = {QString::fromStdString(source)};
    frame->Action(ID_FILE_ADD)->trigger();
    // Convert is triggered right after Add, so the added row is Ready by the time the batch
    // starts.
    frame->Action(ID_COMMAND_CONVERT)->trigger();
    QVERIFY(WaitForBatchEnd(*frame));

    // The book takes the source's stem, spaces included.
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
};

// The test main builds the application object and runs every private slot of TestFileList in
// order, with init and cleanup around each.
QTEST_MAIN(TestFileList)
#include "TestFileList.moc"
