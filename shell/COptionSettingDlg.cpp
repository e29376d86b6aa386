#include "shell/COptionSettingDlg.h"

#include <QButtonGroup>
#include <QCompleter>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "platform/FileSystem.h"
#include "shell/DialogUnits.h"
#include "shell/IDesktopServices.h"
#include "shell/IShellPrompts.h"
#include "shell/ShellText.h"

namespace {

constexpr DialogRect kDialogSize{0, 0, 231, 128};

const char* const kBrowseTitle = "Please select your output path.";
const char* const kCreateFailedText =
    "Failed to create ouput path.\nPlease input the a valid path.";

}  // namespace

COptionSettingDlg::COptionSettingDlg(const ShellEnvironment& environment, QWidget* parent)
    : QDialog(parent), environment_(environment), settings_(LoadAppSettings()) {
  setObjectName(QStringLiteral("settingsDialog"));
  setWindowTitle(QStringLiteral("Settings"));
  setModal(true);
  const QFontMetrics metrics(font());
  auto place = [&](QWidget* widget, const char* name, DialogRect rect) {
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(DialogUnitsToPixels(metrics, rect));
  };

  // Controls in template order, which is also their stacking and tab order.
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  place(ok, "okButton", {37, 107, 50, 14});
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  place(cancel, "cancelButton", {128, 107, 50, 14});
  place(new QGroupBox(QStringLiteral("Output format"), this), "outputFormatGroup", {7, 7, 217, 31});
  auto* epub = new QRadioButton(QStringLiteral("&ePUB"), this);
  place(epub, "epubRadio", {54, 22, 33, 10});
  auto* mobi = new QRadioButton(QStringLiteral("&Mobi"), this);
  place(mobi, "mobiRadio", {130, 22, 31, 10});
  // The conversion mode is never shown: it passes through the dialog unchanged.
  auto* text = new QRadioButton(QStringLiteral("&Text"), this);
  place(text, "textRadio", {27, 86, 30, 10});
  auto* picture = new QRadioButton(QStringLiteral("&Picture"), this);
  place(picture, "pictureRadio", {70, 86, 38, 10});
  auto* modeBox = new QGroupBox(QStringLiteral("Conversion mode"), this);
  place(modeBox, "conversionModeGroup", {7, 72, 116, 31});
  for (QWidget* hidden : {static_cast<QWidget*>(text), static_cast<QWidget*>(picture),
                          static_cast<QWidget*>(modeBox)})
    hidden->hide();
  place(new QGroupBox(QStringLiteral("Output path"), this), "outputPathGroup", {7, 42, 217, 58});
  pathEdit_ = new QLineEdit(this);
  place(pathEdit_, "outputPathEdit", {17, 58, 193, 14});
  auto* browse = new QPushButton(QStringLiteral("&Browse..."), this);
  place(browse, "browseButton", {99, 82, 50, 14});
  auto* open = new QPushButton(QStringLiteral("&Open"), this);
  place(open, "openButton", {155, 82, 50, 14});
  for (QWidget* control :
       {static_cast<QWidget*>(epub), static_cast<QWidget*>(mobi), static_cast<QWidget*>(pathEdit_)})
    control->raise();  // above the group boxes drawn around them

  formatGroup_ = new QButtonGroup(this);
  formatGroup_->addButton(epub, 0);
  formatGroup_->addButton(mobi, 1);
  modeGroup_ = new QButtonGroup(this);
  modeGroup_->addButton(text, 0);
  modeGroup_->addButton(picture, 1);

  // Folder names complete as they are typed.
  auto* folders = new QFileSystemModel(this);
  folders->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  folders->setRootPath(QString());
  auto* completer = new QCompleter(folders, this);
  pathEdit_->setCompleter(completer);

  setFixedSize(DialogUnitsToPixels(metrics, kDialogSize).size());
  connect(ok, &QPushButton::clicked, this, &COptionSettingDlg::OnOk);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(browse, &QPushButton::clicked, this, &COptionSettingDlg::OnBrowse);
  connect(open, &QPushButton::clicked, this, &COptionSettingDlg::OnOpen);
  ExchangeToControls();
}

void COptionSettingDlg::ExchangeToControls() {
  for (QButtonGroup* group : {formatGroup_, modeGroup_}) {
    const int value = group == formatGroup_ ? settings_.outputFormat : settings_.conversionMode;
    group->setExclusive(false);  // so that no button stays checked for a value out of range
    for (QAbstractButton* button : group->buttons()) button->setChecked(group->id(button) == value);
    group->setExclusive(true);
  }
  pathEdit_->setText(QString::fromStdString(settings_.outputPath));
}

void COptionSettingDlg::ExchangeFromControls() {
  // The position of the checked button, -1 when none is.
  settings_.outputFormat = formatGroup_->checkedId();
  settings_.conversionMode = modeGroup_->checkedId();
  settings_.outputPath = pathEdit_->text().toStdString();
}

void COptionSettingDlg::OnOk() {
  ExchangeFromControls();
  bool created = true;
  if (!PathExists(settings_.outputPath)) created = CreateFolder(settings_.outputPath);
  if (!created)
    environment_.prompts->ShowWarning(this, ShellText(IDS_APP_TITLE),
                                      QString::fromUtf8(kCreateFailedText));
  // Stored even when the folder could not be made; the next load replaces an unusable path.
  SaveAppSettings(settings_);
  if (created) accept();
}

void COptionSettingDlg::OnBrowse() {
  const QString folder =
      environment_.prompts->GetExistingDirectory(nullptr, QString::fromUtf8(kBrowseTitle));
  if (folder.isEmpty()) return;
  settings_.outputPath = folder.toStdString();
  pathEdit_->setText(folder);
}

void COptionSettingDlg::OnOpen() {
  // The path as loaded or last browsed, not what has been typed since.
  environment_.desktop->OpenPath(QString::fromStdString(settings_.outputPath));
}
