#include "platform/automation/OleChannel.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QVariant>

namespace wex::automation
{

static constexpr QDataStream::Version StreamVersion = QDataStream::Qt_6_0;

namespace wire
{

QByteArray frame(const QByteArray &payload)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s.setVersion(StreamVersion);
    s << qint32(payload.size());
    out.append(payload);
    return out;
}

bool takeFrame(QByteArray &buffer, QByteArray &payload, bool *bad)
{
    if (bad)
        *bad = false;
    if (buffer.size() < 4)
        return false;
    qint32 len = 0;
    {
        QDataStream s(buffer.left(4));
        s.setVersion(StreamVersion);
        s >> len;
    }
    if (len < 0 || len > MaxFrame) {
        if (bad)
            *bad = true;
        return false;
    }
    if (buffer.size() < 4 + len)
        return false;
    payload = buffer.mid(4, len);
    buffer.remove(0, 4 + len);
    return true;
}

Request decodeRequest(const QByteArray &frame)
{
    Request req;
    QDataStream s(frame);
    s.setVersion(StreamVersion);
    s >> req.kind >> req.id;
    if (req.kind == QueryInterfaceRequest) {
        s >> req.iid;
        req.iidRead = s.status() == QDataStream::Ok;
    } else if (req.kind == CallRequest) {
        qint32 position = 0, count = 0;
        s >> position >> count;
        req.call.position = position;
        for (qint32 k = 0; k < count && s.status() == QDataStream::Ok && k < 4096; ++k) {
            quint8 byRef = 0;
            OleArg a;
            s >> byRef >> a.value;
            a.byRef = byRef != 0;
            req.call.args.append(a);
        }
        if (s.status() != QDataStream::Ok || req.call.args.size() != count) {
            req.call.status = E_INVALIDARG;
            req.call.description = QStringLiteral("Malformed call");
        }
    }
    return req;
}

bool decodeCallReply(const QByteArray &reply, qsizetype maxOuts, qint32 &status, QString &text, QList<OleValue> &outs)
{
    QDataStream s(reply);
    s.setVersion(StreamVersion);
    qint32 outCount = 0;
    s >> status >> text >> outCount;
    outs.clear();
    for (qint32 k = 0; k < outCount && s.status() == QDataStream::Ok && k < maxOuts; ++k) {
        OleValue v;
        s >> v;
        outs.append(v);
    }
    return s.status() == QDataStream::Ok;
}

void serveFrames(QLocalSocket *socket, const std::function<bool(const QByteArray &frame)> &handle)
{
    QByteArray buffer = socket->property("wexBuffer").toByteArray() + socket->readAll();
    QByteArray frame;
    bool bad = false;
    while (!bad && takeFrame(buffer, frame, &bad))
        bad = !handle(frame);
    if (bad) {
        socket->abort();
        return;
    }
    socket->setProperty("wexBuffer", buffer);
}

} // namespace wire

int OleCallChannel::defaultTimeout()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("WEX_CAD_CALL_TIMEOUT", &ok);
    return ok && ms > 0 ? ms : 30000;
}

OleCallChannel::~OleCallChannel()
{
    if (socket_) {
        socket_->abort();
    }
}

bool OleCallChannel::isConnected() const
{
    return socket_ && !broken_ && socket_->state() == QLocalSocket::ConnectedState;
}

std::unique_ptr<OleCallChannel> OleCallChannel::bind(const QString &socketPath, const QString &iid,
                                                     int timeoutMs, HRESULT *status)
{
    auto fail = [&](HRESULT s) {
        if (status)
            *status = s;
        return std::unique_ptr<OleCallChannel>();
    };
    std::unique_ptr<OleCallChannel> ch(new OleCallChannel);
    ch->timeoutMs_ = timeoutMs > 0 ? timeoutMs : defaultTimeout();
    ch->iid_ = iid.toUpper();
    ch->socket_ = std::make_unique<QLocalSocket>();
    ch->socket_->connectToServer(socketPath);
    if (!ch->socket_->waitForConnected(ch->timeoutMs_))
        return fail(RPC_S_SERVER_UNAVAILABLE);
    const QDeadlineTimer deadline(ch->timeoutMs_);
    QByteArray payload;
    {
        QDataStream s(&payload, QIODevice::WriteOnly);
        s.setVersion(StreamVersion);
        s << wire::QueryInterfaceRequest << quint32(0) << ch->iid_;
    }
    if (!ch->sendFrame(payload, deadline))
        return fail(RPC_S_SERVER_UNAVAILABLE);
    QByteArray reply;
    HRESULT failure = S_OK;
    if (!ch->readReply(0, reply, deadline, &failure))
        return fail(failure);
    QDataStream s(reply);
    s.setVersion(StreamVersion);
    qint32 st = 0;
    QString description;
    s >> st >> description;
    if (s.status() != QDataStream::Ok)
        return fail(E_FAIL);
    if (st < 0)
        return fail(st);
    if (status)
        *status = S_OK;
    return ch;
}

bool OleCallChannel::sendFrame(const QByteArray &payload, const QDeadlineTimer &deadline)
{
    if (!socket_ || broken_ || socket_->state() != QLocalSocket::ConnectedState)
        return false;
    socket_->write(wire::frame(payload));
    while (socket_->bytesToWrite() > 0) {
        const qint64 left = deadline.remainingTime();
        if (left <= 0 || !socket_->waitForBytesWritten(int(qMax<qint64>(1, left))))
            return socket_->bytesToWrite() == 0;
    }
    return true;
}

