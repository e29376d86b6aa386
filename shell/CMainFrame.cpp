/*
 * Builds the program's main window and routes its commands. The constructor creates actions from
 * kCommandTable first, because the menus, toolbar, list and context menu all look them up by
 * command id in actions_. Signals from the file list (CLeafwiseView) set which actions are enabled
 * and put text in the single notice label of the status bar. Names from the Add dialog go to the
 * list unchanged, while dropped or passed paths also expand folders and reject names that are not
 * PDFs; both are capped at kMaxNamesPerAdd. Window geometry is read from the registry at
 * construction and written back in closeEvent.
 */
#include "shell/CMainFrame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QStatusBar>
#include <QUrl>

#include <algorithm>

#include "core/AppSettings.h"
#include "core/Folders.h"
#include "platform/FileSystem.h"
#include "shell/CAboutDlg.h"
#include "shell/CJobListModel.h"
#include "shell/CLeafwiseView.h"
#include "shell/CMainToolBar.h"
#include "shell/COptionSettingDlg.h"
#include "shell/IDesktopServices.h"
#include "shell/IShellPrompts.h"
#include "shell/ShellText.h"

namespace {

// The smallest the window may be made: the toolbar's buttons and a few rows stay in sight.
constexpr QSize kMinimumSize(360, 260);

// The platform's key for a command; where the platform names none (a minimal desktop, the
// offscreen platform), the key most desktops use.
QKeySequence KeyFor(CommandKey key) {
  // Each command has the platform's standard key plus a fallback, and the first entry with a
  // matching key decides.
  const struct {
    CommandKey key;
    QKeySequence::StandardKey standard;
    QKeyCombination fallback;
  } kKeys[] = {
      {CommandKey::kDelete, QKeySequence::Delete, QKeyCombination(Qt::Key_Delete)},
      {CommandKey::kOpen, QKeySequence::Open, Qt::CTRL | Qt::Key_O},
      {CommandKey::kQuit, QKeySequence::Quit, Qt::CTRL | Qt::Key_Q},
      {CommandKey::kHelp, QKeySequence::HelpContents, QKeyCombination(Qt::Key_F1)},
      {CommandKey::kPreferences, QKeySequence::Preferences, Qt::CTRL | Qt::Key_Comma},
  };
  for (const auto& entry : kKeys) {
    if (entry.key != key) continue;
    const QKeySequence standard(entry.standard);
    // An empty standard sequence means the platform binds nothing, so the fallback is used; for
    // kPreferences that would be Ctrl+Comma.
    return standard.isEmpty() ? QKeySequence(entry.fallback) : standard;
  }
  // A command key not in the table gets an empty sequence, meaning no shortcut.
  return {};
}

bool IsPdfName(const QString& name) {
  // Only the name's ending is checked, in any case: "Book.PDF" passes, and the file's content is
  // never read.
  return name.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive);
}

// "1 file" or "3 files" said as the notices do: with the count in front.
QString Count(int n) { return QString::number(n); }

}  // namespace

