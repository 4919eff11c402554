// Several users of one shared dBase table: a delete is one more writer of its record (it waits
// for another user's post of that record, so the post cannot write the mark over, and a record
// already deleted is refused), and a search compares the records as the file holds them now.
#include "platform/bde/EngineError.h"
#include "platform/bde/Table.h"
#include "platform/bde/dbase/DbfTable.h"
#include "platform/db/DataSource.h"
#include "support/OtherUser.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <map>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace bde;
using namespace db;
using testsupport::OtherUser;
using testsupport::TempDir;

namespace
{

IndexDesc tagOn(const char *field)
{
    IndexDesc d;
    d.name = QString::fromLatin1(field);
    d.expression = d.name;
    return d;
}

// A table of the given fields and tags with these rows (values split at '|').
QString makeDbf(const TempDir &dir, const char *name, const QList<FieldDesc> &fields, const QList<IndexDesc> &tags,
                const QStringList &rows)
{
    const QString path = dir.file(QString::fromLatin1(name));
    dbase::createTable(path, fields, tags);
    auto t = dbase::openTable(path, {.exclusive = true});
    for (const QString &row : rows) {
        QVariantList values;
        for (const QString &v : row.split(u'|')) {
            bool number = false;
            const int n = v.toInt(&number);
            values << (number ? QVariant(n) : QVariant(v));
        }
        t->appendRecord(values);
    }
    t->flush();
    return path;
}

// PEOPLE.DBF: NAME C(20), CITY C(20), NOTE M; Ann, Bob, Cid; with a tag on NAME when asked.
QString makePeople(const TempDir &dir, bool indexed)
{
    return makeDbf(dir, "PEOPLE.DBF",
                   {{QStringLiteral("NAME"), 'C', 20, 0}, {QStringLiteral("CITY"), 'C', 20, 0},
                    {QStringLiteral("NOTE"), 'M', 10, 0}},
                   indexed ? QList<IndexDesc>{tagOn("NAME")} : QList<IndexDesc>{},
                   {QStringLiteral("Ann|Oslo|note of Ann"), QStringLiteral("Bob|Rome|note of Bob"),
                    QStringLiteral("Cid|Bonn|note of Cid")});
}

// Record n's fields joined by '|', with "*" before them when it is deleted, by a fresh opening.
std::string stored(const QString &path, qint64 n)
{
    auto d = dbase::openTable(path, {.readOnly = true});
    d->readRecord(n);
    QStringList values;
    for (int i = 0; i < d->fields().size(); ++i)
        values << d->value(i).toString();
    return ((d->isDeleted() ? QStringLiteral("*") : QString()) + values.join(u'|')).toStdString();
}

struct RecordWritePause {
    explicit RecordWritePause(std::function<void(qint64)> f) { dbase::setRecordWritePause(std::move(f)); }
    ~RecordWritePause() { dbase::setRecordWritePause({}); }
};

// The other user: step 1 deletes Bob (record 2), as a user on it presses Delete.
QString deleteBob(const TempDir &dir)
{
    TTable t;
    t.SetDatabaseName(dir.path());
    t.SetTableName(QStringLiteral("PEOPLE.DBF"));
    t.Open();
    if (!t.Locate(QStringLiteral("NAME"), Variant(QStringLiteral("Bob")), 0) || t.RecNo() != 2)
        return QStringLiteral("Bob is not found as record 2");
    t.Delete();
    return QString();
}

struct DeleteCase {
    const char *name;
    bool indexed;
    bool grid;      // A's table shows a window of rows (else one record)
    bool keyChange; // A's post changes the indexed NAME (its entries are written with it)
};

void PrintTo(const DeleteCase &c, std::ostream *os) { *os << c.name; }

class DbaseDeleteBesideAPost : public ::testing::TestWithParam<DeleteCase>
{
};

class DbaseDeleteOfADeletedRecord : public ::testing::TestWithParam<DeleteCase>
{
};

const auto kCases = ::testing::Values(DeleteCase{"Plain", false, false, false},
                                      DeleteCase{"PlainInGrid", false, true, false},
                                      DeleteCase{"Indexed", true, false, false},
                                      DeleteCase{"IndexedKeyChangeInGrid", true, true, true});

std::string caseName(const ::testing::TestParamInfo<DeleteCase> &i)
{
    return i.param.name;
}

// Opens A's table, shared, in the order of index (none: record order), showing a grid's window
// of rows when asked.
void openShared(TTable &a, TDataSource &source, TDataLink &grid, const TempDir &dir, const char *table,
                const char *index, bool withGrid)
{
    if (withGrid) {
        grid.SetBufferCount(3);
        grid.SetDataSource(&source);
        source.SetDataSet(&a);
    }
    a.SetDatabaseName(dir.path());
    a.SetTableName(QString::fromLatin1(table));
    if (index)
        a.SetIndexName(QString::fromLatin1(index));
    a.Open();
}

// A (this process) on Bob of a shared PEOPLE.DBF, and B, the other user, who deletes Bob at
// step 1.
struct OnBob {
    explicit OnBob(const DeleteCase &c) : path(makePeople(dir, c.indexed)), b([this](int) { return deleteBob(dir); })
    {
        openShared(a, source, grid, dir, "PEOPLE.DBF", c.indexed ? "NAME" : nullptr, c.grid);
        a.First();
        a.Next();
        EXPECT_EQ(a.FieldByName(QStringLiteral("NAME"))->AsString().toStdString(), "Bob");
    }
    TempDir dir;
    QString path;
    OtherUser b;
    TTable a;
    TDataSource source;
    TDataLink grid;
};

} // namespace

