// Step dialog 3.66: more than one terminal row for outer protective earth conductors?
#pragma once

#include <QString>

// "JA" or "NEJ"; "NEJ" when the dialog opens.
extern QString Dlg3_66Answer;

void ShowDialog3_66();
