// The import set-up sections of the table set-up file: saved and found by file name, zipped
// files under one name, field names that look like options or break ini lines, filter
// layouts with their participation flags, and a set-up that cannot be written.
#include "ImpFixtures.h"

#include "platform/rtl/IniFile.h"
#include "platform/zip/ZipArchive.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace imptest;
using namespace wraptest;

namespace
{
// The table is given a raw pointer to the connection, so conn stays declared first: members are
// destroyed in reverse order and the table goes before its connection.
struct OddTable {
    std::unique_ptr<TwexDBConnection> conn;
    std::unique_ptr<TwexTable> table;
    explicit OddTable(const TempDir &dir)
    {
        // Each odd name strains another part of an ini file: $Cost looks like an option key such
        // as $InUse, the = would end a key early, and ] would close a section header. The column
        // order matters too, as the tests map fields by position: Code 0, $Cost 1, A=B 2, Size] 3.
        conn = openConnection(makeAccessDb(
            dir, u"s.mdb"_qs,
            {u"CREATE TABLE Parts (Code TEXT(10), \"$Cost\" INTEGER, \"A=B\" TEXT(5), \"Size]\" TEXT(5))"_qs}));
        table = std::make_unique<TwexTable>(nullptr, conn.get());
        table->SetTableName(u"Parts"_qs);
        table->Open();
    }
};
} // namespace

TEST(ImportSetups, SavedAndFoundByFileNameWithOddFieldNames)
{
    TempDir dir;
    OddTable t(dir);
    QStringList names;
    t.table->GetFieldNames(names);
    ASSERT_EQ(names, (QStringList{u"Code"_qs, u"$Cost"_qs, u"A=B"_qs, u"Size]"_qs}));
    TDBImpRecord save;
    save.SysDir = dir.path();
    save.SetImportFileName(dir.file(u"in/parts.txt"_qs));
    save.SetImportType(impCSV);
    // A tab is whitespace, so an ini reader that trims values would lose it if it were stored as
    // it is.
    save.SetDelimit(QLatin1Char('\t'));
    save.SetCodePage(1200);
    save.DoAdd = false;
    save.IgnoreNullValues = true;
    save.FieldNamesInFirstRecord = true;
    save.TimeStampField = u"Size]"_qs;
    save.RevisionControl = true;
    // One entry per table field, holding the position of the file field that feeds it: Code takes
    // file field 3, $Cost 0, A=B 2 and Size] 1. The last argument makes table field 2, A=B, the
    // search field.
    setMap(save, {3, 0, 2, 1}, 2);
    ASSERT_TRUE(save.SaveSetup(t.table.get()));
    const QString idb = t.table->GetIDBFIleNAme(dir.path(), QString());
    ASSERT_TRUE(QFileInfo::exists(idb));
    EXPECT_TRUE(testsupport::readAll(idb).startsWith("\xFF\xFE")); // made UTF-16 before writing

    TDBImpRecord load;
    load.SysDir = dir.path();
    load.SetImportType(impCSV);
    // Folder and letter case both differ from the saved in/parts.txt, so the set-up has to be
    // found by the bare name, ignoring case.
    ASSERT_TRUE(load.LoadSetup(t.table.get(), u"/elsewhere/PARTS.TXT"_qs));
    EXPECT_EQ(load.Delimit(), QLatin1Char('\t'));
    EXPECT_EQ(load.CodePage(), 1200);
    EXPECT_FALSE(load.DoAdd);
    EXPECT_TRUE(load.DoUpdate);
    EXPECT_TRUE(load.IgnoreNullValues);
    EXPECT_TRUE(load.FieldNamesInFirstRecord);
    EXPECT_EQ(load.TimeStampField, u"Size]"_qs);
    EXPECT_TRUE(load.RevisionControl);
    QList<int> map;
    for (const auto &e : load.ImpRecord()->MapList)
        map << e->impFromfield;
    EXPECT_EQ(map, (QList<int>{3, 0, 2, 1}));
    EXPECT_EQ(load.SearchField(), 2);
    // SearchField counts table fields and SearchIndex file fields. Here both are 2, because A=B is
    // fed from file field 2.
    EXPECT_EQ(load.ImpRecord()->SearchIndex, 2);
    // no section: no set-up
    TDBImpRecord none;
    none.SysDir = dir.path();
    EXPECT_FALSE(none.LoadSetup(t.table.get(), u"other.txt"_qs));
}

