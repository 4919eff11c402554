// The client of the CAD program's automation interface IApp: one method per operation the
// program calls, converting strings, string lists, Booleans and numbers to the automation
// types and back. A failed call raises wex::automation::EOleException with the server's
// description.
#pragma once

#include "dimension/cadlink/KVRComClient.h"

#include <QString>
#include <QStringList>

class TKVROle
{
public:
    // Binds the server that DIRIVU.INI and the command line name.
    TKVROle();
    // Binds the running server of that executable (1: ORVAL, 2: TESK).
    TKVROle(const QString &AServerFilename, int AServerType);
    // Takes an interface that is already bound.
    explicit TKVROle(IAppRef AInterface);
    virtual ~TKVROle();
    TKVROle(const TKVROle &) = delete;
    TKVROle &operator=(const TKVROle &) = delete;

    // Milliseconds a call may wait for the CAD program's answer.
    void SetCallTimeout(int ms);

    void GetProjectData(QStringList &Defs, QStringList &Data);                                    // 11
    void SetProjectData(const QStringList &Data);                                                 // 12
    void UpdateList(int AListType);                                                               // 14
    void NewPage(int APageNo);                                                                    // 23
    void SetPageFunction(int APageNo, int AFunction);                                             // 24
    int GetPageCount();                                                                           // 26
    int PlaceSymbol(const QString &ASymbolName, int APageNo, int AX, int AY, int AZ, int ALayer); // 27
    int GetSymbolHandle(int APageNo, int SymbolIndex);                                            // 29
    void RemoveSymbol(int APageNo, int ASymbolHandle);                                            // 30
    void SetSymbolText(int APageNo, int ASymbolHandle, const QString &AName, const QString &ATypeText,
                       const QString &AArticle, const QString &AFunctionText); // 31
    void GetSymbolText(int APageNo, int ASymbolHandle, QString &AName, QString &ATypeText, QString &AArticle,
                       QString &AFunctionText); // 34
    void GetSymbolBox(int APageNo, int ASymbolHandle, bool ABlankTexts, int &X1, int &Y1, int &X2,
                      int &Y2);                                                                       // 35
    void MoveSymbol(int APageNo, int ASymbolHandle, int NewPage, int AX, int AY, int AZ, int ALayer); // 36
    void GetSymbolPos(int APageNo, int ASymbolHandle, int &AX, int &AY, int &AZ, int &ALayer);        // 37
    void UpdateDrawing();                                                                             // 45
    int GetSymbolConnectionCount(int APageNo, int ASymbolHandle);                                     // 48
    int GetSymbolDataFieldCount(int APageNo, int ASymbolHandle);                                      // 50
    void GetSymbolDataField(int APageNo, int ASymbolHandle, int FieldIndex, QString &AName,
                            QString &AText);                                                       // 51
    void SetSymbolDataField(int APageNo, int ASymbolHandle, int FieldIndex, const QString &AText); // 52
    void SetSymbolConnectionText(int APageNo, int ASymbolHandle, int ConnectionIndex, const QString &Name,
                                 const QString &FunctionText, const QString &LabelText,
                                 const QString &Description); // 53
    void GetSymbolConnectionText(int APageNo, int ASymbolHandle, int ConnectionIndex, QString &Name,
                                 QString &FunctionText, QString &LabelText, QString &Description); // 54
    // Takes the page's header off, then puts HeaderFilename on; False when either call fails.
    bool PlaceHeader(int APageNo, const QString &HeaderFilename);                          // 55
    // The name of the library symbol the symbol was placed from (as the CAD program gives it,
    // possibly with folder and extension).
    QString GetSymbolFileName(int APageNo, int ASymbolHandle); // 57
    QString GetProgramEnv(const QString &EnvField);                                        // 88
    int GetActiveProject();                                                                // 100
    void RemoveLay(int APageNo, int ALayer);                                               // 102
    void GetApplicationData(QStringList &Data);                                            // 108
    void SetApplicationData(const QStringList &Data);                                      // 109
    int GetMainWindowHandle();                                                             // 111
    void RemovePage(int APageNo);                                                          // 116
    void GetPageParms(int PageNo, int &ASize, int &AType, int &AFunction, double &AScale); // 123
    void SetPageTitle(int PageNo, const QString &ATitle);                                  // 136
    void SetPageExclIndexList(int PageNo, bool Excl);                                      // 139
    // The page's data fields as names and values (among them its "Title").
    void GetPageData(int PageNo, QStringList &Defs, QStringList &Data); // 190

protected:
    IAppRef OleInterface;

private:
    void Call(int position, QList<wex::automation::OleArg> &args);
};

// The field names GetProgramEnv accepts, in order.
extern const QStringList ProgramEnvFieldNames;

// The one client of the run; null before the start-up and after the end of the run.
extern TKVROle *OleClient;
