// The main window's toolbar: eight buttons (a separator before Stop) with large skin pictures,
// a label under each picture and the command's description as tooltip. Disabled buttons show
// the gray version of their picture.
//
// Owns its image lists (the composed cells). Does not own the actions it shows: the main window
// does, and enabling an action enables its button. GUI thread only. Missing pictures give blank
// buttons; Load never fails.
#pragma once

#include <QToolBar>

#include <map>
#include <string>

#include "shell/CSkinImageLists.h"

class QAction;

struct ToolbarButton {
  int picture;  // index into kSkinFileTable; -1 for a separator
  int command;
};

inline constexpr ToolbarButton kToolbarButtonTable[] = {
    {0, 32775}, {1, 32777}, {2, 32778}, {3, 32776}, {4, 32779}, {5, 32781}, {-1, 0}, {6, 32782},
};

class CMainToolBar final : public QToolBar {
  Q_OBJECT

 public:
  explicit CMainToolBar(QWidget* parent = nullptr);

  // Composes the pictures from `skinFolder` and adds the buttons for the actions (by command id).
  void Load(const std::string& skinFolder, const std::map<int, QAction*>& actions);

  const CSkinImageLists& ImageLists() const { return lists_; }

 private:
  CSkinImageLists lists_;
};
