// Part 4 of the check over a small model panel: which device rates the panel, the record it
// fills line by line, and dialog 4.02 that shows it.
#include "TablesFixture.h"
#include "support/TestSupport.h"

#include "dimension/shortcircuit/Dlg4_02.h"
#include "dimension/shortcircuit/Kort3Unt.h"
#include "dimension/shortcircuit/Kort4Unt.h"
#include "dimension/shortcircuit/KortMain.h"
#include "dimension/shortcircuit/ProgUnt.h"
#include "platform/gui/ModalRunner.h"

#include <QLabel>
#include <QPushButton>

namespace
{

// The model panel: the device in front (EXT), the common breaker Q1 after the supply, a switch
// S1 and a fuse F1 behind it. matdat01: art code (5), description (6), settings (7 to 10) and
// the rated-current symbol (11).
class Kort4Test : public TablesTest
{
protected:
    void SetUp() override
    {
        TablesTest::SetUp();
        table("matdat01.csv", "EXT-CE;Mk;;;CE;Afbryder 250 A;0.8;2.5;100;10;Icu\r\n"
                              "Q1-MA;Mk;;;ma;Automat C 63 A;63;;;0.5;Icn\r\n"
                              "Q1-MM;Mk;;;MM;Motorværn;40;;;0,6;Icu\r\n"
                              "Q1-CT;Mk;;;CT;Kompaktafbryder;100;;;1.2;Ics\r\n"
                              "F1-SS;Mk;;;SS;Sikring gG 35 A;35;;;;Icf\r\n"
                              "S1-XX;Mk;;;XX;Afbryder;;;;;\r\n");
        CreateWorkingSchemas();
        KortSymList = std::make_unique<TKortSymList>();
        ext = KortSymList->ExtSym;
        ext->RefName = "EXT";
        ext->TypeText = "EXT-CE";
        ext->MatKode = "11";
        ext->Fabrikat = "Fabrikat X";
        ext->Besk = "Kompakt 250 A";
        q1 = add("Q1", "Q1-MA", "11", "Fabrikat Y", "Automat 63 A");
        s1 = add("S1", "S1-XX", "21", "Fabrikat Z", "Lastadskiller");
        add("F1", "F1-SS", "13", "Fabrikat W", "Sikring 35 A");
        HasExtSym = false;
        Global.Felles.clear();
        LedKol6Value = 999999;
        Kort4Data = TKort4();
    }
    void TearDown() override
    {
        KortSymList.reset();
        FreeWorkingSchemas();
        Skema202.reset();
        Skema302.reset();
        Notes202.reset();
        Notes302.reset();
        HasExtSym = false;
        Global.Felles.clear();
        TablesTest::TearDown();
    }
    TKortSym *add(const QString &AName, const QString &AType, const QString &AClass, const QString &AMaker,
                  const QString &ADesc)
    {
        TKortSym *k = KortSymList->AddIt(AName);
        k->TypeText = AType;
        k->MatKode = AClass;
        k->Fabrikat = AMaker;
        k->Besk = ADesc;
        return k;
    }
    // A 2.02 row with its back-up device (cell 10), Ipk (6) and Icw (7).
    void row202(const QString &ADevice, const QString &ABackup, const QString &AIpk = {},
                const QString &AIcw = {})
    {
        Skema202->AddRekke()->Cells = {ADevice, "", "T",     "Besk", "400", AIpk, AIcw,
                                       "",      "", ABackup, "",     "",    "",   ""};
    }
    // A 3.02 row whose protecting device (cell 7) is ADevice.
    void row302(const QString &ADevice)
    {
        TRekke *r = Skema302->AddRekke();
        for (int i = 0; i < 13; ++i)
            r->InsertLast(QString());
        r->SetCol(1, "Q1");
        r->SetCol(2, "F1");
        r->SetCol(7, ADevice);
    }
    // Runs part 4 with the dialog answered by OK; the texts of its labels come back.
    QMap<QString, QString> run(const QString &AIkMax = "12,5", const QString &AIkMin = "0,12")
    {
        QMap<QString, QString> shown;
        wex::gui::ScopedModalScript script([&](QDialog &d) -> std::optional<int> {
            auto *dlg = static_cast<TDialog4_02 *>(&d);
            for (const QString &n : TKort4::FieldNames())
                shown[n] = dlg->Label(n)->text();
            shown["caption"] = d.windowTitle();
            shown["progress"] = ProgDlg ? "up" : "gone";
            testsupport::keepRender(d, "dialog402-" + Kort4Data.ATypeSymbol);
            dlg->OkBtn->click();
            return std::nullopt;
        });
        FillKort4(AIkMax, AIkMin);
        EXPECT_EQ(script.runs(), 1);
        return shown;
    }
    // The text fields of the record, in order.
    static QStringList texts()
    {
        QStringList out;
        for (const QString &n : TKort4::FieldNames())
            out << *Kort4Data.Field(n);
        return out;
    }

