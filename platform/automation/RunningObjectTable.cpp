#include "platform/automation/RunningObjectTable.h"

#include "platform/automation/AutomationEnv.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>
#include <atomic>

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

static bool readEntry(const QString &path, RotEntry &e)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > 64 * 1024)
        return false;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
    if (!doc.isObject())
        return false;
    const QJsonObject o = doc.object();
    e.displayName = o.value(QStringLiteral("displayName")).toString();
    e.pid = qint64(o.value(QStringLiteral("pid")).toDouble());
    e.endpoint = o.value(QStringLiteral("endpoint")).toString();
    e.cookie = o.value(QStringLiteral("cookie")).toInt();
    e.registered = qint64(o.value(QStringLiteral("registered")).toDouble());
    e.started = qint64(o.value(QStringLiteral("started")).toDouble(-1));
    e.file = path;
    return !e.endpoint.isEmpty() && e.pid > 0;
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
    return removed;
}

} // namespace wex::automation
