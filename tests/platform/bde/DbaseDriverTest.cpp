// The dBase driver: reading real files, writing files others read, damaged files, indexes, pack.
#include "platform/bde/dbase/DbfTable.h"
#include "platform/bde/dbase/DbfCodec.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <bit>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

using namespace bde;
using testsupport::TempDir;

namespace
{

// The system interpreter comes first, so modules installed as distribution packages such as
// python3-dbfread are found even when PATH puts another Python in front. Without it, the bare name
// is left to the PATH search.
QString python()
{
    return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                             : QStringLiteral("python3");
}

// Runs a Python snippet with arguments; empty result when Python or the module is missing.
QByteArray runPython(const QString &module, const QString &code, const QStringList &args = {})
{
    QProcess p;
    // The import of the module is put in front of the snippet, so snippets use its name without
    // importing it. What follows the code on the command line becomes sys.argv[1], sys.argv[2] and
    // so on.
    p.start(python(),
            QStringList{QStringLiteral("-c"), QStringLiteral("import %1\n").arg(module) + code} + args);
    // A process that could not start also ends here, since waitForFinished then returns false. The
    // failure is recorded but not fatal: the caller goes on with empty bytes, which parse to an
    // empty JSON document. Tests therefore ask havePythonModule first and skip where Python is
    // absent.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << "python failed: " << p.readAllStandardError().toStdString();
        return QByteArray();
    }
    return p.readAllStandardOutput();
}

// Tries the import in a separate interpreter and records no test failure, so a caller can turn a
// false result into GTEST_SKIP.
bool havePythonModule(const QString &module)
{
    QProcess p;
    p.start(python(), {QStringLiteral("-c"), QStringLiteral("import ") + module});
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// All records as dbfread sees them: a JSON list of lists (dates as ISO text).
QJsonArray dbfreadRecords(const QString &path, const QString &encoding)
{
    // The recfactory turns a record into a plain list in field order, so positions match our field
    // indexes. JSON has no date type, hence the ISO text, and latin-1 maps any byte to one
    // character, so raw bytes cannot make the conversion fail. Deleted records are not in
    // t.records, because dbfread keeps them in a separate list.
    const QString code =
        QStringLiteral("import sys, json, datetime\n"
                       "t = dbfread.DBF(sys.argv[1], encoding=sys.argv[2], load=True, recfactory=lambda "
                       "items: [v for n, v in items])\n"
                       "def conv(v):\n"
                       "    if isinstance(v, (datetime.date, datetime.datetime)): return v.isoformat()\n"
                       "    if isinstance(v, bytes): return v.decode('latin-1')\n"
                       "    return v\n"
                       "print(json.dumps([[conv(v) for v in r] for r in t.records]))\n");
    return QJsonDocument::fromJson(runPython(QStringLiteral("dbfread"), code, {path, encoding})).array();
}

// Compares our values of every record with dbfread's.
// memoPrefix: dbfread reads dBase IV memos up to a 0x1F byte and ignores the length word's
// header part, so there its text may run a byte or two longer than ours.
void expectSameAsDbfread(const QString &path, const QString &encoding, bool memoPrefix)
{
    const QJsonArray expected = dbfreadRecords(path, encoding);
    auto t = dbase::openTable(path, {.readOnly = true});
    // Our count takes in deleted records while the JSON holds the live ones, so this helper suits
    // tables without deleted records. An ASSERT here leaves the helper, not the test that called
    // it.
    ASSERT_EQ(t->recordCount(), expected.size());
    // Record numbers start at 1 and JSON rows at 0: record 1 is compared with expected[0].
    for (qint64 r = 1; r <= t->recordCount(); ++r) {
        t->readRecord(r);
        const QJsonArray row = expected[int(r - 1)].toArray();
        ASSERT_EQ(row.size(), t->fields().size());
        for (int f = 0; f < row.size(); ++f) {
            const QVariant v = t->value(f);
            const QJsonValue e = row[f];
            SCOPED_TRACE(QStringLiteral("record %1 field %2").arg(r).arg(t->fields()[f].name).toStdString());
            if (e.isNull()) {
                // dbfread keeps blank text as ""; we report blank fields as null.
                EXPECT_TRUE(!v.isValid() || v.toString().isEmpty());
            } else if (e.isString()) {
                // The order of these branches matters. Dates are settled by kind first, and blank
                // text must be caught before the memo branch, which demands a value that is not
                // empty. With memoPrefix our text has to be the start of dbfread's, and at most
                // two characters may follow it.
                if (t->fields()[f].kind == FieldKind::Date)
                    EXPECT_EQ(v.toDate().toString(Qt::ISODate), e.toString());
                else if (e.toString().trimmed().isEmpty())
                    EXPECT_FALSE(v.isValid());
                else if (memoPrefix && t->fields()[f].kind == FieldKind::Memo)
                    EXPECT_TRUE(!v.toString().isEmpty() && e.toString().startsWith(v.toString()) &&
                                e.toString().size() - v.toString().size() <= 2);
                else
                    EXPECT_EQ(v.toString(), e.toString());
            } else if (e.isBool()) {
                EXPECT_EQ(v.toBool(), e.toBool());
            } else {
                // The tolerance is relative for large numbers and absolute below 1: 5000 may
                // differ by 5e-6, 0.01 by 1e-9.
                EXPECT_NEAR(v.toDouble(), e.toDouble(), 1e-9 * std::max(1.0, std::abs(e.toDouble())));
            }
        }
    }
}

// Many tests depend on this exact layout. The memo is value(5), a record takes 1 + 20 + 10 + 5 + 8
// + 1 + 10 = 55 bytes with the deletion mark, and the header 32 + 6 * 32 + 1 = 225. The byte
// offsets in the damage cases are built from these widths, so a changed field means changed
// offsets there.
QList<FieldDesc> sampleFields()
{
    return {
        {QStringLiteral("NAME"), 'C', 20, 0, FieldKind::String},
        {QStringLiteral("AMOUNT"), 'N', 10, 2, FieldKind::Number},
        {QStringLiteral("QTY"), 'N', 5, 0, FieldKind::Integer},
        {QStringLiteral("BORN"), 'D', 8, 0, FieldKind::Date},
        {QStringLiteral("PAID"), 'L', 1, 0, FieldKind::Boolean},
        {QStringLiteral("NOTES"), 'M', 10, 0, FieldKind::Memo},
    };
}

// Builds values in the order of sampleFields. A null name becomes an invalid QVariant instead of a
// null string, so it stands for a blank field just as {} does for the other arguments.
QVariantList row(const QString &name, QVariant amount, QVariant qty, QVariant born, QVariant paid,
                 QVariant notes)
{
    return {name.isNull() ? QVariant() : QVariant(name), amount, qty, born, paid, notes};
}

// Turns a thrown engine error into its code, so that a test can compare it in one line. Zero means
// nothing was thrown, which makes an expected error that does not come fail the comparison. Other
// exception types pass through to the test framework, and file is left untouched when there is no
// error.
template <typename F> int engineCode(F &&f, QString *file = nullptr)
{
    try {
        f();
    } catch (const EDBEngineError &e) {
        if (file)
            *file = e.fileName();
        return e.errorCode();
    }
    return 0;
}

// Collects record numbers in key order. first() puts the cursor before the first key, so the first
// next() lands on it and no entry is skipped. The cursor has run off the end afterwards, so a test
// must seek again before it relies on a position.
QList<qint64> order(IndexCursor &c)
{
    QList<qint64> out;
    c.first();
    while (c.next())
        out << c.recNo();
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Real files written by other programs

struct FixtureCase {
    const char *file;
    const char *encoding;
    qint64 records;
    int fields;
    // Expected level(); a 4 also selects the looser memo comparison in expectSameAsDbfread.
    int level;
};

class DbaseFixtures : public ::testing::TestWithParam<FixtureCase>
{
};

TEST_P(DbaseFixtures, ReadLikeDbfread)
{
    WEX_REQUIRE_FIXTURES();
    if (!havePythonModule(QStringLiteral("dbfread")))
        GTEST_SKIP() << "python3-dbfread missing";
    const FixtureCase c = GetParam();
    const QString path = testsupport::fixture(QStringLiteral("dbase/") + QLatin1String(c.file));
    auto t = dbase::openTable(path, {.readOnly = true});
    EXPECT_EQ(t->recordCount(), c.records);
    EXPECT_EQ(t->fields().size(), c.fields);
    EXPECT_EQ(t->level(), c.level);
    expectSameAsDbfread(path, QLatin1String(c.encoding), c.level == 4);
}

INSTANTIATE_TEST_SUITE_P(Files, DbaseFixtures,
                         ::testing::Values(FixtureCase{"dbase_03.dbf", "cp1252", 14, 31, 3},
                                           FixtureCase{"dbase_83.dbf", "cp1252", 67, 15, 3},
                                           FixtureCase{"dbase_8b.dbf", "cp1252", 10, 6, 4},
                                           FixtureCase{"cp1251.dbf", "cp1251", 4, 2, 4}));

// Compares with values written down here, so these checks run without Python and do not depend on
// how dbfread reads a file.
TEST(DbaseFixtureValues, KnownValuesAndTypes)
{
    WEX_REQUIRE_FIXTURES();
    auto t = dbase::openTable(testsupport::fixture(QStringLiteral("dbase/dbase_8b.dbf")), {.readOnly = true});
    EXPECT_EQ(t->fields()[1].kind, FieldKind::Number);
    EXPECT_EQ(t->fields()[4].type, 'F');
    EXPECT_EQ(t->fields()[5].kind, FieldKind::Memo);
    t->readRecord(1);
    EXPECT_EQ(t->value(0).toString(), QStringLiteral("One"));
    EXPECT_EQ(t->value(2).toDate(), QDate(1970, 1, 1));
    EXPECT_EQ(t->value(3).toBool(), true);
    EXPECT_EQ(t->value(5).toString(), QStringLiteral("First memo\r\n"));
    t->readRecord(7); // the length word counts its own 8 bytes
    EXPECT_EQ(t->value(5).toString(), QStringLiteral("Seventh memo"));
    t->readRecord(10);
    EXPECT_TRUE(t->isNull(2));
    EXPECT_TRUE(t->isNull(5));
    EXPECT_FALSE(t->isDeleted());

    auto ru = dbase::openTable(testsupport::fixture(QStringLiteral("dbase/cp1251.dbf")), {.readOnly = true});
    EXPECT_EQ(ru->codePage(), 1251);
    ru->readRecord(2);
    EXPECT_EQ(ru->value(1).toString(), QStringLiteral("больничное"));
    EXPECT_EQ(ru->value(0).toLongLong(), 2);
    EXPECT_TRUE(ru->isReadOnly()); // FoxPro tables are read, not written
}

// ---------------------------------------------------------------------------------------------
// Writing: files we write, read by dbfread; files python-dbf writes, read by us

class DbaseWriteLevels : public ::testing::TestWithParam<int>
{
};

TEST_P(DbaseWriteLevels, WrittenTableReadByDbfread)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("people.dbf"));
    // Code page 1251 holds the Cyrillic name and the end of the long memo in one byte per
    // character. The memo is 1505 bytes long, so it has to run over several 512-byte blocks, with
    // its non-ASCII part in the last of them.
    dbase::createTable(path, sampleFields(), {}, {.level = GetParam(), .codePage = 1251});
    const QString longMemo = QString(1500, QLatin1Char('x')) + QStringLiteral("конец");
    {
        // The inner scope closes the table before another process opens the file.
        auto t = dbase::openTable(path);
        t->appendRecord(
            row(QStringLiteral("Иван"), 12.5, 3, QDate(1980, 2, 29), true, QStringLiteral("short memo")));
        t->appendRecord(row(QString(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant()));
        t->appendRecord(row(QStringLiteral("Anna"), -7.25, 0, QDate(2001, 12, 31), false, longMemo));
        // The blank record is the one marked as deleted, so dbfread reports two live records and
        // one deleted, and our record 3 turns up as rows[1].
        t->setDeleted(2, true);
        t->flush();
    }
    if (!havePythonModule(QStringLiteral("dbfread")))
        GTEST_SKIP() << "python3-dbfread missing";
    // No encoding is passed on purpose: dbfread must find the code page from the header byte we
    // wrote, which the 'enc' value and the Cyrillic name both prove.
    const QString code = QStringLiteral(
        "import sys, json\n"
        "t = dbfread.DBF(sys.argv[1], load=True)\n"
        "print(json.dumps({'enc': t.encoding, 'n': len(t.records), 'del': len(t.deleted),\n"
        "  'rows': [[str(v) if v is not None else None for v in r.values()] for r in t.records]}))\n");
    const QJsonObject o =
        QJsonDocument::fromJson(runPython(QStringLiteral("dbfread"), code, {path})).object();
    EXPECT_EQ(o[QStringLiteral("enc")].toString(), QStringLiteral("cp1251"));
    EXPECT_EQ(o[QStringLiteral("n")].toInt(), 2);
    EXPECT_EQ(o[QStringLiteral("del")].toInt(), 1);
    const QJsonArray rows = o[QStringLiteral("rows")].toArray();
    ASSERT_EQ(rows.size(), 2);
    const QJsonArray r1 = rows[0].toArray(), r2 = rows[1].toArray();
    EXPECT_EQ(r1[0].toString(), QStringLiteral("Иван"));
    // dbfread turns the stored digits into Python numbers before str() is applied, so the padding
    // zero of the two-decimal field is gone and 12.5 is the expected text.
    EXPECT_EQ(r1[1].toString(), QStringLiteral("12.5"));
    EXPECT_EQ(r1[2].toString(), QStringLiteral("3"));
    EXPECT_EQ(r1[3].toString(), QStringLiteral("1980-02-29"));
    EXPECT_EQ(r1[4].toString(), QStringLiteral("True"));
    EXPECT_EQ(r1[5].toString(), QStringLiteral("short memo"));
    EXPECT_EQ(r2[1].toString(), QStringLiteral("-7.25"));
    EXPECT_EQ(r2[4].toString(), QStringLiteral("False"));
    EXPECT_EQ(r2[5].toString(), longMemo);
}

// Runs the DbaseWriteLevels tests once for dBase III and once for dBase IV, whose memo files
// differ. The TEST_P cases of this suite further down are covered by this line too.
INSTANTIATE_TEST_SUITE_P(Levels, DbaseWriteLevels, ::testing::Values(3, 4));

// The reverse direction: the file comes from an independent writer, so a misreading of the format
// shared by our own reader and writer cannot cancel itself out here.
TEST(DbaseWrite, TableWrittenByPythonDbf)
{
    if (!havePythonModule(QStringLiteral("dbf")))
        GTEST_SKIP() << "python3-dbf missing";
    TempDir dir;
    const QString path = dir.file(QStringLiteral("other.dbf"));
    const QString code =
        QStringLiteral("import sys, datetime\n"
                       "t = dbf.Table(sys.argv[1], 'name C(15); qty N(6,0); price N(9,2); born D; ok L; "
                       "notes M', dbf_type='db3', codepage='cp1252')\n"
                       "t.open(mode=dbf.READ_WRITE)\n"
                       "t.append(('Müller', 42, 3.5, datetime.date(1999, 5, 17), True, 'a memo text'))\n"
                       "t.append(('Zoe', -1, 0, None, False, ''))\n"
                       "t.close()\n");
    runPython(QStringLiteral("dbf"), code, {path});
    auto t = dbase::openTable(path, {.readOnly = true});
    ASSERT_EQ(t->recordCount(), 2);
    EXPECT_EQ(t->codePage(), 1252);
    t->readRecord(1);
    EXPECT_EQ(t->value(0).toString(), QStringLiteral("Müller"));
    EXPECT_EQ(t->value(1).toLongLong(), 42);
    EXPECT_DOUBLE_EQ(t->value(2).toDouble(), 3.5);
    EXPECT_EQ(t->value(3).toDate(), QDate(1999, 5, 17));
    EXPECT_TRUE(t->value(4).toBool());
    EXPECT_EQ(t->value(5).toString(), QStringLiteral("a memo text"));
    t->readRecord(2);
    EXPECT_EQ(t->value(1).toLongLong(), -1);
    // Python's None is stored as a blank date, which must come back as null and not as some
    // default day.
    EXPECT_TRUE(t->isNull(3));
    EXPECT_FALSE(t->value(4).toBool());
}

TEST(DbaseWrite, RecordWriteInPlaceAndHeaderCount)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("t.dbf"));
    dbase::createTable(path, sampleFields());
    auto t = dbase::openTable(path);
    for (int i = 0; i < 3; ++i)
        t->appendRecord(row(QStringLiteral("n%1").arg(i), i, i, QDate(2020, 1, 1 + i), true,
                            QStringLiteral("memo %1").arg(i)));
    t->flush();
    const QByteArray before = testsupport::readAll(path);
    // The count is a little-endian number in bytes 4 to 7. With three records the low byte alone
    // holds it.
    EXPECT_EQ(quint8(before[4]), 3); // the header count
    EXPECT_EQ(before.at(before.size() - 1), '\x1A');
    // Record 2 was made with i = 1, so "memo 1" is the text it already has. The update touches the
    // 55 bytes of the record and leaves the size at 225 + 3 * 55 + 1 = 391 bytes.
    t->writeRecord(
        2, row(QStringLiteral("changed"), 99.5, 7, QDate(1999, 9, 9), false, QStringLiteral("memo 1")));
    t->flush();
    const QByteArray after = testsupport::readAll(path);
    EXPECT_EQ(after.size(), before.size()); // same record, same place
    t->readRecord(2);
    EXPECT_EQ(t->value(0).toString(), QStringLiteral("changed"));
    EXPECT_DOUBLE_EQ(t->value(1).toDouble(), 99.5);
    EXPECT_EQ(t->value(5).toString(), QStringLiteral("memo 1"));
    // A value that does not fit is an error, not a silent loss.
    EXPECT_EQ(engineCode([&] { t->writeRecord(1, row(QStringLiteral("x"), 123456789.0, 1, {}, {}, {})); }),
              dbierr::OUTOFRANGE);
}

