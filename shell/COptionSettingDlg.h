// The settings dialog: output format, the (hidden) conversion mode carried through unchanged, and
// the output path with Browse and Open. OK creates a missing output folder (one level) and writes
// the settings store; a folder that cannot be created is reported and keeps the dialog open, with
// the values already stored.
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

 private:
  void ExchangeToControls();
  void ExchangeFromControls();
  void OnOk();
  void OnBrowse();
  void OnOpen();

  ShellEnvironment environment_;
  AppSettings settings_;
  QButtonGroup* formatGroup_;
  QButtonGroup* modeGroup_;
  QLineEdit* pathEdit_;
};
