// The main window under test: a program folder and a data folder in a temporary folder, the
// English texts, the shared images, and the window made headless with its command line.
#pragma once

#include "EditorFixtures.h"
#include "core/Wexutils.h"
#include "core/db/opendbwex.h"
#include "core/ui/DBGuiModule.h"
#include "core/ui/Waitfrm.h"
#include "core/ui/kvrdbForms.h"
#include "editor/Dbmain.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/gui/ModalRunner.h"
#include "platform/rtl/IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>

#include <memory>

namespace maintest
{

using testsupport::TempDir;
using wraptest::DbfRow;

inline QString iniBaseName()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() + u".INI"_qs;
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
    QString makeParts(const QString &name = u"PARTS.DBF"_qs, const QString &sub = u"data"_qs)
    {
        TempDir unused;
        const QString folder = dir.file(sub);
        QDir().mkpath(folder);
        bde::TTable t;
        t.SetDatabaseName(folder);
        t.SetTableName(name);
        t.FieldDefs().Add(u"CODE"_qs, db::ftString, 10);
        t.FieldDefs().Add(u"NAME"_qs, db::ftString, 20);
        t.FieldDefs().Add(u"QTY"_qs, db::ftInteger, 6);
        // a Paradox table takes no secondary index without a primary one
        if (!name.endsWith(u".DB"_qs, Qt::CaseInsensitive))
            t.IndexDefs().Add(u"CODE"_qs, u"CODE"_qs);
        t.CreateTable();
        t.Open();
        for (int i = 1; i <= 3; ++i) {
            t.Append();
            t.FieldByName(u"CODE"_qs)->SetAsString(u"C%1"_qs.arg(i));
            t.FieldByName(u"NAME"_qs)->SetAsString(u"Name %1"_qs.arg(i));
            t.FieldByName(u"QTY"_qs)->SetAsInteger(i * 10);
            t.Post();
        }
        t.Close();
        return QDir(folder).filePath(name);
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
};

} // namespace maintest
