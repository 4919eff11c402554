/*
 * Turns the records of a DOS table file into menu points. Each item is split into code and text,
 * the code's letters become two-digit numbers, and the parent's code from field 0 is put in front.
 * The walk moves the table's own cursor and hands over one point at a time until the callback
 * declines.
 */
#include "menuwizard/TabFile.h"

#include "platform/bde/Table.h"

namespace rubrix
{

bool IsDosTabStructure(const QStringList &fieldNames)
{
    // The size test comes first, since the comparisons below index up to the last name.
    if (fieldNames.size() != 1 + kItemFieldCount || fieldNames[0] != QLatin1String("TABLE_ID"))
        return false;
    for (int n = 1; n <= kItemFieldCount; ++n)
        if (fieldNames[n] != QStringLiteral("ITEM_%1").arg(n))
            return false;
    return true;
}

QString KeyFieldNameOf(const QString &tableId)
{
    QString name = tableId.left(11);
    // Cutting before removing the mark leaves at most 10 characters of a marked name, which is the
    // dBase limit.
    if (name.startsWith(QLatin1Char('>')))
        name.remove(0, 1);
    return name;
}

void LettersToDigits(const QString &Code, int LettersMax, QString &Digits, QString &Letters)
{
    Digits.clear();
    Letters.clear();
    for (QChar c : Code) {
        const char16_t u = c.unicode();
        int place = 0;
        if (u >= u'A' && u <= u'Z')
            place = u - u'A' + 1;
        else if (u >= u'a' && u <= u'z')
            place = u - u'a' + 1;
        else
            continue;
        // A pair is added whole or not at all, so Digits ends at 254 characters, never on half a
        // number.
        if (Digits.size() + 2 <= 255)
            Digits += QStringLiteral("%1").arg(place, 2, 10, QLatin1Char('0'));
        if (Letters.size() < LettersMax)
            Letters += c;
    }
}

void SplitMenuItem(const QString &Item, int TextMax, int LettersMax, QString &Text, QString &Code,
                   QString &Letters)
{
    const qsizetype semi = Item.indexOf(QLatin1Char(';'));
    Text = (semi < 0 ? Item : Item.mid(semi + 1)).left(TextMax);
    LettersToDigits(semi < 0 ? Item : Item.left(semi), LettersMax, Code, Letters);
}

bool IsHeaderItem(const QString &firstItem)
{
    return firstItem.left(100).contains(QLatin1String("$$$"));
}

bool ForEachTabPoint(bde::TTable &tab, const std::function<bool(const TTabMenuPoint &)> &point)
{
    tab.First();
    if (tab.Eof())
        return true;
    const int fields = tab.FieldCount();
    bool onFirst = true;
    // Clearing onFirst here matters: after a header, the next record is already a submenu whose
    // field 0 names its parent. Without a header, the first record is the top level and has no
    // parent.
    if (fields > 1 && IsHeaderItem(tab.Fields()[1]->AsString())) {
        tab.Next();
        onFirst = false;
    }
    QString text, digits, letters;
    for (; !tab.Eof(); tab.Next(), onFirst = false) {
        QString parentCode, parentLetters;
        if (!onFirst) {
            SplitMenuItem(tab.Fields()[0]->AsString(), kMenuTextWidth, kMenuCodeWidth, text, parentCode,
                          parentLetters);
            parentCode = parentCode.left(kMenuCodeWidth);
        }
        for (int i = 1; i < fields; ++i) {
            const QString item = tab.Fields()[i]->AsString();
            if (item.isEmpty())
                continue;
            SplitMenuItem(item, kMenuTextWidth, kMenuCodeWidth, text, digits, letters);
            TTabMenuPoint p;
            // Parent "AB" and item "C;Doors" give menuIndex "010203" and key "ABC". Ten digits
            // hold five letters, so deeper codes are cut.
            p.menuIndex = (parentCode + digits).left(kMenuCodeWidth);
            p.text = text;
            p.key = (parentLetters + letters).left(kMenuCodeWidth);
            if (!point(p))
                return false;
        }
    }
    return true;
}

} // namespace rubrix
