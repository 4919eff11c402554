// TTable over real dBase files made by the driver in temporary folders.
#include "platform/bde/Table.h"
#include "platform/bde/BatchWrites.h"
#include "platform/bde/Database.h"
#include "platform/bde/Session.h"
#include "platform/bde/dbase/DbfTable.h"
#include "platform/bde/paradox/ParadoxTable.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QMap>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace bde;
using namespace db;
using testsupport::TempDir;

namespace
{

// One row of the sample data. An empty name is not written as text: makeParts leaves the field
// unset, so the record's NAME reads back as null. The price is left out of the names and
// quantities the tests mostly search by.
struct Part {
    const char *name;
    int qty;
    double price;
};

// The position in the array plus one is the record number, and many tests below count on it: Bolt
// is record 2, nut 3, Pin 7. The values are chosen for edge cases: two rows without a name, "Bolt"
// as a prefix of "Bolt M8", a lower-case "nut" that sorts after the capitals, and distinct
// quantities with 6 and 8 missing. Changing a row means recomputing the expected orders, ranges
// and counts in the tests.
const Part kParts[] = {{"Screw", 10, 0.5}, {"Bolt", 4, 1.25},   {"nut", 7, 0.1},  {"", 1, 2},
                       {"Bolt M8", 2, 3},  {"Washer", 9, 0.05}, {"Pin", 3, 0.75}, {"", 5, 1}};

// PARTS.DBF: NAME C(10), QTY N(6), PRICE N(8,2), OK L, MADE D, NOTE M; indexes NAME and QTY.
std::unique_ptr<TTable> makeParts(const TempDir &dir, bool open = true)
{
    // The table is built from its field and index definitions alone, so they must be complete
    // before CreateTable. The records then go in through the dataset itself, one Append and Post
    // each. The caller owns the returned table; tests that only need the files on disk drop it at
    // once.
    auto t = std::make_unique<TTable>();
    t->Name = QStringLiteral("Table1");
    t->SetDatabaseName(dir.path());
    t->SetTableName(QStringLiteral("PARTS.DBF"));
    t->FieldDefs().Add(QStringLiteral("NAME"), ftString, 10);
    t->FieldDefs().Add(QStringLiteral("QTY"), ftInteger, 6);
    // Add gives back a reference to the new definition, used here to set what its arguments do not
    // cover. The decimals and the native type 'N' make the column N(8,2);
    // AChangeOfAReadOnlyTableIsRefusedNamingItsFile looks for that letter in the file header.
    TFieldDef &price = t->FieldDefs().Add(QStringLiteral("PRICE"), ftFloat, 8);
    price.Precision = 2;
    price.NativeType = 'N';
    t->FieldDefs().Add(QStringLiteral("OK"), ftBoolean);
    t->FieldDefs().Add(QStringLiteral("MADE"), ftDate);
    t->FieldDefs().Add(QStringLiteral("NOTE"), ftMemo);
    // Each index carries the name of its field, so the tests can select the same order by index
    // name or by field name.
    t->IndexDefs().Add(QStringLiteral("NAME"), QStringLiteral("NAME"));
    t->IndexDefs().Add(QStringLiteral("QTY"), QStringLiteral("QTY"));
    t->CreateTable();
    t->Open();
    int i = 0;
    for (const Part &p : kParts) {
        t->Append();
        // Skipping the assignment leaves the field null, which gives records 4 and 8 their missing
        // names.
        if (*p.name)
            t->FieldByName(QStringLiteral("NAME"))->SetAsString(QString::fromLatin1(p.name));
        t->FieldByName(QStringLiteral("QTY"))->SetAsInteger(p.qty);
        t->FieldByName(QStringLiteral("PRICE"))->SetAsFloat(p.price);
        // i counts from 0 while record numbers count from 1: record 2 has i = 1, so OK is false,
        // MADE is 2 January 2020 and NOTE is "note 1".
        t->FieldByName(QStringLiteral("OK"))->SetAsBoolean(i % 2 == 0);
        t->FieldByName(QStringLiteral("MADE"))->SetValue(QDate(2020, 1, 1 + i));
        t->FieldByName(QStringLiteral("NOTE"))->SetAsString(QStringLiteral("note %1").arg(i));
        t->Post();
        ++i;
    }
    // After the last Post the cursor stands on the newest record, so an open table is moved back
    // to the first one. A closed table lets the caller set exclusive or read-only before opening
    // it again.
    if (!open)
        t->Close();
    else
        t->First();
    return t;
}

// Joins one field of the records the dataset shows, in its current order, so an index, a range, a
// filter or hidden deleted records all show in the result. A null adds an empty piece: ",,Bolt" is
// two records without a name and then Bolt. One null record gives the same empty text as no
// record, so callers check the count as well where that matters. The cursor is left at the end.
QString walk(TTable &t, const char *field = "NAME")
{
    QStringList out;
    t.First();
    while (!t.Eof()) {
        out << t.FieldByName(QString::fromLatin1(field))->AsString();
        t.Next();
    }
    return out.join(QLatin1Char(','));
}

// Runs the operation and returns the code of the engine error it raises, or 0 when it raises none.
// Another standard exception, a plain dataset error for instance, counts as a test failure, so a
// check that only asks for a code other than 0 cannot pass by it.
int engineCode(const std::function<void()> &op)
{
    try {
        op();
    } catch (const EDBEngineError &e) {
        // Handlers are tried in order, so the engine error has to be caught ahead of the general
        // one below, which would otherwise take it and lose its code.
        return e.errorCode();
    } catch (const std::exception &e) {
        ADD_FAILURE() << "not an engine error: " << e.what();
        return -1;
    }
    return 0;
}

} // namespace

