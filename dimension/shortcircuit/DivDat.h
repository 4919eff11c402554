// The figures of the miscellaneous panel data that come from the check's component list: the
// rated insulation voltage and pollution degree, the impulse withstand voltage, the ambient
// temperatures and the weight. A search that finds no item carrying its figure ends at its
// start value (999999, or -999999); such a value is never shown: its entry stays empty.
#pragma once

#include "dimension/shortcircuit/KortMain.h"

#include <QString>

constexpr int kNoMinimum = 999999;
constexpr int kNoMaximum = -999999;

// Smallest Ui (Field 12) or Ul (Field 13) above 0 of the items at "230" (Kind 1) or "400" (2).
int MinVoltage(int Kind, int Field);
int MinUimp();
int MaxMinTemp2();
int StepVoltage(int V);

// Entries 4 (rated insulation voltage) and 5 (pollution degree) for the supply kind.
void InsulationEntries(TStroem Kind, QString &Entry4, QString &Entry5);
// Entry 6: "<MinUimp> kV".
QString ImpulseEntry();
// Entry 9: "Max.<OTemp>°C, Min. <MaxMinTemp2>°C"; the Min. part only when an item gives it.
QString TemperatureEntry(double OTemp);
// Entry 14 from the weight in grams plus ten per cent, in whole kg rounded up.
QString WeightEntry(double Grams);