CMainFrame::CMainFrame(const ShellEnvironment& environment, QWidget* parent)
    : QMainWindow(parent), environment_(environment) {
  setObjectName(QStringLiteral("mainFrame"));
  // This must come before CreateMenus and the toolbar's Load, because both look up actions_ and
  // Action gives null for an id not yet made.
  CreateActions();
  CreateMenus();

  toolBar_ = new CMainToolBar(this);
  toolBar_->Load(JoinPath(environment_.dataFolder, kSkinFolderName), actions_);
  // Hiding the toolbar's toggle keeps it out of any menu, so the toolbar cannot be switched off.
  toolBar_->toggleViewAction()->setVisible(false);
  addToolBar(Qt::TopToolBarArea, toolBar_);

  // Two parts: the output format, and the latest notice in the rest.
  QStatusBar* status = statusBar();
  status->setObjectName(QStringLiteral("statusBar"));
  formatPart_ = new QLabel(status);
  formatPart_->setObjectName(QStringLiteral("statusOutputFormat"));
  noticePart_ = new QLabel(status);
  noticePart_->setObjectName(QStringLiteral("statusNotice"));
  noticePart_->setAccessibleName(QStringLiteral("Notice"));
  noticePart_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  status->addWidget(formatPart_);
  // A stretch of 1 gives the notice all the width the format label does not need.
  status->addWidget(noticePart_, 1);

  view_ = new CLeafwiseView(environment_, this);
  setCentralWidget(view_);
  connect(view_, &CLeafwiseView::removeStatesChanged, this, &CMainFrame::SetRemoveStates);
  connect(view_, &CLeafwiseView::convertStatesChanged, this, &CMainFrame::SetConvertStates);
  connect(view_, &CLeafwiseView::rowStatesChanged, this, &CMainFrame::SetRowStates);
  // The batch summary and the output-folder note share one label, so whichever arrives last
  // replaces the other.
  connect(view_, &CLeafwiseView::batchSummary, this, &CMainFrame::ShowNotice);
  connect(view_, &CLeafwiseView::outputFolderNote, this, &CMainFrame::ShowNotice);
  // Delete removes rows when the list has the focus, not while another control has it.
  QAction* remove = Action(ID_FILE_REMOVE);
  // Because the action is scoped to the view's widget tree and added to the view, Delete fires
  // only while the list or a child of it has focus.
  remove->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  view_->addAction(remove);

  // The file names take the room; the status column is as wide as its widest text.
  view_->header()->setStretchLastSection(false);
  view_->header()->setSectionResizeMode(CJobListModel::FileColumn, QHeaderView::Stretch);
  view_->header()->setSectionResizeMode(CJobListModel::StatusColumn, QHeaderView::ResizeToContents);

  setAcceptDrops(true);
  setWindowTitle(ShellText(IDS_APP_TITLE));
  setMinimumSize(kMinimumSize);
  // This runs after setMinimumSize so that fitting the window to the screen still respects the
  // minimum.
  PlaceWindow();
  RefreshOutputFormat();
  NoteMissingOutputFolder();
  // This runs after the connections above, so any state signals it emits reach the actions.
  view_->RefreshCommandStates();
}

// ShutDown runs here as well as in closeEvent, so a frame destroyed without being closed still
// shuts the view down.
CMainFrame::~CMainFrame() { view_->ShutDown(); }

void CMainFrame::CreateActions() {
  for (const CommandEntry& command : kCommandTable) {
    auto* action = new QAction(QString::fromUtf8(command.menuText), this);
    action->setObjectName(QLatin1String(command.objectName));
    // The description: status bar while the menu item is highlighted, tooltip on the toolbar.
    action->setStatusTip(ShellText(command.id));
    action->setToolTip(ShellText(command.id));
    action->setData(command.id);
    action->setShortcut(KeyFor(command.key));
    actions_[command.id] = action;
  }
  connect(Action(ID_FILE_ADD), &QAction::triggered, this, &CMainFrame::OnAdd);
  connect(Action(ID_FILE_REMOVE), &QAction::triggered, this, [this] { view_->Remove(); });
  connect(Action(ID_FILE_REMOVE_ALL), &QAction::triggered, this, [this] { view_->Clear(); });
  connect(Action(ID_APP_EXIT), &QAction::triggered, this, &CMainFrame::OnExit);
  connect(Action(ID_COMMAND_CONVERT), &QAction::triggered, this, [this] { view_->Convert(); });
  connect(Action(ID_COMMAND_STOP), &QAction::triggered, this, [this] { view_->Stop(); });
  connect(Action(ID_OPTION_SETTING), &QAction::triggered, this, &CMainFrame::OnSetting);
  connect(Action(ID_OPTION_OUTPUT_PATH), &QAction::triggered, this, &CMainFrame::OnOpenOutputPath);
  connect(Action(ID_HELP_CONTENTS), &QAction::triggered, this, &CMainFrame::OnHelp);
  connect(Action(ID_APP_ABOUT), &QAction::triggered, this, &CMainFrame::OnAbout);
  // Open Book, Show in Folder and (further down) the view's per-row commands act on the view's
  // current row, not on a row passed in.
  connect(Action(ID_JOB_OPEN_BOOK), &QAction::triggered, this,
          [this] { view_->OpenBook(view_->CurrentRow()); });
  connect(Action(ID_JOB_SHOW_IN_FOLDER), &QAction::triggered, this,
          [this] { view_->OpenOutputLocation(view_->CurrentRow()); });
  connect(Action(ID_JOB_CONVERT_AGAIN), &QAction::triggered, this,
          [this] { view_->ConvertAgain(); });
}

