// Dialog 1.11: whether a short-circuit protective device in front of the panel is considered.
#pragma once

extern bool Dlg1_11Yes;  // Ja
extern bool Dlg1_11Back; // Tilbage
void ShowDialog1_11();
