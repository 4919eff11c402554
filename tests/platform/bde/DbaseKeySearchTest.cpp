// The dBase driver's own key search (BulkAppend::bulkFind) finds the record the table's key
// search finds, for texts and numbers, with duplicate, deleted, blank and NUL-padded keys.
#include "platform/bde/BDEDataSet.h"
#include "platform/bde/BulkAppend.h"
#include "platform/bde/Table.h"
#include "platform/bde/dbase/DbfTable.h"
#include "support/TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace bde;
using testsupport::TempDir;

namespace
{

// One column type with its records and probes. Record numbers here are 1-based, so stored[0] is
// record 1, and deleted and nulPadded name records by that number, not by list index.
struct KeyCase {
    const char *name;
    FieldDesc key;
    int codePage;
    QVariantList stored;  // the key of each record (QVariant(): blank)
    QList<int> deleted;   // records that are deleted
    QList<int> nulPadded; // text records whose blanks become NULs on disk
    QVariantList probes;  // keys looked for
};

// Replaces the trailing blanks of the key field (the first) of record r with NULs.
void padWithNuls(const QString &path, int r)
{
    // Patches the file directly, so no table may hold it open, and an index built earlier does not
    // know of the change. The header length is the little-endian word at byte 8, the record length
    // the one at byte 10.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const QByteArray head = f.read(12);
    const int headerLen = quint8(head[8]) | quint8(head[9]) << 8;
    const int recordLen = quint8(head[10]) | quint8(head[11]) << 8;
    // The final 1 skips the deletion mark in front of the fields. With K C(6) and N N(4) a record
    // is 11 bytes, so the key of record 9 starts at headerLen + 89.
    const qint64 at = headerLen + qint64(r - 1) * recordLen + 1;
    ASSERT_TRUE(f.seek(at));
    // Six is the width of the text case's key; a case with another key width cannot use nulPadded
    // without changing this.
    QByteArray cell = f.read(6);
    // Stops at the first byte that is not a blank, so blanks inside a key stay: "ab" and four
    // blanks become "ab" and four NULs.
    for (qsizetype k = cell.size() - 1; k >= 0 && cell[k] == ' '; --k)
        cell[k] = '\0';
    ASSERT_TRUE(f.seek(at));
    ASSERT_EQ(f.write(cell), cell.size());
}

} // namespace

