/*
 * Opens paths and URLs with the desktop's default handler. Shows a file by asking the session
 * bus's FileManager1 service to select it. When there is no bus or no such service, or the call
 * fails or times out, it opens the file's folder instead.
 */
#include "shell/CDesktopServices.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDesktopServices>
#include <QFileInfo>

namespace {
// A blocking D-Bus call waits at most this many milliseconds for the file manager's reply, after
// which ShowItemInFolder falls back to opening the folder.
constexpr int kFileManagerTimeoutMs = 3000;
}

bool CDesktopServices::OpenPath(const QString& path) {
  return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool CDesktopServices::ShowItemInFolder(const QString& file) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (bus.isConnected()) {
    QDBusInterface fileManager(QStringLiteral("org.freedesktop.FileManager1"),
                               QStringLiteral("/org/freedesktop/FileManager1"),
                               QStringLiteral("org.freedesktop.FileManager1"), bus);
    fileManager.setTimeout(kFileManagerTimeoutMs);
    if (fileManager.isValid()) {
      QDBusReply<void> reply =
          fileManager.call(QStringLiteral("ShowItems"),
                           QStringList{QUrl::fromLocalFile(file).toString()}, QString());
      if (reply.isValid()) return true;
    }
  }
  // No file manager that selects files: open the folder instead.
  return OpenPath(QFileInfo(file).absolutePath());
}

bool CDesktopServices::OpenUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }
