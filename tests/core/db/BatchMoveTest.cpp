// The batch move: field mappings by common names and by mapping lines, its parameter and
// mapping errors, the copy on each engine and across engines, cancelling, modes that are not
// implemented, and copy errors that are shown and reported to the caller.
#include "WrapFixtures.h"
#include "core/db/wexBatchMove.h"
#include "core/db/wexTable.h"
#include "platform/bde/dbase/DbfTable.h"
#include "platform/bde/paradox/ParadoxTable.h"
#include "platform/gui/MessageAnswerer.h"

#include <ctime>
#include <gtest/gtest.h>

using testsupport::TempDir;
using namespace wraptest;

namespace
{

QStringList rows(TwexTable &t, const QStringList &fields)
{
    QStringList out;
    const bool wasOpen = t.Active();
    if (!wasOpen)
        t.Open();
    for (t.First(); !t.Eof(); t.Next()) {
        QStringList values;
        for (const QString &f : fields)
            values << (t.Dataset()->FieldByName(f)->IsNull() ? u"<null>"_qs
                                                             : t.Dataset()->FieldByName(f)->AsString());
        out << values.join(u'|');
    }
    if (!wasOpen)
        t.Close();
    return out;
}

QString expectDatabaseError(const std::function<void()> &op)
{
    try {
        op();
    } catch (const db::EDatabaseError &e) {
        return e.Message();
    }
    return u"<no error>"_qs;
}

} // namespace

TEST(BatchMove, CommonFieldNamesOnEveryEngine)
{
    wex::gui::ScriptedAnswers shown; // no message box may come up
    TempDir dir;
    // source Id, Name, Code; destination name, code, Note
    const QString mdb = makeAccessDb(dir, u"b.mdb"_qs,
                                     {u"CREATE TABLE src (Id LONG, Name TEXT(20), Code TEXT(10))"_qs,
                                      u"INSERT INTO src VALUES (1, 'one', 'A')"_qs,
                                      u"INSERT INTO src VALUES (2, NULL, 'B')"_qs,
                                      u"CREATE TABLE dst (name TEXT(20), code TEXT(10), Note TEXT(5))"_qs});
    auto c = openConnection(mdb);
    TwexTable src(nullptr, c.get()), dst(nullptr, c.get());
    src.SetTableName(u"src"_qs);
    dst.SetTableName(u"dst"_qs);
    TwexBatchMove move;
    move.SetSource(&src);
    move.SetDestination(&dst);
    int calls = 0;
    move.SetOnAppendRecord([&calls](int count, bool &) { EXPECT_EQ(count, ++calls); });
    EXPECT_TRUE(move.Execute());
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(move.Count(), 2);
    EXPECT_EQ(rows(dst, {u"name"_qs, u"code"_qs, u"Note"_qs}),
              (QStringList{u"one|A|<null>"_qs, u"<null>|B|<null>"_qs}));
    // both were closed and are closed again
    EXPECT_FALSE(src.Active());
    EXPECT_FALSE(dst.Active());
    EXPECT_EQ(move.Mappings(), (QStringList{u"Name"_qs, u"Code"_qs}));

    // dBase to dBase, row by row through the table
    const QString a = makeDbf(dir, u"a.dbf"_qs, {{u"X"_qs, u"ex"_qs, 7}, {u"Y"_qs, u""_qs, 8}});
    makeDbf(dir, u"b.dbf"_qs, {}, false);
    auto d = openConnection(a);
    TwexTable da(nullptr, d.get()), db_(nullptr, d.get());
    da.SetTableName(u"a.dbf"_qs);
    db_.SetTableName(u"b.dbf"_qs);
    db_.Open(); // stays open afterwards
    TwexBatchMove m2;
    m2.SetSource(&da);
    m2.SetDestination(&db_);
    EXPECT_TRUE(m2.Execute());
    EXPECT_TRUE(db_.Active());
    EXPECT_FALSE(da.Active());
    EXPECT_EQ(rows(db_, {u"CODE"_qs, u"NAME"_qs, u"QTY"_qs}), (QStringList{u"X|ex|7"_qs, u"Y|<null>|8"_qs}));
}