// B presses Delete on Bob while A's post of Bob has compared and not yet written: B's delete
// waits for A's write and then lands, so the record B was told is deleted is deleted.
TEST_P(DbaseDeleteBesideAPost, WaitsForThePostAndStays)
{
    const DeleteCase c = GetParam();
    OnBob s(c);
    TTable &a = s.a;
    OtherUser &b = s.b;
    const QString &path = s.path;
    a.Edit();
    a.FieldByName(QStringLiteral("CITY"))->SetAsString(QStringLiteral("Pisa"));
    if (c.keyChange)
        a.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Bea"));

    bool answeredInsidePost = false;
    int pauses = 0;
    {
        RecordWritePause pause([&](qint64 recNo) {
            ++pauses;
            EXPECT_EQ(recNo, 2);
            b.start(1);
            // a delete that does not wait for this post's lock answers at once
            answeredInsidePost = b.answeredWithin(400);
        });
        a.Post();
    }
    EXPECT_EQ(pauses, 1);
    EXPECT_FALSE(answeredInsidePost) << "the delete went on while the post held the record";
    EXPECT_EQ(b.finish().toStdString(), ""); // told deleted
    a.Close();

    const std::string name = c.keyChange ? "Bea" : "Bob";
    EXPECT_EQ(stored(path, 2), "*" + name + "|Pisa|note of Bob"); // A's post, then B's delete
    EXPECT_EQ(stored(path, 1), "Ann|Oslo|note of Ann");
    EXPECT_EQ(stored(path, 3), "Cid|Bonn|note of Cid");
}

INSTANTIATE_TEST_SUITE_P(Dbase, DbaseDeleteBesideAPost, kCases, caseName);

