#include "dimension/model/ModelFixture.h"
#include "dimension/model/PanelBuilder.h"

#include "dimension/cadlink/TextUtils.h"
#include "dimension/model/AppData.h"
#include "dimension/run/DocWriteBack.h"
#include "dimension/run/MainRun.h"
#include "dimension/shortcircuit/Kort3Unt.h"
#include "dimension/shortcircuit/Kort6Unt.h"
#include "dimension/shortcircuit/KortMain.h"
#include "dimension/shortcircuit/ProgUnt.h"
#include "platform/automation/IApp.h"
#include "platform/gui/MessageAnswerer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QLabel>
#include <QRegularExpression>

using namespace wex::automation;

// Writing-time page n of the write-back sits at n + 1 afterwards: its last step inserts a page
// at 2 (the template's ground plan is on page 0 in the demo, so it stays).
static int finalPage(int n)
{
    return n >= 2 ? n + 1 : n;
}

TEST(DocPagesTest, SchemaRowsSplitIntoPagesWithoutSplittingHolderRows)
{
    struct Case {
        const char *what;
        QList<int> rows;
        QList<QPair<int, int>> pages; // first schema row, count
    };
    auto singles = [](int n) { return QList<int>(n, 1); };
    QList<int> pairs20(20, 2);
    QList<int> mixed = singles(34);
    mixed << 2 << 1;
    const Case cases[] = {
        {"empty schema: one empty page", {}, {{0, 0}}},
        {"35 rows fill one page", singles(35), {{0, 35}}},
        {"36 rows: a second page with one row", singles(36), {{0, 35}, {35, 1}}},
        {"80 rows: three pages", singles(80), {{0, 35}, {35, 35}, {70, 10}}},
        // 34 table rows used: the holder's two rows do not fit and move on whole.
        {"a holder pair at the page end moves on", mixed, {{0, 34}, {34, 2}}},
        // 17 pairs make 34 table rows; the 18th pair goes to the next page.
        {"20 holder pairs", pairs20, {{0, 17}, {17, 3}}},
    };
    for (const Case &c : cases) {
        const QList<TSchemaPage> pages = SplitIntoPages(c.rows, 35);
        QList<QPair<int, int>> got;
        for (const TSchemaPage &p : pages)
            got.append({p.First, p.Count});
        EXPECT_EQ(got, c.pages) << c.what;
    }
}

namespace
{

class DocWriteBackTest : public ModelCadTest
{
protected:
    void SetUp() override
    {
        ModelCadTest::SetUp();
        ShowBackupType = false;
        CreateWorkingSchemas();
        FreeWorkingSchemas();
        PanelIkMax = 12.5;
        PanelIkMin = 1.234;
        LedKol6Text = "3,5";
        LedKol12Text = "1,23";
        LedKol13Text = "";
        DivDataLines.Clear();
        for (int n = 1; n <= TDivDataLines::FirstCount; ++n)
            DivDataLines.SetFirst(n, QStringLiteral("E%1").arg(n));
        for (int n = 1; n <= TDivDataLines::SecondCount; ++n)
            DivDataLines.SetSecond(n, QStringLiteral("P%1").arg(n));
        pages->MecPageIdx = 0;
    }
    void TearDown() override
    {
        FreeProgDlg();
        Skema202.reset();
        Notes202.reset();
        Skema302.reset();
        Notes302.reset();
        ModelCadTest::TearDown();
    }
    // A schema 2.02 row of 14 cells named after its number; AHolder gives it a fuse holder.
    void add202(int n, TSymbol *AHolder = nullptr)
    {
        TRekke *r = Skema202->AddRekke();
        for (int c = 1; c <= 14; ++c)
            r->InsertLast(QStringLiteral("R%1C%2").arg(n).arg(c));
        r->SetCol(5, "400");
        r->Sym = AHolder;
    }
    void add302(int n)
    {
        TRekke *r = Skema302->AddRekke();
        for (int c = 1; c <= 13; ++c)
            r->InsertLast(QStringLiteral("L%1C%2").arg(n).arg(c));
    }
    QJsonArray pagesOf(const QJsonObject &dump) { return dump["pages"].toArray(); }
    QList<QJsonObject> placed(const QJsonObject &dump, const QString &library, int page = -1)
    {
        QList<QJsonObject> out;
        for (const QJsonValue &v : dump["symbols"].toArray()) {
            const QJsonObject s = v.toObject();
            if (s["library"].toString() == library && (page < 0 || s["page"].toInt() == page))
                out.append(s);
        }
        return out;
    }
    static QString field(const QJsonObject &s, const QString &name)
    {
        for (const QJsonValue &v : s["dataFields"].toArray())
            if (v.toObject()["name"].toString() == name)
                return v.toObject()["text"].toString();
        return QStringLiteral("<none>");
    }
    static QJsonObject pageWith(const QString &title, const QString &header = {}, int type = 0)
    {
        QJsonObject p{{"type", type}, {"title", title}};
        if (!header.isEmpty())
            p["headers"] = QJsonArray{header};
        return p;
    }
    static QJsonObject symbolOn(int onPage, int index, const QString &library, int layer)
    {
        return QJsonObject{{"page", onPage}, {"index", index}, {"library", library}, {"name", library},
                           {"x", 25000},     {"y", 100000},    {"layer", layer}};
    }
    // The rows of a table on a page, top to bottom.
    QList<QJsonObject> rowsOn(const QJsonObject &dump, const QString &library, int page)
    {
        QList<QJsonObject> rows = placed(dump, library, page);
        std::sort(rows.begin(), rows.end(),
                  [](const QJsonObject &a, const QJsonObject &b) { return a["y"].toInt() > b["y"].toInt(); });
        return rows;
    }
};

} // namespace

