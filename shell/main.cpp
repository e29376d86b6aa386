// The desktop program: one instance per user, the compiler image written while the main window
// comes up, then the window's event loop.
#include <QApplication>

#include "core/CompilerImage.h"
#include "core/DefaultBookMaker.h"
#include "shell/CDesktopServices.h"
#include "shell/CMainFrame.h"
#include "shell/CShellPrompts.h"
#include "shell/CSingleInstance.h"
#include "shell/ProgramDataFolder.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Folioport"));
  QApplication::setOrganizationName(QStringLiteral("Quillmark"));
  QApplication::setDesktopFileName(QStringLiteral("folioport"));

  CSingleInstance instance;
  if (!instance.Claim()) {
    // Another instance runs: it comes to the front, this one leaves without a window.
    instance.ActivateRunningInstance(2000);
    return 0;
  }

  // Written to the maker folder while the window comes up; the first MOBI job waits for it. Only
  // the instance that stays writes it, so a second start never removes the file from under a
  // running conversion.
  CompilerImage compilerImage;

  CDesktopServices desktop;
  CShellPrompts prompts;
  ShellEnvironment environment;
  environment.desktop = &desktop;
  environment.prompts = &prompts;
  environment.makerFactory = CreateDefaultBookMaker;
  environment.dataFolder =
      GetProgramDataFolder(QCoreApplication::applicationDirPath().toStdString());

  CMainFrame frame(environment);
  QObject::connect(&instance, &CSingleInstance::activationRequested, &frame,
                   [&frame] { frame.OnActivateInstance(); });
  frame.show();
  return QApplication::exec();
}