void CMainFrame::CreateMenus() {
  QMenuBar* bar = menuBar();
  bar->setObjectName(QStringLiteral("menuBar"));
  for (const MenuEntry& entry : kMainMenu) {
    QMenu* menu = bar->addMenu(QString::fromUtf8(entry.title));
    menu->setObjectName(QLatin1String(entry.objectName));
    for (int i = 0; i < entry.itemCount; ++i) {
      // In a menu's item list, id 0 stands for a separator; kContextMenu uses the same convention
      // further down.
      if (entry.items[i] == 0)
        menu->addSeparator();
      else
        menu->addAction(Action(entry.items[i]));
    }
  }
}

void CMainFrame::PlaceWindow() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // With no primary screen, the available area is just the default size at the origin, so the
  // fitting step cannot shrink the window below that.
  const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, kWidth, kHeight);
  bool restored = false;
  {
    RegistryKey key;
    std::string stored;
    // The stored value is saveGeometry's bytes as base64; a failed open, a failed read or a
    // rejected blob leaves restored false.
    if (key.Open(KEY_QUERY_VALUE) && key.ReadString(kWindowGeometrySetting.name, stored))
      restored = restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(stored)));
  }
  if (!restored) {
    resize(QSize(kWidth, kHeight));
    // For example, an available area of QRect(0,0,1920,1040) has its centre at (959,519), which
    // places a 670×480 window at (624,279).
    move(available.center() - QPoint(width() / 2, height() / 2));
  }
  // Never larger than the screen, whatever was stored or asked for (at a scale factor of 2 the
  // described size is larger than many screens).
  const QSize fitted = size().boundedTo(available.size()).expandedTo(minimumSize());
  if (fitted != size()) {
    resize(fitted);
    // The window is re-centred only when its size changed, so a restored window that fits keeps
    // its stored place.
    move(available.topLeft() + QPoint((available.width() - fitted.width()) / 2,
                                      (available.height() - fitted.height()) / 2));
  }
}

QAction* CMainFrame::Action(int commandId) const {
  auto found = actions_.find(commandId);
  // The setters below dereference the result directly, so every id they use must be in
  // kCommandTable.
  return found == actions_.end() ? nullptr : found->second;
}

void CMainFrame::SetRemoveStates(bool removeEnabled, bool removeAllEnabled) {
  Action(ID_FILE_REMOVE)->setEnabled(removeEnabled);
  Action(ID_FILE_REMOVE_ALL)->setEnabled(removeAllEnabled);
}

void CMainFrame::SetConvertStates(bool convertEnabled, bool stopEnabled) {
  Action(ID_COMMAND_CONVERT)->setEnabled(convertEnabled);
  Action(ID_COMMAND_STOP)->setEnabled(stopEnabled);
}