// Empty schemas: one page each with header, 35 empty rows and the footer with the panel values
// and notes; the label, the declaration, the loss tables and the data sheet on their pages; the
// settings stored as application data; the lists and the drawing updated.
TEST_F(DocWriteBackTest, EmptySchemasWriteOnePageEach)
{
    Notes202->append({"a) note a", "b) note b"});
    Notes302->append({"c) one", "d) two", "e) three", "f) four", "g) five", "h) six"});
    DivDataLines.SetFirst(17, "totalisolation");
    wex::gui::ScriptedAnswers answers;
    ASSERT_EQ(WriteBackToDrawing(), 0);
    EXPECT_TRUE(answers.asked().isEmpty());
    EXPECT_EQ(ProgDlg, nullptr);
    EXPECT_FALSE(Skema202 || Notes202 || Skema302 || Notes302);

    const QJsonObject dump = sim.project();
    const QJsonArray pg = pagesOf(dump);
    // 7 pages, a new one at 5 and at 7 .. 12, and the last one at 2.
    ASSERT_EQ(pg.size(), 15);
    struct PageCase {
        int page;
        const char *header;
        const char *title;
    } expected[] = {
        {7, "A4A", "Temperaturstigning og mærkestrøm for tavle, effekttab i komponenter"},
        {8, "A4A", "Effekttab i interne ledere i tavle"},
        {9, "A4A", "Effekttab i ydre ledere for tavle"},
        {10, "A4H", "Kortslutningsdata for koblingsudstyr og interne ledere i tavle"},
        {11, "A4H", "Kortslutningsdata for interne ledere i tavle"},
        {12, "A4A", "Diverse data for tavle"},
    };
    for (const PageCase &c : expected) {
        const QJsonObject p = pg[finalPage(c.page)].toObject();
        EXPECT_EQ(p["title"].toString(), QString::fromUtf8(c.title)) << c.page;
        EXPECT_EQ(p["headers"].toArray(), QJsonArray{QString::fromLatin1(c.header)}) << c.page;
        EXPECT_EQ(p["function"].toInt(), 0);
        EXPECT_FALSE(p["excludeFromIndex"].toBool());
    }
    // The template's page 6 got its header and was pushed on behind the new pages.
    EXPECT_EQ(pg[14].toObject()["headers"].toArray(), QJsonArray{"TOR_KOMP"});

    EXPECT_EQ(placed(dump, "EF_ERKL", finalPage(3)).size(), 1);
    // The label went on page 5; the page inserted at 5 afterwards moved it on by one.
    const QList<QJsonObject> label = placed(dump, "BIL6_101");
    ASSERT_EQ(label.size(), 1);
    EXPECT_EQ(label[0]["page"].toInt(), finalPage(6));
    EXPECT_EQ(field(label[0], "Norm"), "E1");
    EXPECT_EQ(field(label[0], "Maerkestroem"), "E7");
    EXPECT_EQ(field(label[0], "Kapslingsklasse"), "E10");
    EXPECT_EQ(field(label[0], "27_2"), "P14");
    EXPECT_TRUE(placed(dump, "BLT6_101").isEmpty());

    // Switchgear: 35 empty rows, footer with the panel values and the two notes.
    const int p202 = finalPage(10);
    ASSERT_EQ(placed(dump, "H2_02", p202).size(), 1);
    const QList<QJsonObject> rows202 = rowsOn(dump, "R2_02", p202);
    ASSERT_EQ(rows202.size(), 35);
    for (const QJsonObject &r : rows202)
        EXPECT_EQ(field(r, "KOL1"), QString());
    const QList<QJsonObject> f202 = placed(dump, "F2_02", p202);
    ASSERT_EQ(f202.size(), 1);
    EXPECT_EQ(field(f202[0], "MaxKort"), "12,5 kA");
    EXPECT_EQ(field(f202[0], "MinKort"), "1,23 kA");
    EXPECT_EQ(field(f202[0], "LedKol6"), "3,5");
    EXPECT_EQ(field(f202[0], "LedKol12"), "1,23");
    EXPECT_EQ(field(f202[0], "Note1"), "a) note a");
    EXPECT_EQ(field(f202[0], "Note2"), "b) note b");
    EXPECT_EQ(field(f202[0], "Note3"), QString());
    // The footer sits below the last row, all on the page.
    const int lastRowBottom = rows202.last()["box"].toArray()[1].toInt();
    EXPECT_EQ(f202[0]["box"].toArray()[3].toInt(), lastRowBottom);
    EXPECT_GE(f202[0]["box"].toArray()[1].toInt(), 0);

    // Internal conductors: empty table, the first five notes.
    const int p302 = finalPage(11);
    EXPECT_EQ(rowsOn(dump, "R3_02", p302).size(), 35);
    const QList<QJsonObject> f302 = placed(dump, "F3_02", p302);
    ASSERT_EQ(f302.size(), 1);
    EXPECT_EQ(field(f302[0], "Note1"), "c) one");
    EXPECT_EQ(field(f302[0], "Note5"), "g) five");
    EXPECT_GE(f302[0]["box"].toArray()[1].toInt(), 0);

    // The data sheet.
    const QList<QJsonObject> sheet = placed(dump, "BIL6_02", finalPage(12));
    ASSERT_EQ(sheet.size(), 1);
    EXPECT_EQ(field(sheet[0], "Norm"), "E1");
    EXPECT_EQ(field(sheet[0], "Beroering, afg. kredse"), "E18");
    EXPECT_EQ(field(sheet[0], "21_1"), "P1");
    EXPECT_EQ(field(sheet[0], "27_2"), "P14");

    // Loss tables and the temperature header on their pages.
    EXPECT_EQ(rowsOn(dump, "RE_KOMP", finalPage(7)).size(), 51);
    EXPECT_EQ(rowsOn(dump, "RE_ILED", finalPage(8)).size(), 57);
    EXPECT_EQ(rowsOn(dump, "RE_YLED", finalPage(9)).size(), 57);
    const QList<QJsonObject> h3 = placed(dump, "HEADER3", finalPage(7));
    ASSERT_EQ(h3.size(), 1);
    EXPECT_EQ(field(h3[0], "Delta temp tavle"), "##.#"); // no rise
    EXPECT_EQ(field(h3[0], "Omg. temp"), "25");
    EXPECT_EQ(field(h3[0], "Ops temp"), "45");

    EXPECT_EQ(dump["applicationData"].toArray().first().toString(), "[APPDATA]");
    EXPECT_EQ(dump["updateListCalls"].toArray(), QJsonArray{-1});
    EXPECT_GE(dump["updateDrawingCount"].toInt(), 6); // one per table and the last

    // Every placed symbol lies on its sheet: A4 upright 210 x 297 mm, "A4H" lying 297 x 210 mm.
    for (const QJsonValue &v : dump["symbols"].toArray()) {
        const QJsonObject s = v.toObject();
        if (s["layer"].toInt() > 1)
            continue; // the drawing's own symbols
        const bool lying = pg[s["page"].toInt()].toObject()["headers"].toArray().contains("A4H");
        const QJsonArray box = s["box"].toArray();
        EXPECT_GE(box[0].toInt(), 0) << s["library"].toString().toStdString();
        EXPECT_GE(box[1].toInt(), 0) << s["library"].toString().toStdString();
        EXPECT_LE(box[2].toInt(), lying ? 297000 : 210000) << s["library"].toString().toStdString();
        EXPECT_LE(box[3].toInt(), lying ? 210000 : 297000) << s["library"].toString().toStdString();
    }
}

