#include "dimension/shortcircuit/Kort1Unt.h"

#include "TablesFixture.h"

#include "dimension/model/PanelBuilder.h"
#include "dimension/shortcircuit/KortMain.h"
#include "platform/rtl/Exceptions.h"

// A small panel for part 1 with tables written here, so every value below can be worked out by
// hand. Protection tables: row = protected type, column 2..5 = the protecting device's column
// (QT 2, FT 3, FUSE 4, the device in front EXTT 5); kbdat09 holds 230 V, kbdat10 400 V.
class Part1Test : public TablesTest
{
protected:
    void SetUp() override
    {
        TablesTest::SetUp();
        table("kbdat01.csv", "QT;11;10;10;10;10;;;2\n"
                             "FT;12;6;6;6;6;;;3\n"
                             "FUSE;13;50;50;50;50;;;4\n"
                             "EXTT;11;25;25;25;25;;;5\n"
                             "SW;21;;;;;10;5;0\n"
                             "SW2;21;;;;;10;5;0\n"
                             "HOLDER;21;;;;;10;5;0\n"
                             "PEBAR;23;;;;;30;15;0\n");
        table("kbdat09.csv", "SW;NO;6,5;NO;20\nFT;10;NO;50;25\n");
        table("kbdat10.csv", "SW;NO;8;NO;20\nFT;10;NO;50;25\n");
        table("matdat01.csv", "PEBAR;Mk;;;P;PE-skinne\nEXTT;Frontmaker;;;MM;Kompaktafbryder foran\n");
        table("matdat02.csv", "CAB;PE%02d;;2;PEBAR;IP55\n");
        ASSERT_TRUE(LoadKbdat01());
        symbols = std::make_unique<TSymbolList>();
        SymbolList = symbols.get();
        b.panel = SymbolList;
        CreateWorkingSchemas();
        KortSymList = std::make_unique<TKortSymList>();
        HasExtSym = false;
        Global = TGlobal();
        Global.StroemType = TStroem::STypeE;
    }
    void TearDown() override
    {
        KortSymList.reset();
        FreeWorkingSchemas();
        Skema202.reset();
        Skema302.reset();
        Global = TGlobal();
        SymbolList = nullptr;
        TablesTest::TearDown();
    }
    TSymbol *device(const QString &name, const QString &type, const QString &phases = "L1 L2 L3 N")
    {
        TSymbol *s = b.add(name, 40, {16, 1, 30, 70, 70, 'A', 16, 10}, phases);
        s->TypeText = type;
        return s;
    }
    // TILGANG -> Q1 -> {F1 -> W1, K2 -> F2 -> W2, F3 (fuse holder) -> W3}; enclosure CAB.
    void panel(const QString &q1Type = "QT", const QString &f1Type = "FT")
    {
        TSymbol *t = b.supply();
        q1 = device("Q1", q1Type);
        f1 = device("F1", f1Type, "L1 N");
        k2 = device("K2", "SW", "L1 L2 L3");
        f2 = device("F2", "FT");
        f3 = device("F3", "HOLDER");
        f3->VarmeRecord.StrucCode = 46;
        auto *fuse = new TSymbol;
        fuse->Name = "F3";
        fuse->TypeText = "FUSE";
        fuse->FunctionText = "Sikring 20 A";
        fuse->Fabrikat = "Fusemaker";
        fuse->Vgt = 40;
        fuse->VarmeRecord.Ui = 500;
        fuse->VarmeRecord.Uimp = 4;
        fuse->VarmeRecord.FF_Kode = "FFF";
        f3->ExtraList.Add(fuse);
        TSymbol *w1 = b.output("W1", 10), *w2 = b.output("W2", 10), *w3 = b.output("W3", 10);
        b.enclosure(24, 0.1)->TypeText = "CAB";
        SymbolList->SetSymbolList({t, q1});
        SymbolList->SetSymbolList({q1, f1, k2, f3});
        SymbolList->SetSymbolList({f1, w1});
        SymbolList->SetSymbolList({k2, f2});
        SymbolList->SetSymbolList({f2, w2});
        SymbolList->SetSymbolList({f3, w3});
        b.topology();
        Global.Tavle = SymbolList->GetTavle();
    }
    void part1()
    {
        SetupExtSym();
        BuildSchema121();
        CollectKortSyms();
    }
    static QStringList row(const TSkema &s, int n)
    {
        return s.GetRekkeNo(n) ? s.GetRekkeNo(n)->Cells : QStringList();
    }
    QStringList names() const
    {
        QStringList l;
        for (TKortSym *k : *KortSymList)
            l << k->RefName;
        return l;
    }

