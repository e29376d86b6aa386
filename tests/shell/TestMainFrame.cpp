// The main window: menus, status bar, size, columns, the Add, Setting, Open Output Path, Help and
// About commands, keys that do nothing, and the context menu.
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <memory>

#include "core/AppSettings.h"
#include "shell/CAboutDlg.h"
#include "shell/CLeafwiseView.h"
#include "shell/CMainFrame.h"
#include "shell/COptionSettingDlg.h"
#include "shell/ShellStrings.h"
#include "tests/shell/ShellFakes.h"
#include "tests/testsupport/TempHome.h"

class TestMainFrame : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<FakeShell> shell_;

  std::unique_ptr<CMainFrame> MakeFrame() {
    auto frame = std::make_unique<CMainFrame>(shell_->Environment());
    frame->show();
    return frame;
  }

  // Runs `act` on the modal dialog that the next command opens, once it is up; the watch ends
  // with the returned timer.
  [[nodiscard]] static std::unique_ptr<QTimer> OnNextModal(std::function<void(QWidget*)> act) {
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(10);
    QObject::connect(timer.get(), &QTimer::timeout, [watch = timer.get(), act] {
      if (QWidget* modal = QApplication::activeModalWidget()) {
        watch->stop();
        act(modal);
      }
    });
    timer->start();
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
      for (QAction* item : top->menu()->actions())
        line += QStringLiteral(" [") + (item->isSeparator() ? QStringLiteral("-") : item->text()) +
                QStringLiteral("]");
      menus << line;
    }
    QCOMPARE(
        menus,
        (QStringList{
            QStringLiteral("&File: [Add PDF &files...] [Remove\tDel] [Remove All] [-] [E&xit]"),
            QStringLiteral("&Command: [&Convert] [&Stop]"),
            QStringLiteral("Optio&n: [&Setting...\tCtrl+S] [Open Output Path]"),
            QStringLiteral("&Help: [&Help] [-] [&About Folioport...]"),
        }));
    // Descriptions are what the status bar shows for a highlighted item.
    QCOMPARE(frame->Action(ID_COMMAND_CONVERT)->statusTip(),
             QStringLiteral("Convert the listed PDF files"));
    QCOMPARE(frame->Action(ID_APP_EXIT)->statusTip(), QStringLiteral("Quit the application."));
  }

  void fixedCentredWindowWithTitleColumnsAndStatusBar() {
    auto frame = MakeFrame();
    QCOMPARE(frame->windowTitle(), QStringLiteral("Folioport"));
    QCOMPARE(frame->size(), QSize(670, 480));
    QCOMPARE(frame->minimumSize(), frame->maximumSize());
    QVERIFY(!(frame->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(frame->windowFlags() & Qt::WindowMinimizeButtonHint);
    CLeafwiseView* view = frame->View();
    QCOMPARE(view->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("PDF files"));
    QCOMPARE(view->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Status"));
    QCOMPARE(view->columnWidth(0), 510);
    QVERIFY(view->header()->stretchLastSection());
    auto* format = frame->findChild<QLabel*>(QStringLiteral("statusOutputFormat"));
    QVERIFY(format);
    QCOMPARE(format->text(), QStringLiteral("Output Format: ePUB"));
    QCOMPARE(frame->findChild<QLabel*>(QStringLiteral("statusSecondPart"))->width(), 150);
  }

  void addLooksAtTheFirstSixtyFourNames() {
    auto frame = MakeFrame();
    QStringList names;
    for (int i = 0; i < 70; ++i) names << QStringLiteral("/d/file%1.pdf").arg(i);
    names[1] = names[0];  // a duplicate uses up a place
    shell_->prompts.files = names;
    frame->Action(ID_FILE_ADD)->trigger();
    QCOMPARE(frame->View()->RowCount(), 63);
    QCOMPARE(frame->View()->Jobs().At(62).sourcePath, std::string("/d/file63.pdf"));
    shell_->prompts.files.clear();  // cancelled: nothing added
    frame->Action(ID_FILE_ADD)->trigger();
    QCOMPARE(frame->View()->RowCount(), 63);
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
    QCOMPARE(LoadAppSettings().outputFormat, 1);
    QCOMPARE(frame->findChild<QLabel*>(QStringLiteral("statusOutputFormat"))->text(),
             QStringLiteral("Output Format: MOBI"));
  }

  void outputPathAndHelpOpenWithTheDesktop() {
    auto frame = MakeFrame();
    frame->Action(ID_OPTION_OUTPUT_PATH)->trigger();
    frame->Action(ID_HELP_CONTENTS)->trigger();
    QCOMPARE(shell_->desktop.opened,
             (QStringList{
                 QString::fromStdString(shell_->home.OutputFolder()),
                 QString::fromStdString(shell_->home.Path()) + QStringLiteral("/folioport.html")}));
    QVERIFY(std::filesystem::is_directory(shell_->home.OutputFolder()));  // created when missing
  }

  void deleteAndCtrlSDoNothing() {
    auto frame = MakeFrame();
    CLeafwiseView* view = frame->View();
    view->AddSourceFile("/d/a.pdf");
    view->selectionModel()->select(view->model()->index(0, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    bool dialogOpened = false;
    auto watch = OnNextModal([&](QWidget* modal) {
      dialogOpened = true;
      modal->close();
    });
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Delete);
    QTest::keyClick(view, Qt::Key_S, Qt::ControlModifier);
    QTest::qWait(50);
    QCOMPARE(view->RowCount(), 1);
    QVERIFY(!dialogOpened);
  }

  void contextMenuGraysWhatCannotBeDone() {
    auto frame = MakeFrame();
    auto texts = [](QMenu* menu) {
      QStringList items;
      for (QAction* action : menu->actions())
        items << action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (gray)"));
      return items;
    };
    std::unique_ptr<QMenu> menu = frame->CreateContextMenu();
    QVERIFY(menu);
    QCOMPARE(texts(menu.get()),
             (QStringList{QStringLiteral("Add PDF &files..."), QStringLiteral("Remove\tDel (gray)"),
                          QStringLiteral("Remove All (gray)")}));
    frame->View()->AddSourceFile("/d/a.pdf");
    menu = frame->CreateContextMenu();
    QCOMPARE(texts(menu.get()),
             (QStringList{QStringLiteral("Add PDF &files..."), QStringLiteral("Remove\tDel (gray)"),
                          QStringLiteral("Remove All")}));
  }

  void aboutShowsVersionNoticeAndLink() {
    QCOMPARE(CAboutDlg::VersionText("1,2"), QStringLiteral("1.2"));
    QCOMPARE(CAboutDlg::VersionText("1, 0, 3, 12"), QStringLiteral("1.0.3.12"));
    QCOMPARE(CAboutDlg::VersionText(""), QStringLiteral("1.0.0.0"));
    QCOMPARE(CAboutDlg::YearText("Jun 27 2012"), QStringLiteral("2012"));
    QCOMPARE(CAboutDlg::YearText("Jan  3 2026"), QStringLiteral("2012-2026"));

    auto frame = MakeFrame();
    QString version, notice;
    auto watch = OnNextModal([&](QWidget* modal) {
      version = modal->findChild<QLabel*>(QStringLiteral("aboutVersion"))->text();
      notice = modal->findChild<QLabel*>(QStringLiteral("aboutNotice"))->text();
      auto* link = modal->findChild<QLabel*>(QStringLiteral("aboutLink"));
      emit link->linkActivated(QString::fromLatin1(CAboutDlg::kWebAddress));
      QVERIFY(modal->isVisible());  // the link leaves the box open
      QTest::mouseClick(modal->findChild<QPushButton*>(QStringLiteral("aboutOkButton")),
                        Qt::LeftButton);
    });
    frame->Action(ID_APP_ABOUT)->trigger();
    QVERIFY(version.startsWith(QStringLiteral("Quillmark Folioport. Version ")));
    QVERIFY(notice.contains(QStringLiteral("2012")));
    QCOMPARE(shell_->desktop.urls, QList<QUrl>{QUrl(QString::fromLatin1(CAboutDlg::kWebAddress))});
  }

  void exitClosesTheWindow() {
    auto frame = MakeFrame();
    frame->Action(ID_APP_EXIT)->trigger();
    QTRY_VERIFY(!frame->isVisible());
  }
};

QTEST_MAIN(TestMainFrame)
#include "TestMainFrame.moc"
