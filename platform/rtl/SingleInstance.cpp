#include "platform/rtl/SingleInstance.h"

#include <algorithm>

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

SingleInstance::MessageState SingleInstance::TakeMessage(const QByteArray &received, bool ended, QByteArray &message)
{
    const qsizetype nl = received.indexOf('\n');
    if (nl < 0 && !ended && received.size() < kMaxMessage)
        return MessageState::Incomplete;
    message = received.left(std::min<qsizetype>(nl < 0 ? received.size() : nl, kMaxMessage));
    return nl >= 0 || !message.isEmpty() ? MessageState::Complete : MessageState::Empty;
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket *socket = server_->nextPendingConnection()) {
        auto buffer = std::make_shared<QByteArray>();
        auto deliver = [this, socket, buffer] {
            *buffer += socket->read(kMaxMessage + 1 - qMin<qint64>(buffer->size(), kMaxMessage));
            QByteArray message;
            const MessageState state =
                TakeMessage(*buffer, socket->state() != QLocalSocket::ConnectedState, message);
            if (state == MessageState::Incomplete)
                return;
            buffer->clear();
            socket->disconnect(this);
            socket->deleteLater();
            if (state == MessageState::Complete)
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
