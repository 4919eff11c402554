// Restructuring of dBase tables with memos and production index tags: the records before and
// after (read by our driver and by dbfread), the backups, the tags made from the new columns,
// and a failure injected at each step.
#include "editor/DBaseModifyTable.h"

#include "EditorFixtures.h"
#include "core/Wexutils.h"
#include "platform/bde/Table.h"
#include "platform/bde/dbase/DbfTable.h"
#include "platform/bde/dbase/FileSwap.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/rtl/SysUtils.h"
#include "support/SmallDisk.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <iostream>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace edtest;

namespace
{

// Builds a small dBase table, has ApplyDBaseChanges restructure it, and compares the files,
// records and tags with what was there before. The fixture makes the table, reads its records,
// opens it exclusively and loads its columns into a list; a test edits that list, applies it,
// closes the table and reads the files again through the driver. Failures are brought about in
// three ways: an exception thrown from the step hook, a SIGKILL in a child process run from this
// same executable, and a disk with too little room. The step hook outlives the call that uses it,
// so it has to be cleared after use.
struct Row {
    QString code, name;
    int qty;
    double price;
    QDate made;
    QString notes;
    bool ok;
};

// The rows hold the values most easily lost in a copy: a memo of 660 characters (55 repeated 12
// times), a record with no name, date or memo, a negative number, a leap day and a memo with a
// line break in it.
const QList<Row> rows = {
    {u"A1"_qs, u"Bolt"_qs, 12, 1.25, QDate(2024, 3, 1), u"a memo that is longer than one block of the memo file, "_qs.repeated(12), true},
    {u"B2"_qs, QString(), 0, 0, QDate(), QString(), false},
    {u"C3"_qs, u"Nut"_qs, -4, 99.5, QDate(1999, 12, 31), u"short"_qs, true},
    {u"D4"_qs, u"Washer"_qs, 7, 0.1, QDate(2000, 2, 29), u"line one\r\nline two"_qs, false},
};

// Creates the table with a tag on CODE and one on NAME, fills it from rows in order, so that
// rows[r] is record r + 1, and returns the path of the closed table.
QString makeParts(const TempDir &dir)
{
    auto table = createDbf(dir, u"PARTS.DBF"_qs,
                           {{u"CODE"_qs, db::ftString, 10},
                            {u"NAME"_qs, db::ftString, 20},
                            {u"QTY"_qs, db::ftInteger, 6},
                            {u"PRICE"_qs, db::ftFloat, 10, 2, 'N'},
                            {u"MADE"_qs, db::ftDate},
                            {u"NOTES"_qs, db::ftMemo},
                            {u"OK"_qs, db::ftBoolean}},
                           {u"CODE"_qs, u"NAME"_qs});
    bde::TTable &t = *table;
    for (const Row &r : rows) {
        t.Append();
        t.FieldByName(u"CODE"_qs)->SetAsString(r.code);
        // An empty name, date or memo is not assigned at all, so the field stays as Append left
        // it; B2 takes this way for all three.
        if (!r.name.isEmpty())
            t.FieldByName(u"NAME"_qs)->SetAsString(r.name);
        t.FieldByName(u"QTY"_qs)->SetAsInteger(r.qty);
        t.FieldByName(u"PRICE"_qs)->SetAsFloat(r.price);
        if (r.made.isValid())
            t.FieldByName(u"MADE"_qs)->SetValue(db::Variant(r.made));
        if (!r.notes.isEmpty())
            t.FieldByName(u"NOTES"_qs)->SetAsString(r.notes);
        t.FieldByName(u"OK"_qs)->SetAsBoolean(r.ok);
        t.Post();
    }
    // Closed before the path is handed out, since callers go on to open the same table
    // exclusively.
    t.Close();
    return dir.file(u"PARTS.DBF"_qs);
}

// name -> value of every record, as our driver reads the file
QList<QVariantMap> records(const QString &path)
{
    QList<QVariantMap> out;
    auto t = bde::dbase::openTable(path, {.readOnly = true});
    // Record numbers start at 1. Walking them by number gives the physical order whatever index
    // exists, and value() refers to the record read last, so readRecord comes first.
    for (qint64 r = 1; r <= t->recordCount(); ++r) {
        t->readRecord(r);
        QVariantMap m;
        for (int f = 0; f < t->fields().size(); ++f)
            m[t->fields()[f].name] = t->value(f);
        out << m;
    }
    return out;
}

QStringList tags(const QString &path)
{
    QStringList out;
    auto t = bde::dbase::openTable(path, {.readOnly = true});
    // Each tag becomes its name, a colon and its fields, for example "CODE:CODE"; fields of a
    // longer key would be joined by a plus sign. The order is the driver's, so callers sort before
    // they compare.
    for (const bde::IndexDesc &d : t->indexes())
        out << d.name + u':' + d.fields.join(u'+');
    return out;
}

QString python()
{
    return QFile::exists(u"/usr/bin/python3"_qs) ? u"/usr/bin/python3"_qs : u"python3"_qs;
}

// The records as dbfread gives them (null for missing files or module).
std::optional<QJsonArray> dbfread(const QString &path)
{
    QProcess p;
    // The path goes in as sys.argv[1] and not into the script text, so it needs no quoting. Dates
    // are turned into ISO text because JSON has no date type.
    p.start(python(), {u"-c"_qs, u"import sys, json, datetime, dbfread\n"
                                 "t = dbfread.DBF(sys.argv[1], encoding='cp1252', load=True)\n"
                                 "def conv(v):\n"
                                 "    if isinstance(v, (datetime.date, datetime.datetime)): return v.isoformat()\n"
                                 "    return v\n"
                                 "print(json.dumps([{k: conv(v) for k, v in r.items()} for r in t.records]))\n"_qs,
                       path});
    // Without the module the result is nullopt and the caller leaves the comparison out. Another
    // error, a timeout or a Python that does not start counts as a test failure, and the empty
    // array returned then fails the caller's size check too.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        const QByteArray err = p.readAllStandardError();
        if (err.contains("No module named"))
            return std::nullopt;
        ADD_FAILURE() << "dbfread failed: " << err.toStdString();
        return QJsonArray();
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).array();
}

