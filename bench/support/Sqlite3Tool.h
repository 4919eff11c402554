// The sqlite3 command-line tool as the reference of the benchmarks: the generated records as a
// CSV file, imported into a native table, and statements timed from the tool's start to its end.
#pragma once

#include "bench/support/BenchTable.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTextStream>
#include <stdexcept>

namespace benchsupport
{

// The n generated records as CSV with a header line of the field names (made once per size).
inline QString benchCsv(int n)
{
    const QString path = benchDir().filePath(QStringLiteral("rows%1.csv").arg(n));
    if (QFileInfo::exists(path))
        return path;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the CSV file");
    QTextStream out(&f);
    QStringList names;
    for (const bde::FieldDesc &d : benchFields())
        names << d.name;
    out << names.join(QLatin1Char(',')) << '\n';
    for (int i = 1; i <= n; ++i) {
        const QVariantList row = benchRow(i, n);
        QStringList cells;
        for (const QVariant &v : row) {
            if (v.typeId() == QMetaType::QDate)
                cells << v.toDate().toString(Qt::ISODate);
            else if (v.typeId() == QMetaType::Bool)
                cells << (v.toBool() ? QStringLiteral("1") : QStringLiteral("0"));
            else
                cells << v.toString();
        }
        out << cells.join(QLatin1Char(',')) << '\n';
    }
    return path;
}

// Runs the tool on a database with the commands as arguments; its output goes nowhere.
// Returns the milliseconds from start to end.
inline double sqlite3Run(const QString &database, const QStringList &commands)
{
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    p.start(QStringLiteral("sqlite3"), QStringList{QStringLiteral("-batch"), database} + commands);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error("sqlite3 failed: " + p.readAllStandardError().toStdString());
    return timer.nsecsElapsed() / 1e6;
}

inline double sqlite3Millis(const QString &database, const QString &sql)
{
    return sqlite3Run(database, {sql});
}

// .import of the n generated records into a fresh table t of a new database; the milliseconds.
inline double sqlite3Import(int n, const QString &database)
{
    const QString csv = benchCsv(n);
    QFile::remove(database);
    return sqlite3Run(database, {QStringLiteral(".mode csv"), QStringLiteral(".import %1 t").arg(csv)});
}

// A native database beside the table holding the same n rows in table t (made once).
inline QString nativeCopy(const QString &dbf, int n)
{
    const QString database = dbf + QStringLiteral(".sqlite");
    if (!QFileInfo::exists(database))
        sqlite3Import(n, database);
    return database;
}

} // namespace benchsupport
