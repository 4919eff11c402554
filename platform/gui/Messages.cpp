#include "platform/gui/Messages.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>
#include <QWidget>
#include <QWindow>

namespace wex::gui
{

void postClick(QAbstractButton *button)
{
    if (!button)
        return;
    QPointer<QAbstractButton> guard(button);
    QMetaObject::invokeMethod(
        button,
        [guard] {
            if (guard)
                guard->click();
        },
        Qt::QueuedConnection);
}

void postCall(QObject *context, std::function<void()> call)
{
    if (!context)
        return;
    QMetaObject::invokeMethod(context, std::move(call), Qt::QueuedConnection);
}

void processMessages()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void waitPainting(int ms)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        QThread::msleep(ulong(qMax(0, ms)));
        return;
    }
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        const qint64 left = ms - clock.elapsed();
        if (left <= 0)
            break;
        QThread::msleep(ulong(qMin<qint64>(left, 10)));
    }
}

void showPainted(QWidget &w, int timeoutMs)
{
    w.show();
    w.raise();
    QElapsedTimer clock;
    clock.start();
    // The window system maps the window and asks for its contents some time after show():
    // until then nothing drawn reaches the screen.
    while (clock.elapsed() < timeoutMs && !(w.windowHandle() && w.windowHandle()->isExposed())) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        QThread::msleep(5);
    }
    w.repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace wex::gui