QMap<QString, QByteArray> folderBytes(const QString &folder)
{
    QMap<QString, QByteArray> out;
    // Keyed by bare file name, so that contents can be looked up as "PARTS.DBF"; .ini files are
    // left out.
    for (const QString &f : QDir(folder).entryList(QDir::Files))
        if (!f.endsWith(u".ini"_qs))
            out[f] = testsupport::readAll(QDir(folder).filePath(f));
    return out;
}

// NAME becomes TITLE (indexed as NAME was), CODE widens, QTY goes, NOTES moves to the front, a
// new column EXTRA comes at the end.
void changeColumns(TDBFieldList &l)
{
    // Only Name changes. The stored name remains NAME, which is what ties the new column to its
    // old data.
    l[l.IndexOfFieldName(u"NAME"_qs)]->Name = u"TITLE"_qs;
    l[l.IndexOfFieldName(u"CODE"_qs)]->Width = 12;
    l.Delete(l.IndexOfFieldName(u"QTY"_qs));
    // This is a swap and not a shift. After the deletion the order is CODE, TITLE, PRICE, MADE,
    // NOTES, OK; afterwards it is NOTES, TITLE, PRICE, MADE, CODE, OK, so CODE moves as well.
    l.Exchange(0, l.IndexOfFieldName(u"NOTES"_qs));
    // The added column is given no stored name, so there is no old column to fill it from and it
    // comes out empty in every record.
    auto added = std::make_unique<TDBField>();
    added->Name = u"EXTRA"_qs;
    added->datatype = db::ftString;
    added->Width = 5;
    added->IsIndex = true;
    l.Add(std::move(added));
}

