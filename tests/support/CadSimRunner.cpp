#include "support/CadSimRunner.h"

#include "platform/automation/IApp.h"
#include "platform/automation/SharedDataBlock.h"
#include "tools/cadsim/CadSimProtocol.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonDocument>

#include <atomic>
#include <csignal>
#include <sys/prctl.h>

#ifndef WEX_CADSIM_PATH
#error "WEX_CADSIM_PATH must name the cadsim program"
#endif

using namespace wex::automation;

namespace testsupport
{

static std::atomic<int> runnerCount{0};

CadSimRunner::CadSimRunner() : dir_(QDir::tempPath() + QStringLiteral("/wexcad-XXXXXX"))
{
    shmName_ =
        QStringLiteral("/wexcad-test-%1-%2").arg(QCoreApplication::applicationPid()).arg(++runnerCount);
    hadRuntime_ = qEnvironmentVariableIsSet("WEX_CAD_RUNTIME_DIR");
    oldRuntime_ = qgetenv("WEX_CAD_RUNTIME_DIR");
    hadShm_ = qEnvironmentVariableIsSet("WEX_CAD_SHM_NAME");
    oldShm_ = qgetenv("WEX_CAD_SHM_NAME");
    QDir().mkpath(dir_.path() + QStringLiteral("/run"));
    QDir().mkpath(dir_.path() + QStringLiteral("/server"));
    qputenv("WEX_CAD_RUNTIME_DIR", QFile::encodeName(runtimeDir()));
    qputenv("WEX_CAD_SHM_NAME", shmName_.toLocal8Bit());
}

CadSimRunner::~CadSimRunner()
{
    stop();
    SharedMemoryMapping::unlink(shmName_);
    if (hadRuntime_)
        qputenv("WEX_CAD_RUNTIME_DIR", oldRuntime_);
    else
        qunsetenv("WEX_CAD_RUNTIME_DIR");
    if (hadShm_)
        qputenv("WEX_CAD_SHM_NAME", oldShm_);
    else
        qunsetenv("WEX_CAD_SHM_NAME");
}

QString CadSimRunner::serverDir() const
{
    return dir_.path() + QStringLiteral("/server/");
}

QString CadSimRunner::runtimeDir() const
{
    return dir_.path() + QStringLiteral("/run");
}

bool CadSimRunner::start(const QStringList &extraArgs, const QString &serverPath, int timeoutMs)
{
    stop();
    serverPath_ = serverPath.isEmpty() ? serverDir() + QStringLiteral("kvrorval") : serverPath;
    process_ = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WEX_CAD_RUNTIME_DIR"), runtimeDir());
    env.insert(QStringLiteral("WEX_CAD_SHM_NAME"), shmName_);
    process_->setProcessEnvironment(env);
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    // A test process that dies takes the simulator with it.
    process_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process_->start(QStringLiteral(WEX_CADSIM_PATH),
                    QStringList{QStringLiteral("--server-path"), serverPath_} + extraArgs);
    if (!process_->waitForStarted(timeoutMs)) {
        error_ = QStringLiteral("cadsim did not start: ") + process_->errorString();
        return false;
    }
    QDeadlineTimer deadline(timeoutMs);
    output_.clear();
    while (!output_.contains('\n')) {
        if (deadline.hasExpired() || process_->state() != QProcess::Running) {
            output_ += process_->readAllStandardOutput();
            error_ = QStringLiteral("cadsim not ready: ") + QString::fromLocal8Bit(output_) +
                     QString::fromLocal8Bit(process_->readAllStandardError());
            kill();
            return false;
        }
        process_->waitForReadyRead(int(qBound(qint64(1), deadline.remainingTime(), qint64(100))));
        output_ += process_->readAllStandardOutput();
    }
    const QList<QByteArray> words = output_.left(output_.indexOf('\n')).trimmed().split(' ');
    if (words.size() < 3 || words[0] != "READY") {
        error_ = QStringLiteral("unexpected cadsim output: ") + QString::fromLocal8Bit(output_);
        kill();
        return false;
    }
    windowId_ = words[1].toUInt();
    endpoint_ = QString::fromLocal8Bit(words[2]);
    return true;
}

OleCallChannel *CadSimRunner::control()
{
    if (!control_ || !control_->isConnected())
        control_ = OleCallChannel::bind(endpoint_, IID_IApp, 5000);
    return control_.get();
}

void CadSimRunner::stop()
{
    if (!process_)
        return;
    if (process_->state() == QProcess::Running) {
        QList<OleArg> args;
        if (control())
            call(cadsim::Quit, args);
        if (!process_->waitForFinished(5000)) {
            process_->terminate();
            if (!process_->waitForFinished(3000)) {
                process_->kill();
                process_->waitForFinished(3000);
            }
        }
    }
    control_.reset();
}

void CadSimRunner::kill()
{
    control_.reset();
    if (process_ && process_->state() != QProcess::NotRunning) {
        process_->kill();
        process_->waitForFinished(5000);
    }
}

bool CadSimRunner::running() const
{
    return process_ && process_->state() == QProcess::Running;
}

bool CadSimRunner::waitForExit(int timeoutMs)
{
    if (!process_)
        return true;
    return process_->state() == QProcess::NotRunning || process_->waitForFinished(timeoutMs);
}

int CadSimRunner::exitCode() const
{
    return process_ ? process_->exitCode() : -1;
}

qint64 CadSimRunner::pid() const
{
    return process_ ? process_->processId() : 0;
}

QString CadSimRunner::output() const
{
    return QString::fromLocal8Bit(output_);
}

HRESULT CadSimRunner::call(int position, QList<OleArg> &args, QString *description)
{
    OleCallChannel *ch = control();
    if (!ch) {
        if (description)
            *description = QStringLiteral("no connection to cadsim");
        return RPC_S_SERVER_UNAVAILABLE;
    }
    return ch->invoke(position, args, description);
}

QJsonObject CadSimRunner::project()
{
    QList<OleArg> args{OleArg::out()};
    if (call(cadsim::DumpJson, args) < 0)
        return {};
    return QJsonDocument::fromJson(args[0].value.str.toUtf8()).object();
}

bool CadSimRunner::loadProject(const QJsonObject &project)
{
    QList<OleArg> args{OleArg::in(OleValue::fromString(QString::fromUtf8(QJsonDocument(project).toJson())))};
    return call(cadsim::LoadJson, args) >= 0;
}

bool CadSimRunner::loadExportFiles(const QString &folder, const QString &delimiter)
{
    QList<OleArg> args{OleArg::in(OleValue::fromString(folder)), OleArg::in(OleValue::fromString(delimiter))};
    return call(cadsim::LoadExportFiles, args, &error_) >= 0;
}

bool CadSimRunner::writeExportFiles(const QString &folder, const QString &delimiter)
{
    QList<OleArg> args{OleArg::in(OleValue::fromString(folder)), OleArg::in(OleValue::fromString(delimiter))};
    return call(cadsim::WriteExportFiles, args, &error_) >= 0;
}

void CadSimRunner::failCall(int position, int count, const QString &description)
{
    QList<OleArg> args{OleArg::in(OleValue::fromInt(position)), OleArg::in(OleValue::fromInt(count)),
                       OleArg::in(OleValue::fromString(description))};
    call(cadsim::FailCall, args);
}

void CadSimRunner::slowCall(int position, int ms)
{
    QList<OleArg> args{OleArg::in(OleValue::fromInt(position)), OleArg::in(OleValue::fromInt(ms))};
    call(cadsim::SlowCall, args);
}

void CadSimRunner::exitInCall(int position)
{
    QList<OleArg> args{OleArg::in(OleValue::fromInt(position))};
    call(cadsim::ExitInCall, args);
}

void CadSimRunner::keepPages(int count)
{
    QList<OleArg> args{OleArg::in(OleValue::fromInt(count))};
    call(cadsim::KeepPages, args);
}

void CadSimRunner::clearFaults()
{
    QList<OleArg> args;
    call(cadsim::ClearFaults, args);
}

QStringList CadSimRunner::callLog()
{
    QList<OleArg> args{OleArg::out()};
    if (call(cadsim::CallLog, args) < 0)
        return {};
    return args[0].value.toStringList();
}

void CadSimRunner::clearCallLog()
{
    QList<OleArg> args;
    call(cadsim::ClearCallLog, args);
}

void CadSimRunner::setEnv(const QString &name, const QString &value)
{
    QList<OleArg> args{OleArg::in(OleValue::fromString(name)), OleArg::in(OleValue::fromString(value))};
    call(cadsim::SetEnv, args);
}

void CadSimRunner::setTitle(const QString &title)
{
    QList<OleArg> args{OleArg::in(OleValue::fromString(title))};
    call(cadsim::SetTitle, args);
}

bool CadSimRunner::loadLibrary(const QJsonObject &library)
{
    QList<OleArg> args{OleArg::in(OleValue::fromString(QString::fromUtf8(QJsonDocument(library).toJson())))};
    return call(cadsim::LoadLibrary, args) >= 0;
}

void CadSimRunner::setPageScale(int page, double scale)
{
    QList<OleArg> args{OleArg::in(OleValue::fromInt(page)), OleArg::in(OleValue::fromDouble(scale))};
    call(cadsim::SetPageScale, args);
}

} // namespace testsupport
