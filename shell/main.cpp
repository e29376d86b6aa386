// The desktop program: one instance per user, the compiler image written while the main window
// comes up, then the window's event loop.
#include <QApplication>

#include "core/CompilerImage.h"
#include "core/DefaultBookMaker.h"
#include "core/ScratchFolder.h"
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

  // Scratch folders of killed runs are removed (those of running command lines stay), and the
  // MOBI compiler is made ready to run from memory for the first MOBI job.
  RemoveStaleScratchFolders();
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
