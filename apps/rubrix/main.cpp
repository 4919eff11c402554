// Rubrix: turns a DOS menu-table file into a dBase menu table.
#include "menuwizard/RubrixMain.h"
#include "menuwizard/RubrixTexts.h"
#include "platform/gui/StartCheck.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStringList arguments = QApplication::arguments().mid(1);
    wex::gui::ArmStartCheck();
    if (!rubrix::LoadRubrixLanguage(QCoreApplication::applicationDirPath())) {
        QMessageBox::information(nullptr, QGuiApplication::applicationDisplayName(),
                                 rubrix::RubrixLanguageError());
        return 1;
    }
    rubrix::TMainForm form(arguments);
    form.show();
    if (const QScreen *screen = form.screen())
        form.move(screen->availableGeometry().center() - form.frameGeometry().center() + form.pos());
    return app.exec();
}