// ---------------------------------------------------------------------------------------------
// Opening modes

TEST(DbaseOpen, ExclusiveSharedAndReadOnly)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("t.dbf"));
    dbase::createTable(path, sampleFields());
    {
        // The exclusive handle lives in this scope alone. It must be gone before the shared opens
        // below, which would fail with FILEBUSY otherwise.
        auto a = dbase::openTable(path, {.exclusive = true});
        EXPECT_EQ(engineCode([&] { dbase::openTable(path); }), dbierr::FILEBUSY);
        // Asking for replacement does not override another user's hold: the table in use stays
        // where it is.
        EXPECT_EQ(engineCode([&] { dbase::createTable(path, sampleFields(), {}, {.replace = true}); }),
                  dbierr::FILEBUSY);
    }
    auto s1 = dbase::openTable(path);
    auto s2 = dbase::openTable(path, {.readOnly = true});
    // The exclusive request fails here because s1 and s2 hold the table shared. The rule works in
    // both directions: an exclusive handle keeps others out, and shared handles keep an exclusive
    // one out.
    EXPECT_EQ(engineCode([&] { dbase::openTable(path, {.exclusive = true}); }), dbierr::FILEBUSY);
    EXPECT_EQ(engineCode([&] { s2->appendRecord(row(QStringLiteral("x"), 1, 1, {}, {}, {})); }),
              dbierr::TABLEREADONLY);
    // Packing renumbers records, which would shift them under other users, so a shared handle is
    // refused.
    EXPECT_EQ(engineCode([&] { s1->pack({}); }), dbierr::NEEDEXCLACCESS);
    s1->appendRecord(row(QStringLiteral("x"), 1, 1, {}, {}, {}));
    s1->flush();
    // A handle learns of another user's new records when it refreshes its count; s2 was opened
    // while the table was empty.
    EXPECT_EQ(s2->refreshRecordCount(), 1);
    // Two shared users appending in turn: each record lands after the other's.
    EXPECT_EQ(s1->appendRecord(row(QStringLiteral("y"), 2, 2, {}, QVariant(), QStringLiteral("memo y"))), 2);
    auto s3 = dbase::openTable(path);
    EXPECT_EQ(s3->recordCount(), 2);
    EXPECT_EQ(s3->appendRecord(row(QStringLiteral("z"), 3, 3, {}, {}, QStringLiteral("memo z"))), 3);
    // s1 last knew of two records, and s3 has added the third since. An append has to take the
    // current count from the file, or this record would overwrite "z". The same holds for the memo
    // file, where both memos must survive.
    EXPECT_EQ(s1->appendRecord(row(QStringLiteral("w"), 4, 4, {}, {}, QStringLiteral("memo w"))), 4);
    EXPECT_EQ(s2->refreshRecordCount(), 4);
    const char *names[] = {"x", "y", "z", "w"};
    // Record 1 was given no memo. Its null value turns into an empty string through toString(),
    // hence the first entry.
    const char *memos[] = {"", "memo y", "memo z", "memo w"};
    for (int r = 1; r <= 4; ++r) {
        s2->readRecord(r);
        EXPECT_EQ(s2->value(0).toString(), QLatin1String(names[r - 1]));
        EXPECT_EQ(s2->value(5).toString(), QLatin1String(memos[r - 1]));
    }
    QString file;
    EXPECT_EQ(engineCode([&] { dbase::openTable(dir.file(QStringLiteral("none.dbf"))); }, &file),
              dbierr::OSENOENT);
    EXPECT_TRUE(file.endsWith(QStringLiteral("none.dbf")));
}

// ---------------------------------------------------------------------------------------------
// Damaged files

struct DamageCase {
    // Becomes the last part of the test's name through the generator passed to
    // INSTANTIATE_TEST_SUITE_P, so it must be unique and made of letters, digits or underscores.
    const char *name;
    int code;
    // Called once with the path of the closed .dbf. Cases that hurt the memo or index file derive
    // that path by swapping the extension.
    std::function<void(const QString &dbf)> damage;
};

