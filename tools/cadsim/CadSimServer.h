// The simulated CAD program: lists itself in the shared instance table, registers its object
// in the running-object table, answers the register request on its window, and serves IApp
// (and the simulator's control operations) on its project.
#pragma once

#include "platform/automation/OleChannel.h"
#include "platform/automation/WindowMessages.h"
#include "tools/cadsim/CadProject.h"

#include <QHash>
#include <QMap>
#include <QObject>

namespace cadsim
{

struct CadSimOptions {
    QString serverPath;          // display name and table file name
    quint32 windowId = 0;        // 0: the process id
    bool registerAtStart = true; // else only when the register request comes
    bool listInTable = true;
    qint32 registerReply = 0; // the answer to the register request
    QStringList interfaces;   // "ORVAL", "TESK" (both when empty)
    QString title;
    QMap<QString, QString> env;
};

class CadSimServer : public QObject
{
    Q_OBJECT
public:
    explicit CadSimServer(const CadSimOptions &options, QObject *parent = nullptr);
    ~CadSimServer() override;

    // Starts serving and registers; false with *error when a part fails.
    bool start(QString *error);
    // Removes the table entries of this process and revokes the registration.
    void stop();

    CadProject &project() { return project_; }
    QMap<QString, LibrarySymbol> &library() { return library_; }
    quint32 windowId() const { return window_.windowId(); }
    QString endpoint() const { return calls_.socketPath(); }
    bool registered() const { return cookie_ != 0; }

    // Faults.
    void failCall(int position, int count, const QString &description);
    void slowCall(int position, int ms);
    void exitInCall(int position);
    // The next count page removals (-1: all) are answered without removing the page.
    void keepPages(int count);
    void clearFaults();
    bool loadLibraryJson(const QByteArray &json, QString *error);

    QStringList callLog() const { return log_; }

signals:
    void quitRequested();

private:
    void handle(wex::automation::OleCall &call);
    void dispatch(wex::automation::OleCall &call);
    bool registerObject();
    const LibrarySymbol *librarySymbol(const QString &name) const;

    CadSimOptions options_;
    CadProject project_;
    QMap<QString, LibrarySymbol> library_;
    wex::automation::OleCallServer calls_;
    wex::automation::WindowMessageServer window_;
    qint32 cookie_ = 0;
    QHash<int, QPair<int, QString>> fail_;
    QHash<int, int> slow_;
    QSet<int> exitIn_;
    int keepPages_ = 0;
    QStringList log_;
};

// The text of one call for the call log: position and arguments, e.g. 55(1, null).
QString describeCall(const wex::automation::OleCall &call);

} // namespace cadsim
