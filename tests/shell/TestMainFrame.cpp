// The main window: menus, status bar, size and place, columns, the Add, Setting, Open Output
// Folder, Help and About commands, keys, drops, accessible names and the context menu.
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <filesystem>

#include <memory>

#include "core/AppSettings.h"
#include "shell/CAboutDlg.h"
#include "shell/CLeafwiseView.h"
#include "shell/CMainFrame.h"
#include "shell/CMainToolBar.h"
#include "shell/COptionSettingDlg.h"
#include "shell/ShellStrings.h"
#include "tests/shell/ShellFakes.h"
#include "tests/testsupport/TempHome.h"

// Each slot builds a fresh window on a fresh FakeShell and checks menus, layout, commands, keys,
// drops and dialogs against the fakes' records.
class TestMainFrame : public QObject {
  Q_OBJECT

 private:
  // Rebuilt in init and dropped in cleanup, so saved settings, prompts and desktop calls start
  // empty for every test.
  std::unique_ptr<FakeShell> shell_;

  std::unique_ptr<CMainFrame> MakeFrame() {
    auto frame = std::make_unique<CMainFrame>(shell_->Environment());
    frame->show();
    return frame;
  }

  // Runs `act` on the modal dialog that the next command opens, once it is up; the watch ends
  // with the returned timer.
  [[nodiscard]] static std::unique_ptr<QTimer> OnNextModal(std::function<void(QWidget*)> act) {
    // A command that opens a modal dialog blocks the test until the dialog closes, so the checks
    // run from a timer that fires inside the dialog's own event loop.
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(10);
    QObject::connect(timer.get(), &QTimer::timeout, [watch = timer.get(), act] {
      // The timer is stopped before act runs, so act runs once even if it opens another modal or
      // takes longer than the interval.
      if (QWidget* modal = QApplication::activeModalWidget()) {
        watch->stop();
        act(modal);
      }
    });
    timer->start();
    // The caller must keep the timer, hence nodiscard: dropping it would destroy the timer before
    // the dialog ever opens.
    return timer;
  }

 private slots:
  void init() { shell_ = std::make_unique<FakeShell>(); }
  void cleanup() { shell_.reset(); }

  void menusHoldEveryCommandInOrder() {
    auto frame = MakeFrame();
    QStringList menus;
    for (QAction* top : frame->menuBar()->actions()) {
      QString line = top->text() + QStringLiteral(":");
      // Each menu becomes one line of its items' texts, with "-" for a separator, so order and
      // separators are compared in one check.
      for (QAction* item : top->menu()->actions())
        line += QStringLiteral(" [") + (item->isSeparator() ? QStringLiteral("-") : item->text()) +
                QStringLiteral("]");
      menus << line;
    }
    QCOMPARE(menus,
             (QStringList{
                 QStringLiteral("&File: [&Add PDF Files...] [&Remove] [Remove A&ll] [-] [E&xit]"),
                 QStringLiteral("&Command: [&Convert] [&Stop] [-] [Convert A&gain] [&Open Book] "
                                "[Show in &Folder]"),
                 QStringLiteral("Optio&n: [&Settings...] [Open &Output Folder]"),
                 QStringLiteral("&Help: [&Help] [-] [&About Folioport...]"),
             }));
    // Descriptions are what the status bar shows for a highlighted item.
    QCOMPARE(frame->Action(ID_COMMAND_CONVERT)->statusTip(),
             QStringLiteral("Convert the listed PDF files"));
    QCOMPARE(frame->Action(ID_APP_EXIT)->statusTip(), QStringLiteral("Quit the application."));
    // The keys a menu shows are real ones.
    for (int id : {ID_FILE_ADD, ID_FILE_REMOVE, ID_APP_EXIT, ID_OPTION_SETTING, ID_HELP_CONTENTS})
      QVERIFY2(!frame->Action(id)->shortcut().isEmpty(), qPrintable(frame->Action(id)->text()));
  }