// A is on Bob; B deletes Bob; A presses Delete: refused with the message a Paradox delete of a
// record gone gives, naming the file, and nothing else changes.
TEST_P(DbaseDeleteOfADeletedRecord, IsRefused)
{
    const DeleteCase c = GetParam();
    OnBob s(c);
    ASSERT_EQ(s.b.run(1).toStdString(), ""); // B deletes Bob
    TTable &a = s.a;
    const QString &path = s.path;

    int code = 0;
    QString message;
    try {
        a.Delete();
    } catch (const EDBEngineError &e) {
        code = e.errorCode();
        message = e.message();
    }
    EXPECT_EQ(code, dbierr::RECNOTFOUND);
    EXPECT_TRUE(message.startsWith(QStringLiteral("Record/Key deleted."))) << message.toStdString();
    EXPECT_TRUE(message.contains(path)) << message.toStdString();
    EXPECT_EQ(a.State(), dsBrowse);
    a.Close();
    EXPECT_EQ(stored(path, 1), "Ann|Oslo|note of Ann");
    EXPECT_EQ(stored(path, 2), "*Bob|Rome|note of Bob");
    EXPECT_EQ(stored(path, 3), "Cid|Bonn|note of Cid");
}

INSTANTIATE_TEST_SUITE_P(Dbase, DbaseDeleteOfADeletedRecord, kCases, caseName);

// ------------------------------------------------------------- several users for a while
// Four users edit, delete and append on the last records of one table; each post holds its
// record a moment between its compare and its write, so that deletes meet posts. Every
// reported delete must be in the file, no record reported deleted twice, and every edit
// reported counted in its record.

namespace
{

constexpr int kUsers = 4;
constexpr int kHot = 24; // the last records, where every user works

void makeWorkTable(const TempDir &dir)
{
    QStringList rows;
    for (int id = 1; id <= kHot; ++id)
        rows << QStringLiteral("%1|0|init").arg(id);
    makeDbf(dir, "WORK.DBF",
            {{QStringLiteral("ID"), 'N', 8, 0}, {QStringLiteral("VER"), 'N', 8, 0}, {QStringLiteral("NAME"), 'C', 20, 0}},
            {tagOn("ID")}, rows);
}

// Log lines: "E id fromVersion", "D id", "A id"; "R what code" for a refusal (what: edit, post
// or delete); "X text" for a failure that is no refusal.
void workUser(const TempDir &dir, int user, qint64 millis)
{
    QFile log(dir.file(QStringLiteral("user%1.log").arg(user)));
    if (!log.open(QIODevice::WriteOnly))
        return;
    QByteArray out;
    const auto line = [&](const QString &s) { out += s.toUtf8() + '\n'; };
    dbase::setRecordWritePause([](qint64) { ::usleep(1500); });
    QRandomGenerator rng(quint32(77 + user));
    TTable t;
    t.SetDatabaseName(dir.path());
    t.SetTableName(QStringLiteral("WORK.DBF"));
    try {
        t.Open();
    } catch (const std::exception &e) {
        line(QStringLiteral("X open: ") + QString::fromUtf8(e.what()));
    }
    QElapsedTimer clock;
    clock.start();
    for (int n = 0; t.Active() && clock.elapsed() < millis; ++n) {
        const int op = int(rng.bounded(100));
        try {
            if (op < 25) {
                const int id = 1000000 * (user + 1) + n;
                t.Append();
                t.FieldByName(QStringLiteral("ID"))->SetAsInteger(id);
                t.FieldByName(QStringLiteral("VER"))->SetAsInteger(0);
                t.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("u%1").arg(user));
                t.Post();
                line(QStringLiteral("A %1").arg(id));
                continue;
            }
            const int count = t.RecordCount();
            t.SetRecNo(std::max(1, count - int(rng.bounded(quint32(kHot)))));
            if (t.Eof() || t.IsEmpty())
                continue;
            const int id = t.FieldByName(QStringLiteral("ID"))->AsInteger();
            if (op < 75) {
                try {
                    t.Edit();
                } catch (const EDBEngineError &e) {
                    line(QStringLiteral("R edit %1").arg(e.errorCode()));
                    continue; // refused: deleted meanwhile
                }
                const int ver = t.FieldByName(QStringLiteral("VER"))->AsInteger();
                if (t.FieldByName(QStringLiteral("ID"))->AsInteger() != id) {
                    line(QStringLiteral("X edit of %1 started on another record").arg(id));
                    t.Cancel();
                    continue;
                }
                t.FieldByName(QStringLiteral("VER"))->SetAsInteger(ver + 1);
                t.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("u%1 e%2").arg(user).arg(n));
                try {
                    t.Post();
                } catch (const EDBEngineError &e) {
                    line(QStringLiteral("R post %1").arg(e.errorCode()));
                    t.Cancel();
                    continue;
                }
                line(QStringLiteral("E %1 %2").arg(id).arg(ver));
            } else {
                try {
                    t.Delete();
                    line(QStringLiteral("D %1").arg(id));
                } catch (const EDBEngineError &e) {
                    line(QStringLiteral("R delete %1").arg(e.errorCode()));
                }
            }
        } catch (const std::exception &e) {
            // a refusal elsewhere (a move onto a record) lets the run go on; anything else is
            // a failure
            const bool refusal = dynamic_cast<const EDBEngineError *>(&e) != nullptr;
            if (!refusal)
                line(QStringLiteral("X ") + QString::fromUtf8(e.what()).simplified());
            if (t.State() != dsBrowse)
                t.Cancel();
        }
    }
    t.Close();
    log.write(out);
}

} // namespace

