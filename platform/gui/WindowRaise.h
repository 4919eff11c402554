// Raising a window at another program's request: the answering side of
// rtl::RequestWindowToFront.
#pragma once

class QWidget;

namespace wex::gui
{

// From now on until window goes, a request for this process's window (by process id) restores
// window when it is minimized and brings it to the front.
void AnswerWindowRaiseRequests(QWidget *window);

} // namespace wex::gui
