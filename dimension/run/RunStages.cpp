/*
 * Defines the one shared hook table; its functions start out empty.
 */
#include "dimension/run/RunStages.h"

TRunStages RunStages;
