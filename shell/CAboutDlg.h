// The about box: banner, "Quillmark Folioport. Version %s", the maker's notice with the year
// text, and the maker's web address as a link that opens in the browser and leaves the box open.
//
// GUI thread only; exec() ends with OK, Escape or the close box.
#pragma once

#include <QDialog>

#include <string_view>

#include "shell/ShellEnvironment.h"

class CAboutDlg final : public QDialog {
  Q_OBJECT

 public:
  CAboutDlg(const ShellEnvironment& environment, QWidget* parent = nullptr);

  // The version as shown: the runs of digits of the product version joined with "." ("1,2"
  // gives "1.2"); "1.0.0.0" when there is no product version.
  static QString VersionText(std::string_view productVersion);
  // "2012", or "2012-YYYY" when the build year (the last four characters of a __DATE__ text such
  // as "Jun 27 2013") is later.
  static QString YearText(std::string_view buildDate);

  static constexpr const char* kWebAddress = "https://quillmark.example/folioport";
};