    TKortSym *ext = nullptr;
    TKortSym *q1 = nullptr;
    TKortSym *s1 = nullptr;
};

} // namespace

TEST_F(Kort4Test, DeviceInFrontDecidesWhenItBacksUpSwitchgear)
{
    // EXT backs up S1 in 2.02 while the common device Q1 protects a conductor in 3.02.
    HasExtSym = true;
    Global.Felles = "Q1";
    row202("S1", "EXT");
    row302("Q1");
    const auto shown = run();
    EXPECT_EQ(Kort4Data.AType, TK_41);
    EXPECT_EQ(Kort4Data.ATypeSymbol, "KORT_CE");
    // Lines A to I of a breaker with three releases (EXT-CE: 0.8 / 2.5 / 100 / 10, "Icu").
    EXPECT_EQ(texts(), (QStringList{"Mærkekortslutningsstrøm",
                                    "Icu",
                                    "12,5",
                                    "kA", //
                                    "Maksimalafbryder:",
                                    "",
                                    "",
                                    "", //
                                    "Fabrikat X",
                                    "",
                                    "",
                                    "",              //
                                    "Kompakt 250 A", //
                                    "LT-udl.Ir",
                                    "0,8",
                                    "A",
                                    "ST-udl.Irm",
                                    "2,5",
                                    "kA", //
                                    "ST-udl.tm",
                                    "100",
                                    "ms",
                                    "I-udl.Im",
                                    "10",
                                    "kA", //
                                    "Nødv. mindste kortslutningsstrøm",
                                    "0,12",
                                    "kA"}));
    // The dialog shows the record with decimal commas, and the record keeps them.
    EXPECT_EQ(shown["E2"], "0,8");
    EXPECT_EQ(shown["F2"], "2,5");
    EXPECT_EQ(shown["A1"], "Mærkekortslutningsstrøm");
    EXPECT_EQ(shown["caption"], "TORVELIN, Samlede kortslutningsdata");
    EXPECT_EQ(shown["progress"], "gone");
    EXPECT_EQ(answers.asked().size(), 0);
}

TEST_F(Kort4Test, CommonDeviceDecidesWhenDeviceInFrontIsNamedNowhere)
{
    HasExtSym = true; // chosen, but no schema names "EXT"
    Global.Felles = "Q1";
    row202("S1", "F1");
    row302("Q1");
    run();
    // Art code "ma" counts as "MA": a miniature circuit breaker.
    EXPECT_EQ(Kort4Data.AType, TK_71);
    EXPECT_EQ(Kort4Data.ATypeSymbol, "KORT_MA");
    EXPECT_EQ(Kort4Data.A2, "Icn");
    EXPECT_EQ(Kort4Data.B1, "Automatsikring:");
    EXPECT_EQ(Kort4Data.C1, "Fabrikat Y");
    EXPECT_EQ(Kort4Data.D1, "Automat 63 A");
    EXPECT_EQ((QStringList{Kort4Data.E1, Kort4Data.E2, Kort4Data.E3}), (QStringList{"LT-udl.In", "63", "A"}));
    EXPECT_EQ((QStringList{Kort4Data.F1, Kort4Data.F2, Kort4Data.F3}),
              (QStringList{"I-udl.Im", "0,5", "kA"}));
    EXPECT_EQ(Kort4Data.G1 + Kort4Data.H1, "");
}

TEST_F(Kort4Test, EachArtCodeFillsItsLines)
{
    struct Case {
        QString type;
        TTypeKode kind;
        QString symbol, b1, c1, d1, e1, f1;
    } cases[] = {
        {"Q1-MM", TK_61, "KORT_MM", "Maksimalafbryder:", "Fabrikat Y", "Automat 63 A", "LT-udl.In",
         "I-udl.Im"},
        {"Q1-CT", TK_51, "KORT_CT", "Maksimalafbryder:", "Fabrikat Y", "Automat 63 A", "LT-udl.Ir",
         "I-udl.Im"},
        // A fuse: its description in line C, no line D and no releases.
        {"F1-SS", TK_81, "KORT_SS", "Smeltesikring:", "Automat 63 A", "", "", ""},
    };
    Global.Felles = "Q1";
    row302("Q1");
    for (const Case &c : cases) {
        q1->TypeText = c.type;
        run();
        EXPECT_EQ(Kort4Data.AType, c.kind) << c.type.toStdString();
        EXPECT_EQ(Kort4Data.ATypeSymbol, c.symbol);
        EXPECT_EQ(Kort4Data.B1, c.b1);
        EXPECT_EQ(Kort4Data.C1, c.c1);
        EXPECT_EQ(Kort4Data.D1, c.d1);
        EXPECT_EQ(Kort4Data.E1, c.e1);
        EXPECT_EQ(Kort4Data.F1, c.f1);
        EXPECT_EQ(Kort4Data.B2 + Kort4Data.B3 + Kort4Data.C3, "");
    }
}

