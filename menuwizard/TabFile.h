// The DOS table file (".TAB") of the CAD program's DOS version and how its items become menu
// points: the structure test, the key field name, the split of an item into code and text, the
// letters-to-digits rule, and a walk over the file's records that hands out the menu points in
// the order they are written.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace bde
{
class TTable;
}

namespace rubrix
{

// Widths of the menu table as Rubrix writes it.
constexpr int kMenuCodeWidth = 10;  // MENUINDEX, MENULINK and the key field
constexpr int kMenuTextWidth = 100; // MENUTEXT
constexpr int kItemFieldCount = 11;
// The longest field name a dBase table takes.
constexpr int kDbfFieldNameMax = 10;

// True for exactly TABLE_ID, ITEM_1 ... ITEM_11, in this order, names compared exactly.
bool IsDosTabStructure(const QStringList &fieldNames);

// The key field name named by record 1's TABLE_ID: its first 11 characters without a leading ">".
QString KeyFieldNameOf(const QString &tableId);

// Each letter of Code (A-Z, a-z) gives its place in the alphabet as two digits; everything else
// is dropped. Letters keeps the letters in their case, at most LettersMax of them; Digits holds
// at most 255 characters.
void LettersToDigits(const QString &Code, int LettersMax, QString &Digits, QString &Letters);

// Splits a table item "code;text" at its first ";" (no ";": the whole item is code and text):
// Text cut to TextMax, Code the digits of the code, Letters its letters.
void SplitMenuItem(const QString &Item, int TextMax, int LettersMax, QString &Text, QString &Code,
                   QString &Letters);

// True when record 1 is a header: its first item holds "$$$" within its first 100 characters.
bool IsHeaderItem(const QString &firstItem);

// One menu point as it goes into the menu table.
struct TTabMenuPoint {
    QString menuIndex; // MENUINDEX and MENULINK
    QString text;      // MENUTEXT
    QString key;       // the key field: the parent's letter path and the item's letters
};

// Walks the open DOS table file from its first record (deleted records included when the table
// shows them) and hands every non-empty item to point, in order. point answers false to stop
// the walk. The result is false when the callback stopped it.
bool ForEachTabPoint(bde::TTable &tab, const std::function<bool(const TTabMenuPoint &)> &point);

} // namespace rubrix
