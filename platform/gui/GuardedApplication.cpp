#include "platform/gui/GuardedApplication.h"

#include "platform/db/DBError.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/rtl/Exceptions.h"

namespace wex::gui
{

namespace
{

std::function<void(const QString &)> &errorHandler()
{
    static std::function<void(const QString &)> handler;
    return handler;
}

void showError(const QString &text)
{
    // an error while the message of another is up (a paint behind it) adds no second message
    static bool showing = false;
    if (showing)
        return;
    showing = true;
    try {
        if (errorHandler())
            errorHandler()(text);
        else
            showPlainMessage(text);
    } catch (...) {
        showing = false;
        throw;
    }
    showing = false;
}

} // namespace

TGuardedApplication::TGuardedApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool TGuardedApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const db::EAbort &) {
        // stopped by a handler that has spoken already
    } catch (const std::exception &e) {
        showError(rtl::ExceptionMessage(e));
    }
    return false;
}

void TGuardedApplication::SetErrorHandler(std::function<void(const QString &)> handler)
{
    errorHandler() = std::move(handler);
}

} // namespace wex::gui
