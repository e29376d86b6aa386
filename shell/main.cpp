// The desktop program: one instance per user (a second start hands its files to the first), the
// files of the command line added to the list, then the window's event loop. Started with
// kJobProcessArgument it is instead the process that converts one job for the window
// (core/JobProcess.h), with no window system at all.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include "core/CompilerImage.h"
#include "core/DefaultBookMaker.h"
#include "core/JobProcess.h"
#include "core/ScratchFolder.h"
#include "platform/ProcessInfo.h"
#include "shell/CDesktopServices.h"
#include "shell/CMainFrame.h"
#include "shell/CShellPrompts.h"
#include "shell/CSingleInstance.h"
#include "shell/ProgramDataFolder.h"

int main(int argc, char** argv) {
  if (IsJobProcessInvocation(argc, argv)) {
    CompilerImage compilerImage;  // for a MOBI job
    return RunJobProcess(CreateDefaultBookMaker);
  }

  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Folioport"));
  QApplication::setOrganizationName(QStringLiteral("Quillmark"));
  QApplication::setDesktopFileName(QStringLiteral("folioport"));

  // The files and folders of the command line ("Open with", the desktop entry's %F), made
  // absolute here: the running instance may work in another folder.
  QStringList files;
  const QStringList arguments = QApplication::arguments();
  for (qsizetype i = 1; i < arguments.size(); ++i)
    if (!arguments[i].startsWith(QLatin1Char('-')) || QFileInfo::exists(arguments[i]))
      files << QFileInfo(arguments[i]).absoluteFilePath();

  CSingleInstance instance;
  if (!instance.Claim()) {
    // Another instance runs: it takes the files and comes to the front; this one leaves.
    instance.ActivateRunningInstance(2000, files);
    return 0;
  }

  // Scratch folders of killed runs are removed (those of running command lines stay), and the
  // MOBI compiler is made ready to run from memory for the first MOBI job.
  RemoveStaleScratchFolders();

  CDesktopServices desktop;
  CShellPrompts prompts;
  ShellEnvironment environment;
  environment.desktop = &desktop;
  environment.prompts = &prompts;
  // Every job converts in a process of its own, as many at once as there are processor cores.
  environment.makerFactory = ProcessBookMakers();
  environment.parallel = AvailableProcessorCount();
  environment.dataFolder =
      GetProgramDataFolder(QCoreApplication::applicationDirPath().toStdString());

  CMainFrame frame(environment);
  QObject::connect(&instance, &CSingleInstance::activationRequested, &frame,
                   [&frame] { frame.OnActivateInstance(); });
  QObject::connect(&instance, &CSingleInstance::filesReceived, &frame,
                   [&frame](const QStringList& handed) { frame.AddPaths(handed); });
  frame.show();
  if (!files.isEmpty()) frame.AddPaths(files);
  return QApplication::exec();
}
