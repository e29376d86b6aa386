#include "shell/CMainToolBar.h"

#include <QAction>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QToolButton>

#include "shell/ShellText.h"

namespace {

// The cells are 32-bit blue-green-red-alpha, which is QImage's ARGB32 in memory on every
// little-endian machine; the copy detaches it from the cell's buffer.
QPixmap ToPixmap(const PixelBitmap& cell) {
  const QImage image(cell.pixels.data(), cell.width, cell.height, cell.Stride(),
                     QImage::Format_ARGB32);
  return QPixmap::fromImage(image.copy());
}

}  // namespace

CMainToolBar::CMainToolBar(QWidget* parent) : QToolBar(parent) {
  setObjectName(QStringLiteral("mainToolBar"));
  setMovable(false);
  setFloatable(false);
  setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
}

void CMainToolBar::Load(const std::string& skinFolder, const std::map<int, QAction*>& actions) {
  // The cells are composed on the button face, and the toolbar is painted flat in exactly that
  // colour, so the pictures' edges, shadows and the gray pictures' backgrounds blend into it.
  const QColor face = palette().color(backgroundRole());
  lists_.Load(skinFolder, face.rgb() & 0xFFFFFFu);
  setStyleSheet(
      QStringLiteral("QToolBar#mainToolBar { background: %1; border: 0px; }").arg(face.name()));
  setIconSize(QSize(lists_.CellWidth(), lists_.CellHeight()));
  if (!this->actions().isEmpty()) return;  // the buttons are added once
  for (const ToolbarButton& button : kToolbarButtonTable) {
    if (button.picture < 0) {
      addSeparator();
      continue;
    }
    auto found = actions.find(button.command);
    if (found == actions.end()) continue;
    QAction* action = found->second;
    const auto picture = static_cast<std::size_t>(button.picture);
    QIcon icon;
    icon.addPixmap(ToPixmap(lists_.Normal()[picture]), QIcon::Normal);
    icon.addPixmap(ToPixmap(lists_.Disabled()[picture]), QIcon::Disabled);
    action->setIcon(icon);
    action->setIconVisibleInMenu(false);
    action->setIconText(ShellText(kSkinFileTable[picture].labelStringId));
    action->setToolTip(ShellText(button.command));
    addAction(action);
    if (QWidget* widget = widgetForAction(action)) {
      widget->setObjectName(QStringLiteral("toolButton_") + action->objectName());
      // What a screen reader says: the label, and the description on request.
      widget->setAccessibleName(action->iconText());
      widget->setAccessibleDescription(action->toolTip());
    }
  }
}