void CMainFrame::SetRowStates(bool bookEnabled, bool convertAgainEnabled) {
  Action(ID_JOB_OPEN_BOOK)->setEnabled(bookEnabled);
  // Show in Folder follows the Open Book flag, since both need a finished book.
  Action(ID_JOB_SHOW_IN_FOLDER)->setEnabled(bookEnabled);
  Action(ID_JOB_CONVERT_AGAIN)->setEnabled(convertAgainEnabled);
}

void CMainFrame::ShowNotice(const QString& text) {
  noticePart_->setText(text);
  // The tooltip repeats the text so that a notice cut off by the width can still be read in full.
  noticePart_->setToolTip(text);
}

QString CMainFrame::Notice() const { return noticePart_->text(); }

bool CMainFrame::NoteMissingOutputFolder() {
  const AppSettings settings = LoadAppSettings();
  // An empty unusableOutputPath leaves the current notice untouched and returns false.
  if (settings.unusableOutputPath.empty()) return false;
  ShowNotice(ShellText(IDS_OUTPUT_FOLDER_MISSING)
                 .arg(QString::fromStdString(settings.unusableOutputPath),
                      QString::fromStdString(settings.outputPath)));
  return true;
}

void CMainFrame::RefreshOutputFormat() {
  const AppSettings settings = LoadAppSettings();
  // Any nonzero format shows as MOBI, and only 0 shows as ePUB.
  formatPart_->setText(ShellText(IDS_OUTPUT_FORMAT) + (settings.outputFormat != 0
                                                           ? QStringLiteral("MOBI")
                                                           : QStringLiteral("ePUB")));
}

void CMainFrame::OnAdd() {
  const QString filter =
      ShellText(IDS_ADD_FILTER_NAME) + QStringLiteral("(%1)").arg(QStringLiteral("*.pdf"));
  const QStringList names =
      environment_.prompts->GetOpenFileNames(this, ShellText(IDS_ADD_TITLE), filter);
  // The dialog's names are passed with expandFolders false: no folder expansion and no PDF check,
  // but the cap still applies.
  AddNames(names, false);
}

void CMainFrame::AddPaths(const QStringList& paths) { AddNames(paths, true); }

void CMainFrame::AddNames(const QStringList& names, bool expandFolders) {
  QStringList files;
  int notPdf = 0;
  for (const QString& name : names) {
    if (!expandFolders) {
      files << name;
      continue;
    }
    const QFileInfo info(name);
    // Only the folder's own PDFs are taken, in name order; its sub-folders are not entered.
    if (info.isDir()) {
      // The folder's own PDFs, in name order; its sub-folders are left alone.
      const QFileInfoList entries =
          QDir(info.absoluteFilePath()).entryInfoList(QDir::Files, QDir::Name);
      for (const QFileInfo& entry : entries)
        if (IsPdfName(entry.fileName())) files << entry.absoluteFilePath();
    } else if (IsPdfName(info.fileName())) {
      files << info.absoluteFilePath();
    } else {
      // A name that is neither a folder nor a PDF is counted and reported; a missing path ending
      // in .pdf is still passed to the view.
      ++notPdf;
    }
  }
  int looked = 0, duplicates = 0, beyond = 0;
  for (const QString& file : files) {
    // The cap counts files after folder expansion: one folder holding 70 PDFs gives 64 tries and 6
    // beyond.
    if (looked == kMaxNamesPerAdd) {
      ++beyond;
      continue;
    }
    ++looked;  // duplicates use up places too
    // A false result from AddSourceFile is counted as a duplicate.
    if (!view_->AddSourceFile(file.toStdString())) ++duplicates;
  }
  view_->RefreshCommandStates();
  QStringList parts;
  // The parts come in the order limit, duplicates, not-PDF, joined by "; ". When everything was
  // added, the previous notice stays.
  if (beyond > 0) parts << ShellText(IDS_NOT_ADDED_LIMIT).arg(Count(beyond)).arg(kMaxNamesPerAdd);
  if (duplicates > 0) parts << ShellText(IDS_NOT_ADDED_DUPLICATES).arg(Count(duplicates));
  if (notPdf > 0) parts << ShellText(IDS_NOT_ADDED_NOT_PDF).arg(Count(notPdf));
  if (!parts.isEmpty()) ShowNotice(parts.join(QStringLiteral("; ")));
}