TEST(BatchMove, MappingLinesAndTheirErrors)
{
    wex::gui::ScriptedAnswers shown; // no message box may come up
    TempDir dir;
    const QString mdb = makeAccessDb(
        dir, u"m.mdb"_qs,
        {u"CREATE TABLE src (Id LONG, Name TEXT(20))"_qs, u"INSERT INTO src VALUES (1, 'one')"_qs,
         u"CREATE TABLE dst (Title TEXT(20), Name TEXT(20))"_qs, u"CREATE TABLE other (Z LONG)"_qs});
    auto c = openConnection(mdb);
    TwexTable src(nullptr, c.get()), dst(nullptr, c.get()), other(nullptr, c.get());
    src.SetTableName(u"src"_qs);
    dst.SetTableName(u"dst"_qs);
    other.SetTableName(u"other"_qs);
    TwexBatchMove move;
    move.SetSource(&src);
    move.SetDestination(&dst);
    move.SetMappings({u"Title=Name"_qs, u"Name"_qs});
    EXPECT_TRUE(move.Execute());
    EXPECT_EQ(rows(dst, {u"Title"_qs, u"Name"_qs}), QStringList{u"one|one"_qs});
    ASSERT_EQ(move.ResolvedMappings().size(), 2u);
    EXPECT_EQ(move.ResolvedMappings()[0].SourceFieldNo, 1);
    EXPECT_EQ(move.ResolvedMappings()[0].DestFieldNo, 0);

    move.SetMappings({u"Missing=Name"_qs});
    EXPECT_EQ(expectDatabaseError([&] { move.Execute(); }), u"Destination table has no Missing field"_qs);
    move.SetMappings({u"Title=Nope"_qs});
    EXPECT_EQ(expectDatabaseError([&] { move.Execute(); }), u"Source table has no Nope field"_qs);
    EXPECT_FALSE(src.Active());
    EXPECT_FALSE(dst.Active());

    TwexBatchMove none;
    none.SetSource(&src);
    none.SetDestination(&other);
    EXPECT_EQ(expectDatabaseError([&] { none.Execute(); }),
              u"No Equal FieldNames in source and destination tables !!"_qs);
    none.SetDestination(nullptr);
    EXPECT_EQ(expectDatabaseError([&] { none.Execute(); }),
              u"Invalid Batchmove source or destination parameter"_qs);
    none.SetSource(&dst);
    none.SetDestination(&dst);
    EXPECT_EQ(expectDatabaseError([&] { none.Execute(); }),
              u"Invalid Batchmove source or destination parameter"_qs);
    // nothing was copied by the failed runs
    EXPECT_EQ(rows(dst, {u"Title"_qs}).size(), 1);
}

TEST(BatchMove, AdoInsertStatementQuotesAndBinds)
{
    wex::gui::ScriptedAnswers shown; // no message box may come up
    TempDir dir;
    const QString mdb = makeAccessDb(
        dir, u"s.mdb"_qs,
        {u"CREATE TABLE src ([Part no] TEXT(10), Qty LONG, [Note's] TEXT(10))"_qs,
         u"INSERT INTO src VALUES ('P''1', 3, 'x')"_qs, u"INSERT INTO src VALUES ('P2', NULL, NULL)"_qs,
         u"CREATE TABLE Stock ([Part no] TEXT(10), Qty LONG)"_qs});
    auto c = openConnection(mdb);
    TwexTable src(nullptr, c.get()), dst(nullptr, c.get());
    src.SetTableName(u"src"_qs);
    dst.SetTableName(u"Stock"_qs);
    TwexBatchMove move;
    move.SetSource(&src);
    move.SetDestination(&dst);
    EXPECT_TRUE(move.Execute());
    EXPECT_EQ(move.InsertSQL(), u"INSERT INTO Stock ([Part no], [Qty])\nValues (:Part20no, :Qty)"_qs);
    EXPECT_EQ(rows(dst, {u"Part no"_qs, u"Qty"_qs}), (QStringList{u"P'1|3"_qs, u"P2|<null>"_qs}));
}

