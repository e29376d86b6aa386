// The main window: menu bar, skinned toolbar, the file list in the middle and a two-part status
// bar showing the output format. Every command of the program is an action of this window; the
// ones that change the jobs go to the file list, the rest (settings, output folder, help, about,
// exit) are carried out here. The window has a fixed size of 670 by 480 pixels and opens centred.
//
// Owns its actions, menus, toolbar, status bar and the file list. GUI thread only. Closing the
// window while a batch runs stops the batch and waits for it (the file list's ShutDown).
#pragma once

#include <QMainWindow>
#include <QMenu>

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
  static constexpr int kStatusColumnReserve = 160;  // the file column is the width less this
  static constexpr int kStatusSecondPart = 150;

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

  // The File menu without Exit for a right-click; null while a batch runs.
  std::unique_ptr<QMenu> CreateContextMenu();
  // "Output Format: " and the stored format, in the first status-bar part.
  void RefreshOutputFormat();
  // A later instance of the program asked for this window (WM_ACTIVATE_INSTANCE): it comes to
  // the front. Answers 0.
  int OnActivateInstance();

  // At most this many names are taken from one use of Add.
  static constexpr int kMaxNamesPerAdd = 64;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void CreateActions();
  void CreateMenus();
  void SetRemoveStates(bool removeEnabled, bool removeAllEnabled);
  void SetConvertStates(bool convertEnabled, bool stopEnabled);

  ShellEnvironment environment_;
  std::map<int, QAction*> actions_;
  CMainToolBar* toolBar_ = nullptr;
  CLeafwiseView* view_ = nullptr;
  QLabel* formatPart_ = nullptr;
  QLabel* secondPart_ = nullptr;
};
