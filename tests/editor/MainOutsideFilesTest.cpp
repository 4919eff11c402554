// Workbooks and Access files written by other programs, opened in the main window as a user
// opens them: what their makers saved is what the grid shows, and a damaged file says so.
#include "MainFixtures.h"

#include "../platform/ado/BiffWriter.h"

#include <xlsxwriter.h>

#include <QComboBox>

#include <gtest/gtest.h>

using namespace maintest;
using wex::gui::ScriptedAnswers;

namespace
{

// A field's values in the grid's order, each read as the given kind.
template<class Get>
auto valuesOf(TMainForm *f, const QString &field, Get get)
{
    QList<decltype(get(static_cast<db::TField *>(nullptr)))> out;
    db::TDataSet *ds = f->BoundDataSet();
    for (ds->First(); !ds->Eof(); ds->Next())
        out << get(ds->FieldByName(field));
    ds->First();
    return out;
}
QString text(db::TField *f)
{
    return f->AsString();
}
double number(db::TField *f)
{
    return f->IsNull() ? -1 : f->AsFloat();
}
QDate date(db::TField *f)
{
    return f->IsNull() ? QDate() : f->AsDateTime().date();
}

} // namespace

TEST_F(MainWindowTest, XlsFormulasAndOldDatesShowAsSaved)
{
    setProgramType();
    using testbiff::Cell;
    // results saved with formulas, a date before 1900, an empty shared text (which freexl refused)
    const QString xls = dir.write(
        u"calc.xls"_qs,
        testbiff::xlsFile({{u"Calc"_qs,
                            {Cell{0, 0, u"CODE"_qs}, Cell{0, 1, u"TOTAL"_qs}, Cell{0, 2, u"LABEL"_qs},
                             Cell{0, 3, u"BORN"_qs}, Cell{0, 4, u"NOTE"_qs}, Cell{1, 0, u"A"_qs},
                             Cell{1, 1, 12.5, true}, Cell{1, 2, u"twelve"_qs, true}, Cell{1, 3, QDate(1850, 3, 1)},
                             Cell{1, 4, QString(u""_qs)}, Cell{2, 0, u"B"_qs}, Cell{2, 1, 7.0},
                             Cell{2, 2, u"seven"_qs}, Cell{2, 3, QDate(1901, 1, 2), true}, Cell{2, 4, u"x"_qs}}}}));
    ScriptedAnswers answers;
    startWith({xls + u";Calc$"_qs});
    EXPECT_EQ(answers.asked().size(), 0) << texts(answers).join(u" | "_qs).toStdString();
    ASSERT_TRUE(form->DBTable && form->DBTable->Active());
    EXPECT_EQ(valuesOf(form.get(), u"CODE"_qs, text), (QStringList{u"A"_qs, u"B"_qs}));
    EXPECT_EQ(valuesOf(form.get(), u"TOTAL"_qs, number), (QList<double>{12.5, 7.0}));
    EXPECT_EQ(valuesOf(form.get(), u"LABEL"_qs, text), (QStringList{u"twelve"_qs, u"seven"_qs}));
    EXPECT_EQ(valuesOf(form.get(), u"BORN"_qs, date), (QList<QDate>{QDate(1850, 3, 1), QDate(1901, 1, 2)}));
    EXPECT_EQ(valuesOf(form.get(), u"NOTE"_qs, text), (QStringList{QString(), u"x"_qs}));
}

// A workbook opened in the main window is named in the title, as a database file is; a
// workbook that cannot be changed says so after its name.
TEST_F(MainWindowTest, TheTitleNamesTheOpenWorkbook)
{
    setProgramType();
    using testbiff::Cell;
    const QString xls = dir.write(
        u"calc.xls"_qs, testbiff::xlsFile({{u"Calc"_qs, {Cell{0, 0, u"CODE"_qs}, Cell{1, 0, u"A"_qs}}}}));
    const QString xlsx = dir.file(u"book.xlsx"_qs);
    {
        lxw_workbook *wb = workbook_new(xlsx.toUtf8().constData());
        lxw_worksheet *ws = workbook_add_worksheet(wb, "Parts");
        worksheet_write_string(ws, 0, 0, "CODE", nullptr);
        worksheet_write_string(ws, 1, 0, "P1", nullptr);
        ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
    }
    for (const QString &open : {xls + u";Calc$"_qs, xlsx + u";Parts$"_qs}) {
        SCOPED_TRACE(open.toStdString());
        ScriptedAnswers answers;
        startWith({open});
        ASSERT_TRUE(form->DBTable && form->DBTable->Active());
        const QString file = open.section(u';', 0, 0);
        const QString title = form->windowTitle();
        EXPECT_TRUE(title.startsWith(form->ApplicationTitle() + u" - "_qs + file)) << title.toStdString();
        if (!form->DBTable->Dataset()->CanModify())
            EXPECT_EQ(title, form->ApplicationTitle() + u" - "_qs + file + u' ' + LangText(302));
        form.reset();
    }
}

// A sheet whose name holds "." is listed in the table box and opens from it.
TEST_F(MainWindowTest, SheetWithADotInItsNameOpensFromTheTableBox)
{
    setProgramType();
    using testbiff::Cell;
    const QString xls = dir.write(
        u"prices.xls"_qs,
        testbiff::xlsFile({{u"Front"_qs, {Cell{0, 0, u"X"_qs}, Cell{1, 0, 1.0}}},
                           {u"Pris.liste 2024"_qs,
                            {Cell{0, 0, u"CODE"_qs}, Cell{0, 1, u"PRICE"_qs}, Cell{1, 0, u"P1"_qs}, Cell{1, 1, 9.5},
                             Cell{2, 0, u"P2"_qs}, Cell{2, 1, 12.0}}}}));
    startWith({xls + u";Front$"_qs});
    ASSERT_TRUE(form->DBTable && form->DBTable->Active());
    int at = -1;
    for (int i = 0; i < form->cbTableNames->count(); ++i)
        if (form->cbTableNames->itemText(i).startsWith(u"Pris"_qs))
            at = i;
    ASSERT_GE(at, 0);
    ScriptedAnswers answers;
    form->cbTableNames->setCurrentIndex(at);
    form->cbTableNamesChange();
    EXPECT_EQ(answers.asked().size(), 0) << texts(answers).join(u" | "_qs).toStdString();
    ASSERT_TRUE(form->DBTable->Active());
    EXPECT_EQ(valuesOf(form.get(), u"PRICE"_qs, number), (QList<double>{9.5, 12.0}));
}

// An Access file cut short is the damaged-file error, not an empty database.
TEST_F(MainWindowTest, CutAccessFileIsDamagedNotEmpty)
{
    WEX_REQUIRE_FIXTURES();
    setProgramType();
    const QByteArray real = testsupport::readAll(testsupport::fixture(u"access/DateTestDatabase.mdb"_qs));
    const QString cut = dir.write(u"cut.mdb"_qs, real.left(4096 * 3));
    ScriptedAnswers answers;
    startWith({cut});
    const QString said = texts(answers).join(u" | "_qs);
    EXPECT_TRUE(said.contains(u"Unrecognized database format"_qs)) << said.toStdString();
    EXPECT_TRUE(said.contains(cut)) << said.toStdString();
    EXPECT_FALSE(form->DBTable && form->DBTable->Active());
}