class DbaseDamage : public ::testing::TestWithParam<DamageCase>
{
};

// Overwrites bytes at an offset and leaves the rest alone. A plain literal converts to QByteArray
// up to its first zero byte, so "\x10\x00" writes one byte. Where zero bytes must reach the file,
// pass a QByteArray with an explicit length, as the 100,000,000-record case does.
static void patch(const QString &path, qint64 at, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.seek(at);
    f.write(bytes);
}

static void truncateTo(const QString &path, qint64 size)
{
    QFile::resize(path, size);
}

TEST_P(DbaseDamage, EngineErrorNamingTheFile)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("hurt.dbf"));
    dbase::createTable(path, sampleFields(), {{QStringLiteral("NAME"), {}, {QStringLiteral("NAME")}}});
    {
        auto t = dbase::openTable(path, {.exclusive = true});
        // Fifty records are more than one index page takes. A NAME item is 4 + 20 = 24 bytes and a
        // block 1024, of which 8 are its header, so 42 items fit. The root is thus an inner page
        // over leaves, which the IndexPageLoop case needs. With 42 records or fewer it would be a
        // leaf.
        for (int i = 0; i < 50; ++i)
            t->appendRecord(
                row(QStringLiteral("name %1").arg(i), i, i, QDate(2000, 1, 1), true, QStringLiteral("memo")));
    }
    GetParam().damage(path);
    QString file;
    const int code = engineCode(
        [&] {
            // The steps go from the header through the records and memos to the index, and the
            // first error ends the run. A case therefore has to leave everything read before its
            // own spot intact to get the code it expects. values() is what makes the memos be
            // fetched.
            auto t = dbase::openTable(path);
            for (qint64 r = 1; r <= t->recordCount(); ++r) {
                t->readRecord(r);
                t->values();
            }
            auto c = t->openIndex(QStringLiteral("NAME"));
            // Visits the keys one after another, so damage deep in the tree shows up and not just
            // damage to the root.
            order(*c);
        },
        &file);
    EXPECT_EQ(code, GetParam().code);
    EXPECT_FALSE(file.isEmpty());
    // The error may name the .dbf, the .dbt or the .mdx, depending on the case; they share the
    // base name "hurt".
    EXPECT_TRUE(QFileInfo(file).completeBaseName() == QStringLiteral("hurt"));
}

// The .dbf offsets follow the header: record count at 4, header length at 8, record length at 10,
// field descriptors of 32 bytes from 32, and the terminator at 32 + 6 * 32 = 224. The undamaged
// file has 225 + 50 * 55 + 1 = 2976 bytes, so a header length of 0x7fff points past its end, and
// cutting 200 bytes loses more than three records.
INSTANTIATE_TEST_SUITE_P(
    Cases, DbaseDamage,
    ::testing::Values(
        DamageCase{"ShortHeader", dbierr::HEADERCORRUPT, [](const QString &p) { truncateTo(p, 20); }},
        DamageCase{"HeaderLengthBeyondFile", dbierr::HEADERCORRUPT,
                   [](const QString &p) { patch(p, 8, "\xff\x7f"); }},
        DamageCase{"WrongRecordLength", dbierr::HEADERCORRUPT,
                   [](const QString &p) { patch(p, 10, "\x10\x00"); }},
        DamageCase{"NoFieldTerminator", dbierr::HEADERCORRUPT,
                   [](const QString &p) { patch(p, 32 + 6 * 32, "X"); }},
        DamageCase{"TruncatedRecords", dbierr::FILECORRUPT,
                   [](const QString &p) { truncateTo(p, QFileInfo(p).size() - 200); }},
        DamageCase{"HugeRecordCount", dbierr::FILECORRUPT,
                   [](const QString &p) { patch(p, 4, "\xff\xff\xff\x7f"); }},
        // 100,000,000 records: gigabytes past the end, more than a power cut loses on any machine
        DamageCase{"RecordCountPastWhatACutLoses", dbierr::FILECORRUPT,
                   [](const QString &p) { patch(p, 4, QByteArray("\x00\xe1\xf5\x05", 4)); }},
        DamageCase{"BadMemoPointer", dbierr::MEMOCORRUPT,
                   [](const QString &p) {
                       const int recLen = 1 + 20 + 10 + 5 + 8 + 1 + 10;
                       // Skips the header, three records, the deletion mark and the five fields
                       // before the memo: 225 + 165 + 45 = 435, the block number of record 4. The
                       // new text keeps the field's ten characters and is a well-formed number, so
                       // what is wrong with it is that no such block exists.
                       patch(p, 32 + 6 * 32 + 1 + recLen * 3 + 1 + 20 + 10 + 5 + 8 + 1, " 999999999");
                   }},
        DamageCase{"GarbageMemoPointer", dbierr::MEMOCORRUPT,
                   [](const QString &p) { patch(p, 32 + 6 * 32 + 1 + 1 + 20 + 10 + 5 + 8 + 1, "12ab!"); }},
        DamageCase{"MissingMemoFile", dbierr::BLOBFILEMISSING,
                   [](const QString &p) {
                       QFile::remove(QString(p).replace(QStringLiteral(".dbf"), QStringLiteral(".dbt")));
                   }},
        DamageCase{"ShortIndex", dbierr::INDEXCORRUPT,
                   [](const QString &p) {
                       // The tag table starts at 544 with 32 bytes to a tag, so 600 bytes keep the
                       // file header and the NAME entry but none of the pages they lead to.
                       truncateTo(QString(p).replace(QStringLiteral(".dbf"), QStringLiteral(".mdx")), 600);
                   }},
        DamageCase{"IndexRootOutside", dbierr::INDEXCORRUPT,
                   [](const QString &p) {
                       const QString mdx = QString(p).replace(QStringLiteral(".dbf"), QStringLiteral(".mdx"));
                       // Page 4 is the header of the first tag, and its first four bytes are the
                       // root's page number. Two bytes are written, which makes the number at
                       // least 65535, some 33 MB into a file of a few kilobytes.
                       patch(mdx, 4 * 512, "\xff\xff\x00\x00");
                   }},
        DamageCase{"IndexPageLoop", dbierr::INDEXCORRUPT,
                   [](const QString &p) {
                       // The root (an inner page here) points at itself.
                       const QString mdx = QString(p).replace(QStringLiteral(".dbf"), QStringLiteral(".mdx"));
                       const QByteArray b = testsupport::readAll(mdx);
                       const uchar *u = reinterpret_cast<const uchar *>(b.constData()) + 4 * 512;
                       // Reads the root's page number, little-endian, from the tag header, so the
                       // case works wherever the root was placed.
                       const quint32 root = u[0] | u[1] << 8 | u[2] << 16 | quint32(u[3]) << 24;
                       patch(mdx, qint64(root) * 512, QByteArray("\x00\x00\x00\x00", 4));
                       // Items start 8 bytes into a page, and an item's 4-byte page number comes
                       // before its key. The first item now leads back to the root itself, so
                       // going down never arrives at a leaf, and the driver has to notice that
                       // instead of looping.
                       patch(mdx, qint64(root) * 512 + 8, b.mid(4 * 512, 4));
                       patch(mdx, qint64(root) * 512 + 8 + 4, QByteArray(4, '\x01'));
                   }},
        DamageCase{"IndexKeysOutOfOrder", dbierr::INDEXCORRUPT,
                   [](const QString &p) {
                       // First leaf's first key becomes "zzz".
                       const QString mdx = QString(p).replace(QStringLiteral(".dbf"), QStringLiteral(".mdx"));
                       // The first leaf is at page 6, right after the tag header's block. Past the
                       // 8-byte page header and the 4-byte record number lies the key, so "name 0"
                       // turns into "zzze 0", which sorts after the key that follows it.
                       patch(mdx, 6 * 512 + 8 + 4, "zzz");
                   }}),
    [](const ::testing::TestParamInfo<DamageCase> &i) { return std::string(i.param.name); });

