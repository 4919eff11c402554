// The running-object table: objects registered by display name (the full path of the server
// executable) with the socket they are served on. Kept as one small file per entry in the
// runtime folder; entries of processes that no longer run are ignored.
#pragma once

#include "platform/automation/OleChannel.h"

#include <QList>
#include <QString>

#include <memory>

namespace wex::automation
{

struct RotEntry {
    QString displayName;
    qint64 pid = 0;
    QString endpoint; // socket path of the object
    qint32 cookie = 0;
    qint64 registered = 0; // registration time (ms since the epoch), the enumeration order
    qint64 started = -1;   // start time of the registering process; -1 when not recorded
    QString file;
};

class RunningObjectTable
{
public:
    // Registers an object of this process; returns the cookie (> 0), or 0 on failure.
    static qint32 Register(const QString &displayName, const QString &endpoint);
    // Removes an entry that this process registered.
    static bool Revoke(qint32 cookie);
    // Entries of running processes, in registration order. An entry whose process id now belongs
    // to a process that started later than the registering one is left out.
    static QList<RotEntry> Enumerate();
    // Binds an entry's object under the interface id; null when that fails.
    static std::unique_ptr<OleCallChannel> Bind(const RotEntry &entry, const QString &iid, int timeoutMs = 0,
                                                HRESULT *status = nullptr);
    // Removes the files of entries whose process has ended, or that cannot be read, and the call
    // and window sockets left by processes that ended without removing them (tidying only).
    static int RemoveStale();
    // Reads one entry file's text; false unless every field is there with a valid value.
    static bool ParseEntry(const QByteArray &json, RotEntry &e);
    static constexpr int kMaxEntryBytes = 64 * 1024;
};

} // namespace wex::automation
