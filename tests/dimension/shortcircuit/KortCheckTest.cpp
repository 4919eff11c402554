// The check's step sequence, driven headless through its dialogs on model panels with the
// sample data tables: which dialogs follow which answers, and what the check leaves behind.
#include "dimension/shortcircuit/KortMain.h"

#include "dimension/cadlink/DataTables.h"
#include "dimension/model/ModelFixture.h"
#include "dimension/model/PanelBuilder.h"
#include "dimension/shortcircuit/DivDatDlg.h"
#include "dimension/shortcircuit/Dlg1_51.h"
#include "dimension/shortcircuit/ProgUnt.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/gui/ModalRunner.h"
#include "platform/rtl/Exceptions.h"

#include <QAbstractButton>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>

#include <functional>

namespace
{
void click(QDialog &d, const QString &AName)
{
    auto *b = d.findChild<QAbstractButton *>(AName);
    ASSERT_NE(b, nullptr) << d.objectName().toStdString() << " " << AName.toStdString();
    b->click();
}

void okWith(QDialog &d, const QString &ARadio)
{
    click(d, ARadio);
    click(d, "OkBtn");
}
} // namespace

class CheckStepsTest : public ModelTest
{
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        b.panel = symbols.get();
        answers.setFallback([](const wex::gui::MessageRequest &) { return wex::gui::MessageAnswer{}; });
        HasExtSym = false;
        DivDataAccepted = false;
        DivDataBack = false;
    }
    void TearDown() override
    {
        Skema202.reset();
        Skema302.reset();
        Notes202.reset();
        Notes302.reset();
        FreeProgDlg();
        Global = TGlobal();
        ModelTest::TearDown();
    }
    TSymbol *device(const QString &name, const QString &type, const QString &phases = "L1 L2 L3 N")
    {
        TSymbol *s = b.add(name, 40, {16, 1, 30, 70, 70, 'A', 16, 10}, phases);
        s->TypeText = type;
        return s;
    }
    // TILGANG -> chain[0] -> chain[1] ... -> W1, in an enclosure SKAB-800.
    void chain(const QList<QPair<QString, QString>> &devices)
    {
        QList<TSymbol *> row{b.supply()};
        for (const auto &d : devices)
            row << device(d.first, d.second);
        row << b.output("W1", 10);
        b.enclosure(24, 0.1)->TypeText = "SKAB-800";
        for (int i = 0; i + 1 < row.size(); ++i)
            symbols->SetSymbolList({row[i], row[i + 1]});
        b.topology();
        b.pass(); // the conductors get their cross-sections
    }
    // Runs the check; Handle answers each dialog (by its objectName and how often it was shown).
    bool check(const std::function<void(QDialog &, int)> &AHandle)
    {
        wex::gui::ScopedModalScript script([&](QDialog &d) -> std::optional<int> {
            shown << d.objectName();
            AHandle(d, int(shown.count(d.objectName())));
            if (d.isVisible())
                d.close();
            return std::nullopt;
        });
        DivDataAccepted = false; // as the run does before each check
        return RunShortCircuitCheck();
    }

    // The sample tables copied into a folder of the test, so single rows can be changed.
    void useTableCopy()
    {
        QDir sample(DataFilesDir);
        for (const QString &f : sample.entryList({"*.csv"}, QDir::Files))
            ASSERT_TRUE(QFile::copy(sample.filePath(f), tables.file(f)));
        DataFilesDir = tables.path() + "/";
    }
    void replaceRow(const QString &AFile, const QString &AKey, const QString &ARow)
    {
        QFile f(tables.file(AFile));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QStringList rows = QString::fromLatin1(f.readAll()).split('\n');
        f.close();
        bool found = false;
        for (QString &r : rows)
            if (r.section(';', 0, 0) == AKey) {
                r = ARow + (r.endsWith('\r') ? "\r" : "");
                found = true;
            }
        ASSERT_TRUE(found) << AKey.toStdString();
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(rows.join('\n').toLatin1());
    }

    PanelBuilder b;
    testsupport::TempDir tables;
    wex::gui::ScriptedAnswers answers;
    QStringList shown;
};

