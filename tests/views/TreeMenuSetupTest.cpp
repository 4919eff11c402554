// Set-up and opening of a tree menu: the MenuLink and MenuSetup sections, %SYSDIR%, the
// menu's own connection and the result codes.

#include "TreeMenuFixtures.h"
#include "core/UniCodeUtils.h"
#include "platform/rtl/IniFile.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace menutest;

namespace
{

struct BDEInstalledScope {
    bool old = BDEInstalled;
    explicit BDEInstalledScope(bool v) { BDEInstalled = v; }
    ~BDEInstalledScope() { BDEInstalled = old; }
};

} // namespace

TEST(TreeMenuSysDir, DecodeAndEncodeReplaceTheProgramFolderOnlyAtAFolderBoundary)
{
    TDBTreeViewMenu menu;
    struct Case {
        QString sysDir, stored, decoded;
    };
    const QList<Case> decode = {
        {u"C:\\Prog\\"_qs, u"%SYSDIR%Menus\\menu.dbf"_qs, u"C:\\Prog\\Menus\\menu.dbf"_qs},
        {u"C:\\Prog\\"_qs, u"%sysdir%Menus\\menu.dbf"_qs, u"C:\\Prog\\Menus\\menu.dbf"_qs},
        {u"C:\\Prog"_qs, u"%SYSDIR%Menus\\menu.dbf"_qs, u"C:\\Prog\\Menus\\menu.dbf"_qs},
        {u"C:\\Prog\\"_qs, u"%SYSDIR%\\menu.dbf"_qs, u"C:\\Prog\\menu.dbf"_qs},
        {u"/opt/wex/"_qs, u"%SYSDIR%menus/menu.dbf"_qs, u"/opt/wex/menus/menu.dbf"_qs},
        {u"/opt/wex"_qs, u"%SYSDIR%"_qs, u"/opt/wex/"_qs},
        {QString(), u"%SYSDIR%x"_qs, u"%SYSDIR%x"_qs},
    };
    for (const Case &c : decode) {
        menu.SetSystemDir(c.sysDir);
        EXPECT_EQ(menu.DecodeSysDir(c.stored), c.decoded) << c.stored.toStdString();
    }
    const QList<Case> encode = {
        {u"C:\\Prog\\"_qs, u"c:\\prog\\menus\\menu.dbf"_qs, u"%SYSDIR%menus\\menu.dbf"_qs},
        {u"C:\\Prog"_qs, u"c:\\prog\\menus\\menu.dbf"_qs, u"%SYSDIR%menus\\menu.dbf"_qs},
        {u"/opt/wex/"_qs, u"/opt/wex/menus/menu.dbf"_qs, u"%SYSDIR%menus/menu.dbf"_qs},
        // a longer folder name that only begins the same stays as it is
        {u"C:\\Prog"_qs, u"C:\\Program Files\\menu.dbf"_qs, u"C:\\Program Files\\menu.dbf"_qs},
        {u"/opt/wex"_qs, u"/opt/wexdata/menu.dbf"_qs, u"/opt/wexdata/menu.dbf"_qs},
        // and so does the folder inside another path
        {u"/opt/wex/"_qs, u"/backup/opt/wex/menu.dbf"_qs, u"/backup/opt/wex/menu.dbf"_qs},
        {QString(), u"/opt/wex/menu.dbf"_qs, u"/opt/wex/menu.dbf"_qs},
    };
    for (const Case &c : encode) {
        menu.SetSystemDir(c.sysDir);
        EXPECT_EQ(menu.EncodeSysDir(c.stored), c.decoded) << c.stored.toStdString();
    }
}