TEST(BatchMove, TableNamedLikeAKeywordIsQuoted)
{
    wex::gui::ScriptedAnswers shown; // no message box may come up
    TempDir dir;
    const QString mdb = makeAccessDb(dir, u"k.mdb"_qs,
                                     {u"CREATE TABLE [Select] (Name TEXT(10))"_qs,
                                      u"INSERT INTO [Select] VALUES ('one')"_qs,
                                      u"CREATE TABLE [All] (Name TEXT(10))"_qs});
    auto c = openConnection(mdb);
    for (const auto &[name, quoted] : {std::pair{u"All"_qs, u"[All]"_qs}, {u"select"_qs, u"[select]"_qs},
                                       {u"Stock"_qs, u"Stock"_qs}, {u"Alle"_qs, u"Alle"_qs}})
        EXPECT_EQ(c->QuoteTableName(name), quoted) << name.toStdString();
    TwexTable src(nullptr, c.get()), dst(nullptr, c.get());
    src.SetTableName(u"Select"_qs);
    dst.SetTableName(u"All"_qs);
    TwexBatchMove move;
    move.SetSource(&src);
    move.SetDestination(&dst);
    EXPECT_TRUE(move.Execute());
    EXPECT_EQ(shown.asked().size(), 0);
    EXPECT_EQ(rows(dst, {u"Name"_qs}), QStringList{u"one"_qs});
}

TEST(BatchMove, AcrossEnginesFromRealFiles)
{
    wex::gui::ScriptedAnswers shown; // no message box may come up
    WEX_REQUIRE_FIXTURES();
    TempDir dir;
    auto px = openConnection(copyFixture(dir, u"paradox/CUSTOMER.DB"_qs));
    copyFixture(dir, u"paradox/CUSTOMER.MB"_qs);
    copyFixture(dir, u"paradox/CUSTOMER.PX"_qs);
    TwexTable src(nullptr, px.get());
    src.SetTableName(px->DefaultTable());
    src.Open();
    const int count = src.RecordCount();
    ASSERT_GT(count, 0);
    TwexDBFieldList fields;
    src.GetWexFieldDefs(fields);
    // an Access-type copy of the text and number fields
    TwexDBFieldList wanted;
    for (auto &f : fields)
        if (db::IsStringType(f->datatype) || f->datatype == db::ftFloat || f->datatype == db::ftInteger ||
            f->datatype == db::ftSmallint) {
            f->IsIndex = f->IsPKey = false;
            wanted.push_back(std::move(f));
        }
    ASSERT_GE(wanted.size(), 2u);
    auto a = openConnection(makeAccessDb(dir, u"copy.mdb"_qs, {}));
    TwexTable dst(nullptr, a.get());
    dst.SetTableName(u"Customer copy"_qs);
    ASSERT_TRUE(dst.CreateTable(wanted));
    TwexBatchMove move;
    move.SetSource(&src);
    move.SetDestination(&dst);
    EXPECT_TRUE(move.Execute()) << move.LastError().toStdString();
    EXPECT_EQ(move.Count(), count);
    // a field name that cannot be a parameter name is bound by position
    EXPECT_TRUE(move.InsertSQL().contains(u"[State/Prov]"_qs)) << move.InsertSQL().toStdString();
    EXPECT_FALSE(move.InsertSQL().contains(u":State"_qs));
    EXPECT_TRUE(src.Active());
    const QString first = wanted[0]->Name;
    const QStringList copied = rows(dst, {first});
    src.First();
    ASSERT_EQ(copied.size(), count);
    EXPECT_EQ(copied[0], src.Dataset()->FieldByName(first)->IsNull()
                             ? u"<null>"_qs
                             : src.Dataset()->FieldByName(first)->AsString());

    // and a dBase table of the Access rows
    const QString dbf = makeDbf(dir, u"back.dbf"_qs, {}, false);
    auto d = openConnection(dbf);
    TwexTable back(nullptr, d.get());
    back.SetTableName(u"back.dbf"_qs);
    TwexBatchMove m2;
    m2.SetSource(&dst);
    m2.SetDestination(&back);
    m2.SetMappings({u"NAME="_qs + first});
    EXPECT_TRUE(m2.Execute()) << m2.LastError().toStdString();
    EXPECT_EQ(m2.Count(), count);
    EXPECT_TRUE(shown.asked().isEmpty());
}