// 36 switchgear rows: two pages, the second flagged as a continuation page; the continuation
// note on the first page only; the later pages move on by one.
TEST_F(DocWriteBackTest, ThirtySixRowsGiveAContinuationPage)
{
    for (int n = 1; n <= 36; ++n)
        add202(n);
    Notes202->append("a) note");
    ShowBackupType = true;
    wex::gui::ScriptedAnswers answers;
    ASSERT_EQ(WriteBackToDrawing(), 0);
    EXPECT_TRUE(answers.asked().isEmpty());
    const QJsonObject dump = sim.project();
    const QJsonArray pg = pagesOf(dump);
    ASSERT_EQ(pg.size(), 16);
    const QString t202 = "Kortslutningsdata for koblingsudstyr og interne ledere i tavle";
    EXPECT_EQ(pg[finalPage(10)].toObject()["title"].toString(), t202);
    EXPECT_EQ(pg[finalPage(11)].toObject()["title"].toString(), t202);
    EXPECT_FALSE(pg[finalPage(10)].toObject()["excludeFromIndex"].toBool());
    EXPECT_TRUE(pg[finalPage(11)].toObject()["excludeFromIndex"].toBool());
    EXPECT_EQ(pg[finalPage(12)].toObject()["title"].toString(), "Kortslutningsdata for interne ledere i tavle");
    EXPECT_EQ(pg[finalPage(13)].toObject()["title"].toString(), "Diverse data for tavle");

    EXPECT_EQ(placed(dump, "BLT6_101").size(), 1); // entry 17 is no "TOTALISOLATION"
    const QList<QJsonObject> first = rowsOn(dump, "R2_02", finalPage(10));
    ASSERT_EQ(first.size(), 35);
    EXPECT_EQ(field(first[0], "KOL1"), "R1C1");
    EXPECT_EQ(field(first[0], "KOL2"), "R1C3");  // cell 2 is not shown
    EXPECT_EQ(field(first[0], "KOL9"), "R1C10");
    EXPECT_EQ(field(first[0], "KOL10"), "R1C11"); // back-up type shown
    EXPECT_EQ(field(first[0], "KOL13"), "R1C14");
    EXPECT_EQ(field(first[34], "KOL1"), "R35C1");
    const QList<QJsonObject> second = rowsOn(dump, "R2_02", finalPage(11));
    ASSERT_EQ(second.size(), 35);
    EXPECT_EQ(field(second[0], "KOL1"), "R36C1");
    EXPECT_EQ(field(second[1], "KOL1"), QString());

    const QJsonObject f1 = placed(dump, "F2_02", finalPage(10)).value(0);
    const QJsonObject f2 = placed(dump, "F2_02", finalPage(11)).value(0);
    EXPECT_EQ(field(f1, "Note3"), "   (Fortsættes på næste side)");
    EXPECT_EQ(field(f1, "MaxKort"), QString());
    EXPECT_EQ(field(f1, "Note1"), QString());
    EXPECT_EQ(field(f2, "Note3"), QString());
    EXPECT_EQ(field(f2, "Note1"), "a) note");
    EXPECT_EQ(field(f2, "MaxKort"), "12,5 kA");
}

// More rows than one page holds: every row of both schemas reaches the drawing, a fuse's holder
// row stays on the page of its fuse, and back-up columns show "-" when they are hidden.
TEST_F(DocWriteBackTest, EveryRowReachesTheDrawingAndHolderRowsStayWithTheirDevice)
{
    auto *holder = new TSymbol;
    holder->Name = "F4H";
    holder->TypeText = "NOSUCHTYPE"; // not in kbdat01.csv: the table answers "ERR" (its message is answered)
    holder->FunctionText = "Sikringsholder";
    symbols->Add(holder);
    for (int n = 1; n <= 20; ++n)
        add202(n, holder); // 40 table rows
    for (int n = 1; n <= 80; ++n)
        add302(n);
    auto *vigi = new TSymbol;
    vigi->Name = "L5C2";
    vigi->IsVigi = true;
    symbols->Add(vigi);
    wex::gui::ScriptedAnswers answers;
    ASSERT_EQ(WriteBackToDrawing(), 0);
    const QJsonObject dump = sim.project();

    // Switchgear: 17 devices with their holders on the first page, 3 on the second.
    QStringList names;
    for (int page : {finalPage(10), finalPage(11)}) {
        const QList<QJsonObject> rows = rowsOn(dump, "R2_02", page);
        for (const QJsonObject &r : rows)
            names << field(r, "KOL1");
    }
    QStringList want;
    for (int n = 1; n <= 17; ++n)
        want << QStringLiteral("R%1C1").arg(n) << "F4H";
    want << ""; // the 35th row stays empty
    for (int n = 18; n <= 20; ++n)
        want << QStringLiteral("R%1C1").arg(n) << "F4H";
    while (want.size() < 70)
        want << "";
    EXPECT_EQ(names.join('|').toStdString(), want.join('|').toStdString());
    const QJsonObject holderRow = rowsOn(dump, "R2_02", finalPage(10))[1];
    EXPECT_EQ(field(holderRow, "KOL2"), "NOSUCHTYPE");
    EXPECT_EQ(field(holderRow, "KOL3"), "Sikringsholder");
    EXPECT_EQ(field(holderRow, "KOL4"), "400");
    EXPECT_EQ(field(holderRow, "KOL5"), "ERR");
    EXPECT_EQ(field(holderRow, "KOL8"), "R1C9");
    EXPECT_EQ(field(holderRow, "KOL10"), "-");
    EXPECT_EQ(field(rowsOn(dump, "R2_02", finalPage(10))[0], "KOL10"), "-");

    // Internal conductors: 80 rows on three pages after the two switchgear pages.
    const QList<int> p302{finalPage(12), finalPage(13), finalPage(14)};
    QStringList got;
    for (int page : p302)
        for (const QJsonObject &r : rowsOn(dump, "R3_02", page))
            if (!field(r, "KOL1").isEmpty())
                got << field(r, "KOL1");
    QStringList want302;
    for (int n = 1; n <= 80; ++n)
        want302 << QStringLiteral("L%1C1").arg(n);
    EXPECT_EQ(got, want302);
    const QJsonArray pg = pagesOf(dump);
    EXPECT_FALSE(pg[p302[0]].toObject()["excludeFromIndex"].toBool());
    EXPECT_TRUE(pg[p302[1]].toObject()["excludeFromIndex"].toBool());
    EXPECT_TRUE(pg[p302[2]].toObject()["excludeFromIndex"].toBool());
    EXPECT_EQ(pg[finalPage(15)].toObject()["title"].toString(), "Diverse data for tavle");
    const QList<QJsonObject> first302 = rowsOn(dump, "R3_02", p302[0]);
    EXPECT_EQ(field(first302[0], "KOL8"), "-");
    EXPECT_EQ(field(first302[0], "KOL7"), "L1C7");
    // The add-on module's row: from, to and "Monteret" only.
    EXPECT_EQ(field(first302[4], "KOL2"), "L5C2");
    EXPECT_EQ(field(first302[4], "KOL3"), "Monteret");
    EXPECT_EQ(field(first302[4], "KOL4"), QString());
    EXPECT_EQ(field(placed(dump, "F3_02", p302[0]).value(0), "Note3"), "   (Fortsættes på næste side)");
    EXPECT_EQ(field(placed(dump, "F3_02", p302[2]).value(0), "Note3"), QString());
    // Only the data table's own message about the unknown type was shown: nothing was dropped.
    for (const auto &a : answers.asked())
        EXPECT_NE(a.caption, "TORVELIN, Dokumentation") << a.text.toStdString();
}

