// Torvelin's settings kept inside the CAD project (the project's application data): ini-like
// lines, a section per "[NAME]" header, items "key=value". TAppData reads and writes the text
// through the automation client; ReadAppSettings fills the kept values of the symbol list,
// BuildAppSettings and SaveAppSettings write the text of a finished run. Sections of other
// programs in the project's application data are kept as they were.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class TKVROle;
class TSymbol;
class TSymbolList;

class TAppData : public QStringList
{
public:
    explicit TAppData(TKVROle *AOleObject);

    TKVROle *AOle;
    int SecIdx = -1, SecBeginIdx = -1, SecEndIdx = -1, SecItemIdx = -1;

    // Appends the project's lines.
    void ReadAppData();
    // Replaces the project's application data by these lines.
    void WriteAppData();
    bool GetSecItem(const QString &ASec, const QString &AItemName, QString &AValue);
    bool GetFirstSecItem(const QString &ASec, QString &AValue);
    // The next line after the current item, up to the next header or the end of the text.
    bool GetNextSecItem(QString &AValue);

private:
    bool FindSection(const QString &AHeader);
    bool ReadItem(int ALine, QString &AKey, QString &AValue) const;
    bool ItemText(int ALine, QString &AValue) const;
};

// The text in use between BuildAppSettings and SaveAppSettings.
extern TAppData *AppData;

// True for the section headers Torvelin writes ("[APPDATA]", "[WIRE]", ...), in any case.
bool IsTorvelinSection(const QString &AHeader);
// One line of [ORDER_n]: the unit's name and its outlets on branch ANo, each ended by "#".
QString OutletOrderLine(TSymbol *AUnit, int ANo);

// Reads OldOTemp .. OldWire of the list from the project.
void ReadAppSettings(TSymbolList &AList);
// Builds the text of a finished run; WireLines are the [WIRE] lines (the list's GetWireData).
void BuildAppSettings(int LType, const QList<TSymbol *> &SlList, double Sf, double OTemp, double DTemp,
                      double SlS, double SlS2, const QStringList &WireLines);
// Writes AppData into the project and frees it.
void SaveAppSettings();
