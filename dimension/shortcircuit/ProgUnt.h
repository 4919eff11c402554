// The working window shown while a long step of the check or the write-back runs between
// dialogs, and the schema viewer that shows one schema as a grid.
#pragma once

#include "dimension/shortcircuit/SkeUnt.h"

#include <QDialog>
#include <QFrame>

class QLabel;
class QTableWidget;

class TProgDlg : public QDialog
{
public:
    explicit TProgDlg(QWidget *parent = nullptr);
    QLabel *Panel2; // headline
    QLabel *Panel3; // step text
    QLabel *Label1;
};

// The one working window, or null. Whoever needs it creates it and frees it again.
extern TProgDlg *ProgDlg;
// Frees the working window when there is one.
void FreeProgDlg();
// Held while a step shows the working window and lets the event queue run. A user event handled
// in that queue must not start such a step again (nor free the window under the running one):
// a second guard made meanwhile is not taken, and its step returns at once.
class TProgressGuard
{
public:
    TProgressGuard() : taken_(!held_) { held_ = true; }
    ~TProgressGuard()
    {
        if (taken_)
            held_ = false;
    }
    TProgressGuard(const TProgressGuard &) = delete;
    TProgressGuard &operator=(const TProgressGuard &) = delete;
    explicit operator bool() const { return taken_; }

private:
    bool taken_;
    static inline bool held_ = false;
};

// Shows ProgDlg (modeless) for the check with "Arbejder" and lets the event queue run once.
// A call made while that queue runs (a posted event that lands here again) returns at once.
void ShowProgress();

class TSkemaDialog : public QDialog
{
public:
    explicit TSkemaDialog(QWidget *parent = nullptr);
    QTableWidget *StrG;
};

extern TSkemaDialog *SkemaDialog;
void FillSkemaGrid(const TSkema &Skema);
// Shows the schema modally; the schema is only read.
void ShowSkemaDialog(const TSkema &Skema);

// The working window for the length of a scope: made and shown when there is none, freed again
// at the end (also when the step throws); a window someone else made is left to them.
class TWorkingWindow
{
public:
    TWorkingWindow();
    ~TWorkingWindow();
    TWorkingWindow(const TWorkingWindow &) = delete;
    TWorkingWindow &operator=(const TWorkingWindow &) = delete;
    // Frees the window before a dialog; Show brings it back.
    void Close();
    void Show();

private:
    bool own_ = false;
};
