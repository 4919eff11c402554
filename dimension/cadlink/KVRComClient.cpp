#include "dimension/cadlink/KVRComClient.h"

#include "dimension/cadlink/ErrorCodes.h"
#include "platform/automation/IApp.h"
#include "platform/automation/OleTypes.h"
#include "platform/automation/RunningObjectTable.h"
#include "platform/automation/WindowMessages.h"
#include "platform/gui/Messages.h"
#include "platform/gui/ScreenCursor.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/Paths.h"
#include "platform/rtl/UserStore.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstring>
#include <optional>

using namespace wex::automation;

namespace
{

SharedMemoryMapping *gMapping = nullptr;
bool gMappingTried = false;
TKVRSharedData *gSharedData = nullptr;
int gRetryDelay = 200;
std::optional<QStringList> gArgs;
QString gModulePath;

QStringList arguments()
{
    if (gArgs)
        return *gArgs;
    return QCoreApplication::arguments().mid(1);
}

QString modulePath()
{
    return gModulePath.isEmpty() ? QCoreApplication::applicationFilePath() : gModulePath;
}

QString moduleDir()
{
    return QFileInfo(modulePath()).absolutePath() + QLatin1Char('/');
}

// A path in its full form (the UNC name of the original).
QString ExpandUNCFileName(const QString &name)
{
    if (name.isEmpty())
        return name;
    QString full = QFileInfo(name).absoluteFilePath();
    if (name.endsWith(QLatin1Char('/')) && !full.endsWith(QLatin1Char('/')))
        full += QLatin1Char('/');
    return full;
}

// A file of the folder found without regard to case; the name itself when there is none.
QString findNoCase(const QString &folder, const QString &name)
{
    const QString found = rtl::FindFileNoCase(folder, name);
    return found.isEmpty() ? name : QFileInfo(found).fileName();
}

// The ANSI key the table is searched with.
QByteArray ansiKey(const QString &text)
{
    QByteArray key = rtl::StringToAnsi(text.toUpper());
    if (key.size() > 255) {
        const qsizetype start = qMax<qsizetype>(1, key.size() - 256);
        key = key.mid(start - 1, 255);
    }
    return key;
}

void removeInstances(TSharedDataBlock &b, quint32 processId)
{
    int i = 0;
    while (i < wex::automation::validInstanceCount(b)) {
        if (b.Instances[i].ProcessID == processId) {
            std::memmove(&b.Instances[i], &b.Instances[i + 1],
                         sizeof(TProgramInstance) * size_t(MaxProgramInstances - 1 - i));
            std::memset(&b.Instances[MaxProgramInstances - 1], 0, sizeof(TProgramInstance));
            --b.InstanceCount;
        } else {
            ++i;
        }
    }
}

void showSystemMessage(const QString &text, const QString &caption)
{
    if (qobject_cast<QApplication *>(QCoreApplication::instance()) || wex::gui::isMessageScripted())
        ShowMessageBox(caption, text);
    else
        qWarning("%s: %s", qPrintable(caption), qPrintable(text));
}

} // namespace

void SetConnectRetryDelay(int ms)
{
    gRetryDelay = qMax(0, ms);
}

void SetComClientArguments(const QStringList &args)
{
    gArgs = args;
}

void ResetComClientArguments()
{
    gArgs.reset();
}

void SetComClientModulePath(const QString &path)
{
    gModulePath = path;
}

void OpenSharedBlock()
{
    if (gMapping || gMappingTried)
        return;
    gMappingTried = true;
    auto *m = new SharedMemoryMapping;
    if (!m->open()) {
        // Without a table every search finds nothing and discovery reports the server as not
        // running.
        delete m;
        return;
    }
    gMapping = m;
}

void CloseSharedBlock()
{
    if (gMapping) {
        bool unmapFailed = false, handleFailed = false;
        try {
            gMapping->close(&unmapFailed, &handleFailed);
            if (unmapFailed)
                showSystemMessage(QStringLiteral("Unable to free shared mem"), QStringLiteral("error"));
            if (handleFailed)
                showSystemMessage(QStringLiteral("Unable to free shared mem handle"),
                                  QStringLiteral("error"));
        } catch (...) {
        }
        delete gMapping;
        gMapping = nullptr;
    }
    gMappingTried = false;
}

bool readSharedBlock(TSharedDataBlock &out)
{
    OpenSharedBlock();
    return gMapping && gMapping->read(out);
}

TSharedDataBlock *SharedBlock()
{
    OpenSharedBlock();
    return gMapping ? gMapping->block() : nullptr;
}

TKVRSharedData *SharedData()
{
    if (!gSharedData)
        gSharedData = new TKVRSharedData;
    return gSharedData;
}

void FreeSharedData()
{
    delete gSharedData;
    gSharedData = nullptr;
}

