// Rubrix: turns a DOS menu-table file into a dBase menu table.
#include "menuwizard/RubrixMain.h"
#include "platform/gui/StartCheck.h"

#include <QApplication>
#include <QScreen>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStringList arguments = QApplication::arguments().mid(1);
    wex::gui::ArmStartCheck();
    rubrix::TMainForm form(arguments);
    form.show();
    if (const QScreen *screen = form.screen())
        form.move(screen->availableGeometry().center() - form.frameGeometry().center() + form.pos());
    return app.exec();
}