TEST(BatchMove, CancelKeepsWhatWasCopied)
{
    wex::gui::ScriptedAnswers shown; // no message box may come up
    TempDir dir;
    QStringList sql{u"CREATE TABLE src (n LONG)"_qs, u"CREATE TABLE dst (n LONG)"_qs};
    for (int i = 1; i <= 6; ++i)
        sql << u"INSERT INTO src VALUES (%1)"_qs.arg(i);
    auto c = openConnection(makeAccessDb(dir, u"c.mdb"_qs, sql));
    const QString dbf =
        makeDbf(dir, u"c.dbf"_qs,
                {{u"1"_qs, u"a"_qs, 1}, {u"2"_qs, u"b"_qs, 2}, {u"3"_qs, u"c"_qs, 3}, {u"4"_qs, u"d"_qs, 4}});
    makeDbf(dir, u"d.dbf"_qs, {}, false);
    auto d = openConnection(dbf);
    TwexTable as(nullptr, c.get()), ad(nullptr, c.get()), ds(nullptr, d.get()), dd(nullptr, d.get());
    as.SetTableName(u"src"_qs);
    ad.SetTableName(u"dst"_qs);
    ds.SetTableName(u"c.dbf"_qs);
    dd.SetTableName(u"d.dbf"_qs);
    for (auto [s, t] : {std::pair{&as, &ad}, std::pair{&ds, &dd}}) {
        TwexBatchMove move;
        move.SetSource(s);
        move.SetDestination(t);
        move.SetOnAppendRecord([](int count, bool &cancel) { cancel = count == 3; });
        EXPECT_TRUE(move.Execute());
        EXPECT_TRUE(move.Cancelled());
        EXPECT_EQ(move.Count(), 3);
        EXPECT_EQ(rows(*t, {t == &ad ? u"n"_qs : u"CODE"_qs}).size(), 3);
    }
}

TEST(BatchMove, ModesThatAreNotImplemented)
{
    TempDir dir;
    auto c = openConnection(makeAccessDb(dir, u"n.mdb"_qs,
                                         {u"CREATE TABLE src (n LONG)"_qs, u"INSERT INTO src VALUES (1)"_qs,
                                          u"CREATE TABLE dst (n LONG)"_qs}));
    TwexTable src(nullptr, c.get()), dst(nullptr, c.get());
    src.SetTableName(u"src"_qs);
    dst.SetTableName(u"dst"_qs);
    src.Open();
    for (TwexBatchMoveMode mode : {dbatUpdate, dbatUpdateAppend, dbatDelete}) {
        wex::gui::ScriptedAnswers answers;
        answers.answer(1);
        TwexBatchMove move;
        move.SetSource(&src);
        move.SetDestination(&dst);
        move.SetMode(mode);
        EXPECT_FALSE(move.Execute());
        ASSERT_EQ(answers.asked().size(), 1);
        EXPECT_EQ(answers.last().text, u"Not implementet"_qs);
        EXPECT_TRUE(src.Active());
        EXPECT_FALSE(dst.Active());
        EXPECT_EQ(rows(dst, {u"n"_qs}).size(), 0);
    }
}

