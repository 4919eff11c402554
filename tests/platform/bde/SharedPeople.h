// PEOPLE.DB, the small Paradox table of the tests of several users, what the other user writes
// into it while the test's user stands on Bob, and the test's user, the file read back and a step
// tried that may be refused.
#pragma once

#include "platform/bde/EngineError.h"
#include "platform/bde/Table.h"
#include "platform/bde/dbase/DbfTable.h"
#include "platform/bde/paradox/ParadoxTable.h"
#include "platform/db/DataSource.h"
#include "support/TestSupport.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <string>

namespace sharedpeople
{

using namespace bde;
using namespace db;
using testsupport::TempDir;

// One of the engine's pause points for tests, set for the life of the object.
template <void (*Set)(std::function<void()>)>
struct ScopedPause {
    explicit ScopedPause(std::function<void()> f) { Set(std::move(f)); }
    ~ScopedPause() { Set({}); }
    ScopedPause(const ScopedPause &) = delete;
    ScopedPause &operator=(const ScopedPause &) = delete;
};
using RereadPause = ScopedPause<setRereadPause>;
using WritePause = ScopedPause<setWritePause>;
using ShowPause = ScopedPause<setShowPause>;
using PlacePause = ScopedPause<setPlacePause>;
using SearchPause = ScopedPause<setSearchPause>;
using RecordReadPause = ScopedPause<paradox::setRecordReadPause>;

// PEOPLE.DB: ID, NAME A20, CITY A20, NOTE M (ID the key when keyed); 10 Ann, 20 Bob, 30 Cid,
// all in one block, the last. Named PEOPLE.DBF, the same records in a dBase table.
inline QString makePeople(const TempDir &dir, bool keyed, const QString &table = QStringLiteral("PEOPLE.DB"))
{
    TTable t;
    t.SetDatabaseName(dir.path());
    t.SetTableName(table);
    t.FieldDefs().Add(QStringLiteral("ID"), ftInteger);
    t.FieldDefs().Add(QStringLiteral("NAME"), ftString, 20);
    t.FieldDefs().Add(QStringLiteral("CITY"), ftString, 20);
    t.FieldDefs().Add(QStringLiteral("NOTE"), ftMemo);
    if (keyed)
        t.IndexDefs().Add(QString(), QStringLiteral("ID"), ixPrimary);
    t.CreateTable();
    t.Open();
    const char *names[] = {"Ann", "Bob", "Cid"};
    const char *cities[] = {"Oslo", "Rome", "Bonn"};
    for (int i = 0; i < 3; ++i) {
        t.Append();
        t.FieldByName(QStringLiteral("ID"))->SetAsInteger((i + 1) * 10);
        t.FieldByName(QStringLiteral("NAME"))->SetAsString(QString::fromLatin1(names[i]));
        t.FieldByName(QStringLiteral("CITY"))->SetAsString(QString::fromLatin1(cities[i]));
        t.FieldByName(QStringLiteral("NOTE"))->SetAsString(QStringLiteral("note of %1").arg(QLatin1String(names[i])));
        t.Post();
    }
    t.Close();
    return dir.file(table);
}

// The records of the file in their order, "ID NAME CITY", by a fresh opening (a dBase file's
// deleted ones left out).
inline std::string fileRecords(const QString &path, bool dbase = false)
{
    auto d = dbase ? dbase::openTable(path, {.readOnly = true}) : paradox::openTable(path, {.readOnly = true});
    QStringList out;
    for (qint64 r = 1; r <= d->recordCount(); ++r) {
        d->readRecord(r);
        if (d->isDeleted())
            continue;
        out << QStringLiteral("%1 %2 %3").arg(d->value(0).toInt()).arg(d->value(1).toString(), d->value(2).toString());
    }
    return out.join(QStringLiteral(", ")).toStdString();
}

// A's table: one record (a script's) or a window of rows (a grid's).
struct UserA {
    TTable t;
    TDataSource source;
    TDataLink grid;
    UserA(const TempDir &dir, bool window, const QString &table = QStringLiteral("PEOPLE.DB"))
    {
        if (window) {
            grid.SetBufferCount(20);
            grid.SetDataSource(&source);
            source.SetDataSet(&t);
        }
        t.SetDatabaseName(dir.path());
        t.SetTableName(table);
        t.Open();
    }
    int id() { return t.FieldByName(QStringLiteral("ID"))->AsInteger(); }
    std::string name() { return t.FieldByName(QStringLiteral("NAME"))->AsString().toStdString(); }
};

struct Refusal {
    int code = 0;
    QString message;
};

inline Refusal attempt(const std::function<void()> &step)
{
    Refusal r;
    try {
        step();
    } catch (const EDBEngineError &e) {
        r.code = e.errorCode();
        r.message = e.message();
    }
    return r;
}

// What the other user does while A stands on Bob (ID 20).
enum class Other {
    AppendsBefore,      // ID 5 (keyed: before Bob; without a key: at the end)
    AppendsAfter,       // ID 25 (keyed: after Bob)
    DeletesBefore,      // Ann
    ChangesIt,          // Bob's NAME becomes Bobby
    DeletesIt,          // Bob
    DeletesItAndAppends, // Bob, then Dan (ID 40): the last block keeps its count
    ChangesAnother       // Ann's NAME becomes Annie (Bob's block)
};

inline QString otherStep(const QString &path, Other step)
{
    auto t = paradox::openTable(path);
    const auto find = [&](int id) {
        for (qint64 r = 1; r <= t->recordCount(); ++r) {
            t->readRecord(r);
            if (t->value(0).toInt() == id)
                return r;
        }
        return qint64(0);
    };
    switch (step) {
    case Other::AppendsBefore:
        t->appendRecord({5, QStringLiteral("Abe"), QStringLiteral("Kiel"), QStringLiteral("note of Abe")});
        break;
    case Other::AppendsAfter:
        t->appendRecord({25, QStringLiteral("Ida"), QStringLiteral("Gent"), QStringLiteral("note of Ida")});
        break;
    case Other::DeletesBefore:
        t->setDeleted(find(10), true);
        break;
    case Other::ChangesIt: {
        const qint64 r = find(20);
        QVariantList v = t->values();
        v[1] = QStringLiteral("Bobby");
        t->writeRecord(r, v);
        break;
    }
    case Other::DeletesIt:
        t->setDeleted(find(20), true);
        break;
    case Other::ChangesAnother: {
        const qint64 r = find(10);
        QVariantList v = t->values();
        v[1] = QStringLiteral("Annie");
        t->writeRecord(r, v);
        break;
    }
    case Other::DeletesItAndAppends:
        t->setDeleted(find(20), true);
        t->appendRecord({40, QStringLiteral("Dan"), QStringLiteral("Gent"), QStringLiteral("note of Dan")});
        break;
    }
    t->flush();
    return QString();
}

} // namespace sharedpeople
