#include "dimension/shortcircuit/Dlg1_51.h"

int ScProofMode = 1;