TEST(BatchMove, CopyErrorIsShownAndReported)
{
    TempDir dir;
    // the fourth record breaks the destination's unique index
    QStringList sql{u"CREATE TABLE src (n LONG)"_qs,
                    u"CREATE TABLE dst (n LONG CONSTRAINT pk PRIMARY KEY)"_qs};
    for (int v : {1, 2, 3, 2, 5})
        sql << u"INSERT INTO src VALUES (%1)"_qs.arg(v);
    auto c = openConnection(makeAccessDb(dir, u"e.mdb"_qs, sql));
    TwexTable src(nullptr, c.get()), dst(nullptr, c.get());
    src.SetTableName(u"src"_qs);
    dst.SetTableName(u"dst"_qs);
    {
        wex::gui::ScriptedAnswers answers;
        answers.answer(1);
        TwexBatchMove move;
        move.SetSource(&src);
        move.SetDestination(&dst);
        EXPECT_FALSE(move.Execute());
        ASSERT_EQ(answers.asked().size(), 1);
        EXPECT_FALSE(answers.last().text.isEmpty());
        EXPECT_EQ(move.LastError(), answers.last().text);
        // the SQL-database copy is rolled back whole
        EXPECT_EQ(rows(dst, {u"n"_qs}).size(), 0);
        EXPECT_FALSE(c->GETADOConnection()->InTransaction());
    }

    // on dBase the records before the failure stay, and the caller is told
    const QString dbf =
        makeDbf(dir, u"s.dbf"_qs, {{u"A"_qs, u"a"_qs, 1}, {u"B"_qs, u"b"_qs, 2}, {u"C"_qs, u"c"_qs, 3}});
    {
        bde::TTable t;
        t.SetDatabaseName(dir.path());
        t.SetTableName(u"t.dbf"_qs);
        t.FieldDefs().Add(u"CODE"_qs, db::ftString, 10);
        t.FieldDefs().Add(u"QTY"_qs, db::ftInteger, 1); // one digit
        t.CreateTable();
    }
    auto d = openConnection(dbf);
    TwexTable ds(nullptr, d.get()), dd(nullptr, d.get());
    ds.SetTableName(u"s.dbf"_qs);
    dd.SetTableName(u"t.dbf"_qs);
    ds.Open();
    ds.Last();
    ds.Edit();
    ds.Dataset()->FieldByName(u"QTY"_qs)->SetAsInteger(123); // does not fit a digit
    ds.Post();
    wex::gui::ScriptedAnswers answers;
    answers.answer(1);
    TwexBatchMove move;
    move.SetSource(&ds);
    move.SetDestination(&dd);
    EXPECT_FALSE(move.Execute());
    ASSERT_EQ(answers.asked().size(), 1);
    EXPECT_EQ(move.LastError(), answers.last().text);
    EXPECT_EQ(move.Count(), 2);
    EXPECT_EQ(rows(dd, {u"CODE"_qs}), (QStringList{u"A"_qs, u"B"_qs}));
    EXPECT_TRUE(ds.Active());
    EXPECT_FALSE(dd.Active());
}

namespace
{

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
}

struct MoveOutcome {
    bool ok = false;
    int count = 0, direct = 0;
    QString error;
    QByteArray dbf, dbt, mdx;
};

// Copies the Access-type table src into a new dBase table of the given fields; viaDataset puts
// a handler on the destination, which sends every record through its insert and post.
MoveOutcome moveInto(const QString &mdb, const QList<bde::FieldDesc> &fields, bool viaDataset, int cancelAt = 0)
{
    wex::gui::ScriptedAnswers answers;
    answers.answer(1);
    TempDir dir;
    const QString path = dir.file(u"dst.dbf"_qs);
    bde::dbase::createTable(path, fields, {{u"NAME"_qs, u"NAME"_qs, {u"NAME"_qs}}, {u"N"_qs, u"N"_qs, {u"N"_qs}}});
    auto c = openConnection(mdb);
    auto d = openConnection(path);
    TwexTable src(nullptr, c.get()), dst(nullptr, d.get());
    src.SetTableName(u"src"_qs);
    dst.SetTableName(u"dst.dbf"_qs);
    dst.Open();
    if (viaDataset)
        dst.Dataset()->AfterPost = [](db::TDataSet *) {};
    TwexBatchMove move;
    move.SetSource(&src);
    move.SetDestination(&dst);
    if (cancelAt > 0)
        move.SetOnAppendRecord([cancelAt](int count, bool &cancel) { cancel = count == cancelAt; });
    MoveOutcome out;
    out.ok = move.Execute();
    out.count = move.Count();
    out.direct = move.DirectCount();
    out.error = QString(move.LastError()).replace(dir.path(), u"<dir>"_qs);
    dst.Close();
    out.dbf = fileBytes(path);
    out.dbt = fileBytes(dir.file(u"dst.dbt"_qs));
    out.mdx = fileBytes(dir.file(u"dst.mdx"_qs));
    return out;
}

} // namespace

