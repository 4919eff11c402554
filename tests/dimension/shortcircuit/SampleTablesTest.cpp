// Walks every cross-reference that the dimensioning and the short-circuit check follow through
// the shipped sample tables, so a table edit that leaves a reference dangling fails here and not
// in the middle of a check.
#include "dimension/shortcircuit/KortMain.h"

#include "TablesFixture.h"

#include "dimension/cadlink/TextUtils.h"
#include "platform/rtl/Exceptions.h"

#include <array>

#include <QFile>
#include <QSet>

namespace
{

const QSet<QString> kClasses = {"11", "12", "13", "21", "22", "23"};
const QSet<QString> kArtCodes = {"CE", "CT", "MM", "MA", "SS"};

class SampleTables : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DataFilesDir = QStringLiteral(WEX_SOURCE_DIR "/dimension/data/DATA/DATA_FILES/");
        ASSERT_TRUE(LoadKbdat01());
    }
    void TearDown() override
    {
        FreeKbdat01();
        DataFilesDir.clear();
        EXPECT_TRUE(answers.asked().isEmpty()) << answers.last().text.toStdString();
    }
    static QString kb01(const QString &type, int col)
    {
        QString v;
        GetKbdat01Value(type, col, v);
        return v;
    }
    static bool isNumber(const QString &s)
    {
        bool ok = false;
        QString(s).replace(',', '.').toDouble(&ok);
        return ok;
    }
    // A device offered for the place in front of the panel: a protective device with its
    // protection-table column, its capacities and its component row.
    void expectFrontDevice(const QString &type, const QString &wantClass)
    {
        SCOPED_TRACE(type.toStdString());
        QString v;
        GetKbdat01ListValue(type, 2, v);
        EXPECT_EQ(v, wantClass);
        QString col9;
        CheckKbdat01Col9(type, col9);
        EXPECT_GE(col9.toInt(), 2);
        for (int col : {3, 4, 5, 6})
            EXPECT_GT(StrToFloatAny(kb01(type, col)), 0) << col;
        GetMatdat01Value(type, 2, v);
        EXPECT_FALSE(v.isEmpty());
        GetMatdat01Value(type, 6, v);
        EXPECT_FALSE(v.isEmpty());
    }

    wex::gui::ScriptedAnswers answers;
};

} // namespace

TEST_F(SampleTables, EveryTableIsPresent)
{
    for (const char *name : {"kbdat01", "kbdat02", "kbdat03", "kbdat04", "kbdat05", "kbdat06", "kbdat07",
                             "kbdat08", "kbdat09", "kbdat10", "kbdat13", "kbdat15", "kbdat16", "kbdat17",
                             "matdat01", "matdat02", "matdat03", "matdat04", "matdat05", "matdat06"})
        EXPECT_TRUE(QFile::exists(DataFilesDir + name + ".csv")) << name;
}

TEST_F(SampleTables, CompactBreakerFamiliesLeadToDevices)
{
    // kbdat02 family -> kbdat03 column of ratings -> kbdat04 column of type codes -> kbdat01.
    auto families = GetKbdat02Types();
    ASSERT_TRUE(families);
    ASSERT_FALSE(families->isEmpty());
    int devices = 0;
    for (const QString &family : *families) {
        QString ratingsCol, codesCol, capacity, code;
        GetKbdat02Col2(family, ratingsCol);
        GetKbdat02Col3(family, codesCol);
        GetKbdat02Col4(family, capacity);
        EXPECT_GT(StrToFloatAny(capacity), 0) << family.toStdString();
        auto ratings = GetKbdat03Column(ratingsCol.toInt());
        ASSERT_TRUE(ratings);
        ASSERT_FALSE(ratings->isEmpty()) << family.toStdString();
        for (const QString &rating : *ratings) {
            GetKbdat04Value(rating, codesCol.toInt(), code);
            ASSERT_FALSE(code.isEmpty()) << family.toStdString() << " " << rating.toStdString();
            expectFrontDevice(code, kb01(code, 2));
            EXPECT_TRUE(kb01(code, 2) == "11" || kb01(code, 2) == "12");
            ++devices;
        }
    }
    EXPECT_EQ(devices, 7 + 6 + 5);
    QString v;
    GetKbdat04Value("40", 3, v);
    EXPECT_EQ(v, "TK-125-40");
}