// Builds each case's table once, then puts every probe to both searches on the same open table,
// first exclusive and then shared. FindKey is the reference: the two must agree on whether the key
// is there and on which record is found.
TEST(DbaseKeySearch, TheDriverFindsWhatTheTablesKeySearchFinds)
{
    // The deleted records are the first of a run of duplicates, such as record 1 of the two "k1",
    // so a search that treats deleted records differently lands on another record. Record 9 is
    // padded with NULs while its duplicate, record 10, keeps its blanks.
    const QList<KeyCase> cases{
        {"text",
         {u"K"_qs, 'C', 6, 0, FieldKind::String},
         1252,
         {u"k1"_qs, u"k1"_qs, u"k10"_qs, u"K1"_qs, u"Åb"_qs, QVariant(), u"k2"_qs, u"k2"_qs, u"ab"_qs, u"ab"_qs,
          u"a b"_qs, u"zz"_qs},
         {1, 7},
         {9},
         {u"k1"_qs, u"k1 "_qs, u"K1"_qs, u"k"_qs, u"k10"_qs, u"Åb"_qs, u"Åc"_qs, u"k2"_qs, u"ab"_qs, u"a"_qs,
          u"a b"_qs, u"zz"_qs, u"zzz"_qs, u" k1"_qs, u"0"_qs}},
        {"text, DOS page",
         {u"K"_qs, 'C', 6, 0, FieldKind::String},
         850,
         {u"æble"_qs, u"Æble"_qs, u"øst"_qs, u"øst"_qs, u"ost"_qs},
         {3},
         {},
         {u"æble"_qs, u"Æble"_qs, u"øst"_qs, u"ost"_qs, u"øs"_qs, u"øST"_qs}},
        {"whole number",
         {u"K"_qs, 'N', 6, 0, FieldKind::Integer},
         1252,
         {7, 7, 70, -7, 0, QVariant(), 8, 99999, -99999},
         {1},
         {},
         {7, 70, -7, 0, 8, 9, 99999, -99999, 100000, 6}},
        {"decimal number",
         {u"K"_qs, 'N', 8, 2, FieldKind::Number},
         1252,
         {1.5, 1.5, 2.25, -1.5, 0.1, 0.0, QVariant(), 99999.99},
         {1},
         {},
         {1.5, 2.25, -1.5, 0.1, 0.0, 0.2, 99999.99, 3}},
        {"floating number",
         {u"K"_qs, 'F', 10, 3, FieldKind::Float},
         1252,
         {0.001, 1e5, -2.5, 2.5, 2.5},
         {4},
         {},
         {0.001, 100000, -2.5, 2.5, 1}},
    };
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const QString path = dir.file(u"t.dbf"_qs);
        dbase::CreateOptions o;
        o.level = 4;
        o.codePage = c.codePage;
        dbase::createTable(path, {c.key, {u"N"_qs, 'N', 4, 0, FieldKind::Integer}}, {{u"K"_qs, u"K"_qs, {u"K"_qs}}}, o);
        {
            auto t = dbase::openTable(path, {.exclusive = true});
            for (int i = 0; i < c.stored.size(); ++i)
                t->appendRecord({c.stored[i], i + 1});
            for (const int r : c.deleted)
                t->setDeleted(r, true);
            t->flush();
        }
        // The index was built while the keys still ended in blanks, so it is rebuilt from the
        // patched bytes before either search uses it.
        if (!c.nulPadded.isEmpty()) {
            for (const int r : c.nulPadded)
                padWithNuls(path, r);
            auto t = dbase::openTable(path, {.exclusive = true});
            t->rebuildIndexes({});
        }
        for (const bool exclusive : {true, false}) {
            SCOPED_TRACE(exclusive ? "exclusive" : "shared");
            TTable table;
            table.SetTableName(path);
            table.SetExclusive(exclusive);
            table.Open();
            table.SetIndexName(u"K"_qs);
            auto *bulk = dynamic_cast<BulkAppend *>(table.Driver());
            ASSERT_NE(bulk, nullptr);
            const db::TField *f = table.Fields()[0];
            int found = 0;
            for (const QVariant &p : c.probes) {
                // Both searches start from this one coerced key, so a probe such as the whole
                // number 3 against a decimal field reaches them as the field's own type.
                const db::Variant key = f->Coerce(TBDEDataSet::ToVariant(p, f->DataType()));
                const qint64 rn = bulk->bulkFind(u"K"_qs, TBDEDataSet::ToDriverValue(key, c.key.kind));
                // A negative result means the driver did not search at all, 0 that the key is
                // absent, and a positive one is the record number.
                ASSERT_GE(rn, 0) << p.toString().toStdString();
                const bool expected = table.FindKey({key});
                EXPECT_EQ(rn > 0, expected) << p.toString().toStdString();
                if (expected)
                    EXPECT_EQ(TTable::BookmarkOf(rn), table.GetBookmark()) << p.toString().toStdString();
                found += rn > 0 ? 1 : 0;
                // Moves the cursor off the record FindKey reached, so each probe starts from the
                // same place.
                table.First();
            }
            // most probes are there, some are not
            EXPECT_GT(found, 0);
            EXPECT_LT(found, c.probes.size());
        }
    }
}

// The answer -1 tells the caller to use the table's own search, which differs from 0 for a key
// that was looked for and is absent.
TEST(DbaseKeySearch, KeysTheDriverDoesNotSearchAreLeftToTheTable)
{
    TempDir dir;
    const QString path = dir.file(u"t.dbf"_qs);
    dbase::createTable(path,
                       {{u"K"_qs, 'C', 6, 0, FieldKind::String}, {u"D"_qs, 'D', 8, 0, FieldKind::Date}},
                       {{u"K"_qs, u"K"_qs, {u"K"_qs}}, {u"UK"_qs, u"UPPER(K)"_qs, {u"K"_qs}, false, false, false, true},
                        {u"D"_qs, u"DTOS(D)"_qs, {u"D"_qs}}});
    {
        auto t = dbase::openTable(path, {.exclusive = true});
        t->appendRecord({u"ab"_qs, QDate(2020, 1, 2)});
        t->flush();
    }
    auto t = dbase::openTable(path);
    auto *bulk = dynamic_cast<BulkAppend *>(t.get());
    ASSERT_NE(bulk, nullptr);
    // The plain key is found as record 1, which shows that the refusals below come from the tag or
    // the key and not from an empty index.
    EXPECT_EQ(bulk->bulkFind(u"K"_qs, u"ab"_qs), 1);
    EXPECT_EQ(bulk->bulkFind(u"UK"_qs, u"AB"_qs), -1);        // an upper-case key
    EXPECT_EQ(bulk->bulkFind(u"D"_qs, QDate(2020, 1, 2)), -1); // a date key
    EXPECT_EQ(bulk->bulkFind(u"NONE"_qs, u"ab"_qs), -1);
    EXPECT_EQ(bulk->bulkFind(u"K"_qs, QVariant()), -1);        // no key
    EXPECT_EQ(bulk->bulkFind(u"K"_qs, u""_qs), -1);
}
