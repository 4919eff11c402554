#include "platform/automation/AutomationEnv.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <limits>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wex::automation
{

QString sharedBlockName()
{
    QString name = qEnvironmentVariable("WEX_CAD_SHM_NAME");
    if (name.isEmpty()) {
        // Shared-memory names are machine-wide, while each session has its own running programs
        // (and its own running-object table in its runtime folder): the block is that session's,
        // named after the user and the runtime folder.
        const QByteArray mark =
            QCryptographicHash::hash(QFile::encodeName(runtimeDir()), QCryptographicHash::Sha1).toHex().left(12);
        name = QStringLiteral("KanvaroOLESharedDataBlock.%1.%2").arg(geteuid()).arg(QString::fromLatin1(mark));
    }
    if (!name.startsWith(QLatin1Char('/')))
        name.prepend(QLatin1Char('/'));
    return name;
}

QString runtimeDir()
{
    QString dir = qEnvironmentVariable("WEX_CAD_RUNTIME_DIR");
    if (dir.isEmpty()) {
        QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (base.isEmpty())
            base = QDir::tempPath() + QStringLiteral("/kanvaro-") + QString::number(getuid());
        dir = base + QStringLiteral("/kanvaro");
    }
    if (!QDir(dir).exists()) {
        QDir().mkpath(dir);
        ::chmod(QFile::encodeName(dir).constData(), 0700);
    }
    return dir;
}

bool processAlive(qint64 pid)
{
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return false;
    if (::kill(pid_t(pid), 0) != 0 && errno != EPERM)
        return false;
    // A process that ended but was not yet reaped is no longer running.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray text = stat.read(512);
        const qsizetype close = text.lastIndexOf(')');
        if (close > 0 && close + 2 < text.size() && (text[close + 2] == 'Z' || text[close + 2] == 'X'))
            return false;
    }
    return true;
}

qint64 processStartTime(qint64 pid)
{
    if (pid <= 0)
        return -1;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.read(1024);
    // The command name may hold blanks: the fields are counted after its closing parenthesis.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    // field 22 of the file is the 20th after the name
    bool ok = false;
    const qint64 start = fields.size() > 19 ? fields[19].toLongLong(&ok) : -1;
    return ok ? start : -1;
}

} // namespace wex::automation
