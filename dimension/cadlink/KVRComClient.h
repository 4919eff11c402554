// Finding and binding the running CAD server: the shared instance table in which every CAD
// instance lists itself, the running-object table, the register request, the "killservers"
// switch and the clean-up of the table at program end.
#pragma once

#include "platform/automation/OleChannel.h"
#include "platform/automation/SharedDataBlock.h"
#include "platform/rtl/Exceptions.h"

#include <QString>
#include <QStringList>

#include <memory>

using wex::automation::TProgramInstance;
using wex::automation::TSharedDataBlock;

// The bound IApp interface.
using IAppRef = std::unique_ptr<wex::automation::OleCallChannel>;

class EKVRComClient : public rtl::Exception
{
public:
    using rtl::Exception::Exception;
};

class TKVRSharedData
{
public:
    // The first valid entry whose file name matches AFilepath (both expanded and compared
    // upper-cased), or an all-zero record.
    static TProgramInstance FindProgram(const QString &AFilepath);
    int InstanceCount() const;
    // Throws rtl::Exception "Index out of range" outside 0 .. InstanceCount - 1.
    TProgramInstance GetInstance(int Index) const;
    void RemoveProcessInstances(quint32 ProcessID);
};

// The one TKVRSharedData object, made on first use.
TKVRSharedData *SharedData();
void FreeSharedData();
// Maps and unmaps the table (once per process; later calls return at once).
void OpenSharedBlock();
void CloseSharedBlock();
// The mapped table, or null when it cannot be mapped (for tests: another program may cut the
// object, and the program itself reads and writes it through copies).
TSharedDataBlock *SharedBlock();
// A copy of the table; false when it cannot be mapped.
bool readSharedBlock(TSharedDataBlock &out);

void ConnectConfiguredServer(IAppRef &Obj);
void ConnectServerFile(const QString &ServerFilename, int ServerType, IAppRef &Obj);
// Up to 25 tries, about 5 seconds in all plus one call timeout.
void ConnectRunningServer(const QString &Path, const QString &IID, IAppRef &Obj);
// Binds the first entry of that name whose server answers within TimeoutMs (all entries
// together; <= 0: the call timeout, at most 5 s).
void FindRunningObject(const QString &DisplayName, const QString &IID, IAppRef &Obj, int TimeoutMs = 0);
void RequestServerRegistration(quint32 Wnd, int TimeoutMs = 5000);
void KillServers();
// Releases the objects registered under this program's own path, first as ORVAL, then as TESK.
void ReleaseOwnServers();
QString GetDataDirSwitch();
QString GetSwitchValue(const QString &Name);

// True when the arguments hold the switch "/killservers" (any case, the whole argument).
bool KillServersSwitchGiven(const QStringList &args);
// Program start, before any window: with the "killservers" switch the table is emptied and the
// result is true, and the program must end at once.
bool ComClientInitialization(const QStringList &args);
// End of the program: the entries of this process leave the table, which is then unmapped.
void FinalizeComClient();

// Tries and the pause between them when the server is not yet listed or registered.
constexpr int ConnectTries = 25;
void SetConnectRetryDelay(int ms); // 200 ms unless a test shortens it
// The command line the switches are read from (default: the program's own arguments).
void SetComClientArguments(const QStringList &args);
void ResetComClientArguments();
// The program file the module's folder comes from (default: the running program).
void SetComClientModulePath(const QString &path);