TEST_F(Kort4Test, PanelOwnWithstandFromPeakFactor)
{
    // The common device is a switch (class 21): no device decides. No Ipk in 2.02: Ipk is the
    // maximum current times the factor of its range; no Icw and no conductor value: "KORT_PU".
    Global.Felles = "S1";
    row202("S1", "F1");
    row302("S1");
    struct Case {
        QString ikMax, b3;
    } cases[] = {
        {"12,5", "25"},    // 12.5 x 2.0
        {"5", "7,5"},      // 5 x 1.5
        {"10", "17"},      // 10 x 1.7
        {"20", "40"},      // 20 x 2.0
        {"50", "105"},     // 50 x 2.1
        {"60.5", "133,1"}, // 60.5 x 2.2
        {"0", "-1"},       // no current: -1
        {"-3", "-1"},      {"abc", "-1"},
    };
    for (const Case &c : cases) {
        run(c.ikMax);
        EXPECT_EQ(Kort4Data.AType, TK_91);
        EXPECT_EQ(Kort4Data.ATypeSymbol, "KORT_PU") << c.ikMax.toStdString();
        EXPECT_EQ(Kort4Data.A2, "Ieff");
        EXPECT_EQ(Kort4Data.A3, c.ikMax);
        EXPECT_EQ((QStringList{Kort4Data.B1, Kort4Data.B2, Kort4Data.B3, Kort4Data.B4}),
                  (QStringList{"Mærkestødstrøm", "Îpk", c.b3, "kÂ"}))
            << c.ikMax.toStdString();
        EXPECT_EQ(Kort4Data.C1 + Kort4Data.C2 + Kort4Data.C3 + Kort4Data.C4, "");
        EXPECT_EQ(Kort4Data.D1 + Kort4Data.E1, "");
    }
}

TEST_F(Kort4Test, PanelOwnWithstandFromSchemaValues)
{
    // Ipk: the smallest of 2.02's cell 6 (30 and 42; "ub)" is no value). I2t: the smallest Icw
    // 60, then the conductors' 40 below it: "KORT_PT" with 40.
    row202("S1", "F1", "42", "60");
    row202("S2", "F1", "30", "75");
    row202("S3", "F1", "ub)", "");
    LedKol6Value = 40;
    run("12,5");
    EXPECT_EQ(Kort4Data.ATypeSymbol, "KORT_PT");
    EXPECT_EQ(Kort4Data.B3, "30");
    EXPECT_EQ((QStringList{Kort4Data.C1, Kort4Data.C2, Kort4Data.C3, Kort4Data.C4}),
              (QStringList{"Max. specifik energi", "I²t", "40", "kA²s"}));
    // The conductor value above the smallest Icw leaves Icw: 60.
    LedKol6Value = 80.5;
    run();
    EXPECT_EQ(Kort4Data.C3, "60");
    // No Icw at all but a conductor value: that value.
    Skema202->Clear();
    row202("S1", "F1", "42", "");
    LedKol6Value = 12.345;
    run();
    EXPECT_EQ(Kort4Data.ATypeSymbol, "KORT_PT");
    EXPECT_EQ(Kort4Data.C3, "12,35");
}

TEST_F(Kort4Test, UnknownArtCodeWarnsAndShowsLinesAAndIOnly)
{
    struct Case {
        QString type, code;
        int messages;
    } cases[] = {
        {"S1-XX", "XX", 1},    // no code of the five
        {"MISSING", "ERR", 2}, // the table's own message first
    };
    Global.Felles = "Q1";
    row302("Q1");
    for (const Case &c : cases) {
        q1->TypeText = c.type;
        const qsizetype before = answers.asked().size();
        run("7", "1");
        ASSERT_EQ(answers.asked().size() - before, c.messages) << c.type.toStdString();
        EXPECT_EQ(answers.last().caption, "TORVELIN, advarsel!");
        EXPECT_EQ(answers.last().text,
                  "Ukendt art kode for kortslutningsbeskyttelsesudstyret \"Q1\"(4.32)\r\n"
                  "Art kode = " +
                      c.code + "\r\nLovlige art koder = CE, CT, MM, MA og SS.");
        EXPECT_EQ(Kort4Data.AType, TK_NONE);
        EXPECT_EQ(Kort4Data.ATypeSymbol, "KORT_T");
        // Lines A and I only: A3 the maximum current, I2 the minimum.
        QStringList expected(28, QString());
        expected[0] = "Mærkekortslutningsstrøm";
        expected[2] = "7";
        expected[3] = "kA";
        expected[25] = "Nødv. mindste kortslutningsstrøm";
        expected[26] = "1";
        expected[27] = "kA";
        EXPECT_EQ(texts(), expected);
    }
}

