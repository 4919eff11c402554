// Torvelin's windows on a real display: an X server with a window manager (openbox), driven by
// xdotool and photographed with xwd, as tests/support/xvfb-session.sh sets them up. What is
// checked here shows only there: a window the window manager maps but that never paints, a
// caption cut by the title bar, a dialog placed anew each time it is shown.
#include "support/CadSimRunner.h"
#include "support/TestSupport.h"

#include "dimension/cadlink/ErrorCodes.h"
#include "dimension/cadlink/KVRComClient.h"
#include "dimension/cadlink/KVROle.h"
#include "dimension/cadlink/TextUtils.h"
#include "dimension/run/Dialog1.h"
#include "dimension/run/MainRun.h"
#include "dimension/shortcircuit/Dlg4_02.h"
#include "dimension/shortcircuit/ProgUnt.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/gui/WindowCaption.h"

#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QTimer>
#include <QElapsedTimer>
#include <QThread>
#include <QWindow>

#include <functional>

#include <gtest/gtest.h>

namespace
{

bool onDisplay()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// Runs a tool to its end and gives its output.
QByteArray run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(15000)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << program.toStdString() << " did not end";
    }
    return p.readAllStandardOutput();
}

// Lets the window manager and the window settle: events run for ms milliseconds.
void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

void waitExposed(QWidget &w)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 5000 && !(w.windowHandle() && w.windowHandle()->isExposed()))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    settle(300);
}

// The window's place and size on the screen as the X server has them (the client area, in
// root coordinates).
QRect screenGeometry(WId id)
{
    const QByteArray out = run("xwininfo", {"-id", QString::number(id)});
    QRect r;
    for (const QByteArray &raw : out.split('\n')) {
        const QByteArray line = raw.trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray key = line.left(colon);
        const int v = line.mid(colon + 1).trimmed().toInt();
        if (key == "Absolute upper-left X")
            r.moveLeft(v);
        else if (key == "Absolute upper-left Y")
            r.moveTop(v);
        else if (key == "Width")
            r.setWidth(v);
        else if (key == "Height")
            r.setHeight(v);
    }
    return r;
}

// The folder the screenshots are kept in (WEX_RENDER_DIR, else the build folder's own).
QString shotDir()
{
    QString dir = qEnvironmentVariable("WEX_RENDER_DIR");
    if (dir.isEmpty())
        dir = QStringLiteral(WEX_BINARY_DIR "/window-shots");
    QDir().mkpath(dir);
    return dir;
}

// The command that photographs the whole screen into a PPM file.
QStringList shotCommand(const QString &ppm, double delaySeconds = 0)
{
    return {"-c", QStringLiteral("sleep %1; xwd -root -silent | xwdtopnm > '%2' 2>/dev/null").arg(delaySeconds).arg(ppm)};
}

QImage takeShot(const QString &name)
{
    const QString ppm = shotDir() + "/" + name + ".ppm";
    run("sh", shotCommand(ppm));
    QImage image(ppm);
    if (!image.isNull())
        image.save(shotDir() + "/" + name + ".png");
    QFile::remove(ppm);
    return image;
}

// The share of the pixels of rect that are (nearly) black.
double blackShare(const QImage &image, const QRect &rect)
{
    const QRect r = rect.intersected(image.rect());
    if (r.isEmpty())
        return 1;
    qint64 black = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            black += qGray(image.pixel(x, y)) < 24 ? 1 : 0;
    return double(black) / (qint64(r.width()) * r.height());
}

// The width the window manager's title bar needs for a caption, in its own font, with its
// icon and buttons (as the session configured them) and its padding (about 30 pixels in the
// theme the session uses, as its title bars show).
int titleBarNeed(const QString &caption)
{
    const QStringList font = qEnvironmentVariable("WEX_WM_TITLE_FONT", "DejaVu Sans,10,bold").split(',');
    QFont f(font.value(0));
    f.setPointSizeF(font.value(1).toDouble());
    f.setBold(font.value(2) == "bold");
    const QFontMetrics fm(f);
    const int items = qEnvironmentVariableIntValue("WEX_WM_TITLE_BUTTONS");
    return fm.horizontalAdvance(caption) + items * (fm.height() + 8) + 30;
}

class TorvelinWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!onDisplay())
            GTEST_SKIP() << "needs a display with a window manager (tests/support/xvfb-session.sh)";
    }
};

} // namespace

