/*
 * Carries out each prompt with a Qt modal dialog that runs its own event loop until answered. A
 * cancelled dialog comes back as an empty list, an empty string, false, or no value.
 */
#include "shell/CShellPrompts.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

#include "shell/ShellText.h"

QStringList CShellPrompts::GetOpenFileNames(QWidget* parent, const QString& title,
                                            const QString& filter) {
  // Qt's own dialog matches the filter without regard to case, so "REPORT.PDF" is offered as
  // well; some native dialogs would hide it.
  return QFileDialog::getOpenFileNames(parent, title, QString(), filter, nullptr,
                                       QFileDialog::DontUseNativeDialog);
}

QString CShellPrompts::GetExistingDirectory(QWidget* parent, const QString& title) {
  return QFileDialog::getExistingDirectory(parent, title, QString(), QFileDialog::ShowDirsOnly);
}

// Built by hand instead of through the static helper so that No can be the default button. Enter
// then answers No, and since only Yes returns true, any other way of closing the box counts as No
// too.
bool CShellPrompts::AskYesNo(QWidget* parent, const QString& caption, const QString& text) {
  QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Yes | QMessageBox::No, parent);
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

void CShellPrompts::ShowWarning(QWidget* parent, const QString& caption, const QString& text) {
  QMessageBox::warning(parent, caption, text, QMessageBox::Ok);
}

std::optional<QString> CShellPrompts::AskPassword(QWidget* parent, const QString& fileName,
                                                  bool wrongBefore) {
  QInputDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("passwordDialog"));
  dialog.setWindowTitle(ShellText(IDS_PASSWORD_TITLE));
  // On a retry the wrong-password text replaces the prompt. Either way %1 takes the file name, so
  // the label names the file being opened.
  dialog.setLabelText(
      ShellText(wrongBefore ? IDS_PASSWORD_WRONG : IDS_PASSWORD_PROMPT).arg(fileName));
  dialog.setTextEchoMode(QLineEdit::Password);
  dialog.setOkButtonText(QStringLiteral("&Open"));
  dialog.setCancelButtonText(QStringLiteral("&Skip"));
  dialog.setAccessibleName(ShellText(IDS_PASSWORD_TITLE));
  // Skip, Escape and the close box all give nullopt, while OK on an empty field returns an empty
  // string, so callers can tell an empty password from skipping the file.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.textValue();
}