TEST(ImportSetups, ZippedFileIsSavedAndFoundUnderTheArchivesName)
{
    TempDir dir;
    OddTable t(dir);
    const QString zip = dir.file(u"parts.zip"_qs);
    ASSERT_TRUE(wex::zip::WriteSingleEntryArchive(zip, u"inner.txt"_qs, "A;1\r\n", QByteArray()).ok());
    TDBImpRecord save;
    save.SysDir = dir.path();
    save.SetImportFileName(zip);
    save.SetImportType(impCSV);
    // The archive is opened before the save on purpose: a section named after the entry inner.txt
    // would not be found by the load, which asks for parts.zip.
    ASSERT_EQ(save.OpenImportFile(), 0);
    setMap(save, {0, 1, -1, -1}, 0);
    ASSERT_TRUE(save.SaveSetup(t.table.get()));
    TDBImpRecord load;
    load.SysDir = dir.path();
    EXPECT_TRUE(load.LoadSetup(t.table.get(), zip));
    EXPECT_EQ(load.SearchField(), 0);
}

TEST(ImportSetups, AFailedWriteIsReported)
{
    TempDir dir;
    OddTable t(dir);
    const QString idb = t.table->GetIDBFIleNAme(dir.path(), QString());
    ASSERT_TRUE(QDir().mkpath(idb)); // a folder where the file should be
    TDBImpRecord save;
    save.SysDir = dir.path();
    save.SetImportFileName(dir.file(u"x.txt"_qs));
    setMap(save, {0, -1, -1, -1}, 0);
    // The failure has to come back as false; an exception would fail the test too.
    EXPECT_FALSE(save.SaveSetup(t.table.get()));
}

TEST(ImportSetups, FilterLayoutsKeepTheirKeysWhenTheyDoNotTakePart)
{
    TempDir dir;
    OddTable t(dir);
    const QString flt = dir.write(u"m.flt"_qs, "[FILTER]\r\nFilterType=1\r\nType=FIXED\r\nID_Length=1\r\n"
                                                "[CHANGE]\r\n$TYPEID=C\r\nID=S,1\r\nKEY=S,4\r\nCOST=N,3\r\n"
                                                "[UPDATE]\r\n$TYPEID=U\r\nID=S,1\r\nKEY=S,4\r\n");
    TImpFilterRec filter;
    ASSERT_TRUE(ReadImportFilter(flt, filter));
    TDBImpRecord rec;
    rec.SysDir = dir.path();
    rec.SetImportFileName(dir.file(u"orders.txt"_qs));
    rec.SetImportType(ImpFixed);
    ASSERT_EQ(rec.LoadFilterSetup(t.table.get(), filter), 2);
    TImpRecord *change = rec.GetImpRecord(ChangeCmd);
    TImpRecord *update = rec.GetImpRecord(UpdateCmd);
    for (TImpRecord *l : {change, update}) {
        // Entries are matched to table fields by position, so anything left in the list would
        // shift the four added below.
        l->ClearMapList();
        // File fields count from 0 without $TYPEID: ID 0, KEY 1, COST 2. Code is fed from KEY in
        // both layouts, $Cost from COST only in the change layout, since the update layout has no
        // such field.
        for (int from : {1, l == change ? 2 : -1, -1, -1}) {
            auto e = std::make_unique<TimpFieldno>();
            e->impFromfield = from;
            l->MapList.push_back(std::move(e));
        }
        l->SetSearchField(0);
    }
    ASSERT_TRUE(rec.SaveFilterSetup(t.table.get()));
    rec.DoChange = false;
    // The second save goes over the sections of the first: it must switch the change layout off
    // yet leave its field and key lines in place, which the reads below check.
    ASSERT_TRUE(rec.SaveFilterSetup(t.table.get()));
    const QString idb = t.table->GetIDBFIleNAme(dir.path(), QString());
    rtl::MemIniFile ini(idb);
    EXPECT_EQ(ini.ReadString(u"Change_orders.txt"_qs, u"$InUse"_qs, QString()), u"0"_qs);
    // %24 is the percent-encoded $, which keeps the field $Cost apart from options such as $InUse
    // in the same section.
    EXPECT_EQ(ini.ReadString(u"Change_orders.txt"_qs, u"%24Cost"_qs, QString()), u"COST"_qs);
    EXPECT_EQ(ini.ReadString(u"Change_orders.txt"_qs, u"$KeyField"_qs, QString()), u"Code"_qs);

    TDBImpRecord again;
    again.SysDir = dir.path();
    again.SetImportFileName(dir.file(u"orders.txt"_qs));
    again.SetImportType(ImpFixed);
    ASSERT_EQ(again.LoadFilterSetup(t.table.get(), filter), 2);
    EXPECT_FALSE(again.DoChange);
    EXPECT_TRUE(again.DoUpdateAdd);
    TImpRecord *c2 = again.GetImpRecord(ChangeCmd);
    // Unmapped fields count as well: there are four entries, one per table field, though only two
    // are fed.
    ASSERT_EQ(c2->MapList.size(), 4u);
    EXPECT_EQ(c2->MapList[1]->FieldName, u"COST"_qs);
    EXPECT_EQ(c2->MapList[1]->impFromfield, 2);
    EXPECT_EQ(c2->SearchField, 0);
    // The search field is table field 0, Code, and its entry is fed from file field 1, KEY, hence
    // 1 here against 0 above.
    EXPECT_EQ(c2->SearchIndex, 1);
}
