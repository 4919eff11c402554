// Hooks the short-circuit withstand check into the run's stages.
#pragma once

// Sets the check, its reset before each check, the freeing of a working window left behind and
// the test whether the miscellaneous data were accepted; leaves the write-back as it is.
void InstallCheckStages();
