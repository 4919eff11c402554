// The application object of a program whose commands must not end it: an error that a menu,
// button or key handler lets through is shown as a message when it reaches the event dispatch,
// and the program goes on with what the user typed still in place.
#pragma once

#include <QApplication>
#include <QString>

#include <functional>

namespace wex::gui
{

class TGuardedApplication : public QApplication
{
public:
    TGuardedApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;

    // Shows an error that no handler caught; by default a plain message under the program's name.
    static void SetErrorHandler(std::function<void(const QString &)> handler);
};

} // namespace wex::gui
