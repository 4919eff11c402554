// The ten-field dBase table layout and the generated records the table benchmarks share.
#pragma once

#include "platform/bde/dbase/DbfTable.h"
#include "platform/bde/BatchWrites.h"
#include "platform/bde/paradox/ParadoxTable.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QList>
#include <QMap>
#include <QTemporaryDir>
#include <QVariantList>

namespace benchsupport
{

inline QList<bde::FieldDesc> benchFields()
{
    return {{QStringLiteral("ID"), 'N', 10, 0},    {QStringLiteral("NAME"), 'C', 20, 0},
            {QStringLiteral("CITY"), 'C', 20, 0},  {QStringLiteral("CODE"), 'C', 10, 0},
            {QStringLiteral("QTY"), 'N', 8, 0},    {QStringLiteral("AMOUNT"), 'N', 12, 2},
            {QStringLiteral("PRICE"), 'N', 10, 2}, {QStringLiteral("BORN"), 'D', 8, 0},
            {QStringLiteral("ACTIVE"), 'L', 1, 0}, {QStringLiteral("NOTE"), 'C', 40, 0}};
}

// The bench layout as a new Paradox table, keyed on ID or without a key.
inline void createParadoxBenchTable(const QString &path, bool keyed)
{
    QList<bde::FieldDesc> fields = {{QStringLiteral("ID"), 'I', 0, 0},    {QStringLiteral("NAME"), 'A', 20, 0},
                                    {QStringLiteral("CITY"), 'A', 20, 0},  {QStringLiteral("CODE"), 'A', 10, 0},
                                    {QStringLiteral("QTY"), 'I', 0, 0},    {QStringLiteral("AMOUNT"), 'N', 0, 0},
                                    {QStringLiteral("PRICE"), 'N', 0, 0},  {QStringLiteral("BORN"), 'D', 0, 0},
                                    {QStringLiteral("ACTIVE"), 'L', 0, 0}, {QStringLiteral("NOTE"), 'A', 40, 0}};
    for (bde::FieldDesc &f : fields)
        f.kind = bde::paradox::kindOf(f.type);
    QList<bde::IndexDesc> indexes;
    if (keyed) {
        bde::IndexDesc key;
        key.primary = true;
        key.unique = true;
        key.fields = {QStringLiteral("ID")};
        indexes << key;
    }
    bde::paradox::createTable(path, fields, indexes, {.replace = true});
}

// Record i of a generated table whose names are scattered over `names` values.
inline QVariantList benchRow(int i, int names)
{
    return {i,
            QStringLiteral("Name %1").arg(qint64(i) * 7919 % names),
            QStringLiteral("City %1").arg(i % 997),
            QStringLiteral("C%1").arg(i % 100),
            i % 1000,
            i * 0.25,
            (i % 5000) / 4.0,
            QDate(1950, 1, 1).addDays(i % 20000),
            i % 2 == 0,
            QStringLiteral("Some note text for record %1").arg(i)};
}

// The folder of the generated files: WEX_BENCH_DIR when set (kept for the next runs), else a
// temporary folder removed at exit.
inline QDir benchDir()
{
    static QTemporaryDir temp(QDir(QDir::tempPath()).filePath(QStringLiteral("wex-bench-XXXXXX")));
    const QString kept = qEnvironmentVariable("WEX_BENCH_DIR");
    if (kept.isEmpty())
        return QDir(temp.path());
    QDir().mkpath(kept);
    return QDir(kept);
}

// Creates an empty table of the ten-field layout.
inline void createBenchTable(const QString &path)
{
    QList<bde::FieldDesc> fields = benchFields();
    for (bde::FieldDesc &f : fields)
        f.kind = bde::dbase::kindOf(f.type, f.size, f.decimals);
    bde::dbase::createTable(path, fields);
}

// A table of n generated records in `folder` (default: the run's folder), made once per size
// and folder through the driver.
inline QString benchTable(int n, const QString &folder = QString())
{
    static QMap<QString, QString> made;
    const QString dir = folder.isEmpty() ? benchDir().path() : folder;
    const QString key = dir + QLatin1Char('|') + QString::number(n);
    if (made.contains(key))
        return made[key];
    QDir().mkpath(dir);
    const QString p = QDir(dir).filePath(QStringLiteral("t%1.dbf").arg(n));
    if (QFile::exists(p) && bde::dbase::openTable(p, {.readOnly = true})->recordCount() == n) {
        made[key] = p;
        return p;
    }
    createBenchTable(p);
    auto t = bde::dbase::openTable(p, {.exclusive = true});
    for (int i = 1; i <= n; ++i)
        t->appendRecord(benchRow(i, n));
    t->flush();
    made[key] = p;
    return p;
}

// A fresh copy (named name) of a Paradox table of n generated records keyed on ID (or without a
// key), made once per size.
inline QString keyedParadoxTable(int n, const QString &name, bool keyed = true)
{
    static QMap<std::pair<int, bool>, QString> made;
    if (!made.contains({n, keyed})) {
        const QString p = benchDir().filePath(QStringLiteral("px%1%2.db").arg(n).arg(keyed ? "" : "n"));
        createParadoxBenchTable(p, keyed);
        auto t = bde::paradox::openTable(p, {.exclusive = true});
        auto *batch = dynamic_cast<bde::BatchWrites *>(t.get());
        batch->beginBatch();
        for (int i = 1; i <= n; ++i)
            t->appendRecord(benchRow(i, n));
        batch->endBatch();
        made[{n, keyed}] = p;
    }
    const QString copy = benchDir().filePath(name + QStringLiteral(".db"));
    for (const char *ext : {".db", ".px"}) {
        const QString from = QString(made[{n, keyed}]).replace(QLatin1String(".db"), QLatin1String(ext));
        const QString to = QString(copy).replace(QLatin1String(".db"), QLatin1String(ext));
        QFile::remove(to);
        QFile::copy(from, to);
    }
    return copy;
}

// Resident and peak resident memory of this process in KiB; resetPeak() starts a new peak.
inline long procStatusKb(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').first().toLong();
    return 0;
}
inline long rssKb() { return procStatusKb("VmRSS:"); }
inline long peakRssKb() { return procStatusKb("VmHWM:"); }
inline void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

} // namespace benchsupport