bool OleCallChannel::readReply(quint32 callId, QByteArray &payload, const QDeadlineTimer &deadline,
                               HRESULT *failure)
{
    for (;;) {
        buffer_.append(socket_->readAll());
        QByteArray frame;
        bool bad = false;
        while (wire::takeFrame(buffer_, frame, &bad)) {
            QDataStream s(frame);
            s.setVersion(StreamVersion);
            quint32 id = 0;
            s >> id;
            // An answer to an earlier call that timed out is dropped.
            if (id == callId) {
                payload = frame.mid(4);
                return true;
            }
        }
        if (bad) {
            broken_ = true;
            *failure = E_FAIL;
            return false;
        }
        if (socket_->state() != QLocalSocket::ConnectedState) {
            broken_ = true;
            *failure = RPC_S_SERVER_UNAVAILABLE;
            return false;
        }
        const qint64 left = deadline.remainingTime();
        if (left <= 0) {
            *failure = RPC_E_TIMEOUT;
            return false;
        }
        socket_->waitForReadyRead(int(qBound(qint64(1), left, qint64(100))));
    }
}

HRESULT OleCallChannel::invoke(int position, QList<OleArg> &args, QString *description)
{
    auto failed = [&](HRESULT s) {
        if (description)
            *description = SysErrorMessage(s);
        return s;
    };
    if (!socket_ || broken_)
        return failed(RPC_S_SERVER_UNAVAILABLE);
    const quint32 id = nextId_++;
    const QDeadlineTimer deadline(timeoutMs_);
    QByteArray payload;
    {
        QDataStream s(&payload, QIODevice::WriteOnly);
        s.setVersion(StreamVersion);
        s << wire::CallRequest << id << qint32(position) << qint32(args.size());
        for (const OleArg &a : args)
            s << quint8(a.byRef ? 1 : 0) << a.value;
    }
    if (!sendFrame(payload, deadline)) {
        broken_ = socket_->state() != QLocalSocket::ConnectedState;
        return failed(broken_ ? RPC_S_SERVER_UNAVAILABLE : RPC_E_TIMEOUT);
    }
    QByteArray reply;
    HRESULT failure = S_OK;
    if (!readReply(id, reply, deadline, &failure))
        return failed(failure);
    qint32 status = 0;
    QString text;
    QList<OleValue> outs;
    if (!wire::decodeCallReply(reply, args.size() + 1, status, text, outs))
        return failed(E_FAIL);
    if (status < 0) {
        if (description)
            *description = text.isEmpty() ? SysErrorMessage(status) : text;
        return status;
    }
    qsizetype k = 0;
    for (OleArg &a : args)
        if (a.byRef && k < outs.size())
            a.value = outs[k++];
    if (description)
        description->clear();
    return status;
}

OleCallServer::OleCallServer(QObject *parent) : QObject(parent) {}

OleCallServer::~OleCallServer()
{
    close();
}

bool OleCallServer::listen(const QString &socketPath)
{
    close();
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QFile::remove(socketPath);
    if (!server_->listen(socketPath))
        return false;
    connect(server_.get(), &QLocalServer::newConnection, this, &OleCallServer::onNewConnection);
    return true;
}

QString OleCallServer::socketPath() const
{
    return server_ ? server_->fullServerName() : QString();
}

void OleCallServer::close()
{
    if (server_) {
        const QString path = server_->fullServerName();
        server_->close();
        server_.reset();
        QFile::remove(path);
    }
}

void OleCallServer::onNewConnection()
{
    while (QLocalSocket *socket = server_->nextPendingConnection()) {
        ++connections_;
        socket->setParent(this);
        socket->setProperty("wexBuffer", QByteArray());
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            --connections_;
            socket->deleteLater();
        });
    }
}

void OleCallServer::onReadyRead(QLocalSocket *socket)
{
    wire::serveFrames(socket, [this, socket](const QByteArray &frame) {
        wire::Request req = wire::decodeRequest(frame);
        const quint32 id = req.id;
        QByteArray reply;
        QDataStream r(&reply, QIODevice::WriteOnly);
        r.setVersion(StreamVersion);
        int delay = 0;
        if (req.kind == wire::QueryInterfaceRequest) {
            const bool ok = req.iidRead && iids_.contains(req.iid.toUpper());
            r << id << qint32(ok ? S_OK : E_NOINTERFACE) << QString();
        } else if (req.kind == wire::CallRequest) {
            OleCall &call = req.call;
            if (call.status < 0) {
                // malformed: answered as such
            } else if (handler_) {
                handler_(call);
            } else {
                call.status = E_NOTIMPL;
            }
            QList<OleValue> outs;
            if (call.status >= 0)
                for (const OleArg &a : call.args)
                    if (a.byRef)
                        outs.append(a.value);
            r << id << qint32(call.status) << call.description << qint32(outs.size());
            for (const OleValue &v : outs)
                r << v;
            delay = call.delayMs;
        } else {
            return false;
        }
        const QByteArray out = wire::frame(reply);
        if (delay > 0) {
            QPointer<QLocalSocket> guard(socket);
            QTimer::singleShot(delay, this, [guard, out] {
                if (guard)
                    guard->write(out);
            });
        } else {
            socket->write(out);
        }
        return true;
    });
}

} // namespace wex::automation
