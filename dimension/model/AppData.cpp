#include "dimension/model/AppData.h"

#include "dimension/cadlink/KVROle.h"
#include "dimension/cadlink/TextUtils.h"
#include "dimension/model/SymbolList.h"

TAppData *AppData = nullptr;

namespace
{

bool isHeader(const QString &line)
{
    return TrimCtl(line).startsWith(QLatin1Char('['));
}

const QStringList TorvelinSections = {
    QStringLiteral("[APPDATA]"), QStringLiteral("[TEMP_TAVLE]"), QStringLiteral("[LED_TAVLE]"),
    QStringLiteral("[ORDER_1]"), QStringLiteral("[ORDER_2]"),    QStringLiteral("[ORDER_3]"),
    QStringLiteral("[ORDER_4]"), QStringLiteral("[WIRE]"),       QStringLiteral("[RAWDATA]")};

// The lines of other programs in a project's text: those before the first header, and the
// sections that are not Torvelin's.
void foreignLines(const QStringList &text, QStringList &preamble, QStringList &sections)
{
    bool header = false, ours = false;
    for (const QString &line : text) {
        if (isHeader(line)) {
            header = true;
            ours = IsTorvelinSection(TrimCtl(line));
        }
        if (!header)
            preamble.append(line);
        else if (!ours)
            sections.append(line);
    }
}

} // namespace

bool IsTorvelinSection(const QString &AHeader)
{
    return TorvelinSections.contains(AHeader, Qt::CaseInsensitive);
}

TAppData::TAppData(TKVROle *AOleObject) : AOle(AOleObject) {}

void TAppData::ReadAppData()
{
    if (!AOle)
        return;
    QStringList lines;
    AOle->GetApplicationData(lines);
    append(lines);
}

void TAppData::WriteAppData()
{
    if (AOle)
        AOle->SetApplicationData(*this);
}

bool TAppData::FindSection(const QString &AHeader)
{
    int i = 0;
    while (i < size() && at(i).compare(AHeader, Qt::CaseInsensitive) != 0)
        ++i;
    if (i >= size())
        return false;
    SecIdx = SecBeginIdx = SecEndIdx = SecItemIdx = i;
    int next = i + 1;
    while (next < size() && !isHeader(at(next)))
        ++next;
    if (next == i + 1 && next < size())
        return true; // a header right after the header: an empty section
    SecBeginIdx = SecItemIdx = i + 1;
    SecEndIdx = next - 1;
    return true;
}

bool TAppData::ReadItem(int ALine, QString &AKey, QString &AValue) const
{
    if (ALine < 0 || ALine >= size() || isHeader(at(ALine)))
        return false;
    const QString line = TrimCtl(at(ALine));
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0) {
        AKey.clear();
        AValue = line;
    } else {
        AKey = TrimCtl(line.left(eq));
        AValue = TrimCtl(line.mid(eq + 1));
    }
    return true;
}

bool TAppData::ItemText(int ALine, QString &AValue) const
{
    QString key, value;
    if (!ReadItem(ALine, key, value))
        return false;
    AValue = key.isEmpty() ? value : key + QLatin1Char('=') + value;
    return true;
}

bool TAppData::GetSecItem(const QString &ASec, const QString &AItemName, QString &AValue)
{
    if (!FindSection(ASec) || SecBeginIdx == SecIdx)
        return false;
    for (int i = SecBeginIdx; i <= SecEndIdx; ++i) {
        QString key, value;
        if (ReadItem(i, key, value) && key.compare(AItemName, Qt::CaseInsensitive) == 0) {
            SecItemIdx = i;
            AValue = value;
            return true;
        }
    }
    return false;
}

bool TAppData::GetFirstSecItem(const QString &ASec, QString &AValue)
{
    if (!FindSection(ASec) || SecItemIdx == SecIdx)
        return false;
    return ItemText(SecItemIdx, AValue);
}

bool TAppData::GetNextSecItem(QString &AValue)
{
    if (SecItemIdx < 0)
        return false;
    ++SecItemIdx;
    return ItemText(SecItemIdx, AValue);
}

