// Dialog 1.33: no short-circuit protection for every outgoing circuit.
#pragma once

// The first choice ("build one in for all circuits") ends the check; default False.
extern bool Dlg1_33Stop;
void ShowDialog1_33();
