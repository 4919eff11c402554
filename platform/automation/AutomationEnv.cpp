#include "platform/automation/AutomationEnv.h"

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
    if (name.isEmpty())
        name = QStringLiteral("KanvaroOLESharedDataBlock");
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

} // namespace wex::automation