TEST(DbaseSharedDelete, FourUsersEveryReportedDeleteIsInTheFile)
{
    TempDir dir;
    makeWorkTable(dir);
    const qint64 millis = qEnvironmentVariableIsSet("WEX_STRESS_SECONDS")
                              ? qEnvironmentVariableIntValue("WEX_STRESS_SECONDS") * 1000
                              : 3000;
    // each user a process of its own, all at once
    std::vector<std::unique_ptr<OtherUser>> users;
    for (int u = 0; u < kUsers; ++u)
        users.push_back(std::make_unique<OtherUser>([&dir, u, millis](int) {
            workUser(dir, u, millis);
            return QString();
        }));
    for (auto &user : users)
        user->start(1);
    for (auto &user : users)
        EXPECT_EQ(user->finish().toStdString(), "");

    std::map<int, int> deletes;             // id -> times reported deleted
    std::map<int, std::set<int>> editsFrom; // id -> versions edits started from
    std::set<int> appended;
    std::map<QString, int> refusals; // "what code" -> how many
    QStringList failures, twice;
    for (int u = 0; u < kUsers; ++u) {
        QFile log(dir.file(QStringLiteral("user%1.log").arg(u)));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        for (const QByteArray &raw : log.readAll().split('\n')) {
            const QStringList p = QString::fromUtf8(raw).split(u' ');
            if (p[0] == u"D") {
                ++deletes[p[1].toInt()];
            } else if (p[0] == u"E") {
                if (!editsFrom[p[1].toInt()].insert(p[2].toInt()).second)
                    twice << QStringLiteral("%1 from v%2").arg(p[1], p[2]);
            } else if (p[0] == u"A") {
                appended.insert(p[1].toInt());
            } else if (p[0] == u"R") {
                ++refusals[p.mid(1).join(u' ')];
            } else if (p[0] == u"X") {
                failures << QString::fromUtf8(raw);
            }
        }
    }

    QStringList wrong;
    std::set<int> seen;
    int deletedInFile = 0;
    auto d = dbase::openTable(dir.file(QStringLiteral("WORK.DBF")), {.readOnly = true});
    for (qint64 r = 1; r <= d->recordCount(); ++r) {
        d->readRecord(r);
        const int id = d->value(0).toInt();
        seen.insert(id);
        const int ver = d->value(1).toInt();
        const bool reported = deletes.count(id) > 0;
        if (d->isDeleted())
            ++deletedInFile;
        if (d->isDeleted() != reported)
            wrong << QStringLiteral("%1 %2 in the file, %3").arg(id).arg(d->isDeleted() ? "deleted" : "not deleted",
                                                                   reported ? "reported deleted" : "never deleted");
        if (reported && deletes[id] > 1)
            wrong << QStringLiteral("%1 reported deleted %2 times").arg(id).arg(deletes[id]);
        // every reported edit is in the record, one after the other
        const auto &from = editsFrom[id];
        if (int(from.size()) != ver || (ver > 0 && *from.rbegin() != ver - 1))
            wrong << QStringLiteral("%1 holds v%2, %3 edits reported").arg(id).arg(ver).arg(from.size());
    }
    for (int id : appended)
        if (!seen.count(id))
            wrong << QStringLiteral("%1 appended, not in the file").arg(id);

    EXPECT_TRUE(wrong.isEmpty()) << wrong.size() << ": " << wrong.mid(0, 10).join(QStringLiteral("; ")).toStdString();
    EXPECT_TRUE(twice.isEmpty()) << twice.mid(0, 10).join(QStringLiteral("; ")).toStdString();
    EXPECT_TRUE(failures.isEmpty()) << failures.mid(0, 10).join(QStringLiteral("; ")).toStdString();
    // the users met
    EXPECT_GE(int(deletes.size()), 20);
    EXPECT_GE(int(appended.size()), 20);
    RecordProperty("deletes", deletedInFile);
    for (const auto &[what, n] : refusals)
        RecordProperty(QStringLiteral("refused %1").arg(what).toStdString(), n);
}

