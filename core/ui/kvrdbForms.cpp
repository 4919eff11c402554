#include "core/ui/kvrdbForms.h"

#include "platform/gui/ScreenMetrics.h"
#include "platform/rtl/IniFile.h"

#include <QFileInfo>
#include <QWidget>

#include <climits>
#include <exception>

QString DialogIniFile;

namespace
{
QString &lastError()
{
    static QString e;
    return e;
}

int stateOf(const QWidget *w)
{
    const Qt::WindowStates s = w->windowState();
    if (s & Qt::WindowMinimized)
        return wsMinimized;
    if (s & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return wsMaximized;
    return wsNormal;
}

void applyState(QWidget *w, int state)
{
    switch (state) {
    case wsMinimized:
        w->setWindowState(Qt::WindowMinimized);
        break;
    case wsMaximized:
        w->setWindowState(Qt::WindowMaximized);
        break;
    default:
        w->setWindowState(Qt::WindowNoState);
        break;
    }
}

std::optional<int> readOpt(const rtl::CustomIniFile &ini, const QString &section, const QString &key)
{
    if (!ini.ValueExists(section, key))
        return std::nullopt;
    const int v = ini.ReadInteger(section, key, INT_MIN);
    if (v == INT_MIN)
        return std::nullopt;
    return v;
}

std::optional<StoredGeometry> readStored(const QString &iniFileName, const QString &section)
{
    if (iniFileName.isEmpty() || !QFileInfo::exists(iniFileName))
        return std::nullopt;
    try {
        rtl::MemIniFile ini(iniFileName);
        StoredGeometry s;
        s.state = readOpt(ini, section, QStringLiteral("State"));
        s.left = readOpt(ini, section, QStringLiteral("Left"));
        s.top = readOpt(ini, section, QStringLiteral("Top"));
        s.width = readOpt(ini, section, QStringLiteral("Width"));
        s.height = readOpt(ini, section, QStringLiteral("Height"));
        return s;
    } catch (...) {
        // an unreadable file counts as missing: the form keeps its designed place
        return std::nullopt;
    }
}

template <class F> bool writeIni(const QString &iniFileName, F write)
{
    if (iniFileName.isEmpty()) {
        lastError() = QStringLiteral("no settings file to write the form geometry to");
        return false;
    }
    try {
        rtl::MemIniFile ini(iniFileName);
        write(ini);
        ini.UpdateFile();
        lastError().clear();
        return true;
    } catch (const std::exception &e) {
        lastError() = QString::fromLocal8Bit(e.what());
    } catch (...) {
        lastError() = QStringLiteral("cannot write %1").arg(iniFileName);
    }
    return false;
}

QWidget *treeMenuPanel(QWidget *mainForm)
{
    for (QWidget *w : mainForm->findChildren<QWidget *>()) {
        if (w->objectName().compare(QLatin1String("TreeMenuPanel"), Qt::CaseInsensitive) == 0)
            return w;
    }
    return nullptr;
}

bool isMainFormName(const QWidget *w)
{
    return w->objectName().compare(QLatin1String("MainForm"), Qt::CaseInsensitive) == 0;
}
} // namespace

// ---- Pure rules ----

QPoint ClampRestoredPlace(QPoint stored, QPoint current, QSize formSize, const QRect &desktop)
{
    int left = stored.x(), top = stored.y();
    const int deskRight = desktop.x() + desktop.width();
    const int deskBottom = desktop.y() + desktop.height();
    if (deskRight < left + 10)
        left = current.x();
    if (deskBottom < top + 10)
        top = current.y();
    if (left + formSize.width() - 10 < desktop.x())
        left = current.x();
    if (top + 10 < desktop.y())
        top = current.y();
    return QPoint(left, top);
}

RestorePlan PlanRestoreForm(const FormPlacement &current, TFormGeometry &Geometry,
                            const std::optional<StoredGeometry> &Stored, const QRect &desktop)
{
    RestorePlan plan;
    plan.target = current;
    const QRect &cur = current.rect;
    if (Geometry.Left == 0) {
        if (Stored) {
            if (!current.dialog)
                Geometry.State = Stored->state.value_or(wsNormal);
            Geometry.Left = Stored->left.value_or(cur.left());
            Geometry.Top = Stored->top.value_or(cur.top());
            if (!current.dialog) {
                Geometry.Width = Stored->width.value_or(cur.width());
                Geometry.Height = Stored->height.value_or(cur.height());
            }
        } else {
            Geometry.Left = cur.left();
            Geometry.Top = cur.top();
            if (!current.dialog) {
                Geometry.Width = cur.width();
                Geometry.Height = cur.height();
            }
        }
    }
    if (!current.dialog && (Geometry.Width != cur.width() || Geometry.Height != cur.height()) &&
        Geometry.Width > 0 && Geometry.Height > 0) {
        plan.target.rect.setSize(QSize(Geometry.Width, Geometry.Height));
        plan.resize = true;
    }
    if (cur.topLeft() == QPoint(Geometry.Left, Geometry.Top))
        return plan;
    const QPoint p = ClampRestoredPlace(QPoint(Geometry.Left, Geometry.Top), cur.topLeft(),
                                        plan.target.rect.size(), desktop);
    plan.target.rect.moveTopLeft(p);
    if (!current.dialog)
        plan.target.state = Geometry.State;
    plan.move = true;
    return plan;
}

SavePlan PlanSaveForm(const FormPlacement &current, TFormGeometry &Geometry)
{
    SavePlan plan;
    const QRect &r = current.rect;
    if (current.dialog) {
        if (r.topLeft() == QPoint(Geometry.Left, Geometry.Top))
            return plan;
        Geometry.Left = r.left();
        Geometry.Top = r.top();
        plan.write = true;
        return plan;
    }
    if (r.left() == Geometry.Left && r.top() == Geometry.Top && r.width() == Geometry.Width &&
        r.height() == Geometry.Height && current.state == Geometry.State)
        return plan;
    Geometry.Left = r.left();
    Geometry.Top = r.top();
    Geometry.Width = r.width();
    Geometry.Height = r.height();
    Geometry.State = current.state;
    plan.write = true;
    plan.sizeable = true;
    return plan;
}

MainRestorePlan PlanRestoreMainForm(const StoredGeometry &Stored, const QRect &current, const QRect &desktop)
{
    MainRestorePlan plan;
    const int state = Stored.state.value_or(-1);
    if (state == -1) {
        plan.writeMaximizedState = true;
        return plan;
    }
    if (state != 0 && state != 1)
        return plan;
    plan.apply = true;
    plan.maximized = state == 1;
    plan.rect = QRect(Stored.left.value_or(current.left()), Stored.top.value_or(current.top()),
                      Stored.width.value_or(current.width()), Stored.height.value_or(current.height()));
    if (desktop.isValid()) {
        // a screen that is gone must not take the window with it
        plan.rect.setSize(plan.rect.size().boundedTo(desktop.size()));
        QPoint place = ClampRestoredPlace(plan.rect.topLeft(), current.topLeft(), plan.rect.size(), desktop);
        if (!desktop.intersects(QRect(place, plan.rect.size())))
            place = desktop.topLeft();
        plan.rect.moveTopLeft(place);
    }
    return plan;
}

// ---- On widgets ----

bool IsDialogForm(const QWidget *Form)
{
    return Form->minimumSize() == Form->maximumSize();
}

FormPlacement PlacementOf(const QWidget *Form)
{
    FormPlacement p;
    p.state = stateOf(Form);
    p.dialog = IsDialogForm(Form);
    // the normal rectangle, also while maximized or minimized
    const QRect normal = Form->normalGeometry();
    if (p.state != wsNormal && normal.isValid())
        p.rect = normal;
    else
        p.rect = QRect(Form->pos(), Form->size());
    return p;
}

namespace
{
void apply(QWidget *Form, const RestorePlan &plan)
{
    if (plan.resize)
        Form->resize(plan.target.rect.size());
    if (plan.move) {
        Form->move(plan.target.rect.topLeft());
        if (!IsDialogForm(Form))
            applyState(Form, plan.target.state);
    }
}
} // namespace

void RestoreDialogPos(QWidget *Form, TFormGeometry &Geometry, const QString &IniFileName)
{
    FormPlacement current = PlacementOf(Form);
    current.dialog = true;
    std::optional<StoredGeometry> stored;
    if (Geometry.Left == 0)
        stored = readStored(IniFileName, Form->objectName());
    apply(Form, PlanRestoreForm(current, Geometry, stored, wex::gui::desktopRect()));
}

void RestoreFormGeometry(QWidget *Form, TFormGeometry &Geometry, const QString &IniFileName)
{
    if (IsDialogForm(Form)) {
        RestoreDialogPos(Form, Geometry, IniFileName);
        return;
    }
    std::optional<StoredGeometry> stored;
    if (Geometry.Left == 0)
        stored = readStored(IniFileName, Form->objectName());
    apply(Form, PlanRestoreForm(PlacementOf(Form), Geometry, stored, wex::gui::desktopRect()));
}

bool SaveDialogPos(QWidget *Form, TFormGeometry &Geometry, const QString &IniFileName)
{
    FormPlacement current = PlacementOf(Form);
    current.dialog = true;
    if (!PlanSaveForm(current, Geometry).write)
        return true;
    const QString section = Form->objectName();
    return writeIni(IniFileName, [&](rtl::CustomIniFile &ini) {
        ini.WriteInteger(section, QStringLiteral("Left"), Geometry.Left);
        ini.WriteInteger(section, QStringLiteral("Top"), Geometry.Top);
    });
}

bool SaveFormGeometry(QWidget *Form, TFormGeometry &Geometry, const QString &IniFileName)
{
    if (IsDialogForm(Form)) {
        SaveDialogPos(Form, Geometry, IniFileName);
        return false;
    }
    if (!PlanSaveForm(PlacementOf(Form), Geometry).write)
        return false;
    const QString section = Form->objectName();
    return writeIni(IniFileName, [&](rtl::CustomIniFile &ini) {
        ini.WriteInteger(section, QStringLiteral("State"), Geometry.State);
        ini.WriteInteger(section, QStringLiteral("Left"), Geometry.Left);
        ini.WriteInteger(section, QStringLiteral("Top"), Geometry.Top);
        ini.WriteInteger(section, QStringLiteral("Width"), Geometry.Width);
        ini.WriteInteger(section, QStringLiteral("Height"), Geometry.Height);
    });
}

void RestoreMainFormGeometry(QWidget *MainForm, const QString &IniFileName)
{
    const QString section = MainForm->objectName();
    const std::optional<StoredGeometry> stored = readStored(IniFileName, section);
    if (!stored)
        return;
    const MainRestorePlan plan = PlanRestoreMainForm(*stored, QRect(MainForm->pos(), MainForm->size()),
                                                       wex::gui::desktopRect());
    if (plan.writeMaximizedState) {
        writeIni(IniFileName,
                 [&](rtl::CustomIniFile &ini) { ini.WriteInteger(section, QStringLiteral("State"), 1); });
    } else if (plan.apply) {
        if (!plan.maximized)
            MainForm->setWindowState(Qt::WindowNoState);
        MainForm->move(plan.rect.topLeft());
        MainForm->resize(plan.rect.size());
        if (plan.maximized)
            MainForm->setWindowState(Qt::WindowMaximized);
    }
    if (isMainFormName(MainForm)) {
        if (QWidget *panel = treeMenuPanel(MainForm)) {
            try {
                rtl::MemIniFile ini(IniFileName);
                const int w = ini.ReadInteger(section, QStringLiteral("TreeMenuWidth"), panel->width());
                panel->resize(w, panel->height());
            } catch (...) {
                // the panel keeps its width
            }
        }
    }
}

bool SaveMainFormGeometry(QWidget *MainForm, const QString &IniFileName)
{
    const QString section = MainForm->objectName();
    const bool maximized = stateOf(MainForm) == wsMaximized;
    QWidget *panel = isMainFormName(MainForm) ? treeMenuPanel(MainForm) : nullptr;
    return writeIni(IniFileName, [&](rtl::CustomIniFile &ini) {
        if (maximized) {
            ini.WriteInteger(section, QStringLiteral("State"), 1);
        } else {
            ini.WriteInteger(section, QStringLiteral("State"), 0);
            ini.WriteInteger(section, QStringLiteral("Left"), MainForm->x());
            ini.WriteInteger(section, QStringLiteral("Top"), MainForm->y());
            ini.WriteInteger(section, QStringLiteral("Width"), MainForm->width());
            ini.WriteInteger(section, QStringLiteral("Height"), MainForm->height());
        }
        if (panel)
            ini.WriteInteger(section, QStringLiteral("TreeMenuWidth"), panel->width());
    });
}

QString LastFormGeometryError()
{
    return lastError();
}