// A loss table of fixed size that cannot hold every component names the left-out ones.
TEST_F(DocWriteBackTest, ComponentsBeyondTheTableAreReported)
{
    for (int n = 1; n <= 53; ++n) {
        auto *s = new TSymbol;
        s->Name = QStringLiteral("K%1").arg(n);
        s->VarmeRecord.StrucCode = 47;
        s->I_n = 16; // not shown for code 47
        s->DPKomp = 1.5;
        symbols->NoneConnList.Add(s);
    }
    wex::gui::ScriptedAnswers answers;
    ASSERT_EQ(WriteBackToDrawing(), 0);
    ASSERT_EQ(answers.asked().size(), 1);
    EXPECT_EQ(answers.last().caption, "TORVELIN, Dokumentation");
    EXPECT_TRUE(answers.last().text.contains("\"Temperaturstigning og mærkestrøm for tavle, effekttab i "
                                             "komponenter\": tabellen har plads til 51 rækker; 2 række(r) kom ikke "
                                             "med: K52, K53."))
        << answers.last().text.toStdString();
    const QJsonObject dump = sim.project();
    const QList<QJsonObject> rows = rowsOn(dump, "RE_KOMP", finalPage(7));
    ASSERT_EQ(rows.size(), 51);
    EXPECT_EQ(field(rows[50], "Mrk"), "K51");
    EXPECT_EQ(field(rows[0], "In"), QString());
    EXPECT_EQ(field(rows[0], "IexSf"), QString());
    EXPECT_EQ(field(rows[0], "Delta P"), "1,5");
}

// A refused call in the middle ends the write-back with its code and the CAD program's text;
// the application data stays as it was (or, refused itself, unchanged) and nothing is left open.
TEST_F(DocWriteBackTest, AFailingCallEndsWithItsCodeAndMessage)
{
    // Each position's first call comes in the middle of the write-back: the first table's
    // redraw, the continuation page of the switchgear table, the settings after all pages.
    for (const int position : {int(iapp::UpdateDrawing), int(iapp::SetPageExclIndexList),
                               int(iapp::SetApplicationData), int(iapp::UpdateList)}) {
        SCOPED_TRACE(position);
        ASSERT_TRUE(sim.loadExportFiles(demoDir()));
        CreateWorkingSchemas();
        FreeWorkingSchemas();
        for (int n = 1; n <= 36; ++n)
            add202(n);
        sim.failCall(position, 1, "Tegningen er låst");
        wex::gui::ScriptedAnswers answers;
        ErrorText.clear();
        EXPECT_EQ(WriteBackToDrawing(), ERR_WRITE_BACK);
        EXPECT_TRUE(ErrorText.endsWith("Tegningen er låst")) << ErrorText.toStdString();
        EXPECT_EQ(ErrorCodeLines(ERR_WRITE_BACK), QStringList{ErrorText});
        EXPECT_TRUE(answers.asked().isEmpty());
        EXPECT_EQ(ProgDlg, nullptr);
        EXPECT_EQ(AppData, nullptr);
        EXPECT_FALSE(Skema202 || Notes202 || Skema302 || Notes302);
        const QJsonObject dump = sim.project();
        if (position != iapp::UpdateList) {
            EXPECT_TRUE(dump["applicationData"].toArray().isEmpty());
        }
        EXPECT_TRUE(dump["updateListCalls"].toArray().isEmpty());
        sim.clearFaults();
    }
}

// Each redraw waits longer than usual but within the call timeout: the write-back completes.
TEST_F(DocWriteBackTest, SlowRedrawWithinTheTimeoutCompletes)
{
    client->SetCallTimeout(2000);
    sim.slowCall(iapp::UpdateDrawing, 300);
    wex::gui::ScriptedAnswers answers;
    QElapsedTimer t;
    t.start();
    ASSERT_EQ(WriteBackToDrawing(), 0) << ErrorText.toStdString();
    EXPECT_GE(t.elapsed(), 6 * 300); // the six tables' redraws and the last one waited
    const QJsonObject dump = sim.project();
    EXPECT_EQ(dump["updateListCalls"].toArray(), QJsonArray{-1});
    EXPECT_EQ(pagesOf(dump)[finalPage(12)].toObject()["title"].toString(), "Diverse data for tavle");
}

// A project written before: the ground plan moved to page 3 by the page the last write-back
// inserted at 2, earlier documentation pages from 7 on, the component page after them and pages
// of the user's among and after them. From page 7 on the program's pages go (the component page
// too), the user's stay.
TEST_F(DocWriteBackTest, OnlyTheProgramsOwnPagesAreRemoved)
{
    auto page = [](int type, const QString &title, const QString &header = {}) {
        QJsonObject p{{"type", type}, {"title", title}};
        if (!header.isEmpty())
            p["headers"] = QJsonArray{header};
        return p;
    };
    const QStringList doc = DocumentationPageTitles();
    // The template's pages are blank, as the demo's; the user's have titles.
    QJsonArray pg{page(0, "Forside"), page(0, "Indhold"), page(0, ""), page(1, "Grundplan"), page(0, ""),
                  page(0, ""),        page(0, ""),        page(0, "")};
    pg.append(page(0, doc[0], "A4A"));
    pg.append(page(0, "Brugerens noter", "A4A")); // the user's, between documentation pages
    for (int i = 1; i < doc.size(); ++i)
        pg.append(page(0, doc[i], i >= 3 && i <= 4 ? "A4H" : "A4A"));
    pg.append(page(0, doc[3], "A4H")); // a continuation page
    pg.append(page(0, "", "TOR_KOMP"));
    pg.append(page(0, "Brugerens tegning"));
    ASSERT_TRUE(sim.loadProject(QJsonObject{{"pages", pg}}));
    pages->MecPageIdx = 3;
    wex::gui::ScriptedAnswers answers;
    ASSERT_EQ(WriteBackToDrawing(), 0) << ErrorText.toStdString();
    QStringList titles;
    int componentPages = 0;
    for (const QJsonValue &v : pagesOf(sim.project())) {
        titles << v.toObject()["title"].toString();
        componentPages += v.toObject()["headers"].toArray().contains(QJsonValue("TOR_KOMP")) ? 1 : 0;
    }
    EXPECT_EQ(componentPages, 1);
    // The page inserted at 2 is gone, the ground plan is back on 2 until the last insert; the
    // old documentation pages are gone, each title is there once; the user's pages stay in order.
    for (const QString &t : doc)
        EXPECT_EQ(titles.count(t), 1) << t.toStdString();
    EXPECT_EQ(titles.value(3), "Grundplan");
    const int notes = int(titles.indexOf("Brugerens noter"));
    const int drawing = int(titles.indexOf("Brugerens tegning"));
    ASSERT_GE(notes, 0);
    ASSERT_GE(drawing, 0);
    EXPECT_LT(notes, drawing);
    EXPECT_GT(notes, int(titles.indexOf("Diverse data for tavle")));
    // 7 pages before the documentation (the page inserted at 2 removed), the user's two, the six
    // documentation pages, one inserted at 5 and one at 2.
    EXPECT_EQ(titles.size(), 17) << titles.join(" | ").toStdString();
}

