#include "shell/CMainFrame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCursor>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>

#include "core/AppSettings.h"
#include "core/Folders.h"
#include "platform/FileSystem.h"
#include "shell/CAboutDlg.h"
#include "shell/CLeafwiseView.h"
#include "shell/CMainToolBar.h"
#include "shell/COptionSettingDlg.h"
#include "shell/IDesktopServices.h"
#include "shell/IShellPrompts.h"
#include "shell/ShellText.h"

CMainFrame::CMainFrame(const ShellEnvironment& environment, QWidget* parent)
    : QMainWindow(parent), environment_(environment) {
  setObjectName(QStringLiteral("mainFrame"));
  CreateActions();
  CreateMenus();

  toolBar_ = new CMainToolBar(this);
  toolBar_->Load(JoinPath(environment_.dataFolder, kSkinFolderName), actions_);
  toolBar_->toggleViewAction()->setVisible(false);
  addToolBar(Qt::TopToolBarArea, toolBar_);

  // Two parts: the output format, and a part of 150 pixels at the right that stays empty.
  QStatusBar* status = statusBar();
  status->setObjectName(QStringLiteral("statusBar"));
  status->setSizeGripEnabled(false);
  formatPart_ = new QLabel(status);
  formatPart_->setObjectName(QStringLiteral("statusOutputFormat"));
  secondPart_ = new QLabel(status);
  secondPart_->setObjectName(QStringLiteral("statusSecondPart"));
  secondPart_->setFixedWidth(kStatusSecondPart);
  status->addWidget(formatPart_, 1);
  status->addWidget(secondPart_);

  view_ = new CLeafwiseView(environment_, this);
  setCentralWidget(view_);
  connect(view_, &CLeafwiseView::removeStatesChanged, this, &CMainFrame::SetRemoveStates);
  connect(view_, &CLeafwiseView::convertStatesChanged, this, &CMainFrame::SetConvertStates);

  // Fixed size, centred, no maximise; caption, system menu and minimise stay.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(kWidth, kHeight);
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - QPoint(kWidth / 2, kHeight / 2));

  view_->setColumnWidth(0, kWidth - kStatusColumnReserve);
  view_->header()->setStretchLastSection(true);

  RefreshOutputFormat();
  setWindowTitle(ShellText(IDS_APP_TITLE));
  view_->RefreshCommandStates();
}

CMainFrame::~CMainFrame() { view_->ShutDown(); }

void CMainFrame::CreateActions() {
  for (const CommandEntry& command : kCommandTable) {
    auto* action = new QAction(QString::fromUtf8(command.menuText), this);
    action->setObjectName(QLatin1String(command.objectName));
    // The description: status bar while the menu item is highlighted, tooltip on the toolbar.
    action->setStatusTip(ShellText(command.id));
    action->setToolTip(ShellText(command.id));
    action->setData(command.id);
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
}

void CMainFrame::CreateMenus() {
  QMenuBar* bar = menuBar();
  bar->setObjectName(QStringLiteral("menuBar"));
  for (const MenuEntry& entry : kMainMenu) {
    QMenu* menu = bar->addMenu(QString::fromUtf8(entry.title));
    menu->setObjectName(QLatin1String(entry.objectName));
    for (int i = 0; i < entry.itemCount; ++i) {
      if (entry.items[i] == 0)
        menu->addSeparator();
      else
        menu->addAction(Action(entry.items[i]));
    }
  }
}

QAction* CMainFrame::Action(int commandId) const {
  auto found = actions_.find(commandId);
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

void CMainFrame::RefreshOutputFormat() {
  const AppSettings settings = LoadAppSettings();
  formatPart_->setText(ShellText(IDS_OUTPUT_FORMAT) + (settings.outputFormat != 0
                                                           ? QStringLiteral("MOBI")
                                                           : QStringLiteral("ePUB")));
}

void CMainFrame::OnAdd() {
  const QString filter =
      ShellText(IDS_ADD_FILTER_NAME) + QStringLiteral("(%1)").arg(QStringLiteral("*.pdf"));
  const QStringList names =
      environment_.prompts->GetOpenFileNames(this, ShellText(IDS_ADD_TITLE), filter);
  int looked = 0;
  for (const QString& name : names) {
    if (looked == kMaxNamesPerAdd) break;  // duplicates use up places too
    view_->AddSourceFile(name.toStdString());
    ++looked;
  }
  view_->RefreshCommandStates();
}

void CMainFrame::OnSetting() {
  COptionSettingDlg dialog(environment_, this);
  if (dialog.exec() == QDialog::Accepted) RefreshOutputFormat();
}

void CMainFrame::OnOpenOutputPath() {
  std::string folder;
  GetDefaultOutputFolder(folder);
  environment_.desktop->OpenPath(QString::fromStdString(folder));
}

void CMainFrame::OnHelp() {
  environment_.desktop->OpenPath(
      QString::fromStdString(JoinPath(environment_.dataFolder, kUserGuideFile)));
}

void CMainFrame::OnAbout() {
  QWidget* owner = QApplication::activeWindow();
  CAboutDlg dialog(environment_, owner ? owner : this);
  dialog.exec();
}

void CMainFrame::OnExit() {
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
  if (view_->IsBatchRunning()) return nullptr;
  auto menu = std::make_unique<QMenu>(this);
  menu->setObjectName(QStringLiteral("contextMenu"));
  // The File menu without its last two items (the separator and Exit).
  menu->addAction(Action(ID_FILE_ADD));
  QAction* remove = menu->addAction(Action(ID_FILE_REMOVE)->text());
  remove->setObjectName(QStringLiteral("contextRemove"));
  remove->setEnabled(view_->SelectedRowCount() > 0);
  connect(remove, &QAction::triggered, this, [this] { view_->Remove(); });
  QAction* removeAll = menu->addAction(Action(ID_FILE_REMOVE_ALL)->text());
  removeAll->setObjectName(QStringLiteral("contextRemoveAll"));
  removeAll->setEnabled(view_->RowCount() > 0);
  connect(removeAll, &QAction::triggered, this, [this] { view_->Clear(); });
  return menu;
}

void CMainFrame::contextMenuEvent(QContextMenuEvent* event) {
  event->accept();
  std::unique_ptr<QMenu> menu = CreateContextMenu();
  if (menu) menu->exec(QCursor::pos());
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  // A running batch is stopped and waited for before the jobs go away.
  view_->ShutDown();
  event->accept();
}