// ------------------------------------------------------------- a search beside another user
// A search by the index on a shared table compares the records as the file holds them at the
// search, not as this user read them before: a record another user deleted, or whose key they
// changed, since this user's last read is found or passed over as it is now, and the search
// never stands on its neighbour.

namespace
{

// KEYED.DBF: ID N(5), NAME C(20), tag ID; 1 Ann, 2 Bob, 3 Cid.
void makeKeyed(const TempDir &dir)
{
    makeDbf(dir, "KEYED.DBF", {{QStringLiteral("ID"), 'N', 5, 0}, {QStringLiteral("NAME"), 'C', 20, 0}},
            {tagOn("ID")}, {QStringLiteral("1|Ann"), QStringLiteral("2|Bob"), QStringLiteral("3|Cid")});
}

// What B does before A's search; with AppendsWhilePlaced B deletes Bob before it and appends a
// record while A's search goes to the record it found.
enum class Other { DeletesBob, DeletesBobAndAppends, RenumbersBob, AppendsWhilePlaced };

struct SearchCase {
    const char *name;
    Other other;
    bool activeIndex; // A browses in ID order (else in record order)
    bool grid;
    int sought;            // the ID A looks for
    const char *expected;  // "ID NAME" A stands on, or "" when the search finds nothing
};

void PrintTo(const SearchCase &c, std::ostream *os) { *os << c.name; }

class DbaseSearchBesideAnotherUser : public ::testing::TestWithParam<SearchCase>
{
};

} // namespace