// A project written before, as the CAD program holds it: the old declaration moved off page 3
// by the pages inserted in front of it, the old label page behind page 6, and pages of the
// user's that carry symbols on layer 1 (the user's layers are the user's) among and after the
// documentation. Only what the write-back wrote goes; one declaration and one label remain.
TEST_F(DocWriteBackTest, PagesAreKnownByWhatTheWriteBackWroteOnThem)
{
    auto page = [](const QString &title, const QString &header = {}) {
        QJsonObject p{{"type", 0}, {"title", title}};
        if (!header.isEmpty())
            p["headers"] = QJsonArray{header};
        return p;
    };
    auto symbol = [](int onPage, int index, const QString &library, int layer) {
        return QJsonObject{{"page", onPage}, {"index", index}, {"library", library}, {"name", library},
                           {"x", 25000},     {"y", 100000},    {"layer", layer}};
    };
    const QStringList doc = DocumentationPageTitles();
    QJsonArray pg{page("Grundplan"), page("Forside"), page(""), page(""), page(""), page(""), page(""),
                  page("")}; // 7: the old label page
    pg.append(page(doc[0], "A4A"));
    pg.append(page("Brugerens skema")); // 9
    for (int i = 1; i < doc.size(); ++i)
        pg.append(page(doc[i], i >= 3 && i <= 4 ? "A4H" : "A4A"));
    pg.append(page("", "TOR_KOMP"));
    pg.append(page("Brugerens tegning")); // 16
    const QJsonArray symbols{symbol(4, 0, "EF_ERKL", 1), symbol(7, 0, "BLT6_101", 1),
                             symbol(9, 0, "BRUGER_SKEMA", 1), symbol(16, 0, "MOTOR", 1),
                             symbol(16, 1, "MOTOR", 2), symbol(8, 0, "HEADER3", 1)};
    pg[0] = QJsonObject{{"type", 1}, {"title", "Grundplan"}};
    ASSERT_TRUE(sim.loadProject(QJsonObject{{"pages", pg}, {"symbols", symbols}}));
    pages->MecPageIdx = 0;
    wex::gui::ScriptedAnswers answers;
    ASSERT_EQ(WriteBackToDrawing(), 0) << ErrorText.toStdString();
    const QJsonObject dump = sim.project();
    QStringList titles;
    for (const QJsonValue &v : pagesOf(dump))
        titles << v.toObject()["title"].toString();
    const int schema = int(titles.indexOf("Brugerens skema"));
    const int drawing = int(titles.indexOf("Brugerens tegning"));
    ASSERT_GE(schema, 0) << titles.join(" | ").toStdString();
    ASSERT_GE(drawing, 0) << titles.join(" | ").toStdString();
    EXPECT_LT(schema, drawing);
    for (const QString &t : doc)
        EXPECT_EQ(titles.count(t), 1) << t.toStdString();
    // 7 pages in front, the user's two, the six documentation pages, one inserted at 5 and one at 2.
    EXPECT_EQ(titles.size(), 17) << titles.join(" | ").toStdString();
    // The user's symbols stay on their pages, whatever their layer.
    ASSERT_EQ(placed(dump, "BRUGER_SKEMA").size(), 1);
    EXPECT_EQ(placed(dump, "BRUGER_SKEMA")[0]["page"].toInt(), schema);
    ASSERT_EQ(placed(dump, "MOTOR", drawing).size(), 2);
    // One declaration, on page 3 as written (4 after the page inserted at 2), and one label.
    ASSERT_EQ(placed(dump, "EF_ERKL").size(), 1);
    EXPECT_EQ(placed(dump, "EF_ERKL")[0]["page"].toInt(), finalPage(3));
    EXPECT_EQ(placed(dump, "BLT6_101").size(), 1);
    EXPECT_EQ(placed(dump, "HEADER3").size(), 1);
}

// A CAD program that answers a page removal but keeps the page (a locked page) does not hold
// the write-back: each page is asked for once, the kept ones stay, and the run goes on.
TEST_F(DocWriteBackTest, PagesTheCadProgramKeepsAreAskedForOnce)
{
    auto page = [](const QString &title, const QString &header = {}) {
        QJsonObject p{{"type", 0}, {"title", title}};
        if (!header.isEmpty())
            p["headers"] = QJsonArray{header};
        return p;
    };
    const QStringList doc = DocumentationPageTitles();
    QJsonArray pg{QJsonObject{{"type", 1}, {"title", "Grundplan"}}, page(""), page(""), page(""), page(""),
                  page(""), page("")};
    for (int i = 0; i < doc.size(); ++i)
        pg.append(page(doc[i], "A4A"));
    pg.append(page("", "TOR_KOMP"));
    ASSERT_TRUE(sim.loadProject(QJsonObject{{"pages", pg}}));
    pages->MecPageIdx = 0;
    // Many more refusals than pages: a loop that asks again for a kept page asks until they run out.
    sim.keepPages(200);
    sim.clearCallLog();
    wex::gui::ScriptedAnswers answers;
    ASSERT_EQ(WriteBackToDrawing(), 0) << ErrorText.toStdString();
    const QStringList calls = sim.callLog().filter(QRegularExpression("^116\\("));
    EXPECT_EQ(calls.size(), 7) << calls.join(" ").toStdString();
    // The kept pages, the six new ones and the two inserted ones.
    EXPECT_EQ(pagesOf(sim.project()).size(), 7 + 7 + 6 + 2);
}