TEST(BatchMove, StraightToDBaseWritesTheFilesOfTheDatasetWay)
{
    TempDir dir;
    QStringList sql{u"CREATE TABLE src (NAME TEXT(30), N LONG, W DOUBLE, D DOUBLE, DAY DATETIME, OK BIT, NOTE MEMO)"_qs};
    const QStringList rows{
        u"'Bolt', 9999, 999999999999, 99999.99, '2026-03-29', 1, 'short'"_qs,
        u"'Nut æøå', -999, -99999999999, -0.001, '2018-11-04 00:00:00', 0, '"_qs + QString(900, u'm') + u"'"_qs,
        u"NULL, NULL, NULL, NULL, NULL, NULL, NULL"_qs,
        u"'a text longer than the field holds', 0, 0.5, 0.005, '1900-02-28', 1, ''"_qs,
        u"'Washer', 12, 9007199254740993, 12.345, '2026-10-25 02:30:00', 0, 'x'"_qs,
        u"'Ring', 7, 1, 1, '0001-01-01', 1, 'y'"_qs,
    };
    for (const QString &r : rows)
        sql << u"INSERT INTO src VALUES ("_qs + r + u")"_qs;
    // the last record does not fit N(4): the copy stops there
    QStringList failing = sql;
    failing << u"INSERT INTO src VALUES ('Pin', 10000, 1, 1, '2026-01-01', 1, 'z')"_qs;
    failing << u"INSERT INTO src VALUES ('After', 1, 1, 1, '2026-01-01', 1, 'z')"_qs;
    const QList<bde::FieldDesc> fields{
        {u"NAME"_qs, 'C', 10, 0, bde::FieldKind::String, false}, {u"N"_qs, 'N', 4, 0, bde::FieldKind::Integer, false},
        {u"W"_qs, 'N', 20, 0, bde::FieldKind::Integer, false},   {u"D"_qs, 'N', 8, 2, bde::FieldKind::Number, false},
        {u"DAY"_qs, 'D', 8, 0, bde::FieldKind::Date, false},     {u"OK"_qs, 'L', 1, 0, bde::FieldKind::Boolean, false},
        {u"NOTE"_qs, 'M', 10, 0, bde::FieldKind::Memo, false}};
    const QByteArray oldTz = qgetenv("TZ");
    const bool hadTz = qEnvironmentVariableIsSet("TZ");
    struct Run {
        const char *name;
        QStringList sql;
        int cancelAt;
        bool ok;
        int count;
    };
    for (const char *zone : {"Europe/Copenhagen", "America/Sao_Paulo"}) {
        qputenv("TZ", zone);
        tzset();
        for (const Run &r : {Run{"whole", sql, 0, true, 6}, Run{"failing", failing, 0, false, 6},
                             Run{"cancelled", sql, 4, true, 4}}) {
            SCOPED_TRACE(std::string(zone) + " " + r.name);
            const QString mdb = makeAccessDb(dir, QStringLiteral("%1%2.mdb").arg(QString::fromLatin1(r.name))
                                                      .arg(QString::fromLatin1(zone).section(u'/', 1)), r.sql);
            const MoveOutcome direct = moveInto(mdb, fields, false, r.cancelAt);
            const MoveOutcome set = moveInto(mdb, fields, true, r.cancelAt);
            EXPECT_EQ(direct.ok, r.ok) << direct.error.toStdString();
            EXPECT_EQ(direct.count, r.count);
            EXPECT_EQ(direct.direct, r.count);
            EXPECT_EQ(set.direct, 0);
            EXPECT_EQ(direct.ok, set.ok);
            EXPECT_EQ(direct.count, set.count);
            EXPECT_EQ(direct.error, set.error);
            EXPECT_TRUE(direct.dbf == set.dbf) << "the .dbf files differ";
            EXPECT_TRUE(direct.dbt == set.dbt) << "the .dbt files differ";
            EXPECT_TRUE(direct.mdx == set.mdx) << "the .mdx files differ";
        }
    }
    if (hadTz)
        qputenv("TZ", oldTz);
    else
        qunsetenv("TZ");
    tzset();
}

