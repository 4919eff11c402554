// wexdb: the database table editor.
#include "editor/WexdbProgram.h"
#include "platform/gui/StartCheck.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStringList arguments = QApplication::arguments();
    wex::gui::ArmStartCheck();
    return WexdbMain(arguments);
}
