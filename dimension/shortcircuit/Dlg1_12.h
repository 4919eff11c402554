// Dialog 1.12: the kind of the protective device in front of the panel.
#pragma once

// Item index 0..2 of the kind chosen by the latest OK (compact breaker, modular breaker, fuse);
// kept between showings.
extern int Dlg1_12Kind;
extern bool Dlg1_12Back; // Tilbage
void ShowDialog1_12();
