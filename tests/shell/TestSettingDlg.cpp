// The settings dialog: what it shows for a given store, what OK writes, the folder it creates or
// refuses, Browse and Open, Cancel, and a layout in which every text fits a large font.
#include <QApplication>
#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>

#include <filesystem>
#include <memory>

#include "core/AppSettings.h"
#include "shell/COptionSettingDlg.h"
#include "tests/shell/ShellFakes.h"
#include "tests/testsupport/TempHome.h"

// Qt Test fixture for COptionSettingDlg; each test gets a fresh FakeShell, whose home supplies the
// folders and whose prompts and desktop record warnings, picker titles and opened paths. Settings
// go through SaveAppSettings and LoadAppSettings, so a test can seed the store before opening the
// dialog and read back what OK wrote.
class TestSettingDlg : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<FakeShell> shell_;

  // The dialog is shown so that visibility checks and simulated mouse clicks act on a laid-out
  // window; the unique_ptr destroys it at the end of each test.
  std::unique_ptr<COptionSettingDlg> MakeDialog() {
    auto dialog = std::make_unique<COptionSettingDlg>(shell_->Environment());
    dialog->show();
    return dialog;
  }
  // A missing child stops the whole run with qFatal rather than returning null, because every
  // caller uses the result at once.
  template <typename T>
  static T* Child(QWidget* dialog, const char* name) {
    T* child = dialog->findChild<T*>(QLatin1String(name));
    if (!child) qFatal("no child %s", name);
    return child;
  }
  // Seeds the store as format, mode, path and layout. A failed QVERIFY here only leaves this
  // helper: the test is marked failed but keeps running.
  static void Store(int32_t format, int32_t mode, const std::string& path, int32_t layout = 0) {
    QVERIFY(SaveAppSettings(AppSettings{format, mode, path, layout}));
  }
  static void ClickOk(QWidget* dialog) {
    QTest::mouseClick(Child<QPushButton>(dialog, "okButton"), Qt::LeftButton);
  }

 private slots:
  void init() { shell_ = std::make_unique<FakeShell>(); }
  void cleanup() { shell_.reset(); }

  // On an empty store ePub, reflowed layout and picture mode are checked, and the edit shows the
  // home's default output folder.
  void opensWithTheDefaultsOnAnEmptyStore() {
    auto dialog = MakeDialog();
    QVERIFY(Child<QRadioButton>(dialog.get(), "epubRadio")->isChecked());
    QVERIFY(!Child<QRadioButton>(dialog.get(), "mobiRadio")->isChecked());
    QVERIFY(Child<QRadioButton>(dialog.get(), "reflowedRadio")->isChecked());
    QVERIFY(Child<QRadioButton>(dialog.get(), "pictureRadio")->isChecked());
    QCOMPARE(Child<QLineEdit>(dialog.get(), "outputPathEdit")->text(),
             QString::fromStdString(shell_->home.OutputFolder()));
    // The layout and the conversion mode are shown, each choice with a line saying what it does.
    for (const char* name : {"reflowedRadio", "printedRadio", "textRadio", "pictureRadio"}) {
      QVERIFY2(Child<QRadioButton>(dialog.get(), name)->isVisible(), name);
      const QString line = QLatin1String(name) + QStringLiteral("Description");
      auto* description = dialog->findChild<QLabel*>(line);
      QVERIFY2(description && description->isVisible() && !description->text().isEmpty(), name);
    }
    QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("textRadioDescription"))->text(),
             QStringLiteral("A scanned page with a recognised text layer gives its text."));
    QCOMPARE(
        dialog->findChild<QLabel*>(QStringLiteral("pictureRadioDescription"))->text(),
        QStringLiteral("Such pages, and pages whose text cannot be read, give their picture."));
    // Reading the settings made no folder.
    QVERIFY(!std::filesystem::exists(shell_->home.Documents()));
  }

  void okWritesWhatWasChosen() {
    // A seeded mode of 0 shows as textRadio; after the clicks, mobi is stored as outputFormat 1,
    // printed as kLayoutAsPrinted and picture as conversionMode 1.
    Store(0, 0, shell_->home.Path(), kLayoutReflowed);
    auto dialog = MakeDialog();
    QVERIFY(Child<QRadioButton>(dialog.get(), "textRadio")->isChecked());
    QTest::mouseClick(Child<QRadioButton>(dialog.get(), "mobiRadio"), Qt::LeftButton);
    QTest::mouseClick(Child<QRadioButton>(dialog.get(), "printedRadio"), Qt::LeftButton);
    QTest::mouseClick(Child<QRadioButton>(dialog.get(), "pictureRadio"), Qt::LeftButton);
    ClickOk(dialog.get());
    QCOMPARE(dialog->result(), static_cast<int>(QDialog::Accepted));
    const AppSettings stored = LoadAppSettings();
    QCOMPARE(stored.outputFormat, 1);
    QCOMPARE(stored.layout, static_cast<int32_t>(kLayoutAsPrinted));
    QCOMPARE(stored.conversionMode, 1);
    QCOMPARE(stored.outputPath, shell_->home.Path());
    // The seeded path is the existing home folder, so OK raises no warning.
    QVERIFY(shell_->prompts.warnings.isEmpty());
  }

  // Books does not exist but its parent does, so OK creates it and stores its path.
  void okCreatesAMissingFolderOneLevelDeep() {
    auto dialog = MakeDialog();
    const std::string folder = shell_->home.Path() + "/Books";
    Child<QLineEdit>(dialog.get(), "outputPathEdit")->setText(QString::fromStdString(folder));
    ClickOk(dialog.get());
    QCOMPARE(dialog->result(), static_cast<int>(QDialog::Accepted));
    QVERIFY(std::filesystem::is_directory(folder));
    QCOMPARE(LoadAppSettings().outputPath, folder);
  }

  // With the default folder left in the edit, OK stores an empty Output Path value, and loading
  // turns that empty value back into the default folder. The default folder need not exist.
  void theDefaultFolderIsStoredAsNoChoiceAndNeedsNoParents() {
    // The documents folder does not exist yet: OK with the default folder shown must work.
    auto dialog = MakeDialog();
    ClickOk(dialog.get());
    QCOMPARE(dialog->result(), static_cast<int>(QDialog::Accepted));
    QVERIFY(shell_->prompts.warnings.isEmpty());
    QVERIFY(ReadFile(SettingsFilePath()).find("Output Path\tREG_SZ\t\n") != std::string::npos);
    QCOMPARE(LoadAppSettings().outputPath, shell_->home.OutputFolder());
  }

  void aFolderThatCannotBeUsedIsReportedAndNotStored() {
    // Baseline store of format 0, mode 1 and the home path; every case below must leave all three
    // as they are.
    Store(0, 1, shell_->home.Path());
    WriteFile(shell_->home.Path() + "/a-file", "x");
    // Three refusals: a folder whose parent is missing, a path that is a plain file, and a folder
    // inside the maker folder.
    const struct {
      std::string typed;
      const char* message;
    } cases[] = {
        {shell_->home.Path() + "/no/such/parent", COptionSettingDlg::kFolderNotMadeText},
        {shell_->home.Path() + "/a-file", COptionSettingDlg::kNotAFolderText},
        {shell_->home.MakerFolder() + "/books", COptionSettingDlg::kInDataFolderText},
    };
    for (const auto& c : cases) {
      // The fake prompts are shared by every case, so earlier warnings are cleared first.
      shell_->prompts.warnings.clear();
      auto dialog = MakeDialog();
      Child<QLineEdit>(dialog.get(), "outputPathEdit")->setText(QString::fromStdString(c.typed));
      QTest::mouseClick(Child<QRadioButton>(dialog.get(), "mobiRadio"), Qt::LeftButton);
      ClickOk(dialog.get());
      // Exactly one warning per case: "Folioport|" followed by the case's message with the typed
      // path put in for its %1.
      QCOMPARE(shell_->prompts.warnings,
               QStringList{QStringLiteral("Folioport|") +
                           QString::fromUtf8(c.message).arg(QString::fromStdString(c.typed))});
      QVERIFY(dialog->isVisible());  // stays open
      // The dialog was neither accepted nor rejected, so its result is still 0.
      QCOMPARE(dialog->result(), 0);
      // Nothing was stored, not even the format chosen with it.
      QCOMPARE(LoadAppSettings().outputPath, shell_->home.Path());
      QCOMPARE(LoadAppSettings().outputFormat, 0);
      // The refused path must not appear anywhere in the settings file.
      QVERIFY(ReadFile(SettingsFilePath()).find(c.typed) == std::string::npos);
    }
    // Refusing must not leave partial folders behind, either the missing parent or the one inside
    // the maker folder.
    QVERIFY(!std::filesystem::exists(shell_->home.Path() + "/no"));
    QVERIFY(!std::filesystem::exists(shell_->home.MakerFolder() + "/books"));
    // The message has no typos left.
    QVERIFY(
        !QString::fromUtf8(COptionSettingDlg::kFolderNotMadeText).contains(QLatin1String("ouput")));
  }

  void aStoredFolderThatIsGoneIsNamed() {
    // A stored folder that no longer exists is replaced by the default in the edit, and the note
    // label names the stored path.
    Store(0, 1, shell_->home.Path() + "/gone");
    auto dialog = MakeDialog();
    QCOMPARE(Child<QLineEdit>(dialog.get(), "outputPathEdit")->text(),
             QString::fromStdString(shell_->home.OutputFolder()));
    QVERIFY(Child<QLabel>(dialog.get(), "outputPathNote")
                ->text()
                .contains(QString::fromStdString(shell_->home.Path() + "/gone")));
  }

  void browseAndOpen() {
    auto dialog = MakeDialog();
    QLineEdit* edit = Child<QLineEdit>(dialog.get(), "outputPathEdit");
    auto* browse = Child<QPushButton>(dialog.get(), "browseButton");
    auto* open = Child<QPushButton>(dialog.get(), "openButton");

    // Cancelled picker: the edit keeps its text.
    edit->setText(QStringLiteral("/typed/by/hand"));
    QTest::mouseClick(browse, Qt::LeftButton);
    // Browse asks the fake folder prompt with this title; its answer is still unset here, and the
    // edit keeps the typed text.
    QCOMPARE(shell_->prompts.folderTitle, QStringLiteral("Please select your output path."));
    QCOMPARE(edit->text(), QStringLiteral("/typed/by/hand"));
    // Open shows the path as loaded, not what was typed since.
    QTest::mouseClick(open, Qt::LeftButton);
    QCOMPARE(shell_->desktop.opened,
             QStringList{QString::fromStdString(shell_->home.OutputFolder())});

    // Once the picker returns a folder, the edit takes it and Open opens that folder, unlike the
    // text typed by hand above.
    shell_->prompts.folder = QString::fromStdString(shell_->home.Path());
    QTest::mouseClick(browse, Qt::LeftButton);
    QCOMPARE(edit->text(), QString::fromStdString(shell_->home.Path()));
    QTest::mouseClick(open, Qt::LeftButton);
    QCOMPARE(shell_->desktop.opened.last(), QString::fromStdString(shell_->home.Path()));
  }

  // Cancel after changing the format writes no settings file at all, so the format still loads as
  // 0.
  void cancelWritesNothing() {
    auto dialog = MakeDialog();
    QTest::mouseClick(Child<QRadioButton>(dialog.get(), "mobiRadio"), Qt::LeftButton);
    QTest::mouseClick(Child<QPushButton>(dialog.get(), "cancelButton"), Qt::LeftButton);
    QCOMPARE(dialog->result(), static_cast<int>(QDialog::Rejected));
    QVERIFY(!std::filesystem::exists(SettingsFilePath()));
    QCOMPARE(LoadAppSettings().outputFormat, 0);
  }

  // Three point sizes; at 40 the dialog's natural size is expected to exceed the screen.
  void everyTextFitsALargeFont_data() {
    QTest::addColumn<int>("pointSize");
    QTest::newRow("normal") << 10;
    QTest::newRow("large") << 22;
    QTest::newRow("larger than the screen") << 40;
  }
  // The font is changed for the whole application and restored at the end so later tests start
  // from the original.
  void everyTextFitsALargeFont() {
    QFETCH(int, pointSize);
    const QFont before = QApplication::font();
    QFont large = before;
    large.setPointSize(pointSize);
    QApplication::setFont(large);
    auto dialog = MakeDialog();
    // Waiting for the window to be exposed lets the layout settle, so widths and heights are the
    // real ones.
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
      // A button narrower than it asks for cuts its text ("ePUE", "Mob").
      QVERIFY2(button->width() >= button->sizeHint().width(), qPrintable(button->text()));
      QVERIFY2(button->height() >= button->sizeHint().height(), qPrintable(button->text()));
    }
    for (QLabel* label : dialog->findChildren<QLabel*>())
      QVERIFY2(label->height() >= label->heightForWidth(label->width()) || !label->wordWrap(),
               qPrintable(label->text()));
    // OK and Cancel are in sight, and the dialog is never larger than the screen (the groups
    // scroll when the screen is too small for them).
    QVERIFY(dialog->rect().contains(
        Child<QPushButton>(dialog.get(), "cancelButton")->geometry().bottomRight()));
    // Available geometry leaves out areas such as panels and taskbars, so this is the space the
    // dialog may really use.
    const QSize screen = dialog->screen()->availableGeometry().size();
    QVERIFY(dialog->width() <= screen.width());
    QVERIFY(dialog->height() <= screen.height());
    QApplication::setFont(before);
  }

  // Checks accessible names and the order of the focus chain from epubRadio on.
  void controlsHaveNamesAndASensibleTabOrder() {
    auto dialog = MakeDialog();
    QCOMPARE(Child<QLineEdit>(dialog.get(), "outputPathEdit")->accessibleName(),
             QStringLiteral("Output folder"));
    QVERIFY(!Child<QRadioButton>(dialog.get(), "textRadio")->accessibleDescription().isEmpty());
    // Tab goes from group to group, down the dialog, and ends at OK and Cancel.
    QStringList order;
    QWidget* widget = Child<QRadioButton>(dialog.get(), "epubRadio");
    // Follows the focus chain for at most 12 steps, skipping widgets that cannot take focus by
    // Tab; the loop also stops if the chain ends in null.
    for (int i = 0; i < 12 && widget; ++i) {
      order << widget->objectName();
      widget = widget->nextInFocusChain();
      while (widget && !(widget->focusPolicy() & Qt::TabFocus)) widget = widget->nextInFocusChain();
    }
    // Only the first 11 names are compared; the 12th is wherever the chain goes after Cancel.
    QCOMPARE(order.mid(0, 11),
             (QStringList{QStringLiteral("epubRadio"), QStringLiteral("mobiRadio"),
                          QStringLiteral("reflowedRadio"), QStringLiteral("printedRadio"),
                          QStringLiteral("textRadio"), QStringLiteral("pictureRadio"),
                          QStringLiteral("outputPathEdit"), QStringLiteral("browseButton"),
                          QStringLiteral("openButton"), QStringLiteral("okButton"),
                          QStringLiteral("cancelButton")}));
  }
};

QTEST_MAIN(TestSettingDlg)
#include "TestSettingDlg.moc"
