#include "platform/bde/EngineError.h"

#include <cerrno>

#include <QStringList>

EDBEngineError::EDBEngineError(int code, const QString &message, const QString &fileName)
    : EDBEngineError(QList<Entry>{{code, message}}, fileName)
{
}

EDBEngineError::EDBEngineError(const QList<Entry> &entries, const QString &fileName)
    : db::EDatabaseError(buildWhat(entries, fileName)), entries_(entries), fileName_(fileName)
{
}

EDBEngineError &EDBEngineError::add(int code, const QString &message)
{
    entries_.append({code, message});
    return *this;
}

QString EDBEngineError::message() const
{
    QStringList lines;
    for (const Entry &e : entries_)
        lines << e.message;
    return lines.join(QLatin1Char('\n'));
}

QString EDBEngineError::buildWhat(const QList<Entry> &entries, const QString &fileName)
{
    QStringList lines;
    for (const Entry &e : entries)
        lines << e.message;
    return lines.join(QLatin1Char('\n'));
}

QString writeFailureText()
{
    const int err = errno;
    QString text = QStringLiteral("Write failure.");
    if (err == ENOSPC || err == EDQUOT)
        text += QStringLiteral(" The disk is full.");
    errno = err;
    return text;
}

EDBEngineError recordDeletedError(const QString &fileName)
{
    return EDBEngineError(dbierr::RECNOTFOUND, QStringLiteral("Record/Key deleted.\nFile: ") + fileName,
                          fileName);
}

EDBEngineError recordChangedError(const QString &fileName)
{
    return EDBEngineError(dbierr::RECCHANGED,
                          QStringLiteral("Couldn't perform the edit because another user changed the record.") +
                              (fileName.isEmpty() ? QString() : QStringLiteral("\nFile: ") + fileName),
                          fileName);
}
