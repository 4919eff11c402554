// One running instance per program and user: a lock file decides who is first; the first
// listens on a local socket, and a later start tells it to come to the front and ends.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;

namespace rtl
{

class SingleInstance : public QObject
{
    Q_OBJECT
public:
    // name: the program's name; folder: where the lock and the socket live (the temporary
    // folder when empty).
    explicit SingleInstance(const QString &name, const QString &folder = QString(),
                            QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this is the first instance: it holds the lock and listens until Release. False
    // when another instance holds it; that one is sent message (see NotifyRunning).
    bool TryAcquire(const QByteArray &message = QByteArrayLiteral("activate"));
    // Sends message to the running instance; false when none answers.
    bool NotifyRunning(const QByteArray &message);
    // After a TryAcquire that found another instance: whether that one got the message.
    bool OtherNotified() const { return notified_; }
    void Release();
    bool IsAcquired() const { return acquired_; }

    // How the first instance reads what a later start sent: one line (or what came before the
    // connection ended), at most kMaxMessage bytes.
    static constexpr qsizetype kMaxMessage = 4096;
    enum class MessageState { Incomplete, Complete, Empty };
    static MessageState TakeMessage(const QByteArray &received, bool ended, QByteArray &message);

    QString LockFileName() const { return lockPath_; }
    QString ServerName() const { return serverName_; }

signals:
    // In the first instance: a later start asked it to come forward.
    void ActivationRequested(const QByteArray &message);

private:
    void onNewConnection();
    QString lockPath_;
    QString serverName_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer *server_ = nullptr;
    bool acquired_ = false;
    bool notified_ = false;
};

// The programs of this system that show a window answer a local request to raise it on a
// channel named after their process id (a SingleInstance of that name).
QString WindowChannelName(qint64 processId);
// Asks the program with that process id to bring its window to the front; false when no
// program answers there.
bool RequestWindowToFront(qint64 processId);

} // namespace rtl