TEST_F(CheckStepsTest, Dialog111TilbageEndsTheCheckAtOnce)
{
    chain({{"Q1", "TM-MCCB63"}});
    EXPECT_TRUE(check([](QDialog &d, int) { click(d, "BackBtn"); }));
    EXPECT_EQ(shown, QStringList({"Dialog1_11"}));
    // The reports' schemas stay for the documentation writer, empty; the rest is freed.
    ASSERT_TRUE(Skema202 && Skema302 && Notes202 && Notes302);
    EXPECT_EQ(Skema202->Count(), 0);
    EXPECT_EQ(Skema302->Count(), 0);
    EXPECT_EQ(Skema121, nullptr);
    EXPECT_EQ(List141, nullptr);
    EXPECT_EQ(KortSymList, nullptr);
    EXPECT_EQ(Global.List21, nullptr);
    EXPECT_FALSE(DivDataAccepted);
}

TEST_F(CheckStepsTest, NoProtectionAsksDialog133BeforeList141)
{
    // The only device is a switch (class 21): no path has a protective device.
    chain({{"K1", "KON-25"}});
    int rowsOf141 = -1;
    QString classOfK1;
    EXPECT_FALSE(check([&](QDialog &d, int) {
        if (d.objectName() == "Dialog1_11")
            click(d, "NoBtn");
        if (d.objectName() == "Dialog1_33") {
            rowsOf141 = List141->Count();
            classOfK1 = KortSymList->GetIt("K1")->MatKode;
            okWith(d, "RadioGroup1Item1"); // build protection in: the check stops
        }
    }));
    EXPECT_EQ(shown, QStringList({"Dialog1_11", "Dialog1_33"}));
    EXPECT_EQ(classOfK1, "21");
    EXPECT_EQ(rowsOf141, 0);
}

TEST_F(CheckStepsTest, Dialog133SecondChoiceGoesToTheDeviceInFront)
{
    chain({{"K1", "KON-25"}});
    EXPECT_TRUE(check([&](QDialog &d, int n) {
        if (d.objectName() == "Dialog1_11")
            click(d, n == 1 ? "NoBtn" : "BackBtn");
        if (d.objectName() == "Dialog1_33")
            okWith(d, "RadioGroup1Item2");
        if (d.objectName() == "Dialog1_12")
            click(d, "BackBtn"); // back to the start
    }));
    EXPECT_EQ(shown, QStringList({"Dialog1_11", "Dialog1_33", "Dialog1_12", "Dialog1_11"}));
}

TEST_F(CheckStepsTest, Dialog156ThirdChoiceAsksDialog151AgainWithoutRepeatingPart1)
{
    // K1 (class 21) stands before the only protective device F1: check 1.41B passes (F1 gives a
    // whole number for KON-25), 1.41C, which looks only upstream, fails.
    chain({{"K1", "KON-25"}, {"F1", "TM-C16"}});
    QString ref;
    bool markKept = false;
    EXPECT_FALSE(check([&](QDialog &d, int n) {
        const QString name = d.objectName();
        if (name == "Dialog1_11")
            click(d, "NoBtn");
        if (name == "Dialog1_51") {
            if (n == 2)
                markKept = Skema121->GetRekkeNo(1)->Cells.contains("MARK");
            click(d, "OkBtn"); // "Ikke benyttet."
        }
        if (name == "Dialog1_56") {
            ref = d.findChild<QLabel *>("RefLb")->text();
            if (n == 1) {
                // Part 1 rebuilds schema 1.21; a mark in it survives only when part 1 is not rerun.
                Skema121->GetRekkeNo(1)->InsertLast("MARK");
                okWith(d, "GroupBox1Item3");
            } else {
                okWith(d, "GroupBox1Item2"); // change the switch: the check stops
            }
        }
    }));
    EXPECT_EQ(shown, QStringList({"Dialog1_11", "Dialog1_51", "Dialog1_56", "Dialog1_51", "Dialog1_56"}));
    EXPECT_EQ(ref, "K1");
    EXPECT_TRUE(markKept);
}

