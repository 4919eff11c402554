#include "support/TestSupport.h"

#include <sys/stat.h>
#include <csignal>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QMap>
#include <QWidget>

#include <ctime>
#include <fstream>
#include <string>
#include <stdexcept>

namespace testsupport {

QString fixturesDir()
{
    const QByteArray env = qgetenv("WEX_FIXTURES_DIR");
    const QString dir = env.isEmpty() ? QString::fromUtf8(WEX_FIXTURES_DIR) : QString::fromLocal8Bit(env);
    return QFileInfo(dir).isDir() ? QDir(dir).absolutePath() : QString();
}

QString fixture(const QString &relative)
{
    return QDir(fixturesDir()).filePath(relative);
}

QString testData(const QString &relative)
{
    return QDir(QString::fromUtf8(WEX_SOURCE_DIR) + "/tests/data").filePath(relative);
}

TempDir::TempDir()
{
    if (!dir_.isValid())
        throw std::runtime_error("cannot make a temporary folder");
}

QString TempDir::path() const { return dir_.path(); }

QString TempDir::file(const QString &name) const { return dir_.filePath(name); }

QString TempDir::write(const QString &name, const QByteArray &bytes) const
{
    const QString p = file(name);
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile f(p);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write test file " + p.toStdString());
    return p;
}

quint64 inodeOf(const QString &path)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return quint64(st.st_ino);
}

bool aLockWaitsOn(quint64 inode)
{
    std::ifstream locks("/proc/locks");
    const std::string of = ':' + std::to_string(inode) + ' ';
    for (std::string line; std::getline(locks, line);)
        if (line.find("->") != std::string::npos && line.find(of) != std::string::npos)
            return true;
    return false;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool endAbandonedProgram(qint64 pid)
{
    if (pid <= 0)
        return false;
    ::kill(pid_t(pid), SIGTERM);
    // its process object reaps it once it has ended (the events tell it), then goes
    QDeadlineTimer deadline(30000);
    while (::kill(pid_t(pid), 0) == 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return ::kill(pid_t(pid), 0) != 0;
}

QString copyFixture(const TempDir &dir, const QString &relative, const QString &name)
{
    const QString target = dir.file(name.isEmpty() ? QFileInfo(relative).fileName() : name);
    QFile::copy(fixture(relative), target);
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    return target;
}

bool keepRender(const QImage &image, const QString &name)
{
    const QString dir = qEnvironmentVariable("WEX_RENDER_DIR");
    return dir.isEmpty() || image.save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

bool keepRender(const QPixmap &pixmap, const QString &name)
{
    return keepRender(pixmap.toImage(), name);
}

bool keepRender(QWidget &widget, const QString &name)
{
    return keepRender(widget.grab(), name);
}

int inkPixels(const QImage &image, const QRect &rect, QRgb background)
{
    const QImage img = image.convertToFormat(QImage::Format_RGB32);
    const QRect r = rect.intersected(img.rect());
    int ink = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) != (background & 0xFFFFFF))
                ++ink;
    return ink;
}

namespace {

QStringList clashesOf(const QList<QPair<QString, QString>> &keyed)
{
    QStringList out;
    QMap<QString, QString> taken;
    for (const auto &[key, text] : keyed) {
        if (key.isEmpty())
            continue;
        if (taken.contains(key))
            out << QStringLiteral("\"%1\" and \"%2\" both take %3").arg(taken.value(key), text, key);
        else
            taken.insert(key, text);
    }
    return out;
}

QString accessKey(const QString &text)
{
    return QKeySequence::mnemonic(text).toString();
}

} // namespace

QStringList accessKeyClashes(QWidget *window)
{
    QList<QPair<QString, QString>> keyed;
    for (QWidget *c : window->findChildren<QWidget *>()) {
        if (!c->isVisibleTo(window))
            continue;
        QString text;
        if (auto *b = qobject_cast<QAbstractButton *>(c))
            text = b->text();
        else if (auto *g = qobject_cast<QGroupBox *>(c))
            text = g->title();
        else if (auto *l = qobject_cast<QLabel *>(c); l && l->buddy())
            text = l->text();
        keyed.append({accessKey(text), text});
    }
    return clashesOf(keyed);
}

QStringList accessKeyClashes(const QList<QAction *> &items)
{
    QList<QPair<QString, QString>> keyed;
    for (QAction *a : items)
        if (!a->isSeparator())
            keyed.append({accessKey(a->text()), a->text()});
    return clashesOf(keyed);
}

ZoneScope::ZoneScope(const char *zone) : had_(qEnvironmentVariableIsSet("TZ")), old_(qgetenv("TZ"))
{
    if (*zone)
        qputenv("TZ", zone);
    else
        qunsetenv("TZ");
    tzset();
}

ZoneScope::~ZoneScope()
{
    if (had_)
        qputenv("TZ", old_);
    else
        qunsetenv("TZ");
    tzset();
}

} // namespace testsupport