// Members are destroyed from the last to the first: the table goes before the connection it points
// to, and the folder goes after both, when its files are no longer in use.
struct DBaseRestructure : ::testing::Test {
    void SetUp() override
    {
        loadEnglishTexts();
        path = makeParts(dir);
        // Read while nothing else has the table open; the exclusive open below would stand in the
        // way of a second reader.
        beforeRecords = records(path);
        c = openConnection(path);
        table = std::make_unique<TwexTable>(nullptr, c.get());
        table->SetTableName(u"PARTS.DBF"_qs);
        // Exclusive has to be set before Open, as it decides how the files are opened.
        table->SetExclusive(true);
        table->Open();
        list.LoadFromTable(table.get());
    }
    // An ASSERT that fails leaves a test at once, with its hook still set and holding references
    // to locals that are gone. Clearing it here keeps the next test from calling it.
    void TearDown() override { SetRestructureStepHook({}); }
    int at(const QString &name) { return list.IndexOfFieldName(name); }
    void change(TDBFieldList &l) { changeColumns(l); }

    wex::gui::ScriptedAnswers unexpected;
    TempDir dir;
    QString path;
    std::unique_ptr<TwexDBConnection> c;
    std::unique_ptr<TwexTable> table;
    TDBFieldList list;
    QList<QVariantMap> beforeRecords;
};

TEST_F(DBaseRestructure, RecordsMemosAndTagsCarryOver)
{
    const auto before = folderBytes(dir.path());
    wex::gui::ScriptedAnswers answers;
    answers.answer(1); // yes, QTY may go
    change(list);
    ASSERT_EQ(ApplyDBaseChanges(table.get(), list, true, false, nullptr), arDone);
    ASSERT_EQ(answers.asked().size(), 1);
    EXPECT_EQ(answers.asked()[0].text, rtl::Format(LangText(200), u"QTY"_qs));
    // The table comes back open but no longer exclusive, so a caller that wants to restructure
    // again must close it and ask for exclusive use once more.
    EXPECT_TRUE(table->Active());
    EXPECT_FALSE(table->Exclusive());

    // backups of all three files, as they were before the change
    for (const char *ext : {"DBF", "DBT", "MDX"}) {
        const QString original = u"PARTS."_qs + QLatin1String(ext);
        // A backup keeps the base name and puts a tilde before the extension: PARTS.DBF is saved
        // as PARTS.~DBF.
        const QString backup = u"PARTS.~"_qs + QLatin1String(ext);
        ASSERT_TRUE(before.contains(original)) << ext;
        EXPECT_EQ(testsupport::readAll(dir.file(backup)), before[original]) << ext;
    }
    EXPECT_EQ(QDir(dir.path()).entryList({u"_WEX*"_qs}, QDir::Files), QStringList()) << "no temporary files left";

    // The files are now read directly through the driver, so the table lets go of them first.
    table->Close();
    const auto after = records(path);
    ASSERT_EQ(after.size(), rows.size());
    for (int r = 0; r < rows.size(); ++r) {
        SCOPED_TRACE(r);
        // QMap gives its keys sorted, so this list is alphabetical. It proves which columns exist,
        // not the order they are stored in.
        EXPECT_EQ(after[r].keys(), (QStringList{u"CODE"_qs, u"EXTRA"_qs, u"MADE"_qs, u"NOTES"_qs, u"OK"_qs,
                                                u"PRICE"_qs, u"TITLE"_qs}));
        for (const QString &name : {u"CODE"_qs, u"MADE"_qs, u"NOTES"_qs, u"OK"_qs, u"PRICE"_qs})
            EXPECT_EQ(after[r][name], beforeRecords[r][name]) << name.toStdString();
        EXPECT_EQ(after[r][u"TITLE"_qs], beforeRecords[r][u"NAME"_qs]);
        // An invalid value means the field is empty, as opposed to holding a zero or some text.
        EXPECT_FALSE(after[r][u"EXTRA"_qs].isValid());
    }
    EXPECT_EQ(after[0][u"NOTES"_qs].toString(), rows[0].notes);
    EXPECT_EQ(after[2][u"PRICE"_qs].toDouble(), 99.5);

    auto t = bde::dbase::openTable(path, {.readOnly = true});
    EXPECT_EQ(t->fields()[t->fieldIndex(u"CODE"_qs)].size, 12);
    EXPECT_EQ(t->fields()[t->fieldIndex(u"PRICE"_qs)].decimals, 2) << "a number keeps its decimals";
    EXPECT_EQ(t->fields()[t->fieldIndex(u"NOTES"_qs)].type, 'M');
    t.reset();
    QStringList made = tags(path);
    made.sort();
    EXPECT_EQ(made, (QStringList{u"CODE:CODE"_qs, u"EXTRA:EXTRA"_qs, u"TITLE:TITLE"_qs}))
        << "tags come from the new columns, none from the old names";

    // A second reader, independent of our driver, guards against an error that the driver would
    // make alike in writing and reading. Where dbfread is not installed the block is passed over.
    if (const auto read = dbfread(path)) {
        ASSERT_EQ(read->size(), rows.size());
        for (int r = 0; r < rows.size(); ++r) {
            const QJsonObject o = (*read)[r].toObject();
            EXPECT_EQ(o[u"CODE"_qs].toString(), rows[r].code);
            EXPECT_EQ(o[u"TITLE"_qs].toString(), rows[r].name);
            // Only the beginning has to match, so extra text after the memo does not fail the
            // test.
            EXPECT_EQ(o[u"NOTES"_qs].toString().startsWith(rows[r].notes), true) << r;
            EXPECT_NEAR(o[u"PRICE"_qs].toDouble(), rows[r].price, 1e-9);
            EXPECT_EQ(o[u"OK"_qs].toBool(), rows[r].ok);
            if (rows[r].made.isValid())
                EXPECT_EQ(o[u"MADE"_qs].toString(), rows[r].made.toString(Qt::ISODate));
        }
    }
}

