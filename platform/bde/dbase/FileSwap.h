// The dBase driver's rewrites use the engine's one replacement mechanism.
#pragma once

#include "platform/bde/FileSwap.h"

namespace bde::dbase
{

using bde::FileSwap;
using bde::openLocked;
using bde::rewriteStep;
using bde::setExitAtRewriteStep;
using bde::syncFile;
using bde::syncFolder;
using bde::writeFileSynced;

} // namespace bde::dbase
