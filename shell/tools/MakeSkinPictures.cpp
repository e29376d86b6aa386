// Draws the toolbar's seven skin pictures (64 by 64 PNG with transparency and a soft shadow) and
// the program icon into a folder:
//
//   folioport-makeskin SKIN_FOLDER ICON_FOLDER
//
// The skin pictures go to SKIN_FOLDER, the program icon (folioport-SIZE.png) to ICON_FOLDER.
// Every picture is drawn with vector shapes in a 64-unit square, so the same drawing serves every
// icon size. Runs at build time; needs no display.
#include <QColor>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using Drawing = std::function<void(QPainter&)>;

// Outline colour shared by every page drawn with Page.
const QColor kOutline(0x3a, 0x4a, 0x5e);

void Page(QPainter& p, const QRectF& r) {
  const qreal fold = r.width() * 0.3;
  QPainterPath page;
  page.moveTo(r.topLeft());
  page.lineTo(r.right() - fold, r.top());
  page.lineTo(r.right(), r.top() + fold);
  page.lineTo(r.bottomRight());
  page.lineTo(r.bottomLeft());
  page.closeSubpath();
  QLinearGradient paper(r.topLeft(), r.bottomRight());
  paper.setColorAt(0, QColor(0xff, 0xff, 0xff));
  paper.setColorAt(1, QColor(0xdd, 0xe4, 0xee));
  p.setPen(QPen(kOutline, 1.6));
  p.setBrush(paper);
  p.drawPath(page);
  // A triangle over the cut corner is filled darker to stand for the turned-back paper.
  QPainterPath corner;
  corner.moveTo(r.right() - fold, r.top());
  corner.lineTo(r.right() - fold, r.top() + fold);
  corner.lineTo(r.right(), r.top() + fold);
  p.setBrush(QColor(0xc4, 0xcf, 0xdc));
  p.drawPath(corner);
  // Lines of text.
  p.setPen(QPen(QColor(0x8a, 0x9b, 0xb0), 2.0, Qt::SolidLine, Qt::RoundCap));
  for (qreal y = r.top() + fold + 5; y < r.bottom() - 5; y += 5.5)
    p.drawLine(QPointF(r.left() + 5, y), QPointF(r.right() - 5, y));
}

// Round badge with a radial gradient whose centre sits a third of the radius up and left, so the
// light colour shows at the top-left; its outline is a darker shade of `dark`.
void Badge(QPainter& p, const QPointF& centre, qreal radius, const QColor& light,
           const QColor& dark) {
  QRadialGradient fill(centre - QPointF(radius / 3, radius / 3), radius * 1.4);
  fill.setColorAt(0, light);
  fill.setColorAt(1, dark);
  p.setPen(QPen(dark.darker(130), 1.5));
  p.setBrush(fill);
  p.drawEllipse(centre, radius, radius);
}