TEST_F(DBaseRestructure, DeclinedDeletionKeepsTheColumn)
{
    wex::gui::ScriptedAnswers answers;
    // Answer 2 refuses the question that answer 1 accepts in the test above. Refusing does not
    // cancel the restructure: it still ends with arDone, only with the column kept.
    answers.answer(2);
    list.Delete(at(u"QTY"_qs));
    ASSERT_EQ(ApplyDBaseChanges(table.get(), list, true, false, nullptr), arDone) << [&] { QString t; for (auto &m : answers.asked()) t += m.text + u'|'; return t.toStdString(); }();
    table->Close();
    const auto after = records(path);
    for (int r = 0; r < rows.size(); ++r)
        EXPECT_EQ(after[r][u"QTY"_qs].toInt(), rows[r].qty);
    auto t = bde::dbase::openTable(path, {.readOnly = true});
    // Columns count from 0: CODE is 0, NAME 1 and QTY 2, although the list passed in had no QTY
    // any more.
    EXPECT_EQ(t->fieldIndex(u"QTY"_qs), 2) << "back at its stored place";
}

TEST_F(DBaseRestructure, IndexFlagsAloneMakeNoCopyAndNoBackup)
{
    // One tag goes, one comes and CODE stays, so both removing and adding are seen beside a tag
    // that must be left alone.
    list[at(u"NAME"_qs)]->IsIndex = false;
    list[at(u"QTY"_qs)]->IsIndex = true;
    // The two flags are the other way round from the tests that change columns: false, true here
    // against true, false there.
    ASSERT_EQ(ApplyDBaseChanges(table.get(), list, false, true, nullptr), arDone);
    EXPECT_TRUE(table->Active());
    table->Close();
    EXPECT_EQ(records(path), beforeRecords);
    // The backup would be the trace of a table copy, so its absence shows that the tags were
    // changed in place.
    EXPECT_FALSE(QFile::exists(dir.file(u"PARTS.~DBF"_qs)));
    QStringList made = tags(path);
    made.sort();
    EXPECT_EQ(made, (QStringList{u"CODE:CODE"_qs, u"QTY:QTY"_qs}));
}

TEST_F(DBaseRestructure, TemporaryNameIsFixedAndFree)
{
    EXPECT_EQ(QFileInfo(DBaseTempTableName(dir.path())).fileName(), u"_WEXRST.DBF"_qs);
    // The name counts as taken when any file has its base name, here with another extension and in
    // lower case. The next candidate replaces the last letter by a digit, _WEXRST becoming
    // _WEXRS1, so the length stays the same.
    dir.write(u"_wexrst.mdx"_qs, "x");
    EXPECT_EQ(QFileInfo(DBaseTempTableName(dir.path())).fileName(), u"_WEXRS1.DBF"_qs);
}

