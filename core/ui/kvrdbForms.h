// Form geometry in the dialog ini (kvrdbdlg.ini): every form keeps its place, sizeable forms also
// their size and window state, one section per form name; the main window has its own pair that
// also keeps the width of its tree-menu panel. The placement rules are pure functions over
// screen rectangles; the routines on widgets read and write the ini and apply them.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

class QWidget;

// Full name of the dialog ini; set once at start-up.
extern QString DialogIniFile;

// Window states as stored: 0 normal, 1 minimized, 2 maximized.
enum TWindowState { wsNormal = 0, wsMinimized = 1, wsMaximized = 2 };

// What was last read or written for one form class; Left = 0 means not read yet.
struct TFormGeometry {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    int State = wsNormal;
};

// ---- Pure placement rules ----

// A form as the rules see it: its (normal) rectangle, window state, and whether it is a dialog
// (fixed border: only the place is kept).
struct FormPlacement {
    QRect rect;
    int state = wsNormal;
    bool dialog = false;
};

// Values of a form's section; a missing key is none.
struct StoredGeometry {
    std::optional<int> state, left, top, width, height;
};

// At least 10 pixels of the form stay on the desktop: a stored coordinate that would put the
// form off the desktop falls back to the form's current one.
QPoint ClampRestoredPlace(QPoint stored, QPoint current, QSize formSize, const QRect &desktop);

// Restore of a form: Geometry is filled from Stored (none: no ini file) when Geometry.Left is 0.
// Gives the placement to apply; `apply` says whether anything changes.
struct RestorePlan {
    FormPlacement target;
    bool move = false; // the place changes (and, for sizeable forms, the state is applied)
    bool resize = false;
};
RestorePlan PlanRestoreForm(const FormPlacement &current, TFormGeometry &Geometry,
                            const std::optional<StoredGeometry> &Stored, const QRect &desktop);

// Save of a form: gives the keys to write (none: nothing to write) and updates Geometry.
struct SavePlan {
    bool write = false;
    bool sizeable = false; // State, Width and Height are written too
};
SavePlan PlanSaveForm(const FormPlacement &current, TFormGeometry &Geometry);

// The main window's restore: from its stored section (the ini file exists).
struct MainRestorePlan {
    bool writeMaximizedState = false; // no State yet: write State = 1, change nothing now
    bool apply = false;
    QRect rect;
    bool maximized = false;
};
// With a desktop, the window is kept within it: no larger than the desktop and at least 10
// pixels of it on the desktop.
MainRestorePlan PlanRestoreMainForm(const StoredGeometry &Stored, const QRect &current,
                                    const QRect &desktop = QRect());

// ---- On widgets ----

// A form counts as a dialog when its size is fixed.
bool IsDialogForm(const QWidget *Form);
FormPlacement PlacementOf(const QWidget *Form);

void RestoreFormGeometry(QWidget *Form, TFormGeometry &Geometry, const QString &IniFileName);
void RestoreDialogPos(QWidget *Form, TFormGeometry &Geometry, const QString &IniFileName);
// True only when the geometry of a sizeable form was written.
bool SaveFormGeometry(QWidget *Form, TFormGeometry &Geometry, const QString &IniFileName);
bool SaveDialogPos(QWidget *Form, TFormGeometry &Geometry, const QString &IniFileName);

void RestoreMainFormGeometry(QWidget *MainForm, const QString &IniFileName);
bool SaveMainFormGeometry(QWidget *MainForm, const QString &IniFileName);

// Why the last save failed.
QString LastFormGeometryError();
