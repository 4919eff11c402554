// Helpers shared by the tests.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class QAction;
class QImage;
class QPixmap;
class QWidget;

namespace testsupport {

// The folder of the outside fixtures (dBase, Paradox, Access files written by other programs),
// or an empty string when it is not there; tests that need it skip themselves then.
QString fixturesDir();
// Path of a fixture file below fixturesDir().
QString fixture(const QString &relative);
// Path of a committed file below tests/data.
QString testData(const QString &relative);

// A fresh temporary folder, removed when the object goes.
class TempDir {
public:
    TempDir();
    QString path() const;
    // Full path of a name inside the folder.
    QString file(const QString &name) const;
    // Writes bytes to a file inside the folder and returns its path.
    QString write(const QString &name, const QByteArray &bytes) const;

private:
    QTemporaryDir dir_;
};

QByteArray readAll(const QString &path);
// The file's inode: a file replaced by a rewrite has a new one. 0 when it cannot be read.
quint64 inodeOf(const QString &path);
// Whether a process waits now for a lock on the file of this inode (a "->" line of /proc/locks).
bool aLockWaitsOn(quint64 inode);
// Ends a program a test left running on purpose and lets its process object reap it and go,
// so that nothing of it is left behind. True when it was reaped.
bool endAbandonedProgram(qint64 pid);

// Runs with TZ set to zone ("" unset) and puts it back when the object goes.
class ZoneScope {
public:
    explicit ZoneScope(const char *zone);
    ~ZoneScope();
    ZoneScope(const ZoneScope &) = delete;
    ZoneScope &operator=(const ZoneScope &) = delete;

private:
    bool had_;
    QByteArray old_;
};

// Copies a fixture into dir as a writable file, under its own name unless name is given, and
// returns the copy's path.
QString copyFixture(const TempDir &dir, const QString &relative, const QString &name = QString());

// Renders kept for looking at a form: written as name + ".png" into the folder WEX_RENDER_DIR
// names, and only then, so that parallel runs never share a file. True when nothing was asked
// or the file was written.
bool keepRender(const QImage &image, const QString &name);
bool keepRender(const QPixmap &pixmap, const QString &name);
bool keepRender(QWidget &widget, const QString &name);

// How many pixels of rect in image differ from background: whether something is drawn there.
int inkPixels(const QImage &image, const QRect &rect, QRgb background);

// The access keys (&-marked letters) that two controls of a window answer to at once: one line
// per clash, naming the key and both texts; empty when every key is the window's own. Counted
// are the controls the window shows as it stands: buttons, check and radio boxes, group boxes
// and labels with a buddy (a label without one shows its "&" as it is).
QStringList accessKeyClashes(QWidget *window);
// The same over the items of one menu (a menu bar's items are its menus).
QStringList accessKeyClashes(const QList<QAction *> &items);

} // namespace testsupport

// Skips the current test when the outside fixtures are missing.
#define WEX_REQUIRE_FIXTURES()                                                   \
    do {                                                                         \
        if (testsupport::fixturesDir().isEmpty())                                \
            GTEST_SKIP() << "outside fixtures not present";                     \
    } while (0)