TEST_F(DBaseRestructure, AFailureAtEachStepLeavesTheTableIntact)
{
    // A first run on a separate table only collects the names of the steps. The loop below then
    // fails each step that really occurs, and a step added to the restructuring is covered without
    // a change here.
    QStringList steps;
    {
        TempDir other;
        const QString p = makeParts(other);
        auto c2 = openConnection(p);
        TwexTable t(nullptr, c2.get());
        t.SetTableName(u"PARTS.DBF"_qs);
        t.SetExclusive(true);
        t.Open();
        TDBFieldList l;
        l.LoadFromTable(&t);
        change(l);
        SetRestructureStepHook([&](const QString &s) { steps << s; });
        wex::gui::ScriptedAnswers answers;
        // The fallback gives answer 1 to whatever is asked, since the number of questions differs
        // with the step that fails.
        answers.setFallback([](const wex::gui::MessageRequest &) { return wex::gui::MessageAnswer{1}; });
        ASSERT_EQ(ApplyDBaseChanges(&t, l, true, false, nullptr), arDone);
        SetRestructureStepHook({});
    }
    // Without this check a hook that is never called would leave steps empty, and the loop below
    // would pass without testing anything.
    for (const char *expected : {"create", "copy", "backup DBF", "backup DBT", "backup MDX", "replace DBT",
                                 "replace MDX", "replace DBF"})
        EXPECT_TRUE(steps.contains(QLatin1String(expected))) << expected << " in " << steps.join(u", "_qs).toStdString();

    QMap<QString, QByteArray> original;
    for (const QString &f : bde::dbase::tableFiles(path))
        original[QFileInfo(f).fileName()] = testsupport::readAll(f);
    // The data, memo and tag files; a file missing here would go unchecked in every round.
    ASSERT_EQ(original.size(), 3);
    for (const QString &failing : steps) {
        SCOPED_TRACE(failing.toStdString());
        // Each round starts with the original files and exclusive use, which a successful
        // restructure has given up.
        table->Close();
        table->SetExclusive(true);
        table->Open();
        // Loaded afresh each time, because changeColumns looks columns up by their original stored
        // names and an edited list would no longer have QTY.
        TDBFieldList l;
        l.LoadFromTable(table.get());
        change(l);
        // Throws at the chosen step alone; the others run normally, including those that clean up
        // or come later.
        SetRestructureStepHook([&](const QString &s) {
            if (s == failing)
                throw std::runtime_error("injected fault");
        });
        wex::gui::ScriptedAnswers answers;
        answers.setFallback([](const wex::gui::MessageRequest &) { return wex::gui::MessageAnswer{1}; });
        const TApplyResult result = ApplyDBaseChanges(table.get(), l, true, false, nullptr);
        SetRestructureStepHook({});
        // Steps named "index " and a tag are the exception to the rule that a failure keeps the
        // old table: the restructure goes through and only that tag is missing.
        if (failing.startsWith(u"index "_qs)) {
            // a tag that cannot be made is reported and the others are still made
            EXPECT_EQ(result, arDone);
            // mid(6) cuts off the six characters of "index ", so for "index TITLE" the message
            // must name TITLE.
            for (const auto &m : answers.asked())
                if (m.text.contains(u"injected"_qs))
                    EXPECT_TRUE(m.text.contains(failing.mid(6)));
            // put the original back for the next round
            for (auto it = original.cbegin(); it != original.cend(); ++it) {
                QFile f(dir.file(it.key()));
                ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
                f.write(it.value());
            }
            table->Close();
            // The files were really replaced in this round, so the checks for an untouched table
            // below do not apply.
            continue;
        }
        EXPECT_EQ(result, arFailed);
        // Either the text of the fault or the opening of message 225 counts as a report. The
        // message is cut at its first percent sign, since what follows depends on the values put
        // in.
        bool shown = false;
        for (const auto &m : answers.asked())
            shown = shown || m.text.contains(u"injected fault"_qs) || m.text == rtl::Format(LangText(225), QString(), QString()).left(8) ||
                    m.text.startsWith(LangText(225).section(u'%', 0, 0));
        EXPECT_TRUE(shown) << "the failure is reported";
        // Compared byte for byte and not record by record, so a rewritten header or tag file would
        // show as well.
        for (auto it = original.cbegin(); it != original.cend(); ++it)
            EXPECT_EQ(testsupport::readAll(dir.file(it.key())), it.value()) << it.key().toStdString();
        EXPECT_EQ(QDir(dir.path()).entryList({u"_WEX*"_qs}, QDir::Files), QStringList());
        EXPECT_TRUE(table->Active()) << "the table is open again";
        table->Close();
        EXPECT_EQ(records(path), beforeRecords);
    }
}


