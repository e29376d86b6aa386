#include "shell/CSingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QUrl>

#include <memory>
#include <utility>

#include <unistd.h>

#include "core/INotifyTarget.h"

namespace {

// Names the instance of Folioport; any fixed GUID serves.
const char* const kInstanceName = "folioport-{6b0f3e52-9d1c-4c7e-a8f4-2d5b7e91c3a0}";

QString RuntimeFolder() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QDir(runtime).exists()) return runtime;
  // Per user, so that two users on one machine do not meet.
  const QString folder = QDir::tempPath() + QStringLiteral("/folioport-") +
                         QString::number(static_cast<qulonglong>(::getuid()));
  QDir().mkpath(folder);
  QFile::setPermissions(folder,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  return folder;
}

QByteArray ActivateRequest() { return QByteArray::number(WM_ACTIVATE_INSTANCE) + '\n'; }

// Files for the list: this line, then one file URL a line (percent-encoded, so any name fits on
// one line), then an empty line.
const QByteArray kFilesRequest = QByteArrayLiteral("files\n");

}  // namespace

CSingleInstance::CSingleInstance(QString name, QObject* parent) : QObject(parent) {
  if (name.isEmpty()) name = QString::fromLatin1(kInstanceName);
  const QString folder = RuntimeFolder();
  socketPath_ = folder + QLatin1Char('/') + name + QStringLiteral(".socket");
  lockPath_ = folder + QLatin1Char('/') + name + QStringLiteral(".lock");
}

CSingleInstance::~CSingleInstance() {
  if (server_) server_->close();
}

bool CSingleInstance::Claim() {
  lock_ = FileLock::TryAcquire(lockPath_.toStdString());
  if (!lock_.IsHeld()) return false;
  // We hold the lock, so a socket file left behind belongs to an instance that is gone.
  QLocalServer::removeServer(socketPath_);
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, &CSingleInstance::OnConnection);
  server_->listen(socketPath_);
  return true;
}

void CSingleInstance::OnConnection() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // Each connection collects its files until their empty line.
    auto files = std::make_shared<QStringList>();
    auto collecting = std::make_shared<bool>(false);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, files, collecting] {
      while (socket->canReadLine()) {
        const QByteArray line = socket->readLine();
        if (*collecting) {
          if (line == "\n") {
            *collecting = false;
            if (!files->isEmpty()) emit filesReceived(std::exchange(*files, {}));
          } else {
            const QUrl url = QUrl::fromEncoded(line.trimmed());
            if (url.isLocalFile()) *files << url.toLocalFile();
          }
          continue;
        }
        if (line == kFilesRequest) {
          *collecting = true;
          continue;
        }
        if (line != ActivateRequest()) continue;
        socket->write("0\n");  // the answer to WM_ACTIVATE_INSTANCE
        socket->flush();
        emit activationRequested();
      }
    });
  }
}

bool CSingleInstance::ActivateRunningInstance(int timeoutMs, const QStringList& files) {
  const QDeadlineTimer deadline(timeoutMs);
  // The first instance may still be starting: it holds the lock before it listens.
  while (!deadline.hasExpired()) {
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (socket.waitForConnected(
            static_cast<int>(std::min<qint64>(deadline.remainingTime(), 500)))) {
      if (!files.isEmpty()) {
        QByteArray request = kFilesRequest;
        for (const QString& file : files) request += QUrl::fromLocalFile(file).toEncoded() + '\n';
        request += '\n';
        socket.write(request);
      }
      socket.write(ActivateRequest());
      if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) return false;
      while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) return false;
      }
      return true;
    }
    QThread::msleep(50);
  }
  return false;
}
