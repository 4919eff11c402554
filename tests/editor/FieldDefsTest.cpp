// Field definitions loaded from tables, look-ups by stored name, and the structure editor's
// checks and choices without its window.
#include "editor/Dbprop.h"

#include "EditorFixtures.h"
#include "platform/rtl/SysUtils.h"

using namespace edtest;

namespace
{

// Checks how a TDBFieldList is filled from real dBase and Access tables, searched and copied, and
// how TStructureEdit accepts or refuses edits. The editor tests build their columns with
// threeFields and need no database. TStructureEdit works on the caller's list itself, so results
// are read from that list, while its checks return an empty string for an accepted edit and a
// message for a refused one. The English texts are loaded first because the expected messages are
// made from them.
struct FieldDefsTest : ::testing::Test {
    void SetUp() override { loadEnglishTexts(); }
};

TEST_F(FieldDefsTest, DBaseTableGivesIndexFlagsAndNoKeys)
{
    TempDir dir;
    const QString dbf = wraptest::makeDbf(dir, u"parts.dbf"_qs, {{u"A1"_qs, u"One"_qs, 1}});
    auto c = openConnection(dbf);
    TwexTable t(nullptr, c.get());
    t.SetTableName(u"parts.dbf"_qs);
    t.Open();
    TDBFieldList list;
    list.LoadFromTable(&t);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_TRUE(list.SupportInsert) << "a dBase table allows inserting whatever its types";
    EXPECT_EQ(list[0]->Name, u"CODE"_qs);
    EXPECT_EQ(list[0]->oldName, u"CODE"_qs);
    EXPECT_EQ(list[0]->Width, 10);
    EXPECT_TRUE(list[0]->IsIndex);
    EXPECT_FALSE(list[1]->IsIndex);
    // Right after loading, the current and the stored type agree; a later difference is what shows
    // that the type was edited.
    EXPECT_EQ(list[2]->datatype, list[2]->oldDatatype);
    for (int i = 0; i < list.Count(); ++i)
        EXPECT_FALSE(list[i]->IsPKey);
}

TEST_F(FieldDefsTest, AccessTableGivesKeysAndInsertSupportByTypes)
{
    TempDir dir;
    // Plain has only a counter, a text and a yes/no column and allows inserting. Each of the other
    // tables adds one type that does not: a memo, an integer or a date.
    auto c = openConnection(makeAccessDb(dir, u"f.mdb"_qs,
                                         {u"CREATE TABLE Plain (ID COUNTER, Code TEXT(10), Ok YESNO)"_qs,
                                          u"CREATE INDEX both ON Plain (Code, Ok) WITH PRIMARY"_qs,
                                          u"CREATE TABLE Rich (Code TEXT(10), Notes MEMO)"_qs,
                                          u"CREATE TABLE Num (Code TEXT(10), Qty INTEGER)"_qs,
                                          u"CREATE TABLE Dated (Code TEXT(10), Made DATETIME)"_qs}));
    TwexTable plain(nullptr, c.get());
    plain.SetTableName(u"Plain"_qs);
    plain.Open();
    TDBFieldList list;
    list.LoadFromTable(&plain);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_TRUE(list.SupportInsert);
    EXPECT_FALSE(list[0]->IsIndex);
    EXPECT_TRUE(list[1]->IsIndex && list[1]->IsPKey) << "both columns of a two-column key are marked";
    EXPECT_TRUE(list[2]->IsIndex && list[2]->IsPKey);
    for (const QString name : {u"Rich"_qs, u"Num"_qs, u"Dated"_qs}) {
        TwexTable t(nullptr, c.get());
        t.SetTableName(name);
        t.Open();
        // The same list is loaded again and again; a count of 2 after the 3 columns of Plain shows
        // that loading replaces what was there.
        list.LoadFromTable(&t);
        EXPECT_EQ(list.Count(), 2) << name.toStdString();
        EXPECT_FALSE(list.SupportInsert) << name.toStdString();
    }
}

TEST_F(FieldDefsTest, StoredNamesAreFoundByTheEnginesCaseRule)
{
    TempDir dir;
    auto c = openConnection(makeAccessDb(dir, u"n.mdb"_qs, {u"CREATE TABLE T (Name TEXT(10), A TEXT(5))"_qs}));
    TwexTable t(nullptr, c.get());
    t.SetTableName(u"T"_qs);
    t.Open();
    TDBFieldList list;
    list.LoadFromTable(&t);
    // Changes the shown name only, so the column is still found as A and not as B.
    list[1]->Name = u"B"_qs;
    EXPECT_EQ(list.IndexOfFieldName(u"NAME"_qs), 0) << "Jet names ignore case";
    EXPECT_EQ(list.IndexOfFieldName(u"A"_qs), 1) << "a renamed column is found by its stored name";
    EXPECT_EQ(list.IndexOfFieldName(u"B"_qs), -1);
    EXPECT_EQ(list.FieldType(u"name"_qs), db::ftWideString);
    EXPECT_EQ(list.FieldType(u"nothing"_qs), db::ftUnknown);
    auto added = std::make_unique<TDBField>();
    added->Name = u"C"_qs;
    list.Add(std::move(added));
    EXPECT_EQ(list.IndexOfFieldName(u"C"_qs), -1) << "a column made in the editor has no stored name";
    // The column just added has an empty stored name, yet an empty name must not find it.
    EXPECT_EQ(list.IndexOfFieldName(QString()), -1);
}

TEST_F(FieldDefsTest, AssignAppendsCopiesWithTheirOwnStoredType)
{
    TDBFieldList a, b;
    // Two columns are there beforehand, so the copies take places 2 to 4 and a[3] is the copy of
    // F1, the only one marked as indexed.
    for (int i = 0; i < 2; ++i)
        a.Add(std::make_unique<TDBField>());
    for (int i = 0; i < 3; ++i) {
        auto f = std::make_unique<TDBField>();
        f->Name = u"F%1"_qs.arg(i);
        f->oldName = u"O%1"_qs.arg(i);
        f->datatype = f->oldDatatype = db::ftString;
        f->Width = 7;
        f->IsIndex = i == 1;
        f->DoCopy = true;
        b.Add(std::move(f));
    }
    a.Assign(b);
    ASSERT_EQ(a.Count(), 5);
    EXPECT_EQ(a[3]->Name, u"F1"_qs);
    EXPECT_EQ(a[3]->oldName, u"O1"_qs);
    EXPECT_TRUE(a[3]->IsIndex);
    EXPECT_TRUE(a[3]->DoCopy);
    EXPECT_EQ(a[3]->Width, 7);
    EXPECT_EQ(a[3]->datatype, db::ftString);
    // The stored type is not copied along, although the source had ftString; the stored name is.
    EXPECT_EQ(a[3]->oldDatatype, db::ftUnknown);
}

// ---- the structure editor's checks

TDBFieldList &threeFields(TDBFieldList &list)
{
    // Returns the list it was given, so that it can be filled within the constructor call of
    // TStructureEdit. The widths matter: CODE is indexed and short, NAME at 150 is too wide for an
    // index, and OK has no width.
    list.Clear();
    for (const auto &[name, type, width, index] :
         {std::tuple{u"CODE"_qs, db::ftString, 10, true}, std::tuple{u"NAME"_qs, db::ftString, 150, false},
          std::tuple{u"OK"_qs, db::ftBoolean, 0, false}}) {
        auto f = std::make_unique<TDBField>();
        f->Name = f->oldName = name;
        f->datatype = f->oldDatatype = type;
        f->Width = width;
        f->IsIndex = index;
        list.Add(std::move(f));
    }
    return list;
}

// One name typed into a column, with the message it should bring or the name that should be kept.
struct NameCase {
    TwexDBConnectionType type;
    bool jet;
    QString input;
    int text;       // expected message number, 0 for none
    QString stored; // name kept when accepted
};

TEST_F(FieldDefsTest, NameChecksInOrder)
{
    // The checks run from emptiness over length and first character to the remaining characters.
    // Access takes 64 characters and refuses 65; a space is refused at the start but accepted
    // inside, as in "a b-c". A dBase name is stored in capitals.
    const QList<NameCase> cases = {
        {ctdBase, false, u""_qs, 199, {}},
        {ctdBase, false, u"ABCDEFGHIJK"_qs, 416, {}},
        {ctAccess, true, QString(65, u'a'), 416, {}},
        {ctAccess, true, QString(64, u'a'), 0, QString(64, u'a')},
        {ctdBase, false, u"1abc"_qs, 197, {}},
        {ctdBase, false, u"_abc"_qs, 197, {}},
        {ctAccess, true, u" abc"_qs, 197, {}},
        {ctdBase, false, u"a b"_qs, 332, {}},
        {ctAccess, true, u"ab.c"_qs, 332, {}},
        {ctAccess, true, u"a b-c"_qs, 0, u"a b-c"_qs},
        {ctdBase, false, u"abc"_qs, 0, u"ABC"_qs},
        {ctAccess, true, u"abc"_qs, 0, u"abc"_qs},
    };
    for (const NameCase &c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        TDBFieldList list;
        TStructureEdit edit(threeFields(list), c.type, c.jet);
        const QString message = edit.ValidateName(1, c.input);
        if (c.text == 0) {
            EXPECT_TRUE(message.isEmpty()) << message.toStdString();
            EXPECT_EQ(list[1]->Name, c.stored);
            EXPECT_TRUE(edit.IsStructureChanged);
        } else {
            EXPECT_FALSE(message.isEmpty());
            // Compared only up to the first percent sign, because the rest depends on the values
            // put in.
            EXPECT_TRUE(message.startsWith(LangText(c.text).section(u'%', 0, 0))) << message.toStdString();
            EXPECT_EQ(list[1]->Name, u"NAME"_qs);
            EXPECT_FALSE(edit.IsStructureChanged);
        }
    }
    TDBFieldList list;
    TStructureEdit edit(threeFields(list), ctAccess, true);
    // The message gives the position of the bad character counted from 1: the dot in "ab.c" is
    // number 3.
    EXPECT_EQ(edit.ValidateName(0, u"ab.c"_qs), rtl::Format(LangText(332), 3, u"ab.c"_qs));
}

TEST_F(FieldDefsTest, AnUnchangedCellIsNoChange)
{
    TDBFieldList list;
    TStructureEdit edit(threeFields(list), ctdBase, false);
    EXPECT_TRUE(edit.ValidateName(0, u"code"_qs).isEmpty()) << "upper-cased, it is the name it was";
    EXPECT_TRUE(edit.ValidateSize(0, u"10"_qs).isEmpty());
    // A width of 0 is refused for a text column, but here it is simply what the column already
    // has.
    EXPECT_TRUE(edit.ValidateSize(2, u"0"_qs).isEmpty()) << "a Boolean's size is not edited";
    EXPECT_TRUE(edit.ChooseType(0, ::FieldTypeName(db::ftString)).isEmpty());
    EXPECT_TRUE(edit.ChooseIndex(0, true).isEmpty());
    EXPECT_FALSE(edit.IsStructureChanged);
    EXPECT_FALSE(edit.IsIndexDefsChanged);
}

TEST_F(FieldDefsTest, SizeChecks)
{
    // The limit depends on the index: CODE is indexed and may go to 100 but not 150, while NAME is
    // not and may go to 255 but not 256. A refused size leaves the width alone.
    const QList<std::tuple<int, QString, int, int>> cases = {
        // field, cell, message, width afterwards
        {1, u"256"_qs, 196, 150}, {1, u"0"_qs, 196, 150},  {1, u""_qs, 196, 150}, {1, u"x"_qs, 196, 150},
        {0, u"150"_qs, 446, 10},  {0, u"100"_qs, 0, 100},   {1, u"255"_qs, 0, 255}, {1, u"1"_qs, 0, 1},
    };
    for (const auto &[field, cell, text, width] : cases) {
        SCOPED_TRACE(cell.toStdString());
        TDBFieldList list;
        TStructureEdit edit(threeFields(list), ctdBase, false);
        const QString message = edit.ValidateSize(field, cell);
        EXPECT_EQ(message, text ? rtl::Format(LangText(text), cell) : QString());
        EXPECT_EQ(list[field]->Width, width);
        EXPECT_EQ(edit.IsStructureChanged, text == 0);
    }
}

TEST_F(FieldDefsTest, TypeAndIndexChoices)
{
    TDBFieldList list;
    TStructureEdit edit(threeFields(list), ctAccess, true);
    EXPECT_EQ(TStructureEdit::FieldTypeChoices(ctAccess),
              (QStringList{::FieldTypeName(db::ftAutoInc), ::FieldTypeName(db::ftBoolean),
                           ::FieldTypeName(db::ftWideString)}));
    EXPECT_TRUE(TStructureEdit::FieldTypeChoices(ctParadox).isEmpty());
    // Taking the counter type also clears the width, from 10 to 0.
    EXPECT_TRUE(edit.ChooseType(0, ::FieldTypeName(db::ftAutoInc)).isEmpty());
    EXPECT_EQ(list[0]->datatype, db::ftAutoInc);
    EXPECT_EQ(list[0]->Width, 0);
    // The second counter is refused and the column keeps its type, so a table never gets two
    // through this choice.
    EXPECT_EQ(edit.ChooseType(1, ::FieldTypeName(db::ftAutoInc)), u"Only one AutoInc field allowed!!"_qs);
    EXPECT_EQ(list[1]->datatype, db::ftString);

    // The width limit works from both sides: an indexed column cannot be widened past it, and a
    // column already wider cannot be indexed.
    EXPECT_EQ(edit.ChooseIndex(1, true), rtl::Format(LangText(446), u"150"_qs));
    EXPECT_FALSE(list[1]->IsIndex);
    edit.TogglePKey(2);
    EXPECT_TRUE(list[2]->IsPKey && list[2]->IsIndex) << "the key makes the column indexed";
    // Only one column holds the key here, so setting it on column 0 takes it from column 2.
    edit.TogglePKey(0);
    EXPECT_TRUE(list[0]->IsPKey);
    EXPECT_FALSE(list[2]->IsPKey) << "the key leaves the other column";
    EXPECT_TRUE(edit.ChooseIndex(0, false).isEmpty());
    EXPECT_FALSE(list[0]->IsPKey) << "a column without index is no key";

    TDBFieldList dlist;
    TStructureEdit dbase(threeFields(dlist), ctdBase, false);
    // The type change is accepted, and the index that no longer fits is dropped with it, which
    // counts as a change of the indexes too.
    EXPECT_TRUE(dbase.ChooseType(0, ::FieldTypeName(db::ftBoolean)).isEmpty());
    EXPECT_FALSE(dlist[0]->IsIndex) << "dBase cannot index a logical field";
    EXPECT_TRUE(dbase.IsIndexDefsChanged);
    dbase.ChooseIndex(2, true);
    EXPECT_FALSE(dlist[2]->IsIndex);
}

TEST_F(FieldDefsTest, AddInsertDeleteAndMove)
{
    TDBFieldList list;
    TStructureEdit edit(threeFields(list), ctAccess, true);
    // The new column goes in before the given place: CODE, blank, NAME, OK.
    edit.InsertField(1);
    ASSERT_EQ(list.Count(), 4);
    EXPECT_TRUE(list[1]->Name.isEmpty());
    EXPECT_EQ(list[1]->datatype, db::ftWideString);
    EXPECT_EQ(list[1]->Width, 1);
    // The two columns change places and those between stay: OK, blank, NAME, CODE.
    edit.MoveField(0, 3);
    EXPECT_EQ(list[3]->Name, u"CODE"_qs);
    EXPECT_EQ(list[0]->Name, u"OK"_qs);
    // Places shift down after each deletion: removing 1 leaves OK, NAME, CODE, and removing 0
    // twice leaves CODE alone.
    edit.DeleteField(1);
    edit.DeleteField(0);
    edit.DeleteField(0);
    ASSERT_EQ(list.Count(), 1);
    // A list must keep at least one column, so CODE loses its name, width and index flag but stays
    // in place.
    edit.DeleteField(0);
    ASSERT_EQ(list.Count(), 1) << "the only column is blanked, not removed";
    EXPECT_TRUE(list[0]->Name.isEmpty());
    EXPECT_EQ(list[0]->Width, 1);
    EXPECT_FALSE(list[0]->IsIndex);
}

} // namespace