TEST_F(DBaseRestructure, KeepsThePhysicalOrderAndDeletedRecords)
{
    // shown in NAME order (B2 with no name first), record 3 deleted
    table->Close();
    // With this index the table is shown as B2 first, because an empty name sorts before the
    // others. A copy made in the shown order would make B2 record 1 in place of A1.
    table->SetIndexName(u"NAME"_qs);
    table->Open();
    {
        table->Dataset()->First();
        ASSERT_EQ(table->Dataset()->FieldByName(u"CODE"_qs)->AsString(), u"B2"_qs);
    }
    table->Close();
    {
        // The mark is set through the driver, which needs the table to itself, hence the Close
        // before and the Open after.
        auto raw = bde::dbase::openTable(path, {.exclusive = true});
        raw->setDeleted(3, true);
        raw->flush();
    }
    table->Open();
    wex::gui::ScriptedAnswers answers;
    answers.answer(1);
    change(list);
    ASSERT_EQ(ApplyDBaseChanges(table.get(), list, true, false, nullptr), arDone);
    table->Close();
    auto t = bde::dbase::openTable(path, {.readOnly = true});
    ASSERT_EQ(t->recordCount(), rows.size()) << "the deleted record is kept";
    for (int r = 0; r < rows.size(); ++r) {
        SCOPED_TRACE(r);
        t->readRecord(r + 1);
        EXPECT_EQ(t->value(t->fieldIndex(u"CODE"_qs)).toString(), rows[r].code) << "record numbers stay";
        EXPECT_EQ(t->value(t->fieldIndex(u"NOTES"_qs)).toString(), rows[r].notes) << "each memo stays with its record";
        // Row 2 counted from 0 is record 3, the one marked above; the mark must neither vanish nor
        // move to another record.
        EXPECT_EQ(t->isDeleted(), r == 2);
    }
}