TEST_F(Kort4Test, CommonDeviceOnlyCountsWhenNamedInASchema)
{
    // Q1 is common and a protective device but named in neither schema: own withstand.
    Global.Felles = "Q1";
    row202("S1", "F1");
    row302("F1");
    run();
    EXPECT_EQ(Kort4Data.AType, TK_91);
    // Named as a back-up device in 2.02 it decides.
    row202("S2", "Q1");
    run();
    EXPECT_EQ(Kort4Data.AType, TK_71);
    // The device in front without HasExtSym counts for nothing, even when named.
    Global.Felles.clear();
    row202("S3", "EXT");
    run();
    EXPECT_EQ(Kort4Data.AType, TK_91);
}

TEST_F(Kort4Test, FillTextsResetsEveryLineButTheKind)
{
    for (const QString &n : TKort4::FieldNames())
        *Kort4Data.Field(n) = "x";
    Kort4Data.AType = TK_81;
    Kort4Data.ATypeSymbol = "KORT_SS";
    FillKort4Texts();
    QStringList expected(28, QString());
    expected[0] = "Mærkekortslutningsstrøm";
    expected[3] = "kA";
    expected[25] = "Nødv. mindste kortslutningsstrøm";
    expected[27] = "kA";
    EXPECT_EQ(texts(), expected);
    EXPECT_EQ(Kort4Data.AType, TK_81);
    EXPECT_EQ(Kort4Data.ATypeSymbol, "KORT_SS");
    EXPECT_EQ(Kort4Data.Field("J1"), nullptr);
}

TEST_F(Kort4Test, DialogMarksErrorLabelsRedAndHidesBack)
{
    FillKort4Texts();
    Kort4Data.B1 = "-FEJL-";
    Kort4Data.C1 = "-FEJL- x";
    Kort4Data.G2 = "1.5";
    QColor errorBg, otherBg;
    bool backVisible = true, backEnabled = true;
    QString head = "x", ok, back;
    int nested = -1;
    wex::gui::ScopedModalScript script([&](QDialog &d) -> std::optional<int> {
        auto *dlg = static_cast<TDialog4_02 *>(&d);
        errorBg = dlg->Label("B1")->palette().color(QPalette::Window);
        otherBg = dlg->Label("C1")->palette().color(QPalette::Window);
        backVisible = dlg->BackBtn->isVisible();
        backEnabled = dlg->BackBtn->isEnabled();
        head = dlg->LbHead->text();
        ok = dlg->OkBtn->text();
        back = dlg->BackBtn->text();
        // A second show while this one is up returns at once.
        nested = ShowDialog4_02();
        testsupport::keepRender(d, "dialog402");
        return wex::gui::mrOk;
    });
    EXPECT_EQ(ShowDialog4_02(), 0);
    EXPECT_EQ(script.runs(), 1);
    EXPECT_EQ(nested, 0);
    EXPECT_EQ(errorBg, QColor(Qt::red));
    EXPECT_NE(otherBg, QColor(Qt::red));
    EXPECT_FALSE(backVisible);
    EXPECT_FALSE(backEnabled);
    EXPECT_EQ(head, "");
    EXPECT_EQ(ok, "&Ok");
    EXPECT_EQ(back, "<< &Tilbage");
    EXPECT_EQ(Kort4Data.G2, "1,5");
    EXPECT_EQ(Dialog4_02, nullptr);
}

TEST_F(Kort4Test, WorkingWindowGoesWhenAStepFails)
{
    // The (4.32) warning's answer fails: part 4 ends with that failure, without its window.
    Global.Felles = "Q1";
    row302("Q1");
    q1->TypeText = "S1-XX";
    answers.setFallback([](const wex::gui::MessageRequest &) -> wex::gui::MessageAnswer {
        throw std::runtime_error("answer failed");
    });
    int shown = 0;
    wex::gui::ScopedModalScript script([&](QDialog &) -> std::optional<int> {
        ++shown;
        return wex::gui::mrOk;
    });
    EXPECT_THROW(FillKort4("7", "1"), std::runtime_error);
    EXPECT_EQ(ProgDlg, nullptr);
    EXPECT_EQ(shown, 0);
}