    std::unique_ptr<TSymbolList> symbols;
    PanelBuilder b;
    TSymbol *q1 = nullptr, *f1 = nullptr, *k2 = nullptr, *f2 = nullptr, *f3 = nullptr;
};

TEST_F(Part1Test, PathsRunFromTheSupplyToTheDeviceBeforeEachOutgoingCircuit)
{
    panel();
    part1();
    // The outgoing circuits W1..W3 are "OUTPUT": each path ends at its supplying device, then the
    // end name "PE%02d" with the row number.
    ASSERT_EQ(Skema121->Count(), 3);
    EXPECT_EQ(row(*Skema121, 1), QStringList({"", "Q1", "F1", "PE01"}));
    EXPECT_EQ(row(*Skema121, 2), QStringList({"", "Q1", "K2", "F2", "PE02"}));
    EXPECT_EQ(row(*Skema121, 3), QStringList({"", "Q1", "F3", "PE03"}));
    // Entries column by column, each row in order; Q1 once although it is on every path.
    EXPECT_EQ(names(), QStringList({"Q1", "F1", "K2", "F3", "PE01", "F2", "PE03", "PE02"}));
    EXPECT_TRUE(answers.asked().isEmpty()) << answers.last().text.toStdString();
}

TEST_F(Part1Test, EntriesTakeTheirDataFromTheComponentAndTheTables)
{
    panel();
    part1();
    const TKortSym *q = KortSymList->GetIt("q1");
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->MatKode, "11");
    EXPECT_EQ(q->S_0910Col, "2");
    EXPECT_EQ(q->Sp, "400"); // L1 L2 L3 N
    EXPECT_EQ(q->Besk, "Funk Q1");
    // F1 has L1 N only: a 230 V component.
    EXPECT_EQ(KortSymList->GetIt("F1")->Sp, "230");
    EXPECT_EQ(KortSymList->GetIt("K2")->Sp, "400");
    // The fuse holder: its own name, the fuse's type, class, column and data.
    const TKortSym *f = KortSymList->GetIt("F3");
    EXPECT_EQ(f->TypeText, "FUSE");
    EXPECT_EQ(f->MatKode, "13");
    EXPECT_EQ(f->S_0910Col, "4");
    EXPECT_EQ(f->SikHolder, f3);
    EXPECT_EQ(f->Besk, "Sikring 20 A");
    EXPECT_EQ(f->Fabrikat, "Fusemaker");
    EXPECT_DOUBLE_EQ(f->Vgt, 40);
    EXPECT_EQ(f->Ui, 500);
    EXPECT_EQ(f->Uimp, 4);
    EXPECT_EQ(f->FF_Kode, "FFF");
    EXPECT_EQ(KortSymList->GetIt("F1")->SikHolder, nullptr);
    // An end point: the enclosure type's PE bar from matdat02 column 5.
    const TKortSym *pe = KortSymList->GetIt("PE02");
    EXPECT_EQ(pe->TypeText, "PEBAR");
    EXPECT_EQ(pe->MatKode, "23");
    EXPECT_EQ(pe->Art, "PE");
    EXPECT_EQ(pe->Sp, "230");
    EXPECT_EQ(pe->S_0910Col, "0");
    EXPECT_EQ(pe->Besk, "PE-skinne");
}

TEST_F(Part1Test, FollowerIsTheNextDeviceOfTheSupplysBranchList)
{
    panel();
    // Q1's outlets on one branch, in their physical order; W-circuits never follow.
    q1->SlList.OutList1 = TInOutList();
    q1->SlList.OutList1 << f1 << k2 << f3;
    f2->SlList.OutList1 << SymbolList->GetSymbolByName("W2");
    part1();
    EXPECT_EQ(KortSymList->GetIt("F1")->AfKode, "K2");
    EXPECT_EQ(KortSymList->GetIt("K2")->AfKode, "F3");
    EXPECT_EQ(KortSymList->GetIt("F3")->AfKode, ""); // the last one
    EXPECT_EQ(KortSymList->GetIt("Q1")->AfKode, "");
}

