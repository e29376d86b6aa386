/*
 * Builds the about box with fixed placements given in dialog units. These are converted to pixels
 * from the metrics of the Verdana 10 font, so the layout grows with the font. Two static helpers
 * turn the compile-time product version and the __DATE__ text into the strings that replace the %s
 * in the shell's texts. The link label hands activated URLs to the environment's desktop services,
 * and OK accepts the dialog.
 */
#include "shell/CAboutDlg.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QUrl>

#include <cctype>

#include "shell/DialogUnits.h"
#include "shell/IDesktopServices.h"
#include "shell/ShellText.h"

#ifndef FOLIOPORT_PRODUCT_VERSION
// With an empty version, VersionText shows its fallback text instead.
#define FOLIOPORT_PRODUCT_VERSION ""
#endif

namespace {

constexpr int kFirstYear = 2012;

// The banner across the top: the program's name on a deep-blue band.
QPixmap MakeBanner(const QSize& size) {
  // The gradient below fills the whole pixmap, so its uninitialized contents never show.
  QPixmap banner(size);
  QPainter painter(&banner);
  QLinearGradient band(0, 0, size.width(), size.height());
  band.setColorAt(0, QColor(0x1f, 0x3a, 0x68));
  band.setColorAt(1, QColor(0x3f, 0x7c, 0xc0));
  painter.fillRect(banner.rect(), band);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::white);
  QFont title = painter.font();
  // The title letters are half the banner's height and are inset a third of that height from the
  // left. For a 60-pixel banner, that gives 30-pixel letters inset 20 pixels.
  title.setPixelSize(size.height() / 2);
  title.setBold(true);
  painter.setFont(title);
  painter.drawText(banner.rect().adjusted(size.height() / 3, 0, 0, 0),
                   Qt::AlignVCenter | Qt::AlignLeft, ShellText(IDS_APP_TITLE));
  return banner;
}

}  // namespace

// Scans for runs of digits, skips every other byte, and joins the runs with dots, so "v2, 3-rc10"
// gives "2.3.10".
QString CAboutDlg::VersionText(std::string_view productVersion) {
  QString text;
  std::size_t i = 0;
  while (i < productVersion.size()) {
    if (!std::isdigit(static_cast<unsigned char>(productVersion[i]))) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < productVersion.size() && std::isdigit(static_cast<unsigned char>(productVersion[i])))
      ++i;
    if (!text.isEmpty()) text += QLatin1Char('.');
    text += QString::fromLatin1(productVersion.data() + start, static_cast<qsizetype>(i - start));
  }
  return text.isEmpty() ? QStringLiteral("1.0.0.0") : text;
}

// Reads only the last four characters as a number. A shorter text, a non-number, or a year not
// after kFirstYear leaves only the first year.
QString CAboutDlg::YearText(std::string_view buildDate) {
  QString year = QString::number(kFirstYear);
  if (buildDate.size() >= 4) {
    bool ok = false;
    const int built = QString::fromLatin1(buildDate.substr(buildDate.size() - 4)).toInt(&ok);
    if (ok && built > kFirstYear) year += QStringLiteral("-") + QString::number(built);
  }
  return year;
}

CAboutDlg::CAboutDlg(const ShellEnvironment& environment, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("aboutDialog"));
  setWindowTitle(QStringLiteral("About Folioport"));
  QFont verdana(QStringLiteral("Verdana"), 10);
  setFont(verdana);
  const QFontMetrics metrics(font());
  auto place = [&](QWidget* widget, const char* name, DialogRect rect) {
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(DialogUnitsToPixels(metrics, rect));
  };

  auto* banner = new QLabel(this);
  place(banner, "aboutBanner", {0, 0, 228, 40});
  // place has already sized the label, so the pixmap is drawn at the label's pixel size.
  banner->setPixmap(MakeBanner(banner->size()));

  auto* version =
      new QLabel(ShellText(IDS_ABOUT_VERSION)
                     .replace(QStringLiteral("%s"), VersionText(FOLIOPORT_PRODUCT_VERSION)),
                 this);
  place(version, "aboutVersion", {10, 50, 207, 10});
  auto* notice = new QLabel(
      ShellText(IDS_ABOUT_NOTICE).replace(QStringLiteral("%s"), YearText(__DATE__)), this);
  place(notice, "aboutNotice", {10, 64, 207, 10});
  // The address is escaped for HTML and serves as both the href and the visible text. A click
  // emits linkActivated, because the label does not open links itself.
  const QString address = QString::fromLatin1(kWebAddress);
  auto* link = new QLabel(
      QStringLiteral("<a href=\"%1\" style=\"color:#0000ff\">%1</a>").arg(address.toHtmlEscaped()),
      this);
  place(link, "aboutLink", {10, 78, 207, 10});
  link->setTextFormat(Qt::RichText);
  link->setCursor(Qt::PointingHandCursor);
  // The lambda captures this raw pointer, so the desktop services must outlive the dialog.
  IDesktopServices* desktop = environment.desktop;
  connect(link, &QLabel::linkActivated, this,
          [desktop](const QString& url) { desktop->OpenUrl(QUrl(url)); });

  auto* ok = new QPushButton(QStringLiteral("&OK"), this);
  place(ok, "aboutOkButton", {88, 102, 50, 14});
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  // The size is in the same dialog units as the children. The dialog is centred over the parent's
  // geometry when there is a parent.
  setFixedSize(DialogUnitsToPixels(metrics, {0, 0, 227, 125}).size());
  if (parent) move(parent->geometry().center() - rect().center());
}