TEST_F(SampleTables, ModularBreakersLeadToDevices)
{
    // kbdat05 lists per supply kind -> column 4 (ratings in kbdat06) and 5 (codes in kbdat07).
    int devices = 0;
    for (int kind = 1; kind <= 3; ++kind) {
        auto list = GetKbdat05Column(kind);
        ASSERT_TRUE(list);
        ASSERT_FALSE(list->isEmpty());
        for (const QString &device : *list) {
            QString ratingsCol, codesCol, code;
            GetKbdat05Col4(device, ratingsCol);
            GetKbdat05Col5(device, codesCol);
            auto ratings = GetKbdat06Column(ratingsCol.toInt());
            ASSERT_TRUE(ratings);
            ASSERT_GT(ratings->size(), 1) << device.toStdString();
            // Every entry is a rating with a type code: the dialog selects the first one on show.
            for (qsizetype i = 0; i < ratings->size(); ++i) {
                GetKbdat07Value(ratings->at(i), codesCol.toInt(), code);
                ASSERT_FALSE(code.isEmpty()) << device.toStdString() << " " << ratings->at(i).toStdString();
                EXPECT_EQ(code, device + ratings->at(i));
                expectFrontDevice(code, "12");
                ++devices;
            }
        }
    }
    EXPECT_GT(devices, 20);
}

TEST_F(SampleTables, FuseRatingsLeadToDevices)
{
    for (int kind = 1; kind <= 3; ++kind) {
        auto ratings = GetKbdat08Column(kind);
        ASSERT_TRUE(ratings);
        ASSERT_FALSE(ratings->isEmpty());
        for (const QString &rating : *ratings) {
            QString code;
            GetKbdat17Value(rating, 2, code);
            ASSERT_FALSE(code.isEmpty()) << rating.toStdString();
            expectFrontDevice(code, "13");
        }
    }
}

TEST_F(SampleTables, EveryDeviceRowHasWhatTheCheckReads)
{
    QFile f(DataFilesDir + "kbdat01.csv");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QSet<QString> classes;
    bool ub = false, above15 = false, ab = false;
    while (!f.atEnd()) {
        const QStringList row = QString::fromLatin1(f.readLine()).trimmed().split(';');
        const QString &type = row.first();
        SCOPED_TRACE(type.toStdString());
        ASSERT_GE(row.size(), 11);
        const QString cls = row[1];
        EXPECT_TRUE(kClasses.contains(cls));
        classes.insert(cls);
        ub = ub || row[6].toUpper() == "UB";
        above15 = above15 || StrToFloatAny(row[9]) > 15;
        ab = ab || row[9].toUpper() == "AB";
        QString col9, v;
        CheckKbdat01Col9(type, col9);
        // Every device can be looked up as the protected one, at both voltages, in every
        // protecting device's column: a number of kA or "NO".
        for (const QString &voltage : {QStringLiteral("230"), QStringLiteral("400")}) {
            for (int pc = 2; pc <= 9; ++pc) {
                GetKbdatByVoltage(type, QString::number(pc), voltage, v);
                EXPECT_TRUE(v == "NO" || StrToFloatAny(v) > 0) << voltage.toStdString() << " " << pc;
            }
        }
        if (cls == "11" || cls == "12" || cls == "13") {
            EXPECT_GE(col9.toInt(), 2);
            EXPECT_LE(col9.toInt(), 9);
            EXPECT_TRUE(isNumber(row[9]) || row[9].toUpper() == "AB");
            // Least short-circuit currents: ranking value and columns 3..18.
            for (int col = 2; col <= 18; ++col) {
                GetKbdat13Value(type, col, v);
                EXPECT_GT(StrToFloatAny(v), 0) << col;
            }
            // Let-through interpolation data of every current range at both voltages.
            double a, b, y, before, floor;
            for (const auto &cols : {std::array{4, 5, 3}, {8, 9, 7}, {10, 11, 7}, {12, 13, 7}, {14, 15, 7}}) {
                EXPECT_TRUE(GetKbdat15Values(type, cols[0], cols[1], cols[2], cols[2] - 1, a, b, y, before, floor));
                EXPECT_NE(y, 0);
                EXPECT_TRUE(GetKbdat16Values(type, cols[0], cols[1], cols[2], cols[2] - 1, a, b, y, before, floor));
                EXPECT_NE(y, 0);
            }
            // Part 4: a known kind code and the symbol of the rated current.
            GetMatdat01Value(type, 5, v);
            EXPECT_TRUE(kArtCodes.contains(v.toUpper())) << v.toStdString();
            GetMatdat01Value(type, 11, v);
            EXPECT_FALSE(v.isEmpty());
            EXPECT_FALSE(isNumber(v)) << v.toStdString();
        } else {
            EXPECT_GE(col9.toInt(), 0);
            if (row[6].toUpper() != "UB" && cls != "22")
                EXPECT_GT(StrToFloatAny(row[6]), 0); // own peak withstand
        }
    }
    EXPECT_EQ(classes, kClasses);
    EXPECT_TRUE(ub);
    EXPECT_TRUE(above15);
    EXPECT_TRUE(ab);
}

