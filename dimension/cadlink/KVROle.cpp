#include "dimension/cadlink/KVROle.h"

#include "platform/automation/IApp.h"
#include "platform/automation/OleTypes.h"

using namespace wex::automation;

TKVROle *OleClient = nullptr;

const QStringList ProgramEnvFieldNames{QStringLiteral("SymbolDir"),  QStringLiteral("CurSymbolDir"),
                                       QStringLiteral("ProjectDir"), QStringLiteral("CurProjectDir"),
                                       QStringLiteral("SysDir"),     QStringLiteral("HomeDir")};

namespace
{

OleArg inInt(int v)
{
    return OleArg::in(OleValue::fromInt(v));
}

OleArg inStr(const QString &s)
{
    return OleArg::in(OleValue::fromString(s));
}

OleArg varInt(int v)
{
    return OleArg::out(OleValue::fromInt(v));
}

OleArg outStr()
{
    return OleArg::out(OleValue::fromString(QString()));
}

OleArg outVariant()
{
    return OleArg::out(OleValue());
}

} // namespace

TKVROle::TKVROle()
{
    ConnectConfiguredServer(OleInterface);
}

TKVROle::TKVROle(const QString &AServerFilename, int AServerType)
{
    ConnectServerFile(AServerFilename, AServerType, OleInterface);
}

TKVROle::TKVROle(IAppRef AInterface) : OleInterface(std::move(AInterface)) {}

TKVROle::~TKVROle() = default;

void TKVROle::SetCallTimeout(int ms)
{
    if (OleInterface)
        OleInterface->setTimeout(ms);
}

void TKVROle::Call(int position, QList<OleArg> &args)
{
    if (!OleInterface)
        throw EOleSysError(SysErrorMessage(RPC_S_SERVER_UNAVAILABLE), RPC_S_SERVER_UNAVAILABLE);
    QString description;
    const HRESULT status = OleInterface->invoke(position, args, &description);
    if (status < 0)
        throw EOleException(description.isEmpty() ? SysErrorMessage(status) : description, status);
}

namespace
{

// Two parallel arrays are read with the bounds of the first; a shorter second one gives empty
// values instead of reading past its end.
void readParallelArrays(const OleValue &names, const OleValue &values, QStringList &Defs, QStringList &Data)
{
    Defs.clear();
    Data.clear();
    if (!names.isArray())
        return;
    for (qsizetype k = 0; k < names.elements.size(); ++k) {
        Defs.append(names.elements[k].toString());
        const qsizetype v = names.lowerBound + k - values.lowerBound;
        Data.append(values.isArray() && v >= 0 && v < values.elements.size() ? values.elements[v].toString()
                                                                             : QString());
    }
}

} // namespace

void TKVROle::GetProjectData(QStringList &Defs, QStringList &Data)
{
    QList<OleArg> a{outVariant(), outVariant()};
    Call(iapp::GetProjectData, a);
    readParallelArrays(a[0].value, a[1].value, Defs, Data);
}

void TKVROle::SetProjectData(const QStringList &Data)
{
    QList<OleArg> a{OleArg::in(OleValue::fromStringList(Data))};
    Call(iapp::SetProjectData, a);
}

void TKVROle::UpdateList(int AListType)
{
    QList<OleArg> a{inInt(AListType)};
    Call(iapp::UpdateList, a);
}

void TKVROle::NewPage(int APageNo)
{
    QList<OleArg> a{inInt(APageNo)};
    Call(iapp::NewPage, a);
}

void TKVROle::SetPageFunction(int APageNo, int AFunction)
{
    QList<OleArg> a{inInt(APageNo), inInt(AFunction)};
    Call(iapp::SetPageFunction, a);
}

int TKVROle::GetPageCount()
{
    QList<OleArg> a{varInt(0)};
    Call(iapp::GetPageCount, a);
    return a[0].value.toInt();
}

int TKVROle::PlaceSymbol(const QString &ASymbolName, int APageNo, int AX, int AY, int AZ, int ALayer)
{
    QList<OleArg> a{inStr(ASymbolName), inInt(APageNo), inInt(AX), inInt(AY),
                    inInt(AZ),          inInt(ALayer),  varInt(0)};
    Call(iapp::PlaceSymbol, a);
    return a[6].value.toInt();
}

int TKVROle::GetSymbolHandle(int APageNo, int SymbolIndex)
{
    QList<OleArg> a{inInt(APageNo), inInt(SymbolIndex), varInt(0)};
    Call(iapp::GetSymbolHandle, a);
    return a[2].value.toInt();
}

