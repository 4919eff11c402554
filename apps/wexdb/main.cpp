// wexdb: the database table editor.
#include "editor/WexdbProgram.h"
#include "platform/gui/GuardedApplication.h"
#include "platform/gui/StartCheck.h"

int main(int argc, char **argv)
{
    // an error a command lets through is shown; it does not end the program
    wex::gui::TGuardedApplication app(argc, argv);
    QStringList arguments = QApplication::arguments();
    wex::gui::ArmStartCheck();
    return WexdbMain(arguments);
}