// Checks that the types asked for in the definitions come back from the created file, that values
// survive the round trip, and that Cancel and Post differ in what they leave behind.
TEST(TableBasics, CreateAppendReadBack)
{
    // Declared before the table, so it is destroyed after it: the table lets go of its files while
    // the folder object still exists.
    TempDir dir;
    auto t = makeParts(dir);
    EXPECT_EQ(t->RecordCount(), 8);
    struct F {
        const char *name;
        TFieldType type;
    } types[] = {{"NAME", ftString}, {"QTY", ftInteger}, {"PRICE", ftFloat},
                 {"OK", ftBoolean},  {"MADE", ftDate},   {"NOTE", ftMemo}};
    for (const F &f : types)
        EXPECT_EQ(t->FieldByName(QString::fromLatin1(f.name))->DataType(), f.type) << f.name;
    EXPECT_EQ(t->FieldByName(QStringLiteral("NAME"))->Size(), 10);
    EXPECT_EQ(walk(*t), QStringLiteral("Screw,Bolt,nut,,Bolt M8,Washer,Pin,"));
    t->First();
    // One step from the first record reaches Bolt, the second row of kParts; the values checked
    // next are the ones makeParts derives from i = 1.
    t->Next();
    EXPECT_EQ(t->RecNo(), 2);
    EXPECT_DOUBLE_EQ(t->FieldByName(QStringLiteral("PRICE"))->AsFloat(), 1.25);
    EXPECT_FALSE(t->FieldByName(QStringLiteral("OK"))->AsBoolean());
    EXPECT_EQ(t->FieldByName(QStringLiteral("MADE"))->AsDateTime().date(), QDate(2020, 1, 2));
    EXPECT_EQ(t->FieldByName(QStringLiteral("NOTE"))->AsString(), QStringLiteral("note 1"));
    EXPECT_TRUE(t->FieldByName(QStringLiteral("NAME"))->CanModify());
    t->Edit();
    t->FieldByName(QStringLiteral("NAME"))->SetAsString(QString()); // blank is no value in a table file
    EXPECT_TRUE(t->FieldByName(QStringLiteral("NAME"))->IsNull());
    // Drops the blank name; the check for "Bolt" at the end of the test would fail if it had
    // reached the file.
    t->Cancel();

    // An edit lands in place and survives reopening.
    t->Edit();
    t->FieldByName(QStringLiteral("NOTE"))->SetAsString(QStringLiteral("longer note text"));
    t->Post();
    // Closing and opening again makes the next read come from the stored table and not from the
    // edit's own buffers. The position is not kept over this, so the record is chosen again by its
    // number.
    t->Close();
    t->Open();
    t->SetRecNo(2);
    EXPECT_EQ(t->FieldByName(QStringLiteral("NOTE"))->AsString(), QStringLiteral("longer note text"));
    EXPECT_EQ(t->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Bolt"));
}

// Follows the choice of an index by name and by field, and checks that each switch, also a refused
// one, leaves the dataset on the record it was on.
TEST(TableIndexes, OrderNamesAndSwitchingKeepsTheRecord)
{
    TempDir dir;
    auto t = makeParts(dir);
    QStringList names;
    t->GetIndexNames(names);
    EXPECT_EQ(names, (QStringList{QStringLiteral("NAME"), QStringLiteral("QTY")}));
    // The field is asked for in lower case, so the search through the definitions must ignore
    // case.
    EXPECT_EQ(t->IndexDefs().GetIndexForFields(QStringLiteral("qty"), false)->Name, QStringLiteral("QTY"));
    t->SetIndexName(QStringLiteral("NAME"));
    // Keys compare by character code: the two missing names come first, "Bolt" comes ahead of the
    // longer "Bolt M8", and "nut" comes last because lower-case letters follow the capitals.
    EXPECT_EQ(walk(*t), QStringLiteral(",,Bolt,Bolt M8,Pin,Screw,Washer,nut"));
    // Choosing an order by field replaces one chosen by name, which is why IndexName is empty
    // afterwards. The two settings exclude each other.
    t->SetIndexFieldNames(QStringLiteral("QTY"));
    EXPECT_EQ(t->IndexName(), QString());
    EXPECT_EQ(walk(*t, "QTY"), QStringLiteral("1,2,3,4,5,7,9,10"));
    // The search is by NAME while the QTY order is active, so Locate does not depend on the
    // current index. Pin is the third record by quantity and the seventh by number, which makes
    // the switch below a real test of keeping the place.
    t->Locate(QStringLiteral("NAME"), Variant("Pin"), 0);
    t->SetIndexName(QString()); // back to record order, still on Pin
    EXPECT_EQ(t->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Pin"));
    EXPECT_EQ(t->RecNo(), 7);
    // Both refusals, an unknown index name and a field without an index, must leave the order and
    // the record as they were; the two checks after them prove it.
    EXPECT_THROW(t->SetIndexName(QStringLiteral("NOPE")), EDatabaseError);
    EXPECT_THROW(t->SetIndexFieldNames(QStringLiteral("PRICE")), EDatabaseError);
    EXPECT_EQ(t->IndexName(), QString());
    EXPECT_EQ(t->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Pin"));
}

// Searches by key depend on the active index: it decides which field the values are compared with
// and which record counts as nearest.
TEST(TableKeys, FindKeyFindNearestAndGotoKey)
{
    TempDir dir;
    auto t = makeParts(dir);
    EXPECT_THROW(t->FindKey({Variant("Bolt")}), EDatabaseError); // no index
    t->SetIndexName(QStringLiteral("NAME"));
    // The rows run in order on one table and build on each other. A failed search expects the
    // record of the row above it: "Bol" stays on "Bolt M8", and "Nut" stays on "nut", which also
    // shows that the search respects case.
    struct Case {
        const char *key;
        bool found;
        const char *at;
    } cases[] = {
        {"Bolt", true, "Bolt"},                                  // the whole key, not "Bolt M8"
        {"Bolt M8", true, "Bolt M8"}, {"Bol", false, "Bolt M8"}, // a missing key leaves the record
        {"nut", true, "nut"},         {"Nut", false, "nut"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(t->FindKey({Variant(c.key)}), c.found);
        EXPECT_EQ(t->FieldByName(QStringLiteral("NAME"))->AsString(), QString::fromLatin1(c.at));
    }
    // No name starts with "C"; the first key not below it is "Pin", since "Bolt M8" sorts before
    // "C".
    t->FindNearest({Variant("C")});
    EXPECT_EQ(t->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Pin"));
    t->FindNearest({Variant("zzz")}); // beyond every key: the last record
    EXPECT_EQ(t->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("nut"));

    // In this state an assignment to a field fills the search key and not the record. GotoKey then
    // searches with it and returns the dataset to browsing, so no Post or Cancel is needed.
    t->SetKey();
    EXPECT_EQ(t->State(), dsSetKey);
    t->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Washer"));
    EXPECT_TRUE(t->GotoKey());
    EXPECT_EQ(t->State(), dsBrowse);
    EXPECT_EQ(t->FieldByName(QStringLiteral("QTY"))->AsInteger(), 9);

    t->SetIndexName(QStringLiteral("QTY"));
    // The key is given as text while the index holds numbers, so the value must be converted to
    // the field's type before the comparison.
    EXPECT_TRUE(t->FindKey({Variant(QStringLiteral("7"))}));
    EXPECT_EQ(t->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("nut"));
    // Quantity 1 belongs to record 4, one of the two without a name, so a null NAME proves that
    // the cursor moved there.
    EXPECT_TRUE(t->Locate(QStringLiteral("QTY"), Variant(1), 0));
    EXPECT_TRUE(t->FieldByName(QStringLiteral("NAME"))->IsNull());
    // back on the first index, its keys are the names again
    t->SetIndexName(QStringLiteral("NAME"));
    // "7" was found a moment ago by quantity. Here it must fail, because the search now compares
    // with names and no part is called "7".
    EXPECT_FALSE(t->FindKey({Variant(QStringLiteral("7"))}));
    EXPECT_TRUE(t->FindKey({Variant("Pin")}));
    EXPECT_EQ(t->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Pin"));
}

// Checks ranges over the NAME index: both bounds belong to the range, a null bound stands below
// every name, and the count, the walk and the last record agree with one another.
TEST(TableRanges, BoundsIncludingNull)
{
    TempDir dir;
    auto t = makeParts(dir);
    EXPECT_THROW(t->SetRange({Variant("A")}, {Variant("B")}), EDatabaseError);
    t->SetIndexName(QStringLiteral("NAME"));
    // expect is the text walk gives and count the number of records. The count is needed beside
    // the text: the range holding only the two nulls gives ",", and an empty range gives "".
    // "Boltzzzzzz" as the end takes in "Bolt M8", because a blank sorts before "z".
    struct Case {
        VariantList start, end;
        const char *expect;
        int count;
    } cases[] = {
        {{Variant("Bolt")}, {Variant("Boltzzzzzz")}, "Bolt,Bolt M8", 2},
        {{Variant("Bolt")}, {Variant("Bolt")}, "Bolt", 1},
        {{Variant::Null()}, {Variant::Null()}, ",", 2}, // only the records without a name
        {{Variant::Null()}, {Variant("C")}, ",,Bolt,Bolt M8", 4},
        {{Variant("P")}, {Variant("Szzz")}, "Pin,Screw", 2},
        {{Variant("x")}, {Variant("y")}, "", 0},
    };
    for (const Case &c : cases) {
        // Each range replaces the one before without a CancelRange in between.
        t->SetRange(c.start, c.end);
        EXPECT_TRUE(t->RangeActive());
        EXPECT_EQ(walk(*t), QString::fromLatin1(c.expect));
        EXPECT_EQ(t->RecordCount(), c.count);
        t->Last();
        // The last piece of the expected text is the name of the last record in the range. For ","
        // that piece is empty, which matches the null name read as text.
        if (c.count > 0)
            EXPECT_EQ(t->FieldByName(QStringLiteral("NAME"))->AsString(),
                      QString::fromLatin1(c.expect).section(QLatin1Char(','), -1));
        else
            EXPECT_TRUE(t->IsEmpty());
    }
    // Leaves the cursor on "Screw", the last record between the bounds, so that the next step can
    // show it staying there when the records around it come back.
    t->SetRange({Variant("P")}, {Variant("Szzz")});
    t->Last();
    t->CancelRange(); // keeps the record
    EXPECT_FALSE(t->RangeActive());
    EXPECT_EQ(t->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Screw"));
    EXPECT_EQ(walk(*t), QStringLiteral(",,Bolt,Bolt M8,Pin,Screw,Washer,nut"));

    // SetRangeStart / SetRangeEnd / ApplyRange through the key buffers.
    t->SetRangeStart();
    t->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("S"));
    // The field assignments go to the start key until this call and to the end key after it, so
    // the order of these calls decides which bound gets which value.
    t->SetRangeEnd();
    t->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Z"));
    // Nothing is limited until this call. "S" to "Z" takes in "Screw" and "Washer" but not "nut",
    // whose lower-case letter sorts after "Z".
    t->ApplyRange();
    EXPECT_EQ(walk(*t), QStringLiteral("Screw,Washer"));
    // A filter on top of a range.
    t->SetFilter(QStringLiteral("QTY > 9"));
    // Range and filter both have to let a record through. The range leaves Screw with 10 and
    // Washer with 9, and the filter wants more than 9, so only Screw remains.
    t->SetFiltered(true);
    EXPECT_EQ(walk(*t), QStringLiteral("Screw"));
}

// A dBase delete only marks the record, and the test follows one record through delete, showing,
// undelete and hiding, then does a delete in index order.
TEST(TableCursorServices, SoftDeleteViewUndeleteAndCounts)
{
    TempDir dir;
    auto t = makeParts(dir);
    EXPECT_EQ(t->RecordNumbering(), rnDBase);
    // Without an index and with nothing deleted, the record number equals the physical position,
    // so this is the third row of kParts.
    t->SetRecNo(3); // nut
    EXPECT_EQ(t->GetRecordProps().iPhyRecNum, 3);
    t->Delete();
    EXPECT_EQ(t->RecNo(), 4);            // the next record
    EXPECT_EQ(t->QuickRecordCount(), 8); // the header counts deleted records
    // The exact count leaves out the hidden record, 8 - 1 = 7, and so agrees with what walk can
    // reach.
    EXPECT_EQ(t->ExactRecordCount(), 7);
    EXPECT_EQ(walk(*t), QStringLiteral("Screw,Bolt,,Bolt M8,Washer,Pin,"));
    // The setting is followed by a Refresh before anything is counted or positioned, here and on
    // the way back. With the view on, the marked record counts again and can be reached under its
    // old number 3.
    t->SetShowDeleted(true);
    t->Refresh();
    EXPECT_EQ(t->ExactRecordCount(), 8);
    t->SetRecNo(3);
    EXPECT_TRUE(t->GetRecordProps().bDeleteFlag);
    t->UndeleteRecord();
    t->Refresh();
    EXPECT_FALSE(t->GetRecordProps().bDeleteFlag);
    t->SetShowDeleted(false);
    t->Refresh();
    EXPECT_EQ(t->ExactRecordCount(), 8);
    // Deleted records stay hidden in index order too.
    t->SetIndexName(QStringLiteral("NAME"));
    // The delete then moves on in index order, from "Pin" to "Screw". In record order the next one
    // would have been record 8, which has no name.
    t->FindKey({Variant("Pin")});
    t->Delete();
    EXPECT_EQ(t->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Screw"));
    // The search must also pass over the deleted record, though a moment ago the same key found
    // it.
    EXPECT_FALSE(t->FindKey({Variant("Pin")}));
    EXPECT_EQ(walk(*t), QStringLiteral(",,Bolt,Bolt M8,Screw,Washer,nut"));
}

// The record being edited undeleted by the same user: the post that follows is no change by
// another user, and writes the typing onto the undeleted record.
TEST(TableCursorServices, UndeletingTheRecordInEditLetsItsPostThrough)
{
    TempDir dir;
    auto t = makeParts(dir);
    ASSERT_FALSE(t->Exclusive()) << "the edit compares only on a shared table";
    // With deleted records shown, record 3 stays reachable after the delete below and can be put
    // into edit while it is marked.
    t->SetShowDeleted(true);
    t->Refresh();
    t->SetRecNo(3);
    t->Delete();
    // Position again by number, so that the test does not depend on where the delete left the
    // cursor.
    t->SetRecNo(3);
    ASSERT_TRUE(t->GetRecordProps().bDeleteFlag);
    // The order is the point here: the edit begins on the marked record, the undelete changes that
    // record in the table while the typing is pending, and only then comes the post.
    t->Edit();
    t->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Typed"));
    t->UndeleteRecord();
    EXPECT_NO_THROW(t->Post());
    // Read the record afresh, so that the two checks see what the table holds and not what the
    // edit left in memory.
    t->Refresh();
    t->SetRecNo(3);
    EXPECT_FALSE(t->GetRecordProps().bDeleteFlag);
    EXPECT_EQ(t->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Typed"));
}

// Asking for record properties without a current record is an engine error, and the code tells the
// two situations apart: an empty table reports its beginning, an append not yet posted reports the
// end.
TEST(TableCursorServices, RecordPropsAtTheEnds)
{
    TempDir dir;
    auto t = makeParts(dir, false);
    // Set while the table is closed, which is why makeParts is asked not to leave it open.
    t->SetExclusive(true);
    t->Open();
    t->EmptyTable();
    EXPECT_TRUE(t->IsEmpty());
    EXPECT_EQ(engineCode([&] { t->GetRecordProps(); }), dbierr::BOF);
    t->Append();
    EXPECT_EQ(engineCode([&] { t->GetRecordProps(); }), dbierr::EOF_);
    t->Cancel();
}

// Packing removes deleted records for good and renumbers the rest, so the test checks who may do
// it, that it can be stopped without loss, and that the index fits the new numbers afterwards.
TEST(TableCursorServices, PackNeedsExclusiveAndReportsProgress)
{
    TempDir dir;
    auto t = makeParts(dir);
    t->SetRecNo(2);
    t->Delete();
    // Still the old number: a delete only marks the record, so deleting record 2 does not shift
    // record 5.
    t->SetRecNo(5);
    t->Delete();
    EXPECT_EQ(engineCode([&] { t->PackTable(); }), dbierr::NEEDEXCLACCESS);
    t->Close();
    t->SetExclusive(true);
    t->Open();
    // A second user cannot open the table now.
    TTable other;
    other.SetDatabaseName(dir.path());
    other.SetTableName(QStringLiteral("parts.dbf")); // found without regard to case
    EXPECT_EQ(engineCode([&] { other.Open(); }), dbierr::FILEBUSY);

    QList<int> percents;
    // The callback is registered for this one table and holds a reference to the local list, so it
    // must be taken off again before the list goes out of scope.
    Session().RegisterProgressCallback(t.get(), [&](int p, const QString &) {
        percents << p;
        return cbrABORT; // the first report stops the pack
    });
    EXPECT_EQ(engineCode([&] { t->PackTable(); }), dbierr::ABORTED);
    EXPECT_FALSE(percents.isEmpty());
    // Still 8, since this count includes deleted records: both marked ones are in the file after
    // the aborted pack.
    EXPECT_EQ(t->QuickRecordCount(), 8); // nothing changed

    percents.clear();
    // Registering again for the same table replaces the callback that aborts; otherwise this pack
    // would stop as the first one did.
    Session().RegisterProgressCallback(t.get(), [&](int p, const QString &) {
        percents << p;
        return cbrCONTINUE;
    });
    t->PackTable();
    Session().RegisterProgressCallback(t.get(), nullptr);
    EXPECT_FALSE(percents.isEmpty());
    // 8 records less the two marked ones. After the pack nothing is deleted any more, so the count
    // that includes deleted records has come down as well.
    EXPECT_EQ(t->QuickRecordCount(), 6);
    EXPECT_EQ(walk(*t), QStringLiteral("Screw,nut,,Washer,Pin,"));
    t->SetIndexName(QStringLiteral("NAME"));
    EXPECT_TRUE(t->FindKey({Variant("Washer")}));
    // Washer was record 6; records 2 and 5 before it are gone, which makes it 4. Finding it by key
    // shows that the index follows the new numbers.
    EXPECT_EQ(t->RecNo(), 4);
    t->RegenerateIndexes();
    EXPECT_EQ(walk(*t), QStringLiteral(",,Pin,Screw,Washer,nut"));
}

// Brings about one situation after another on a single table object and checks the engine code for
// each. The object is pointed at different files on the way, so the table name is set anew before
// each step that needs another file.
TEST(TableErrors, EngineCodesOfTheirSituations)
{
    TempDir dir;
    makeParts(dir, false);
    TTable t;
    t.SetDatabaseName(dir.path());
    t.SetTableName(QStringLiteral("PARTS.DBF"));
    QStringList fieldNames;
    t.GetFieldNames(fieldNames); // from the file while closed
    EXPECT_EQ(fieldNames.join(QLatin1Char(',')), QStringLiteral("NAME,QTY,PRICE,OK,MADE,NOTE"));
    // Start from an empty list, so that the field added below is the only one the following
    // CreateTable is given.
    t.FieldDefs().Clear();

    // 9987: a table name the engine refuses.
    t.SetTableName(QStringLiteral("BAD?NAME.DBF"));
    t.FieldDefs().Add(QStringLiteral("A"), ftString, 5);
    EXPECT_EQ(engineCode([&] { t.CreateTable(); }), dbierr::INVALIDFILENAME);

    // 10023: an index on a field that cannot be indexed.
    t.SetTableName(QStringLiteral("PARTS.DBF"));
    t.SetExclusive(true);
    t.Open();
    // NOTE is a memo, and its text cannot serve as an index key.
    EXPECT_EQ(engineCode([&] { t.AddIndex(QStringLiteral("NOTE"), QStringLiteral("NOTE"), 0); }),
              dbierr::INVALIDIDXDESC);
    // ... and an index that exists already.
    EXPECT_NE(engineCode([&] { t.AddIndex(QStringLiteral("NAME"), QStringLiteral("NAME"), 0); }), 0);
    // The other half of the check: an ordinary field takes a new index and gives it up again. The
    // definitions are updated from the table after each change, and the lookup in lower case shows
    // again that index names ignore case.
    t.AddIndex(QStringLiteral("PRICE"), QStringLiteral("PRICE"), 0);
    t.IndexDefs().Update();
    EXPECT_GE(t.IndexDefs().IndexOf(QStringLiteral("price")), 0);
    t.DeleteIndex(QStringLiteral("PRICE"));
    t.IndexDefs().Update();
    EXPECT_EQ(t.IndexDefs().IndexOf(QStringLiteral("price")), -1);
    t.Close();

    // A missing table names the file.
    t.SetTableName(QStringLiteral("NOTHERE.DBF"));
    try {
        t.Open();
        // Reached only if the missing table opens; it records a failure and leaves the test.
        FAIL();
    } catch (const EDBEngineError &e) {
        EXPECT_TRUE(e.fileName().contains(QStringLiteral("NOTHERE.DBF")));
    }
    t.SetTableName(QStringLiteral("PARTS.DBF"));
}

// A file without write permission must not open for writing silently: the plain open fails, and
// the caller has to ask for read-only.
TEST(TableErrors, WriteProtectedTableOpensOnlyReadOnly)
{
    TempDir dir;
    makeParts(dir, false);
    TTable t;
    t.SetDatabaseName(dir.path());
    t.SetTableName(QStringLiteral("PARTS.DBF"));
    // 10763: a write-protected table; opening it read-only works.
    const QString file = dir.file(QStringLiteral("PARTS.DBF"));
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::ReadUser);
    // Some users, root above all, may write a file whatever its permissions say. The open would
    // then succeed and the test would prove nothing, so the permissions are put back and the test
    // is skipped.
    if (QFileInfo(file).isWritable()) {
        QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        GTEST_SKIP() << "running as a user that can write anything";
    }
    EXPECT_EQ(engineCode([&] { t.Open(); }), dbierr::TABLEREADONLY);
    t.SetReadOnly(true);
    t.Open();
    EXPECT_FALSE(t.CanModify());
    EXPECT_THROW(t.Edit(), EDatabaseError);
    t.Close();
    // Give the file its write permission back, so that it is left as the skipped path above leaves
    // it.
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// A change of a dBase table that opens read-only (asked so, or held read-only by the driver
// for a field type it does not write) is refused naming the table's file.
TEST(TableOpening, AChangeOfAReadOnlyTableIsRefusedNamingItsFile)
{
    TempDir dir;
    makeParts(dir, false);
    const QString file = dir.file(QStringLiteral("PARTS.DBF"));
    // a field type the driver reads but does not write: the table opens read-only by itself
    QByteArray bytes = testsupport::readAll(file);
    // The offset steps over the 32 bytes at the start of the header and two field descriptors of
    // 32 bytes each, then 11 bytes into the third: 32 + 64 + 11 = 107. PRICE has to stay the third
    // field for this to hold; the check below catches a shifted layout.
    const int priceType = 32 + 2 * 32 + 11; // the third field's type letter: N(8,2) as a binary double
    ASSERT_EQ(bytes[priceType], 'N');
    bytes[priceType] = 'O';
    dir.write(QStringLiteral("TYPED.DBF"), bytes);
    // The memo texts and the indexes live in files of their own beside the table and are found by
    // its name, so the copy needs both under the new name.
    QFile::copy(dir.file(QStringLiteral("PARTS.DBT")), dir.file(QStringLiteral("TYPED.DBT")));
    QFile::copy(dir.file(QStringLiteral("PARTS.MDX")), dir.file(QStringLiteral("TYPED.MDX")));
    struct Case {
        QString table;
        bool askedReadOnly;
    } cases[] = {{QStringLiteral("PARTS.DBF"), true}, {QStringLiteral("TYPED.DBF"), false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.table.toStdString());
        TTable t;
        t.SetDatabaseName(dir.path());
        t.SetTableName(c.table);
        t.SetReadOnly(c.askedReadOnly);
        t.Open();
        ASSERT_FALSE(t.CanModify());
        // Ask the driver for the path while the table is open, so that the message is compared
        // with the name the driver itself uses.
        const QString path = static_cast<TableDriver *>(t.Driver())->fileName();
        // The three ways to begin a change go through the same checks. The functions refer to the
        // table of this round and are used up before it is closed.
        for (const auto &change : std::vector<std::function<void()>>{[&] { t.Edit(); }, [&] { t.Append(); },
                                                                     [&] { t.Insert(); }}) {
            try {
                change();
                ADD_FAILURE() << "a change of a read-only table was let through";
            } catch (const EDatabaseError &e) {
                EXPECT_TRUE(e.Message().contains(QStringLiteral("Cannot modify a read-only dataset")))
                    << e.Message().toStdString();
                EXPECT_TRUE(e.Message().contains(path)) << e.Message().toStdString();
            }
            // The refusal must come before the state changes: a dataset left in edit or insert
            // would hold a change that can never be posted.
            EXPECT_EQ(t.State(), dsBrowse);
        }
        t.Close();
    }
}

// A path stored with a backslash and in other letter case must find the folder and file as they
// are spelled on disk: "DATA\parts.dbf" leads to "Data/PARTS.DBF".
TEST(TableOpening, StoredWindowsNamesAndCaseOfFoldersAndFiles)
{
    TempDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("Data"));
    {
        // This table object lives only inside the braces, so its files are released before the
        // second one opens them.
        TTable t;
        t.SetDatabaseName(dir.file(QStringLiteral("Data")));
        t.SetTableName(QStringLiteral("PARTS.DBF"));
        t.FieldDefs().Add(QStringLiteral("A"), ftString, 4);
        t.CreateTable();
    }
    TTable t;
    t.SetDatabaseName(dir.path());
    t.SetTableName(QStringLiteral("DATA\\parts.dbf"));
    // Checked before the open, so the name is resolved from the settings alone. The result has the
    // spelling on disk, not the one asked for.
    EXPECT_EQ(t.FullFileName(), dir.file(QStringLiteral("Data/PARTS.DBF")));
    t.Open();
    EXPECT_EQ(t.FieldCount(), 1);
}

// Takes one table through emptying, renaming and deleting, and checks that the files belonging to
// it go along each time.
TEST(TableMaintenance, EmptyRenameDeleteAndDuplicateFields)
{
    TempDir dir;
    auto t = makeParts(dir, false);
    t->SetExclusive(true);
    // Called here on a closed table; RecordPropsAtTheEnds does the same on an open one.
    t->EmptyTable();
    t->Open();
    EXPECT_TRUE(t->IsEmpty());
    t->Close();
    // The new name has no extension; the file and the TableName property both get ".DBF".
    t->RenameTable(QStringLiteral("ITEMS"));
    EXPECT_TRUE(QFile::exists(dir.file(QStringLiteral("ITEMS.DBF"))));
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("PARTS.DBF"))));
    EXPECT_EQ(t->TableName(), QStringLiteral("ITEMS.DBF"));
    t->Open();
    QStringList idx;
    t->GetIndexNames(idx);
    // The NAME and QTY indexes are still found after the rename, so the index file was renamed
    // with the table.
    EXPECT_EQ(idx.size(), 2);
    t->Close();
    t->DeleteTable();
    // Looks at the whole folder and not only at the table file, so a memo or index file left
    // behind would fail the check.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());

    // No table name is set: a repeated field name, also in other letter case, is refused when it
    // is added and not only when the table is created.
    TTable n;
    n.FieldDefs().Add(QStringLiteral("A"), ftString, 5);
    EXPECT_THROW(n.FieldDefs().Add(QStringLiteral("a"), ftString, 5), EDatabaseError);
}

// Without its index file a table asks the session's callback what to do. The three answers are run
// through: 2 gives up the open, 1 opens read-only, and 3 opens for writing with the index
// detached.
TEST(TableOpening, MissingProductionIndexAsksTheInputCallback)
{
    struct Case {
        int selection;
        bool opens, readOnly;
    } cases[] = {{2, false, false}, {1, true, true}, {3, true, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.selection);
        // A new folder and table for each answer, since answer 3 changes the table and the next
        // round needs it in its first state.
        TempDir dir;
        makeParts(dir, false);
        // The extension is removed in both spellings, as the file may carry either on a file
        // system that tells them apart; removing a name that does not exist does no harm.
        QFile::remove(dir.file(QStringLiteral("PARTS.MDX")));
        QFile::remove(dir.file(QStringLiteral("PARTS.mdx")));
        int asked = 0;
        // The function holds references to the counter and the case of this round, so it has to be
        // unregistered before the round ends. It answers through the descriptor and returns the
        // code that tells the caller to look there.
        Session().RegisterInputRequestCallback([&](CBInputDesc &d) {
            ++asked;
            EXPECT_EQ(d.eCbInputId, cbiMDXMISSING);
            d.iSelection = c.selection;
            return cbrCHKINPUT;
        });
        TTable t;
        t.SetDatabaseName(dir.path());
        // The name has no extension, so the table type set on the next line is what tells that a
        // dBase file is meant.
        t.SetTableName(QStringLiteral("PARTS"));
        t.SetTableType(ttDBase);
        bool opened = true;
        try {
            t.Open();
        } catch (const EDBEngineError &) {
            opened = false;
        }
        // Taken off ahead of the checks and the early continue, so that each way out of the round
        // leaves no callback behind.
        Session().RegisterInputRequestCallback(nullptr);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(opened, c.opens);
        if (!opened)
            continue;
        // Both tables that opened still give their records in record order, which needs no index;
        // they differ only in whether they can be changed.
        EXPECT_EQ(!t.CanModify(), c.readOnly);
        EXPECT_EQ(walk(t), QStringLiteral("Screw,Bolt,nut,,Bolt M8,Washer,Pin,"));
        t.Close();
        if (c.selection == 3)
            EXPECT_NO_THROW(t.Open()); // detached: no question any more
    }
}

// An answer marked to be saved is used for later opens too, so the callback runs once for two
// opens of the same table.
TEST(TableOpening, AKeptAnswerIsNotAskedAgain)
{
    TempDir dir;
    makeParts(dir, false);
    TTable other;
    other.SetDatabaseName(dir.path());
    other.SetTableName(QStringLiteral("PARTS.DBF"));
    other.Open();
    other.First();
    other.Close();
    // Only the table and its memo file are copied. The missing index file is what raises the
    // question when the copy is opened.
    QFile::copy(dir.file(QStringLiteral("PARTS.DBF")), dir.file(QStringLiteral("COPY.DBF")));
    QFile::copy(dir.file(QStringLiteral("PARTS.DBT")), dir.file(QStringLiteral("COPY.DBT")));
    int asked = 0;
    Session().RegisterInputRequestCallback([&](CBInputDesc &d) {
        ++asked;
        d.iSelection = 1;
        // This asks the session to keep the answer. The second round below gets the read-only
        // table from it without a call.
        d.bSave = true;
        return cbrCHKINPUT;
    });
    for (int i = 0; i < 2; ++i) {
        TTable t;
        t.SetDatabaseName(dir.path());
        t.SetTableName(QStringLiteral("COPY.DBF"));
        t.Open();
        EXPECT_FALSE(t.CanModify());
    }
    Session().RegisterInputRequestCallback(nullptr);
    // The session outlives this test, so the kept answer is cleared; later tests would otherwise
    // get it in place of their own callback.
    Session().ClearSavedInputAnswers();
    EXPECT_EQ(asked, 1);
}

// Two table objects stand for two users of the same file: what one appends, the other sees after a
// Refresh, without closing and opening.
TEST(TableSharing, RefreshSeesAnotherUsersAppend)
{
    TempDir dir;
    auto a = makeParts(dir);
    TTable b;
    b.SetDatabaseName(dir.path());
    b.SetTableName(QStringLiteral("PARTS.DBF"));
    b.Open();
    b.Append();
    b.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Extra"));
    b.Post();
    b.Close(); // appends reach the file at the latest when the writer closes
    a->Refresh();
    // No index is active, so the last record is the newest one in the file.
    a->Last();
    EXPECT_EQ(a->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Extra"));
    EXPECT_EQ(a->RecordCount(), 9);
}

// Reads existing dBase files from start to end instead of tables the driver has just made. memo
// tells whether at least one memo text must turn up; where it is false, none may.
TEST(TableFixtures, RealDbaseFilesOpenThroughTTable)
{
    WEX_REQUIRE_FIXTURES();
    struct Case {
        const char *file;
        bool memo;
    } cases[] = {
        {"dbase_03.dbf", false}, {"dbase_83.dbf", true}, {"dbase_8b.dbf", true}, {"cp1251.dbf", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        TTable t;
        // A full path serves as the table name here, and no database name is set.
        t.SetTableName(testsupport::fixture(QStringLiteral("dbase/") + QString::fromLatin1(c.file)));
        t.SetReadOnly(true);
        t.Open();
        EXPECT_GT(t.FieldCount(), 0);
        int n = 0;
        bool sawMemo = false;
        t.First();
        while (!t.Eof()) {
            for (int i = 0; i < t.FieldCount(); ++i) {
                TField *f = t.Fields()[i];
                // Each field of each record is read as text, so a value that cannot be read shows
                // up as an exception. The text itself is used only to find memos that are not
                // empty.
                const QString s = f->AsString();
                if (f->DataType() == ftMemo && !s.isEmpty())
                    sawMemo = true;
            }
            ++n;
            t.Next();
        }
        EXPECT_EQ(n, t.ExactRecordCount());
        // This count includes records marked as deleted, which the walk passes over, so it may be
        // larger than n but not smaller.
        EXPECT_LE(n, t.QuickRecordCount());
        EXPECT_EQ(sawMemo, c.memo);
        t.Close();
    }
}

// The same calls as on dBase tables, with the differences a Paradox table brings: records lie in
// key order, a delete is final, and a changed key moves its record.
TEST(TableParadox, SameTableClassOverTheParadoxDriver)
{
    TempDir dir;
    TTable t;
    t.SetDatabaseName(dir.path());
    t.SetTableName(QStringLiteral("CUST.DB"));
    t.FieldDefs().Add(QStringLiteral("ID"), ftInteger);
    t.FieldDefs().Add(QStringLiteral("NAME"), ftString, 20);
    // The primary key is declared as an index with an empty name and the ixPrimary option.
    t.IndexDefs().Add(QString(), QStringLiteral("ID"), ixPrimary);
    t.CreateTable();
    t.Open();
    EXPECT_EQ(t.RecordNumbering(), rnParadox);
    EXPECT_FALSE(t.SoftDeleteSupported());
    // The driver has no soft delete, so the request to show deleted records is refused with an
    // error instead of being ignored.
    EXPECT_EQ(engineCode([&] { t.SetShowDeleted(true); }), 12289);
    // The keys are given out of order on purpose, so the walk after reopening can only show 10,
    // 20, 30 if the key decides the order.
    for (int id : {30, 10, 20}) {
        t.Append();
        t.FieldByName(QStringLiteral("ID"))->SetAsInteger(id);
        t.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("n%1").arg(id));
        t.Post();
    }
    t.Close();
    t.Open();
    EXPECT_EQ(walk(t), QStringLiteral("n10,n20,n30")); // key order
    EXPECT_TRUE(t.Locate(QStringLiteral("ID"), Variant(20), 0));
    // The sequence number is the place in key order: 20 stands second behind 10, though it was
    // appended third.
    EXPECT_EQ(t.GetRecordProps().iSeqNum, 2);
    t.Delete();
    EXPECT_EQ(walk(t), QStringLiteral("n10,n30"));
    // A changed key moves the record; the dataset follows it.
    t.First();
    t.Edit();
    // The key goes from 10 to 40 and so past 30. With 20 deleted, two records are left and the
    // edited one becomes the second.
    t.FieldByName(QStringLiteral("ID"))->SetAsInteger(40);
    t.Post();
    EXPECT_EQ(t.FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("n10"));
    EXPECT_EQ(t.RecNo(), 2);
    EXPECT_EQ(walk(t), QStringLiteral("n30,n10"));
}

// A keyed Paradox table's primary index has no name: it is the active index while no other is
// named, so the key searches work on it as named, as by its field, and as after going back to
// no name; a table without a key has no index to search.
TEST(TableParadox, KeySearchesUseThePrimaryIndexWhileNoOtherIsNamed)
{
    TempDir dir;
    // Makes a closed table with the same four records, with or without a primary key, so the two
    // kinds differ in nothing but the key. The ids are out of order to tell key order from the
    // order of writing.
    auto make = [&](const QString &name, bool keyed) {
        auto t = std::make_unique<TTable>();
        t->SetDatabaseName(dir.path());
        t->SetTableName(name);
        t->FieldDefs().Add(QStringLiteral("ID"), ftInteger);
        t->FieldDefs().Add(QStringLiteral("NAME"), ftString, 20);
        if (keyed)
            t->IndexDefs().Add(QString(), QStringLiteral("ID"), ixPrimary);
        t->CreateTable();
        t->Open();
        for (int id : {30, 10, 40, 20}) {
            t->Append();
            t->FieldByName(QStringLiteral("ID"))->SetAsInteger(id);
            t->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("n%1").arg(id));
            t->Post();
        }
        t->Close();
        return t;
    };
    auto t = make(QStringLiteral("CUST.DB"), true);
    // Four ways to arrive at the primary index, each with a label for the failure message. They
    // must behave alike in the loop below, whether applied to an open table or before opening.
    const std::vector<std::pair<const char *, std::function<void(TTable &)>>> setups = {
        {"no index named", [](TTable &) {}},
        {"index by the key field", [](TTable &x) { x.SetIndexFieldNames(QStringLiteral("ID")); }},
        {"the primary by its empty name", [](TTable &x) { x.SetIndexName(QString()); }},
        {"back from the key field to no name",
         [](TTable &x) {
             x.SetIndexFieldNames(QStringLiteral("ID"));
             x.SetIndexName(QString());
         }},
    };
    auto name = [&] { return t->FieldByName(QStringLiteral("NAME"))->AsString(); };
    for (bool openFirst : {true, false}) {
        for (const auto &[label, setup] : setups) {
            SCOPED_TRACE(std::string(label) + (openFirst ? ", set on the open table" : ", set before opening"));
            // One table object serves all the rounds, so the index choice left by the round before
            // is cleared while the table is closed.
            t->SetIndexName(QString());
            if (openFirst) {
                t->Open();
                setup(*t);
            } else {
                setup(*t);
                t->Open();
            }
            EXPECT_EQ(walk(*t), QStringLiteral("n10,n20,n30,n40"));
            ASSERT_TRUE(t->FindKey({Variant(20)}));
            EXPECT_EQ(name(), QStringLiteral("n20"));
            t->Next(); // on in key order from the record found
            EXPECT_EQ(name(), QStringLiteral("n30"));
            // 25 lies between 20 and 30. The exact search fails and leaves the cursor on 30, where
            // Next put it; the nearest search then takes 30 as the first key not below 25.
            EXPECT_FALSE(t->FindKey({Variant(25)}));
            EXPECT_EQ(name(), QStringLiteral("n30")); // a key not there leaves the cursor
            t->FindNearest({Variant(25)});
            EXPECT_EQ(name(), QStringLiteral("n30"));
            t->FindNearest({Variant(99)}); // beyond every key: the last record
            EXPECT_EQ(name(), QStringLiteral("n40"));
            // Move away from 40 first, so that GotoKey has to find it and cannot succeed by
            // staying where it is.
            t->First();
            t->SetKey();
            t->FieldByName(QStringLiteral("ID"))->SetAsInteger(40);
            EXPECT_TRUE(t->GotoKey());
            EXPECT_EQ(name(), QStringLiteral("n40"));
            t->Close();
        }
    }

    auto plain = make(QStringLiteral("PLAIN.DB"), false);
    plain->Open();
    // The message is checked as well as the error, so that the refusal is known to come from the
    // missing index and not from something else.
    try {
        plain->FindKey({Variant(20)});
        ADD_FAILURE() << "a table without a key found a key";
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("No index currently active"));
    }
    EXPECT_THROW(plain->FindNearest({Variant(20)}), EDatabaseError);
    EXPECT_THROW(plain->SetIndexFieldNames(QStringLiteral("ID")), EDatabaseError);
    EXPECT_EQ(walk(*plain), QStringLiteral("n30,n10,n40,n20")); // as written
}

// Inside a batch on a shared keyed Paradox table of a few thousand records, the dataset finds
// records by their key, changes keys, deletes and appends, each post finding its record again
// through the primary index; the batch then goes into the blocks it touches (the table file
// stays the same file) and holds every change.
TEST(TableParadox, KeyChangesDeletesAndAppendsOfABatchFoundThroughTheIndexStayInPlace)
{
    TempDir dir;
    TTable t;
    t.SetDatabaseName(dir.path());
    t.SetTableName(QStringLiteral("CUST.DB"));
    t.FieldDefs().Add(QStringLiteral("ID"), ftInteger);
    t.FieldDefs().Add(QStringLiteral("NAME"), ftString, 20);
    t.IndexDefs().Add(QString(), QStringLiteral("ID"), ixPrimary);
    t.CreateTable();
    const QString path = dir.file(QStringLiteral("CUST.DB"));
    {
        // Fill the table through the driver, exclusively and in one batch. The braces close this
        // driver before the table is opened shared below.
        auto d = paradox::openTable(path, {.exclusive = true});
        auto *b = dynamic_cast<BatchWrites *>(d.get());
        b->beginBatch();
        // The keys are 10, 20 up to 30000. The gaps between them leave room for the keys ending in
        // 5 and 7 that the loop below puts in.
        for (int i = 1; i <= 3000; ++i)
            d->appendRecord({i * 10, QStringLiteral("n%1").arg(i * 10)});
        b->endBatch();
    }
    struct stat st{};
    ::stat(QFile::encodeName(path).constData(), &st);
    // The inode identifies the file itself. A rewrite that puts a new file under the old name
    // would change it, while writing into the blocks of the existing file does not.
    const ino_t inode = st.st_ino;
    auto other = paradox::openTable(path); // shared, as another user's grid has it
    t.Open();
    auto *batch = dynamic_cast<BatchWrites *>(t.Driver());
    ASSERT_NE(batch, nullptr);
    batch->beginBatch();
    // The expected content, kept in step with each change made to the table. The map sorts by its
    // key, so going through it gives the records in the order of the primary index.
    QMap<int, QString> want;
    for (int i = 1; i <= 3000; ++i)
        want[i * 10] = QStringLiteral("n%1").arg(i * 10);
    auto find = [&](int id) { return t.Locate(QStringLiteral("ID"), Variant(id), 0); };
    // Each round works in its own stretch of 50 keys. For i = 0 it adds 5, deletes 20 and changes
    // 30 to 7; for i = 39 the keys are 1955, 1970, 1980 and 1957. Rounds therefore do not touch
    // each other's records, and adds and deletes cancel out to 3000 records.
    for (int i = 0; i < 40; ++i) {
        t.Append();
        t.FieldByName(QStringLiteral("ID"))->SetAsInteger(i * 50 + 5);
        t.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("added"));
        t.Post();
        want[i * 50 + 5] = QStringLiteral("added");
        ASSERT_TRUE(find(i * 50 + 20));
        t.Delete();
        want.remove(i * 50 + 20);
        ASSERT_TRUE(find(i * 50 + 30));
        t.Edit();
        t.FieldByName(QStringLiteral("ID"))->SetAsInteger(i * 50 + 7);
        t.Post();
        // Right after the post the dataset must stand on the record whose key changed. Its name
        // still carries the old number, so n30 under key 7 proves that it is the moved record and
        // not a neighbour.
        EXPECT_EQ(t.FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("n%1").arg(i * 50 + 30));
        // take removes the old key and returns its name, so the expected content moves the record
        // just as the table does.
        want[i * 50 + 7] = want.take(i * 50 + 30);
        // Within the batch the searches must already see the changes: the deleted key is gone, and
        // the changed and the added ones are found.
        EXPECT_FALSE(find(i * 50 + 20));
        ASSERT_TRUE(find(i * 50 + 7));
        EXPECT_EQ(t.FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("n%1").arg(i * 50 + 30));
        ASSERT_TRUE(find(i * 50 + 5));
    }
    // End the batch before closing, so that the changes are in the file when the inode and the
    // count are checked.
    batch->endBatch();
    t.Close();
    ::stat(QFile::encodeName(path).constData(), &st);
    EXPECT_EQ(st.st_ino, inode) << "the table was rewritten";
    // The reader opened before the batch must arrive at the new number of records, though it was
    // not opened again.
    EXPECT_EQ(other->refreshRecordCount(), want.size());
    other.reset();
    t.Open();
    // Compares key and name of each record in table order with the expected content, so a lost,
    // doubled, misplaced or mixed-up record shows.
    QStringList rows, expected;
    for (t.First(); !t.Eof(); t.Next())
        rows << t.FieldByName(QStringLiteral("ID"))->AsString() + u'|' + t.FieldByName(QStringLiteral("NAME"))->AsString();
    for (auto it = want.begin(); it != want.end(); ++it)
        expected << QString::number(it.key()) + u'|' + it.value();
    EXPECT_EQ(rows, expected);
    t.Close();
}

// After a change of the indexed field the dataset stays with its record at the new place in the
// order, and walking on from there, forward or backward, uses that new place.
TEST(TableIndexes, EditingAKeyFollowsTheRecordAndBackwardWalksSkipDeleted)
{
    TempDir dir;
    auto t = makeParts(dir);
    t->SetIndexName(QStringLiteral("NAME"));
    ASSERT_TRUE(t->FindKey({Variant("Bolt")}));
    t->Edit();
    t->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Zinc"));
    t->Post();
    EXPECT_EQ(t->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Zinc"));
    // "Zinc" now stands between "Washer" and "nut", so the next record is "nut". From the old
    // place of "Bolt" it would have been "Bolt M8".
    t->Next();
    EXPECT_EQ(t->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("nut"));
    EXPECT_EQ(walk(*t), QStringLiteral(",,Bolt M8,Pin,Screw,Washer,Zinc,nut"));

    // A new record lands at its key's place.
    t->Insert();
    t->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Clip"));
    t->Post();
    // The number is the place in the file, where the new record is the ninth, while Prior below
    // follows the index and goes from "Clip" to "Bolt M8".
    EXPECT_EQ(t->RecNo(), 9);
    t->Prior();
    EXPECT_EQ(t->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Bolt M8"));

    ASSERT_TRUE(t->FindKey({Variant("Pin")}));
    t->Delete();
    QStringList back;
    t->Last();
    // Bof becomes true only when Prior is tried on the first record, so the loop still takes in
    // that record before it ends. The two empty pieces at the end of the expected text are the
    // records without a name.
    while (!t->Bof()) {
        back << t->FieldByName(QStringLiteral("NAME"))->AsString();
        t->Prior();
    }
    EXPECT_EQ(back.join(QLatin1Char(',')), QStringLiteral("nut,Zinc,Washer,Screw,Clip,Bolt M8,,"));
}

// Locate may use an index or go through the records, and both ways must give the same answer. Each
// case therefore runs twice, and a filter that hides nothing forces the second way.
TEST(TableKeys, LocateByIndexAgreesWithTheRecordSearch)
{
    TempDir dir;
    auto t = makeParts(dir);
    // Gives searches that ignore case an index of their own; the plain NAME index sorts "bolt" and
    // "Bolt" apart.
    t->AddIndex(QStringLiteral("UNAME"), QStringLiteral("NAME"), ixCaseInsensitive);
    // "Bolt " with its trailing blank, as a partial key, must pass over "Bolt" and match "Bolt
    // M8", so the blank may not be trimmed away. Quantity 8 occurs in no record.
    struct Case {
        const char *fields;
        VariantList values;
        TLocateOptions opt;
        const char *name; // "" when not found
    } cases[] = {
        {"NAME", {Variant("Bolt")}, 0, "Bolt"},
        {"NAME", {Variant("bolt")}, 0, ""},
        {"NAME", {Variant("bolt")}, loCaseInsensitive, "Bolt"},
        {"NAME", {Variant("Bolt ")}, loPartialKey, "Bolt M8"},
        {"NAME", {Variant("WASH")}, loPartialKey | loCaseInsensitive, "Washer"},
        {"QTY", {Variant(9)}, 0, "Washer"},
        {"QTY", {Variant(8)}, 0, ""},
        {"NAME", {Variant("Zzz")}, loPartialKey, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.fields) + " " + rtl::VarToStr(c.values[0]).toStdString());
        for (bool filtered : {false, true}) {
            // A filter that lets everything through makes the table search record by record.
            t->SetFilter(filtered ? QStringLiteral("QTY > 0") : QString());
            t->SetFiltered(filtered);
            // Start on "nut" each time. A failed search has to leave the cursor there, and a
            // search for "Bolt", record 2, has to look before the current record too.
            t->SetRecNo(3);
            const bool found = t->Locate(QString::fromLatin1(c.fields), c.values, c.opt);
            EXPECT_EQ(found, *c.name != 0);
            EXPECT_EQ(t->FieldByName(QStringLiteral("NAME"))->AsString(),
                      QString::fromLatin1(*c.name ? c.name : "nut"));
        }
    }
}

// A file cut short must give an engine error that tells which table is damaged, not wrong values
// or a quiet end.
TEST(TableErrors, DamagedFileGivesAnEngineErrorNamingIt)
{
    TempDir dir;
    makeParts(dir, false);
    const QString file = dir.file(QStringLiteral("PARTS.DBF"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // The header keeps its old record count, so it now promises more data than the file holds.
    f.resize(f.size() - 40); // the last records are cut
    f.close();
    TTable t;
    t.SetDatabaseName(dir.path());
    t.SetTableName(QStringLiteral("PARTS.DBF"));
    try {
        // Opening and reading are in the same try block, since the error may come at either step.
        // Reading each field makes sure the missing bytes are asked for.
        t.Open();
        while (!t.Eof()) {
            for (int i = 0; i < t.FieldCount(); ++i)
                t.Fields()[i]->AsString();
            t.Next();
        }
        ADD_FAILURE() << "no error";
    } catch (const EDBEngineError &e) {
        EXPECT_NE(e.errorCode(), 0);
        EXPECT_TRUE(e.fileName().contains(QStringLiteral("PARTS")) || e.message().contains(QStringLiteral("PARTS")));
    }
}

// Dates posted through a table and read back keep their day in any time zone, also a day whose
// midnight a daylight-saving change skips; numbers at the edges of their field widths keep
// their value and their text.
TEST(TableValues, DatesAcrossDaylightSavingAndNumbersAtTheirWidths)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("edges.dbf"));
    // Made through the driver, to fix the exact widths the edge values below are fitted to.
    dbase::createTable(path, {{QStringLiteral("BORN"), 'D', 8, 0},
                              {QStringLiteral("WIDE"), 'N', 10, 0},
                              {QStringLiteral("MONEY"), 'N', 12, 2},
                              {QStringLiteral("SMALL"), 'N', 4, 0}});
    // The time zone belongs to the whole process, so the old value is kept, together with whether
    // there was one: an unset variable and an empty one are not the same. tzset makes the C
    // library take over the change.
    const QByteArray oldTz = qgetenv("TZ");
    const bool hadTz = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", "America/Sao_Paulo");
    tzset();
    struct Row {
        QDate born;
        double wide, money;
        int small;
        const char *wideText, *moneyText;
    };
    // The numbers fill their fields to the last character: 9999999999 has ten digits for a width
    // of 10, -999999999 has nine and a sign, and 999999999.99 takes 12 with its point. In the
    // chosen zone clocks went forward at midnight on 4 November 2018 and back at the end of 16
    // February 2019, so these days are the ones a conversion through local time could shift.
    const Row rows[] = {
        {QDate(2018, 11, 4), 9999999999.0, 999999999.99, 9999, "9999999999", "999999999.99"},
        {QDate(2019, 2, 16), -999999999.0, -99999999.99, -999, "-999999999", "-99999999.99"},
        {QDate(1, 1, 1), 0.0, 0.01, 0, "0", "0.01"},
    };
    {
        TTable t;
        t.SetTableName(path);
        t.Open();
        for (const Row &r : rows) {
            t.Append();
            t.FieldByName(QStringLiteral("BORN"))->SetAsDateTime(QDateTime(r.born, QTime(0, 0)));
            t.FieldByName(QStringLiteral("WIDE"))->SetAsFloat(r.wide);
            t.FieldByName(QStringLiteral("MONEY"))->SetAsFloat(r.money);
            t.FieldByName(QStringLiteral("SMALL"))->SetAsInteger(r.small);
            t.Post();
        }
        t.First();
        for (const Row &r : rows) {
            SCOPED_TRACE(r.wideText);
            EXPECT_EQ(t.FieldByName(QStringLiteral("BORN"))->AsString(), r.born.toString(QStringLiteral("dd-MM-yyyy")));
            EXPECT_EQ(t.FieldByName(QStringLiteral("WIDE"))->AsString(), QString::fromLatin1(r.wideText));
            EXPECT_EQ(t.FieldByName(QStringLiteral("MONEY"))->AsString(), QString::fromLatin1(r.moneyText));
            EXPECT_EQ(t.FieldByName(QStringLiteral("SMALL"))->AsInteger(), r.small);
            t.Next();
        }
        // one digit more than the width holds is refused
        t.Append();
        // Eleven digits for a width of ten. The field accepts the number, and the refusal comes
        // when the record is posted.
        t.FieldByName(QStringLiteral("WIDE"))->SetAsFloat(99999999999.0);
        EXPECT_THROW(t.Post(), EDBEngineError);
        t.Cancel();
    }
    // Read once more through the driver alone, to see what the file holds without the dataset's
    // conversions. The count of 3 also shows that the refused record was not written. Records
    // count from 1 here and fields from 0.
    auto d = dbase::openTable(path);
    ASSERT_EQ(d->recordCount(), 3);
    d->readRecord(1);
    EXPECT_EQ(d->value(0).toDate(), QDate(2018, 11, 4));
    d->readRecord(3);
    EXPECT_EQ(d->value(0).toDate(), QDate(1, 1, 1));
    if (hadTz)
        qputenv("TZ", oldTz);
    else
        qunsetenv("TZ");
    tzset();
}

// A Paradox table with BCD fields made through the table's own field definitions (a BCD
// field's size is its decimals, as a table read back gives it): values posted through the
// dataset read back, and a value with more decimals than the dataset's number keeps all of
// them when another field of its record is changed.
TEST(TableValues, ParadoxBcdFieldsThroughTheDataset)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("RATES.DB"));
    {
        TTable t;
        t.SetTableName(path);
        t.FieldDefs().Add(QStringLiteral("CODE"), ftString, 6);
        t.FieldDefs().Add(QStringLiteral("MONEY"), ftBCD, 2);
        t.FieldDefs().Add(QStringLiteral("RATE"), ftBCD, 6);
        t.CreateTable();
    }
    {
        // The driver must see the sizes given above as decimals, 2 and 6. The record with six
        // decimals is appended here because the dataset's own number would not carry them.
        auto d = paradox::openTable(path);
        ASSERT_EQ(d->fields().size(), 3);
        EXPECT_EQ(d->fields()[1].decimals, 2);
        EXPECT_EQ(d->fields()[2].decimals, 6);
        // a value written elsewhere with all its decimals
        d->appendRecord({QStringLiteral("fine"), 1.5, 0.123456});
    }
    // An invalid money value means the field is left unset, so its text is expected to be empty.
    struct Row {
        const char *code;
        QVariant money;
        const char *moneyText;
    };
    const Row rows[] = {{"a", 123.45, "123.45"}, {"b", -0.01, "-0.01"}, {"c", QVariant(), ""},
                        {"d", -999999999999.99, "-999999999999.99"}};
    {
        TTable t;
        t.SetTableName(path);
        t.Open();
        EXPECT_EQ(t.FieldByName(QStringLiteral("RATE"))->DataType(), ftBCD);
        for (const Row &r : rows) {
            t.Append();
            t.FieldByName(QStringLiteral("CODE"))->SetAsString(QString::fromLatin1(r.code));
            if (r.money.isValid())
                t.FieldByName(QStringLiteral("MONEY"))->SetAsFloat(r.money.toDouble());
            t.Post();
        }
        t.First();
        ASSERT_EQ(t.FieldByName(QStringLiteral("CODE"))->AsString(), QStringLiteral("fine"));
        EXPECT_EQ(t.FieldByName(QStringLiteral("RATE"))->AsFloat(), 0.123456);
        EXPECT_EQ(t.FieldByName(QStringLiteral("MONEY"))->AsFloat(), 1.5);
        // Only CODE is touched. If the post wrote RATE back from the dataset's shorter number, the
        // last digits of 0.123456 would be lost; the driver's read at the end of the test checks
        // them.
        t.Edit();
        t.FieldByName(QStringLiteral("CODE"))->SetAsString(QStringLiteral("finer"));
        t.Post();
        // The cursor is still on the edited first record, so each round steps on before it reads.
        for (const Row &r : rows) {
            t.Next();
            SCOPED_TRACE(r.code);
            EXPECT_EQ(t.FieldByName(QStringLiteral("CODE"))->AsString(), QString::fromLatin1(r.code));
            EXPECT_EQ(t.FieldByName(QStringLiteral("MONEY"))->AsString(), QString::fromLatin1(r.moneyText));
            EXPECT_TRUE(t.FieldByName(QStringLiteral("RATE"))->IsNull());
        }
    }
    auto d = paradox::openTable(path);
    // One record written by the driver and four posted through the dataset.
    ASSERT_EQ(d->recordCount(), 5);
    d->readRecord(1);
    EXPECT_EQ(d->value(0).toString(), QStringLiteral("finer"));
    EXPECT_EQ(d->value(1).toDouble(), 1.5);
    EXPECT_EQ(d->value(2).toDouble(), 0.123456);
}

namespace
{
// Every typed read of a field as one text: its result, or the class and message of its error.
QString typedReads(const TField &f)
{
    QStringList out;
    // Turns an error into part of the text, so two fields can be compared by one string and must
    // agree on failures as well as on values. The two error classes get different marks, and an
    // error of another kind is passed on to the test.
    const auto run = [&](const char *what, const std::function<QString()> &read) {
        try {
            out << QStringLiteral("%1=%2").arg(QLatin1String(what), read());
        } catch (const rtl::EVariantError &e) {
            out << QStringLiteral("%1!variant:%2").arg(QLatin1String(what), e.Message());
        } catch (const EDatabaseError &e) {
            out << QStringLiteral("%1!db:%2").arg(QLatin1String(what), e.Message());
        }
    };
    run("null", [&] { return f.IsNull() ? QStringLiteral("T") : QStringLiteral("F"); });
    // The brackets keep leading and trailing blanks and an empty text visible in a failure
    // message.
    run("str", [&] { return QLatin1Char('[') + f.AsString() + QLatin1Char(']'); });
    run("int", [&] { return QString::number(f.AsInteger()); });
    run("large", [&] { return QString::number(f.AsLargeInt()); });
    // 17 significant digits tell any two different doubles apart, so equal texts here mean equal
    // numbers.
    run("float", [&] { return QString::number(f.AsFloat(), 'g', 17); });
    run("bool", [&] { return f.AsBoolean() ? QStringLiteral("T") : QStringLiteral("F"); });
    run("dtv", [&] { return QString::number(f.AsDateTimeValue(), 'g', 17); });
    run("dt", [&] { return f.AsDateTime().toString(Qt::ISODateWithMs); });
    run("bytes", [&] { return QString::fromLatin1(f.AsBytes().toHex()); });
    run("display", [&] { return f.DisplayText(); });
    return out.join(QLatin1Char(' '));
}

// Writes raw records (one text per field, padded to the width) into a table made by the driver.
void writeRawRecords(const QString &path, const QList<FieldDesc> &fields, const QList<QStringList> &rows,
                     int codePage)
{
    // Cells such as "12ab" or a date of zeros cannot be set as values, so the driver only makes
    // the header and the right number of blank records; their bytes are then overwritten directly
    // in the file. The driver is closed before that.
    dbase::createTable(path, fields, {}, {.codePage = codePage});
    {
        auto d = dbase::openTable(path, {.exclusive = true});
        for (int i = 0; i < rows.size(); ++i)
            d->appendRecord({});
        d->flush();
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const QByteArray head = f.read(12);
    // Both lengths are stored with the low byte first: bytes 0x41 and 0x01 give 65 + 256 = 321.
    // The conversion to an unsigned byte matters, since a char of 0x80 or more may be negative and
    // would spoil the sum.
    const int headerLen = quint8(head[8]) | quint8(head[9]) << 8;
    const int recordLen = quint8(head[10]) | quint8(head[11]) << 8;
    for (int r = 0; r < rows.size(); ++r) {
        // A dBase record begins with one byte for the deletion mark; a blank there means the
        // record is not deleted.
        QByteArray rec(" ");
        for (int i = 0; i < fields.size(); ++i) {
            QByteArray cell = rows[r][i].toLatin1();
            // '~' stands for a byte the code page maps above ASCII
            cell.replace('~', '\xE6');
            // Pads a short cell with blanks and cuts a long one to the field's width, so the
            // record keeps its length whatever text is given.
            rec += cell.leftJustified(fields[i].size, ' ', true);
        }
        // One byte for the mark plus the widths of the fields; for the fields of the test below
        // that is 1 + 84 = 85. A different length would shift the records that follow. A failure
        // here ends this function only, not the test that called it.
        ASSERT_EQ(rec.size(), recordLen);
        f.seek(headerLen + qint64(r) * recordLen);
        f.write(rec);
    }
}
} // namespace

// dBase values are read from the record in place; the fields give exactly what the driver's
// values give through their conversion, and the typed reads (AsInteger, AsString ...) exactly
// what they give through the field's Variant, errors included: numbers at the edges of their
// widths, blanks, damaged cells, dates across daylight-saving changes, texts of two code pages.
TEST(TableTest, ValuesReadInPlaceMatchTheDriverValues)
{
    // The zone is changed for the whole process and put back at the end, as in the test of dates
    // above. Two of the dates below, 28 March and 31 October 2021, are days on which clocks change
    // in this zone.
    const QByteArray oldTz = qgetenv("TZ");
    const bool hadTz = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", "Europe/Copenhagen");
    tzset();
    TempDir dir;
    QList<FieldDesc> fields = {{QStringLiteral("TEXT"), 'C', 10, 0},  {QStringLiteral("SMALL"), 'N', 4, 0},
                               {QStringLiteral("MID"), 'N', 9, 0},    {QStringLiteral("WIDE"), 'N', 20, 0},
                               {QStringLiteral("MONEY"), 'N', 8, 2},  {QStringLiteral("FLT"), 'F', 12, 3},
                               {QStringLiteral("OK"), 'L', 1, 0},     {QStringLiteral("BORN"), 'D', 8, 0},
                               {QStringLiteral("NUMTXT"), 'C', 12, 0}};
    // The list above gives only name, type, width and decimals; the kind is derived from these by
    // the driver's own rule.
    for (FieldDesc &f : fields)
        f.kind = dbase::kindOf(f.type, f.size, f.decimals);
    // Each column mixes good cells with awkward ones: 9223372036854775807 is the largest signed
    // 64-bit number and the next row has one more, decimal commas stand where a point belongs, and
    // 20210229 is no day of the calendar. The ten digits of 2147483647 are cut to the nine that
    // MID holds.
    const QList<QStringList> rows = {
        {"Plain", "9999", "999999999", "99999999999999999999", "99999.99", "-1234567.125", "T", "20210328", " 42 "},
        {"", "-999", "-99999999", "-9999999999999999999", "-9999.99", "1e300", "f", "20211031", "4,5"},
        {"  lead", "   ", "", "", "", "", " ", "        ", "True"},
        {"tab\tx", "+12", "2147483647", "9223372036854775807", "0.005", "0.1", "y", "19000101", "-0"},
        {"~ae~", "1.5", "12,7", "9223372036854775808", "1,25", "abc", "N", "20210229", "x1"},
        {"0123456789", "  -0", "00000042", "-9223372036854775808", "  -0.01", "-0.0", "?", "00000000", "1e3"},
        {"12", "12ab", "1e5", "18446744073709551616", ".5", "  7  ", "t", "99991231", "2021-03-28"},
    };
    // The raw byte 0xE6 is a different letter in each of the two code pages, so a text read with
    // the wrong one would not match.
    for (int codePage : {1252, 850}) {
        SCOPED_TRACE(codePage);
        const QString path = dir.file(QStringLiteral("RAW%1.DBF").arg(codePage));
        writeRawRecords(path, fields, rows, codePage);
        // Two tables over the same file go forward in step. One is read directly; in the other
        // each value is first fetched as a Variant, so its reads take the other route. The driver
        // opened below serves as the third source.
        TTable typed, viaVariant;
        typed.SetTableName(path);
        viaVariant.SetTableName(path);
        typed.Open();
        viaVariant.Open();
        auto driver = dbase::openTable(path, {.readOnly = true});
        ASSERT_EQ(typed.FieldCount(), fields.size());
        int n = 0;
        while (!typed.Eof()) {
            ASSERT_FALSE(viaVariant.Eof());
            // n counts from 0 and the driver's records from 1.
            driver->readRecord(n + 1);
            for (int i = 0; i < typed.FieldCount(); ++i) {
                TField *a = typed.Fields()[i];
                TField *b = viaVariant.Fields()[i];
                SCOPED_TRACE(QStringLiteral("record %1 field %2").arg(n + 1).arg(a->FieldName()).toStdString());
                (void)b->Value(); // keeps the record's value as a Variant: the reads convert that
                EXPECT_EQ(typedReads(*a), typedReads(*b));
                // the text appended in place is AsString's
                QString appended = QStringLiteral("<");
                // Both texts start with "<" to show that the append keeps what was there before.
                // If a read throws, its message takes the place of the text, so the two ways must
                // also fail alike.
                try {
                    a->AppendAsString(appended);
                } catch (const std::exception &e) {
                    appended = QString::fromUtf8(e.what());
                }
                QString text;
                try {
                    text = QStringLiteral("<") + a->AsString();
                } catch (const std::exception &e) {
                    text = QString::fromUtf8(e.what());
                }
                EXPECT_EQ(appended, text);
                // the value as the driver's QVariant converts
                const Variant expected = TBDEDataSet::ToVariant(driver->value(i), a->DataType());
                const Variant got = a->Value();
                // The type is compared first, because values of different types can give the same
                // text.
                EXPECT_EQ(got.type(), expected.type());
                EXPECT_EQ(VarToStr(got), VarToStr(expected));
                // For numbers and dates the value itself is compared as well, since a text may
                // hide a small difference.
                if (expected.type() == rtl::VarType::Double || expected.type() == rtl::VarType::Date)
                    EXPECT_EQ(got.toDouble(), expected.toDouble());
            }
            typed.Next();
            viaVariant.Next();
            ++n;
        }
        EXPECT_EQ(n, rows.size());
        // texts read earlier keep their values while the table reads on
        QStringList texts;
        // The texts are kept while the cursor moves on and are compared only after the walk. A
        // text that still pointed into the record's buffer would by then show a later record.
        for (typed.First(); !typed.Eof(); typed.Next())
            texts << typed.FieldByName(QStringLiteral("TEXT"))->AsString();
        // The byte is the letter U+00E6 in code page 1252 and the sign U+00B5 in 850, so the
        // expected text is changed to fit the page of this round.
        const QString ae = QStringLiteral("\u00e6ae\u00e6").replace(u'\u00e6', codePage == 1252 ? u'\u00e6' : u'\u00b5');
        EXPECT_EQ(texts, (QStringList{QStringLiteral("Plain"), QString(), QStringLiteral("  lead"),
                                      QStringLiteral("tab\tx"), ae, QStringLiteral("0123456789"),
                                      QStringLiteral("12")}));
        typed.First();
        const QString first = typed.FieldByName(QStringLiteral("TEXT"))->AsString();
        typed.Next();
        EXPECT_EQ(first, QStringLiteral("Plain"));
        EXPECT_EQ(typed.FieldByName(QStringLiteral("TEXT"))->AsString(), QString());
    }
    if (hadTz)
        qputenv("TZ", oldTz);
    else
        qunsetenv("TZ");
    tzset();
}

// Values an edit has set are what the fields and their typed reads give, until the record is
// posted or cancelled.
TEST(TableTest, FieldsGiveTheEditedValues)
{
    TempDir dir;
    auto t = makeParts(dir);
    // The two field objects are fetched once and used through edit, cancel and append, so they
    // must follow the record's current state and may not keep a value of their own.
    TField *name = t->FieldByName(QStringLiteral("NAME"));
    TField *qty = t->FieldByName(QStringLiteral("QTY"));
    EXPECT_EQ(name->AsString(), QStringLiteral("Screw"));
    t->Edit();
    name->SetAsString(QStringLiteral("Rivet"));
    qty->SetAsInteger(77);
    EXPECT_EQ(name->AsString(), QStringLiteral("Rivet"));
    EXPECT_EQ(qty->AsInteger(), 77);
    // Cancel must also drop values that were already read during the edit: the names and numbers
    // of record 1, "Screw" and 10, come back.
    t->Cancel();
    EXPECT_EQ(name->AsString(), QStringLiteral("Screw"));
    EXPECT_EQ(qty->AsInteger(), 10);
    t->Append();
    // A new record starts with nulls, not with the values of the record the cursor was on. Read
    // with a type, a null gives an empty text and 0.
    EXPECT_TRUE(name->IsNull());
    EXPECT_EQ(name->AsString(), QString());
    EXPECT_EQ(qty->AsInteger(), 0);
    t->Cancel();
}