TEST(DbaseDamage, MissingProductionIndexAsksFirst)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("t.dbf"));
    dbase::createTable(path, sampleFields(), {{QStringLiteral("NAME"), {}, {QStringLiteral("NAME")}}});
    QFile::remove(dir.file(QStringLiteral("t.mdx")));
    // Without a missingIndex callback there is nobody to ask, and the open fails.
    EXPECT_EQ(engineCode([&] { dbase::openTable(path); }), dbierr::NOSUCHINDEX);
    QString asked;
    OpenOptions ro;
    // The callback receives the path of the index that was not found, and its answer decides how
    // the open goes on. Opening read-only leaves the table's index flag set, so the next open
    // below asks again.
    ro.missingIndex = [&](const QString &f) {
        asked = f;
        return MissingIndexAnswer::OpenReadOnly;
    };
    EXPECT_TRUE(dbase::openTable(path, ro)->isReadOnly());
    EXPECT_EQ(asked, dir.file(QStringLiteral("t.mdx")));
    OpenOptions detach;
    // Detach clears the index flag in the file itself, which is why the later open without a
    // callback succeeds. The table stays writable since there is no index left to keep up to date.
    detach.missingIndex = [](const QString &) { return MissingIndexAnswer::Detach; };
    EXPECT_FALSE(dbase::openTable(path, detach)->isReadOnly());
    auto again = dbase::openTable(path); // the flag is gone: no question any more
    EXPECT_TRUE(again->indexes().isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Indexes

class DbaseIndex : public ::testing::Test
{
protected:
    // Builds one table with five kinds of tags: a plain field, an upper-case expression, a
    // descending tag, a unique one, and a date joined with a name. The last two flags of a
    // descriptor are unique and descending, in that order.
    void SetUp() override
    {
        path = dir.file(QStringLiteral("idx.dbf"));
        dbase::createTable(path, sampleFields(),
                           {{QStringLiteral("NAME"), {}, {QStringLiteral("NAME")}},
                            {QStringLiteral("UNAME"), QStringLiteral("UPPER(NAME)"), {}},
                            {QStringLiteral("AMOUNTD"), {}, {QStringLiteral("AMOUNT")}, false, true},
                            {QStringLiteral("QTYU"), {}, {QStringLiteral("QTY")}, true},
                            {QStringLiteral("BORN"), QStringLiteral("DTOS(BORN)+NAME"), {}}});
        auto t = dbase::openTable(path, {.exclusive = true});
        // Names: b, A, c, a, B ... amounts and quantities repeat.
        const char *names[] = {"bravo", "Alpha", "charlie", "alpha", "Bravo", "delta"};
        // The records come out as 1 bravo -5 qty 0, 2 Alpha 5 qty 1, 3 charlie 15 qty 0, 4 alpha
        // -5 qty 1, 5 Bravo 5 qty 0, 6 delta 15 qty 1. Births are in 2000 for odd and 2001 for
        // even records, and the day falls from 6 to 1. The expected orders in the tests below
        // follow from this table.
        for (int i = 0; i < 6; ++i)
            t->appendRecord(row(QLatin1String(names[i]), 10.0 * (i % 3) - 5, i % 2,
                                QDate(2000 + i % 2, 1, 6 - i), true, {}));
        t->flush();
    }
    TempDir dir;
    QString path;
};

TEST_F(DbaseIndex, OrderSeekUniqueDescendingAfterReopen)
{
    auto t = dbase::openTable(path);
    const QList<IndexDesc> tags = t->indexes();
    ASSERT_EQ(tags.size(), 5);
    EXPECT_EQ(tags[1].expression, QStringLiteral("UPPER(NAME)"));
    // Neither this flag nor the field list of the BORN tag was given at creation; both are worked
    // out from the key expression.
    EXPECT_TRUE(tags[1].caseInsensitive);
    EXPECT_TRUE(tags[2].descending);
    EXPECT_TRUE(tags[3].unique);
    EXPECT_EQ(tags[4].fields, (QStringList{QStringLiteral("BORN"), QStringLiteral("NAME")}));

    // The tag is found although its stored name is in upper case.
    auto name = t->openIndex(QStringLiteral("name"));
    EXPECT_EQ(order(*name), (QList<qint64>{2, 5, 4, 1, 3, 6})); // byte order: upper case first
    auto uname = t->openIndex(QStringLiteral("UNAME"));
    // Equal keys keep record order: ALPHA gives 2, 4 and BRAVO gives 1, 5.
    EXPECT_EQ(order(*uname), (QList<qint64>{2, 4, 1, 5, 3, 6}));
    auto amount = t->openIndex(QStringLiteral("AMOUNTD")); // 5, -5, 15 repeating, descending
    // Descending turns the values around but not the ties: 15 gives 3, 6, then 5 gives 2, 5, and
    // -5 gives 1, 4.
    EXPECT_EQ(order(*amount), (QList<qint64>{3, 6, 2, 5, 1, 4}));
    auto qty = t->openIndex(QStringLiteral("QTYU")); // unique: first record of each key
    EXPECT_EQ(order(*qty), (QList<qint64>{1, 2}));
    EXPECT_EQ(qty->keyCount(), 2);

    // The second argument asks for an exact match. The text is put through the tag's UPPER()
    // first, so "bravo" finds BRAVO and stops at record 1, the first of the two equal keys.
    EXPECT_TRUE(uname->seek({QStringLiteral("bravo")}, true));
    EXPECT_EQ(uname->recNo(), 1);
    EXPECT_FALSE(uname->seek({QStringLiteral("brav")}, true));
    // A search that need not be exact stops at the first key not before the one given, here BRAVO
    // for "BR". The exact search for "brav" above fails because a key's beginning is not a match.
    EXPECT_TRUE(uname->seek({QStringLiteral("BR")}, false));
    EXPECT_EQ(uname->recNo(), 1);
    EXPECT_EQ(uname->compare({QStringLiteral("BRAVO")}), 0);
    // Nothing sorts at or after ZULU, so the search fails and leaves the cursor at the end.
    EXPECT_FALSE(uname->seek({QStringLiteral("zulu")}, false));
    EXPECT_TRUE(uname->eof());
    EXPECT_TRUE(amount->seek({5.0}, true));
    EXPECT_EQ(amount->recNo(), 2);
    EXPECT_TRUE(amount->seek({0.0}, false)); // descending: the next lower value
    EXPECT_EQ(amount->recNo(), 1);
    auto born = t->openIndex(QStringLiteral("BORN"));
    // A search in a composite tag takes one value per field, not the joined text. Ordered by date
    // and name the tag runs 5, 3, 1, 6, 4, 2, which is why prior() from record 3 arrives at 5.
    EXPECT_TRUE(born->seek({QDate(2000, 1, 2), QStringLiteral("Bravo")}, true));
    EXPECT_EQ(born->recNo(), 5);
    EXPECT_TRUE(born->gotoRecNo(3));
    EXPECT_TRUE(born->prior());
    EXPECT_EQ(born->recNo(), 5);
    // The key comes back as the values of its fields, in the form seek takes, with the date still
    // a date and not its DTOS text.
    EXPECT_EQ(t->keyOf(QStringLiteral("BORN"), row(QStringLiteral("x"), 1, 1, QDate(2001, 1, 1), {}, {})),
              (QVariantList{QDate(2001, 1, 1), QStringLiteral("x")}));
}

TEST_F(DbaseIndex, UpdatesFollowAndUniqueKeepsFirst)
{
    {
        auto t = dbase::openTable(path);
        auto name = t->openIndex(QStringLiteral("NAME"));
        ASSERT_TRUE(name->seek({QStringLiteral("delta")}, true));
        // Changes the key of the very record the cursor stands on: delta was last, Aaron sorts
        // first. The entry moves in the tree, and the cursor must move with it.
        t->writeRecord(6, row(QStringLiteral("Aaron"), 1, 0, QDate(2000, 1, 1), true, {}));
        EXPECT_EQ(name->recNo(), 6); // the cursor follows its record
        EXPECT_EQ(order(*name), (QList<qint64>{6, 2, 5, 4, 1, 3}));
        t->appendRecord(row(QStringLiteral("zed"), 1, 0, QDate(2000, 1, 1), true, {}));
        auto qty = t->openIndex(QStringLiteral("QTYU"));
        EXPECT_EQ(order(*qty), (QList<qint64>{1, 2})); // a duplicate key stays out
        t->flush();
    }
    // Opened anew to prove that the changes reached the index file, and exclusively because pack
    // demands it.
    auto t = dbase::openTable(path, {.exclusive = true});
    auto name = t->openIndex(QStringLiteral("NAME"));
    EXPECT_EQ(order(*name), (QList<qint64>{6, 2, 5, 4, 1, 3, 7}));
    t->setDeleted(2, true);
    t->setDeleted(6, true);
    int calls = 0;
    t->pack([&](int percent, const QString &) {
        ++calls;
        // Returning true lets the pack go on; a false would abort it. The test just needs to know
        // that progress is reported at all.
        return percent >= -1;
    });
    EXPECT_GT(calls, 0);
    EXPECT_EQ(t->recordCount(), 5);
    // Records 1, 3, 4, 5, 7 become 1 to 5, so the names are now bravo, charlie, alpha, Bravo, zed.
    // The cursor opened before the pack is still usable and walks the new numbers.
    EXPECT_EQ(order(*name), (QList<qint64>{4, 3, 1, 2, 5})); // renumbered after pack
    auto qty = t->openIndex(QStringLiteral("QTYU"));         // old 1 and 4 are the first of their keys
    // While old record 2 existed, record 4 was a duplicate and stayed out of the unique tag. With
    // 2 gone it is the first with quantity 1 and comes in as record 3, so the pack must build the
    // tags from the records and not just renumber the old entries.
    EXPECT_EQ(order(*qty), (QList<qint64>{1, 3}));
}

TEST_F(DbaseIndex, AddDeleteTagsAndBadDescriptors)
{
    auto t = dbase::openTable(path, {.exclusive = true});
    // Memo and logical fields cannot be index keys; both are refused when the tag is added.
    EXPECT_EQ(engineCode([&] {
                  t->addIndex({QStringLiteral("NOTES"), {}, {QStringLiteral("NOTES")}});
              }),
              dbierr::INVALIDIDXDESC);
    EXPECT_EQ(engineCode([&] {
                  t->addIndex({QStringLiteral("PAID"), {}, {QStringLiteral("PAID")}});
              }),
              dbierr::INVALIDIDXDESC);
    EXPECT_EQ(engineCode([&] {
                  t->addIndex({QStringLiteral("NAME"), {}, {QStringLiteral("QTY")}});
              }),
              dbierr::NAMENOTUNIQUE);
    EXPECT_EQ(engineCode([&] { t->openIndex(QStringLiteral("NOPE")); }), dbierr::NOSUCHINDEX);
    t->addIndex({QStringLiteral("QTYNAME"), QStringLiteral("STR(QTY)+UPPER(NAME)"), {}});
    auto c = t->openIndex(QStringLiteral("QTYNAME"));
    // STR puts the quantity in front, so the records with 0 come first: BRAVO 1 and 5, CHARLIE 3,
    // then with 1 ALPHA 2 and 4, DELTA 6.
    EXPECT_EQ(order(*c), (QList<qint64>{1, 5, 3, 2, 4, 6}));
    t->deleteIndex(QStringLiteral("UNAME"));
    // Releases the exclusive hold, without which the open on the next line would end in FILEBUSY.
    t.reset();
    auto again = dbase::openTable(path);
    // Five tags, one added, one removed: the count is the same as at the start, and the new tag is
    // the last in the list.
    EXPECT_EQ(again->indexes().size(), 5);
    EXPECT_EQ(again->indexes().back().name, QStringLiteral("QTYNAME"));
}

TEST(DbaseIndexLarge, ManyPagesRoundTripAndRebuild)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("big.dbf"));
    dbase::createTable(path, sampleFields(),
                       {{QStringLiteral("NAME"), {}, {QStringLiteral("NAME")}},
                        {QStringLiteral("AMOUNT"), {}, {QStringLiteral("AMOUNT")}}},
                       {.level = 4});
    const int n = 5000;
    {
        auto t = dbase::openTable(path, {.exclusive = true});
        for (int i = 0; i < n; ++i) {
            // 7919 shares no factor with 5000, so k takes each value from 0 to 4999 once. The keys
            // arrive scattered, which makes pages split in the middle of the tree and not just at
            // its right edge.
            const int k = (i * 7919) % n; // a permutation
            // The amount falls as the name rises. Quarters are exact both in binary and with two
            // decimals, so a search for the same expression later meets an equal key.
            t->appendRecord(row(QStringLiteral("key%1").arg(k, 5, 10, QLatin1Char('0')), double(n - k) / 4, 0,
                                {}, {}, {}));
        }
    }
    auto t = dbase::openTable(path, {.exclusive = true});
    // Walks NAME and compares each key's record with the one before, then finds one record through
    // AMOUNT. The strict comparison also catches an entry that comes up twice, and the count
    // catches a lost one.
    auto check = [&] {
        auto c = t->openIndex(QStringLiteral("NAME"));
        QString prev;
        int count = 0;
        c->first();
        while (c->next()) {
            t->readRecord(c->recNo());
            const QString v = t->value(0).toString();
            EXPECT_LT(prev, v);
            prev = v;
            ++count;
        }
        EXPECT_EQ(count, n);
        auto a = t->openIndex(QStringLiteral("AMOUNT"));
        // Key 1234 was stored with (5000 - 1234) / 4 = 941.5, so the amount leads back to
        // key01234.
        ASSERT_TRUE(a->seek({double(n - 1234) / 4}, true));
        t->readRecord(a->recNo());
        EXPECT_EQ(t->value(0).toString(), QStringLiteral("key01234"));
    };
    check();
    // Walking the file and walking the loaded tag agree, both ways, with seeks in between.
    auto walk = [&](const QString &tag) {
        auto c = t->openIndex(tag);
        QList<qint64> fwd, back, seeks;
        c->first();
        while (c->next())
            fwd << c->recNo();
        // last() puts the cursor behind the last key, the mirror image of first(), so prior()
        // starts with the last entry.
        c->last();
        while (c->prior())
            back.prepend(c->recNo());
        // The first two keys, some in the middle, the last one, and 6000, which lies past the end.
        // The next() after a seek shows that the cursor can go on from where the search left it.
        // What counts is that both walks give the same numbers.
        for (int k : {0, 1, 777, 2500, 4999, 6000}) {
            c->seek({QStringLiteral("key%1").arg(k, 5, 10, QLatin1Char('0'))}, false);
            seeks << c->recNo();
            c->next();
            seeks << c->recNo();
        }
        EXPECT_EQ(fwd, back);
        return std::make_tuple(fwd, seeks, c->keyCount());
    };
    const auto onDisk = walk(QStringLiteral("NAME"));
    // check() and the walks have moved the current record elsewhere. Without this read, values()
    // would hand another record's contents to record 1.
    t->readRecord(1);
    t->writeRecord(1, t->values()); // a change brings the tags into memory
    const auto inMemory = walk(QStringLiteral("NAME"));
    EXPECT_EQ(onDisk, inMemory);
    EXPECT_EQ(std::get<2>(onDisk), n);
    t->rebuildIndexes({});
    check();
    // The index file has inner pages: more than one level.
    const QByteArray mdx = testsupport::readAll(dir.file(QStringLiteral("big.mdx")));
    // The NAME items alone take 5000 * 24 = 120,000 bytes, over the 102,400 asked for here, and a
    // 1024-byte block holds 42 of them.
    EXPECT_GT(mdx.size(), 100 * 1024);
}

