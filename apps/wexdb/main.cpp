// wexdb: the database table editor.
#include "editor/WexdbProgram.h"
#include "platform/gui/StartCheck.h"

#include <QApplication>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStringList arguments = QApplication::arguments();
    // The build's start check: a switch that names no file.
    if (arguments.size() == 2 && arguments[1] == QLatin1String("--version-check") && !QFileInfo::exists(arguments[1])) {
        std::puts("wexdb");
        return 0;
    }
    wex::gui::ArmStartCheck(arguments);
    return WexdbMain(arguments);
}
