// Dialog 1.15: a modular circuit breaker or miniature circuit breaker in front of the panel.
#pragma once

extern bool Dlg1_15Ok;
void ShowDialog1_15();