TEST(TreeMenuOpen, ResultCodesFollowTheSetUpAndTheTables)
{
    struct Case {
        const char *name;
        QString idb;
        QStringList menuFields; // empty: the standard fields
        bool bde = true;
        int result;
    };
    const QList<Case> cases = {
        {"no section", u"[Other]\nx=1\n"_qs, {}, true, -1},
        {"no file", u"[MenuLink]\nLink=MENULINK\n"_qs, {}, true, -1},
        {"alias without the table engine", u"[MenuLink]\nDBAlias=Menus\nDBTable=MENU\n"_qs, {}, false, -12},
        {"menu file without the table engine", u"[MenuLink]\nFile=MENU.DBF\n"_qs, {}, false, -12},
        {"menu table missing", u"[MenuLink]\nFile=NOMENU.DBF\n"_qs, {}, true, -8},
        {"link and text field missing", u"[MenuLink]\nFile=MENU.DBF\n"_qs,
         {u"MENUINDEX"_qs, u"XLINK"_qs, u"XTEXT"_qs}, true, -5},
        {"text field missing", u"[MenuLink]\nFile=MENU.DBF\n"_qs, {u"MENUINDEX"_qs, u"MENULINK"_qs, u"XTEXT"_qs}, true, -6},
        {"index field missing", u"[MenuLink]\nFile=MENU.DBF\n"_qs, {u"XINDEX"_qs, u"MENULINK"_qs, u"MENUTEXT"_qs}, true, -7},
        {"data link field missing", u"[MenuLink]\nFile=MENU.DBF\nLink=NOLINK\n"_qs, {}, true, -4},
        {"all there", u"[MenuLink]\nFile=MENU.DBF\n"_qs, {}, true, 0},
    };
    for (const Case &c : cases) {
        MenuSetupFiles files;
        makeDbfMenu(files.dir, sampleMenu(), u"MENU.DBF"_qs, c.menuFields);
        files.open(makeDbfData(files.dir, sampleLinks(), true), u"DATA.DBF"_qs);
        writeText(files.idb, c.idb);
        BDEInstalledScope bde(c.bde);
        TDBTreeViewMenu menu;
        EXPECT_EQ(menu.OpenMenu(files.dir.path() + u'/', QString(), files.table.get()), c.result) << c.name;
    }
    TDBTreeViewMenu menu;
    EXPECT_EQ(menu.Open(), -9);
}

TEST(TreeMenuOpen, ModeFollowsTheEngineAndTheLinkIndex)
{
    for (Engine e : {DBaseIndexed, DBasePlain, Access}) {
        MenuSetupFiles files;
        files.build(e);
        TDBTreeViewMenu menu;
        ASSERT_EQ(menu.OpenMenu(files.dir.path() + u'/', QString(), files.table.get()), 0);
        EXPECT_EQ(menu.UseSQL(), e != DBaseIndexed) << engineName(e).toStdString();
        EXPECT_EQ(menu.DBLinkIndex().isEmpty(), e != DBaseIndexed);
        EXPECT_EQ(menu.SQLonStdDriver(), e != Access);
        EXPECT_TRUE(menu.SharedDBCOnnection());
        EXPECT_EQ(menu.DBConnection(), files.conn.get());
    }
}

TEST(TreeMenuOpen, AMenuElsewhereGetsItsOwnConnectionAndIsStoredUnderSysDir)
{
    MenuSetupFiles files;
    QDir(files.dir.path()).mkdir(u"menus"_qs);
    // the menu lies in the program folder's "menus" folder, the data beside it
    const QString sysDir = files.dir.path() + u"/"_qs;
    makeDbfMenu(files.dir, sampleMenu(), u"menus/MENU.DBF"_qs);
    files.open(makeDbfData(files.dir, sampleLinks(), true), u"DATA.DBF"_qs);
    writeText(files.idb, u"[MenuLink]\nFile=%SYSDIR%menus\\MENU.DBF\nLink=MENULINK\n"_qs);
    TDBTreeViewMenu menu;
    ASSERT_EQ(menu.OpenMenu(sysDir, QString(), files.table.get()), 0);
    EXPECT_FALSE(menu.SharedDBCOnnection());
    ASSERT_NE(menu.DBConnection(), nullptr);
    EXPECT_NE(menu.DBConnection(), files.conn.get());
    EXPECT_EQ(menu.MenuTableName(), u"MENU.DBF"_qs);
    ASSERT_TRUE(menu.UpdateMenu(false, QString()));
    EXPECT_EQ(menu.topLevelItemCount(), 7);

    ASSERT_EQ(menu.SaveDBInfo(), 0);
    EXPECT_TRUE(IsUnicodeFile(files.idb));
    rtl::IniFile ini(files.idb);
    EXPECT_EQ(ini.ReadString(u"MenuLink"_qs, u"File"_qs, QString()), u"%SYSDIR%menus/MENU.DBF"_qs);
    EXPECT_EQ(ini.ReadString(u"MenuLink"_qs, u"DBTable"_qs, u"x"_qs), QString());
    // read back, the same menu opens
    TDBTreeViewMenu again;
    ASSERT_EQ(again.OpenMenu(sysDir, QString(), files.table.get()), 0);
    EXPECT_EQ(again.MenuTableName(), u"MENU.DBF"_qs);
    menu.CloseMenu();
    EXPECT_EQ(menu.DBConnection(), nullptr);
    EXPECT_EQ(menu.topLevelItemCount(), 0);
}