TEST_F(CheckStepsTest, Dialog145WhenNoProtectiveDeviceCanProtectASwitch)
{
    // KON-25 made unprotectable at 400 V: 1.41B finds no whole number on K1's path.
    useTableCopy();
    replaceRow("kbdat10.csv", "KON-25", "KON-25;NO;NO;NO;NO;NO;NO;NO;NO");
    chain({{"Q1", "TM-MCCB63"}, {"K1", "KON-25"}});
    QString ref;
    EXPECT_TRUE(check([&](QDialog &d, int n) {
        const QString name = d.objectName();
        if (name == "Dialog1_11")
            click(d, n == 1 ? "NoBtn" : "BackBtn");
        if (name == "Dialog1_45") {
            ref = d.findChild<QLabel *>("RefLb")->text();
            okWith(d, "GroupBox1Item1"); // choose a device in front
        }
        if (name == "Dialog1_12")
            click(d, "BackBtn");
    }));
    EXPECT_EQ(shown, QStringList({"Dialog1_11", "Dialog1_45", "Dialog1_12", "Dialog1_11"}));
    EXPECT_EQ(ref, "K1");

    // The second choice (change the switch) ends the check.
    shown.clear();
    EXPECT_FALSE(check([&](QDialog &d, int) {
        if (d.objectName() == "Dialog1_11")
            click(d, "NoBtn");
        if (d.objectName() == "Dialog1_45")
            okWith(d, "GroupBox1Item2");
    }));
    EXPECT_EQ(shown, QStringList({"Dialog1_11", "Dialog1_45"}));
}

TEST_F(CheckStepsTest, ReportTilbageRestartsAtDialog111WithTheDeviceInFrontCleared)
{
    // Only a TK-125 (protection-table column 6) protects KON-25 at 400 V.
    useTableCopy();
    replaceRow("kbdat10.csv", "KON-25", "KON-25;NO;NO;NO;NO;20;NO;NO;NO");
    chain({{"K1", "KON-25"}, {"F1", "TM-C16"}});
    QString extType, extClass, extCol, extSp;
    bool extFirst = false;
    EXPECT_TRUE(check([&](QDialog &d, int n) {
        const QString name = d.objectName();
        if (name == "Dialog1_11") {
            if (n == 2) {
                extType = KortSymList->ExtSym->TypeText;
                extFirst = HasExtSym;
            }
            click(d, n == 1 ? "YesBtn" : "BackBtn");
        }
        if (name == "Dialog1_12")
            okWith(d, "RadioGroup1Item1");
        if (name == "Dialog1_13") {
            auto *families = d.findChild<QListWidget *>("ListBox1");
            families->setCurrentRow(1); // TK-125, first rating 40 A: TK-125-40
            click(d, "OkBtn");
        }
        if (name == "Dialog1_51") {
            const TKortSym *e = KortSymList->ExtSym;
            extClass = e->MatKode;
            extCol = e->S_0910Col;
            extSp = e->Sp;
            // The device in front passed 1.41A: no 1.56 even in mode 1.
            click(d, "OkBtn");
        }
        if (name == "B3_02Dlg")
            click(d, "CancelBtn"); // Tilbage in report 3.02: part 3 gives 10
    }));
    ASSERT_GE(shown.size(), 6);
    EXPECT_EQ(shown.mid(0, 4), QStringList({"Dialog1_11", "Dialog1_12", "Dialog1_13", "Dialog1_51"}));
    EXPECT_FALSE(shown.contains("Dialog1_56"));
    EXPECT_FALSE(shown.contains("Dialog1_45"));
    EXPECT_EQ(shown.count("B3_02Dlg"), 1);
    EXPECT_EQ(shown.last(), "Dialog1_11");
    EXPECT_EQ(extClass, "11");
    EXPECT_EQ(extCol, "6");
    EXPECT_EQ(extSp, "400");
    // Back at the start ExtSym and HasExtSym are cleared.
    EXPECT_TRUE(extType.isEmpty());
    EXPECT_FALSE(extFirst);
}