TProgramInstance TKVRSharedData::FindProgram(const QString &AFilepath)
{
    TProgramInstance result;
    std::memset(&result, 0, sizeof result);
    TSharedDataBlock b;
    if (!readSharedBlock(b))
        return result;
    const QByteArray key = ansiKey(AFilepath);
    const int count = validInstanceCount(b);
    for (int i = 0; i < count; ++i) {
        // Only the search key is cut to 255 characters; the entry's name is compared whole.
        const QString name = ExpandUNCFileName(instanceFilename(b.Instances[i]));
        if (rtl::StringToAnsi(name.toUpper()) == key) {
            result = b.Instances[i];
            break;
        }
    }
    return result;
}

int TKVRSharedData::InstanceCount() const
{
    TSharedDataBlock b;
    return readSharedBlock(b) ? b.InstanceCount : 0;
}

TProgramInstance TKVRSharedData::GetInstance(int Index) const
{
    TSharedDataBlock b;
    // A damaged count is never followed past the block.
    if (!readSharedBlock(b) || Index < 0 || Index >= validInstanceCount(b))
        throw rtl::Exception(QStringLiteral("Index out of range"));
    return b.Instances[Index];
}

void TKVRSharedData::RemoveProcessInstances(quint32 ProcessID)
{
    TSharedDataBlock b;
    if (readSharedBlock(b)) {
        removeInstances(b, ProcessID);
        gMapping->write(b);
    }
}

void FindRunningObject(const QString &DisplayName, const QString &IID, IAppRef &Obj, int TimeoutMs)
{
    Obj.reset();
    wex::gui::ScopedCursor cursor(Qt::WaitCursor);
    const QString wanted = DisplayName.toUpper();
    const int callTimeout = TimeoutMs > 0 ? TimeoutMs : qMin(OleCallChannel::defaultTimeout(), 5000);
    QElapsedTimer clock;
    clock.start();
    // Entries of servers that ended without revoking them are tidied away on the way.
    RunningObjectTable::RemoveStale();
    // An entry is live only when its server answers: one left behind under a reused process id
    // must not hide a running server registered after it.
    for (const RotEntry &e : RunningObjectTable::Enumerate()) {
        if (e.displayName.toUpper() != wanted)
            continue;
        const qint64 left = callTimeout - clock.elapsed();
        if (left <= 0)
            break;
        Obj = RunningObjectTable::Bind(e, IID, int(left));
        if (Obj) {
            Obj->setTimeout(OleCallChannel::defaultTimeout());
            break;
        }
    }
    // Ends with the default cursor, also inside a caller's hourglass.
    cursor.restore();
    if (QGuiApplication::overrideCursor())
        QGuiApplication::changeOverrideCursor(QCursor(Qt::ArrowCursor));
}

void RequestServerRegistration(quint32 Wnd, int TimeoutMs)
{
    const qint32 reply = SendWindowMessage(Wnd, WM_REGISTERSERVER, 0, 0, TimeoutMs > 0 ? TimeoutMs : 5000);
    if (reply < 0)
        throw EOleSysError(SysErrorMessage(reply), reply);
}

void ConnectRunningServer(const QString &Path, const QString &IID, IAppRef &Obj)
{
    Obj.reset();
    wex::gui::ScopedCursor cursor(Qt::WaitCursor);
    // The search as a whole keeps to the planned pauses (plus a second for the look-ups) and one
    // call timeout: a listed server that does not answer must not hold the caller for minutes.
    const int callTimeout = qMin(OleCallChannel::defaultTimeout(), 5000);
    const qint64 budget = qint64(ConnectTries) * gRetryDelay + 1000;
    const qint64 hardLimit = budget + callTimeout;
    QElapsedTimer clock;
    clock.start();
    auto callTime = [&] { return int(qBound(qint64(1), hardLimit - clock.elapsed(), qint64(callTimeout))); };
    bool found = false;
    for (int attempt = 0; attempt < ConnectTries; ++attempt) {
        if (attempt > 0 && clock.elapsed() >= budget)
            break;
        const TProgramInstance entry = TKVRSharedData::FindProgram(Path);
        found = entry.ProcessID != 0;
        if (found) {
            FindRunningObject(Path, IID, Obj, callTime());
            if (!Obj && clock.elapsed() < hardLimit) {
                RequestServerRegistration(entry.MainWindowHandle, callTime());
                if (clock.elapsed() < hardLimit)
                    FindRunningObject(Path, IID, Obj, callTime());
            }
        }
        if (Obj)
            break;
        // A working window shown meanwhile keeps painting.
        wex::gui::waitPainting(gRetryDelay);
    }
    cursor.restore();
    if (!found)
        throw EKVRComClient(QStringLiteral("Kanvaro COM server is not running\r") + Path);
}

