// The IApp call channel: operations called by their position over a local socket, with
// automation values, var and out parameters, a status code with the server's description,
// and a timeout on every wait.
#pragma once

#include "platform/automation/OleTypes.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QSet>

#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace wex::automation
{

// One argument of a call; byRef marks a var or out parameter whose value the server fills.
struct OleArg {
    OleValue value;
    bool byRef = false;
    static OleArg in(const OleValue &v) { return {v, false}; }
    static OleArg out(const OleValue &v = OleValue()) { return {v, true}; }
};

// One call as the server sees it. The handler fills the byRef arguments, and sets status and
// description on failure; delayMs > 0 sends the answer that much later.
struct OleCall {
    int position = 0;
    QList<OleArg> args;
    HRESULT status = S_OK;
    QString description;
    int delayMs = 0;
};

// Frames on the wire: a 32-bit length and a QDataStream payload.
namespace wire
{
constexpr quint8 CallRequest = 1;
constexpr quint8 QueryInterfaceRequest = 2;
constexpr qint32 MaxFrame = 64 * 1024 * 1024;
QByteArray frame(const QByteArray &payload);
// Takes one complete frame off the front of buffer; false when none is complete yet, or
// (with *bad set) when the length is impossible.
bool takeFrame(QByteArray &buffer, QByteArray &payload, bool *bad);
// Hands every complete frame that has come on a server's socket to handle, which is false for a
// request it cannot read, and keeps a partial one for the next time; a damaged stream ends the
// connection.
void serveFrames(QLocalSocket *socket, const std::function<bool(const QByteArray &frame)> &handle);

// A request as a server reads it: its kind (CallRequest, QueryInterfaceRequest, or another
// number, which the server refuses), its id, and the interface id or the call. For a call that
// cannot be read, call.status is E_INVALIDARG.
struct Request {
    quint8 kind = 0;
    quint32 id = 0;
    QString iid;
    bool iidRead = false;
    OleCall call;
};
Request decodeRequest(const QByteArray &frame);
// A call's reply as a client reads it: at most maxOuts out values; false when it cannot be read.
bool decodeCallReply(const QByteArray &reply, qsizetype maxOuts, qint32 &status, QString &text,
                     QList<OleValue> &outs);
} // namespace wire

// Client end: an interface reference bound to a server object.
class OleCallChannel
{
public:
    ~OleCallChannel();
    OleCallChannel(const OleCallChannel &) = delete;
    OleCallChannel &operator=(const OleCallChannel &) = delete;

    // Connects to the server socket and asks for the interface iid. Null on failure, with the
    // status in *status (E_NOINTERFACE when the object does not offer it).
    static std::unique_ptr<OleCallChannel> bind(const QString &socketPath, const QString &iid, int timeoutMs,
                                                HRESULT *status = nullptr);

    // Calls the operation at position; var and out arguments get the server's values.
    // Returns the status; *description gets the server's error description (or the
    // system's text when the call did not reach an answer). Never waits past the timeout.
    HRESULT invoke(int position, QList<OleArg> &args, QString *description = nullptr);

    void setTimeout(int ms) { timeoutMs_ = ms; }
    int timeout() const { return timeoutMs_; }
    QString iid() const { return iid_; }
    bool isConnected() const;

    // Default timeout of new channels (ms); WEX_CAD_CALL_TIMEOUT overrides it.
    static int defaultTimeout();

private:
    OleCallChannel() = default;
    bool sendFrame(const QByteArray &payload, const QDeadlineTimer &deadline);
    bool readReply(quint32 callId, QByteArray &payload, const QDeadlineTimer &deadline, HRESULT *failure);

    std::unique_ptr<QLocalSocket> socket_;
    QByteArray buffer_;
    QString iid_;
    quint32 nextId_ = 1;
    int timeoutMs_ = 30000;
    bool broken_ = false;
};

// Server end: serves one object on a socket path.
class OleCallServer : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<void(OleCall &call)>;

    explicit OleCallServer(QObject *parent = nullptr);
    ~OleCallServer() override;

    void setHandler(Handler handler) { handler_ = std::move(handler); }
    // Interface ids (upper case, with braces) that QueryInterface accepts.
    void setInterfaces(const QSet<QString> &iids) { iids_ = iids; }
    bool listen(const QString &socketPath);
    QString socketPath() const;
    void close();
    int connectionCount() const { return connections_; }

private:
    void onNewConnection();
    void onReadyRead(QLocalSocket *socket);

    std::unique_ptr<QLocalServer> server_;
    Handler handler_;
    QSet<QString> iids_;
    int connections_ = 0;
};

} // namespace wex::automation