// Documentation pages the CAD program will not remove are named to the user, by the number each
// has in the drawing afterwards and its title; the run still writes the new pages.
TEST_F(DocWriteBackTest, PagesTheCadProgramKeepsAreNamedToTheUser)
{
    auto page = [](const QString &title, const QString &header = {}) {
        QJsonObject p{{"type", 0}, {"title", title}};
        if (!header.isEmpty())
            p["headers"] = QJsonArray{header};
        return p;
    };
    const QStringList doc = DocumentationPageTitles();
    QJsonArray pg{QJsonObject{{"type", 1}, {"title", "Grundplan"}}, page(""), page(""), page(""), page(""),
                  page(""), page("")};
    for (int i = 0; i < doc.size(); ++i)
        pg.append(page(doc[i], "A4A"));
    pg.append(page("", "TOR_KOMP"));
    ASSERT_TRUE(sim.loadProject(QJsonObject{{"pages", pg}}));
    pages->MecPageIdx = 0;
    // The first two removals are refused: the old component and internal-conductor pages stay.
    sim.keepPages(2);
    wex::gui::ScriptedAnswers answers;
    ASSERT_EQ(WriteBackToDrawing(), 0) << ErrorText.toStdString();
    QStringList titles;
    for (const QJsonValue &v : pagesOf(sim.project()))
        titles << v.toObject()["title"].toString();
    // 7 in front, the six new pages, the two kept, one inserted at 5 and one at 2; the kept ones
    // behind the new documentation: 16 and 17 as the user counts.
    ASSERT_EQ(titles.size(), 7 + 6 + 2 + 2) << titles.join(" | ").toStdString();
    EXPECT_EQ(titles.value(15), doc[0]);
    EXPECT_EQ(titles.value(16), doc[1]);
    EXPECT_EQ(titles.count(doc[0]), 2);
    EXPECT_EQ(titles.count(doc[2]), 1);
    ASSERT_EQ(answers.asked().size(), 1);
    EXPECT_EQ(answers.last().caption, QStringLiteral("TORVELIN, Dokumentation"));
    EXPECT_EQ(answers.last().text,
              QStringLiteral("CAD-programmet ville ikke fjerne disse sider fra en tidligere beregning:\r\n") +
                  "Side 16 \"" + doc[0] + "\"\r\nSide 17 \"" + doc[1] + "\"\r\n" +
                  "Tegningen har dem nu sammen med de nye sider; fjern dem i CAD-programmet.");
    // All pages removed as asked: no message.
    ASSERT_TRUE(sim.loadProject(QJsonObject{{"pages", pg}}));
    CreateWorkingSchemas();
    FreeWorkingSchemas();
    wex::gui::ScriptedAnswers none;
    ASSERT_EQ(WriteBackToDrawing(), 0) << ErrorText.toStdString();
    EXPECT_TRUE(none.asked().isEmpty());
    EXPECT_EQ(pagesOf(sim.project()).size(), 7 + 6 + 2);
}

// A page of the user's between the front pages and the documentation stays in front of the
// documentation, run after run, with the component-header page behind the documentation, where
// one run puts it, and one label in front of the user's page.
TEST_F(DocWriteBackTest, UsersPageInFrontOfTheDocumentationKeepsItsPlace)
{
    auto page = [](int type, const QString &title, const QString &header = {}) {
        QJsonObject p{{"type", type}, {"title", title}};
        if (!header.isEmpty())
            p["headers"] = QJsonArray{header};
        return p;
    };
    const QStringList doc = DocumentationPageTitles();
    // As one run leaves a project: the page it inserted at 2 and at 5, the label page with its
    // label; then the user's page, the documentation and the component header page.
    QJsonArray pg{page(0, "Forside"), page(0, "Indhold"), page(0, ""), page(1, "Grundplan"), page(0, ""),
                  page(0, ""),        page(0, ""),        page(0, ""),      page(0, "Brugerens side")};
    for (int i = 0; i < doc.size(); ++i)
        pg.append(page(0, doc[i], i >= 3 && i <= 4 ? "A4H" : "A4A"));
    pg.append(page(0, "", "TOR_KOMP"));
    const QJsonArray symbols{symbolOn(4, 0, "EF_ERKL", 1), symbolOn(7, 0, "BLT6_101", 1),
                             symbolOn(8, 0, "MOTOR", 1)};
    ASSERT_TRUE(sim.loadProject(QJsonObject{{"pages", pg}, {"symbols", symbols}}));
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE(run);
        CreateWorkingSchemas();
        FreeWorkingSchemas();
        pages->MecPageIdx = 3;
        wex::gui::ScriptedAnswers answers;
        ASSERT_EQ(WriteBackToDrawing(), 0) << ErrorText.toStdString();
        EXPECT_TRUE(answers.asked().isEmpty());
        QStringList titles;
        for (const QJsonValue &v : pagesOf(sim.project()))
            titles << v.toObject()["title"].toString();
        const int user = int(titles.indexOf("Brugerens side"));
        ASSERT_GE(user, 0) << titles.join(" | ").toStdString();
        EXPECT_EQ(titles.value(user + 1), doc[0]) << titles.join(" | ").toStdString();
        for (const QString &t : doc)
            EXPECT_EQ(titles.count(t), 1) << t.toStdString();
        EXPECT_LT(user, int(titles.indexOf(doc.last())));
        EXPECT_EQ(titles.value(3), "Grundplan");
        EXPECT_EQ(titles.size(), 16) << titles.join(" | ").toStdString();
        // The tables went onto their own pages, behind the user's.
        ASSERT_EQ(placed(sim.project(), "HEADER3").size(), 1);
        EXPECT_EQ(placed(sim.project(), "HEADER3")[0]["page"].toInt(), user + 1);
        ASSERT_EQ(placed(sim.project(), "BIL6_02").size(), 1);
        EXPECT_EQ(placed(sim.project(), "BIL6_02")[0]["page"].toInt(), int(titles.indexOf(doc.last())));
        QList<int> header;
        const QJsonArray pageList = pagesOf(sim.project());
        for (int i = 0; i < pageList.size(); ++i)
            if (pageList[i].toObject()["headers"].toArray().contains(QJsonValue("TOR_KOMP")))
                header << i;
        EXPECT_EQ(header, QList<int>{int(titles.indexOf(doc.last())) + 1}) << titles.join(" | ").toStdString();
        ASSERT_EQ(placed(sim.project(), "BLT6_101").size(), 1);
        EXPECT_EQ(placed(sim.project(), "BLT6_101")[0]["page"].toInt(), user - 1);
        ASSERT_EQ(placed(sim.project(), "MOTOR").size(), 1);
        EXPECT_EQ(placed(sim.project(), "MOTOR")[0]["page"].toInt(), user);
    }
}

