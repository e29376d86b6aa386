// One desktop program per user: the first instance holds a lock file for its whole life and
// listens on a local socket beside it; a later instance finds the lock taken, hands the first the
// files it was started with, asks it over the socket to bring its window to the front
// (WM_ACTIVATE_INSTANCE), and exits.
//
// The lock is an flock, so it goes with the process however the process ends, and a socket left
// by a crashed instance is replaced. Both live in $XDG_RUNTIME_DIR (else a per-user folder in the
// temporary folder). GUI thread only (the socket is served by the event loop).
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include "platform/FileLock.h"

class QLocalServer;

class CSingleInstance final : public QObject {
  Q_OBJECT

 public:
  // `name` tells programs apart; the program uses its fixed default.
  explicit CSingleInstance(QString name = QString(), QObject* parent = nullptr);
  ~CSingleInstance() override;

  // True when this process is now the instance (it holds the lock and listens); false when
  // another instance runs.
  bool Claim();
  // From a later instance: hands the running one `files` (absolute paths) and asks it to come to
  // the front. True when it answered within the time; false when nobody listened.
  bool ActivateRunningInstance(int timeoutMs, const QStringList& files = {});

  QString SocketPath() const { return socketPath_; }

 signals:
  // A later instance asked this one to come to the front.
  void activationRequested();
  // A later instance was started with these files (absolute paths).
  void filesReceived(const QStringList& files);

 private:
  void OnConnection();

  QString socketPath_;
  QString lockPath_;
  FileLock lock_;
  QLocalServer* server_ = nullptr;
};
