// The modal questions and pickers of the desktop program, behind one interface so that tests can
// answer them without a user.
//
// Called on the GUI thread; each returns when the user has answered.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

class IShellPrompts {
 public:
  virtual ~IShellPrompts() = default;
  // A multi-selection open-file dialog for existing files; empty when cancelled.
  virtual QStringList GetOpenFileNames(QWidget* parent, const QString& title,
                                       const QString& filter) = 0;
  // A folder picker; empty when cancelled.
  virtual QString GetExistingDirectory(QWidget* parent, const QString& title) = 0;
  // A Yes/No question with an exclamation icon and No as the default; true only for Yes.
  virtual bool AskYesNo(QWidget* parent, const QString& caption, const QString& text) = 0;
  // A warning with an OK button.
  virtual void ShowWarning(QWidget* parent, const QString& caption, const QString& text) = 0;
  // Asks for the password of the PDF `fileName` (after a wrong one when `wrongBefore`), its
  // characters hidden; nothing when the user skips the file.
  virtual std::optional<QString> AskPassword(QWidget* parent, const QString& fileName,
                                             bool wrongBefore) = 0;
};