TEST(TreeMenuSave, SectionsAreWrittenByTheMenuConnection)
{
    {
        MenuSetupFiles files;
        files.build(DBaseIndexed);
        TDBTreeViewMenu menu;
        ASSERT_EQ(menu.OpenMenu(files.dir.path() + u'/', QString(), files.table.get()), 0);
        menu.SetDBLinkName(u"MENULINK"_qs);
        ASSERT_EQ(menu.SaveDBInfo(), 0);
        rtl::IniFile ini(files.idb);
        EXPECT_EQ(ini.ReadSectionValues(u"MenuLink"_qs),
                  (QStringList{u"File=MENU.DBF"_qs, u"Link=MENULINK"_qs, u"DBAlias="_qs, u"DBTable="_qs}));
        menu.SetMenuTextName(u"MENUTEXT"_qs);
        ASSERT_EQ(menu.SaveMenuInfo(), 0);
        const QString menuIdb = menu.GetMEnuTableIDBFile();
        EXPECT_TRUE(IsUnicodeFile(menuIdb));
        EXPECT_EQ(rtl::IniFile(menuIdb).ReadSectionValues(u"MenuSetup"_qs),
                  (QStringList{u"Index=MENUINDEX"_qs, u"Link=MENULINK"_qs, u"Text=MENUTEXT"_qs}));
        menu.SetMenuTableName(u"NOMENU.DBF"_qs);
        EXPECT_EQ(menu.SaveMenuInfo(), -1);
        EXPECT_EQ(menu.ReadMenuInfo(), -1);
    }
    {
        MenuSetupFiles files;
        files.build(Access);
        TDBTreeViewMenu menu;
        ASSERT_EQ(menu.OpenMenu(files.dir.path() + u'/', QString(), files.table.get()), 0);
        ASSERT_EQ(menu.SaveDBInfo(), 0);
        EXPECT_EQ(rtl::IniFile(files.idb).ReadSectionValues(u"MenuLink"_qs),
                  (QStringList{u"File=menu.mdb"_qs, u"Link=MENULINK"_qs, u"DBAlias="_qs, u"DBTable=MENU"_qs}));
        // field names read from MenuSetup
        writeText(menu.GetMEnuTableIDBFile(), u"[MenuSetup]\nIndex=MENUINDEX\nLink=MENUTEXT\nText=MENULINK\n"_qs);
        ASSERT_EQ(menu.ReadMenuInfo(), 0);
        EXPECT_EQ(menu.MenuLinkName(), u"MENUTEXT"_qs);
        EXPECT_EQ(menu.MenuTextName(), u"MENULINK"_qs);
    }
    // a set-up file that cannot be written
    MenuSetupFiles files;
    files.build(DBaseIndexed);
    TDBTreeViewMenu menu;
    ASSERT_EQ(menu.OpenMenu(files.dir.path() + u'/', QString(), files.table.get()), 0);
    QFile::remove(files.idb);
    QDir(files.dir.path()).mkdir(u"DATA.IDB"_qs);
    EXPECT_EQ(menu.SaveDBInfo(), -2);
}
