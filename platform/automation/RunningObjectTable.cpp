#include "platform/automation/RunningObjectTable.h"

#include "platform/automation/AutomationEnv.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QSaveFile>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <sys/types.h>

namespace wex::automation
{

static std::atomic<qint32> lastCookie{0};

static QString entryFile(qint64 pid, qint32 cookie)
{
    return runtimeDir() + QStringLiteral("/rot-%1-%2.json").arg(pid).arg(cookie);
}

qint32 RunningObjectTable::Register(const QString &displayName, const QString &endpoint)
{
    const qint32 cookie = ++lastCookie;
    const qint64 pid = QCoreApplication::applicationPid();
    QJsonObject o;
    o[QStringLiteral("displayName")] = displayName;
    o[QStringLiteral("pid")] = pid;
    o[QStringLiteral("endpoint")] = endpoint;
    o[QStringLiteral("cookie")] = cookie;
    o[QStringLiteral("registered")] = QDateTime::currentMSecsSinceEpoch();
    o[QStringLiteral("started")] = processStartTime(pid);
    QSaveFile file(entryFile(pid, cookie));
    if (!file.open(QIODevice::WriteOnly))
        return 0;
    file.write(QJsonDocument(o).toJson(QJsonDocument::Compact));
    return file.commit() ? cookie : 0;
}

bool RunningObjectTable::Revoke(qint32 cookie)
{
    return QFile::remove(entryFile(QCoreApplication::applicationPid(), cookie));
}

// A JSON number that is a whole number within [lo, hi]; anything else is not taken.
static bool wholeNumber(const QJsonValue &v, double lo, double hi, qint64 &out)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    if (!std::isfinite(d) || d != std::floor(d) || d < lo || d > hi)
        return false;
    out = qint64(d);
    return true;
}

bool RunningObjectTable::ParseEntry(const QByteArray &json, RotEntry &e)
{
    e = RotEntry();
    if (json.size() > kMaxEntryBytes)
        return false;
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject())
        return false;
    const QJsonObject o = doc.object();
    const QJsonValue name = o.value(QStringLiteral("displayName"));
    const QJsonValue endpoint = o.value(QStringLiteral("endpoint"));
    if (!name.isString() || !endpoint.isString() || endpoint.toString().isEmpty())
        return false;
    qint64 pid = 0, cookie = 0, registered = 0;
    // A pid must fit pid_t (a cut one could name another process, or all of them).
    if (!wholeNumber(o.value(QStringLiteral("pid")), 1, double(std::numeric_limits<pid_t>::max()), pid) ||
        !wholeNumber(o.value(QStringLiteral("cookie")), 1, double(std::numeric_limits<qint32>::max()), cookie) ||
        !wholeNumber(o.value(QStringLiteral("registered")), 0, 9007199254740992.0, registered))
        return false;
    // The start time is optional (-1: not recorded).
    qint64 started = -1;
    const QJsonValue start = o.value(QStringLiteral("started"));
    if (!start.isUndefined() && !wholeNumber(start, -1, 9007199254740992.0, started))
        return false;
    e.displayName = name.toString();
    e.endpoint = endpoint.toString();
    e.pid = pid;
    e.cookie = qint32(cookie);
    e.registered = registered;
    e.started = started;
    return true;
}

static bool readEntry(const QString &path, RotEntry &e)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > RunningObjectTable::kMaxEntryBytes)
        return false;
    if (!RunningObjectTable::ParseEntry(f.read(RunningObjectTable::kMaxEntryBytes + 1), e))
        return false;
    e.file = path;
    return true;
}

// The registering process still runs: its id is alive and, where recorded, started when it did.
static bool entryLive(const RotEntry &e)
{
    if (!processAlive(e.pid))
        return false;
    return e.started < 0 || processStartTime(e.pid) == e.started;
}

QList<RotEntry> RunningObjectTable::Enumerate()
{
    QList<RotEntry> list;
    const QDir dir(runtimeDir());
    const QStringList names = dir.entryList({QStringLiteral("rot-*.json")}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        RotEntry e;
        if (readEntry(dir.filePath(name), e) && entryLive(e))
            list.append(e);
    }
    std::stable_sort(list.begin(), list.end(), [](const RotEntry &a, const RotEntry &b) {
        return a.registered != b.registered ? a.registered < b.registered : a.cookie < b.cookie;
    });
    return list;
}

std::unique_ptr<OleCallChannel> RunningObjectTable::Bind(const RotEntry &entry, const QString &iid,
                                                         int timeoutMs, HRESULT *status)
{
    return OleCallChannel::bind(entry.endpoint, iid, timeoutMs, status);
}

// A call or window socket named after a process id ("app-<pid>.sock", "wnd-<pid>.sock") that
// no running process serves: its program was killed before it could remove it. A window id need
// not be a process id, so a socket still answering is left alone.
static bool socketStale(const QString &path, const QString &name)
{
    bool ok = false;
    const qint64 pid = name.section(QLatin1Char('-'), 1).chopped(5).toLongLong(&ok);
    if (!ok || processAlive(pid))
        return false;
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(100)) {
        probe.abort();
        return false;
    }
    return true;
}

int RunningObjectTable::RemoveStale()
{
    int removed = 0;
    const QDir dir(runtimeDir());
    for (const QString &name : dir.entryList({QStringLiteral("rot-*.json")}, QDir::Files)) {
        RotEntry e;
        const QString path = dir.filePath(name);
        if (!readEntry(path, e) || !entryLive(e))
            removed += QFile::remove(path) ? 1 : 0;
    }
    for (const QString &name : dir.entryList({QStringLiteral("app-*.sock"), QStringLiteral("wnd-*.sock")},
                                             QDir::System | QDir::Files)) {
        const QString path = dir.filePath(name);
        if (socketStale(path, name))
            removed += QFile::remove(path) ? 1 : 0;
    }
    return removed;
}

} // namespace wex::automation
