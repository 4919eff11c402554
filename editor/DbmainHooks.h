// The main window's event filters over its own controls. The window's destructor removes them
// before its controls go: what reaches a control on its way out (the focus leaving, a last key)
// must not run the window's handlers once the window's members are gone.
#pragma once

#include <QObject>

class TWindowHook : public QObject
{
public:
    explicit TWindowHook(QObject *window) : QObject(window) {}
};
