#include "core/ui/CBarPos.h"
#include "core/ui/CoolBar.h"
#include "core/ui/kvrdbForms.h"
#include "platform/gui/ScreenMetrics.h"
#include "platform/rtl/IniFile.h"
#include "support/TestSupport.h"

#include <QDialog>
#include <QToolBar>

#include <gtest/gtest.h>

namespace
{

const QRect desk1024(0, 0, 1024, 768);

TEST(FormPlacementRules, ClampKeepsTenPixelsOnTheDesktop)
{
    struct Case {
        QPoint stored;
        QPoint expected;
    } cases[] = {
        {{100, 100}, {100, 100}},   // inside
        {{1900, 100}, {50, 100}},   // right of the desktop: designed left
        {{1014, 758}, {1014, 758}}, // exactly 10 pixels left on screen
        {{1015, 759}, {50, 60}},    // one more and both fall back
        {{-290, 100}, {-290, 100}}, // 10 pixels of a 300 wide form still on screen
        {{-291, -11}, {50, 60}},    // off to the left and above
        {{100, -10}, {100, -10}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ClampRestoredPlace(c.stored, {50, 60}, {300, 200}, desk1024), c.expected)
            << c.stored.x() << "," << c.stored.y();
    // a desktop of two monitors side by side reaches further
    EXPECT_EQ(ClampRestoredPlace({1900, 100}, {50, 60}, {300, 200}, QRect(0, 0, 2048, 768)),
              QPoint(1900, 100));
}

TEST(FormPlacementRules, DialogSavedOffTheSmallerDesktopKeepsItsDesignedLeft)
{
    TFormGeometry g;
    StoredGeometry s;
    s.left = 1900;
    s.top = 100;
    const RestorePlan plan = PlanRestoreForm({QRect(200, 150, 300, 120), 0, true}, g, s, desk1024);
    EXPECT_TRUE(plan.move);
    EXPECT_EQ(plan.target.rect.topLeft(), QPoint(200, 100));
    EXPECT_FALSE(plan.resize);
    EXPECT_EQ(g.Left, 1900); // the record keeps what was read
}

TEST(FormPlacementRules, SizeableFormClosedMaximizedReopensMaximizedWithItsNormalRect)
{
    TFormGeometry saved;
    const SavePlan save = PlanSaveForm({QRect(40, 50, 640, 480), wsMaximized, false}, saved);
    EXPECT_TRUE(save.write);
    EXPECT_TRUE(save.sizeable);

    TFormGeometry g;
    StoredGeometry s{saved.State, saved.Left, saved.Top, saved.Width, saved.Height};
    const RestorePlan plan = PlanRestoreForm({QRect(300, 300, 400, 300), wsNormal, false}, g, s, desk1024);
    EXPECT_TRUE(plan.resize);
    EXPECT_TRUE(plan.move);
    EXPECT_EQ(plan.target.rect, QRect(40, 50, 640, 480));
    EXPECT_EQ(plan.target.state, wsMaximized);

    // created right where it was stored: size applied, state not
    TFormGeometry g2;
    const RestorePlan same = PlanRestoreForm({QRect(40, 50, 400, 300), wsNormal, false}, g2, s, desk1024);
    EXPECT_TRUE(same.resize);
    EXPECT_FALSE(same.move);
    EXPECT_EQ(same.target.state, wsNormal);
}

TEST(FormPlacementRules, EmptySectionOrNoFileLeavesTheFormWhereItWasDesigned)
{
    for (const std::optional<StoredGeometry> &stored :
         {std::optional<StoredGeometry>(StoredGeometry{}), std::optional<StoredGeometry>()}) {
        TFormGeometry g;
        const RestorePlan plan =
            PlanRestoreForm({QRect(10, 20, 300, 200), wsNormal, false}, g, stored, desk1024);
        EXPECT_FALSE(plan.move);
        EXPECT_FALSE(plan.resize);
        EXPECT_EQ(g.Left, 10);
        EXPECT_EQ(g.Width, 300);
    }
}

TEST(FormPlacementRules, CachedRecordIsUsedOnceReadAndSavesWriteOnlyChanges)
{
    TFormGeometry g;
    StoredGeometry s;
    s.left = 100;
    s.top = 100;
    PlanRestoreForm({QRect(0, 0, 300, 200), wsNormal, true}, g, s, desk1024);
    StoredGeometry other;
    other.left = 500;
    other.top = 500;
    // Left is set: the stored values are not looked at again
    EXPECT_EQ(
        PlanRestoreForm({QRect(0, 0, 300, 200), wsNormal, true}, g, other, desk1024).target.rect.topLeft(),
        QPoint(100, 100));
    EXPECT_FALSE(PlanSaveForm({QRect(100, 100, 300, 200), wsNormal, true}, g).write);
    const SavePlan moved = PlanSaveForm({QRect(120, 100, 300, 200), wsNormal, true}, g);
    EXPECT_TRUE(moved.write);
    EXPECT_FALSE(moved.sizeable);
    EXPECT_EQ(g.Left, 120);
}

TEST(FormPlacementRules, MainWindowPair)
{
    const QRect current(5, 6, 700, 500);
    const MainRestorePlan first = PlanRestoreMainForm(StoredGeometry{}, current);
    EXPECT_TRUE(first.writeMaximizedState);
    EXPECT_FALSE(first.apply);

    StoredGeometry maxed;
    maxed.state = 1;
    maxed.width = 900;
    const MainRestorePlan m = PlanRestoreMainForm(maxed, current);
    EXPECT_TRUE(m.apply);
    EXPECT_TRUE(m.maximized);
    EXPECT_EQ(m.rect, QRect(5, 6, 900, 500));

    StoredGeometry normal{0, 10, 20, 800, 600};
    const MainRestorePlan n = PlanRestoreMainForm(normal, current);
    EXPECT_TRUE(n.apply);
    EXPECT_FALSE(n.maximized);
    EXPECT_EQ(n.rect, QRect(10, 20, 800, 600));

    StoredGeometry odd;
    odd.state = 2;
    EXPECT_FALSE(PlanRestoreMainForm(odd, current).apply);
    EXPECT_FALSE(PlanRestoreMainForm(odd, current).writeMaximizedState);
}

class FormGeometryIni : public ::testing::Test
{
protected:
    testsupport::TempDir dir;
    QString ini() const { return dir.file("kvrdbdlg.ini"); }
};

TEST_F(FormGeometryIni, SizeableFormRoundTripsThroughTheIni)
{
    TFormGeometry saveRec;
    {
        QWidget form;
        form.setObjectName("ImportForm");
        form.setGeometry(110, 120, 500, 400);
        EXPECT_TRUE(SaveFormGeometry(&form, saveRec, ini()));
        EXPECT_FALSE(SaveFormGeometry(&form, saveRec, ini())); // nothing changed
    }
    rtl::MemIniFile file(ini());
    EXPECT_EQ(file.ReadInteger("ImportForm", "Left", -1), 110);
    EXPECT_EQ(file.ReadInteger("ImportForm", "Width", -1), 500);
    EXPECT_EQ(file.ReadInteger("ImportForm", "State", -1), 0);

    TFormGeometry restoreRec;
    QWidget again;
    again.setObjectName("ImportForm");
    again.setGeometry(0, 0, 200, 100);
    RestoreFormGeometry(&again, restoreRec, ini());
    EXPECT_EQ(again.pos(), QPoint(110, 120));
    EXPECT_EQ(again.size(), QSize(500, 400));
}

TEST_F(FormGeometryIni, DialogKeepsOnlyItsPlace)
{
    QDialog dlg;
    dlg.setObjectName("WaitForm");
    dlg.setFixedSize(382, 244);
    dlg.move(70, 80);
    TFormGeometry g;
    EXPECT_FALSE(SaveFormGeometry(&dlg, g, ini())); // dialogs report False
    rtl::MemIniFile file(ini());
    EXPECT_EQ(file.ReadInteger("WaitForm", "Left", -1), 70);
    EXPECT_FALSE(file.ValueExists("WaitForm", "Width"));
    EXPECT_FALSE(file.ValueExists("WaitForm", "State"));
}

TEST_F(FormGeometryIni, StoredLeftZeroIsReadAgainOnEachRestore)
{
    dir.write("kvrdbdlg.ini", "[OpenDBDialog]\nLeft=0\nTop=40\n");
    TFormGeometry g;
    QDialog dlg;
    dlg.setObjectName("OpenDBDialog");
    dlg.setFixedSize(364, 240);
    dlg.move(30, 30);
    RestoreFormGeometry(&dlg, g, ini());
    EXPECT_EQ(dlg.pos(), QPoint(0, 40));
    dir.write("kvrdbdlg.ini", "[OpenDBDialog]\nLeft=25\nTop=45\n");
    RestoreFormGeometry(&dlg, g, ini());
    EXPECT_EQ(dlg.pos(), QPoint(25, 45));
}

TEST_F(FormGeometryIni, SaveToAnUnwritablePlaceGivesFalse)
{
    QWidget form;
    form.setObjectName("F");
    form.setGeometry(1, 2, 300, 300);
    TFormGeometry g;
    EXPECT_FALSE(SaveFormGeometry(&form, g, dir.file("no/such/folder/kvrdbdlg.ini")));
    EXPECT_FALSE(LastFormGeometryError().isEmpty());
}

// The wait form of a program without a settings file: its place is not saved anywhere.
TEST_F(FormGeometryIni, SaveWithoutASettingsFileIsRefused)
{
    QDialog dlg;
    dlg.setObjectName("WaitForm");
    dlg.setFixedSize(382, 244);
    dlg.move(70, 80);
    TFormGeometry g;
    SaveFormGeometry(&dlg, g, QString());
    EXPECT_TRUE(LastFormGeometryError().contains("no settings file")) << LastFormGeometryError().toStdString();
    QWidget form;
    form.setObjectName("F");
    form.setGeometry(1, 2, 300, 300);
    TFormGeometry h;
    EXPECT_FALSE(SaveFormGeometry(&form, h, QString()));
    EXPECT_TRUE(LastFormGeometryError().contains("no settings file"));
}

TEST_F(FormGeometryIni, MainWindowFirstStartThenMaximizedThenNormal)
{
    QWidget main;
    main.setObjectName("MainForm");
    main.setGeometry(10, 10, 800, 600);
    auto *panel = new QWidget(&main);
    panel->setObjectName("treemenupanel");
    panel->resize(180, 400);

    dir.write("kvrdbdlg.ini", "[MainForm]\nTreeMenuWidth=220\n");
    RestoreMainFormGeometry(&main, ini());
    EXPECT_EQ(rtl::MemIniFile(ini()).ReadInteger("MainForm", "State", -1), 1);
    EXPECT_EQ(main.windowState(), Qt::WindowNoState);
    EXPECT_EQ(panel->width(), 220);

    // a normal close writes the rectangle and the panel width
    EXPECT_TRUE(SaveMainFormGeometry(&main, ini()));
    // a maximized close writes only State = 1, the last normal rectangle stays
    main.setGeometry(99, 99, 500, 500);
    main.setWindowState(Qt::WindowMaximized);
    EXPECT_TRUE(SaveMainFormGeometry(&main, ini()));
    rtl::MemIniFile file(ini());
    EXPECT_EQ(file.ReadInteger("MainForm", "State", -1), 1);
    EXPECT_EQ(file.ReadInteger("MainForm", "Left", -1), 10);
    EXPECT_EQ(file.ReadInteger("MainForm", "Width", -1), 800);

    QWidget next;
    next.setObjectName("MainForm");
    next.setGeometry(0, 0, 300, 300);
    RestoreMainFormGeometry(&next, ini());
    EXPECT_TRUE(next.windowState() & Qt::WindowMaximized);
    EXPECT_EQ(next.size(), QSize(800, 600));
}

TEST(CoolBarBands, SaveAndRestoreBreaksAndWidths)
{
    TCoolBar bar;
    bar.resize(800, 60);
    auto *a = new QToolBar;
    auto *b = new QToolBar;
    auto *c = new QToolBar;
    a->resize(200, 24);
    b->resize(150, 24);
    c->resize(120, 24);
    bar.AddBand(a);
    bar.AddBand(b, true);
    bar.AddBand(c);
    EXPECT_GT(bar.Band(1).Rect.top(), bar.Band(0).Rect.top()); // the break starts a row

    TCoolBarBandsInfo none;
    none.SaveBandsPos(); // no cool bar: nothing
    EXPECT_EQ(none.Count(), 0);

    TCoolBarBandsInfo info(&bar);
    info.RestoreBandsPos(); // nothing recorded yet: nothing changes
    EXPECT_TRUE(bar.Band(1).Break);
    info.SaveBandsPos();
    ASSERT_EQ(info.Count(), 3);
    EXPECT_TRUE(info.Item(1).Break);
    EXPECT_EQ(info.Item(1).Width, 150);

    bar.SetBandVisible(1, false);
    bar.SetBandBreak(1, false);
    bar.SetControlWidth(1, 60);
    bar.SetControlWidth(2, 70);
    info.RestoreBandsPos();
    EXPECT_TRUE(bar.Band(1).Break);
    EXPECT_EQ(b->width(), 150);
    EXPECT_EQ(c->width(), 70);         // no break: width left alone
    EXPECT_FALSE(bar.Band(1).Visible); // visibility is not restored

    // a changed band count rebuilds the list
    bar.AddBand(new QToolBar);
    info.SaveBandsPos();
    EXPECT_EQ(info.Count(), 4);
}

} // namespace