TEST_P(DbaseSearchBesideAnotherUser, ComparesTheRecordsAsTheyAreNow)
{
    const SearchCase c = GetParam();
    TempDir dir;
    makeKeyed(dir);
    const auto appendDan = [](TTable &t) {
        t.Append();
        t.FieldByName(QStringLiteral("ID"))->SetAsInteger(4);
        t.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Dan"));
        t.Post();
    };
    OtherUser b([&](int step) {
        TTable t;
        t.SetDatabaseName(dir.path());
        t.SetTableName(QStringLiteral("KEYED.DBF"));
        t.Open();
        if (step == 2) {
            appendDan(t);
            return QString();
        }
        t.SetRecNo(2);
        if (t.FieldByName(QStringLiteral("NAME"))->AsString() != QLatin1String("Bob"))
            return QStringLiteral("not on Bob");
        if (c.other == Other::RenumbersBob) {
            t.Edit();
            t.FieldByName(QStringLiteral("ID"))->SetAsInteger(7);
            t.Post();
        } else {
            t.Delete();
        }
        if (c.other == Other::DeletesBobAndAppends)
            appendDan(t);
        t.Close();
        return QString();
    });

    TTable a;
    TDataSource source;
    TDataLink grid;
    openShared(a, source, grid, dir, "KEYED.DBF", c.activeIndex ? "ID" : nullptr, c.grid);
    // A has read the records (and found Bob by his key) before B's write
    ASSERT_TRUE(a.Locate(QStringLiteral("ID"), Variant(2), 0));
    ASSERT_EQ(a.FieldByName(QStringLiteral("NAME"))->AsString().toStdString(), "Bob");
    a.First();
    ASSERT_EQ(b.run(1).toStdString(), "");

    bool found = false;
    {
        int looks = 0;
        std::string appended = "not reached";
        // the search looks at the index as it opens its cursor, as it seeks, and as it goes to
        // the record it found
        dbase::setIndexRefreshPause([&] {
            if (c.other == Other::AppendsWhilePlaced && ++looks == 3)
                appended = b.run(2).toStdString();
        });
        found = a.Locate(QStringLiteral("ID"), Variant(c.sought), 0);
        dbase::setIndexRefreshPause({});
        if (appended != "not reached")
            EXPECT_EQ(appended, "");
    }
    const std::string on = found ? QStringLiteral("%1 %2")
                                       .arg(a.FieldByName(QStringLiteral("ID"))->AsInteger())
                                       .arg(a.FieldByName(QStringLiteral("NAME"))->AsString())
                                       .toStdString()
                                 : std::string();
    EXPECT_EQ(on, c.expected);
    if (found) {
        // an edit from there writes the record searched for
        a.Edit();
        a.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Bea"));
        a.Post();
        a.Close();
        auto d = dbase::openTable(dir.file(QStringLiteral("KEYED.DBF")), {.readOnly = true});
        d->readRecord(2);
        EXPECT_EQ(d->value(1).toString().toStdString(), "Bea");
        d->readRecord(3);
        EXPECT_EQ(d->value(1).toString().toStdString(), "Cid");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Dbase, DbaseSearchBesideAnotherUser,
    ::testing::Values(SearchCase{"Deleted", Other::DeletesBob, false, false, 2, ""},
                      SearchCase{"DeletedInIndexOrder", Other::DeletesBob, true, true, 2, ""},
                      SearchCase{"DeletedAndAppended", Other::DeletesBobAndAppends, false, false, 2, ""},
                      SearchCase{"DeletedAndAppendedInIndexOrder", Other::DeletesBobAndAppends, true, false, 2, ""},
                      SearchCase{"DeletedAndAppendedInGrid", Other::DeletesBobAndAppends, true, true, 2, ""},
                      SearchCase{"NewKey", Other::RenumbersBob, false, false, 7, "7 Bob"},
                      SearchCase{"NewKeyInIndexOrderInGrid", Other::RenumbersBob, true, true, 7, "7 Bob"},
                      SearchCase{"OldKey", Other::RenumbersBob, true, false, 2, ""},
                      SearchCase{"DeletedAppendedWhilePlacedInIndexOrder", Other::AppendsWhilePlaced, true, false, 2, ""},
                      SearchCase{"DeletedAppendedWhilePlacedInGrid", Other::AppendsWhilePlaced, true, true, 2, ""}),
    [](const ::testing::TestParamInfo<SearchCase> &i) { return std::string(i.param.name); });

// ------------------------------------------------------------- the index of two users' writes
// Two users writing in turn on a shared table whose index changes with each write: the index
// file stays within a bound of the size its records need (the pages its changes replaced are
// dropped as they pile up, not kept for as long as a small file grows by half a megabyte), and
// it walks whole.

namespace
{

// NAMES.DBF: ID N(5), NAME C(20), tags ID and NAME; 20 records.
void makeNames(const TempDir &dir)
{
    QStringList rows;
    for (int i = 1; i <= 20; ++i)
        rows << QStringLiteral("%1|name %1").arg(i);
    makeDbf(dir, "NAMES.DBF", {{QStringLiteral("ID"), 'N', 5, 0}, {QStringLiteral("NAME"), 'C', 20, 0}},
            {tagOn("ID"), tagOn("NAME")}, rows);
}

// Write n of a run: mostly a new NAME for some record, now and then an append or a delete.
QString namesWrite(TTable &t, int n)
{
    QRandomGenerator rng(quint32(n * 7919 + 13));
    t.Refresh();
    const int op = int(rng.bounded(40));
    if (op < 2) {
        t.Append();
        t.FieldByName(QStringLiteral("ID"))->SetAsInteger(1000 + n);
        t.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("new %1").arg(n));
        t.Post();
        return QString();
    }
    t.SetRecNo(1 + int(rng.bounded(quint32(t.RecordCount()))));
    try {
        if (op < 3) {
            t.Delete();
        } else {
            t.Edit();
            t.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("name %1").arg(rng.bounded(100000)));
            t.Post();
        }
    } catch (const EDBEngineError &) {
        if (t.State() == dsEdit)
            t.Cancel(); // a deleted record: refused
    }
    return QString();
}

} // namespace