void TKVROle::RemoveSymbol(int APageNo, int ASymbolHandle)
{
    QList<OleArg> a{inInt(APageNo), inInt(ASymbolHandle)};
    Call(iapp::RemoveSymbol, a);
}

void TKVROle::SetSymbolText(int APageNo, int ASymbolHandle, const QString &AName, const QString &ATypeText,
                            const QString &AArticle, const QString &AFunctionText)
{
    QList<OleArg> a{inInt(APageNo),   inInt(ASymbolHandle), inStr(AName),
                    inStr(ATypeText), inStr(AArticle),      inStr(AFunctionText)};
    Call(iapp::SetSymbolText, a);
}

void TKVROle::GetSymbolText(int APageNo, int ASymbolHandle, QString &AName, QString &ATypeText,
                            QString &AArticle, QString &AFunctionText)
{
    QList<OleArg> a{inInt(APageNo), inInt(ASymbolHandle), outStr(), outStr(), outStr(), outStr()};
    Call(iapp::GetSymbolText, a);
    AName = a[2].value.toString();
    ATypeText = a[3].value.toString();
    AArticle = a[4].value.toString();
    AFunctionText = a[5].value.toString();
}

void TKVROle::GetSymbolBox(int APageNo, int ASymbolHandle, bool ABlankTexts, int &X1, int &Y1, int &X2,
                           int &Y2)
{
    QList<OleArg> a{inInt(APageNo), inInt(ASymbolHandle), OleArg::in(OleValue::fromBool32(ABlankTexts)),
                    varInt(X1),     varInt(Y1),           varInt(X2),
                    varInt(Y2)};
    Call(iapp::GetSymbolBox, a);
    X1 = a[3].value.toInt();
    Y1 = a[4].value.toInt();
    X2 = a[5].value.toInt();
    Y2 = a[6].value.toInt();
}

void TKVROle::MoveSymbol(int APageNo, int ASymbolHandle, int NewPage, int AX, int AY, int AZ, int ALayer)
{
    QList<OleArg> a{inInt(APageNo), inInt(ASymbolHandle), inInt(NewPage), inInt(AX), inInt(AY),
                    inInt(AZ),      inInt(ALayer)};
    Call(iapp::MoveSymbol, a);
}

void TKVROle::GetSymbolPos(int APageNo, int ASymbolHandle, int &AX, int &AY, int &AZ, int &ALayer)
{
    QList<OleArg> a{inInt(APageNo), inInt(ASymbolHandle), varInt(AX), varInt(AY), varInt(AZ), varInt(ALayer)};
    Call(iapp::GetSymbolPos, a);
    AX = a[2].value.toInt();
    AY = a[3].value.toInt();
    AZ = a[4].value.toInt();
    ALayer = a[5].value.toInt();
}

void TKVROle::UpdateDrawing()
{
    QList<OleArg> a;
    Call(iapp::UpdateDrawing, a);
}

int TKVROle::GetSymbolConnectionCount(int APageNo, int ASymbolHandle)
{
    QList<OleArg> a{inInt(APageNo), inInt(ASymbolHandle), varInt(0)};
    Call(iapp::GetSymbolConnectionCount, a);
    return a[2].value.toInt();
}

int TKVROle::GetSymbolDataFieldCount(int APageNo, int ASymbolHandle)
{
    QList<OleArg> a{inInt(APageNo), inInt(ASymbolHandle), varInt(0)};
    Call(iapp::GetSymbolDataFieldCount, a);
    return a[2].value.toInt();
}

void TKVROle::GetSymbolDataField(int APageNo, int ASymbolHandle, int FieldIndex, QString &AName,
                                 QString &AText)
{
    QList<OleArg> a{inInt(APageNo), inInt(ASymbolHandle), inInt(FieldIndex), outStr(), outStr()};
    Call(iapp::GetSymbolDataField, a);
    AName = a[3].value.toString();
    AText = a[4].value.toString();
}

void TKVROle::SetSymbolDataField(int APageNo, int ASymbolHandle, int FieldIndex, const QString &AText)
{
    QList<OleArg> a{inInt(APageNo), inInt(ASymbolHandle), inInt(FieldIndex), inStr(AText)};
    Call(iapp::SetSymbolDataField, a);
}

