// The database and table commands of the main window.
#include "MainFixtures.h"

#include <gtest/gtest.h>

using namespace maintest;
