// The settings dialog: what it shows for a given store, what OK writes, the folder it creates or
// fails to create, Browse and Open, and Cancel.
#include <QButtonGroup>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <filesystem>
#include <memory>

#include "core/AppSettings.h"
#include "shell/COptionSettingDlg.h"
#include "tests/shell/ShellFakes.h"
#include "tests/testsupport/TempHome.h"

class TestSettingDlg : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<FakeShell> shell_;

  std::unique_ptr<COptionSettingDlg> MakeDialog() {
    auto dialog = std::make_unique<COptionSettingDlg>(shell_->Environment());
    dialog->show();
    return dialog;
  }
  template <typename T>
  static T* Child(QWidget* dialog, const char* name) {
    T* child = dialog->findChild<T*>(QLatin1String(name));
    if (!child) qFatal("no child %s", name);
    return child;
  }
  static void Store(int32_t format, int32_t mode, const std::string& path) {
    QVERIFY(SaveAppSettings(AppSettings{format, mode, path}));
  }

 private slots:
  void init() { shell_ = std::make_unique<FakeShell>(); }
  void cleanup() { shell_.reset(); }

  void opensWithEpubAndTheDefaultFolderOnAnEmptyStore() {
    auto dialog = MakeDialog();
    QVERIFY(Child<QRadioButton>(dialog.get(), "epubRadio")->isChecked());
    QVERIFY(!Child<QRadioButton>(dialog.get(), "mobiRadio")->isChecked());
    QCOMPARE(Child<QLineEdit>(dialog.get(), "outputPathEdit")->text(),
             QString::fromStdString(shell_->home.OutputFolder()));
    // The conversion mode is there but never shown.
    QVERIFY(!Child<QRadioButton>(dialog.get(), "textRadio")->isVisible());
    QVERIFY(!Child<QRadioButton>(dialog.get(), "pictureRadio")->isVisible());
    QVERIFY(Child<QRadioButton>(dialog.get(), "pictureRadio")->isChecked());
  }

  void okWritesTheChosenFormatAndKeepsTheHiddenMode() {
    Store(0, 0, shell_->home.Path());  // Text mode, which the dialog cannot change
    auto dialog = MakeDialog();
    QTest::mouseClick(Child<QRadioButton>(dialog.get(), "mobiRadio"), Qt::LeftButton);
    QTest::mouseClick(Child<QPushButton>(dialog.get(), "okButton"), Qt::LeftButton);
    QCOMPARE(dialog->result(), static_cast<int>(QDialog::Accepted));
    const AppSettings stored = LoadAppSettings();
    QCOMPARE(stored.outputFormat, 1);
    QCOMPARE(stored.conversionMode, 0);
    QCOMPARE(stored.outputPath, shell_->home.Path());
    QVERIFY(shell_->prompts.warnings.isEmpty());
  }

  void okCreatesAMissingFolderOneLevelDeep() {
    auto dialog = MakeDialog();
    const std::string folder = shell_->home.Path() + "/Books";
    Child<QLineEdit>(dialog.get(), "outputPathEdit")->setText(QString::fromStdString(folder));
    QTest::mouseClick(Child<QPushButton>(dialog.get(), "okButton"), Qt::LeftButton);
    QCOMPARE(dialog->result(), static_cast<int>(QDialog::Accepted));
    QVERIFY(std::filesystem::is_directory(folder));
    QCOMPARE(LoadAppSettings().outputPath, folder);
  }

  void aPathThatCannotBeCreatedIsReportedAndStoredAnyway() {
    auto dialog = MakeDialog();
    const std::string typed = shell_->home.Path() + "/no/such/parent";
    Child<QLineEdit>(dialog.get(), "outputPathEdit")->setText(QString::fromStdString(typed));
    QTest::mouseClick(Child<QPushButton>(dialog.get(), "okButton"), Qt::LeftButton);
    QCOMPARE(shell_->prompts.warnings,
             QStringList{QStringLiteral(
                 "Folioport|Failed to create ouput path.\nPlease input the a valid path.")});
    QVERIFY(dialog->isVisible());  // stays open
    QCOMPARE(dialog->result(), 0);
    QVERIFY(!std::filesystem::exists(typed));
    // The raw store holds the typed path; a load replaces it with the default folder.
    QVERIFY(ReadFile(SettingsFilePath()).find(typed) != std::string::npos);
    QCOMPARE(LoadAppSettings().outputPath, shell_->home.OutputFolder());
  }

  void browseAndOpen() {
    auto dialog = MakeDialog();
    QLineEdit* edit = Child<QLineEdit>(dialog.get(), "outputPathEdit");
    auto* browse = Child<QPushButton>(dialog.get(), "browseButton");
    auto* open = Child<QPushButton>(dialog.get(), "openButton");

    // Cancelled picker: the edit keeps its text.
    edit->setText(QStringLiteral("/typed/by/hand"));
    QTest::mouseClick(browse, Qt::LeftButton);
    QCOMPARE(shell_->prompts.folderTitle, QStringLiteral("Please select your output path."));
    QCOMPARE(edit->text(), QStringLiteral("/typed/by/hand"));
    // Open shows the path as loaded, not what was typed since.
    QTest::mouseClick(open, Qt::LeftButton);
    QCOMPARE(shell_->desktop.opened,
             QStringList{QString::fromStdString(shell_->home.OutputFolder())});

    shell_->prompts.folder = QString::fromStdString(shell_->home.Path());
    QTest::mouseClick(browse, Qt::LeftButton);
    QCOMPARE(edit->text(), QString::fromStdString(shell_->home.Path()));
    QTest::mouseClick(open, Qt::LeftButton);
    QCOMPARE(shell_->desktop.opened.last(), QString::fromStdString(shell_->home.Path()));
  }

  void cancelWritesNothing() {
    auto dialog = MakeDialog();
    QTest::mouseClick(Child<QRadioButton>(dialog.get(), "mobiRadio"), Qt::LeftButton);
    QTest::mouseClick(Child<QPushButton>(dialog.get(), "cancelButton"), Qt::LeftButton);
    QCOMPARE(dialog->result(), static_cast<int>(QDialog::Rejected));
    QVERIFY(!std::filesystem::exists(SettingsFilePath()));
    QCOMPARE(LoadAppSettings().outputFormat, 0);
  }
};

QTEST_MAIN(TestSettingDlg)
#include "TestSettingDlg.moc"
