// Rubrix: turns a DOS menu-table file into a dBase menu table.
#include "menuwizard/RubrixMain.h"
#include "platform/gui/StartCheck.h"

#include <QApplication>
#include <QFileInfo>
#include <QScreen>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStringList arguments = QApplication::arguments().mid(1);
    // The build's start check: a switch that names no file.
    if (!arguments.isEmpty() && arguments.first() == QLatin1String("--version-check") &&
        !QFileInfo::exists(arguments.first())) {
        std::puts("Rubrix");
        return 0;
    }
    wex::gui::ArmStartCheck(arguments);
    rubrix::TMainForm form(arguments);
    form.show();
    if (const QScreen *screen = form.screen())
        form.move(screen->availableGeometry().center() - form.frameGeometry().center() + form.pos());
    return app.exec();
}