  void theWindowOpensAtItsSizeGrowsAndRemembersItsPlace() {
    auto frame = MakeFrame();
    QCOMPARE(frame->windowTitle(), QStringLiteral("Folioport"));
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // The first window is 670 by 480, cut down on a screen too small for it.
    QCOMPARE(frame->size(), QSize(670, 480).boundedTo(available.size()));
    QVERIFY(frame->minimumSize().width() < frame->maximumSize().width());
    QVERIFY(frame->windowFlags() & Qt::WindowMaximizeButtonHint);
    CLeafwiseView* view = frame->View();
    QCOMPARE(view->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("PDF files"));
    QCOMPARE(view->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Status"));
    QCOMPARE(view->header()->sectionResizeMode(0), QHeaderView::Stretch);
    QCOMPARE(view->header()->sectionResizeMode(1), QHeaderView::ResizeToContents);
    auto* format = frame->findChild<QLabel*>(QStringLiteral("statusOutputFormat"));
    QVERIFY(format);
    QCOMPARE(format->text(), QStringLiteral("Output Format: ePUB"));

    // The file column takes what the window gains.
    frame->resize(frame->minimumSize() + QSize(20, 20));
    QTRY_COMPARE(frame->width(), frame->minimumWidth() + 20);
    const int fileColumn = view->columnWidth(0);
    // At most 100 pixels are added, and never more than the screen has left, so the window stays
    // on screen.
    const int wider = std::min(100, available.width() - frame->width());
    frame->resize(frame->width() + wider, frame->height() + 10);
    // Column 0 stretches and column 1 sizes to its contents, so all the added width goes to column
    // 0.
    QTRY_COMPARE(view->columnWidth(0), fileColumn + wider);
    const QSize chosen = frame->size();
    QVERIFY(frame->close());
    // A new window opens at the size the closed one last had.
    auto again = MakeFrame();
    QCOMPARE(again->size(), chosen);
    // A place larger than the screen (another screen, another scale) is cut to the screen.
    again->resize(available.width() * 3, available.height() * 3);
    QVERIFY(again->close());
    auto third = MakeFrame();
    QVERIFY(third->width() <= available.width());
    QVERIFY(third->height() <= available.height());
  }

  void theStatusColumnFitsItsBookNames() {
    auto frame = MakeFrame();
    CLeafwiseView* view = frame->View();
    view->AddSourceFile("/d/A rather long report name.pdf");
    const std::string book = shell_->home.Path() + "/A rather long report name (1).epub";
    WriteFile(book, "book");
    // The job record is set directly, so dataChanged is emitted by hand for the status cell to be
    // redrawn and measured.
    view->Jobs().At(0).status = Succeeded;
    view->Jobs().At(0).outputPath = book;
    view->model()->dataChanged(view->model()->index(0, 1), view->model()->index(0, 1));
    const QString shown = view->model()->index(0, 1).data().toString();
    QCOMPARE(shown, QStringLiteral("A rather long report name (1).epub"));
    const QFontMetrics metrics(view->model()->index(0, 1).data(Qt::FontRole).value<QFont>());
    // The column may resize after the change is processed, so the check is retried until the
    // column is at least as wide as the underlined name.
    QTRY_VERIFY(view->columnWidth(1) >= metrics.horizontalAdvance(shown));
  }

  void addLooksAtTheFirstSixtyFourNamesAndSaysWhatItLeftOut() {
    auto frame = MakeFrame();
    QStringList names;
    // Seventy names: the first 64 are looked at, so 6 are left out; one of the 64 is a duplicate,
    // so 63 rows are added, and file63 ends up at index 62.
    for (int i = 0; i < 70; ++i) names << QStringLiteral("/d/file%1.pdf").arg(i);
    names[1] = names[0];  // a duplicate uses up a place
    shell_->prompts.files = names;
    frame->Action(ID_FILE_ADD)->trigger();
    QCOMPARE(frame->View()->RowCount(), 63);
    QCOMPARE(frame->View()->Jobs().At(62).sourcePath, std::string("/d/file63.pdf"));
    QCOMPARE(frame->Notice(),
             QStringLiteral("6 not added (at most 64 files are added at a time); 1 already in "
                            "the list"));
    shell_->prompts.files.clear();  // cancelled: nothing added
    frame->Action(ID_FILE_ADD)->trigger();
    QCOMPARE(frame->View()->RowCount(), 63);
  }

  void aDropOfPdfsAndAFolderAddsTheRightRows() {
    auto frame = MakeFrame();
    // The drop holds three PDFs (one with an upper-case extension), a text file and a folder with
    // two PDFs, a text file and a sub-folder.
    const std::string in = shell_->home.Path() + "/in";
    for (const char* name : {"a.pdf", "b.PDF", "c.pdf", "notes.txt", "folder/x.pdf", "folder/y.pdf",
                             "folder/readme.txt", "folder/deeper/z.pdf"})
      WriteFile(in + "/" + name, "%PDF-1.4");
    QList<QUrl> urls;
    for (const char* name : {"a.pdf", "b.PDF", "c.pdf", "folder", "notes.txt"})
      urls << QUrl::fromLocalFile(QString::fromStdString(in + "/" + name));
    auto* data = new QMimeData;
    data->setUrls(urls);
    // The drop point is the list's centre in the window's coordinates, since the events go to the
    // window.
    const QPointF at = frame->View()->mapTo(frame.get(), frame->View()->rect().center());
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(frame.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(frame.get(), &drop);
    QVERIFY(drop.isAccepted());
    QStringList rows;
    for (int row = 0; row < frame->View()->RowCount(); ++row)
      rows << QString::fromStdString(
                  frame->View()->Jobs().At(static_cast<std::size_t>(row)).sourcePath)
                  .mid(static_cast<qsizetype>(in.size()) + 1);
    // The folder's own PDFs in name order; its sub-folder and other files are left alone.
    QCOMPARE(rows,
             (QStringList{QStringLiteral("a.pdf"), QStringLiteral("b.PDF"), QStringLiteral("c.pdf"),
                          QStringLiteral("folder/x.pdf"), QStringLiteral("folder/y.pdf")}));
    // Only the dropped text file counts as not a PDF; the text file and sub-folder inside the
    // folder are passed over without a mention.
    QCOMPARE(frame->Notice(), QStringLiteral("1 not a PDF file"));
    // The same drop again: every file is already there.
    QDropEvent again(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    // The enter event is sent again before the second drop, as a new drag would.
    QApplication::sendEvent(frame.get(), &enter);
    QApplication::sendEvent(frame.get(), &again);
    QCOMPARE(frame->View()->RowCount(), 5);
    // All five PDFs are already listed, so the second drop adds nothing and the notice counts both
    // kinds of refusal.
    QCOMPARE(frame->Notice(), QStringLiteral("5 already in the list; 1 not a PDF file"));
    delete data;
  }

  void settingWithMobiUpdatesTheStatusBar() {
    auto frame = MakeFrame();
    auto watch = OnNextModal([](QWidget* modal) {
      QVERIFY(qobject_cast<COptionSettingDlg*>(modal));
      QTest::mouseClick(modal->findChild<QRadioButton*>(QStringLiteral("mobiRadio")),
                        Qt::LeftButton);
      QTest::mouseClick(modal->findChild<QPushButton*>(QStringLiteral("okButton")), Qt::LeftButton);
    });
    frame->Action(ID_OPTION_SETTING)->trigger();
    // The saved setting is read back from disk, and the status bar shows format 1 as MOBI.
    QCOMPARE(LoadAppSettings().outputFormat, 1);
    QCOMPARE(frame->findChild<QLabel*>(QStringLiteral("statusOutputFormat"))->text(),
             QStringLiteral("Output Format: MOBI"));
  }

  void outputPathAndHelpOpenWithTheDesktop() {
    auto frame = MakeFrame();
    frame->Action(ID_OPTION_OUTPUT_PATH)->trigger();
    // Both commands go through the desktop fake; the help page is a file in the home folder.
    frame->Action(ID_HELP_CONTENTS)->trigger();
    QCOMPARE(shell_->desktop.opened,
             (QStringList{
                 QString::fromStdString(shell_->home.OutputFolder()),
                 QString::fromStdString(shell_->home.Path()) + QStringLiteral("/folioport.html")}));
    QVERIFY(std::filesystem::is_directory(shell_->home.OutputFolder()));  // created when missing
    // The chosen folder is the one opened.
    const std::string chosen = shell_->home.Path() + "/Chosen";
    std::filesystem::create_directories(chosen);
    // The third field of the settings is the output folder, as the next command opening it shows.
    QVERIFY(SaveAppSettings(AppSettings{0, 0, chosen}));
    frame->Action(ID_OPTION_OUTPUT_PATH)->trigger();
    QCOMPARE(shell_->desktop.opened.last(), QString::fromStdString(chosen));
    // Gone since: the default folder, and the status bar says so.
    std::filesystem::remove(chosen);
    // The chosen folder is gone, so the default output folder is opened instead.
    frame->Action(ID_OPTION_OUTPUT_PATH)->trigger();
    QCOMPARE(shell_->desktop.opened.last(), QString::fromStdString(shell_->home.OutputFolder()));
    QCOMPARE(frame->Notice(), QStringLiteral("The output folder %1 does not exist; books go to %2.")
                                  .arg(QString::fromStdString(chosen),
                                       QString::fromStdString(shell_->home.OutputFolder())));
  }

  void keysDoWhatTheMenusSay() {
    auto frame = MakeFrame();
    CLeafwiseView* view = frame->View();
    // Shortcuts reach the window only when it is active.
    QVERIFY(QTest::qWaitForWindowActive(frame.get()));
    view->AddSourceFile("/d/a.pdf");
    view->AddSourceFile("/d/b.pdf");
    view->setCurrentIndex(view->model()->index(0, 0));
    view->setFocus();
    // Delete on the list removes the selected row.
    QTest::keySequence(view, frame->Action(ID_FILE_REMOVE)->shortcut());
    QCOMPARE(view->RowCount(), 1);
    QCOMPARE(view->Jobs().At(0).sourcePath, std::string("/d/b.pdf"));
    // Open asks for files, Help opens the guide.
    shell_->prompts.files = {QStringLiteral("/d/c.pdf")};
    QTest::keySequence(view, frame->Action(ID_FILE_ADD)->shortcut());
    QCOMPARE(view->RowCount(), 2);
    QTest::keySequence(view, frame->Action(ID_HELP_CONTENTS)->shortcut());
    QCOMPARE(shell_->desktop.opened.size(), 1);
    // Preferences opens the settings.
    bool settingsOpened = false;
    // Closing the dialog from inside the watch lets the shortcut's command return.
    auto watch = OnNextModal([&](QWidget* modal) {
      settingsOpened = qobject_cast<COptionSettingDlg*>(modal) != nullptr;
      modal->close();
    });
    QTest::keySequence(view, frame->Action(ID_OPTION_SETTING)->shortcut());
    QTRY_VERIFY(settingsOpened);
    // Quit closes the window (once it is the active window again).
    frame->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(frame.get()));
    QTest::keySequence(view, frame->Action(ID_APP_EXIT)->shortcut());
    QTRY_VERIFY(!frame->isVisible());
  }

  void contextMenuOffersWhatCanBeDone() {
    auto frame = MakeFrame();
    auto texts = [](QMenu* menu) {
      QStringList items;
      for (QAction* action : menu->actions())
        items << (action->isSeparator()
                      ? QStringLiteral("-")
                      : action->text() +
                            (action->isEnabled() ? QString() : QStringLiteral(" (gray)")));
      return items;
    };
    // With an empty list, only Add can be used; every other item is gray.
    std::unique_ptr<QMenu> menu = frame->CreateContextMenu();
    QVERIFY(menu);
    QCOMPARE(
        texts(menu.get()),
        (QStringList{QStringLiteral("&Open Book (gray)"), QStringLiteral("Show in &Folder (gray)"),
                     QStringLiteral("Convert A&gain (gray)"), QStringLiteral("-"),
                     QStringLiteral("&Add PDF Files..."), QStringLiteral("&Remove (gray)"),
                     QStringLiteral("Remove A&ll (gray)")}));
    CLeafwiseView* view = frame->View();
    view->AddSourceFile("/d/a.pdf");
    const std::string book = shell_->home.Path() + "/a.epub";
    WriteFile(book, "book");
    view->Jobs().At(0).status = Succeeded;
    view->Jobs().At(0).outputPath = book;
    // A Succeeded row with an existing book as the current row turns on every item.
    view->setCurrentIndex(view->model()->index(0, 0));
    menu = frame->CreateContextMenu();
    QCOMPARE(texts(menu.get()),
             (QStringList{QStringLiteral("&Open Book"), QStringLiteral("Show in &Folder"),
                          QStringLiteral("Convert A&gain"), QStringLiteral("-"),
                          QStringLiteral("&Add PDF Files..."), QStringLiteral("&Remove"),
                          QStringLiteral("Remove A&ll")}));
    // The first item is Open Book, which opens the book file itself through the desktop.
    menu->actions().first()->trigger();
    QCOMPARE(shell_->desktop.opened, QStringList{QString::fromStdString(book)});
  }

  void everyControlHasAnAccessibleName() {
    auto frame = MakeFrame();
    QCOMPARE(frame->View()->accessibleName(), QStringLiteral("PDF files to convert"));
    for (QToolButton* button : frame->ToolBar()->findChildren<QToolButton*>()) {
      // Only buttons tied to an action are checked.
      if (!button->defaultAction()) continue;
      QVERIFY2(!button->accessibleName().isEmpty(), qPrintable(button->objectName()));
    }
    QVERIFY(frame->findChild<QToolButton*>(QStringLiteral("toolButton_actionConvert")));
    QCOMPARE(frame->findChild<QToolButton*>(QStringLiteral("toolButton_actionConvert"))
                 ->accessibleName(),
             QStringLiteral("Convert"));
  }

  void aboutShowsVersionNoticeAndLink() {
    // Commas and the spaces after them become dots; an empty version gives 1.0.0.0.
    QCOMPARE(CAboutDlg::VersionText("1,2"), QStringLiteral("1.2"));
    QCOMPARE(CAboutDlg::VersionText("1, 0, 3, 12"), QStringLiteral("1.0.3.12"));
    QCOMPARE(CAboutDlg::VersionText(""), QStringLiteral("1.0.0.0"));
    // A year of 2012 gives one year; a later year gives a range starting at 2012.
    QCOMPARE(CAboutDlg::YearText("Jun 27 2012"), QStringLiteral("2012"));
    QCOMPARE(CAboutDlg::YearText("Jan  3 2026"), QStringLiteral("2012-2026"));

    auto frame = MakeFrame();
    QString version, notice;
    auto watch = OnNextModal([&](QWidget* modal) {
      version = modal->findChild<QLabel*>(QStringLiteral("aboutVersion"))->text();
      notice = modal->findChild<QLabel*>(QStringLiteral("aboutNotice"))->text();
      auto* link = modal->findChild<QLabel*>(QStringLiteral("aboutLink"));
      // The link is activated by emitting its signal rather than clicking text inside the label.
      emit link->linkActivated(QString::fromLatin1(CAboutDlg::kWebAddress));
      QVERIFY(modal->isVisible());  // the link leaves the box open
      QTest::mouseClick(modal->findChild<QPushButton*>(QStringLiteral("aboutOkButton")),
                        Qt::LeftButton);
    });
    frame->Action(ID_APP_ABOUT)->trigger();
    QVERIFY(version.startsWith(QStringLiteral("Quillmark Folioport. Version ")));
    QVERIFY(notice.contains(QStringLiteral("2012")));
    // The web address goes to the desktop fake as a URL, not as a file path.
    QCOMPARE(shell_->desktop.urls, QList<QUrl>{QUrl(QString::fromLatin1(CAboutDlg::kWebAddress))});
  }

  void exitClosesTheWindow() {
    auto frame = MakeFrame();
    // Exit only closes the window; the test then waits for it to be hidden.
    frame->Action(ID_APP_EXIT)->trigger();
    QTRY_VERIFY(!frame->isVisible());
  }
};

// The test main builds the application object and runs every private slot of TestMainFrame in
// order, with init and cleanup around each.
QTEST_MAIN(TestMainFrame)
#include "TestMainFrame.moc"