// Thick round-capped white line, used for the signs drawn on badges.
void WhiteStroke(QPainter& p, const QPointF& a, const QPointF& b) {
  p.setPen(QPen(Qt::white, 4.2, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(a, b);
}

const QColor kGreenLight(0x7c, 0xd6, 0x5a), kGreenDark(0x2e, 0x8b, 0x22);
const QColor kRedLight(0xff, 0x7a, 0x6e), kRedDark(0xc0, 0x1e, 0x14);

// Page with a green plus badge at its lower right; the badge's radius of 13 around 44,44 keeps it
// inside the 64-unit square.
void DrawAdd(QPainter& p) {
  Page(p, QRectF(10, 5, 34, 44));
  const QPointF c(44, 44);
  Badge(p, c, 13, kGreenLight, kGreenDark);
  WhiteStroke(p, c - QPointF(6.5, 0), c + QPointF(6.5, 0));
  WhiteStroke(p, c - QPointF(0, 6.5), c + QPointF(0, 6.5));
}

// The same page and badge as DrawAdd, red, with only the horizontal stroke.
void DrawRemove(QPainter& p) {
  Page(p, QRectF(10, 5, 34, 44));
  const QPointF c(44, 44);
  Badge(p, c, 13, kRedLight, kRedDark);
  WhiteStroke(p, c - QPointF(6.5, 0), c + QPointF(6.5, 0));
}

// The back page is painted first so the front page overlaps it; the two diagonals through the
// badge centre make an X.
void DrawRemoveAll(QPainter& p) {
  Page(p, QRectF(16, 3, 30, 38));
  Page(p, QRectF(9, 9, 30, 38));
  const QPointF c(44, 44);
  Badge(p, c, 13, kRedLight, kRedDark);
  WhiteStroke(p, c - QPointF(5, 5), c + QPointF(5, 5));
  WhiteStroke(p, c + QPointF(-5, 5), c + QPointF(5, -5));
}

// Closed book: the paler page block, shifted 3 units right and down, is drawn first so the cover
// hides all but its lower and right edges. Translucent white lines give a spine and two title
// lines.
void Book(QPainter& p, const QRectF& r) {
  QLinearGradient cover(r.topLeft(), r.topRight());
  cover.setColorAt(0, QColor(0x1f, 0x4e, 0x9a));
  cover.setColorAt(1, QColor(0x4a, 0x8a, 0xd8));
  p.setPen(QPen(QColor(0x15, 0x32, 0x66), 1.5));
  p.setBrush(QColor(0xf4, 0xf1, 0xe6));
  p.drawRoundedRect(r.adjusted(3, 3, 1, 1), 2, 2);  // the pages below the cover
  p.setBrush(cover);
  p.drawRoundedRect(r, 2.5, 2.5);
  p.setPen(QPen(QColor(0xff, 0xff, 0xff, 0xb0), 2.0, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(r.left() + 4, r.top() + 2), QPointF(r.left() + 4, r.bottom() - 2));
  p.drawLine(QPointF(r.left() + 9, r.top() + 8), QPointF(r.right() - 5, r.top() + 8));
  p.drawLine(QPointF(r.left() + 9, r.top() + 13), QPointF(r.right() - 8, r.top() + 13));
}

// Page at the upper left, book at the lower right, joined by an arrow.
void DrawConvert(QPainter& p) {
  Page(p, QRectF(5, 4, 26, 34));
  Book(p, QRectF(32, 24, 24, 32));
  // A bent arrow from the page to the book.
  QPainterPath shaft;
  // The shaft leaves just below the page's bottom at 38 and bends right; the head's tip at x 33
  // meets the book's left edge at 32.
  shaft.moveTo(18, 41);
  shaft.quadTo(18, 52, 26, 52);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(0xe8, 0x7a, 0x10), 5, Qt::SolidLine, Qt::RoundCap));
  p.drawPath(shaft);
  QPolygonF head({QPointF(25, 44.5), QPointF(33, 52), QPointF(25, 59.5)});
  p.setPen(QPen(QColor(0xb8, 0x5a, 0x00), 1.2));
  p.setBrush(QColor(0xf2, 0x8c, 0x1c));
  p.drawPolygon(head);
}

void DrawSetting(QPainter& p) {
  const QPointF c(32, 31);
  QPainterPath gear;
  const int teeth = 8;
  // Thirty-two outline points, four per tooth, 11.25 degrees apart: the first two of each group
  // lie on the outer radius of 26 and the last two on the inner radius of 19.5. That gives 8
  // flat-topped teeth, each spanning 45 degrees.
  for (int i = 0; i < teeth * 4; ++i) {
    const qreal angle = (i / static_cast<qreal>(teeth * 4)) * 2 * M_PI;
    const qreal radius = (i % 4 == 0 || i % 4 == 1) ? 26 : 19.5;
    const QPointF point = c + QPointF(std::cos(angle) * radius, std::sin(angle) * radius);
    if (i == 0)
      gear.moveTo(point);
    else
      gear.lineTo(point);
  }
  gear.closeSubpath();
  QPainterPath hole;
  hole.addEllipse(c, 8, 8);
  // Subtracting the hole leaves the centre transparent instead of painting over it.
  gear = gear.subtracted(hole);
  QLinearGradient steel(QPointF(8, 6), QPointF(56, 58));
  steel.setColorAt(0, QColor(0xb8, 0xc6, 0xd6));
  steel.setColorAt(1, QColor(0x50, 0x64, 0x7c));
  p.setPen(QPen(QColor(0x2e, 0x3c, 0x4e), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(steel);
  p.drawPath(gear);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(0xff, 0xff, 0xff, 0x90), 1.5));
  // Translucent white ring drawn around the hole as a highlight.
  p.drawEllipse(c, 13, 13);
}

// Folder seen from the front: the back panel, whose outline includes the tab, is drawn first.
void DrawOutput(QPainter& p) {
  QLinearGradient back(QPointF(0, 14), QPointF(0, 56));
  back.setColorAt(0, QColor(0xf2, 0xc1, 0x4e));
  back.setColorAt(1, QColor(0xd8, 0x98, 0x1a));
  p.setPen(QPen(QColor(0x9a, 0x68, 0x08), 1.5));
  p.setBrush(back);
  QPainterPath folder;
  folder.moveTo(5, 18);
  folder.lineTo(5, 14);
  folder.quadTo(5, 12, 7, 12);
  folder.lineTo(21, 12);
  folder.lineTo(25, 17);
  folder.lineTo(55, 17);
  folder.quadTo(57, 17, 57, 19);
  folder.lineTo(57, 54);
  folder.lineTo(5, 54);
  folder.closeSubpath();
  p.drawPath(folder);
  QLinearGradient front(QPointF(0, 24), QPointF(0, 56));
  front.setColorAt(0, QColor(0xff, 0xdc, 0x7a));
  front.setColorAt(1, QColor(0xee, 0xb0, 0x30));
  p.setBrush(front);
  // The front panel's top edge is shifted right against its bottom edge (9 to 60 against 5 to 56),
  // so it looks tilted open.
  p.drawPolygon(QPolygonF({QPointF(9, 25), QPointF(60, 25), QPointF(56, 54), QPointF(5, 54)}));
  // An arrow leaving the folder.
  p.setPen(QPen(QColor(0x1f, 0x5f, 0xc0), 5, Qt::SolidLine, Qt::RoundCap));
  // The arrow starts in the folder and points up and right; the triangle below puts its head at
  // the shaft's upper end.
  p.drawLine(QPointF(26, 44), QPointF(42, 31));
  p.setPen(QPen(QColor(0x12, 0x40, 0x88), 1.2));
  p.setBrush(QColor(0x2f, 0x76, 0xe0));
  p.drawPolygon(QPolygonF({QPointF(36, 26), QPointF(49, 25), QPointF(46, 38)}));
}

void DrawCancel(QPainter& p) {
  QPolygonF octagon;
  const QPointF c(32, 31);
  for (int i = 0; i < 8; ++i) {
    // Starting at 22.5 degrees and stepping 45 degrees puts flat edges at the top, bottom and
    // sides.
    const qreal angle = (M_PI / 8) + i * (M_PI / 4);
    octagon << c + QPointF(std::cos(angle) * 26, std::sin(angle) * 26);
  }
  QRadialGradient fill(c - QPointF(8, 8), 36);
  fill.setColorAt(0, kRedLight);
  fill.setColorAt(1, kRedDark);
  p.setPen(QPen(kRedDark.darker(140), 1.5));
  p.setBrush(fill);
  p.drawPolygon(octagon);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  // A white 20 by 20 square centred on 32,31, the octagon's centre.
  p.drawRoundedRect(QRectF(22, 21, 20, 20), 2.5, 2.5);
}

void DrawProgramIcon(QPainter& p) {
  // The program icon is the same book as in DrawConvert, larger, with a leaf on it.
  Book(p, QRectF(12, 6, 38, 50));
  // A leaf on the cover: the pages that turn into a book.
  QPainterPath leaf;
  leaf.moveTo(24, 44);
  leaf.cubicTo(22, 30, 32, 20, 44, 18);
  leaf.cubicTo(44, 32, 36, 42, 24, 44);
  p.setPen(QPen(QColor(0x2e, 0x7d, 0x32), 1.2));
  p.setBrush(QColor(0x8b, 0xd8, 0x6a));
  p.drawPath(leaf);
  // The vein runs from the leaf's stem point towards its tip.
  p.setPen(QPen(QColor(0x2e, 0x7d, 0x32), 1.2));
  p.drawLine(QPointF(24, 44), QPointF(40, 23));
}

// A box blur of the alpha channel, three passes: close to a Gaussian.
std::vector<float> BlurAlpha(const QImage& image, int radius) {
  // Reads each pixel's alpha (0 to 255) into a float. Each pass then averages 2 * radius + 1
  // neighbours, first along rows into t and then along columns back into a. Indices past an edge
  // are clamped, so edge pixels count again.
  const int w = image.width(), h = image.height();
  std::vector<float> a(static_cast<std::size_t>(w * h)), t(a.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) a[static_cast<std::size_t>(y * w + x)] = qAlpha(image.pixel(x, y));
  for (int pass = 0; pass < 3; ++pass) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        float sum = 0;
        for (int k = -radius; k <= radius; ++k)
          sum += a[static_cast<std::size_t>(y * w + std::clamp(x + k, 0, w - 1))];
        t[static_cast<std::size_t>(y * w + x)] = sum / (2 * radius + 1);
      }
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        float sum = 0;
        for (int k = -radius; k <= radius; ++k)
          sum += t[static_cast<std::size_t>(std::clamp(y + k, 0, h - 1) * w + x)];
        a[static_cast<std::size_t>(y * w + x)] = sum / (2 * radius + 1);
      }
  }
  return a;
}