namespace
{

// A Paradox file without what its head holds of the moment it was written: the memory
// addresses and unset bytes pxlib leaves there, and the time of the write.
QByteArray withoutAddresses(QByteArray f)
{
    auto clear = [&f](int from, int n) {
        for (int i = from; i < from + n && i < f.size(); ++i)
            f[i] = 0;
    };
    if (f.size() < 0x78)
        return f;
    clear(0x16, 8);
    clear(0x30, 8);
    clear(0x55, 3);
    const int fields = static_cast<unsigned char>(f[0x21]) | static_cast<unsigned char>(f[0x22]) << 8;
    const bool dataHeader = static_cast<unsigned char>(f[0x39]) >= 5 && (f[0x04] == 0 || f[0x04] == 2);
    if (dataHeader)
        clear(0x60, 4);
    clear((dataHeader ? 0x78 : 0x58) + 2 * fields, 4 + 4 * fields);
    return f;
}

// The same copy into a new Paradox table keyed on NAME.
MoveOutcome moveIntoParadox(const QString &mdb, const QList<bde::FieldDesc> &fields, bool viaDataset,
                            int cancelAt, bool exclusive)
{
    wex::gui::ScriptedAnswers answers;
    answers.answer(1);
    TempDir dir;
    const QString path = dir.file(u"dst.db"_qs);
    bde::IndexDesc key;
    key.primary = true;
    key.fields = {u"NAME"_qs};
    bde::paradox::createTable(path, fields, {key});
    auto c = openConnection(mdb);
    auto d = openConnection(path);
    TwexTable src(nullptr, c.get()), dst(nullptr, d.get());
    src.SetTableName(u"src"_qs);
    dst.SetTableName(u"dst.db"_qs);
    dst.SetExclusive(exclusive);
    dst.Open();
    if (viaDataset)
        dst.Dataset()->AfterPost = [](db::TDataSet *) {};
    TwexBatchMove move;
    move.SetSource(&src);
    move.SetDestination(&dst);
    if (cancelAt > 0)
        move.SetOnAppendRecord([cancelAt](int count, bool &cancel) { cancel = count == cancelAt; });
    MoveOutcome out;
    out.ok = move.Execute();
    out.count = move.Count();
    out.direct = move.DirectCount();
    out.error = QString(move.LastError()).replace(dir.path(), u"<dir>"_qs);
    dst.Close();
    out.dbf = withoutAddresses(fileBytes(path));
    out.dbt = fileBytes(dir.file(u"dst.mb"_qs));
    out.mdx = withoutAddresses(fileBytes(dir.file(u"dst.px"_qs)));
    return out;
}

} // namespace

TEST(BatchMove, StraightToParadoxWritesTheFilesOfTheDatasetWay)
{
    TempDir dir;
    QStringList sql{u"CREATE TABLE src (NAME TEXT(30), N LONG, W DOUBLE, DAY DATETIME, OK BIT, NOTE MEMO)"_qs};
    const QStringList rows{
        u"'Bolt', 32767, 1.7e308, '2026-03-29', 1, 'short'"_qs,
        u"'Nut æøå', -32767, -0.001, '2018-11-04 00:00:00', 0, '"_qs + QString(900, u'm') + u"'"_qs,
        u"'Anchor', NULL, NULL, NULL, NULL, NULL"_qs,
        u"'a text longer than the field holds', 0, 0.005, '1900-02-28', 1, ''"_qs,
        u"'Washer', 12, 9007199254740993, '2026-10-25 02:30:00', 0, 'x'"_qs,
        u"'Clip', 7, 1, '0001-01-01', 1, 'y'"_qs,
    };
    for (const QString &r : rows)
        sql << u"INSERT INTO src VALUES ("_qs + r + u")"_qs;
    // a number beyond the small integer stops the copy; so does a key that is there already
    QStringList failing = sql;
    failing << u"INSERT INTO src VALUES ('Pin', 40000, 1, '2026-01-01', 1, 'z')"_qs;
    failing << u"INSERT INTO src VALUES ('After', 1, 1, '2026-01-01', 1, 'z')"_qs;
    QStringList twice = sql;
    twice << u"INSERT INTO src VALUES ('Bolt', 1, 1, '2026-01-01', 1, 'z')"_qs;
    const QList<bde::FieldDesc> fields{
        {u"NAME"_qs, 'A', 10, 0, bde::FieldKind::String, false}, {u"N"_qs, 'S', 0, 0, bde::FieldKind::Integer, false},
        {u"W"_qs, 'N', 0, 0, bde::FieldKind::Float, false},      {u"DAY"_qs, 'D', 0, 0, bde::FieldKind::Date, false},
        {u"OK"_qs, 'L', 0, 0, bde::FieldKind::Boolean, false},   {u"NOTE"_qs, 'M', 10, 0, bde::FieldKind::Memo, false}};
    struct Run {
        const char *name;
        QStringList sql;
        int cancelAt;
        bool ok;
        int count;
    };
    for (const char *zone : {"Europe/Copenhagen", "America/Sao_Paulo"}) {
        testsupport::ZoneScope tz(zone);
        for (const Run &r : {Run{"whole", sql, 0, true, 6}, Run{"failing", failing, 0, false, 6},
                             Run{"twice", twice, 0, false, 6}, Run{"cancelled", sql, 4, true, 4}}) {
            SCOPED_TRACE(std::string(zone) + " " + r.name);
            const QString mdb = makeAccessDb(dir, QStringLiteral("px%1%2.mdb").arg(QString::fromLatin1(r.name))
                                                      .arg(QString::fromLatin1(zone).section(u'/', 1)), r.sql);
            for (const bool exclusive : {false, true}) {
                SCOPED_TRACE(exclusive ? "exclusive" : "shared");
                const MoveOutcome direct = moveIntoParadox(mdb, fields, false, r.cancelAt, exclusive);
                const MoveOutcome set = moveIntoParadox(mdb, fields, true, r.cancelAt, exclusive);
                EXPECT_EQ(direct.ok, r.ok) << direct.error.toStdString();
                EXPECT_EQ(direct.count, r.count);
                EXPECT_EQ(direct.direct, r.count);
                EXPECT_EQ(set.direct, 0);
                EXPECT_EQ(direct.ok, set.ok);
                EXPECT_EQ(direct.count, set.count);
                EXPECT_EQ(direct.error, set.error);
                EXPECT_TRUE(direct.dbf == set.dbf) << "the .db files differ";
                EXPECT_TRUE(direct.dbt == set.dbt) << "the .mb files differ";
                EXPECT_TRUE(direct.mdx == set.mdx) << "the .px files differ";
            }
        }
    }
}

