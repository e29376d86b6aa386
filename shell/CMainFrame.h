// The main window: menu bar, skinned toolbar, the file list in the middle and a status bar with
// the output format and the latest notice (a batch's summary, files not added, a missing output
// folder). Every command of the program is an action of this window, with the platform's keys
// where it has them; the ones that change the jobs go to the file list, the rest (settings,
// output folder, help, about, exit) are carried out here. PDF files and folders dropped on the
// window, given on the command line or handed over by a second start are added like the Add
// command's files.
//
// The window opens at 670 by 480 pixels, or where it was last closed, and never larger than the
// screen; it can be resized and maximised, and its place is stored when it closes.
//
// Owns its actions, menus, toolbar, status bar and the file list. GUI thread only. Closing the
// window while a batch runs stops the batch and waits for it (the file list's ShutDown).
#pragma once

#include <QMainWindow>
#include <QMenu>
#include <QStringList>

#include <map>
#include <memory>

#include "shell/ShellEnvironment.h"

class CLeafwiseView;
class CMainToolBar;
class QAction;
class QLabel;
class QMenu;

class CMainFrame final : public QMainWindow {
  Q_OBJECT

 public:
  static constexpr int kWidth = 670;
  static constexpr int kHeight = 480;

  explicit CMainFrame(const ShellEnvironment& environment, QWidget* parent = nullptr);
  ~CMainFrame() override;

  CLeafwiseView* View() const { return view_; }
  CMainToolBar* ToolBar() const { return toolBar_; }
  QAction* Action(int commandId) const;

  // The commands.
  void OnAdd();
  void OnSetting();
  void OnOpenOutputPath();
  void OnHelp();
  void OnAbout();
  void OnExit();

  // Adds PDF files, and the PDF files directly inside folders: at most kMaxNamesPerAdd names are
  // looked at (duplicates and files that are not PDFs use up places too); what was not added is
  // said in the status bar. Relative paths are taken from the program's working folder.
  void AddPaths(const QStringList& paths);

  // The context menu for the file list: Open Book, Show in Folder, Convert Again, Add, Remove,
  // Remove All, each enabled as it can be done now.
  std::unique_ptr<QMenu> CreateContextMenu();
  // "Output Format: " and the stored format, in the first status-bar part.
  void RefreshOutputFormat();
  // The status bar's notice part.
  QString Notice() const;
  // A later instance of the program asked for this window (WM_ACTIVATE_INSTANCE): it comes to
  // the front. Answers 0.
  int OnActivateInstance();

  // At most this many names are taken from one use of Add (or one drop).
  static constexpr int kMaxNamesPerAdd = 64;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void CreateActions();
  void CreateMenus();
  void PlaceWindow();
  void SetRemoveStates(bool removeEnabled, bool removeAllEnabled);
  void SetConvertStates(bool convertEnabled, bool stopEnabled);
  void SetRowStates(bool bookEnabled, bool convertAgainEnabled);
  void ShowNotice(const QString& text);
  // Adds the names as files, the first kMaxNamesPerAdd of them; `expandFolders` takes a
  // folder's PDFs in its place and refuses files that are not PDFs.
  void AddNames(const QStringList& names, bool expandFolders);
  // The note about a stored output folder that is gone, if it is; true when there was one.
  bool NoteMissingOutputFolder();

  ShellEnvironment environment_;
  std::map<int, QAction*> actions_;
  CMainToolBar* toolBar_ = nullptr;
  CLeafwiseView* view_ = nullptr;
  QLabel* formatPart_ = nullptr;
  QLabel* noticePart_ = nullptr;
};