TEST(DbasePack, AbortLeavesTableAsItWas)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("p.dbf"));
    dbase::createTable(path, sampleFields());
    auto t = dbase::openTable(path, {.exclusive = true});
    for (int i = 0; i < 100; ++i)
        t->appendRecord(row(QStringLiteral("r%1").arg(i), i, i, {}, {}, {}));
    t->setDeleted(5, true);
    // Brings the file up to date, so that the bytes kept for comparison are the full state before
    // the pack.
    t->flush();
    const QByteArray before = testsupport::readAll(path);
    // The callback stops the pack halfway. The table must then be byte for byte the old one,
    // deleted mark included, with no temporary file left beside it.
    EXPECT_EQ(engineCode([&] { t->pack([](int percent, const QString &) { return percent < 50; }); }),
              dbierr::ABORTED);
    EXPECT_EQ(testsupport::readAll(path), before);
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".tmp")));
    t->emptyTable();
    EXPECT_EQ(t->recordCount(), 0);
    t.reset();
    // Reads the count through a fresh handle, to show that the emptied state is in the file and
    // not just in the old handle.
    EXPECT_EQ(dbase::openTable(path)->recordCount(), 0);
}

// ---------------------------------------------------------------------------------------------
// Other levels and field types, read only

TEST(DbaseOtherLevels, FoxProTypesWrittenByPythonDbf)
{
    if (!havePythonModule(QStringLiteral("dbf")))
        GTEST_SKIP() << "python3-dbf missing";
    TempDir dir;
    const QString path = dir.file(QStringLiteral("vfp.dbf"));
    runPython(
        QStringLiteral("dbf"),
        QStringLiteral("import sys, datetime\n"
                       "t = dbf.Table(sys.argv[1], 'name C(10); num I; dbl B; ts T; cur Y; ok L; d D', "
                       "dbf_type='vfp', codepage='cp1252')\n"
                       "t.open(mode=dbf.READ_WRITE)\n"
                       "t.append(('Åse', -42, 2.5, datetime.datetime(2021, 3, 4, 5, 6, 7), 12.25, True, "
                       "datetime.date(2020, 2, 2)))\n"
                       "t.close()\n"),
        {path});
    // Opened without asking for read-only: the driver itself decides that for this format.
    auto t = dbase::openTable(path);
    EXPECT_TRUE(t->isReadOnly());
    ASSERT_EQ(t->fields().size(), 7);
    // Integer, double, timestamp and currency are binary in the record, not digits, so each has
    // its own way of being decoded. Currency is reported as Number and the double as Float.
    EXPECT_EQ(t->fields()[1].kind, FieldKind::Integer);
    EXPECT_EQ(t->fields()[2].kind, FieldKind::Float);
    EXPECT_EQ(t->fields()[3].kind, FieldKind::DateTime);
    EXPECT_EQ(t->fields()[4].kind, FieldKind::Number);
    t->readRecord(1);
    EXPECT_EQ(t->value(0).toString(), QStringLiteral("Åse"));
    EXPECT_EQ(t->value(1).toLongLong(), -42);
    EXPECT_DOUBLE_EQ(t->value(2).toDouble(), 2.5);
    EXPECT_EQ(t->value(3).toDateTime(), QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7)));
    EXPECT_DOUBLE_EQ(t->value(4).toDouble(), 12.25);
    EXPECT_TRUE(t->value(5).toBool());
    EXPECT_EQ(t->value(6).toDate(), QDate(2020, 2, 2));
}

TEST(DbaseOtherLevels, Level7Header)
{
    // A dBase 7 table: 68-byte header, 48-byte field descriptors, binary integers and doubles
    // that sort as bytes (big-endian, sign bit flipped).
    struct F {
        const char *name;
        char type;
        int len;
    };
    const F fields[] = {{"LONGNAME_FIELD", 'C', 6}, {"COUNT", 'I', 4}, {"RATE", 'O', 8}, {"DAY", 'D', 8}};
    const int recLen = 1 + 6 + 4 + 8 + 8;
    QByteArray h(68 + 48 * 4 + 1, '\0');
    h[0] = 0x04;
    h[4] = 2;
    // The header length is 68 + 4 * 48 + 1 = 261, or 0x105, stored low byte first as 05 01.
    h[8] = char(h.size() & 0xFF);
    h[9] = char(h.size() >> 8);
    h[10] = char(recLen);
    for (int i = 0; i < 4; ++i) {
        const QByteArray n(fields[i].name);
        // In a descriptor the name starts at byte 0, the type is at 32 and the length at 33. The
        // unused rest of the name stays zero from the initial fill.
        h.replace(68 + 48 * i, n.size(), n);
        h[68 + 48 * i + 32] = fields[i].type;
        h[68 + 48 * i + 33] = char(fields[i].len);
    }
    h[h.size() - 1] = 0x0D;
    auto beDouble = [](double d) {
        quint64 bits = std::bit_cast<quint64>(d);
        // For values from zero up the sign bit is set; for negative ones all bits are inverted.
        // Compared as bytes the results then sort like the numbers: 1.5 starts with BF F8, and
        // -0.25, which is BF D0 as a double, with 40 2F.
        bits = d >= 0 ? bits | (quint64(1) << 63) : ~bits;
        QByteArray b(8, '\0');
        for (int i = 0; i < 8; ++i)
            b[i] = char(bits >> (56 - 8 * i));
        return b;
    };
    QByteArray data = h;
    // The leading space is the mark of a record that is not deleted, followed by six bytes of
    // text. The integer 5 has its sign bit flipped to 80 00 00 05, and needs an explicit length
    // because of its zero bytes.
    data += QByteArray(" abc   ") + QByteArray("\x80\x00\x00\x05", 4) + beDouble(1.5) + "20240229";
    // The integer -2 is FF FF FF FE, with the sign bit flipped 7F FF FF FE. Eight blanks make an
    // empty date, which must read as null.
    data += QByteArray(" xyz   ") + QByteArray("\x7f\xff\xff\xfe", 4) + beDouble(-0.25) + "        ";
    data += '\x1A';
    TempDir dir;
    auto t = dbase::openTable(dir.write(QStringLiteral("seven.dbf"), data));
    EXPECT_EQ(t->level(), 7);
    EXPECT_TRUE(t->isReadOnly());
    EXPECT_EQ(t->fields()[0].name, QStringLiteral("LONGNAME_FIELD"));
    t->readRecord(1);
    EXPECT_EQ(t->value(0).toString(), QStringLiteral("abc"));
    EXPECT_EQ(t->value(1).toLongLong(), 5);
    EXPECT_DOUBLE_EQ(t->value(2).toDouble(), 1.5);
    EXPECT_EQ(t->value(3).toDate(), QDate(2024, 2, 29));
    t->readRecord(2);
    EXPECT_EQ(t->value(1).toLongLong(), -2);
    EXPECT_DOUBLE_EQ(t->value(2).toDouble(), -0.25);
    EXPECT_TRUE(t->isNull(3));
}

TEST(DbaseIndexFile, HeaderFlagsAndLayout)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("lay.dbf"));
    dbase::createTable(path, sampleFields(),
                       {{QStringLiteral("NAME"), {}, {QStringLiteral("NAME")}},
                        {QStringLiteral("QTY"), {}, {QStringLiteral("QTY")}, true, true}});
    const QByteArray dbf = testsupport::readAll(path);
    EXPECT_EQ(quint8(dbf[0]), 0x8B);            // dBase IV with memo
    EXPECT_EQ(quint8(dbf[28]), 0x01);           // production index flag
    EXPECT_EQ(quint8(dbf[32 + 31]), 0x01);      // NAME has a tag
    EXPECT_EQ(quint8(dbf[32 + 32 + 31]), 0x00); // AMOUNT has none
    const QByteArray mdx = testsupport::readAll(dir.file(QStringLiteral("lay.mdx")));
    // The fixed offsets below reach up to byte 607, so a file that is too short must end the test
    // before they are read.
    ASSERT_GE(mdx.size(), 2048);
    const uchar *m = reinterpret_cast<const uchar *>(mdx.constData());
    EXPECT_EQ(m[0], 2);
    EXPECT_EQ(mdx.mid(4, 3), QByteArray("LAY"));
    // Two pages of 512 bytes make the block of 1024 checked on the next line. Positions inside the
    // file are still counted in pages of 512.
    EXPECT_EQ(m[20] | m[21] << 8, 2);    // pages per block
    EXPECT_EQ(m[22] | m[23] << 8, 1024); // block size
    EXPECT_EQ(m[24], 1);                 // production index
    EXPECT_EQ(m[25], 0x30);
    EXPECT_EQ(m[26], 0x20);
    EXPECT_EQ(m[28] | m[29] << 8, 2); // tags in use
    // The tag table begins at 544 and an entry has 32 bytes, so the second tag is at 576. The name
    // sits at byte 4 of an entry and the key type at byte 20.
    EXPECT_EQ(mdx.mid(544 + 4, 4), QByteArray("NAME"));
    EXPECT_EQ(char(m[544 + 20]), 'C');
    EXPECT_EQ(mdx.mid(576 + 4, 3), QByteArray("QTY"));
    EXPECT_EQ(char(m[576 + 20]), 'N');
    EXPECT_EQ(m[576 + 15] & 0x48, 0x48); // descending and unique
    // The first four bytes of a tag entry are the page number of the tag's own header, low byte
    // first. Times 512 it gives the offset in the file.
    const quint32 qtyHeader = m[576] | m[577] << 8 | m[578] << 16 | quint32(m[579]) << 24;
    const uchar *th = m + qtyHeader * 512;
    EXPECT_EQ(th[12] | th[13] << 8, 12); // numeric keys are 12-byte BCD
    EXPECT_EQ(th[18] | th[19] << 8, 16); // key item: 4 + 12
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(th + 24)), QByteArray("QTY"));
    EXPECT_EQ(m[32] | m[33] << 8 | m[34] << 16, mdx.size() / 512); // pages in file
}