void CMainFrame::OnSetting() {
  COptionSettingDlg dialog(environment_, this);
  if (dialog.exec() == QDialog::Accepted) {
    RefreshOutputFormat();
    // The notice is cleared first, so a note about a missing folder disappears once the new folder
    // is fine.
    ShowNotice(QString());
    NoteMissingOutputFolder();
  }
}

void CMainFrame::OnOpenOutputPath() {
  // The folder books go to now: the chosen one, or the default one when none is chosen or the
  // chosen one is gone (made when missing, as a job would make it).
  const std::string folder = LoadAppSettings().outputPath;
  // The notice is refreshed before the folder is made, so it reports the folder's state as stored.
  NoteMissingOutputFolder();
  std::string detail;
  // A failure and its detail are dropped here; the path is opened anyway.
  EnsureOutputFolder(folder, detail);
  environment_.desktop->OpenPath(QString::fromStdString(folder));
}

void CMainFrame::OnHelp() {
  environment_.desktop->OpenPath(
      QString::fromStdString(JoinPath(environment_.dataFolder, kUserGuideFile)));
}

void CMainFrame::OnAbout() {
  // The active window is the owner, so About appears over whatever window is on top; this frame is
  // the fallback.
  QWidget* owner = QApplication::activeWindow();
  CAboutDlg dialog(environment_, owner ? owner : this);
  dialog.exec();
}

void CMainFrame::OnExit() {
  // The call is queued, so close runs from the event loop after the action's trigger handling
  // returns.
  QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

int CMainFrame::OnActivateInstance() {
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
  return 0;
}

std::unique_ptr<QMenu> CMainFrame::CreateContextMenu() {
  // States are refreshed before the menu is built, so its entries match the current selection.
  view_->RefreshCommandStates();
  auto menu = std::make_unique<QMenu>(this);
  menu->setObjectName(QStringLiteral("contextMenu"));
  for (int id : kContextMenu) {
    if (id == 0)
      menu->addSeparator();
    else
      menu->addAction(Action(id));
  }
  return menu;
}

void CMainFrame::contextMenuEvent(QContextMenuEvent* event) {
  event->accept();
  // The menu lives in a unique_ptr and is destroyed once exec returns.
  std::unique_ptr<QMenu> menu = CreateContextMenu();
  menu->exec(event->globalPos());
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
  const QMimeData* data = event->mimeData();
  // The drag is accepted if at least one URL is a local file; drags carrying only remote URLs are
  // refused.
  if (data && data->hasUrls())
    for (const QUrl& url : data->urls())
      if (url.isLocalFile()) {
        event->acceptProposedAction();
        return;
      }
  event->ignore();
}

// Moves are always accepted once entered; dropEvent decides what is taken.
void CMainFrame::dragMoveEvent(QDragMoveEvent* event) { event->acceptProposedAction(); }

void CMainFrame::dropEvent(QDropEvent* event) {
  QStringList paths;
  if (const QMimeData* data = event->mimeData())
    for (const QUrl& url : data->urls())
      if (url.isLocalFile()) paths << url.toLocalFile();
  // A drop with no local files is ignored and adds nothing.
  if (paths.isEmpty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  AddPaths(paths);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  // A running batch is stopped and waited for before the jobs go away.
  view_->ShutDown();
  RegistryKey key;
  // If the key cannot be opened, the geometry is not saved, but the window still closes.
  if (key.Open(KEY_QUERY_VALUE | KEY_SET_VALUE))
    key.WriteString(kWindowGeometrySetting.name, saveGeometry().toBase64().toStdString());
  key.Close();
  event->accept();
}