QString OutletOrderLine(TSymbol *AUnit, int ANo)
{
    QString line = AUnit->Name + QLatin1Char('#');
    for (TSymbol *o : AUnit->SlList.GetListNo(ANo))
        line += o->Name + QLatin1Char('#');
    return line;
}

void ReadAppSettings(TSymbolList &AList)
{
    AppData = new TAppData(OleClient);
    try {
        AppData->ReadAppData();
        auto item = [](const char *sec, const char *name) {
            QString v;
            if (!AppData->GetSecItem(QString::fromLatin1(sec), QString::fromLatin1(name), v))
                v = QStringLiteral("-1");
            return v;
        };
        AList.OldOTemp = StrToFloatAny(item("[TEMP_TAVLE]", "OTEMP"));
        AList.OldDTemp = -1;
        AList.OldSf = -1;
        AList.OldDefSlS = StrToFloatAny(item("[LED_TAVLE]", "SLTV"));
        AList.OldDefSlS2 = StrToFloatAny(item("[LED_TAVLE]", "USER_SLTV"));
        bool ok = false;
        AList.OldDefLType = item("[LED_TAVLE]", "LTYPE").toInt(&ok);
        if (!ok)
            AList.OldDefLType = -1;
        const QPair<const char *, QStringList *> lists[] = {
            {"[ORDER_1]", &AList.OldSlSide1}, {"[ORDER_2]", &AList.OldSlSide2}, {"[ORDER_3]", &AList.OldSlSide3},
            {"[ORDER_4]", &AList.OldSlSide4}, {"[WIRE]", &AList.OldWire}};
        for (const auto &[sec, target] : lists) {
            QString v;
            if (!AppData->GetFirstSecItem(QString::fromLatin1(sec), v))
                continue;
            target->append(v);
            // bounded by the text: each step moves one line on
            while (AppData->GetNextSecItem(v))
                target->append(v);
        }
    } catch (...) {
        delete AppData;
        AppData = nullptr;
        throw;
    }
    delete AppData;
    AppData = nullptr;
}

void BuildAppSettings(int LType, const QList<TSymbol *> &SlList, double Sf, double OTemp, double DTemp,
                      double SlS, double SlS2, const QStringList &WireLines)
{
    Q_UNUSED(Sf);
    Q_UNUSED(DTemp);
    delete AppData;
    AppData = new TAppData(OleClient);
    // What other programs keep in the project stays.
    TAppData old(OleClient);
    old.ReadAppData();
    QStringList preamble, foreign;
    foreignLines(old, preamble, foreign);

    TAppData &t = *AppData;
    t.append(preamble);
    t << QStringLiteral("[APPDATA]") << QStringLiteral("Version =3") << QStringLiteral("SubVer =(c)") << QString();
    t << QStringLiteral("[TEMP_TAVLE]") << QStringLiteral("OTemp=") + FloatToStrTrim(2, OTemp) << QString();
    t << QStringLiteral("[LED_TAVLE]") << QStringLiteral("SLTV=") + FloatToStrTrim(2, SlS)
      << QStringLiteral("LTYPE=") + QString::number(LType) << QStringLiteral("USER_SLTV=") + FloatToStrTrim(2, SlS2)
      << QString();
    for (int n = 1; n <= 4; ++n) {
        t << QStringLiteral("[ORDER_%1]").arg(n);
        for (TSymbol *unit : SlList)
            if (!unit->SlList.GetListNo(n).isEmpty())
                t << OutletOrderLine(unit, n);
        t << QString();
    }
    t << QStringLiteral("[WIRE]");
    t.append(WireLines);
    t << QString() << QStringLiteral("[RAWDATA]") << QString();
    t.append(foreign);
}

void SaveAppSettings()
{
    if (!AppData)
        return;
    try {
        AppData->WriteAppData();
    } catch (...) {
        delete AppData;
        AppData = nullptr;
        throw;
    }
    delete AppData;
    AppData = nullptr;
}