// A changed memo goes to new blocks even where it would fit in its old ones: the record written
// after it is what makes it count (an unchanged memo keeps its blocks).
TEST_P(DbaseWriteLevels, ChangedMemoGoesToNewBlocksUnchangedKeepsItsOwn)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("m.dbf"));
    dbase::createTable(path, sampleFields(), {}, {.level = GetParam()});
    auto t = dbase::openTable(path, {.exclusive = true});
    t->appendRecord(row(QStringLiteral("a"), 1, 1, {}, {}, QString(700, QLatin1Char('a'))));
    t->appendRecord(row(QStringLiteral("b"), 1, 1, {}, {}, QStringLiteral("second")));
    t->flush();
    // The size of the .dbt shows whether new blocks were taken, since memo text that goes to new
    // blocks makes the file longer.
    const qint64 size = QFileInfo(dir.file(QStringLiteral("m.dbt"))).size();
    t->writeRecord(2, row(QStringLiteral("b"), 1, 1, {}, {}, QStringLiteral("second")));
    t->flush();
    EXPECT_EQ(QFileInfo(dir.file(QStringLiteral("m.dbt"))).size(), size); // unchanged: same blocks
    // 600 characters need two blocks, as the 700 before them did, so the old place would have been
    // large enough. A driver that reused it would leave the size as it was and fail the next
    // check.
    t->writeRecord(1, row(QStringLiteral("a"), 1, 1, {}, {}, QString(600, QLatin1Char('b'))));
    t->flush();
    const qint64 grown = QFileInfo(dir.file(QStringLiteral("m.dbt"))).size();
    EXPECT_GT(grown, size); // new blocks at the end, though it fits in the old ones
    t->writeRecord(2, row(QStringLiteral("b"), 1, 1, {}, {}, QString(2000, QLatin1Char('c'))));
    t->flush();
    EXPECT_GT(QFileInfo(dir.file(QStringLiteral("m.dbt"))).size(), grown); // grew at the end
    t->readRecord(1);
    EXPECT_EQ(t->value(5).toString(), QString(600, QLatin1Char('b')));
    t->readRecord(2);
    EXPECT_EQ(t->value(5).toString(), QString(2000, QLatin1Char('c')));
    t->writeRecord(2, row(QStringLiteral("b"), 1, 1, {}, {}, QVariant()));
    t->readRecord(2);
    EXPECT_TRUE(t->isNull(5));
}

// Memos of lengths around a block's end, each followed by another: dbfread, which reads a
// dBase IV memo up to its 0x1F end mark, reads each as written, a text that fills its blocks
// exactly too (the mark then takes a block of its own).
TEST_P(DbaseWriteLevels, MemosThatFillTheirBlocksExactlyAreReadByDbfreadAsWritten)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("e.dbf"));
    dbase::createTable(path, sampleFields(), {}, {.level = GetParam()});
    // A dBase IV memo has 8 bytes before its text, so 504 characters fill one 512-byte block and
    // 1016 fill two. The lengths on either side leave one byte free or run one byte over. The
    // single character at the end gives the 1017 memo a follower, so a missing end mark would show
    // there as well.
    const std::vector<int> lengths = {503, 504, 505, 1015, 1016, 1017, 1};
    QStringList notes;
    {
        auto t = dbase::openTable(path, {.exclusive = true});
        for (const int n : lengths) {
            QString text;
            for (int i = 0; i < n; ++i)
                text += QChar(u'a' + (i * 7 + n) % 26);
            notes << text;
            t->appendRecord(row(QStringLiteral("r%1").arg(n), 1, 1, {}, {}, text));
        }
        t->flush();
        // Our own reader is checked before the Python part, so this half of the test also runs
        // where dbfread is missing.
        for (int r = 1; r <= int(lengths.size()); ++r) {
            t->readRecord(r);
            EXPECT_EQ(t->value(5).toString(), notes[r - 1]) << lengths[size_t(r - 1)];
        }
    }
    if (!havePythonModule(QStringLiteral("dbfread")))
        GTEST_SKIP() << "python3-dbfread missing";
    const QString code = QStringLiteral("import sys, json\n"
                                        "t = dbfread.DBF(sys.argv[1], load=True, encoding='latin-1')\n"
                                        "print(json.dumps([r['NOTES'] for r in t.records]))\n");
    const QJsonArray read = QJsonDocument::fromJson(runPython(QStringLiteral("dbfread"), code, {path})).array();
    ASSERT_EQ(read.size(), qsizetype(lengths.size()));
    for (size_t i = 0; i < lengths.size(); ++i)
        EXPECT_EQ(read[qsizetype(i)].toString(), notes[qsizetype(i)]) << "a memo of " << lengths[i] << " characters";
}

TEST(DbaseWrite, CreateReplacesTableAndCompanions)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("r.dbf"));
    dbase::createTable(path, sampleFields(), {{QStringLiteral("NAME"), {}, {QStringLiteral("NAME")}}});
    // The table handle is a temporary that goes away at the end of the statement, which closes the
    // file before the creates below.
    dbase::openTable(path)->appendRecord(row(QStringLiteral("old"), 1, 1, {}, {}, QStringLiteral("memo")));
    // The .dbf, its .dbt for the memo field and its .mdx for the NAME tag.
    EXPECT_EQ(dbase::tableFiles(path).size(), 3);
    // an existing table stays unless replacing is asked for
    EXPECT_EQ(engineCode([&] { dbase::createTable(path, {{QStringLiteral("CODE"), 'C', 5, 0}}); }),
              dbierr::INVALIDFILENAME);
    EXPECT_EQ(dbase::openTable(path)->recordCount(), 1);
    const dbase::CreateOptions replacing{.replace = true};
    dbase::createTable(path, {{QStringLiteral("CODE"), 'C', 5, 0}}, {}, replacing);
    // The new table has neither memo nor index. The old companions must go, or they would later
    // pass for files of the new table.
    EXPECT_EQ(dbase::tableFiles(path), QStringList{path});
    auto t = dbase::openTable(path);
    EXPECT_EQ(t->recordCount(), 0);
    EXPECT_EQ(t->fields().size(), 1);
    EXPECT_TRUE(t->indexes().isEmpty());
    EXPECT_EQ(engineCode([&] {
                  dbase::createTable(path, {{QStringLiteral("CODE"), 'C', 5, 0}}, {}, replacing);
              }),
              dbierr::FILEBUSY); // open here
    t.reset();
    EXPECT_EQ(engineCode([&] {
                  dbase::createTable(path, {{QStringLiteral("1BAD"), 'C', 5, 0}}, {}, replacing);
              }),
              dbierr::INVALIDFLDDESC);
    EXPECT_EQ(engineCode([&] {
                  dbase::createTable(path, {{QStringLiteral("X"), 'Q', 5, 0}}, {}, replacing);
              }),
              dbierr::INVALIDFLDTYPE);
    EXPECT_EQ(
        engineCode([&] {
            // Field names are compared without regard to case, so "A" and "a" clash.
            dbase::createTable(path, {{QStringLiteral("A"), 'C', 5, 0}, {QStringLiteral("a"), 'N', 5, 0}}, {}, replacing);
        }),
        dbierr::NAMENOTUNIQUE);
}

// Records appended to a shared table are written through at once: another process reads them
// (count, numbers at the edges of their widths, full-width texts, dates) while the table is
// still open here, before any flush or close.
TEST(DbaseShared, AppendedRecordsAreReadByAnotherProcessBeforeClose)
{
    if (!havePythonModule(QStringLiteral("dbfread")))
        GTEST_SKIP() << "python3-dbfread missing";
    TempDir dir;
    const QString path = dir.file(QStringLiteral("shared.dbf"));
    // The widths are chosen so that the values below fill them: 9999999999 and -999999999 take all
    // ten places of ID, 999999999.99 and -99999999.99 all twelve of AMOUNT. The texts of eight
    // letters do the same for NAME.
    dbase::createTable(path, {{QStringLiteral("ID"), 'N', 10, 0},
                              {QStringLiteral("AMOUNT"), 'N', 12, 2},
                              {QStringLiteral("NAME"), 'C', 8, 0},
                              {QStringLiteral("BORN"), 'D', 8, 0}});
    auto t = dbase::openTable(path);
    ASSERT_FALSE(t->isExclusive());
    const QList<QVariantList> rows = {
        {qint64(9999999999), 999999999.99, QStringLiteral("ABCDEFGH"), QDate(2021, 3, 28)},
        {qint64(-999999999), -99999999.99, QStringLiteral("x"), QDate(1900, 1, 1)},
        {qint64(0), 0.01, QVariant(), QDate(9999, 12, 31)},
    };
    for (const QVariantList &r : rows)
        t->appendRecord(r);
    // No flush comes before this, and t stays open; what dbfread sees was put in the file by
    // appendRecord itself.
    const QJsonArray seen = dbfreadRecords(path, QStringLiteral("cp1252"));
    ASSERT_EQ(seen.size(), rows.size());
    const QJsonArray first = seen[0].toArray(), second = seen[1].toArray(), third = seen[2].toArray();
    EXPECT_EQ(first[0].toDouble(), 9999999999.0);
    EXPECT_EQ(first[1].toDouble(), 999999999.99);
    EXPECT_EQ(first[2].toString(), QStringLiteral("ABCDEFGH"));
    EXPECT_EQ(first[3].toString(), QStringLiteral("2021-03-28"));
    EXPECT_EQ(second[0].toDouble(), -999999999.0);
    EXPECT_EQ(second[1].toDouble(), -99999999.99);
    EXPECT_EQ(second[3].toString(), QStringLiteral("1900-01-01"));
    EXPECT_EQ(third[1].toDouble(), 0.01);
    EXPECT_EQ(third[3].toString(), QStringLiteral("9999-12-31"));
    // and our own second handle, as another user of the table
    auto other = dbase::openTable(path);
    ASSERT_EQ(other->recordCount(), 3);
    other->readRecord(1);
    EXPECT_EQ(other->value(0).toLongLong(), 9999999999);
    EXPECT_EQ(other->value(1).toDouble(), 999999999.99);
    other->readRecord(2);
    EXPECT_EQ(other->value(1).toDouble(), -99999999.99);
    // the other handle appends: this one sees it and numbers its next record after it
    EXPECT_EQ(other->appendRecord({qint64(4), 1.5, QStringLiteral("four"), QDate(2000, 2, 29)}), 4);
    // t has to notice the fourth record although it did not write it. A count kept from its own
    // last append would give this one number 4 and overwrite the other's.
    EXPECT_EQ(t->appendRecord({qint64(5), 2.5, QStringLiteral("five"), QDate(2000, 3, 1)}), 5);
    EXPECT_EQ(dbfreadRecords(path, QStringLiteral("cp1252")).size(), 5);
}

