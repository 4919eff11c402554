#include "platform/gui/StartCheck.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace wex::gui
{

bool DescribeWindows(QStringList &lines)
{
    bool message = false;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (!w->isVisible())
            continue;
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            message = true;
            lines << QStringLiteral("message %1: %2").arg(box->windowTitle(), box->text());
            continue;
        }
        lines << QStringLiteral("window %1").arg(w->windowTitle());
        if (auto *main = qobject_cast<QMainWindow *>(w); main && main->menuWidget())
            if (auto *bar = qobject_cast<QMenuBar *>(main->menuWidget()))
                for (QAction *a : bar->actions())
                    if (a->isVisible() && !a->isSeparator())
                        lines << QStringLiteral("menu %1").arg(a->text());
    }
    return message;
}

bool ArmStartCheck(QStringList &arguments)
{
    const qsizetype at = arguments.indexOf(QStringLiteral("--start-check"));
    if (at < 0)
        return false;
    arguments.removeAt(at);
    // The first time an event loop waits for the user (the main one or a modal box's) with a
    // window on screen, the start-up's own queued steps (opening the table named on the command
    // line) get a second to run; a message pump during the start-up does not wait and does not
    // count. The program ends there, without unwinding through that loop.
    static bool armed = false;
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, qApp, [] {
        if (armed) // dispatched again while waiting for the report
            return;
        QStringList lines;
        DescribeWindows(lines);
        if (lines.isEmpty())
            return;
        armed = true;
        QTimer::singleShot(1000, qApp, [] {
            QStringList lines;
            const bool message = DescribeWindows(lines);
            for (const QString &line : lines)
                std::printf("%s\n", line.toUtf8().constData());
            std::fflush(stdout);
            std::_Exit(message || lines.isEmpty() ? 1 : 0);
        });
    });
    return true;
}

} // namespace wex::gui
