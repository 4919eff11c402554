#include "dimension/shortcircuit/Kort3Unt.h"

double PanelIkMax = 0;
double PanelIkMin = 0;
double LedKol6Value = 999999;
QString LedKol6Text, LedKol12Text, LedKol13Text;
std::unique_ptr<TKortLedList> KortLedList;