TEST(DbaseSharedIndex, TwoUsersWritingInTurnKeepItsSizeBounded)
{
    TempDir dir;
    makeNames(dir);
    const QString table = dir.file(QStringLiteral("NAMES.DBF"));
    const QString mdx = dir.file(QStringLiteral("NAMES.MDX"));
    const auto open = [&](TTable &t) {
        t.SetDatabaseName(dir.path());
        t.SetTableName(QStringLiteral("NAMES.DBF"));
        t.Open();
    };
    std::unique_ptr<TTable> bt;
    constexpr int kClose = 100000;
    OtherUser b([&](int n) {
        if (n == kClose) {
            bt.reset();
            return QString();
        }
        if (!bt) {
            bt = std::make_unique<TTable>();
            open(*bt);
        }
        return namesWrite(*bt, n);
    });
    TTable a;
    open(a);
    qint64 largest = 0;
    for (int n = 0; n < 240; ++n) {
        ASSERT_EQ((n % 2 ? b.run(n) : namesWrite(a, n)).toStdString(), "") << n;
        largest = std::max(largest, QFileInfo(mdx).size());
    }
    a.Close();
    ASSERT_EQ(b.run(kClose).toStdString(), "");

    // the index walks whole: one entry per record in each tag, each found by its key
    auto d = dbase::openTable(table, {.readOnly = true});
    for (const QString &tag : {QStringLiteral("ID"), QStringLiteral("NAME")}) {
        auto c = d->openIndex(tag);
        qint64 walked = 0;
        c->first();
        while (c->next())
            ++walked;
        EXPECT_EQ(walked, d->recordCount()) << tag.toStdString();
        for (qint64 r = 1; r <= d->recordCount(); ++r) {
            d->readRecord(r);
            ASSERT_TRUE(c->seek({d->value(tag == QLatin1String("ID") ? 0 : 1)}, true)) << tag.toStdString() << r;
            EXPECT_TRUE(c->gotoRecNo(r)) << tag.toStdString() << " record " << r;
        }
    }
    d.reset();

    // bounded by what the records need: twice the index written whole, and a few pages
    const QString copy = dir.file(QStringLiteral("copy"));
    ASSERT_TRUE(QDir().mkpath(copy));
    for (const QString &f : dbase::tableFiles(table))
        ASSERT_TRUE(QFile::copy(f, copy + u'/' + QFileInfo(f).fileName()));
    auto whole = dbase::openTable(copy + QStringLiteral("/NAMES.DBF"), {.exclusive = true});
    whole->rebuildIndexes({});
    whole.reset();
    const qint64 compact = QFileInfo(copy + QStringLiteral("/NAMES.MDX")).size();
    EXPECT_LE(largest, 2 * compact + 20 * 1024) << "compact " << compact;
    RecordProperty("largest", int(largest));
    RecordProperty("compact", int(compact));
}