TEST_F(CheckStepsTest, Dialog112ClosedGoesOnWithTheKindOfItsLatestOk)
{
    chain({{"Q1", "TM-MCCB63"}});
    EXPECT_TRUE(check([&](QDialog &d, int n) {
        const QString name = d.objectName();
        if (name == "Dialog1_11")
            click(d, n < 3 ? "YesBtn" : "BackBtn");
        if (name == "Dialog1_12" && n == 1)
            okWith(d, "RadioGroup1Item3"); // fuse; the second showing is closed
        if (name == "Dialog1_16")
            click(d, "BackBtn"); // Tilbage: back to the start
        if (name == "Dialog1_13")
            click(d, "BackBtn");
    }));
    EXPECT_EQ(shown, QStringList({"Dialog1_11", "Dialog1_12", "Dialog1_16", "Dialog1_11", "Dialog1_12",
                                  "Dialog1_16", "Dialog1_11"}));
}

TEST_F(CheckStepsTest, AModularBreakerInFrontIsTakenWithItsDataWithoutMessages)
{
    chain({{"Q1", "TM-MCCB63"}});
    QString type, matKode, sp, col9;
    bool hasExt = false;
    EXPECT_TRUE(check([&](QDialog &d, int n) {
        const QString name = d.objectName();
        if (name == "Dialog1_11")
            click(d, n == 1 ? "YesBtn" : "BackBtn");
        if (name == "Dialog1_12")
            okWith(d, "RadioGroup1Item2"); // modular breaker
        if (name == "Dialog1_15") {
            // STypeE: kbdat05 column 3; TM-C, its first rating 6 A -> TM-C6 (kbdat07 column 3).
            d.findChild<QListWidget *>("ListBox1")->setCurrentRow(1);
            click(d, "OkBtn");
        }
        if (name == "Dialog1_51") {
            hasExt = HasExtSym;
            type = KortSymList->ExtSym->TypeText;
            matKode = KortSymList->ExtSym->MatKode;
            sp = KortSymList->ExtSym->Sp;
            col9 = KortSymList->ExtSym->S_0910Col;
        }
        if (name == "B3_02Dlg")
            click(d, "CancelBtn"); // Tilbage: the check starts again at 1.11
    })); // 1.11 Tilbage the second time: back to the thermal calculation
    EXPECT_EQ(shown.mid(0, 4), QStringList({"Dialog1_11", "Dialog1_12", "Dialog1_15", "Dialog1_51"}));
    EXPECT_EQ(shown.last(), "Dialog1_11");
    EXPECT_TRUE(hasExt);
    // kbdat01 row of TM-C6: class (column 2) 12, protection-table column (column 9) 3.
    EXPECT_EQ(type, "TM-C6");
    EXPECT_EQ(matKode, "12");
    EXPECT_EQ(sp, "400");
    EXPECT_EQ(col9, "3");
    for (const auto &a : answers.asked())
        ADD_FAILURE() << "message: " << a.text.toStdString();
}

