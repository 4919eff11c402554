#include "platform/gui/WindowRaise.h"

#include "platform/rtl/SingleInstance.h"

#include <QCoreApplication>
#include <QWidget>

namespace wex::gui
{

void AnswerWindowRaiseRequests(QWidget *window)
{
    auto *channel =
        new rtl::SingleInstance(rtl::WindowChannelName(QCoreApplication::applicationPid()), QString(), window);
    channel->TryAcquire();
    QObject::connect(channel, &rtl::SingleInstance::ActivationRequested, window, [window] {
        if (window->isMinimized())
            window->showNormal();
        window->raise();
        window->activateWindow();
    });
}

} // namespace wex::gui