// Another user has the Paradox table open: the copy shares it and still puts its records on disk
// a batch at a time under the table's write lock (a handful of writes for two thousand records,
// not one each), and the other user sees them all.
TEST(BatchMove, StraightToASharedParadoxTableGoesToDiskInBatches)
{
    wex::gui::ScriptedAnswers answers;
    TempDir dir;
    QStringList sql{u"CREATE TABLE src (NAME TEXT(30), N LONG)"_qs};
    for (int i = 0; i < 2000; i += 100) {
        QStringList values;
        for (int k = i; k < i + 100; ++k)
            values << QStringLiteral("('P%1', %2)").arg(k, 5, 10, QLatin1Char('0')).arg(k);
        sql << u"INSERT INTO src VALUES "_qs + values.join(u", "_qs);
    }
    const QString mdb = makeAccessDb(dir, u"many.mdb"_qs, sql);
    const QString path = dir.file(u"dst.db"_qs);
    bde::IndexDesc key;
    key.primary = true;
    key.fields = {u"NAME"_qs};
    bde::paradox::createTable(path,
                              {{u"NAME"_qs, 'A', 10, 0, bde::FieldKind::String, false},
                               {u"N"_qs, 'I', 0, 0, bde::FieldKind::Integer, false}},
                              {key});
    auto other = bde::paradox::openTable(path); // the other user's grid
    auto writes = [&] {
        QFile f(dir.file(u"dst.lck"_qs));
        quint64 n = 0;
        if (f.open(QIODevice::ReadOnly) && f.seek(8)) {
            const QByteArray b = f.read(8);
            for (int i = b.size() - 1; i >= 0; --i)
                n = n << 8 | static_cast<unsigned char>(b[i]);
        }
        return n;
    };
    const quint64 before = writes();
    {
        auto c = openConnection(mdb);
        auto d = openConnection(path);
        TwexTable src(nullptr, c.get()), dst(nullptr, d.get());
        src.SetTableName(u"src"_qs);
        dst.SetTableName(u"dst.db"_qs);
        dst.Open();
        TwexBatchMove move;
        move.SetSource(&src);
        move.SetDestination(&dst);
        ASSERT_TRUE(move.Execute()) << move.LastError().toStdString();
        EXPECT_EQ(move.Count(), 2000);
        EXPECT_EQ(move.DirectCount(), 2000);
        dst.Close();
    }
    EXPECT_LE(writes() - before, 3u) << "the copy wrote its records one by one";
    EXPECT_EQ(other->refreshRecordCount(), 2000);
    other->readRecord(1234);
    EXPECT_EQ(other->value(0).toString(), u"P01233"_qs);
    EXPECT_EQ(other->value(1).toInt(), 1233);
}