// A page of the user's where the write-back removes or writes a page in front of the
// documentation (here page 3: in a fresh template, in one whose ground plan is its first page as
// in the demo, and in a project written before, where the pages inserted at 2 are to go), empty
// (a title, no symbols) or holding symbols: run after run nothing is written, and the message
// names the page. Its own symbols on the page do not make it the write-back's.
TEST_F(DocWriteBackTest, UsersPageWhereTheWriteBackWritesIsLeftAsItIs)
{
    const QStringList doc = DocumentationPageTitles();
    const QJsonObject user = pageWith("Brugerens side");
    const QJsonObject blank = pageWith("");
    struct Layout {
        const char *what;
        QJsonArray pages;
        int mecPage;
    };
    QJsonArray written{pageWith("Forside"), pageWith("Indhold"), blank, user, pageWith("Grundplan", {}, 1),
                       blank,               blank,               blank, blank};
    for (const QString &t : doc)
        written.append(pageWith(t, "A4A"));
    written.append(pageWith("", "TOR_KOMP"));
    const Layout layouts[] = {
        {"fresh template",
         QJsonArray{pageWith("Forside"), pageWith("Indhold"), pageWith("Grundplan", {}, 1), user, blank, blank, blank,
                    blank},
         2},
        {"ground plan first",
         QJsonArray{pageWith("Grundplan", {}, 1), pageWith("Indhold"), blank, user, blank, blank, blank, blank}, 0},
        {"written before", written, 4},
    };
    struct Contents {
        const char *what;
        QJsonArray onUsersPage;
    };
    const Contents contents[] = {
        {"empty", {}},
        {"with symbols", QJsonArray{symbolOn(3, 0, "MOTOR", 1), symbolOn(3, 1, "MOTOR", 2)}},
        // What an earlier write-back left on it counts for nothing either way.
        {"with a declaration", QJsonArray{symbolOn(3, 0, "EF_ERKL", 1)}},
    };
    for (const Layout &l : layouts) {
        for (const Contents &c : contents) {
            SCOPED_TRACE(testing::Message() << l.what << ", " << c.what);
            QJsonArray symbols = c.onUsersPage;
            symbols.append(symbolOn(l.mecPage, int(symbols.size()), "KLEMME", 2));
            ASSERT_TRUE(sim.loadProject(QJsonObject{{"pages", l.pages}, {"symbols", symbols}}));
            const QJsonObject before = sim.project();
            for (int run = 1; run <= 4; ++run) {
                SCOPED_TRACE(run);
                CreateWorkingSchemas();
                FreeWorkingSchemas();
                pages->MecPageIdx = l.mecPage;
                wex::gui::ScriptedAnswers answers;
                ErrorText.clear();
                EXPECT_EQ(WriteBackToDrawing(), ERR_WRITE_BACK);
                EXPECT_EQ(ErrorText.toStdString(),
                          "Dokumentationen blev ikke skrevet i tegningen. Disse sider er "
                          "brugerens og står, hvor dokumentationen skrives:\r\n"
                          "Side 4 \"Brugerens side\"\r\n"
                          "Flyt dem i CAD-programmet, og kør beregningen igen.");
                EXPECT_TRUE(answers.asked().isEmpty());
                EXPECT_EQ(ProgDlg, nullptr);
                EXPECT_FALSE(Skema202 || Notes202 || Skema302 || Notes302);
                // The user's page where it was, with what it held: not a page, symbol or setting
                // changed.
                const QJsonObject dump = sim.project();
                EXPECT_EQ(pagesOf(dump).size(), l.pages.size());
                EXPECT_EQ(pagesOf(dump)[3].toObject()["title"].toString(), "Brugerens side");
                EXPECT_EQ(dump["symbols"].toArray().size(), symbols.size());
                EXPECT_EQ(placed(dump, "EF_ERKL").size(), placed(before, "EF_ERKL").size());
                EXPECT_TRUE(placed(dump, "BLT6_101").isEmpty());
                EXPECT_EQ(QJsonDocument(dump).toJson().toStdString(), QJsonDocument(before).toJson().toStdString());
            }
        }
    }
}

namespace
{
class DocLossTablesTest : public DocWriteBackTest, public PanelBuilder
{
};
} // namespace

// The golden panel's worked values (see the dimensioning tests) in the three loss tables and
// the temperature header.
TEST_F(DocLossTablesTest, GoldenPanelLossTables)
{
    panel = symbols.get();
    golden();
    pass();
    wex::gui::ScriptedAnswers answers;
    ASSERT_EQ(WriteBackToDrawing(), 0) << ErrorText.toStdString();
    EXPECT_TRUE(answers.asked().isEmpty());
    const QJsonObject dump = sim.project();
    auto texts = [&](const QJsonObject &row, const QStringList &fields) {
        QStringList out;
        for (const QString &f : fields)
            out << field(row, f);
        return out.join('|').toStdString();
    };

    // Components in supply order: Q1 (57.5 A at 45 °C, 25.8 A a phase, loss 2.26 W), F1
    // (1.875 W -> 1,88), F2 (3.74 W).
    const QList<QJsonObject> komp = rowsOn(dump, "RE_KOMP", finalPage(7));
    const QStringList kf{"Mrk", "Type", "Beskrivelse", "InT", "Delta Pn/pol", "I L1", "I N", "Delta P", "IexSf"};
    EXPECT_EQ(texts(komp[0], kf), "Q1|T-Q1|Funk Q1|57,5|4,5|25,8|0|2,26|25,8");
    EXPECT_EQ(texts(komp[1], kf), "F1|T-F1|Funk F1|12,6|1,6|10|0|1,88|10");
    EXPECT_EQ(texts(komp[2], kf), "F2|T-F2|Funk F2|15,8|2|15,8|0|3,74|15,8");
    EXPECT_EQ(field(komp[3], "Mrk"), QString());
    const QJsonObject kfoot = placed(dump, "FE_KOMP", finalPage(7)).value(0);
    EXPECT_EQ(texts(kfoot, {"SF", "Delta P ialt", "Delta P", "P Konst"}), "1|7,88|7,88|0");

    // Internal conductors: Q1 is fed from the supply (the main device); F1 and F2 on 6 mm²,
    // 3.96 Ω/km, losses 0.79 and 0.30 W.
    const QList<QJsonObject> iled = rowsOn(dump, "RE_ILED", finalPage(8));
    const QStringList lf{"Fra", "Til", "S", "R", "I L1", "Delta P", "IexSf"};
    EXPECT_EQ(texts(iled[0], lf), "Q1|F1|6|3,96|25,8|0,79|25,8");
    EXPECT_EQ(texts(iled[1], lf), "F1|F2|6|3,96|15,8|0,3|15,8");
    EXPECT_EQ(field(iled[0], "IZ"), FloatToStrTrim(1, ILedCurrent(45, 6)));
    EXPECT_EQ(field(iled[2], "Til"), QString());
    EXPECT_EQ(field(placed(dump, "FE_ILED", finalPage(8)).value(0), "Delta P ialt"), "1,09");

    // External conductors: the supply conductor (16 mm², 1.38 Ω/km, 0.55 W), an empty row, the
    // two outgoing circuits (0.22 and 0.33 W).
    const QList<QJsonObject> yled = rowsOn(dump, "RE_YLED", finalPage(9));
    const QStringList yf{"Fra", "Til", "S", "R", "Delta P"};
    EXPECT_EQ(texts(yled[0], yf), "TILGANG|Q1|16|1,38|0,55");
    EXPECT_EQ(texts(yled[1], yf), "||||");
    EXPECT_EQ(texts(yled[2], yf), "F1|W1|1,5|14,52|0,22");
    EXPECT_EQ(texts(yled[3], yf), "F2|W2|2,5|8,892|0,33");
    EXPECT_EQ(field(placed(dump, "FE_YLED", finalPage(9)).value(0), "Delta P ialt"), "1,1");

    // Rise 0.1 × 10.07 = 1.007 -> 1 °C over 25 °C.
    const QJsonObject h3 = placed(dump, "HEADER3", finalPage(7)).value(0);
    EXPECT_EQ(texts(h3, {"Delta PKomp", "Delta Pled", "Delta Ptavle", "Omg. temp", "Delta temp tavle",
                         "Drift temp tavle", "Ops temp"}),
              "7,88|2,19|10,07|25|1|26|45");
}