// Every drawing is made for a 64-unit square and scaled to `size`; for example, 48 gives a scale
// of 0.75.
QImage Render(const Drawing& draw, int size) {
  QImage art(size, size, QImage::Format_ARGB32_Premultiplied);
  art.fill(Qt::transparent);
  {
    QPainter p(&art);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);
    draw(p);
  }
  // The soft shadow: the drawing's silhouette, blurred, below and to the right of it.
  const std::vector<float> blurred = BlurAlpha(art, std::max(1, size / 32));
  // The shadow's offset right and down: 1 and 2 at 64, 6 and 9 at 256, and at least 1 each.
  const int dx = std::max(1, size / 40), dy = std::max(1, size / 26);
  QImage picture(size, size, QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::transparent);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      // Each pixel takes the blurred alpha from dx left and dy up. The first dx columns and dy
      // rows stay transparent.
      const int sx = x - dx, sy = y - dy;
      if (sx < 0 || sy < 0) continue;
      // The shadow's opacity is 45% of the blurred alpha, so it is at most 114. Black with any
      // alpha is valid premultiplied colour.
      const int alpha = static_cast<int>(blurred[static_cast<std::size_t>(sy * size + sx)] * 0.45f);
      picture.setPixel(x, y, qRgba(0, 0, 0, alpha));
    }
  QPainter p(&picture);
  // The drawing is painted over its own shadow.
  p.drawImage(0, 0, art);
  p.end();
  // Converted to straight, not premultiplied, alpha before saving.
  return picture.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

