// Dialog templates are laid out in dialog units: a quarter of the font's average character width
// across and an eighth of its height down, so a dialog keeps its proportions with any font.
#pragma once

#include <QFontMetrics>
#include <QRect>

struct DialogRect {
  int x, y, width, height;  // dialog units
};

inline QRect DialogUnitsToPixels(const QFontMetrics& metrics, const DialogRect& r) {
  const int baseX = metrics.averageCharWidth();
  const int baseY = metrics.height();
  return QRect(r.x * baseX / 4, r.y * baseY / 8, r.width * baseX / 4, r.height * baseY / 8);
}
