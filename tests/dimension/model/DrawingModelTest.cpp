/*
 * Checks how the drawing's CSV files are read into the page, line, point, connection, product data
 * and symbol lists, and how the heat data string of a symbol is parsed. A test writes its input,
 * or copies the demo files, into the fixture's work folder, calls a reader and then checks the
 * lists, the returned code and the text left in ErrorList or ErrorText. Reading symbols depends on
 * pages->MecPageIdx, so tests that load no page file set it by hand first. ScriptedAnswers
 * collects the messages that come up, which lets a test prove that there were none or check their
 * wording.
 */
#include "ModelFixture.h"

#include "platform/gui/MessageAnswerer.h"

#include <functional>

namespace
{

// ErrorList can be null, as it is after a reset, so the lines are joined only when there is a
// list.
QString errorLines()
{
    return ErrorList ? ErrorList->join(QLatin1Char('\n')) : QString();
}

// A symbolDl.csv record with the given page, index, name, type, symbol type and heat data.
QString symbolRecord(int page, int index, const QString &name, const QString &type, int symbolType,
                     const QString &heat, const QString &article = QStringLiteral("4711"),
                     const QString &modules = QStringLiteral("0"))
{
    // The record has 22 fields, and the error texts count them from 1: the symbol type is field
    // 10, the module count 19 and the heat data 22. The type goes in twice, as fields 4 and 21.
    // Each arg call fills the lowest marker still left, so the order of the calls must follow the
    // marker numbers.
    return QStringLiteral("%1;%2;%3;%4;%5;Funktion;1000;2000;0;%6;-5000;5000;5000;-5000;1;;0;Fab;%7;;%4;%8")
        .arg(page)
        .arg(index)
        .arg(name, type, article)
        .arg(symbolType)
        .arg(modules, heat);
}

} // namespace

