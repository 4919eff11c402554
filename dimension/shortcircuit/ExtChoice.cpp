/*
 * Turns a selection in the device dialogs into the next list or a type code by chained table
 * lookups: a cell found for the family or device holds the column number to read in the following
 * table. A bad cell is reported in a message box, but the lookup goes on with what it has. The
 * type code routines also store their result in KortSymList->ExtSym. AcceptExtSym or RejectExtSym
 * then ends the choice, so they belong after the last type code call.
 */
#include "dimension/shortcircuit/ExtChoice.h"

#include "dimension/cadlink/DataTables.h"
#include "dimension/cadlink/ErrorCodes.h"

namespace
{
const QString kCaption = QStringLiteral("TORVELIN, kortslutningsberegning.");

void say(const QString &text) { ShowMessageBox(kCaption, text); }

// A column list, or an empty list and a message naming the file when it cannot be opened.
QStringList listOrMessage(std::unique_ptr<QStringList> list, const char *file)
{
    if (!list) {
        say(QStringLiteral("Fejl i fil %1%2, filen kan ikke åbnes.").arg(DataFilesDir, QLatin1String(file)));
        return {};
    }
    return *list;
}

// Text that is not a whole number gives -1, and the callers pass that on as the column to read.
int columnOf(const QString &text)
{
    bool ok = false;
    const int col = text.trimmed().toInt(&ok);
    return ok ? col : -1;
}

void setExtType(const QString &type)
{
    if (KortSymList)
        KortSymList->ExtSym->TypeText = type;
}
} // namespace

QStringList CompactFamilies()
{
    QStringList l = listOrMessage(GetKbdat02Types(), "kbdat02.csv");
    l.removeAll(QString());
    return l;
}

QStringList CompactFamilyRatings(const QString &Family, QString &Capacity)
{
    QString col2, col4;
    // The family's column 2 holds a column number of kbdat03: a cell "3" makes the ratings come
    // from column 3 there.
    GetKbdat02Col2(Family, col2);
    const QStringList ratings = listOrMessage(GetKbdat03Column(columnOf(col2)), "kbdat03.csv");
    GetKbdat02Col4(Family, col4);
    if (!IsValidKbValue(col4))
        say("Fejl i fil KBDATA02 kol. 4 for type " + Family);
    Capacity = col4 + " kA";
    return ratings;
}

QString CompactTypeCode(const QString &Family, const QString &Rating)
{
    QString col3, code;
    GetKbdat02Col3(Family, col3);
    if (!IsValidKbValue(col3))
        say("Fejl i fil KBDATA02 kol. 3 for type " + Family);
    const int col = columnOf(col3);
    GetKbdat04Value(Rating, col, code);
    if (!IsValidKbValue(code))
        say(QStringLiteral("Fejl i fil KBDATA04 kol. %1 for type %2").arg(col).arg(Rating));
    setExtType(code);
    return code;
}

QStringList ModularDevices(TStroem Kind)
{
    // STypeA reads column 1, STypeB column 2 and every other kind column 3.
    const int col = Kind == TStroem::STypeA ? 1 : Kind == TStroem::STypeB ? 2 : 3;
    return listOrMessage(GetKbdat05Column(col), "kbdat05.csv");
}

QStringList ModularEntries(const QString &Device)
{
    QString col4;
    GetKbdat05Col4(Device, col4);
    if (!IsValidKbValue(col4))
        say("Fejl i fil KBDATA05 kol. 4 for type " + Device);
    return listOrMessage(GetKbdat06Column(columnOf(col4)), "kbdat06.csv");
}

QString ModularTypeCode(const QString &Device, const QString &Entry, TStroem Kind, QString &Capacity)
{
    QString col5, code, capacity;
    GetKbdat05Col5(Device, col5);
    if (!IsValidKbValue(col5))
        say("Fejl i fil KBDATA05 kol. 5 for type " + Device);
    const int col = columnOf(col5);
    GetKbdat07Value(Entry, col, code);
    if (!IsValidKbValue(code))
        say(QStringLiteral("Fejl i fil KBDATA07 kol.%1 for type %2").arg(col).arg(Entry));
    // The capacity is looked up under the type code just found, not under the device name, so this
    // step must follow the kbdat07 lookup.
    const int capCol = Kind == TStroem::STypeA ? 4 : 6;
    GetKbdat01ListValue(code, capCol, capacity);
    if (!IsValidKbValue(capacity))
        say(QStringLiteral("Fejl i fil KBDATA01 kol.%1 for type %2").arg(capCol).arg(code));
    Capacity = capacity + " kA";
    setExtType(code);
    return code;
}

QStringList FuseRatings(int KindIndex, QString &Capacity)
{
    // Item index 0 gives 100 kA and any other index 50 kA. Table columns count from 1, hence index
    // 0 reads column 1 of kbdat08.
    Capacity = KindIndex == 0 ? QStringLiteral("100 kA") : QStringLiteral("50 kA");
    return listOrMessage(GetKbdat08Column(KindIndex + 1), "kbdat08.csv");
}

QString FuseTypeCode(const QString &Rating, const QString &KindText)
{
    QString code;
    GetKbdat17Value(Rating, 2, code);
    code = code.trimmed();
    // Stored before the check, so an empty code also replaces the type that ExtSym had from an
    // earlier selection.
    setExtType(code);
    if (code.isEmpty())
        say("Fejl i fil KBDATA17 kol. 1 for type " + KindText);
    return code;
}

void AcceptExtSym()
{
    if (!KortSymList)
        return;
    KortSymList->ExtSym->ClearDataNotType();
    // "EXT" is the name schema 1.21 puts in its first column and the checks use for the device in
    // front, so the two must stay the same text.
    KortSymList->ExtSym->RefName = QStringLiteral("EXT");
}

void RejectExtSym()
{
    if (KortSymList)
        KortSymList->ExtSym->ClearAllData();
}
