// The main window under test: a program folder and a data folder in a temporary folder, the
// English texts, the shared images, and the window made headless with its command line.
#pragma once

#include "EditorFixtures.h"
#include "core/Wexutils.h"
#include "core/db/filterdb.h"
#include "core/db/opendbwex.h"
#include "core/ui/DBGuiModule.h"
#include "core/ui/Waitfrm.h"
#include "core/ui/kvrdbForms.h"
#include "editor/Dbmain.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/gui/ModalRunner.h"
#include "platform/rtl/IniFile.h"
#include "views/wexDBGrid.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QTest>

#include <memory>

namespace maintest
{

using testsupport::TempDir;
using wraptest::DbfRow;

inline QString iniBaseName()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() + u".INI"_qs;
}

// The engines a table of the tests lies in.
enum class TableKind { DBase, Paradox, Embedded };

inline const char *kindText(TableKind k)
{
    switch (k) {
    case TableKind::DBase:
        return "DBase";
    case TableKind::Paradox:
        return "Paradox";
    case TableKind::Embedded:
        return "Embedded";
    }
    return "Unknown";
}

inline std::string kindName(const ::testing::TestParamInfo<TableKind> &info)
{
    return kindText(info.param);
}

// The grid's data column of a field; -1 when it has none.
inline int columnOf(TMainForm *f, const QString &field)
{
    for (int c = 0; c < f->DBGrid->DataColumnCount(); ++c)
        if (db::TField *fd = f->DBGrid->ColumnField(c); fd && fd->FieldName() == field)
            return c;
    return -1;
}
// Puts the grid's current column on a field.
inline void selectColumn(TMainForm *f, const QString &field)
{
    const int c = columnOf(f, field);
    ASSERT_GE(c, 0) << "no column " << field.toStdString();
    f->DBGrid->SetCol(c + 1);
    ASSERT_TRUE(f->DBGrid->SelectedField());
    ASSERT_EQ(f->DBGrid->SelectedField()->FieldName(), field);
}
// Clicks a column's title as a user does.
inline void clickTitle(TMainForm *f, int col)
{
    QHeaderView *h = f->DBGrid->horizontalHeader();
    const QPoint at(h->sectionViewportPosition(col) + h->sectionSize(col) / 2, h->height() / 2);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, at);
}
inline void clickTitle(TMainForm *f, const QString &field)
{
    const int c = columnOf(f, field);
    ASSERT_GE(c, 0) << "no column " << field.toStdString();
    clickTitle(f, c);
}
// A field's values in the order the grid shows them.
inline QStringList shownInOrder(TMainForm *f, const QString &field)
{
    QStringList out;
    db::TDataSet *ds = f->BoundDataSet();
    for (ds->First(); !ds->Eof(); ds->Next())
        out << ds->FieldByName(field)->AsString();
    ds->First();
    return out;
}

// The filter state, entered and left through its action as the tool button does.
inline void enterFilter(TMainForm *f)
{
    f->acDatasetFilter->trigger();
    ASSERT_EQ(f->state, psFilter);
    ASSERT_NE(f->dbFilter, nullptr);
}
inline void leaveFilter(TMainForm *f)
{
    f->acDatasetFilter->trigger();
    ASSERT_EQ(f->state, psNormal);
}
// Field, function (by its place in the list) and values chosen on the filter bar as a user does.
inline void chooseFilterAt(TMainForm *f, const QString &field, int function, const QString &v1 = {},
                           const QString &v2 = {})
{
    f->FilterField->setCurrentIndex(f->FilterField->findText(field));
    f->FilterFunction->setCurrentIndex(function);
    f->FilterEdit->setText(v1);
    f->FilterEdit2->setText(v2);
}
// The same with the function named by its identifier.
inline void chooseFilter(TMainForm *f, const QString &field, TSQLFunctionID id, const QString &v1 = {},
                         const QString &v2 = {})
{
    chooseFilterAt(f, field, f->dbFilter->GetFunctionIndex(id), v1, v2);
}
// The place of a filter function in the list by its text number.
inline int filterFunctionAt(TMainForm *f, int textNo)
{
    return f->FilterFunction->findText(LangText(quint16(textNo)));
}