TEST_F(ModelTest, DemoPanelReadsIntoTheLists)
{
    copyDemo();
    wex::gui::ScriptedAnswers answers;
    readModel();
    EXPECT_EQ(pages->MecPageIdx, 0);
    EXPECT_EQ(pages->Count(), 7); // the ground plan and the template's documentation pages
    EXPECT_EQ(lines->Count(), 16);
    EXPECT_FALSE(lines->GetLine(0, 11)->Electrical);
    EXPECT_TRUE(lines->GetLine(0, 0)->Electrical);
    // two entries per line; the single-point line 12 has its point twice
    ASSERT_EQ(points->Count(), 32);
    EXPECT_EQ(points->Items(24), points->Items(25));
    EXPECT_EQ(points->Items(24)->JoinIndex, 31);
    // the bent line 1 keeps its two ends, not the middle point
    EXPECT_EQ(points->Items(2)->JoinIndex, 2);
    // Entry 3 has PointIndex 2, so the point with index 1 was left out and the last one moved up
    // beside the first.
    EXPECT_EQ(points->Items(3)->JoinIndex, 3);
    EXPECT_EQ(points->Items(3)->PointIndex, 2);
    EXPECT_EQ(conns->Count(), 23);
    EXPECT_EQ(prodata->Count(), 2);
    EXPECT_EQ(prodata->Items(1)->FieldText, QStringLiteral("Demo A/S"));
    // Reading the model does not load the epautdat table. The list stays null until ReadEpautdat
    // is called.
    ASSERT_TRUE(EpautdatList == nullptr);
    EXPECT_EQ(ReadEpautdat(), 0);
    ASSERT_TRUE(EpautdatList);
    EXPECT_EQ(EpautdatList->size(), 2);
    EXPECT_DOUBLE_EQ(EpautdatList->at(1)[7], 7.5);

    // main list in stem order, the supply first; the page-2 symbol is dropped
    QStringList names;
    for (TSymbol *s : *symbols)
        names << s->Name;
    // F4 is there twice: symbols with equal names are neither merged nor refused.
    EXPECT_EQ(names, QStringList({"TILGANG", "F1", "F2", "F3", "F4", "F4", "HOVEDSKINNE", "K2", "Q1", "SKINNE1",
                                  "V3", "W1", "W2", "W3", "W4"}));
    // The enclosure, structure code 41, goes to TavleList and is not among the names of the main
    // list above.
    ASSERT_EQ(symbols->TavleList.Count(), 1);
    const TSymbol *skab = symbols->TavleList[0];
    EXPECT_EQ(skab->VarmeRecord.StrucCode, 41);
    EXPECT_EQ(skab->VarmeRecord.Dubde, 300);
    EXPECT_DOUBLE_EQ(skab->VarmeRecord.K2, 0.12);
    EXPECT_DOUBLE_EQ(skab->VarmeRecord.K3, 0.9);
    EXPECT_EQ(skab->VarmeRecord.ByggeKode, QStringLiteral("A"));
    EXPECT_DOUBLE_EQ(skab->Mdl, 24);
    EXPECT_DOUBLE_EQ(skab->Vgt, 18500); // grams

    const TSymbol *q1 = symbols->GetSymbolByName("Q1");
    ASSERT_TRUE(q1);
    const TVarmeRecord &v = q1->VarmeRecord;
    EXPECT_EQ(v.StrucCode, 40);
    EXPECT_DOUBLE_EQ(v.I_n, 63);
    EXPECT_DOUBLE_EQ(v.DeltaP, 4.5);
    EXPECT_DOUBLE_EQ(v.PKonst, 0.5);
    EXPECT_EQ(v.Kode, QLatin1Char('A'));
    EXPECT_DOUBLE_EQ(v.SMax1, 35);
    EXPECT_EQ(v.FaseTal, 3);
    EXPECT_EQ(v.NulTal, 1);
    EXPECT_EQ(v.Ui, 690);
    EXPECT_EQ(v.Uimp, 6); // kV
    EXPECT_EQ(v.MinTemp2, -25);
    EXPECT_EQ(v.FF_Kode, QStringLiteral("MCCB"));
    EXPECT_DOUBLE_EQ(v.DeltaPNul, 4.5);
    EXPECT_EQ(q1->hSymbol, 0); // no CAD program bound
    const TSymbol *w1 = symbols->GetSymbolByName("W1");
    EXPECT_EQ(w1->TypeText, QStringLiteral("OUTPUT")); // field 21 does not replace OUTPUT
    EXPECT_EQ(symbols->GetSymbolByName("F1")->TypeText, QStringLiteral("TM-C16"));
    EXPECT_EQ(answers.asked().size(), 0);
}

TEST_F(ModelTest, MissingFilesReadAsEmpty)
{
    // For these files a missing file is not an error: the reader returns 0 and leaves its list
    // empty. Only the page file differs, because without it there is no ground plan.
    EXPECT_EQ(lines->ReadData(), 0);
    EXPECT_EQ(points->ReadData(), 0);
    EXPECT_EQ(conns->ReadData(), 0);
    EXPECT_EQ(prodata->ReadData(), 0);
    EXPECT_EQ(ReadSymbolFile(*symbols), 0);
    EXPECT_EQ(ReadEpautdat(), 0);
    EXPECT_EQ(lines->Count() + points->Count() + conns->Count() + prodata->Count() + symbols->Count(), 0);
    // no page file: no ground plan
    EXPECT_EQ(pages->ReadData(), ERR_NO_MEC_PAGE);
    // The index is negative here, so it can match no real page number.
    EXPECT_EQ(pages->MecPageIdx, -2);
}

TEST_F(ModelTest, EmptyFilesAndTrailingBlankLines)
{
    // Here the file exists but has no lines, which gives the same result as a missing file.
    write("linedl.csv", {});
    EXPECT_EQ(lines->ReadData(), 0);
    EXPECT_EQ(lines->Count(), 0);
    // blank lines at the end of a file are no records
    write("pagedl.csv", {"0;0;0", "1;1;0", "", "  "});
    EXPECT_EQ(pages->ReadData(), 0);
    EXPECT_EQ(pages->Count(), 2);
    EXPECT_EQ(pages->MecPageIdx, 1);
}