// ---------------------------------------------------------------------------------------------
// FoxPro memo files, code pages, formats that are not read

// FoxPro 2 and Visual FoxPro tables with their .fpt memo files, written by python3-dbf: every
// memo reads back as written; a missing or damaged memo file is an error naming it, never Null.
TEST(DbaseOtherLevels, FoxProMemoFilesWrittenByPythonDbf)
{
    if (!havePythonModule(QStringLiteral("dbf")))
        GTEST_SKIP() << "python3-dbf missing";
    const QString longMemo = QString(700, QLatin1Char('x')) + QStringLiteral(" end");
    // The same steps run for both dialects, since each has its own table type while the memos sit
    // in a .fpt for both.
    for (const char *kind : {"fp", "vfp"}) {
        SCOPED_TRACE(kind);
        TempDir dir;
        const QString path = dir.file(QStringLiteral("fox.dbf"));
        runPython(QStringLiteral("dbf"),
                  QStringLiteral("import sys\n"
                                 "t = dbf.Table(sys.argv[1], 'name C(10); notes M', dbf_type=sys.argv[2], "
                                 "codepage='cp1252')\n"
                                 "t.open(mode=dbf.READ_WRITE)\n"
                                 "t.append(('alpha', 'første notat'))\n"
                                 "t.append(('beta', ''))\n"
                                 "t.append(('gamma', sys.argv[3]))\n"
                                 "t.close()\n"),
                  {path, QLatin1String(kind), longMemo});
        const QString fpt = dir.file(QStringLiteral("fox.fpt"));
        ASSERT_TRUE(QFile::exists(fpt));
        {
            auto t = dbase::openTable(path, {.readOnly = true});
            ASSERT_EQ(t->recordCount(), 3);
            EXPECT_EQ(t->fields()[1].kind, FieldKind::Memo);
            t->readRecord(1);
            EXPECT_FALSE(t->isNull(1));
            EXPECT_EQ(t->value(1).toString(), QStringLiteral("første notat"));
            t->readRecord(2);
            // Accepts null as well as an empty string, since the memo was written without any
            // text.
            EXPECT_TRUE(t->value(1).toString().isEmpty());
            t->readRecord(3);
            EXPECT_EQ(t->value(1).toString(), longMemo);
        }
        // a memo file cut short: the long memo is an error, not a Null
        const QByteArray whole = testsupport::readAll(fpt);
        // The 704-character memo was written last, so a cut at the end of the file hits it and
        // spares the first memo, which must still read.
        truncateTo(fpt, whole.size() - 400);
        {
            auto t = dbase::openTable(path, {.readOnly = true});
            t->readRecord(1);
            EXPECT_EQ(t->value(1).toString(), QStringLiteral("første notat"));
            QString file;
            EXPECT_EQ(engineCode(
                          [&] {
                              t->readRecord(3);
                              t->value(1);
                          },
                          &file),
                      dbierr::MEMOCORRUPT);
            EXPECT_EQ(file, fpt);
        }
        // no memo file at all: the error names the memo file that is missing
        QFile::remove(fpt);
        // Caught by hand, not through engineCode, because the message is checked as well as the
        // code and the file. The error comes from the open itself, before any record is read.
        try {
            dbase::openTable(path, {.readOnly = true});
            ADD_FAILURE() << "expected the missing memo file";
        } catch (const EDBEngineError &e) {
            EXPECT_EQ(e.errorCode(), dbierr::BLOBFILEMISSING);
            EXPECT_EQ(e.fileName(), fpt);
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("fox.fpt"))) << e.what();
        }
    }
}

// A dBase II file is named as a format that is not read, not as a damaged header.
TEST(DbaseOtherLevels, DBaseTwoIsReportedAsNotSupported)
{
    TempDir dir;
    // version 2, 1 record, date, record length 11; 16-byte field descriptors from byte 8
    QByteArray b("\x02\x01\x00\x5a\x0c\x01\x0b\x00", 8);
    // Eleven bytes of name, the type, the length 10, two bytes of address and the decimals. The
    // explicit 16 keeps the zero bytes in.
    QByteArray field("NAME\0\0\0\0\0\0\0C\x0a\x00\x00\x00", 16);
    b += field;
    b += '\x0d';
    // A dBase II header has a fixed size: 8 bytes, room for 32 descriptors of 16 bytes, and the
    // terminator give 521, where the first record starts.
    b += QByteArray(521 - b.size(), '\0');
    b += " hello     ";
    const QString path = dir.write(QStringLiteral("old.dbf"), b);
    try {
        dbase::openTable(path, {.readOnly = true});
        ADD_FAILURE() << "expected an error";
    } catch (const EDBEngineError &e) {
        EXPECT_EQ(e.errorCode(), dbierr::NOTSUPPORTED);
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("dBase II"))) << e.what();
        EXPECT_EQ(e.fileName(), path);
    }
}

// Tables made here carry the language driver byte of their code page, so that another reader
// (dbfread, told nothing) decodes their texts; a text the page cannot hold is refused with the
// field and the page named, and nothing of the record is stored.
TEST(DbaseWrite, CodePageByteAndTextsThePageCannotHold)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("cp.dbf"));
    dbase::createTable(path, sampleFields());
    EXPECT_EQ(quint8(testsupport::readAll(path).at(29)), dbase::languageDriverOfCodePage(1252));
    {
        auto t = dbase::openTable(path);
        EXPECT_EQ(t->codePage(), 1252);
        t->appendRecord(row(QStringLiteral("Müller"), 1, 1, {}, {}, QStringLiteral("Grüße")));
        const QString cyrillic = QStringLiteral("Привет");
        // Tries the character field and the memo field in turn, because their texts go to
        // different files and each has to be checked against the code page.
        for (int field : {0, 5}) {
            SCOPED_TRACE(field);
            QVariantList values = row(QStringLiteral("Zoe"), 2, 2, {}, {}, QStringLiteral("ok"));
            values[field] = cyrillic;
            try {
                t->appendRecord(values);
                ADD_FAILURE() << "expected the code page error";
            } catch (const EDBEngineError &e) {
                const QString text = QString::fromUtf8(e.what());
                EXPECT_TRUE(text.contains(t->fields()[field].name)) << e.what();
                EXPECT_TRUE(text.contains(QStringLiteral("1252"))) << e.what();
            }
            // The refused append must leave no half-written record behind. The refused overwrite
            // below must keep the old name and the old memo, even though one of the two new texts
            // would have fitted.
            EXPECT_EQ(t->recordCount(), 1);
            EXPECT_THROW(t->writeRecord(1, values), EDBEngineError);
            t->readRecord(1);
            EXPECT_EQ(t->value(0).toString(), QStringLiteral("Müller"));
            EXPECT_EQ(t->value(5).toString(), QStringLiteral("Grüße"));
        }
    }
    if (!havePythonModule(QStringLiteral("dbfread")))
        GTEST_SKIP() << "python3-dbfread missing";
    const QByteArray out =
        runPython(QStringLiteral("dbfread"),
                  QStringLiteral("import sys\n"
                                 "t = dbfread.DBF(sys.argv[1], load=True)\n"
                                 "sys.stdout.buffer.write(t.records[0]['NAME'].encode('utf-8'))\n"),
                  {path});
    EXPECT_EQ(QString::fromUtf8(out), QStringLiteral("Müller"));
}

// Records read in any order come from the right place of the file: backwards from the last,
// across the read windows, and after another user appended at the end.
TEST(DbaseRead, RecordsInAnyOrderAcrossReadWindows)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("walk.dbf"));
    dbase::createTable(path, {{QStringLiteral("ID"), 'N', 8, 0}, {QStringLiteral("PAD"), 'C', 31, 0}});
    // A 64 KiB window takes 1638 records of 1 + 8 + 31 = 40 bytes, so 5000 of them reach into a
    // fourth window.
    constexpr int n = 5000; // 40-byte records: several 64 KiB windows
    {
        auto w = dbase::openTable(path, {.exclusive = true});
        for (int i = 1; i <= n; ++i)
            w->appendRecord({i, QStringLiteral("r%1").arg(i)});
    }
    auto t = dbase::openTable(path);
    int wrong = 0;
    for (int i = n; i >= 1; --i) {
        t->readRecord(i);
        // Mismatches are counted and checked once, so that a systematic error does not print
        // thousands of failures.
        wrong += t->value(0).toInt() != i;
    }
    // Takes one record near the end and one near the start by turns, so that far jumps in both
    // directions are covered, which the plain backward walk does not do.
    for (int i = 1; i <= n; i += 397) {
        t->readRecord(n + 1 - i);
        wrong += t->value(0).toInt() != n + 1 - i;
        t->readRecord(i);
        wrong += t->value(0).toInt() != i;
    }
    EXPECT_EQ(wrong, 0);
    auto other = dbase::openTable(path);
    other->appendRecord({n + 1, QStringLiteral("late")});
    EXPECT_EQ(t->refreshRecordCount(), n + 1);
    // Starts with the record the other handle added and stops at n - 299 = 4701, which is the
    // record the last check expects to be current.
    for (int i = n + 1; i > n - 300; --i) {
        t->readRecord(i);
        wrong += t->value(0).toInt() != i;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(t->value(1).toString(), QStringLiteral("r%1").arg(n - 299));
}

// ---------------------------------------------------------------------------------------------
// Numbers at the edges of their width

namespace
{
struct NumberCase {
    int width;
    int decimals;
    double value;
    const char *stored; // right-aligned in the field; nullptr: does not fit
};

// Written as printf's %.*f writes them, right-aligned, never as a negative zero; a value wider
// than its field is refused.
class DbaseNumberEdges : public ::testing::TestWithParam<NumberCase>
{
};
} // namespace

TEST_P(DbaseNumberEdges, StoredTextAndKey)
{
    const NumberCase c = GetParam();
    TempDir dir;
    const QString path = dir.file(QStringLiteral("n.dbf"));
    dbase::createTable(path, {{QStringLiteral("N"), 'N', c.width, c.decimals, FieldKind::Number}},
                       {{QStringLiteral("N"), {}, {QStringLiteral("N")}}});
    auto t = dbase::openTable(path, {.exclusive = true});
    if (!c.stored) {
        EXPECT_EQ(engineCode([&] { t->appendRecord({c.value}); }), dbierr::OUTOFRANGE);
        return;
    }
    t->appendRecord({c.value});
    // A second key, different from the values in the cases, so that the search at the end has to
    // pick the right record and cannot succeed merely because there is just one.
    t->appendRecord({1.0});
    t->flush();
    t.reset();
    const QByteArray file = testsupport::readAll(path);
    const int header = quint8(file[8]) | quint8(file[9]) << 8;
    // The extra 1 skips the deletion mark in front of the first field.
    const QByteArray field = file.mid(header + 1, c.width);
    const QByteArray expected = QByteArray(c.stored).rightJustified(c.width, ' ');
    EXPECT_EQ(field, expected);
    // the printf form the text follows
    char ref[64];
    std::snprintf(ref, sizeof ref, "%.*f", c.decimals, c.value);
    QByteArray refText(ref);
    // Drops the sign when nothing but zeros and the point follow it. "-0.00" has three zeros and
    // one point, four of its five characters, and so becomes "0.00"; "-9.99" keeps its sign.
    if (refText.startsWith('-') && refText.count('0') + refText.count('.') == refText.size() - 1)
        refText.remove(0, 1);
    EXPECT_EQ(field.trimmed(), refText);
    // the index key written to the file finds the record again after reopening
    auto r = dbase::openTable(path);
    auto cur = r->openIndex(QStringLiteral("N"));
    // Searches for the number the file holds, not the one passed in: 2.675 is stored as 2.67, and
    // that is the value of its key.
    EXPECT_TRUE(cur->seek({QByteArray(c.stored).toDouble()}, true));
    EXPECT_EQ(cur->recNo(), 1);
}

