// The toolbar in the main window, with the pictures the build draws: button order, labels,
// tooltips, picture sizes and the gray pictures of disabled buttons.
#include <QAction>
#include <QIcon>
#include <QTest>
#include <QToolButton>

#include <memory>

#include "shell/CLeafwiseView.h"
#include "shell/CMainFrame.h"
#include "shell/CMainToolBar.h"
#include "shell/ShellStrings.h"
#include "tests/shell/ShellFakes.h"
#include "tests/testsupport/TempHome.h"

// Qt Test fixture for the main toolbar; init and cleanup give each test its own TempHome, while
// the fake desktop and prompts live for the whole run and keep whatever a test sets on them.
class TestMainToolBar : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TempHome> home_;
  FakeDesktop desktop_;
  FakePrompts prompts_;

  // Builds a frame whose desktop and prompts are the fixture's fakes, so a test can preset a
  // prompt's answer before clicking. The data folder decides where the skin is looked for: the
  // build folder in the first two tests, the empty temp home in the third.
  std::unique_ptr<CMainFrame> MakeFrame(const std::string& dataFolder) {
    ShellEnvironment environment;
    environment.desktop = &desktop_;
    environment.prompts = &prompts_;
    environment.dataFolder = dataFolder;
    return std::make_unique<CMainFrame>(environment);
  }

 private slots:
  void init() { home_ = std::make_unique<TempHome>(); }
  void cleanup() { home_.reset(); }

  // Walks the actions in toolbar order, recording a separator as "|" and every other action as
  // "text=tooltip" of its QToolButton, which must be named "toolButton_" plus the action's name
  // and show its text under the icon.
  void buttonsLabelsAndTooltipsInToolbarOrder() {
    auto frame = MakeFrame(FOLIOPORT_SHELL_BUILD_DIR);
    CMainToolBar* bar = frame->findChild<CMainToolBar*>(QStringLiteral("mainToolBar"));
    QVERIFY(bar);
    QStringList seen;
    for (QAction* action : bar->actions()) {
      if (action->isSeparator()) {
        seen << QStringLiteral("|");
        continue;
      }
      auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action));
      QVERIFY(button);
      QCOMPARE(button->objectName(), QStringLiteral("toolButton_") + action->objectName());
      QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
      seen << button->text() + QStringLiteral("=") + button->toolTip();
    }
    // Six buttons, then a separator, then Stop on its own.
    QCOMPARE(seen, (QStringList{
                       QStringLiteral("Add=Add PDF files for conversion"),
                       QStringLiteral("Remove=Remove item from list"),
                       QStringLiteral("Remove All=Remove all items from list"),
                       QStringLiteral("Convert=Convert the listed PDF files"),
                       QStringLiteral("Settings=Options"),
                       QStringLiteral("Output Path=Open output directory"),
                       QStringLiteral("|"),
                       QStringLiteral("Stop=Stop conversion"),
                   }));
  }

  void drawnPicturesFillSixtyFourPixelCellsAndDisabledOnesAreGray() {
    auto frame = MakeFrame(FOLIOPORT_SHELL_BUILD_DIR);
    CMainToolBar* bar = frame->ToolBar();
    QCOMPARE(bar->iconSize(), QSize(64, 64));
    QAction* convert = frame->Action(ID_COMMAND_CONVERT);
    // A new frame has an empty list, so Convert starts disabled and both its Normal and Disabled
    // pictures are on show.
    QVERIFY(!convert->isEnabled());  // an empty list
    const QImage normal = convert->icon().pixmap(QSize(64, 64), QIcon::Normal).toImage();
    const QImage disabled = convert->icon().pixmap(QSize(64, 64), QIcon::Disabled).toImage();
    int coloured = 0;
    int grayOpaque = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        const QColor n = normal.pixelColor(x, y);
        // A pixel counts as coloured only when it is fully opaque and its three channels are not
        // all equal.
        if (n.alpha() == 255 && (n.red() != n.green() || n.green() != n.blue())) ++coloured;
        const QColor d = disabled.pixelColor(x, y);
        // The toolbar's background colour is skipped because the face colour need not be gray;
        // every other opaque disabled pixel must have red = green = blue.
        if (d.alpha() == 255 && d != bar->palette().color(bar->backgroundRole())) {
          QCOMPARE(d.red(), d.green());
          QCOMPARE(d.green(), d.blue());
          ++grayOpaque;
        }
      }
    // 200 is a low bar out of the 64 x 64 = 4096 pixels, so only a nearly empty drawing fails.
    QVERIFY(coloured > 200);    // the drawing is in colour
    QVERIFY(grayOpaque > 200);  // and its disabled version is gray
  }

  void missingSkinGivesBlankButtonsThatStillWork() {
    // Without a skin the cells fall back to 48 by 32, and the toolbar still has 8 actions: seven
    // buttons and the separator.
    auto frame = MakeFrame(home_->Path());  // no "Skin" folder here
    QCOMPARE(frame->ToolBar()->iconSize(), QSize(48, 32));
    QCOMPARE(frame->ToolBar()->actions().size(), 8);
    // The fake file prompt answers Add with one file, so a working button adds exactly one row to
    // the view.
    prompts_.files = {QStringLiteral("/d/a.pdf")};
    auto* add =
        qobject_cast<QToolButton*>(frame->ToolBar()->widgetForAction(frame->Action(ID_FILE_ADD)));
    // The frame is shown first so the button is visible and can take the simulated click.
    frame->show();
    QTest::mouseClick(add, Qt::LeftButton);
    QCOMPARE(frame->View()->RowCount(), 1);
  }
};

QTEST_MAIN(TestMainToolBar)
#include "TestMainToolBar.moc"