TEST_F(CheckStepsTest, WithoutClass21DevicesAndTheMiscellaneousDataAnswers)
{
    // No class-21 device: list 1.41 stays empty, dialogs 1.45 and 1.56 never come, 1.51 does.
    // The last step's buttons: OK accepts and ends, Annuller ends, Tilbage starts again.
    struct Case {
        const char *button;
        bool result, accepted, back;
    };
    for (const Case &c : {Case{"CloseBtn", false, true, false}, Case{"CancelBtn", false, false, false},
                          Case{"BackBtn", true, false, true}}) {
        SCOPED_TRACE(c.button);
        newModel();
        b.panel = symbols.get();
        chain({{"F1", "TM-C16"}});
        shown.clear();
        EXPECT_EQ(check([&](QDialog &d, int n) {
                      const QString name = d.objectName();
                      if (name == "Dialog1_11")
                          click(d, n == 1 ? "NoBtn" : "BackBtn");
                      else if (name == "DivDataDialog")
                          click(d, c.button);
                      else if (auto *ok = d.findChild<QAbstractButton *>("OkBtn"))
                          ok->click(); // 1.51 "Ikke benyttet.", the reports and part 4
                  }),
                  c.result);
        EXPECT_EQ(DivDataAccepted, c.accepted) << shown.join(", ").toStdString();
        EXPECT_EQ(DivDataBack, c.back);
        EXPECT_FALSE(shown.contains("Dialog1_45"));
        EXPECT_FALSE(shown.contains("Dialog1_56"));
        EXPECT_EQ(shown.count("Dialog1_51"), 1);
        EXPECT_EQ(shown.count("DivDataDialog"), 1);
        EXPECT_EQ(shown.last(), c.back ? "Dialog1_11" : "DivDataDialog") << shown.join(", ").toStdString();
    }
}

TEST_F(CheckStepsTest, ABadEndNameFormatEndsTheCheckWithAnErrorAndFreesItsData)
{
    // The enclosure's end-name format is outside text: "%s" is refused, never formatted.
    useTableCopy();
    replaceRow("matdat02.csv", "SKAB-800",
               "SKAB-800;PE%s;;2;PE-SKINNE;IP55;H 1000 B 800 D 300 MM;Klasse I;A;2;0,9");
    chain({{"Q1", "TM-MCCB63"}});
    EXPECT_THROW(check([](QDialog &d, int) { click(d, "NoBtn"); }), rtl::Exception);
    EXPECT_EQ(KortSymList, nullptr);
    EXPECT_EQ(Skema121, nullptr);
    EXPECT_EQ(ProgDlg, nullptr);
    QString v;
    GetKbdat01ListValue("TM-MCCB63", 2, v);
    EXPECT_EQ(v, "ERR"); // the kbdat01 lists are freed
}

TEST_F(CheckStepsTest, Part3ResultsSteerTheSequence)
{
    // Mode 1: the conductor Q1 -> F1 (1,5 mm²) is protected only by the compact breaker Q1, whose
    // let-through exceeds its withstand: dialog 3.82 asks what to do, and its choice is part 3's
    // result.
    struct Case {
        int choice;
        bool result;
        QStringList tail; // the dialogs after the first 3.82
    };
    const Case cases[] = {
        {1, true, {}},                           // larger cross-sections: back to the iteration
        {2, false, {}},                          // another device in the panel: the check stops
        {3, true, {"Dialog1_12", "Dialog1_11"}}, // the device in front: state K
        {4, false, {"Dialog1_51", "Dialog3_66", "B3_02Dlg", "Dialog3_82"}}, // the laying: state L
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.choice);
        newModel();
        b.panel = symbols.get();
        chain({{"Q1", "TM-MCCB63"}, {"F1", "TM-C16"}});
        shown.clear();
        EXPECT_EQ(check([&](QDialog &d, int n) {
                      const QString name = d.objectName();
                      if (name == "Dialog1_11")
                          click(d, n == 1 ? "NoBtn" : "BackBtn");
                      else if (name == "Dialog1_12")
                          click(d, "BackBtn");
                      else if (name == "Dialog3_82")
                          okWith(d, QStringLiteral("Item%1").arg(n == 1 ? c.choice : 2));
                      else if (auto *ok = d.findChild<QAbstractButton *>("OkBtn"))
                          ok->click();
                  }),
                  c.result);
        const qsizetype first = shown.indexOf("Dialog3_82");
        ASSERT_GE(first, 0) << shown.join(", ").toStdString();
        EXPECT_EQ(shown.mid(0, first), QStringList({"Dialog1_11", "Dialog1_51", "Dialog3_66", "B3_02Dlg"}));
        EXPECT_EQ(shown.mid(first + 1), c.tail) << shown.join(", ").toStdString();
    }
}