TEST_F(Part1Test, FollowerPrefersTheSecondBranchListAndSkipsOutgoingCircuits)
{
    panel();
    TSymbol *w1 = SymbolList->GetSymbolByName("W1");
    q1->SlList.OutList1 = TInOutList();
    q1->SlList.OutList2 = TInOutList();
    q1->SlList.OutList1 << f1 << w1;
    q1->SlList.OutList2 << k2 << f3;
    q1->SlList.OutList1 << k2 << f1; // K2 also stands in the first list; the second one wins
    part1();
    EXPECT_EQ(KortSymList->GetIt("F1")->AfKode, ""); // next in OutList1 is an OUTPUT
    EXPECT_EQ(KortSymList->GetIt("K2")->AfKode, "F3");
}

TEST_F(Part1Test, DeviceInFrontStandsInColumnOneAndIsNoEntry)
{
    panel();
    HasExtSym = true;
    KortSymList->ExtSym->TypeText = "EXTT";
    KortSymList->ExtSym->RefName = "EXT";
    Global.StroemType = TStroem::STypeA;
    part1();
    for (int r = 1; r <= Skema121->Count(); ++r)
        EXPECT_EQ(Skema121->GetRekkeNo(r)->GetCol(1), "EXT");
    EXPECT_FALSE(names().contains("EXT"));
    const TKortSym *e = KortSymList->ExtSym;
    EXPECT_EQ(e->MatKode, "11");
    EXPECT_EQ(e->S_0910Col, "5");
    EXPECT_EQ(e->Sp, "230"); // supply kind STypeA
    EXPECT_EQ(e->Besk, "Kompaktafbryder foran");
    EXPECT_EQ(e->Fabrikat, "Frontmaker");
    // Without a device in front everything of ExtSym is cleared, the type too.
    HasExtSym = false;
    SetupExtSym();
    EXPECT_TRUE(e->TypeText.isEmpty());
    EXPECT_TRUE(e->RefName.isEmpty());
}

TEST_F(Part1Test, ProtectionOnEveryPath)
{
    panel();
    part1();
    // Q1 (class 11) is on every path.
    EXPECT_TRUE(AnyProtectiveDevice());

    // Q1 and F1 both switches: the path Q1-F1-PE01 has no class 11, 12 or 13.
    KortSymList = std::make_unique<TKortSymList>();
    symbols = std::make_unique<TSymbolList>();
    SymbolList = symbols.get();
    b.panel = SymbolList;
    panel("SW", "SW");
    part1();
    EXPECT_FALSE(AnyProtectiveDevice());

    // A name without an entry ends the test at once; an empty schema has no protection.
    Skema121->GetRekkeNo(1)->SetCol(2, "NOBODY");
    EXPECT_FALSE(AnyProtectiveDevice());
    Skema121->Clear();
    EXPECT_FALSE(AnyProtectiveDevice());
}

TEST_F(Part1Test, List141HoldsTheClass21DevicesInListOrder)
{
    panel("SW");
    part1();
    BuildList141();
    // Entries: Q1 (SW), F1, K2 (SW), F3 (fuse), ... -> the class-21 ones are Q1 and K2.
    ASSERT_EQ(List141->Count(), 2);
    EXPECT_EQ(row(*List141, 1), QStringList({"Q1", "K2"}));
    EXPECT_EQ(row(*List141, 2), QStringList({"SW", "SW"}));

    // Without class-21 devices the list has no rows, and every check says False.
    KortSymList = std::make_unique<TKortSymList>();
    for (TSymbol *s : {q1, k2})
        s->TypeText = "FT";
    part1();
    BuildList141();
    EXPECT_EQ(List141->Count(), 0);
    QString text = "unchanged";
    EXPECT_FALSE(CheckList141A(text));
    EXPECT_FALSE(CheckList141B(text));
    EXPECT_FALSE(CheckList141C(text));
    EXPECT_EQ(text, "unchanged");
}