void TKVROle::SetSymbolConnectionText(int APageNo, int ASymbolHandle, int ConnectionIndex,
                                      const QString &Name, const QString &FunctionText,
                                      const QString &LabelText, const QString &Description)
{
    QList<OleArg> a{inInt(APageNo),      inInt(ASymbolHandle), inInt(ConnectionIndex), inStr(Name),
                    inStr(FunctionText), inStr(LabelText),     inStr(Description)};
    Call(iapp::SetSymbolConnectionText, a);
}

void TKVROle::GetSymbolConnectionText(int APageNo, int ASymbolHandle, int ConnectionIndex, QString &Name,
                                      QString &FunctionText, QString &LabelText, QString &Description)
{
    QList<OleArg> a{
        inInt(APageNo), inInt(ASymbolHandle), inInt(ConnectionIndex), outStr(), outStr(), outStr(), outStr()};
    Call(iapp::GetSymbolConnectionText, a);
    Name = a[3].value.toString();
    FunctionText = a[4].value.toString();
    LabelText = a[5].value.toString();
    Description = a[6].value.toString();
}

bool TKVROle::PlaceHeader(int APageNo, const QString &HeaderFilename)
{
    try {
        QList<OleArg> first{inInt(APageNo), inStr(QString()), OleArg::out(OleValue::fromBool16(false))};
        Call(iapp::PlaceHeader, first);
        QList<OleArg> second{inInt(APageNo), inStr(HeaderFilename), OleArg::out(OleValue::fromBool16(false))};
        Call(iapp::PlaceHeader, second);
        return second[2].value.toBool();
    } catch (const EOleSysError &) {
        return false;
    }
}

QString TKVROle::GetProgramEnv(const QString &EnvField)
{
    QList<OleArg> a{inStr(EnvField), outStr()};
    Call(iapp::GetProgramEnv, a);
    return a[1].value.toString();
}

int TKVROle::GetActiveProject()
{
    QList<OleArg> a{varInt(0)};
    Call(iapp::GetActiveProject, a);
    return a[0].value.toInt();
}

void TKVROle::RemoveLay(int APageNo, int ALayer)
{
    QList<OleArg> a{inInt(APageNo), inInt(ALayer)};
    Call(iapp::RemoveLay, a);
}

void TKVROle::GetApplicationData(QStringList &Data)
{
    QList<OleArg> a{outVariant()};
    Call(iapp::GetApplicationData, a);
    Data = a[0].value.toStringList();
}

void TKVROle::SetApplicationData(const QStringList &Data)
{
    QList<OleArg> a{OleArg::in(OleValue::fromStringList(Data))};
    Call(iapp::SetApplicationData, a);
}

int TKVROle::GetMainWindowHandle()
{
    QList<OleArg> a{varInt(0)};
    Call(iapp::GetMainWindowHandle, a);
    return a[0].value.toInt();
}

QString TKVROle::GetSymbolFileName(int APageNo, int ASymbolHandle)
{
    QList<OleArg> a{inInt(APageNo), inInt(ASymbolHandle), outStr()};
    Call(iapp::GetSymbolFileName, a);
    return a[2].value.toString();
}

void TKVROle::RemovePage(int APageNo)
{
    QList<OleArg> a{inInt(APageNo)};
    Call(iapp::RemovePage, a);
}

void TKVROle::GetPageParms(int PageNo, int &ASize, int &AType, int &AFunction, double &AScale)
{
    QList<OleArg> a{inInt(PageNo), varInt(ASize), varInt(AType), varInt(AFunction),
                    OleArg::out(OleValue::fromDouble(AScale))};
    Call(iapp::GetPageParms, a);
    ASize = a[1].value.toInt();
    AType = a[2].value.toInt();
    AFunction = a[3].value.toInt();
    AScale = a[4].value.toDouble();
}

void TKVROle::SetPageTitle(int PageNo, const QString &ATitle)
{
    QList<OleArg> a{inInt(PageNo), inStr(ATitle)};
    Call(iapp::SetPageTitle, a);
}

void TKVROle::SetPageExclIndexList(int PageNo, bool Excl)
{
    QList<OleArg> a{inInt(PageNo), OleArg::in(OleValue::fromBool16(Excl))};
    Call(iapp::SetPageExclIndexList, a);
}

void TKVROle::GetPageData(int PageNo, QStringList &Defs, QStringList &Data)
{
    QList<OleArg> a{inInt(PageNo), outVariant(), outVariant()};
    Call(iapp::GetPageData, a);
    readParallelArrays(a[1].value, a[2].value, Defs, Data);
}
