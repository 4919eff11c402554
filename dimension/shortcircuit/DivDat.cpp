/*
 * Derives panel data entries from the items in KortSymList and from figures handed in by the
 * caller. The search functions go through the list and return their start value when nothing fits,
 * or when there is no list at all. The entry functions test for that value before they make any
 * text, so a new caller of the searches has to do the same.
 */
#include "dimension/shortcircuit/DivDat.h"

#include "dimension/cadlink/TextUtils.h"

#include <algorithm>
#include <cmath>

int MinVoltage(int Kind, int Field)
{
    // Any Kind other than 1 means 400, and any Field other than 12 reads Ul.
    const QString sp = Kind == 1 ? QStringLiteral("230") : QStringLiteral("400");
    int low = kNoMinimum;
    if (KortSymList)
        for (const TKortSym *k : *KortSymList) {
            const int v = Field == 12 ? k->Ui : k->Ul;
            if (k->Sp == sp && v > 0 && v < low)
                low = v;
        }
    return low;
}

int MinUimp()
{
    int low = kNoMinimum;
    if (KortSymList)
        for (const TKortSym *k : *KortSymList)
            if (k->Uimp != -1 && k->Uimp < low)
                low = k->Uimp;
    return low;
}

// Takes the highest of the lower limits, as the panel can go no colder than its most sensitive
// item: -25 and -5 give -5.
int MaxMinTemp2()
{
    int hi = kNoMaximum;
    if (KortSymList)
        for (const TKortSym *k : *KortSymList)
            if (k->MinTemp2 != -1 && k->MinTemp2 > hi)
                hi = k->MinTemp2;
    return hi;
}

int StepVoltage(int V)
{
    // A value on a limit belongs to the next step: 230 gives 400, 400 gives 630, 500 gives 800 and
    // 630 gives 1000.
    if (V < 400)
        return 400;
    if (V < 500)
        return 630;
    if (V < 630)
        return 800;
    return 1000;
}

namespace
{
bool anyAt(const QString &sp)
{
    if (KortSymList)
        for (const TKortSym *k : *KortSymList)
            if (k->Sp == sp)
                return true;
    return false;
}

// a alone: rated when at least Limit, else stepped up with pollution degree 2.
void single(int a, int limit, QString &Entry4, QString &Entry5)
{
    if (a == kNoMinimum)
        return;
    // With a limit of 400, a figure of 400 gives "400 V" and degree 3, while 250 is stepped up to
    // "400 V" with degree 2.
    if (a >= limit) {
        Entry5 = QStringLiteral("3");
    } else {
        a = StepVoltage(a);
        Entry5 = QStringLiteral("2");
    }
    Entry4 = QString::number(a) + " V";
}
} // namespace

void InsulationEntries(TStroem Kind, QString &Entry4, QString &Entry5)
{
    Entry4.clear();
    Entry5.clear();
    if (Kind == TStroem::STypeA) {
        single(MinVoltage(1, 13), 230, Entry4, Entry5);
        return;
    }
    if (!anyAt("400")) {
        const int a = MinVoltage(1, 13);
        if (a == kNoMinimum)
            return;
        // Without items at 400, a lowest figure of 300 reads "400/250 V", while 250 and 400 stay
        // as they are.
        Entry4 = a > 250 && a < 400 ? QStringLiteral("400/250 V") : QString::number(a) + " V";
        Entry5 = QStringLiteral("3");
        return;
    }
    int a = MinVoltage(2, 12);
    int b = anyAt("230") ? MinVoltage(1, 13) : kNoMinimum;
    if (b == kNoMinimum || a == kNoMinimum) {
        // One of the two figures is lacking: the other decides alone against its own limit. When
        // both are lacking, single leaves the entries empty.
        single(a == kNoMinimum ? b : a, a == kNoMinimum ? 230 : 400, Entry4, Entry5);
        return;
    }
    if (a >= 400) {
        Entry5 = QStringLiteral("3");
    } else {
        a = StepVoltage(a);
        b = StepVoltage(b);
        Entry5 = QStringLiteral("2");
    }
    // The second figure shows only when it is lower: 690 and 250 give "690/250 V", but 300 and 250
    // both step up to 400 and give "400 V".
    Entry4 = b < a ? QStringLiteral("%1/%2 V").arg(a).arg(b) : QString::number(a) + " V";
}

QString ImpulseEntry()
{
    const int u = MinUimp();
    return u == kNoMinimum ? QString() : QString::number(u) + " kV";
}

QString TemperatureEntry(double OTemp)
{
    QString s = "Max." + FloatToStrTrim(1, OTemp) + "°C";
    const int t = MaxMinTemp2();
    if (t != kNoMaximum)
        s += ", Min. " + QString::number(t) + "°C";
    return s;
}

QString WeightEntry(double Grams)
{
    const double w = Grams * 1.1;
    if (!std::isfinite(w) || w <= 0)
        return QStringLiteral("0 kg");
    // Ten per cent on top in whole milligrams, so that round totals stay exact (a binary 1.1
    // would turn 50 000 g into 55.000000000000007 kg and so into 56).
    if (Grams < 1e12) {
        const qint64 mg11 = qint64(std::llround(Grams * 1000)) * 11; // tenths of a milligram
        const qint64 unit = 10LL * 1000 * 1000;                       // one kilogram
        // Adding unit - 1 rounds up: 50 000 g is 550 000 000 tenths and gives 55 kg, 50 001 g
        // gives 56. The minimum of 1 catches weights that round to no milligrams.
        return QString::number(std::max<qint64>(1, (mg11 + unit - 1) / unit)) + " kg";
    }
    const double kg = w / 1000;
    const double whole = std::trunc(kg);
    return QString::number(qint64(whole + (kg > whole ? 1 : 0))) + " kg";
}