TEST_F(Part1Test, Check141BFindsADeviceAnywhereOn141COnlyBefore)
{
    panel();
    part1();
    BuildList141();
    ASSERT_EQ(row(*List141, 1), QStringList({"K2"}));
    QString text;
    // K2 (400 V, kbdat10) on Q1 - K2 - F2: Q1 column 2 gives "NO", F2 (FT) column 3 gives 8.
    EXPECT_TRUE(CheckList141B(text));
    EXPECT_EQ(text, "");
    EXPECT_EQ(row(*List141, 3), QStringList({"8"}));
    // Upstream of K2 only Q1 stands: "NO", K2 fails; row 3 is replaced, not added.
    EXPECT_FALSE(CheckList141C(text));
    EXPECT_EQ(text, "K2");
    EXPECT_EQ(List141->Count(), 3);
    EXPECT_EQ(row(*List141, 3), QStringList({"NO"}));
}

TEST_F(Part1Test, ValuesThatAreNoWholeNumbersDoNotProtect)
{
    panel();
    k2->ASymbolWire->InitNames("L1 N"); // 230 V: kbdat09, where F2 gives "6,5"
    part1();
    BuildList141();
    QString text;
    EXPECT_FALSE(CheckList141B(text));
    EXPECT_EQ(text, "K2");
}

TEST_F(Part1Test, Check141AWithTheDeviceInFrontPassesOnAnythingButNo)
{
    panel();
    HasExtSym = true;
    KortSymList->ExtSym->TypeText = "EXTT";
    KortSymList->ExtSym->RefName = "EXT";
    part1();
    BuildList141();
    QString text;
    // K2 (SW) with EXTT (column 5): 20.
    EXPECT_TRUE(CheckList141A(text));
    EXPECT_EQ(row(*List141, 3), QStringList({"20"}));
    // A type the protection table lacks gives "ERR" (with the table's message): it passes 1.41A.
    KortSymList->GetIt("K2")->TypeText = "SW2";
    answers.answer(0);
    EXPECT_TRUE(CheckList141A(text));
    EXPECT_EQ(row(*List141, 3), QStringList({"ERR"}));
    ASSERT_FALSE(answers.asked().isEmpty());
    // 1.41B finds no whole number for it: "NO".
    EXPECT_FALSE(CheckList141B(text));
    EXPECT_EQ(text, "K2");
}

TEST_F(Part1Test, AnUnknownNameOnAPathEndsCheck141BAtOnce)
{
    panel();
    part1();
    BuildList141();
    Skema121->GetRekkeNo(2)->SetCol(2, "GHOST");
    QString text = "kept";
    EXPECT_FALSE(CheckList141B(text));
    EXPECT_EQ(text, "kept");
}

TEST_F(Part1Test, EndNameFormatsFromTheTableGoThroughTheGuardedFormatter)
{
    // The table's format is outside text: a pattern other than %d, %Nd, %0Nd fails clearly.
    for (const char *bad : {"PE%s", "PE%n", "PE%x%d", "%p"}) {
        SCOPED_TRACE(bad);
        table("matdat02.csv", QStringLiteral("CAB;%1;;2;PEBAR;IP55\n").arg(QLatin1String(bad)));
        symbols = std::make_unique<TSymbolList>();
        SymbolList = symbols.get();
        b.panel = SymbolList;
        panel();
        EXPECT_THROW(BuildSchema121(), rtl::Exception);
    }
    // A text without a placeholder is used as it stands.
    table("matdat02.csv", "CAB;PE;;2;PEBAR;IP55\n");
    BuildSchema121();
    EXPECT_EQ(row(*Skema121, 3), QStringList({"", "Q1", "F3", "PE"}));
}

TEST_F(Part1Test, NoOutgoingComponentsLeaveTheSchemaEmpty)
{
    b.supply();
    b.enclosure(24, 0.1)->TypeText = "CAB";
    b.topology();
    part1();
    EXPECT_EQ(Skema121->Count(), 0);
    EXPECT_EQ(KortSymList->Count(), 0);
    EXPECT_FALSE(AnyProtectiveDevice());
}
