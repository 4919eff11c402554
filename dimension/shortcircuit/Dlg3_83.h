// Step dialog 3.83: internal conductors that the chosen devices do not protect at all.
#pragma once

// The chosen item, 1 to 4.
extern int Dlg3_83Choice;

void ShowDialog3_83();
