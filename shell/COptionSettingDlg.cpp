#include "shell/COptionSettingDlg.h"

#include <QButtonGroup>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

#include "core/Folders.h"
#include "platform/FileSystem.h"
#include "shell/IDesktopServices.h"
#include "shell/IShellPrompts.h"
#include "shell/ShellText.h"

namespace {

const char* const kBrowseTitle = "Please select your output path.";

// One choice of a group: its button and the line saying what it does.
struct Choice {
  const char* objectName;
  const char* text;
  const char* description;  // null: none
  int value;
};

constexpr Choice kFormatChoices[] = {
    {"epubRadio", "&ePUB", nullptr, 0},
    {"mobiRadio", "&MOBI", nullptr, 1},
};
constexpr Choice kLayoutChoices[] = {
    {"reflowedRadio", "&Reflowed",
     "The text flows to fit the reader's screen: paragraphs, headings, lists and pictures as in "
     "a book.",
     kLayoutReflowed},
    {"printedRadio", "As &printed", "Each page's lines as the PDF prints them.", kLayoutAsPrinted},
};
constexpr Choice kModeChoices[] = {
    {"textRadio", "&Text", "A scanned page with a recognised text layer gives its text.", 0},
    {"pictureRadio", "P&icture",
     "Such pages, and pages whose text cannot be read, give their picture.", 1},
};

// A group box of radio buttons, each followed by its description (indented under it).
template <std::size_t N>
QGroupBox* MakeChoiceBox(QWidget* parent, const char* title, const char* objectName,
                         const Choice (&choices)[N], QButtonGroup* group, bool sideBySide,
                         QList<QWidget*>& tabOrder) {
  auto* box = new QGroupBox(QString::fromUtf8(title), parent);
  box->setObjectName(QLatin1String(objectName));
  QBoxLayout* layout = sideBySide ? static_cast<QBoxLayout*>(new QHBoxLayout(box))
                                  : static_cast<QBoxLayout*>(new QVBoxLayout(box));
  for (const Choice& choice : choices) {
    auto* button = new QRadioButton(QString::fromUtf8(choice.text), box);
    button->setObjectName(QLatin1String(choice.objectName));
    group->addButton(button, choice.value);
    // As wide as its text: a click beside the text is no click on the button.
    layout->addWidget(button, 0, Qt::AlignLeft);
    tabOrder << button;
    if (!choice.description) continue;
    auto* line = new QLabel(QString::fromUtf8(choice.description), box);
    line->setObjectName(QLatin1String(choice.objectName) + QStringLiteral("Description"));
    line->setWordWrap(true);
    // Under the button's text, not under its circle.
    line->setIndent(button->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth) +
                    button->style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing));
    button->setAccessibleDescription(line->text());
    layout->addWidget(line);
  }
  if (sideBySide) layout->addStretch(1);
  return box;
}

}  // namespace

