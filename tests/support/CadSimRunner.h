// Starts the CAD program simulator (cadsim) as a real process in a private runtime folder
// and shared-memory name, talks to its control operations, and stops it. The runner points
// this process's automation layer at the same folder and name for its lifetime.
#pragma once

#include "platform/automation/OleChannel.h"

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace testsupport
{

class CadSimRunner
{
public:
    CadSimRunner();
    ~CadSimRunner();
    CadSimRunner(const CadSimRunner &) = delete;
    CadSimRunner &operator=(const CadSimRunner &) = delete;

    // The folder the simulated server executable lives in (ends with '/').
    QString serverDir() const;
    // Starts cadsim standing for serverPath (default serverDir() + "kvrorval") and waits
    // until it is ready (at most timeoutMs). False with the reason in error().
    bool start(const QStringList &extraArgs = {}, const QString &serverPath = {}, int timeoutMs = 10000);
    // Asks it to quit and waits; kills it when it does not end in time.
    void stop();
    // Ends it at once, leaving its table entry and registration behind.
    void kill();
    bool running() const;
    // Waits for the process to end by itself.
    bool waitForExit(int timeoutMs = 5000);
    int exitCode() const;

    QString error() const { return error_; }
    QString serverPath() const { return serverPath_; }
    QString runtimeDir() const;
    QString shmName() const { return shmName_; }
    quint32 windowId() const { return windowId_; }
    qint64 pid() const;
    QString output() const;

    // Calls an operation directly (IApp or control) on the simulator's object.
    wex::automation::HRESULT call(int position, QList<wex::automation::OleArg> &args,
                                  QString *description = nullptr);
    QJsonObject project();
    bool loadProject(const QJsonObject &project);
    bool loadExportFiles(const QString &folder, const QString &delimiter = QStringLiteral(";"));
    bool writeExportFiles(const QString &folder, const QString &delimiter = QStringLiteral(";"));
    void failCall(int position, int count = -1, const QString &description = QString());
    void slowCall(int position, int ms);
    void exitInCall(int position);
    // The next count page removals (-1: all) are answered but the pages stay.
    void keepPages(int count);
    void clearFaults();
    QStringList callLog();
    void clearCallLog();
    void setEnv(const QString &name, const QString &value);
    void setTitle(const QString &title);
    bool loadLibrary(const QJsonObject &library);
    void setPageScale(int page, double scale);

private:
    wex::automation::OleCallChannel *control();

    QTemporaryDir dir_;
    QString shmName_;
    QString serverPath_;
    QString error_;
    QByteArray oldRuntime_, oldShm_;
    bool hadRuntime_ = false, hadShm_ = false;
    std::unique_ptr<QProcess> process_;
    std::unique_ptr<wex::automation::OleCallChannel> control_;
    QString endpoint_;
    quint32 windowId_ = 0;
    QByteArray output_;
};

} // namespace testsupport
