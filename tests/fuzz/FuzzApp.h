// What the fuzz targets that drive the programs' forms share: an offscreen application and a
// folder of their own, both never destroyed: widgets made in a run live to the end, and Qt must
// not be torn down under them.
#pragma once

#include <QApplication>
#include <QTemporaryDir>

namespace fuzzapp
{

inline QTemporaryDir *startOffscreen(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int args = *argc;
    new QApplication(args, *argv);
    return new QTemporaryDir;
}

} // namespace fuzzapp
