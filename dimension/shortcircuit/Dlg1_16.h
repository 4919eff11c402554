// Dialog 1.16: a fuse in front of the panel.
#pragma once

extern bool Dlg1_16Ok;
void ShowDialog1_16();