// The restructuring is killed (SIGKILL) at every file step in turn; the table then opens, for
// anyone, either as it was or as it was meant to become, with every record, memo and one index
// entry per record, and nothing of the restructuring left in the folder.
TEST_F(DBaseRestructure, KilledAtEveryFileStepLeavesTheOldOrTheNewTable)
{
    table->Close();
    {
        auto raw = bde::dbase::openTable(path, {.exclusive = true});
        // The deleted record is part of the original files, so every round also shows whether the
        // mark survives.
        raw->setDeleted(2, true);
        raw->flush();
    }
    QMap<QString, QByteArray> original;
    for (const QString &f : bde::dbase::tableFiles(path))
        original[QFileInfo(f).fileName()] = testsupport::readAll(f);
    // Empties the folder before writing the original files, so that backups or half-made files of
    // one round cannot help or disturb the next.
    auto restore = [&] {
        for (const QString &f : QDir(dir.path()).entryList(QDir::Files))
            QFile::remove(dir.file(f));
        for (auto it = original.cbegin(); it != original.cend(); ++it)
            dir.write(it.key(), it.value());
    };
    // Reports through a reference because the ASSERT macros need a function that returns nothing.
    // The table is opened first and the folder examined last, so files that opening itself removes
    // do not count as left behind.
    auto expectWhole = [&](bool &changed) {
        auto t = bde::dbase::openTable(path);
        ASSERT_EQ(t->recordCount(), rows.size());
        // TITLE exists only in the new structure, so it tells which of the two tables was found
        // and which tags to expect.
        changed = t->fieldIndex(u"TITLE"_qs) >= 0;
        const int code = t->fieldIndex(u"CODE"_qs), notes = t->fieldIndex(u"NOTES"_qs);
        for (int r = 0; r < rows.size(); ++r) {
            t->readRecord(r + 1);
            EXPECT_EQ(t->value(code).toString(), rows[r].code) << r;
            EXPECT_EQ(t->value(notes).toString(), rows[r].notes) << r;
            EXPECT_EQ(t->isDeleted(), r == 1) << r;
        }
        const QStringList tagNames = changed ? QStringList{u"CODE"_qs, u"TITLE"_qs, u"EXTRA"_qs}
                                             : QStringList{u"CODE"_qs, u"NAME"_qs};
        EXPECT_EQ(t->indexes().size(), tagNames.size());
        for (const QString &tag : tagNames) {
            auto c = t->openIndex(tag);
            qint64 walked = 0;
            // Each successful next() counts one entry, so four records must give four; a lost or a
            // doubled entry changes the number. Deleted records have entries too.
            c->first();
            while (c->next())
                ++walked;
            EXPECT_EQ(walked, rows.size()) << tag.toStdString();
            // Each tag here has the name of the one field it is made from, so the tag name also
            // finds the field.
            const int field = t->fieldIndex(tag);
            for (int r = 1; r <= rows.size(); ++r) {
                t->readRecord(r);
                // The count alone would accept four entries with wrong keys, so each record's own
                // value is looked up as well.
                EXPECT_TRUE(c->seek({t->value(field)}, true)) << tag.toStdString() << " " << r;
            }
        }
        // The table is closed before the folder is listed, so that files it holds only while open
        // are gone. Backups are not among the patterns and may stay.
        t.reset();
        const QStringList left = QDir(dir.path()).entryList(
            {u"_WEX*"_qs, u"*.tmp"_qs, u"*.commit"_qs, u"*.rewrite"_qs}, QDir::Files);
        EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
    };
    int steps = 0;
    bool sawOld = false, sawNew = false;
    // The number of steps is not known beforehand. The loop goes on until a child ends by itself,
    // which means that its step number lies beyond the last step.
    for (int step = 1;; ++step) {
        // Keeps the loop from running for ever if the child never gets through.
        ASSERT_LT(step, 200);
        SCOPED_TRACE(step);
        restore();
        // a program of its own (this one, running the child test), so that it has its own event loop
        const QByteArray self = QFile::encodeName(QCoreApplication::applicationFilePath());
        // Made before the fork, so the child has little left to do but set its environment and
        // replace itself.
        const QByteArray table = path.toLocal8Bit(), at = QByteArray::number(step);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setenv("WEX_RESTRUCTURE_TABLE", table.constData(), 1);
            ::setenv("WEX_KILL_AT_STEP", at.constData(), 1);
            ::execl(self.constData(), self.constData(), "--gtest_filter=DBaseRestructureChild.Run", nullptr);
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Only SIGKILL counts as the intended end. A crash by another signal, a failed child test
        // or the 127 of an execl that did not work stops the test here.
        const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        ASSERT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
        bool changed = false;
        expectWhole(changed);
        (changed ? sawNew : sawOld) = true;
        // The first child that survives has done the whole restructure, so the table must be the
        // new one. If that happens at step 15, there were 14 steps to be killed at.
        if (!killed) {
            EXPECT_TRUE(changed);
            steps = step - 1;
            break;
        }
    }
    // Both outcomes must turn up, which shows that the kills fell on both sides of the point where
    // the new table takes over.
    EXPECT_TRUE(sawOld && sawNew);
    EXPECT_GE(steps, 10);
    std::cout << "restructure: killed at each of " << steps << " file steps, table whole every time\n";
}