void ConnectConfiguredServer(IAppRef &Obj)
{
    const QString iniDir = GetDataDirSwitch();
    QString serverType, serverFile;
    {
        rtl::IniFile ini(rtl::ProgramFileToRead(iniDir, QStringLiteral("DIRIVU.INI")));
        serverType =
            ini.ReadString(QStringLiteral("SystemData"), QStringLiteral("ProgramOLEServerType"), QString());
        if (serverType.isEmpty())
            serverType =
                ini.ReadString(QStringLiteral("SystemData"), QStringLiteral("ProgramType"), QString());
        serverFile =
            ini.ReadString(QStringLiteral("SystemData"), QStringLiteral("OleServerFilename"), QString());
    }
    QString serverDir = GetSwitchValue(QStringLiteral("/SERVERPATH"));
    if (serverDir.isEmpty())
        serverDir = moduleDir();
    serverDir = ExpandUNCFileName(serverDir);
    // The switch's folder is used as given, so without a trailing '/' it runs into the name;
    // expanding must not add or drop one.
    QString iid;
    if (serverFile.isEmpty()) {
        if (serverType == QLatin1String("ORVAL") || serverType.isEmpty()) {
            const QString wexcad = serverDir.endsWith(QLatin1Char('/'))
                                       ? findNoCase(serverDir, QStringLiteral("wexcad"))
                                       : QStringLiteral("wexcad");
            serverFile = QFileInfo(serverDir + wexcad).isFile() ? wexcad : QStringLiteral("kvrorval");
            iid = IID_OrvalApp;
        } else if (serverType == QLatin1String("TESK")) {
            serverFile = QStringLiteral("kvrtesk");
            iid = IID_TeskApp;
        }
    } else {
        iid = serverType == QLatin1String("TESK") ? IID_TeskApp : IID_OrvalApp;
    }
    if (serverFile.isEmpty())
        throw EKVRComClient(QStringLiteral("Wrong Kanvaro COM server"));
    ConnectRunningServer(serverDir + serverFile, iid, Obj);
    if (!Obj)
        throw EKVRComClient(QStringLiteral("Error connecting to Kanvaro COM server: ") + serverDir +
                            serverFile);
}

void ConnectServerFile(const QString &ServerFilename, int ServerType, IAppRef &Obj)
{
    const QString name = ExpandUNCFileName(ServerFilename);
    ConnectRunningServer(name, ServerType == 2 ? IID_TeskApp : IID_OrvalApp, Obj);
    if (!Obj)
        throw rtl::Exception(QStringLiteral("Error connecting to Kanvaro OLE server: ") + name);
}

QString GetDataDirSwitch()
{
    QString result = moduleDir();
    for (const QString &arg : arguments()) {
        if (!rtl::IsCommandSwitch(arg) || !arg.mid(1).startsWith(QLatin1Char('N'), Qt::CaseInsensitive))
            continue;
        QString value = arg.mid(2);
        if (value.startsWith(QLatin1Char(':')))
            value.remove(0, 1);
        result = value.isEmpty() ? QDir::currentPath() : value;
        break;
    }
    if (!result.endsWith(QLatin1Char('/')))
        result += QLatin1Char('/');
    return result;
}

QString GetSwitchValue(const QString &Name)
{
    // Name is given with its leading "/"; "-" works in its place.
    const QString bare =
        Name.startsWith(QLatin1Char('/')) || Name.startsWith(QLatin1Char('-')) ? Name.mid(1) : Name;
    for (const QString &arg : arguments()) {
        if (!rtl::IsCommandSwitch(arg) || !arg.mid(1).startsWith(bare, Qt::CaseInsensitive))
            continue;
        QString value = arg.mid(1 + bare.size()).left(1000);
        if (value.startsWith(QLatin1Char(':')))
            value.remove(0, 1);
        return value;
    }
    return QString();
}

bool KillServersSwitchGiven(const QStringList &args)
{
    for (const QString &arg : args)
        if (arg.compare(QLatin1String("/killservers"), Qt::CaseInsensitive) == 0 ||
            arg.compare(QLatin1String("-killservers"), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void KillServers()
{
    TSharedDataBlock b;
    if (readSharedBlock(b)) {
        while (validInstanceCount(b) > 0)
            removeInstances(b, b.Instances[0].ProcessID);
        // A damaged count leaves an empty table as well.
        b.InstanceCount = 0;
        gMapping->write(b);
    }
    ReleaseOwnServers();
}

void ReleaseOwnServers()
{
    // Nothing in this program registers an object, and a release does not remove an entry of
    // another process, so the walk is bounded.
    const QString own = ExpandUNCFileName(modulePath());
    for (const QString &iid : {IID_OrvalApp, IID_TeskApp}) {
        for (int k = 0; k < 16; ++k) {
            IAppRef obj;
            FindRunningObject(own, iid, obj);
            if (!obj)
                break;
            obj.reset();
        }
    }
}

bool ComClientInitialization(const QStringList &args)
{
    if (!KillServersSwitchGiven(args))
        return false;
    KillServers();
    return true;
}

void FinalizeComClient()
{
    if (SharedBlock())
        SharedData()->RemoveProcessInstances(quint32(QCoreApplication::applicationPid()));
    FreeSharedData();
    CloseSharedBlock();
}