// Exit status 2 for wrong usage, 1 when a picture cannot be written, 0 when every picture is
// written.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: folioport-makeskin SKIN_FOLDER ICON_FOLDER\n");
    return 2;
  }
  const QString skin = QString::fromLocal8Bit(argv[1]);
  const QString icons = QString::fromLocal8Bit(argv[2]);
  // The results are not checked: a folder that cannot be made shows up as a failed save below.
  QDir().mkpath(skin);
  QDir().mkpath(icons);
  struct Picture {
    const char* file;
    Drawing draw;
    int size;
    bool icon;
  };
  // Seven toolbar pictures at 64 pixels, and the program icon at four sizes from the same drawing.
  const Picture pictures[] = {
      {"Add.png", DrawAdd, 64, false},
      {"Remove.png", DrawRemove, 64, false},
      {"RemoveAll.png", DrawRemoveAll, 64, false},
      {"Convert.png", DrawConvert, 64, false},
      {"Setting.png", DrawSetting, 64, false},
      {"Output.png", DrawOutput, 64, false},
      {"Cancel.png", DrawCancel, 64, false},
      {"folioport-48.png", DrawProgramIcon, 48, true},
      {"folioport-64.png", DrawProgramIcon, 64, true},
      {"folioport-128.png", DrawProgramIcon, 128, true},
      {"folioport-256.png", DrawProgramIcon, 256, true},
  };
  for (const Picture& picture : pictures) {
    // The icon flag chooses the folder.
    const QString path =
        (picture.icon ? icons : skin) + QLatin1Char('/') + QLatin1String(picture.file);
    // The first failed save ends the run; files already written stay.
    if (!Render(picture.draw, picture.size).save(path, "PNG")) {
      std::fprintf(stderr, "folioport-makeskin: cannot write %s\n", qPrintable(path));
      return 1;
    }
  }
  return 0;
}