// The child of the kill test above: restructures the table it is given and is killed at the step
// it is given. It runs only when that test starts it.
TEST(DBaseRestructureChild, Run)
{
    const QString path = qEnvironmentVariable("WEX_RESTRUCTURE_TABLE");
    // In an ordinary run of all tests the variable is unset and the test skips itself.
    if (path.isEmpty())
        GTEST_SKIP() << "started by the kill test only";
    loadEnglishTexts();
    // Set before the table is opened, so that it is in force for the whole restructure. With a
    // number past the last step the test runs to its end and exits with 0, which tells the parent
    // to stop.
    bde::dbase::setExitAtRewriteStep(qEnvironmentVariableIntValue("WEX_KILL_AT_STEP"));
    auto c = openConnection(path);
    TwexTable t(nullptr, c.get());
    t.SetTableName(QFileInfo(path).fileName());
    t.SetExclusive(true);
    t.Open();
    TDBFieldList l;
    l.LoadFromTable(&t);
    // The same change as in the other tests; the parent recognises the new table by the columns
    // made here.
    changeColumns(l);
    wex::gui::ScriptedAnswers yes;
    yes.setFallback([](const wex::gui::MessageRequest &) { return wex::gui::MessageAnswer{1}; });
    ASSERT_EQ(ApplyDBaseChanges(&t, l, true, false, nullptr), arDone);
}

// A restructure on a disk with room for the copied records but not for their indexes: the
// failure is said and the old table stays, with its index, and no new file is left behind.
TEST(DBaseRestructureFullDisk, IndexesThatCannotBeWrittenKeepTheOldTable)
{
    testsupport::SmallDisk disk(4 << 20);
    WEX_REQUIRE_SMALL_DISK(disk);
    {
        auto t = createDbf(disk.dir(), u"BIG.DBF"_qs, {{u"CODE"_qs, db::ftString, 10}, {u"NAME"_qs, db::ftString, 30}},
                           {u"CODE"_qs});
        t->Close();
        auto d = bde::dbase::openTable(disk.file(u"BIG.DBF"_qs), {.exclusive = true});
        // Keys run from K000000 to K019999 while the names count down. The ten-character keys
        // alone come to 200,000 bytes, enough to make the index large.
        for (int i = 0; i < 20000; ++i)
            d->appendRecord({QStringLiteral("K%1").arg(i, 6, 10, QLatin1Char('0')),
                             QStringLiteral("Name %1").arg(19999 - i)});
        d->flush();
    }
    const QString path = disk.file(u"BIG.DBF"_qs);
    QMap<QString, QByteArray> original;
    for (const QString &f : bde::dbase::tableFiles(path))
        original[QFileInfo(f).fileName()] = testsupport::readAll(f);
    // Only a data file and a tag file, as there is no memo column.
    ASSERT_EQ(original.size(), 2);
    auto c = openConnection(path);
    TwexTable table(nullptr, c.get());
    table.SetTableName(u"BIG.DBF"_qs);
    table.SetExclusive(true);
    table.Open();
    TDBFieldList l;
    l.LoadFromTable(&table);
    // A narrower column forces a real copy of the records; changed index flags alone would make
    // none.
    l[l.IndexOfFieldName(u"NAME"_qs)]->Width = 25;
    // the records fit beside the table, their index does not
    disk.leaveFree(QFileInfo(path).size() + 32 * 1024);
    wex::gui::ScriptedAnswers answers;
    answers.setFallback([](const wex::gui::MessageRequest &) { return wex::gui::MessageAnswer{1}; });
    const TApplyResult result = ApplyDBaseChanges(&table, l, true, false, nullptr);
    disk.leaveFree(-1);
    EXPECT_EQ(result, arFailed);
    // Returning arFailed is not enough: the user must also have been told that writing failed.
    bool said = false;
    for (const auto &m : answers.asked())
        said = said || m.text.contains(u"Write failure."_qs);
    EXPECT_TRUE(said) << (answers.asked().isEmpty() ? "nothing said" : answers.last().text.toStdString());
    table.Close();
    for (auto it = original.cbegin(); it != original.cend(); ++it)
        EXPECT_EQ(testsupport::readAll(disk.file(it.key())), it.value()) << it.key().toStdString();
    // Not even a backup may remain, since the old table was never replaced.
    EXPECT_EQ(QDir(disk.dir().path()).entryList({u"_WEX*"_qs, u"*.~*"_qs}, QDir::Files), QStringList());
}

} // namespace