TEST_F(CheckStepsTest, AnUncoveredDeviceInPart2AsksDialog2151)
{
    // The busbar right after the supply, with a device in front that cannot protect it (TK-250
    // columns made "NO"): part 2 finds no back-up for SK1 and no device before it.
    useTableCopy();
    replaceRow("kbdat09.csv", "SK-250", "SK-250;6;6;10;25;25;NO;25;25");
    replaceRow("kbdat10.csv", "SK-250", "SK-250;6;6;10;25;25;NO;25;25");
    chain({{"SK1", "SK-250"}, {"F1", "TM-C16"}});
    for (int choice : {1, 2}) {
        SCOPED_TRACE(choice);
        shown.clear();
        QString ref;
        const bool result = check([&](QDialog &d, int n) {
            const QString name = d.objectName();
            if (name == "Dialog1_11")
                click(d, n == 1 ? "YesBtn" : "BackBtn");
            else if (name == "Dialog1_12")
                click(d, n == 1 ? "OkBtn" : "BackBtn");
            else if (name == "Dialog1_13") {
                d.findChild<QListWidget *>("ListBox1")->setCurrentRow(2); // TK-250
                click(d, "OkBtn");
            } else if (name == "Dialog2_151") {
                ref = d.findChild<QLabel *>("RefLb")->text();
                okWith(d, QStringLiteral("GroupBox1Item%1").arg(choice));
            } else if (auto *ok = d.findChild<QAbstractButton *>("OkBtn"))
                ok->click();
        });
        EXPECT_EQ(ref, "SK1");
        // 1: back to the device in front (1.12, here left with Tilbage to the start); 2: the end.
        const QStringList head{"Dialog1_11", "Dialog1_12", "Dialog1_13", "Dialog1_51", "Dialog2_151"};
        EXPECT_EQ(shown, choice == 1 ? head + QStringList({"Dialog1_12", "Dialog1_11"}) : head);
        EXPECT_EQ(result, choice == 1);
    }
}

TEST_F(CheckStepsTest, ADeviceInFrontWithoutItsCurrentsIsChosenAgain)
{
    // TK-63-16 without its breaking capacities (kbdat01 columns 5 and 6): part 2 says so and the
    // check goes back to the choice of the device in front instead of rating the panel with 0 kA.
    useTableCopy();
    replaceRow("kbdat01.csv", "TK-63-16", "TK-63-16;11;25;36;;;;;5;16;25");
    chain({{"F1", "TM-C16"}});
    EXPECT_TRUE(check([&](QDialog &d, int n) {
        const QString name = d.objectName();
        if (name == "Dialog1_11")
            click(d, n == 1 ? "YesBtn" : "BackBtn");
        else if (name == "Dialog1_12")
            click(d, n == 1 ? "OkBtn" : "BackBtn");
        else if (auto *ok = d.findChild<QAbstractButton *>("OkBtn"))
            ok->click(); // 1.13 with its first family and rating: TK-63-16; 1.51
    }));
    EXPECT_EQ(shown, QStringList({"Dialog1_11", "Dialog1_12", "Dialog1_13", "Dialog1_51", "Dialog1_12",
                                  "Dialog1_11"}));
    ASSERT_FALSE(answers.asked().isEmpty());
    EXPECT_TRUE(answers.last().text.contains("TK-63-16")) << answers.last().text.toStdString();
}
