// cadsim: a stand-in for the CAD program, for tests and demos. It serves IApp on a project
// held in memory, loaded from drawing export files or a JSON dump.
#include "tools/cadsim/CadSimServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

// Index 0 is the end the event loop watches, index 1 the end the signal handler writes to. Both
// stay -1 until socketpair fills them in main, and the handlers are installed only after that.
int signalPipe[2] = {-1, -1};

// Runs in signal context, where only async-signal-safe calls such as write are allowed, so it
// touches nothing of Qt. The one byte makes the other end readable, and the quit then happens in
// the normal event loop.
void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &c, 1);
}

} // namespace

int main(int argc, char **argv)
{
    // Declared before the server and the notifier's setup, because both need an application object
    // and the server must be destroyed first.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("cadsim"));
    QCommandLineParser cl;
    cl.setApplicationDescription(QStringLiteral("CAD program simulator serving IApp"));
    cl.addHelpOption();
    const QCommandLineOption serverPath(QStringLiteral("server-path"),
                                        QStringLiteral("Full path of the server executable it stands for."),
                                        QStringLiteral("path"));
    const QCommandLineOption windowId(QStringLiteral("window-id"), QStringLiteral("Id of its main window."),
                                      QStringLiteral("id"));
    const QCommandLineOption project(QStringLiteral("project"),
                                     QStringLiteral("Folder of drawing export files."),
                                     QStringLiteral("folder"));
    const QCommandLineOption projectJson(QStringLiteral("project-json"),
                                         QStringLiteral("Project dump to load."), QStringLiteral("file"));
    // Applies only to reading the --project files; the files --export writes have their own
    // option.
    const QCommandLineOption delimiter(QStringLiteral("delimiter"),
                                       QStringLiteral("Field delimiter (default ;)."), QStringLiteral("char"),
                                       QStringLiteral(";"));
    const QCommandLineOption library(QStringLiteral("library"), QStringLiteral("Symbol library (JSON)."),
                                     QStringLiteral("file"));
    const QCommandLineOption title(QStringLiteral("title"), QStringLiteral("Main window title."),
                                   QStringLiteral("text"));
    // May be given more than once, as may --fail, --slow and --exit-in, since these are read with
    // values(). The other options are read with value(), which takes the last one given.
    const QCommandLineOption env(QStringLiteral("env"),
                                 QStringLiteral("Program environment field NAME=VALUE."),
                                 QStringLiteral("field"));
    const QCommandLineOption noRegister(QStringLiteral("no-register"),
                                        QStringLiteral("Register only when the register request comes."));
    const QCommandLineOption noTable(QStringLiteral("no-table"),
                                     QStringLiteral("Do not list itself in the shared instance table."));
    const QCommandLineOption registerReply(QStringLiteral("register-reply"),
                                           QStringLiteral("Answer to the register request."),
                                           QStringLiteral("n"));
    const QCommandLineOption interfaces(QStringLiteral("interfaces"),
                                        QStringLiteral("Server types offered: ORVAL, TESK (default both)."),
                                        QStringLiteral("list"));
    const QCommandLineOption fail(QStringLiteral("fail"),
                                  QStringLiteral("Fail an operation: POSITION[:COUNT]."),
                                  QStringLiteral("spec"));
    const QCommandLineOption slow(QStringLiteral("slow"),
                                  QStringLiteral("Answer an operation late: POSITION:MS."),
                                  QStringLiteral("spec"));
    const QCommandLineOption keepPages(QStringLiteral("keep-pages"),
                                       QStringLiteral("Answer that many page removals without removing the page "
                                                      "(-1: every one)."),
                                       QStringLiteral("count"));
    const QCommandLineOption exitIn(QStringLiteral("exit-in"), QStringLiteral("End inside that operation."),
                                    QStringLiteral("position"));
    const QCommandLineOption exportTo(
        QStringLiteral("export"),
        QStringLiteral("Write the project's drawing export files into this folder when ready, split at the "
                       "locale's list separator as the CAD program writes them (or at --export-delimiter)."),
        QStringLiteral("folder"));
    const QCommandLineOption exportDelim(QStringLiteral("export-delimiter"),
                                         QStringLiteral("Field delimiter of the files --export writes."),
                                         QStringLiteral("char"));
    const QCommandLineOption dump(QStringLiteral("dump"),
                                  QStringLiteral("Write the project as JSON at the end."),
                                  QStringLiteral("file"));
    cl.addOptions({serverPath, windowId, project, projectJson, delimiter, library, title, env, noRegister,
                   noTable, registerReply, interfaces, fail, slow, keepPages, exitIn, exportTo, exportDelim, dump});
    // Ends the process by itself for --help, an unknown option or a missing value. The code below
    // can rely on the syntax, but not on the values being numbers or existing paths.
    cl.process(app);

    QTextStream err(stderr);
    cadsim::CadSimOptions o;
    o.serverPath = cl.value(serverPath);
    // Missing or unreadable text converts to 0, which selects the process id.
    o.windowId = cl.value(windowId).toUInt();
    o.registerAtStart = !cl.isSet(noRegister);
    o.listInTable = !cl.isSet(noTable);
    o.registerReply = cl.value(registerReply).toInt();
    // Stays empty when the option is absent, which offers both types. Blank entries, as from a
    // doubled comma, are dropped.
    if (cl.isSet(interfaces))
        o.interfaces = cl.value(interfaces).split(QLatin1Char(','), Qt::SkipEmptyParts);
    o.title = cl.value(title);
    for (const QString &e : cl.values(env)) {
        // Splits at the first equals sign, so NAME=A=B stores "A=B" under NAME and NAME= stores an
        // empty value. A field without the sign or without a name is ignored, and a repeated name
        // replaces the earlier value.
        const qsizetype eq = e.indexOf(QLatin1Char('='));
        if (eq > 0)
            o.env.insert(e.left(eq), e.mid(eq + 1));
    }
    cadsim::CadSimServer server(o);
    QString error;
    // Only the first character counts. The test for empty comes first because at(0) needs at least
    // one character.
    const QChar delim = cl.value(delimiter).isEmpty() ? QLatin1Char(';') : cl.value(delimiter).at(0);
    // Everything up to start() prepares the server before it serves any call. When both project
    // options are given, the export files are loaded first and the dump second, into the same
    // project.
    if (cl.isSet(project) && !server.project().loadExportFiles(cl.value(project), delim, &error)) {
        err << "cadsim: " << error << Qt::endl;
        return 2;
    }
    if (cl.isSet(projectJson)) {
        QFile f(cl.value(projectJson));
        // An unreadable file and broken JSON both end as a document that is not an object, so the
        // one test below covers them.
        const QJsonDocument doc =
            f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()) : QJsonDocument();
        if (!doc.isObject() || !server.project().fromJson(doc.object(), &error)) {
            err << "cadsim: cannot load " << cl.value(projectJson) << " " << error << Qt::endl;
            return 2;
        }
    }
    if (cl.isSet(library)) {
        QFile f(cl.value(library));
        if (!f.open(QIODevice::ReadOnly) || !server.loadLibraryJson(f.readAll(), &error)) {
            err << "cadsim: cannot load " << cl.value(library) << " " << error << Qt::endl;
            return 2;
        }
    }
    // "55:2" becomes position 55 with count 2; "55" alone passes -1 as the count.
    for (const QString &spec : cl.values(fail)) {
        const QStringList parts = spec.split(QLatin1Char(':'));
        server.failCall(parts.value(0).toInt(), parts.size() > 1 ? parts[1].toInt() : -1, QString());
    }
    for (const QString &spec : cl.values(slow)) {
        // value(1) yields an empty string when the delay is left out, so "55" means 0 ms, while
        // "55:250" means 250 ms.
        const QStringList parts = spec.split(QLatin1Char(':'));
        server.slowCall(parts.value(0).toInt(), parts.value(1).toInt());
    }
    if (cl.isSet(keepPages))
        server.keepPages(cl.value(keepPages).toInt());
    for (const QString &pos : cl.values(exitIn))
        server.exitInCall(pos.toInt());
    // Done after loading and before serving, so the files hold the project as loaded, without
    // changes made by later calls.
    if (cl.isSet(exportTo)) {
        const QString d = cl.value(exportDelim);
        if (!server.project().writeExportFiles(cl.value(exportTo), d.isEmpty() ? cadsim::exportDelimiter() : d.at(0),
                                               &error)) {
            err << "cadsim: " << error << Qt::endl;
            return 2;
        }
    }

    // The handlers go in only when the pair exists, so they never write to descriptor -1.
    // Otherwise the signals keep their default action and end the process without the dump or
    // stop().
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
        auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        // Quitting the loop instead of exiting lets exec() return, so a signal still leads through
        // the dump and stop().
        QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
        std::signal(SIGTERM, onSignal);
        std::signal(SIGINT, onSignal);
    }
    // Connected before start() so that no request is missed. The loop runs on for 50 ms after the
    // request, which leaves time for work still pending in it.
    QObject::connect(&server, &cadsim::CadSimServer::quitRequested, &app,
                     [&app] { QTimer::singleShot(50, &app, &QCoreApplication::quit); });

    // Some parts may already be up when a later one fails, so stop() takes back entries and
    // registration before the exit.
    if (!server.start(&error)) {
        err << "cadsim: " << error << Qt::endl;
        server.stop();
        return 2;
    }
    QTextStream out(stdout);
    // Tells the starting process that calls can be made, and where. Qt::endl flushes, so a reader
    // on a pipe gets the line at once and not when the buffer fills.
    out << "READY " << server.windowId() << ' ' << server.endpoint() << Qt::endl;
    const int rc = app.exec();
    // Written after the loop has ended, so unlike the export it includes what calls changed in the
    // project.
    if (cl.isSet(dump)) {
        QFile f(cl.value(dump));
        if (f.open(QIODevice::WriteOnly))
            f.write(QJsonDocument(server.project().toJson()).toJson());
    }
    server.stop();
    return rc;
}