TEST_F(SampleTables, EnclosuresGiveEndNamesEndPointsAndPanelData)
{
    for (const char *enclosure : {"SKAB-600", "SKAB-800", "TAVLE-1200", "KASSE-24M"}) {
        SCOPED_TRACE(enclosure);
        QString v;
        GetMatdat02Value(enclosure, 2, v);
        EXPECT_NO_THROW(FormatEndName(v, 1));
        GetMatdat02Value(enclosure, 4, v);
        EXPECT_GT(v.toInt(), 0); // panel class
        // Column 5: the end point's type, itself a class-23 device with a description.
        GetMatdat02Value(enclosure, 5, v);
        EXPECT_EQ(kb01(v, 2), "23");
        QString besk;
        GetMatdat01Value(v, 6, besk);
        EXPECT_FALSE(besk.isEmpty());
        GetMatdat02Value(enclosure, 6, v);
        EXPECT_TRUE(v.startsWith("IP"));
        GetMatdat02Value(enclosure, 7, v);
        EXPECT_TRUE(v.contains(" D ") && v.endsWith("MM")) << v.toStdString();
        GetMatdat02Value(enclosure, 8, v);
        EXPECT_FALSE(v.isEmpty());
    }
    QString v;
    GetMatdat02Value("SKAB-800", 2, v);
    EXPECT_EQ(FormatEndName(v, 3), "PE03");
}

TEST_F(SampleTables, DemoPanelDevicesAreKnown)
{
    // The switchgear of dimension/data/demo and the fuse in its fuse holder.
    for (const char *type : {"TM-MCCB63", "SK-250", "TM-C16", "TM-C20", "TM-C32", "SI-D02", "D02-20"}) {
        QString v;
        GetKbdat01ListValue(type, 2, v);
        EXPECT_TRUE(kClasses.contains(v)) << type;
    }
}

TEST_F(SampleTables, ArticleTablesOfTheDimensioning)
{
    QString v;
    GetMatdat04Value("4711016", 3, v);
    auto fuses = GetMatdat05Column(v.toInt());
    ASSERT_TRUE(fuses);
    ASSERT_FALSE(fuses->isEmpty());
    GetMatdat05Value(fuses->first(), 2, v);
    EXPECT_EQ(v, QStringLiteral("6110010"));
    GetMatdat06Value("8100300", 4, v);
    EXPECT_EQ(v, QStringLiteral("W"));
}