// While the CAD program is looked for (seconds, when it does not run), the working window is
// drawn: its headline on the dialog's face, not a black rectangle.
TEST_F(TorvelinWindowTest, SearchingWindowIsDrawnWhileTheCadProgramIsLookedFor)
{
    testsupport::CadSimRunner names; // its own instance table and folder; no simulator runs
    testsupport::TempDir ini;
    ini.write("DIRIVU.INI", "[SystemData]\r\nProgramOLEServerType=ORVAL\r\nOleServerFilename=\r\n");
    SetConnectRetryDelay(400); // ten seconds of searching
    SetComClientArguments({"/N" + ini.path(), "/SERVERPATH:" + names.serverDir()});
    wex::gui::ScriptedAnswers answers;
    // When the window first paints, a photograph is taken two seconds later from outside, while
    // the search goes on.
    struct Watch : QObject {
        QProcess shot;
        QString ppm;
        QRect client;
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (e->type() == QEvent::Paint && o->objectName() == "Panel2" && client.isNull()) {
                QWidget *w = static_cast<QWidget *>(o)->window();
                client = QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
                shot.start("sh", shotCommand(ppm, 2));
            }
            return false;
        }
    } watch;
    watch.ppm = shotDir() + "/searching.ppm";
    qApp->installEventFilter(&watch);
    MainRun();
    qApp->removeEventFilter(&watch);
    ASSERT_FALSE(watch.client.isNull()) << "the working window never painted";
    if (watch.shot.state() != QProcess::NotRunning)
        ASSERT_TRUE(watch.shot.waitForFinished(30000));
    QImage image(watch.ppm);
    ASSERT_FALSE(image.isNull());
    image.save(shotDir() + "/searching.png");
    QFile::remove(watch.ppm);
    // The X server's idea of where the window is; the window's own may lag behind the manager.
    EXPECT_LT(blackShare(image, watch.client.adjusted(4, 4, -4, -4)), 0.2)
        << "window at " << watch.client.x() << "," << watch.client.y() << " see " << shotDir().toStdString()
        << "/searching.png";
    ASSERT_EQ(answers.asked().size(), 1);
    EXPECT_EQ(answers.last().caption, QStringLiteral("TORVELIN, Fejl dialog!"));
    ResetComClientArguments();
    SetConnectRetryDelay(200);
    FinalizeComClient();
}

// The main dialog is shown again each time the run comes back to it: it comes back where it was,
// not lower each time.
TEST_F(TorvelinWindowTest, MainDialogComesBackWhereItWas)
{
    TDialog1 dialog;
    QList<QRect> places;
    for (int showing = 0; showing < 3; ++showing) {
        QTimer::singleShot(0, &dialog, [&] {
            waitExposed(dialog);
            places << screenGeometry(dialog.winId());
            takeShot(QStringLiteral("dialog1-%1").arg(showing));
            // Closed as the user closes it: Escape in the active window.
            run("xdotool", {"windowactivate", "--sync", QString::number(dialog.winId()), "key", "Escape"});
            settle(300);
            if (dialog.isVisible()) {
                ADD_FAILURE() << "Escape did not close the dialog";
                dialog.reject();
            }
        });
        dialog.exec();
        EXPECT_TRUE(dialog.Abort);
        settle(200);
    }
    ASSERT_EQ(places.size(), 3);
    EXPECT_EQ(places[1].topLeft(), places[0].topLeft());
    EXPECT_EQ(places[2].topLeft(), places[0].topLeft());
    EXPECT_FALSE(places[0].isEmpty());
}

// Message boxes and the small summary dialog carry long captions: their title bars show them
// whole (the window is at least as wide as the window manager's title needs).
TEST_F(TorvelinWindowTest, CaptionsAreShownWhole)
{
    wex::gui::installCaptionFit(qApp); // as the program does at its start
    struct Case {
        const char *name;
        QString caption;
        std::function<void()> show;
    };
    const Case cases[] = {
        {"message-box", QStringLiteral("TORVELIN, ikke mulig tilslutning af AL"),
         [] {
             ShowMessageBox(QStringLiteral("TORVELIN, ikke mulig tilslutning af AL"),
                            QStringLiteral("Ved aluminiumledere må der kun være en leder i en klemme."));
         }},
        {"message-box-short", QStringLiteral("TORVELIN, OLE Server konflikt!"),
         [] { ShowMessageBox(QStringLiteral("TORVELIN, OLE Server konflikt!"), QStringLiteral("Afslut.")); }},
        {"dialog-4-02", QStringLiteral("TORVELIN, Samlede kortslutningsdata"), [] { ShowDialog4_02(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QRect place;
        bool seen = false;
        QTimer::singleShot(300, qApp, [&] {
            QWidget *w = QApplication::activeModalWidget();
            if (!w) {
                ADD_FAILURE() << "no window";
                return;
            }
            seen = true;
            waitExposed(*w);
            EXPECT_EQ(w->windowTitle(), c.caption);
            place = screenGeometry(w->winId());
            takeShot(QString::fromLatin1(c.name));
            run("xdotool", {"windowactivate", "--sync", QString::number(w->winId()), "key", "Escape"});
            settle(300);
            if (w->isVisible()) {
                ADD_FAILURE() << "Escape did not close the window";
                static_cast<QDialog *>(w)->reject();
            }
        });
        c.show();
        ASSERT_TRUE(seen);
        EXPECT_GE(place.width(), titleBarNeed(c.caption)) << "caption needs " << titleBarNeed(c.caption);
        // Still centred on the screen, whole on it.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        EXPECT_TRUE(screen.contains(place)) << place.x() << "," << place.y();
        EXPECT_NEAR(place.center().x(), screen.center().x(), 30);
    }
}
