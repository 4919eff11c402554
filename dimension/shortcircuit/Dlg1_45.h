// Dialog 1.45: a class-21 switching device that no protective device can protect.
#pragma once

#include <QString>

// The first choice (choose a device in front of the panel); default False.
extern bool Dlg1_45NewExt;
void ShowDialog1_45(const QString &ARefNr);