// 100.00 and -10.00 need six places where five exist. 0.125 and 0.375 lie exactly between two
// texts and go to the even digit, while 2.675 is slightly less than that in binary and gives 2.67.
// 9007199254740993 is 2^53 + 1, which a double cannot hold, so the even neighbour is stored.
INSTANTIATE_TEST_SUITE_P(
    Edges, DbaseNumberEdges,
    ::testing::Values(NumberCase{5, 2, 99.99, "99.99"}, NumberCase{5, 2, 100.0, nullptr},
                      NumberCase{5, 2, -9.99, "-9.99"}, NumberCase{5, 2, -10.0, nullptr},
                      NumberCase{5, 2, -0.001, "0.00"}, NumberCase{4, 0, -0.4, "0"},
                      NumberCase{6, 2, 0.125, "0.12"}, NumberCase{6, 2, 0.375, "0.38"},
                      NumberCase{6, 2, 2.675, "2.67"}, NumberCase{20, 0, 1e19, "10000000000000000000"},
                      NumberCase{20, 0, 1e20, nullptr}, NumberCase{19, 0, 9007199254740993.0, "9007199254740992"},
                      NumberCase{20, 18, 1.0 / 3, "0.333333333333333315"},
                      NumberCase{12, 10, 1e-10, "0.0000000001"}, NumberCase{10, 0, -123456789.0, "-123456789"}),
    [](const ::testing::TestParamInfo<NumberCase> &i) { return "Case" + std::to_string(i.index); });

// A record written back with the values it holds leaves the file as it was; a shared table's
// write goes to disk even when this user's copy of the record already holds those values, since
// another user may have changed the record since.
TEST(DbaseWrite, UnchangedRecordWrittenBackAndTheLastSharedWriterWins)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("t.dbf"));
    dbase::createTable(path, sampleFields(), {{QStringLiteral("NAME"), {}, {QStringLiteral("NAME")}}});
    {
        auto t = dbase::openTable(path, {.exclusive = true});
        t->appendRecord(row(QStringLiteral("one"), 1.5, 1, QDate(2020, 1, 1), true, QStringLiteral("memo")));
        t->appendRecord(row(QStringLiteral("two"), 2.5, 2, QDate(2020, 1, 2), false, {}));
        t->flush();
        const QByteArray before = testsupport::readAll(path);
        t->writeRecord(1, row(QStringLiteral("one"), 1.5, 1, QDate(2020, 1, 1), true, QStringLiteral("memo")));
        t->writeRecord(2, row(QStringLiteral("zwei"), 2.5, 2, QDate(2020, 1, 2), false, {}));
        t->flush();
        const QByteArray after = testsupport::readAll(path);
        ASSERT_EQ(after.size(), before.size());
        const int header = quint8(before[8]) | quint8(before[9]) << 8;
        const int len = quint8(before[10]) | quint8(before[11]) << 8;
        // Compares just the bytes of record 1, because record 2 was changed in between. They
        // include the memo's block number, so an unchanged memo must not have been moved.
        EXPECT_EQ(after.mid(header, len), before.mid(header, len));
        t->readRecord(2);
        EXPECT_EQ(t->value(0).toString(), QStringLiteral("zwei"));
        auto c = t->openIndex(QStringLiteral("NAME"));
        EXPECT_TRUE(c->seek({QStringLiteral("zwei")}, true));
        // The old key must leave the index when the record gets a new one, or a search would lead
        // to a record that no longer has that name.
        EXPECT_FALSE(c->seek({QStringLiteral("two")}, true));
    }
    // without an index, where a shared write goes straight to the file
    const QString plain = dir.file(QStringLiteral("plain.dbf"));
    dbase::createTable(plain, sampleFields());
    {
        auto t = dbase::openTable(plain, {.exclusive = true});
        t->appendRecord(row(QStringLiteral("one"), 1.5, 1, QDate(2020, 1, 1), true, QStringLiteral("memo")));
        t->flush();
    }
    auto a = dbase::openTable(plain);
    auto b = dbase::openTable(plain);
    // Gives a its own copy of the record, still with "one", before b changes the file.
    a->readRecord(1);
    EXPECT_EQ(a->value(0).toString(), QStringLiteral("one"));
    b->writeRecord(1, row(QStringLiteral("theirs"), 1.5, 1, QDate(2020, 1, 1), true, QStringLiteral("memo")));
    b->flush();
    // These values equal a's copy but not the file, which says "theirs" by now. A write skipped
    // because of the copy would leave the other user's text in place.
    a->writeRecord(1, row(QStringLiteral("one"), 1.5, 1, QDate(2020, 1, 1), true, QStringLiteral("memo")));
    a->flush();
    auto r = dbase::openTable(plain, {.readOnly = true});
    r->readRecord(1);
    EXPECT_EQ(r->value(0).toString(), QStringLiteral("one"));
}

// ---------------------------------------------------------------------------------------------
// The current record read in place

namespace
{
// Writes n records (ID = number, NAME = "R<number>") through an exclusive handle.
void fillNumbered(const QString &path, int n)
{
    // A record is 1 + 8 + 20 = 29 bytes; the window arithmetic in the tests below is built on that
    // number.
    dbase::createTable(path, {{QStringLiteral("ID"), 'N', 8, 0}, {QStringLiteral("NAME"), 'C', 20, 0}});
    auto t = dbase::openTable(path, {.exclusive = true});
    for (int i = 1; i <= n; ++i)
        t->appendRecord({qint64(i), QStringLiteral("R%1").arg(i)});
    t->flush();
}

// Reads the ID both as a QVariant and through rawValue, so the two ways into the record must
// agree. The text in where tells which step of the test a failure belongs to.
void expectRecord(const TableDriver &t, qint64 id, const QString &name, const char *where)
{
    EXPECT_EQ(t.value(0).toLongLong(), id) << where;
    EXPECT_EQ(t.value(1).toString(), name) << where;
    RawValue raw;
    ASSERT_TRUE(t.rawValue(0, raw)) << where;
    EXPECT_EQ(raw.kind, RawValue::Integer) << where;
    EXPECT_EQ(raw.i, id) << where;
}
} // namespace

// Records on both sides of every read-window edge read as written, and the current record keeps
// its values while the handle's writes of other records replace the window under it.
TEST(DbaseCurrentRecord, KeepsItsValuesAcrossReadWindowEdges)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("edges.dbf"));
    const int n = 9000; // 29-byte records: several 64 KB windows and a short tail
    fillNumbered(path, n);
    auto t = dbase::openTable(path);
    for (qint64 r = 1; r <= n; ++r) {
        t->readRecord(r);
        if (t->value(0).toLongLong() != r) {
            ADD_FAILURE() << "record " << r << " reads as " << t->value(0).toLongLong();
            // One wrong record usually means that those after it are wrong too, so the first is
            // enough.
            break;
        }
    }
    // Whole records in one window: 65536 / 29 = 2259. The chosen numbers lie on and beside its
    // multiples, where an error of one would show, and at both ends of the table.
    const qint64 per = 64 * 1024 / 29;
    for (const qint64 r : {qint64(1), per - 1, per, per + 1, 2 * per, qint64(n) - 1, qint64(n)}) {
        t->readRecord(r);
        // writes of records far away read them first, which moves the window
        for (const qint64 other : {qint64(n) - 2, qint64(2), per * 3 + 7})
            if (other != r)
                t->writeRecord(other, {qint64(other), QStringLiteral("R%1").arg(other)});
        expectRecord(*t, r, QStringLiteral("R%1").arg(r), "after other writes");
        EXPECT_FALSE(t->isDeleted());
        // Moves on to the following record, and from the last one back to record 1.
        t->readRecord(r % n + 1);
        expectRecord(*t, r % n + 1, QStringLiteral("R%1").arg(r % n + 1), "the next read");
    }
    // a deleted mark set on the current record is seen at once, in and out of the window
    t->readRecord(per + 1);
    t->setDeleted(per + 1, true);
    EXPECT_TRUE(t->isDeleted());
    // Steps to the neighbour and back, so the mark is seen once on the current record as set and
    // once as read again.
    t->readRecord(per);
    EXPECT_FALSE(t->isDeleted());
    t->readRecord(per + 1);
    EXPECT_TRUE(t->isDeleted());
    t->setDeleted(per + 1, false);
    EXPECT_FALSE(t->isDeleted());
    // an in-place write of the current record is its new content
    t->writeRecord(per + 1, {qint64(-5), QStringLiteral("changed")});
    expectRecord(*t, -5, QStringLiteral("changed"), "after a write");
}

// Another process changes the record this handle stands on: the handle keeps what it read until
// it reads the record again, after a refresh of the count too; then it reads the new values.
TEST(DbaseCurrentRecord, AnotherProcessWriteIsSeenAtTheNextRead)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("shared.dbf"));
    fillNumbered(path, 5000);
    auto t = dbase::openTable(path);
    t->readRecord(100);
    expectRecord(*t, 100, QStringLiteral("R100"), "before");
    // A real second process is used, so nothing in memory is shared and the change can reach this
    // handle through the file alone.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Starts as a failure and turns to 0 when all steps are done. The catch keeps an exception
        // from running on into the test framework inside the child.
        int rc = 1;
        try {
            auto other = dbase::openTable(path);
            other->writeRecord(100, {qint64(7777), QStringLiteral("theirs")});
            other->appendRecord({qint64(5001), QStringLiteral("R5001")});
            other->flush();
            rc = 0;
        } catch (...) {
        }
        // Leaves without running destructors or exit handlers, so the child neither closes the
        // inherited table handle nor finishes the test run a second time.
        _exit(rc);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    expectRecord(*t, 100, QStringLiteral("R100"), "kept after their write");
    // The refresh takes over the new count but must not replace the current record, which the next
    // check proves.
    EXPECT_EQ(t->refreshRecordCount(), 5001);
    expectRecord(*t, 100, QStringLiteral("R100"), "kept after the refresh");
    t->readRecord(5001);
    expectRecord(*t, 5001, QStringLiteral("R5001"), "their new record");
    // The record is read from the file again, not served from the window filled before the other
    // process wrote.
    t->readRecord(100);
    expectRecord(*t, 7777, QStringLiteral("theirs"), "read again");
    t->readRecord(101);
    expectRecord(*t, 101, QStringLiteral("R101"), "its neighbour");
}