COptionSettingDlg::COptionSettingDlg(const ShellEnvironment& environment, QWidget* parent)
    : QDialog(parent), environment_(environment), settings_(LoadAppSettings()) {
  setObjectName(QStringLiteral("settingsDialog"));
  setWindowTitle(QStringLiteral("Settings"));
  setModal(true);

  formatGroup_ = new QButtonGroup(this);
  layoutGroup_ = new QButtonGroup(this);
  modeGroup_ = new QButtonGroup(this);
  QList<QWidget*> tabOrder;
  // The groups scroll when the screen is too small for them (a large font at a large scale);
  // OK and Cancel stay in sight below them.
  auto* main = new QVBoxLayout(this);
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("settingsContent"));
  auto* groups = new QVBoxLayout(content);
  groups->setContentsMargins(0, 0, 0, 0);
  groups->addWidget(MakeChoiceBox(content, "Output format", "outputFormatGroup", kFormatChoices,
                                  formatGroup_, true, tabOrder));
  groups->addWidget(MakeChoiceBox(content, "Layout", "layoutGroup", kLayoutChoices, layoutGroup_,
                                  false, tabOrder));
  groups->addWidget(MakeChoiceBox(content, "Conversion mode", "conversionModeGroup", kModeChoices,
                                  modeGroup_, false, tabOrder));

  auto* pathBox = new QGroupBox(QStringLiteral("Output folder"), content);
  pathBox->setObjectName(QStringLiteral("outputPathGroup"));
  auto* pathLayout = new QGridLayout(pathBox);
  pathEdit_ = new QLineEdit(pathBox);
  pathEdit_->setObjectName(QStringLiteral("outputPathEdit"));
  pathEdit_->setAccessibleName(QStringLiteral("Output folder"));
  pathEdit_->setPlaceholderText(QString::fromStdString(DefaultOutputFolderPath()));
  auto* browse = new QPushButton(QStringLiteral("&Browse..."), pathBox);
  browse->setObjectName(QStringLiteral("browseButton"));
  auto* open = new QPushButton(QStringLiteral("&Open"), pathBox);
  open->setObjectName(QStringLiteral("openButton"));
  pathLayout->addWidget(pathEdit_, 0, 0, 1, 3);
  pathLayout->setColumnStretch(0, 1);
  pathLayout->addWidget(browse, 1, 1);
  pathLayout->addWidget(open, 1, 2);
  if (!settings_.unusableOutputPath.empty()) {
    auto* note = new QLabel(QStringLiteral("The folder %1 does not exist; books go to the "
                                           "default folder.")
                                .arg(QString::fromStdString(settings_.unusableOutputPath)),
                            pathBox);
    note->setObjectName(QStringLiteral("outputPathNote"));
    note->setWordWrap(true);
    pathLayout->addWidget(note, 2, 0, 1, 3);
  }
  groups->addWidget(pathBox);
  groups->addStretch(1);
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("settingsScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidget(content);
  main->addWidget(scroll, 1);
  tabOrder << pathEdit_ << browse << open;

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
  ok->setObjectName(QStringLiteral("okButton"));
  ok->setDefault(true);
  QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
  cancel->setObjectName(QStringLiteral("cancelButton"));
  main->addWidget(buttons);
  tabOrder << ok << cancel;
  for (qsizetype i = 1; i < tabOrder.size(); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);

  // Folder names complete as they are typed.
  auto* folders = new QFileSystemModel(this);
  folders->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  folders->setRootPath(QString());
  pathEdit_->setCompleter(new QCompleter(folders, this));

  connect(ok, &QPushButton::clicked, this, &COptionSettingDlg::OnOk);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(browse, &QPushButton::clicked, this, &COptionSettingDlg::OnBrowse);
  connect(open, &QPushButton::clicked, this, &COptionSettingDlg::OnOpen);
  ExchangeToControls();
  // As large as its texts need at the font in use: wide enough for a description in two or
  // three lines, and as high as the wrapped lines need at that width (a layout's minimum size
  // does not follow wrapped text by itself); never larger than the screen, where the groups
  // scroll instead.
  const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  const int width = std::max(content->sizeHint().width(), fontMetrics().averageCharWidth() * 56);
  const QMargins margins = main->contentsMargins();
  const int height = std::max(content->sizeHint().height(), groups->totalHeightForWidth(width)) +
                     buttons->sizeHint().height() + main->spacing() + margins.top() +
                     margins.bottom();
  QSize wanted(width + margins.left() + margins.right(), height);
  const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
  if (screen) {
    const QSize room = screen->availableGeometry().size();
    if (wanted.height() > room.height()) wanted.rwidth() += scrollBar;
    wanted = wanted.boundedTo(room);
  }
  resize(wanted);
  setMinimumWidth(std::min(wanted.width(), width + margins.left() + margins.right()));
}

void COptionSettingDlg::ExchangeToControls() {
  const std::pair<QButtonGroup*, int32_t> groups[] = {{formatGroup_, settings_.outputFormat},
                                                      {layoutGroup_, settings_.layout},
                                                      {modeGroup_, settings_.conversionMode}};
  for (const auto& [group, value] : groups) {
    group->setExclusive(false);  // so that no button stays checked for a value out of range
    for (QAbstractButton* button : group->buttons()) button->setChecked(group->id(button) == value);
    group->setExclusive(true);
  }
  pathEdit_->setText(QString::fromStdString(settings_.outputPath));
}

void COptionSettingDlg::ExchangeFromControls() {
  // The value of the checked button; -1 when none is, which the store reads as the default.
  settings_.outputFormat = formatGroup_->checkedId();
  settings_.layout = layoutGroup_->checkedId();
  settings_.conversionMode = modeGroup_->checkedId();
  settings_.outputPath = pathEdit_->text().trimmed().toStdString();
}

void COptionSettingDlg::OnOk() {
  ExchangeFromControls();
  // The default folder is no choice of the user's: stored as none, it follows the documents
  // folder wherever that is, and it is made (with its parents) when a book needs it.
  if (settings_.outputPath == DefaultOutputFolderPath()) settings_.outputPath.clear();
  const std::string& folder = settings_.outputPath;
  const QString shown = QString::fromStdString(folder);
  QString problem;
  if (folder.empty()) {
    // The default output folder.
  } else if (LiesInMakerFolder(folder)) {
    problem = QString::fromUtf8(kInDataFolderText).arg(shown);
  } else if (!PathExists(folder)) {
    if (!CreateFolder(folder)) problem = QString::fromUtf8(kFolderNotMadeText).arg(shown);
  } else if (!IsDirectory(folder)) {
    problem = QString::fromUtf8(kNotAFolderText).arg(shown);
  }
  if (!problem.isEmpty()) {
    // Nothing is stored: a folder that cannot take books is no setting.
    environment_.prompts->ShowWarning(this, ShellText(IDS_APP_TITLE), problem);
    pathEdit_->setFocus();
    return;
  }
  SaveAppSettings(settings_);
  if (settings_.outputPath.empty()) settings_.outputPath = DefaultOutputFolderPath();
  accept();
}

void COptionSettingDlg::OnBrowse() {
  const QString folder =
      environment_.prompts->GetExistingDirectory(this, QString::fromUtf8(kBrowseTitle));
  if (folder.isEmpty()) return;
  settings_.outputPath = folder.toStdString();
  pathEdit_->setText(folder);
}

void COptionSettingDlg::OnOpen() {
  // The path as loaded or last browsed, not what has been typed since.
  environment_.desktop->OpenPath(QString::fromStdString(settings_.outputPath));
}