TEST_F(ModelTest, DamagedFilesStopWithTheFilesCodeAndNameTheLine)
{
    // Every row is checked against the same count of 1. Rows where nothing may be kept therefore
    // add 1 to the list's count, so 0 records give 1. Rows with a good first record use the plain
    // count. The point file keeps nothing although its first line is good, and a blank line
    // between two records counts as a record with one field.
    const struct {
        const char *file;
        QStringList lines;
        int code;
        const char *where; // expected in the error lines
        // The functions take the fixture as a parameter and capture nothing; the loop passes the
        // running test to them.
        std::function<int(ModelTest &)> read;
        std::function<int(ModelTest &)> kept; // records kept before the bad one
    } cases[] = {
        {"pagedl.csv", {"0;1;0", "1;x;0"}, ERR_PAGE_READ, "pagedl.csv, linje 2: felt 2 \"x\"",
         [](ModelTest &t) { return ReadPageFile(*t.pages); }, [](ModelTest &t) { return t.pages->Count(); }},
        {"pagedl.csv", {"0;1"}, ERR_PAGE_READ, "pagedl.csv, linje 1: 2 felter, der skal være 3",
         [](ModelTest &t) { return ReadPageFile(*t.pages); }, [](ModelTest &t) { return t.pages->Count() + 1; }},
        {"linedl.csv", {"0;0;L;A;TRUE;x"}, ERR_LINE_READ, "linedl.csv, linje 1: 6 felter",
         [](ModelTest &t) { return ReadLineFile(*t.lines); }, [](ModelTest &t) { return t.lines->Count() + 1; }},
        {"pointdl.csv", {"0;0;0;1;0;0;0", "0;0;1;abc;0;0;0"}, ERR_POINT_READ, "pointdl.csv, linje 2: felt 4",
         [](ModelTest &t) { return ReadPointFile(*t.points); },
         [](ModelTest &t) { return t.points->Count() + 1; }}, // nothing kept at all
        {"condl.csv", {"0;0;0;99999999999;IN;;0;0;0"}, ERR_CON_READ, "condl.csv, linje 1: felt 4",
         [](ModelTest &t) { return ReadConnFile(*t.conns); }, [](ModelTest &t) { return t.conns->Count() + 1; }},
        {"condl.csv", {"0;0;0;1;IN;;0;0;0", "", "0;0;1;2;OUT;;0;0;0"}, ERR_CON_READ, "condl.csv, linje 2: 1 felter",
         [](ModelTest &t) { return ReadConnFile(*t.conns); }, [](ModelTest &t) { return t.conns->Count(); }},
        {"prodatDl.csv", {"a;b;c"}, ERR_PRODAT_READ, "prodatDl.csv, linje 1: 3 felter",
         [](ModelTest &t) { return ReadProDataFile(*t.prodata); },
         [](ModelTest &t) { return t.prodata->Count() + 1; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        // All lists and the error lines are emptied for each row. Records left from an earlier row
        // would spoil the count, and an old error line could satisfy the text check.
        pages->FreeData();
        lines->FreeData();
        points->Clear();
        conns->FreeData();
        prodata->FreeData();
        ErrorList.reset();
        QFile::remove(work.file(c.file));
        write(c.file, c.lines);
        EXPECT_EQ(c.read(*this), c.code);
        EXPECT_EQ(c.kept(*this), 1);
        EXPECT_TRUE(errorLines().contains(QString::fromUtf8(c.where))) << errorLines().toStdString();
    }
}

TEST_F(ModelTest, SymbolFileReportsItsCases)
{
    // No page file is read here, so the ground plan is set to page 0, the page that the records
    // below name.
    pages->MecPageIdx = 0;
    wex::gui::ScriptedAnswers answers;
    const QString good = symbolRecord(0, 1, "Q1", "C16", 0, "40/16");
    // Section 0 to 20 keeps 21 of the 22 fields, and adding ";x" makes 23. Field 10 refuses both
    // 256 and -1, and 3000000000 in field 8 is above the 32-bit limit of 2147483647. The last row
    // has only well-formed fields, but an enclosure with 0 modules is still refused.
    const struct {
        QStringList lines;
        int code;
        const char *where;
    } cases[] = {
        {{good, good.section(';', 0, 20)}, ERR_SYMBOL_FEW, "linje 2: 21 felter"},
        {{good + ";x"}, ERR_SYMBOL_MANY, "linje 1: 23 felter"},
        {{symbolRecord(0, 1, "Q1", "C16", 256, "40/16")}, ERR_SYMBOL_READ, "felt 10 \"256\""},
        {{symbolRecord(0, 1, "Q1", "C16", -1, "40/16")}, ERR_SYMBOL_READ, "felt 10 \"-1\""},
        {{QString(good).replace(";1;;0;Fab;", ";abc;;0;Fab;")}, ERR_SYMBOL_READ, "felt 15 \"abc\""},
        {{QString(good).replace(";1000;2000;", ";1000;3000000000;")}, ERR_SYMBOL_READ, "felt 8"},
        {{good, ""}, 0, ""}, // a trailing blank line is no record
        {{good, "", good}, ERR_SYMBOL_FEW, "linje 2: 1 felter"},
        {{symbolRecord(0, 5, "SKAB1", "SKAB-800", 0, "41/300/0.1", "9", "0")}, ERR_SYMBOL_READ,
         "kapslingen SKAB1 har modulantal 0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lines.join('|').toStdString());
        symbols = std::make_unique<TSymbolList>();
        // The assignment above destroyed the old list, so this plain pointer must be moved to the
        // new one before anything uses it.
        SymbolList = symbols.get();
        ErrorList.reset();
        QFile::remove(work.file("symbolDl.csv"));
        write("symbolDl.csv", c.lines);
        EXPECT_EQ(ReadSymbolFile(*symbols), c.code);
        EXPECT_TRUE(errorLines().contains(QString::fromUtf8(c.where))) << errorLines().toStdString();
    }
    // Faults in the file are reported by code and error line only, without a message to the user.
    EXPECT_EQ(answers.asked().size(), 0);
}

TEST_F(ModelTest, QuotesAndTheLocaleDelimiter)
{
    // Inside quotes a semicolon belongs to the field and a doubled quote stands for one, so the
    // first record still has nine fields. The second has only five, since everything after its
    // open quote is the fifth. Its failure leaves the first record in the list.
    write("condl.csv", {"0;0;0;1;\"A;B\";\"say \"\"hi\"\"\";0;0;0", "0;0;1;2;\"open;0;0;0;0"});
    // the second line's quote never closes: the whole rest is one field, kept whole
    EXPECT_EQ(conns->ReadData(), ERR_CON_READ);
    ASSERT_EQ(conns->Count(), 1);
    EXPECT_EQ(conns->Items(0)->PinName, QStringLiteral("A;B"));
    EXPECT_EQ(conns->Items(0)->LabelText, QStringLiteral("say \"hi\""));

    // with "," as list separator a decimal comma must be quoted
    rtl::FormatSettings fs = rtl::DefaultFormatSettings();
    // The readers take their delimiter from the default format settings, so this must be in force
    // before the symbol file is read. Only the list separator is changed, not the decimal
    // separator.
    fs.ListSeparator = QLatin1Char(',');
    rtl::SetDefaultFormatSettings(fs);
    pages->MecPageIdx = 0;
    write("symbolDl.csv", {"0,1,Q1,C16,47,F,1,2,0,0,-1,1,1,-1,\"2,5\",,\"1,25\",Fab,0,,C16,\"40/16/1,5\""});
    wex::gui::ScriptedAnswers answers;
    ASSERT_EQ(ReadSymbolFile(*symbols), 0);
    ASSERT_EQ(symbols->Count(), 1);
    EXPECT_DOUBLE_EQ(symbols->Items(0)->Quantity, 2.5);
    EXPECT_DOUBLE_EQ(symbols->Items(0)->Vgt, 1.25);
    // The comma in the heat data is stored as a point, so the text differs from the file:
    // "40/16/1,5" becomes "40/16/1.5", and its third part gives DeltaP 1.5.
    EXPECT_EQ(symbols->Items(0)->VarmeData, QStringLiteral("40/16/1.5"));
    EXPECT_DOUBLE_EQ(symbols->Items(0)->VarmeRecord.DeltaP, 1.5);
}

TEST_F(ModelTest, ElectricalFlagAndPointRuns)
{
    // Upper and lower case do not matter for TRUE, but 1 and yes count as false and raise no
    // error.
    write("linedl.csv", {"0;0;a;;TRUE", "0;1;b;;true", "0;2;c;;1", "0;3;d;;yes"});
    ASSERT_EQ(lines->ReadData(), 0);
    QList<bool> flags;
    for (TLine *l : *lines)
        flags << l->Electrical;
    EXPECT_EQ(flags, QList<bool>({true, true, false, false}));
    write("pointdl.csv", {"0;0;0;5;;;", "0;0;1;-1;;;", "0;0;2;6;;;", "0;1;0;7;;;", "0;2;0;8;;;", "0;2;1;9;;;"});
    ASSERT_EQ(points->ReadData(), 0);
    QList<int> joins;
    for (TDPoint *p : *points)
        joins << p->JoinIndex;
    EXPECT_EQ(joins, QList<int>({5, 6, 7, 7, 8, 9}));
    EXPECT_EQ(points->Items(2), points->Items(3));
}

TEST_F(ModelTest, HeatDataParsing)
{
    wex::gui::ScriptedAnswers answers;
    // The heat data is split at the slashes, and the first part, the structure code, decides how
    // the others are read. Rows that must fail have no check function, only a piece of the
    // expected error text.
    const struct {
        const char *heat;
        int symbolType;
        int result;
        std::function<void(const TSymbol &)> check;
        // A position in the text counts from 1, so the x in "1x5" is at 2. The text is put in
        // upper case before it is quoted, as 9e99 shows. An empty value fails for code 41, while
        // code 40 reads an empty second part as 0.
        const char *errorText; // part of ErrorText on failure
    } cases[] = {
        {"", 10, 0, [](const TSymbol &s) { EXPECT_EQ(s.VarmeRecord.StrucCode, -1); }, ""},
        {"40//2/3/4/5/6/7/8/NO/10/11/3N/400/400/4000/-25/x/0.5", 0, 0,
         [](const TSymbol &s) {
             // The empty second part gives I_n 0. NO gives Kode A, 3N gives three phases and
             // NulTal 1, and the x is stored in upper case.
             EXPECT_EQ(s.VarmeRecord.I_n, 0);
             EXPECT_EQ(s.VarmeRecord.Kode, QLatin1Char('A'));
             EXPECT_EQ(s.VarmeRecord.FaseTal, 3);
             EXPECT_EQ(s.VarmeRecord.NulTal, 1);
             EXPECT_EQ(s.VarmeRecord.FF_Kode, QStringLiteral("X"));
             EXPECT_DOUBLE_EQ(s.VarmeRecord.DeltaPNul, 0.5);
         },
         ""},
        {"40/1/1/1/1/1/1/1/1/B/1/1/no", 0, 0,
         [](const TSymbol &s) {
             // A phase part of "no" gives FaseTal 0, and NulTal is -1 rather than 0.
             EXPECT_EQ(s.VarmeRecord.Kode, QLatin1Char('B'));
             EXPECT_EQ(s.VarmeRecord.FaseTal, 0);
             EXPECT_EQ(s.VarmeRecord.NulTal, -1);
         },
         ""},
        {"40/1/1/1/1/1/1/1/1/-1/1/1/3", 0, 0,
         [](const TSymbol &s) {
             // Here -1 in the code's place also gives A. A plain 3 sets the phases but leaves
             // NulTal at -1, unlike 3N above.
             EXPECT_EQ(s.VarmeRecord.Kode, QLatin1Char('A'));
             EXPECT_EQ(s.VarmeRecord.FaseTal, 3);
             EXPECT_EQ(s.VarmeRecord.NulTal, -1);
         },
         ""},
        {"40/0.12345678901/C/N", 0, 0,
         [](const TSymbol &s) {
             // The number is cut after ten characters, not rounded: rounding to eight decimals
             // would end in 79. Letters may stand in place of numbers, and C as the third part
             // gives DeltaP -3.
             EXPECT_DOUBLE_EQ(s.VarmeRecord.I_n, 0.12345678);
             EXPECT_DOUBLE_EQ(s.VarmeRecord.DeltaP, -3);
             EXPECT_DOUBLE_EQ(s.VarmeRecord.PKonst, 1);
             EXPECT_EQ(s.VarmeRecord.Kode, QLatin1Char('N'));
         },
         ""},
        {"48/10/2/7.5", 0, 0,
         [](const TSymbol &s) {
             // For code 48 the fourth part goes to K2 and PKonst stays 0, whereas code 40 puts
             // that part in PKonst.
             EXPECT_DOUBLE_EQ(s.VarmeRecord.K2, 7.5);
             EXPECT_DOUBLE_EQ(s.VarmeRecord.PKonst, 0);
         },
         ""},
        {"4x/1", 0, ERR_VARME_CODE, nullptr, "Kunne ikke oversætte \"4x\" til et heltal."},
        {"52/1", 0, ERR_VARME_CODE, nullptr, "Ukendt strukturcode : 52"},
        {"99999999999/1", 0, ERR_VARME_CODE, nullptr, "til et heltal."},
        {"40/1/1x5", 0, ERR_VARME_VALUE, nullptr, "Kunne ikke oversætte \"1x5\" til et tal. Fejl i pos. 2"},
        {"40/1/1/1/1/1/1/1/1/1/1/1/3/9e99", 0, ERR_VARME_VALUE, nullptr, "\"9E99\""},
        {"41/x/2", 0, ERR_VARME_VALUE, nullptr, "Kunne ikke oversætte \"x\" til et tal. Fejl i pos. 1"},
        {"41//2", 0, ERR_VARME_VALUE, nullptr, "\"\" til et tal."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.heat);
        TSymbol s;
        s.Name = "Q1";
        s.Article = "4711";
        s.SymbolType = c.symbolType;
        s.TypeText = "SKAB-800";
        s.VarmeData = QString::fromLatin1(c.heat);
        // The text is cleared so that a message from the row before cannot pass for this one.
        ErrorText.clear();
        EXPECT_EQ(ParseVarmeData(s), c.result);
        if (c.check)
            c.check(s);
        if (c.result != 0) {
            EXPECT_TRUE(ErrorText.contains(QString::fromUtf8(c.errorText))) << ErrorText.toStdString();
            EXPECT_TRUE(ErrorText.startsWith("Fejl i databasen for symbol Q1 med vare nr. 4711."));
        }
    }
    EXPECT_EQ(answers.asked().size(), 0);
    // a component without heat data that needs it: message and -2
    TSymbol s;
    s.Name = "K7";
    // The first row of the table also has empty heat data but returns 0 without a message, because
    // its symbol type is 10. This symbol keeps the default type.
    EXPECT_EQ(ParseVarmeData(s), ERR_USER_ABORT);
    ASSERT_EQ(answers.asked().size(), 1);
    EXPECT_EQ(answers.last().text, QStringLiteral("K7 har ingen data til varmetabsberegning i databasen!"));
}

TEST_F(ModelTest, SymbolPlacementByHeatData)
{
    pages->MecPageIdx = 0;
    // Heat data decides the list: A1, PE1 and B1 are ignored, C1 goes to NoneConnList, and M1, V1
    // and BM1 can be found in the main list. Z1 lies on page 1 and is dropped before its heat data
    // is parsed; otherwise the unreadable text would make the reading fail.
    write("symbolDl.csv", {symbolRecord(0, 1, "A1", "X", 0, "ignore/x"), symbolRecord(0, 2, "PE1", "X", 0, "50/u"),
                           symbolRecord(0, 3, "B1", "X", 0, "44/1"), symbolRecord(0, 4, "C1", "X", 0, "47/1"),
                           symbolRecord(0, 5, "M1", "X", 0, "48/1/1/2"), symbolRecord(0, 6, "V1", "X", 0, "42/1"),
                           symbolRecord(1, 7, "Z1", "X", 0, "bad heat data"),
                           symbolRecord(0, 8, "BM1", "X", 0, "40/D", "5910020")});
    wex::gui::ScriptedAnswers answers;
    ASSERT_EQ(ReadSymbolFile(*symbols), 0) << ErrorText.toStdString();
    ASSERT_EQ(symbols->IgnoreList.Count(), 3);
    EXPECT_EQ(symbols->IgnoreList[0]->VarmeRecord.StrucCode, -1);
    // PE1 has code 50 in the file but ends with 100, so the stored code is not always the one that
    // was read.
    EXPECT_EQ(symbols->IgnoreList[1]->VarmeRecord.StrucCode, 100);
    EXPECT_EQ(symbols->IgnoreList[2]->VarmeRecord.StrucCode, 44);
    ASSERT_EQ(symbols->NoneConnList.Count(), 1);
    EXPECT_EQ(symbols->NoneConnList[0]->Name, QStringLiteral("C1"));
    ASSERT_TRUE(symbols->MaaleTavle);
    EXPECT_EQ(symbols->MaaleTavle->Name, QStringLiteral("M1"));
    // MaaleTavle points to a symbol that is also in the main list, not to a separate copy.
    EXPECT_EQ(symbols->IndexOf(symbols->MaaleTavle) >= 0, true);
    EXPECT_TRUE(symbols->GetSymbolByName("V1")->IsVigi);
    EXPECT_EQ(symbols->GetSymbolByName("Z1"), nullptr);
    const TSymbol *bm = symbols->GetSymbolByName("BM1");
    ASSERT_TRUE(bm);
    // The D after code 40 makes this a block module. Its values are not in the heat data but are
    // looked up by article number, and PKonst of the heat record ends up equal to PKonstComp.
    EXPECT_TRUE(bm->IsBlockModul);
    EXPECT_EQ(bm->BlockModul.InputCount, 1);
    EXPECT_EQ(bm->BlockModul.OutputCount, 8);
    EXPECT_DOUBLE_EQ(bm->BlockModul.InInput, 100);
    EXPECT_DOUBLE_EQ(bm->BlockModul.PKonstComp, 3.0);
    EXPECT_DOUBLE_EQ(bm->BlockModul.DeltaPOutput, 1.2);
    EXPECT_DOUBLE_EQ(bm->VarmeRecord.PKonst, 3.0);
    EXPECT_EQ(answers.asked().size(), 0);
}

TEST_F(ModelTest, OneMessagePerFailingTableLookup)
{
    pages->MecPageIdx = 0;
    // Five records fail in two tables but give only two messages, one for each table. Article
    // 0000001 fails twice and is named once. The enclosure message comes first although the block
    // modules stand first in the file.
    write("symbolDl.csv", {symbolRecord(0, 1, "BM1", "X", 0, "40/D", "0000001"),
                           symbolRecord(0, 2, "BM2", "X", 0, "40/D", "0000002"),
                           symbolRecord(0, 3, "BM3", "X", 0, "40/D", "0000001"),
                           symbolRecord(0, 4, "SK1", "NOSUCH", 0, "41/1/1", "9", "12"),
                           symbolRecord(0, 5, "SK2", "NOSUCH2", 0, "41/1/1", "9", "12")});
    wex::gui::ScriptedAnswers answers;
    ASSERT_EQ(ReadSymbolFile(*symbols), 0);
    ASSERT_EQ(answers.asked().size(), 2);
    EXPECT_TRUE(answers.asked()[0].text.endsWith("matdat02.csv kol. 1 for type NOSUCH, NOSUCH2"))
        << answers.asked()[0].text.toStdString();
    EXPECT_TRUE(answers.asked()[1].text.endsWith("matdat03.csv kol. 1 for type 0000001, 0000002"))
        << answers.asked()[1].text.toStdString();
    // A failed lookup does not stop the reading, which still returns 0; the enclosure is kept with
    // ERR as its ByggeKode.
    EXPECT_EQ(symbols->TavleList[0]->VarmeRecord.ByggeKode, QStringLiteral("ERR"));
}

TEST_F(ModelTest, EpautdatChecksItsFields)
{
    // Only the field count stops the reading: a field that is no number reads as 0.
    const struct {
        QStringList lines;
        int code;
        // Expected value of the fourth field, index 3. A comma works as decimal sign, so "2,5"
        // gives 2.5, but "4,5x" gives 0 and not 4.5. Rows with an error code do not use it.
        double fourth;
    } cases[] = {
        {{"1;2;3;4;5;6;7;8"}, 0, 4},
        {{"1;2;3;4;5;6;7"}, ERR_EPAUT_FEW, 0},
        {{"1;2;3;4;5;6;7;8;9"}, ERR_EPAUT_MANY, 0},
        {{"1;2;3;abc;5;6;7;8"}, 0, 0},
        {{"1;2;3;4,5x;5;6;7;8"}, 0, 0},
        {{"1;2;3;2,5;5;6;7;8"}, 0, 2.5},
        {{"1;2;3;;5;6;7;8", ""}, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lines.join('|').toStdString());
        QFile::remove(work.file("epautdat.csv"));
        write("epautdat.csv", c.lines);
        EXPECT_EQ(ReadEpautdat(), c.code);
        // After an error there is no list at all, not one with the records read so far.
        EXPECT_EQ(EpautdatList != nullptr, c.code == 0);
        if (EpautdatList) {
            ASSERT_EQ(EpautdatList->size(), 1);
            EXPECT_DOUBLE_EQ(EpautdatList->at(0)[3], c.fourth);
            EXPECT_DOUBLE_EQ(EpautdatList->at(0)[7], 8);
        }
        // Freed after each row, so that a list from this row cannot be taken for the result of the
        // next.
        FreeEpautdat();
    }
}

TEST_F(ModelTest, UniquePinAndSymbolNames)
{
    // Symbol 1 on page 0 has the pins L1, L2 and X1, and symbol 2 has only L1.
    write("condl.csv", {"0;1;0;1;L1;;0;0;0", "0;1;1;2;L2;;0;0;0", "0;1;2;3;X1;;0;0;0", "0;2;0;4;L1;;0;0;0"});
    ASSERT_EQ(conns->ReadData(), 0);
    // Case is ignored, and a name is taken only within its own symbol: L2 exists in symbol 1 but
    // not in symbol 2.
    EXPECT_TRUE(PinNameExists(0, 1, "l2"));
    EXPECT_FALSE(PinNameExists(0, 2, "L2"));
    // The digits at the end are replaced by the next free number: L2 is taken, so L1 leads to L3.
    // A name without a number starts at 1.
    EXPECT_EQ(NextFreePinName(0, 1, "L1"), QStringLiteral("L3"));
    EXPECT_EQ(NextFreePinName(0, 1, "X"), QStringLiteral("X2"));
    EXPECT_EQ(NextFreePinName(0, 2, "X"), QStringLiteral("X1"));
    // K1K1 is free in symbol 2, yet the name passed in is not handed back. Only the digits at the
    // end change; the inner 1 stays.
    EXPECT_EQ(NextFreePinName(0, 2, "K1K1"), QStringLiteral("K1K2"));
    for (const char *n : {"Q1", "Q2", "OUT1"}) {
        auto *s = new TSymbol;
        s->Name = QString::fromLatin1(n);
        symbols->Add(s);
    }
    EXPECT_TRUE(SymbolNameExists("q2"));
    // Symbol names follow the same rule as pin names, but are compared over the whole symbol list:
    // Q2 is taken, so Q1 leads to Q3.
    EXPECT_EQ(NextFreeSymbolName("Q1"), QStringLiteral("Q3"));
    EXPECT_EQ(NextFreeSymbolName("OUT"), QStringLiteral("OUT2"));
    EXPECT_EQ(NextFreeSymbolName("W"), QStringLiteral("W1"));
}
