// The settings dialog: output format, layout (reflowed or as printed), conversion mode (each
// choice with a line saying what it does), and the output folder with Browse and Open. Laid out
// with Qt's layouts, so every text fits whatever font and scale the desktop uses.
//
// OK makes a missing output folder (one level) and writes the settings store; a folder that
// cannot be made or used is reported, nothing is written and the dialog stays open. An empty
// folder means the default output folder.
//
// Holds its own copy of AppSettings, loaded when the dialog is constructed. GUI thread only;
// exec() returns QDialog::Accepted (OK) or QDialog::Rejected (Cancel, Escape, close box).
#pragma once

#include <QDialog>

#include "core/AppSettings.h"
#include "shell/ShellEnvironment.h"

class QButtonGroup;
class QLineEdit;

class COptionSettingDlg final : public QDialog {
  Q_OBJECT

 public:
  COptionSettingDlg(const ShellEnvironment& environment, QWidget* parent = nullptr);

  // The dialog's copy of the settings (after OK: what was written).
  const AppSettings& Settings() const { return settings_; }

  // What the dialog says when the typed folder cannot be used ("%1": the folder).
  static constexpr const char* kFolderNotMadeText =
      "The output folder could not be created:\n%1\n\nPlease enter a folder that can be created "
      "(its parent folder must exist).";
  static constexpr const char* kNotAFolderText =
      "The output folder is a file, not a folder:\n%1\n\nPlease enter a folder.";
  static constexpr const char* kInDataFolderText =
      "The output folder lies inside the program's data folder, whose working files are "
      "deleted:\n%1\n\nPlease choose another folder.";

 private:
  void ExchangeToControls();
  void ExchangeFromControls();
  void OnOk();
  void OnBrowse();
  void OnOpen();

  ShellEnvironment environment_;
  AppSettings settings_;
  QButtonGroup* formatGroup_;
  QButtonGroup* layoutGroup_;
  QButtonGroup* modeGroup_;
  QLineEdit* pathEdit_;
};
