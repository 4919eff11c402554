#include "platform/rtl/SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

#include <unistd.h>

namespace rtl
{

SingleInstance::SingleInstance(const QString &name, const QString &folder, QObject *parent) : QObject(parent)
{
    QString dir = folder.isEmpty() ? QDir::tempPath() : folder;
    // Per user, so that two users of one machine do not stop each other.
    QString base = name + QLatin1Char('-') + QString::number(::getuid());
    lockPath_ = QDir(dir).filePath(base + QLatin1String(".lock"));
    serverName_ = QDir(dir).filePath(base + QLatin1String(".sock"));
}

SingleInstance::~SingleInstance()
{
    Release();
}

bool SingleInstance::TryAcquire(const QByteArray &message)
{
    if (acquired_)
        return true;
    lock_ = std::make_unique<QLockFile>(lockPath_);
    // A lock is stale only when its process is gone, however old it is.
    lock_->setStaleLockTime(0);
    if (!lock_->tryLock(0)) {
        lock_.reset();
        notified_ = NotifyRunning(message);
        return false;
    }
    acquired_ = true;
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(serverName_);
    if (server_->listen(serverName_))
        connect(server_, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    return true;
}

bool SingleInstance::NotifyRunning(const QByteArray &message)
{
    QLocalSocket socket;
    socket.connectToServer(serverName_);
    if (!socket.waitForConnected(2000))
        return false;
    socket.write(message + '\n');
    bool ok = socket.waitForBytesWritten(2000);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(1000);
    return ok;
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket *socket = server_->nextPendingConnection()) {
        auto buffer = std::make_shared<QByteArray>();
        auto deliver = [this, socket, buffer] {
            *buffer += socket->readAll();
            qsizetype nl = buffer->indexOf('\n');
            if (nl < 0 && socket->state() == QLocalSocket::ConnectedState && buffer->size() < 4096)
                return;
            QByteArray message = buffer->left(nl < 0 ? buffer->size() : nl);
            buffer->clear();
            socket->disconnect(this);
            socket->deleteLater();
            if (nl >= 0 || !message.isEmpty())
                emit ActivationRequested(message);
        };
        connect(socket, &QLocalSocket::readyRead, this, deliver);
        connect(socket, &QLocalSocket::disconnected, this, deliver);
        if (socket->bytesAvailable() > 0)
            deliver();
    }
}

void SingleInstance::Release()
{
    if (server_) {
        server_->close();
        delete server_;
        server_ = nullptr;
    }
    if (lock_) {
        lock_->unlock();
        lock_.reset();
    }
    acquired_ = false;
}

QString WindowChannelName(qint64 processId)
{
    return QStringLiteral("wex-window-%1").arg(processId);
}

bool RequestWindowToFront(qint64 processId)
{
    if (processId <= 0)
        return false;
    SingleInstance channel(WindowChannelName(processId));
    return channel.NotifyRunning(QByteArrayLiteral("activate"));
}

} // namespace rtl
