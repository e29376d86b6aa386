// The desktop program: the compiler image starts first, then one instance per user, then the main
// window and its event loop.
#include <QApplication>

#include "core/CompilerImage.h"
#include "core/DefaultBookMaker.h"
#include "shell/CDesktopServices.h"
#include "shell/CMainFrame.h"
#include "shell/CShellPrompts.h"
#include "shell/CSingleInstance.h"
#include "shell/ProgramDataFolder.h"

int main(int argc, char** argv) {
  // Written to the maker folder while the window comes up; the first MOBI job waits for it.
  CompilerImage compilerImage;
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
