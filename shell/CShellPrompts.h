// The prompts of the desktop program as Qt's standard dialogs and message boxes.
// GUI thread only.
#pragma once

#include "shell/IShellPrompts.h"

class CShellPrompts final : public IShellPrompts {
 public:
  QStringList GetOpenFileNames(QWidget* parent, const QString& title,
                               const QString& filter) override;
  QString GetExistingDirectory(QWidget* parent, const QString& title) override;
  bool AskYesNo(QWidget* parent, const QString& caption, const QString& text) override;
  void ShowWarning(QWidget* parent, const QString& caption, const QString& text) override;
  // A small dialog with a hidden-text field and the buttons OK and Skip.
  std::optional<QString> AskPassword(QWidget* parent, const QString& fileName,
                                     bool wrongBefore) override;
};