class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        edtest::loadEnglishTexts();
        InstallWexOpenDBServices();
        wraptest::useOwnAliasFile();
        QDir().mkpath(dir.file(u"prog"_qs));
        QDir().mkpath(dir.file(u"data"_qs));
        ProgramDir = dir.file(u"prog/"_qs);
        DataDir.clear();
        DialogIniFile = dir.file(u"prog/kvrdbdlg.ini"_qs);
        oldCurrent = QDir::currentPath();
        gui = std::make_unique<TGui>();
        Gui = gui.get();
        ImpExpEntries() = TImpExpEntries();
        ShowImportTimes = false;
        // a form nobody scripted must not wait for a user
        wex::gui::setModalScript([](QDialog &d) -> std::optional<int> {
            if (qobject_cast<TWaitForm *>(&d))
                return std::nullopt; // runs its job and closes itself
            return wex::gui::mrCancel;
        });
    }
    void TearDown() override
    {
        form.reset();
        Gui = nullptr;
        gui.reset();
        ImpExpEntries() = TImpExpEntries();
        wex::gui::clearModalScript();
        QDir::setCurrent(oldCurrent);
        // the close unloads the texts: load them again for the next test's message checks
        edtest::loadEnglishTexts();
    }
    // wexdb.INI of the program folder.
    QString programIni() const { return dir.file(u"prog/"_qs + iniBaseName()); }
    void writeIni(const QString &file, const QString &section, const QString &key, const QString &value) const
    {
        rtl::IniFile ini(file);
        ini.WriteString(section, key, value);
    }
    // The full editor unless told otherwise.
    void setProgramType(const QString &type = u"KVRDB"_qs) const
    {
        writeIni(programIni(), u"System"_qs, u"ProgramType"_qs, type);
    }
    TMainForm *makeForm(const QStringList &args = {})
    {
        edtest::loadEnglishTexts(); // a window closed before unloaded them
        QStringList full = {u"wexdb"_qs};
        full += args;
        form = std::make_unique<TMainForm>(full);
        form->resize(900, 600);
        return form.get();
    }
    // Creates the window and handles its command line (its first activation).
    TMainForm *startWith(const QStringList &args)
    {
        makeForm(args);
        form->FormActivate();
        return form.get();
    }
    // The full editor started on one table (its command-line argument), which must open.
    void openTable(const QString &arg)
    {
        setProgramType();
        startWith({arg});
        ASSERT_TRUE(form->DBTable && form->DBTable->Active()) << arg.toStdString();
    }
    // An embedded database made of the statements, opened on one of its tables.
    void openEmbedded(const QString &file, const QStringList &sql, const QString &table)
    {
        database = wraptest::makeAccessDb(dir, file, sql);
        this->table = table;
        openTable(database + u';' + table);
    }
    // CODE, NAME and QTY: C1, "Name 1", 10 to C3, "Name 3", 30.
    QString makeParts(const QString &name = u"PARTS.DBF"_qs, const QString &sub = u"data"_qs)
    {
        const QString folder = dir.file(sub);
        QDir().mkpath(folder);
        // a Paradox table takes no secondary index without a primary one
        const QStringList indexes =
            name.endsWith(u".DB"_qs, Qt::CaseInsensitive) ? QStringList() : QStringList{u"CODE"_qs};
        auto t = edtest::createTableIn(
            folder, name,
            {{u"CODE"_qs, db::ftString, 10}, {u"NAME"_qs, db::ftString, 20}, {u"QTY"_qs, db::ftInteger, 6}},
            indexes);
        QList<QVariantList> rows;
        for (int i = 1; i <= 3; ++i)
            rows << QVariantList{u"C%1"_qs.arg(i), u"Name %1"_qs.arg(i), i * 10};
        edtest::appendRows(*t, rows);
        t->Close();
        return QDir(folder).filePath(name);
    }
    // The table of makeParts on an engine (on the embedded one with a unique CODE), opened in the
    // full editor; database and table name it.
    void openParts(TableKind kind)
    {
        if (kind == TableKind::Embedded) {
            openEmbedded(
                u"shop.mdb"_qs,
                {u"CREATE TABLE PARTS (ID COUNTER PRIMARY KEY, CODE TEXT(10) UNIQUE, NAME TEXT(20), QTY INTEGER)"_qs,
                 u"INSERT INTO PARTS (CODE, NAME, QTY) VALUES ('C1', 'Name 1', 10)"_qs,
                 u"INSERT INTO PARTS (CODE, NAME, QTY) VALUES ('C2', 'Name 2', 20)"_qs,
                 u"INSERT INTO PARTS (CODE, NAME, QTY) VALUES ('C3', 'Name 3', 30)"_qs},
                u"PARTS"_qs);
            return;
        }
        database = makeParts(kind == TableKind::DBase ? u"PARTS.DBF"_qs : u"PARTS.DB"_qs);
        table = QFileInfo(database).fileName();
        openTable(database);
    }
    QString makeAccess(const QString &name = u"shop.mdb"_qs)
    {
        return wraptest::makeAccessDb(
            dir, name,
            {u"CREATE TABLE ITEMS (ID COUNTER PRIMARY KEY, CODE TEXT(10), NAME TEXT(30))"_qs,
             u"INSERT INTO ITEMS (CODE, NAME) VALUES ('I1', 'First')"_qs,
             u"INSERT INTO ITEMS (CODE, NAME) VALUES ('I2', 'Second')"_qs,
             u"CREATE TABLE ORDERS (ID COUNTER PRIMARY KEY, ITEM TEXT(10))"_qs,
             u"INSERT INTO ORDERS (ITEM) VALUES ('I1')"_qs});
    }
    int recordCount() const
    {
        db::TDataSet *ds = form->BoundDataSet();
        if (!ds || !ds->Active())
            return -1;
        int n = 0;
        ds->First();
        while (!ds->Eof()) {
            ++n;
            ds->Next();
        }
        ds->First();
        return n;
    }
    // The texts of every message that was asked.
    static QStringList texts(const wex::gui::ScriptedAnswers &a)
    {
        QStringList out;
        for (const auto &r : a.asked())
            out << r.text;
        return out;
    }

    TempDir dir;
    std::unique_ptr<TGui> gui;
    std::unique_ptr<TMainForm> form;
    QString oldCurrent;
    QString database, table; // of openParts and openEmbedded
};

} // namespace maintest
