// Posted clicks and message pumping. A handler that must run another button's handler after it
// has returned queues the click; long loops let pending events run so the window stays alive.
#pragma once

#include <QObject>

#include <functional>

class QAbstractButton;
class QWidget;

namespace wex::gui
{

// Queues a click of the button; it runs when the event loop next gets control. Nothing happens
// when the button is gone by then.
void postClick(QAbstractButton *button);

// Queues a call in the context of an object (dropped when the object is gone by then).
void postCall(QObject *context, std::function<void()> call);

// Lets the application process its pending events.
void processMessages();

// Waits ms milliseconds while the windows keep painting: pending events other than user input
// run meanwhile (a plain sleep without an application).
void waitPainting(int ms);

// Shows a working window and returns once the window system has shown it and it has painted
// itself (or after timeoutMs): a caller that then blocks leaves a drawn window, not a black one.
void showPainted(QWidget &w, int timeoutMs = 2000);

} // namespace wex::gui
