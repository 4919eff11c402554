// How table items become menu codes, key names and menu points.
#include "menuwizard/TabFile.h"

#include <gtest/gtest.h>

using namespace rubrix;

TEST(TabItems, SplitIntoTextCodeAndLetters)
{
    struct Case {
        QString item;
        QString text, code, letters;
    };
    // At 130 characters this is 30 over the limit of 100 passed below, so its item shows that
    // cutting the text leaves the code alone.
    const QString longText(130, QLatin1Char('x'));
    const Case cases[] = {
        {"B;Motorer", "Motorer", "02", "B"},
        {"a;lower", "lower", "01", "a"},
        {"Z;last", "last", "26", "Z"},
        {"Ko;mixed case", "mixed case", "1115", "Ko"},
        {"12;digits only", "digits only", "", ""},
        {"A-B 3;punctuation dropped", "punctuation dropped", "0102", "AB"},
        {"NoSemi", "NoSemi", "141519051309", "NoSemi"},
        {"ABCDEFGHIJKLMN", "ABCDEFGHIJKLMN", "0102030405060708091011121314", "ABCDEFGHIJ"},
        {"A;text;with;semicolons", "text;with;semicolons", "01", "A"},
        {"A;" + longText, longText.left(100), "01", "A"},
        {"ABCDEFGHIJKL;deep", "deep", "010203040506070809101112", "ABCDEFGHIJ"},
        {QStringLiteral("\u00c6;not a letter of the code"), "not a letter of the code", "", ""},
    };
    for (const Case &c : cases) {
        QString text, code, letters;
        // 100 caps the text and 10 the letters, but neither caps the code: ABCDEFGHIJKL keeps ten
        // letters yet gives twelve pairs of digits. The split is at the first semicolon; an item
        // without one serves whole as text and as source of the code.
        SplitMenuItem(c.item, 100, 10, text, code, letters);
        EXPECT_EQ(text, c.text) << c.item.toStdString();
        EXPECT_EQ(code, c.code) << c.item.toStdString();
        EXPECT_EQ(letters, c.letters) << c.item.toStdString();
    }
}

TEST(TabItems, DigitsAreCutAt255)
{
    QString digits, letters;
    // 200 letters would need 400 digits; 255 has room for 127 pairs, hence 254.
    LettersToDigits(QString(200, QLatin1Char('A')), 10, digits, letters);
    EXPECT_EQ(digits.size(), 254); // whole pairs only
    EXPECT_EQ(letters, QString(10, QLatin1Char('A')));
}

TEST(TabItems, KeyFieldNameComesFromTheFirstTableId)
{
    // The expected names fit a cut to 11 characters made before a leading > is dropped: the mark
    // uses up one place, so >ABCDEFGHIJKLM yields ten letters and ABCDEFGHIJKLM eleven.
    const std::pair<QString, QString> cases[] = {
        {">KOMPONENT", "KOMPONENT"},
        {">ABCDEFGHIJKLM", "ABCDEFGHIJ"},
        {"ABCDEFGHIJKLM", "ABCDEFGHIJK"}, // 11 characters: too long for dBase, refused later
        {">", ""},
        {"", ""},
        {"KEY", "KEY"},
    };
    for (const auto &[id, name] : cases)
        EXPECT_EQ(KeyFieldNameOf(id), name) << id.toStdString();
}

TEST(TabItems, OnlyTheExactDosStructureIsRecognised)
{
    QStringList good{"TABLE_ID"};
    for (int i = 1; i <= 11; ++i)
        good << QStringLiteral("ITEM_%1").arg(i);
    EXPECT_TRUE(IsDosTabStructure(good));
    QStringList lower = good;
    // Index 3 is ITEM_3, as TABLE_ID holds index 0.
    lower[3] = "item_3";
    QStringList swapped = good;
    swapped.swapItemsAt(1, 2);
    QStringList extra = good;
    extra << "ITEM_12";
    for (const QStringList &bad : {lower, swapped, extra, good.mid(0, 11), QStringList{}})
        EXPECT_FALSE(IsDosTabStructure(bad)) << bad.join(",").toStdString();
}

TEST(TabItems, HeaderIsFoundInTheFirstHundredCharacters)
{
    EXPECT_TRUE(IsHeaderItem("$$$"));
    // 97 blanks and the mark end exactly at character 100; one blank more puts the last $ at 101.
    EXPECT_TRUE(IsHeaderItem(QString(97, QLatin1Char(' ')) + "$$$"));
    EXPECT_FALSE(IsHeaderItem(QString(98, QLatin1Char(' ')) + "$$$"));
    EXPECT_FALSE(IsHeaderItem("$$"));
}
