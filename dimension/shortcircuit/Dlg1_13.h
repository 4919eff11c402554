// Dialog 1.13: a compact circuit breaker in front of the panel.
#pragma once

extern bool Dlg1_13Ok;
void ShowDialog1_13();