// A busbar conductor row: no cross-section and resistance, the busbar's current; the names on
// both ends go into the text of the busbar symbol, found by its index when it has no handle.
TEST_F(DocLossTablesTest, BusbarRowsNameTheirEndsOnTheBusbar)
{
    panel = symbols.get();
    golden();
    pass();
    const int h = client->PlaceSymbol("F3_02", 0, 0, 0, 0, 2);
    int index = -1;
    for (const QJsonValue &v : sim.project()["symbols"].toArray())
        if (v.toObject()["handle"].toInt() == h)
            index = v.toObject()["index"].toInt();
    auto *bar = new TSymbol;
    bar->Name = "SKINNE9";
    bar->PageIndex = 0;
    bar->SymbolIndex = index;
    bar->SlText = "old ";
    symbols->SlSkinner.Add(bar);
    TWireInOut &w = *f2->ASymbolWire->WireIn;
    w.WType = 3;
    w.WChosenType = 3;
    w.WChosenTypeName = "SKINNE9";
    w.SkinneIe = 100;
    wex::gui::ScriptedAnswers answers;
    ASSERT_EQ(WriteBackToDrawing(), 0) << ErrorText.toStdString();
    const QJsonObject dump = sim.project();
    const QList<QJsonObject> iled = rowsOn(dump, "RE_ILED", finalPage(8));
    EXPECT_EQ(field(iled[1], "Til"), "F2");
    EXPECT_EQ(field(iled[1], "S"), QString());
    EXPECT_EQ(field(iled[1], "R"), QString());
    EXPECT_EQ(field(iled[1], "IZ"), "100");
    EXPECT_EQ(bar->hSymbol, h);
    // The text was cleared first, then both names went in, each followed by a blank.
    EXPECT_EQ(field(placed(dump, "F3_02", 0).value(0), "Note1"), "F1 F2 ");
}

namespace
{
// Records the texts the progress window's step panel shows as it is painted.
class StepTexts : public QObject
{
public:
    StepTexts() { qApp->installEventFilter(this); }
    ~StepTexts() override { qApp->removeEventFilter(this); }
    QStringList texts;
    QString caption;

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && o->objectName() == "Panel3" && ProgDlg && o->parent() &&
            o->parent()->parent() == ProgDlg) {
            const QString t = static_cast<QLabel *>(o)->text();
            if (texts.isEmpty() || texts.last() != t)
                texts << t;
            caption = ProgDlg->windowTitle();
        }
        return false;
    }
};
} // namespace

// The progress window names each step while it runs and is gone afterwards.
TEST_F(DocWriteBackTest, ProgressWindowNamesEachStep)
{
    StepTexts steps;
    wex::gui::ScriptedAnswers answers;
    ASSERT_EQ(WriteBackToDrawing(), 0);
    EXPECT_EQ(steps.caption, "TORVELIN");
    EXPECT_EQ(steps.texts, QStringList({"", "Label data for tavle.", "Effekttab i komponenter i tavle.",
                                        "Effekttab i interne ledere i tavle.", "Effekttab i ydre ledere for tavle.",
                                        "Kort. data for koblingsudstyr og interne ledere i tavle.",
                                        "Kortslutningsdata for interne ledere i tavle.", "Diverse data for tavle."}));
    EXPECT_EQ(ProgDlg, nullptr);
}

// User events handled while the write-back lets the event queue run: a second start, the
// check's working-window call and closing the window. None re-enters the write-back or frees
// or retitles its window; the project is written once and the window is back for each step.
TEST_F(DocWriteBackTest, EventsHandledDuringTheWriteBackDoNotReenterIt)
{
    StepTexts steps;
    wex::gui::ScriptedAnswers answers;
    int nestedRuns = 0;
    int nestedResult = -1;
    TProgDlg *before = nullptr;
    TProgDlg *after = nullptr;
    QString headline;
    QMetaObject::invokeMethod(
        qApp,
        [&] {
            ++nestedRuns;
            before = ProgDlg;
            nestedResult = WriteBackToDrawing();
            ShowProgress();
            after = ProgDlg;
            headline = ProgDlg ? ProgDlg->Panel2->text() : QString();
            if (ProgDlg)
                ProgDlg->close();
        },
        Qt::QueuedConnection);
    ASSERT_EQ(WriteBackToDrawing(), 0) << ErrorText.toStdString();
    EXPECT_EQ(nestedRuns, 1);
    EXPECT_EQ(nestedResult, 0);
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(after, before);
    EXPECT_EQ(headline, "Skriver data til projekt");
    EXPECT_TRUE(answers.asked().isEmpty());
    // Closed by the event (maybe before its first paint), the window came back for every step.
    QStringList shownSteps = steps.texts;
    shownSteps.removeAll(QString());
    EXPECT_EQ(shownSteps, QStringList({"Label data for tavle.", "Effekttab i komponenter i tavle.",
                                        "Effekttab i interne ledere i tavle.", "Effekttab i ydre ledere for tavle.",
                                        "Kort. data for koblingsudstyr og interne ledere i tavle.",
                                        "Kortslutningsdata for interne ledere i tavle.", "Diverse data for tavle."}));
    EXPECT_EQ(ProgDlg, nullptr);
    const QJsonObject dump = sim.project();
    EXPECT_EQ(dump["updateListCalls"].toArray(), QJsonArray{-1});
    QStringList titles;
    for (const QJsonValue &v : pagesOf(dump))
        titles << v.toObject()["title"].toString();
    for (const QString &t : DocumentationPageTitles())
        EXPECT_EQ(titles.count(t), 1) << t.toStdString();

    // Once it is over, the write-back can be started again.
    ASSERT_EQ(WriteBackToDrawing(), 0) << ErrorText.toStdString();
    EXPECT_EQ(sim.project()["updateListCalls"].toArray(), QJsonArray({-1, -1}));
}
