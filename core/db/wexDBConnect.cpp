#include "core/db/wexDBConnect.h"

#include "core/NstrList.h"
#include "core/Wexutils.h"
#include "core/db/wexTable.h"
#include "platform/ado/ADODataSet.h"
#include "platform/ado/AdoxCatalog.h"
#include "platform/ado/ConnectionString.h"
#include "platform/ado/JetCompact.h"
#include "platform/ado/ProviderRegistry.h"
#include "platform/ado/SqliteSession.h"
#include "platform/ado/UdlFile.h"
#include "platform/bde/Database.h"
#include "platform/bde/Query.h"
#include "platform/bde/Session.h"
#include "platform/bde/Table.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/Paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QFileInfo>

namespace
{

using Pair = ado::ConnectionPart;

// The pairs of a connection string that have a value, where they stand in the text.
QList<Pair> splitPairs(const QString &text)
{
    QList<Pair> pairs = ado::splitConnectionString(text);
    pairs.removeIf([](const Pair &p) { return !p.hasValue; });
    return pairs;
}

// The first pair whose key, with its "=", ends in key (given in upper case with "=" when
// upperKey): so "PASSWORD=" also finds "Jet OLEDB:Database Password", as the rule wants, but a
// key written inside a quoted value is never found.
const Pair *findPair(const QList<Pair> &pairs, const QString &key, bool caseSensitive)
{
    for (const Pair &p : pairs) {
        const QString k = p.key + u'=';
        if (caseSensitive ? k.endsWith(key) : k.toUpper().endsWith(key.toUpper()))
            return &p;
    }
    return nullptr;
}

QString valueOf(const QString &text, const QString &key, int maxLen = 255)
{
    const QList<Pair> pairs = splitPairs(text);
    const Pair *p = findPair(pairs, key, false);
    return p ? p->value.left(maxLen) : QString();
}

bool startsWithFileName(const QString &s)
{
    return s.left(10).compare(u"FILE NAME="_qs, Qt::CaseInsensitive) == 0;
}

QString udlNameOf(const QString &connStr)
{
    const QString rest = connStr.mid(10);
    const QList<Pair> pairs = splitPairs(u"X="_qs + rest);
    return (pairs.isEmpty() ? rest : pairs.first().value).left(260);
}

std::unique_ptr<TNameStringList> &providerList()
{
    static std::unique_ptr<TNameStringList> list;
    return list;
}

QString lastProvider(const QString &upperText)
{
    LoadProviderNames(false);
    QString found;
    const TNameStringList *list = providerList().get();
    for (int i = 0; i < list->Count(); ++i)
        if (list->Strings(i).toUpper().contains(upperText))
            found = list->Strings(i);
    return found;
}

// Restores the session's configuration mode on every way out.
class ConfigModeScope
{
public:
    explicit ConfigModeScope(bde::TConfigMode mode) : saved_(bde::Session().ConfigMode())
    {
        bde::Session().SetConfigMode(mode);
    }
    ~ConfigModeScope() { bde::Session().SetConfigMode(saved_); }
    void set(bde::TConfigMode mode) { bde::Session().SetConfigMode(mode); }

private:
    bde::TConfigMode saved_;
};

void setPrivateFolder()
{
    try {
        bde::Session().SetPrivateDir(QDir::tempPath());
    } catch (...) {
        // the folder stays as it was
    }
}

QString smallestFree(const QString &prefix, const QStringList &taken)
{
    for (quint16 n = 0;; ++n) {
        const QString name = prefix + QString::number(n);
        if (!taken.contains(name, Qt::CaseInsensitive))
            return name;
        if (n == 0xFFFF)
            return name;
    }
}

QString folderOf(const QString &fileName)
{
    return GetFileNamePart(4, fileName);
}

QString fileNameOf(const QString &fileName)
{
    return GetFileNamePart(2, fileName);
}

// The extension of a file name replaced by ".IDB" (appended when it has none); a set-up file
// that exists in another case of its name is taken in its own spelling.
QString withIdbExtension(const QString &path)
{
    const int slash = int(path.lastIndexOf(u'/'));
    const int dot = int(path.lastIndexOf(u'.'));
    const QString name = dot > slash ? path.left(dot) + u".IDB"_qs : path + u".IDB"_qs;
    if (QFileInfo::exists(name))
        return name;
    const QString found = rtl::FindFileNoCase(QFileInfo(name).path(), name.mid(slash + 1));
    return found.isEmpty() ? name : name.left(slash + 1) + QFileInfo(found).fileName();
}

// The data folder holds the set-up files of tables from many folders under their bare names;
// this file there records which table each of them belongs to.
const QString kIdbOwnersFile = u"IDBOWNER.INI"_qs;
const QString kIdbOwnersSection = u"Owners"_qs;

// The same table's set-up file: the same folder, the name in any case.
bool sameSetupFile(const QString &a, const QString &b)
{
    const QFileInfo fa(a), fb(b);
    return QDir::cleanPath(fa.absolutePath()) == QDir::cleanPath(fb.absolutePath()) &&
           fa.fileName().compare(fb.fileName(), Qt::CaseInsensitive) == 0;
}

// The data-folder set-up file of the table whose own set-up file (beside the data) is fallback.
// The bare name belongs to the first table that asked for it; a table of the same name from
// another folder gets a name of its own (the bare name and a mark of its folder), so that it
// never reads or changes another table's set-up.
QString homeSetupFile(const QString &home, const QString &result, const QString &fallback)
{
    const QString key = QFileInfo(result).fileName();
    QString owner;
    try {
        rtl::IniFile owners(JoinPath(home, kIdbOwnersFile));
        owner = owners.ReadString(kIdbOwnersSection, key, QString());
        if (owner.isEmpty()) {
            owners.WriteString(kIdbOwnersSection, key, QFileInfo(fallback).absoluteFilePath());
            return result;
        }
    } catch (const std::exception &) {
        // a data folder that cannot be written: the set-up files there cannot be either
        return result;
    }
    if (sameSetupFile(owner, fallback))
        return result;
    const QFileInfo own(fallback);
    const QByteArray mark = QCryptographicHash::hash(
        (QDir::cleanPath(own.absolutePath()) + u'/' + own.fileName().toUpper()).toUtf8(), QCryptographicHash::Md5);
    const QFileInfo r(result);
    return withIdbExtension(JoinPath(home, r.completeBaseName() + u'_' + QString::fromLatin1(mark.toHex().left(8)) +
                                               u'.' + r.suffix()));
}

} // namespace

// ---------------------------------------------------------------- provider list and strings

TNameStringList *ProviderNames()
{
    LoadProviderNames(false);
    return providerList().get();
}

void LoadProviderNames(bool Refresh)
{
    auto &list = providerList();
    if (list && !Refresh)
        return;
    if (!list)
        list = std::make_unique<TNameStringList>();
    list->Clear();
    list->AddStrings(ado::ProviderRegistry::providerNames());
    list->Sort();
}

QString JetProviderString()
{
    const QString p = lastProvider(u"MICROSOFT.JET.OLEDB"_qs);
    return p.isEmpty() ? QString() : u"Provider="_qs + p;
}

QString AceProviderString()
{
    const QString p = lastProvider(u"MICROSOFT.ACE.OLEDB"_qs);
    return p.isEmpty() ? QString() : u"Provider="_qs + p;
}

QString GetConnectStringValue(const QString &ConnStr, const QString &Key)
{
    QString text = ConnStr;
    if (startsWithFileName(ConnStr)) {
        try {
            text = LoadUdlConnectionString(udlNameOf(ConnStr));
        } catch (...) {
            return QString();
        }
    }
    return valueOf(text, Key);
}

QString SetConnectStringValue(const QString &ConnStr, const QString &Key, const QString &Value)
{
    try {
        const QList<Pair> pairs = splitPairs(ConnStr);
        const QString quoted = ado::quoteConnectionValue(Value);
        if (const Pair *p = findPair(pairs, Key + u'=', true))
            return ConnStr.left(p->valueStart) + quoted + ConnStr.mid(p->valueEnd);
        if (ConnStr.endsWith(u';'))
            return ConnStr + Key + u'=' + quoted;
        return ConnStr + u';' + Key + u'=' + quoted;
    } catch (...) {
        return ConnStr;
    }
}

QString LoadUdlConnectionString(const QString &UdlFileName)
{
    return ado::LoadStringFromStorage(UdlFileName);
}

void SaveUdlConnectionString(const QString &UdlFileName, const QString &ConnStr)
{
    ado::WriteStringToStorage(UdlFileName, ConnStr);
}

// ---------------------------------------------------------------- connection services

bool IsBDEInstalled()
{
    try {
        // the table engine is built in; it counts as there when its session can be used
        (void)bde::Session().Active();
        return true;
    } catch (...) {
        return false;
    }
}

bool BDEInstalled = IsBDEInstalled();

TwexDBConnectionType ConnectionTypeFromFileName(const QString &FileName)
{
    const QString ext = GetFileNamePart(1, FileName).toUpper();
    if (ext == u".DBF"_qs)
        return ctdBase;
    if (ext == u".DB"_qs)
        return ctParadox;
    if (ext == u".MDB"_qs || ext == u".MDE"_qs)
        return ctAccess;
    if (ext == u".ACCDB"_qs)
        return ctAccess2007;
    if (ext == u".UDL"_qs)
        return ctUDL;
    if (ext == u".XLS"_qs)
        return ctExcel;
    if (ext == u".XLSX"_qs)
        return ctExcel2007;
    return ctUnknown;
}

QString ExtractDBPart(const QString &DBAndTable, const QString &Sep)
{
    const QString sep = Sep.isEmpty() ? u";"_qs : Sep;
    const int p = int(DBAndTable.indexOf(sep));
    if (p <= 0)
        return DBAndTable;
    return DBAndTable.left(p);
}

QString ExtractTablePart(const QString &DBAndTable, const QString &Sep)
{
    const QString sep = Sep.isEmpty() ? u";"_qs : Sep;
    const int p = int(DBAndTable.indexOf(sep.left(1)));
    if (p < 0)
        return QString();
    return DBAndTable.mid(p + 1);
}

namespace
{

// Compacts FileName into DestName, or in place through a new temporary file; the original is
// replaced in one rename once the copy is complete.
bool compactFile(const QString &FileName, const QString &DestName, const QString &tempPattern,
                 const std::function<void(const QString &target)> &compact)
{
    if (!QFileInfo::exists(FileName))
        throw db::EDatabaseError(u"ERROR: \"%1\" doesn't exists"_qs.arg(FileName));
    if (!DestName.isEmpty() && QFileInfo::exists(DestName))
        throw db::EDatabaseError(u"ERROR: Destination file \"%1\" exist"_qs.arg(DestName));
    QString target = DestName;
    const bool inPlace = DestName.isEmpty();
    if (inPlace) {
        const QString folder = folderOf(QFileInfo(FileName).absoluteFilePath());
        for (int i = 0; i <= 100 && target.isEmpty(); ++i) {
            const QString candidate = JoinPath(folder, tempPattern.arg(i));
            if (!QFileInfo::exists(candidate))
                target = candidate;
        }
        if (target.isEmpty()) {
            // every temporary name is taken: none of them is overwritten
            wex::gui::showPlainMessage(u"No free temporary file name beside \"%1\"."_qs.arg(FileName));
            return false;
        }
    }
    try {
        compact(target);
        if (inPlace) {
            QString error;
            if (!rtl::RenameFile(target, FileName, &error)) {
                rtl::DeleteFile(target);
                wex::gui::showPlainMessage(error);
                return false;
            }
        }
        return true;
    } catch (const std::exception &e) {
        if (inPlace)
            rtl::DeleteFile(target);
        wex::gui::showPlainMessage(rtl::ExceptionMessage(e));
        return false;
    }
}

} // namespace

bool CompactAccessDatabase(const QString &FileName, const QString &DestName, int JetEngineType)
{
    return compactFile(FileName, DestName, u"temp%1.mdb"_qs, [&](const QString &target) {
        const QString source =
            JetProviderString() + u";Data Source="_qs + ado::quoteConnectionValue(FileName);
        QString dest = JetProviderString() + u";Data Source="_qs + ado::quoteConnectionValue(target);
        if (JetEngineType != 0)
            dest += u";Jet OLEDB:Engine Type=%1"_qs.arg(JetEngineType);
        ado::CompactDatabase(source, dest);
    });
}

bool CompactAccess2007Database(const QString &FileName, const QString &DestName)
{
    return compactFile(FileName, DestName, u"temp%1.accdb"_qs,
                       [&](const QString &target) { ado::CompactDatabaseFile(FileName, target); });
}

QString FieldTypeName(db::TFieldType FieldType)
{
    static const char *const names[] = {
        "Unknown",    "String",     "SmallInt", "Integer",     "Word",      "Boolean",
        "Float",      "Currency",   "BCD",      "Date",        "Time",      "DateTime",
        "Bytes",      "VarBytes",   "AutoInc",  "Blob",        "Memo",      "Graphic",
        "FmtMemo",    "ParadoxOLE", "DBaseOLE", "TypedBinary", "Cursor",    "FixedChar",
        "WideString", "LargeInt",   "ADT",      "Array",       "Reference", "DataSet",
        "OraBlob",    "OraClob",    "Variant",  "Interface",   "IDispatch", "Guid"};
    const int i = int(FieldType);
    if (i < 0 || i >= int(std::size(names)))
        return u"Unknown"_qs;
    return QString::fromLatin1(names[i]);
}

// ---------------------------------------------------------------- TwexDBConnection

TwexDBConnection::TwexDBConnection(QObject *AOwner, const QString &AConnectString,
                                   TwexDBConnectionType AConnectType, bool ReadOnly)
    : fOwner(AOwner), fConnectString(AConnectString)
{
    TwexDBConnectionType type = AConnectType;
    if (type == ctUnknown) {
        const QString ext = GetFileNamePart(1, AConnectString).toLower();
        if (ext == u".udl"_qs)
            type = ctUDL;
        else if (ext == u".mdb"_qs || ext == u".mde"_qs)
            type = ctAccess;
        else if (ext == u".accdb"_qs)
            type = ctAccess2007;
        else if (ext == u".xls"_qs)
            type = ctExcel;
        else if (ext == u".xlsx"_qs)
            type = ctExcel2007;
        else if (ext == u".dbf"_qs)
            type = ctdBase;
        else if (ext == u".db"_qs)
            type = ctParadox;
    }
    fConnectionType = type;
    const QString file = ado::quoteConnectionValue(AConnectString);
    switch (type) {
    case ctAccess:
    case ctAccess2007: {
        const QString p =
            lastProvider(type == ctAccess ? u"MICROSOFT.JET.OLEDB"_qs : u"MICROSOFT.ACE.OLEDB"_qs);
        BuildADO((p.isEmpty() ? QString() : u"Provider="_qs + p) + u";DATA SOURCE="_qs + file);
        fDriverName = p;
        fADOConnection->LoginPrompt = false;
        fStartQuote = fStartFieldQuote = u'[';
        fEndQuote = fEndFieldQuote = u']';
        break;
    }
    case ctUDL: {
        const QString cs = LoadUdlConnectionString(AConnectString);
        BuildADO(cs);
        fADOConnection->LoginPrompt = cs.contains(u"User ID="_qs);
        fDriverName = GetConnectStringValue(cs, u"PROVIDER="_qs);
        if (isSQLOLEDB()) {
            FSQLTrueValue = rtl::Variant(1);
            FSQLFalseValue = rtl::Variant(0);
        }
        break;
    }
    case ctADOConnectString:
        BuildADO(AConnectString);
        try {
            fADOConnection->SetConnectionString(WithDataLinkFile(AConnectString));
        } catch (...) {
            // a data-link file that cannot be read fails the open, not the construction
        }
        fDriverName = GetConnectStringValue(AConnectString, u"PROVIDER="_qs);
        break;
    case ctExcel:
    case ctExcelImp:
    case ctExcel2007:
    case ctExcel2007imp: {
        const bool ace = type == ctExcel2007 || type == ctExcel2007imp;
        const QString p = lastProvider(ace ? u"MICROSOFT.ACE.OLEDB"_qs : u"MICROSOFT.JET.OLEDB"_qs);
        QString props;
        switch (type) {
        case ctExcel:
            props = u"Excel 8.0;"_qs;
            break;
        case ctExcelImp:
            props = u"Excel 8.0; IMEX=1; HDR=No;"_qs;
            break;
        case ctExcel2007:
            props = u"Excel 12.0;"_qs;
            break;
        default:
            props = u"Excel 12.0; IMEX=1; HDR=No;"_qs;
            break;
        }
        BuildADO(u"Provider="_qs + p + u";Data Source="_qs + file + u";Extended Properties=\""_qs + props +
                 u'"');
        fDriverName = p;
        fStartQuote = fStartFieldQuote = u'[';
        fEndQuote = fEndFieldQuote = u']';
        fADOConnection->LoginPrompt = false;
        fADOConnection->SetMode(cmReadWrite);
        break;
    }
    case ctBDEAlias:
        BuildBDEAlias(AConnectString);
        break;
    case ctBDEFile:
    case ctdBase:
    case ctParadox:
        BuildBDEFile(AConnectString);
        break;
    case ctUnknown:
        break;
    }
    if (ReadOnly && fADOConnection)
        fADOConnection->SetMode(cmRead);
}

TwexDBConnection::~TwexDBConnection()
{
    try {
        Close();
    } catch (...) {
    }
}

// ADO reads a "File Name" key's data-link file and takes the string's other keys over it; the
// engine connection is given the result.
QString TwexDBConnection::WithDataLinkFile(const QString &ConnectionString)
{
    const ado::ConnectionString given = ado::ConnectionString::parse(ConnectionString);
    if (!given.contains(u"File Name"_qs))
        return ConnectionString;
    ado::ConnectionString merged =
        ado::ConnectionString::parse(LoadUdlConnectionString(given.value(u"File Name"_qs)));
    for (const auto &item : given.items())
        if (item.first.compare(u"File Name"_qs, Qt::CaseInsensitive) != 0)
            merged.set(item.first, item.second);
    return merged.toString();
}

void TwexDBConnection::BuildADO(const QString &ConnectionString)
{
    fADOConnection = std::make_unique<TADOConnection>();
    fADOConnection->SetConnectionString(ConnectionString);
    fDBEngine = engADO;
}

void TwexDBConnection::BuildBDEAlias(const QString &Alias)
{
    fDBEngine = engBDE;
    ConfigModeScope mode(bde::cfmPersistent);
    setPrivateFolder();
    QStringList names;
    bde::Session().GetDatabaseNames(names);
    auto database = std::make_unique<bde::TDatabase>(&bde::Session());
    database->SetDatabaseName(smallestFree(u"WeXDB"_qs, names));
    database->SetAliasName(Alias);
    fDriverName = bde::Session().GetAliasDriverName(Alias);
    fBDEDatabase = std::move(database);
    if (fDriverName == u"MSACCESS"_qs) {
        fSQLWildCat = u"*"_qs;
        fStartQuote = fStartFieldQuote = u'[';
        fEndQuote = fEndFieldQuote = u']';
    } else if (fDriverName == u"MSSQL"_qs) {
        fStartQuote = fStartFieldQuote = u'[';
        fEndQuote = fEndFieldQuote = u']';
        FSQLTrueValue = rtl::Variant(1);
        FSQLFalseValue = rtl::Variant(0);
    } else if (fDriverName == u"STANDARD"_qs) {
        fStartQuote = fEndQuote = u'"';
    }
}

void TwexDBConnection::BuildBDEFile(const QString &FileName)
{
    fDBEngine = engBDE;
    ConfigModeScope mode(bde::cmAll);
    setPrivateFolder();
    fStartQuote = fEndQuote = u'"';
    QStringList aliases;
    bde::Session().GetAliasNames(aliases);
    const QString alias = smallestFree(u"WeXAlias"_qs, aliases);
    mode.set(bde::cfmSession);
    const bool paradox = fConnectionType == ctParadox || GetFileNamePart(1, FileName).toUpper() == u".DB"_qs;
    const QString absolute = QFileInfo(FileName).absoluteFilePath();
    bde::Session().AddStandardAlias(alias, QDir::cleanPath(QFileInfo(absolute).absolutePath()),
                                    paradox ? u"Paradox"_qs : u"DBASE"_qs);
    fDriverName = bde::Session().GetAliasDriverName(alias);
    QStringList names;
    bde::Session().GetDatabaseNames(names);
    auto database = std::make_unique<bde::TDatabase>(&bde::Session());
    database->SetDatabaseName(smallestFree(u"WeXDB"_qs, names));
    database->SetAliasName(alias);
    fBDEDatabase = std::move(database);
    fTableName = fileNameOf(FileName);
}

void TwexDBConnection::ApplyUdlQuotes()
{
    if (fConnectionType != ctUDL || !fADOConnection)
        return;
    const QString provider = fADOConnection->Provider();
    if (provider.contains(u"SQLOLEDB"_qs)) {
        // "SQLOLEDB" is served by whichever ODBC driver the setting names: SQL Server takes
        // brackets, any other server only the quote its driver reports.
        const ado::Session *session = fADOConnection->Session();
        if (!session)
            return;
        QString quote = session->identifierQuote().trimmed();
        if (session->dbmsName().contains(u"SQL Server"_qs, Qt::CaseInsensitive))
            quote = u"["_qs;
        if (quote == u"["_qs) {
            fStartQuote = fStartFieldQuote = u'[';
            fEndQuote = fEndFieldQuote = u']';
        } else if (quote.size() == 1) {
            fStartQuote = fStartFieldQuote = fEndQuote = fEndFieldQuote = quote.at(0);
        } else {
            fStartQuote = fStartFieldQuote = fEndQuote = fEndFieldQuote = QChar();
        }
    } else if (provider.contains(u"Microsoft.Jet.OLEDB"_qs)) {
        fStartQuote = fStartFieldQuote = u'[';
        fEndQuote = fEndFieldQuote = u']';
    }
}

void TwexDBConnection::ReadDataLinkFile()
{
    if (fConnectionType == ctADOConnectString && fADOConnection && !fADOConnection->Connected())
        fADOConnection->SetConnectionString(WithDataLinkFile(fADOConnection->ConnectionString()));
}

void TwexDBConnection::Open()
{
    if (fADOConnection) {
        if (!fADOConnection->Connected()) {
            ReadDataLinkFile();
            fADOConnection->Open();
            ApplyUdlQuotes();
        }
    } else if (fBDEDatabase) {
        if (!fBDEDatabase->Connected())
            fBDEDatabase->Open();
    }
}

void TwexDBConnection::Open(const QString &UserName, const QString &Password)
{
    if (!fADOConnection && !fBDEDatabase)
        return;
    FUserName = UserName;
    FPassword = Password;
    if (fADOConnection) {
        ReadDataLinkFile();
        fADOConnection->Open(UserName, Password);
        ApplyUdlQuotes();
        return;
    }
    if (fConnectionType == ctBDEAlias) {
        auto setParam = [this](const QString &name, const QString &value) {
            QStringList &params = fBDEDatabase->Params();
            for (QString &line : params)
                if (line.section(u'=', 0, 0).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
                    line = name + u'=' + value;
                    return;
                }
            params << name + u'=' + value;
        };
        setParam(u"USER NAME"_qs, UserName);
        setParam(u"PASSWORD"_qs, Password);
    }
    fBDEDatabase->Open();
}

void TwexDBConnection::Close()
{
    if (fADOConnection && fADOConnection->Connected())
        fADOConnection->Close();
    if (fBDEDatabase && fBDEDatabase->Connected())
        fBDEDatabase->Close();
    ForgetReadOnlyRetry();
}

void TwexDBConnection::ForgetReadOnlyRetry()
{
    if (!fReadOnlyRetry || !fBDEDatabase)
        return;
    fReadOnlyRetry = false;
    fBDEDatabase->Params().removeAll(u"OPEN MODE=READ ONLY"_qs);
}

bool TwexDBConnection::Connected() const
{
    if (fADOConnection)
        return fADOConnection->Connected();
    if (fBDEDatabase)
        return fBDEDatabase->Connected();
    return false;
}

bool TwexDBConnection::CheckConnection(bool &IsReconnected, const std::exception *AException)
{
    bool result = Connected();
    IsReconnected = false;
    if (!isSQLOLEDB())
        return result;
    bool lost = false;
    if (const auto *ole = dynamic_cast<const EOleException *>(AException)) {
        lost = ole->ErrorCode() == ado::E_FAIL_;
    } else {
        const TADOErrors &errors = fADOConnection->Errors();
        lost = errors.Count() > 0 && errors[0].NativeError() == ado::NativeLostConnection &&
               errors[0].Number() == ado::E_FAIL_;
    }
    if (!lost)
        return result;
    if (FOnLostConnection) {
        FOnLostConnection(this, IsReconnected);
        return Connected();
    }
    Close();
    if (RequireUserID())
        Open(FUserName, FPassword);
    else
        Open();
    IsReconnected = true;
    return Connected();
}

bool TwexDBConnection::LoginPrompt() const
{
    if (fADOConnection)
        return fADOConnection->LoginPrompt;
    if (fBDEDatabase)
        return fBDEDatabase->LoginPrompt;
    return false;
}

void TwexDBConnection::SetLoginPrompt(bool Value)
{
    if (fADOConnection)
        fADOConnection->LoginPrompt = Value;
    else if (fBDEDatabase)
        fBDEDatabase->LoginPrompt = Value;
}

bool TwexDBConnection::RequireUserID() const
{
    switch (fConnectionType) {
    case ctAccess:
    case ctAccess2007:
        return false;
    case ctUDL:
    case ctADOConnectString: {
        const QString cs = fADOConnection ? fADOConnection->ConnectionString() : QString();
        if (GetConnectStringValue(cs, u"PERSIST SECURITY INFO="_qs)
                .compare(u"TRUE"_qs, Qt::CaseInsensitive) == 0)
            return false;
        if (!GetConnectStringValue(cs, u"INTEGRATED SECURITY="_qs).isEmpty())
            return false;
        for (const QString &p : {u"MSDAOSP"_qs, u"Microsoft.Jet.OLEDB"_qs, u"Microsoft.ACE.OLEDB"_qs})
            if (fDriverName.contains(p))
                return false;
        return true;
    }
    case ctBDEAlias: {
        const QString d = fDriverName.toUpper();
        for (const QString &p : {u"STANDARD"_qs, u"DBASE"_qs, u"PARADOX"_qs, u"FOXPRO"_qs, u"ACCESS"_qs})
            if (d.contains(p))
                return false;
        return true;
    }
    case ctBDEFile:
    case ctUnknown:
        return true;
    default:
        return false;
    }
}

namespace
{

QString credentialOf(const TwexDBConnection &c, const QString &key)
{
    if (c.ConnectionType() == ctUDL || c.ConnectionType() == ctADOConnectString) {
        QString source = c.ConnectString();
        try {
            if (startsWithFileName(source))
                source = LoadUdlConnectionString(udlNameOf(source));
            else if (c.ConnectionType() == ctUDL)
                source = LoadUdlConnectionString(source);
        } catch (...) {
            return QString();
        }
        return valueOf(source, key);
    }
    if (c.ConnectionType() == ctBDEAlias) {
        QStringList params;
        try {
            bde::Session().GetAliasParams(c.ConnectString(), params);
        } catch (...) {
            return QString();
        }
        const QString name = key.chopped(1);
        for (const QString &line : params)
            if (line.section(u'=', 0, 0).trimmed().compare(name, Qt::CaseInsensitive) == 0)
                return line.section(u'=', 1);
    }
    return QString();
}

} // namespace

QString TwexDBConnection::UserName() const
{
    return credentialOf(*this, fConnectionType == ctBDEAlias ? u"USER NAME="_qs : u"USER ID="_qs);
}

QString TwexDBConnection::PassWord() const
{
    return credentialOf(*this, u"PASSWORD="_qs);
}

QStringList *TwexDBConnection::Params()
{
    return fBDEDatabase ? &fBDEDatabase->Params() : nullptr;
}

bool TwexDBConnection::CanModify() const
{
    if (fADOConnection) {
        try {
            return fADOConnection->Mode() != cmRead;
        } catch (...) {
            return false;
        }
    }
    if (fBDEDatabase) {
        if (fBDEDatabase->AliasName().isEmpty())
            return false;
        return fBDEDatabase->Param(u"OPEN MODE"_qs).trimmed().compare(u"READ ONLY"_qs, Qt::CaseInsensitive) !=
               0;
    }
    return false;
}

TConnectMode TwexDBConnection::ADOConnectionMode() const
{
    return fADOConnection ? fADOConnection->Mode() : cmUnknown;
}

void TwexDBConnection::SetADOConnectionMode(TConnectMode Mode)
{
    if (!fADOConnection)
        return;
    try {
        fADOConnection->SetMode(Mode);
    } catch (...) {
    }
}

QString TwexDBConnection::ADOVersion() const
{
    return fADOConnection ? fADOConnection->Version() : QString();
}

ado::Session *TwexDBConnection::GetConnectionObject() const
{
    return fADOConnection ? fADOConnection->Session() : nullptr;
}

TADOConnection *TwexDBConnection::GETADOConnection() const
{
    return fADOConnection.get();
}

bde::TDatabase *TwexDBConnection::GetBDEDatabase() const
{
    return fBDEDatabase.get();
}

void TwexDBConnection::ExcelImportMode()
{
    if (fConnectionType != ctExcel)
        return;
    if (Connected())
        Close();
    fConnectionType = ctExcelImp;
    const QString p = lastProvider(u"MICROSOFT.JET.OLEDB"_qs);
    fADOConnection->SetConnectionString(u"Provider="_qs + p + u";Data Source="_qs +
                                        ado::quoteConnectionValue(fConnectString) +
                                        u";Extended Properties=\"Excel 8.0; IMEX=1; HDR=No;\""_qs);
    Open();
}

bool TwexDBConnection::isADO() const
{
    return fADOConnection != nullptr;
}

bool TwexDBConnection::isBDE() const
{
    return fBDEDatabase != nullptr;
}

bool TwexDBConnection::isSQLBased() const
{
    if (fBDEDatabase)
        return fBDEDatabase->IsSQLBased();
    return true;
}

bool TwexDBConnection::ProviderTest(const QString &Text) const
{
    if (!fADOConnection)
        return false;
    if (fADOConnection->Connected())
        return fADOConnection->Provider().contains(Text);
    const QString cs = fADOConnection->ConnectionString();
    if (cs.contains(Text))
        return true;
    if (cs.contains(u"File Name"_qs)) {
        QString udl = startsWithFileName(fConnectString) ? udlNameOf(fConnectString) : fConnectString;
        return LoadUdlConnectionString(udl).contains(Text);
    }
    return false;
}

bool TwexDBConnection::isJetOLEDB() const
{
    return ProviderTest(u"Microsoft.Jet.OLEDB"_qs);
}

bool TwexDBConnection::isAceOLEDB() const
{
    return ProviderTest(u"Microsoft.ACE.OLEDB"_qs);
}

bool TwexDBConnection::isSQLOLEDB() const
{
    return ProviderTest(u"SQLOLEDB"_qs);
}

bool TwexDBConnection::isOracleOLEDB() const
{
    return ProviderTest(u"OraOLEDB"_qs);
}

int TwexDBConnection::JetEngineType() const
{
    if (!fADOConnection)
        return 0;
    const QString cs = fADOConnection->ConnectionString();
    const QString upper = cs.toUpper();
    const QString key = u"JET OLEDB:ENGINE TYPE"_qs;
    const int p = int(upper.indexOf(key));
    if (p >= 0) {
        const int eq = int(upper.indexOf(u'=', p + key.size()));
        if (eq < 0)
            return 0;
        int end = int(upper.indexOf(u';', eq + 1));
        if (end < 0)
            end = int(upper.size());
        bool ok = false;
        const int v = cs.mid(eq + 1, end - eq - 1).trimmed().toInt(&ok);
        return ok ? v : 0;
    }
    // not named when opening: the open file tells what it was made as
    auto *session = dynamic_cast<ado::SqliteSession *>(fADOConnection->Session());
    if (!session)
        return 0;
    if (!session->fileName().isEmpty())
        return session->engineType();
    // a real Jet file, copied into memory by its reader, so no lock of ours is on it: its header
    // tells Jet 3 (Access 95/97) from Jet 4
    QFile file(ado::ConnectionString::parse(cs).value(u"Data Source"_qs));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray head = file.read(21);
    if (head.size() < 21 || head.mid(4, 15) != "Standard Jet DB")
        return 0;
    return head[20] == 0 ? 4 : 5;
}

bool TwexDBConnection::SupportOffice2007()
{
    return !AceProviderString().isEmpty();
}

bool TwexDBConnection::isReplicationField(const QString &Value) const
{
    if (!isJetOLEDB())
        return false;
    for (const QString &f : {u"S_GUID"_qs, u"S_ColLineage"_qs, u"S_Generation"_qs, u"S_Lineage"_qs})
        if (Value.compare(f, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

namespace
{
// The closing quote inside a name is written twice, so that a name cannot end its quotes early.
QString doubledQuote(const QString &name, QChar endQuote)
{
    QString out = name;
    return out.replace(endQuote, QString(2, endQuote));
}

// A name that SQL takes without quotes: a letter or "_" first, then letters, digits and "_".
bool isPlainIdentifier(const QString &name)
{
    if (name.isEmpty())
        return true;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        const bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
        if (!letter && !(i > 0 && c >= u'0' && c <= u'9'))
            return false;
    }
    return true;
}

// Words SQL reads as its own (the engine's keywords and those of the Jet dialect): a table of
// such a name breaks a statement unless it is quoted.
bool isReservedWord(const QString &name)
{
    static const QSet<QString> words = [] {
        QSet<QString> s;
        for (const char *w :
             {"ABORT", "ACTION", "ADD", "AFTER", "ALL", "ALTER", "ALWAYS", "ANALYZE", "AND", "ANY", "AS", "ASC",
              "ATTACH", "AUTOINCREMENT", "BEFORE", "BEGIN", "BETWEEN", "BINARY", "BIT", "BOOLEAN", "BY", "BYTE",
              "CASCADE", "CASE", "CAST", "CHAR", "CHARACTER", "CHECK", "COLLATE", "COLUMN", "COMMIT", "CONFLICT",
              "CONSTRAINT", "COUNTER", "CREATE", "CROSS", "CURRENCY", "CURRENT", "CURRENT_DATE", "CURRENT_TIME",
              "CURRENT_TIMESTAMP", "DATABASE", "DATE", "DATETIME", "DEFAULT", "DEFERRABLE", "DEFERRED", "DELETE",
              "DESC", "DETACH", "DISALLOW", "DISTINCT", "DISTINCTROW", "DO", "DOUBLE", "DROP", "EACH", "ELSE", "END",
              "EQV", "ESCAPE", "EXCEPT", "EXCLUDE", "EXCLUSIVE", "EXISTS", "EXPLAIN", "FAIL", "FILTER", "FIRST",
              "FLOAT", "FOLLOWING", "FOR", "FOREIGN", "FROM", "FULL", "GENERATED", "GLOB", "GROUP", "GROUPS",
              "HAVING", "IF", "IGNORE", "IMMEDIATE", "IMP", "IN", "INDEX", "INDEXED", "INITIALLY", "INNER", "INSERT",
              "INSTEAD", "INT", "INTEGER", "INTERSECT", "INTO", "IS", "ISNULL", "JOIN", "KEY", "LAST", "LEFT",
              "LIKE", "LIMIT", "LONG", "MATCH", "MATERIALIZED", "MEMO", "MOD", "NATURAL", "NO", "NOT", "NOTHING",
              "NOTNULL", "NULL", "NULLS", "NUMBER", "NUMERIC", "OF", "OFFSET", "ON", "OR", "ORDER", "OTHERS",
              "OUTER", "OVER", "PARAMETERS", "PARTITION", "PERCENT", "PIVOT", "PLAN", "PRAGMA", "PRECEDING",
              "PRIMARY", "PROCEDURE", "QUERY", "RAISE", "RANGE", "REAL", "RECURSIVE", "REFERENCES", "REGEXP",
              "REINDEX", "RELEASE", "RENAME", "REPLACE", "RESTRICT", "RETURNING", "RIGHT", "ROLLBACK", "ROW",
              "ROWS", "SAVEPOINT", "SELECT", "SET", "SHORT", "SINGLE", "SMALLINT", "SOME", "TABLE", "TEMP",
              "TEMPORARY", "TEXT", "THEN", "TIES", "TIME", "TIMESTAMP", "TO", "TOP", "TRANSACTION", "TRANSFORM",
              "TRIGGER", "UNBOUNDED", "UNION", "UNIQUE", "UPDATE", "USING", "VACUUM", "VALUE", "VALUES", "VARCHAR",
              "VIEW", "VIRTUAL", "WHEN", "WHERE", "WINDOW", "WITH", "WITHOUT", "XOR", "YESNO"})
            s.insert(QString::fromLatin1(w));
        return s;
    }();
    return words.contains(name.toUpper());
}
} // namespace

QString TwexDBConnection::QuoteTableName(const QString &Name) const
{
    if (fStartQuote.isNull() || fEndQuote.isNull())
        return Name;
    if (fStartQuote == u'[') {
        if (Name.contains(u'.')) {
            QString inner = doubledQuote(Name, u']');
            inner.replace(u"."_qs, u"].["_qs);
            return u'[' + inner + u']';
        }
        for (const QChar c : Name)
            if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
                  c == u'_'))
                return u'[' + doubledQuote(Name, u']') + u']';
        return isReservedWord(Name) ? u'[' + Name + u']' : Name;
    }
    return fStartQuote + doubledQuote(Name, fEndQuote) + fEndQuote;
}

QString TwexDBConnection::UnQuoteTableName(const QString &Name) const
{
    if (fStartQuote.isNull() || fEndQuote.isNull() || !fUseQuotes || Name.isEmpty() ||
        Name.at(0) != fStartQuote)
        return Name;
    QString result = Name;
    result.remove(fStartQuote);
    result.remove(fEndQuote);
    return result;
}

QString TwexDBConnection::QuoteFieldName(const QString &Name) const
{
    if (fStartFieldQuote.isNull() || fEndFieldQuote.isNull()) {
        // Local dBase and Paradox tables have no field quotes of their own, but their SQL takes
        // double-quoted names: a name such as "Cust No" would otherwise break the statement.
        if (fBDEDatabase && !isSQLBased() && !isPlainIdentifier(Name))
            return u'"' + doubledQuote(Name, u'"') + u'"';
        return Name;
    }
    return fStartFieldQuote + doubledQuote(Name, fEndFieldQuote) + fEndFieldQuote;
}

QString TwexDBConnection::GetAliasName() const
{
    if (fConnectionType == ctBDEAlias && fBDEDatabase)
        return fBDEDatabase->AliasName();
    return QString();
}

QString TwexDBConnection::GetDBName() const
{
    switch (fConnectionType) {
    case ctAccess:
    case ctAccess2007:
    case ctUDL:
    // a workbook is named by its file, as an Access database is: titles and import pages show it
    case ctExcel:
    case ctExcelImp:
    case ctExcel2007:
    case ctExcel2007imp:
        return fConnectString;
    case ctBDEAlias:
        return GetAliasName();
    case ctBDEFile:
    case ctdBase:
    case ctParadox:
        return folderOf(fConnectString);
    default:
        return QString();
    }
}

QString TwexDBConnection::GetDBAndTableName(const QString &ATableName) const
{
    switch (fConnectionType) {
    case ctAccess:
    case ctAccess2007:
    case ctUDL:
    case ctExcel:
    case ctExcelImp:
    case ctExcel2007:
    case ctExcel2007imp:
        return fConnectString + u';' + ATableName;
    case ctBDEAlias:
        return GetAliasName() + u';' + ATableName;
    case ctBDEFile:
    case ctdBase:
    case ctParadox:
        return JoinPath(folderOf(fConnectString), fileNameOf(ATableName));
    default:
        return QString();
    }
}

QString TwexDBConnection::GetIDBFileName(const QString &aSysDir, const QString &AHomeDir,
                                         const QString &ATableName) const
{
    const bool homeInUse = !AHomeDir.isEmpty() && AHomeDir != aSysDir;
    QString base, folder;
    QString dotless = ATableName;
    dotless.replace(u'.', u'_');
    switch (fConnectionType) {
    case ctAccess:
    case ctAccess2007:
    case ctUDL:
        base = GetFileNamePart(0, fConnectString) + u'_' + dotless;
        folder = folderOf(fConnectString);
        break;
    case ctBDEAlias:
        base = GetAliasName() + u'_' + dotless;
        folder = aSysDir;
        break;
    case ctBDEFile:
    case ctdBase:
    case ctParadox:
        base = fileNameOf(ATableName);
        folder = folderOf(fConnectString);
        break;
    default:
        return QString();
    }
    QString result, fallback;
    if (homeInUse) {
        fallback = withIdbExtension(JoinPath(folder, base));
        result = homeSetupFile(AHomeDir, withIdbExtension(JoinPath(AHomeDir, base)), fallback);
    } else {
        result = withIdbExtension(JoinPath(folder, base));
    }
    if (!fallback.isEmpty() && !QFileInfo::exists(result) && QFileInfo::exists(fallback))
        CopyFileAttr(fallback, result, faArchive); // a failed copy leaves no file, as for a new table
    return result;
}

QString TwexDBConnection::GetIDBSectionName(const QString &ATableName) const
{
    switch (fConnectionType) {
    case ctAccess:
    case ctAccess2007:
    case ctUDL:
        return fileNameOf(fConnectString) + u'_' + fileNameOf(ATableName);
    case ctBDEAlias:
        return GetAliasName() + u'_' + fileNameOf(ATableName);
    case ctBDEFile:
    case ctdBase:
    case ctParadox:
        return fileNameOf(ATableName);
    default:
        return QString();
    }
}

std::unique_ptr<db::TDataSet> TwexDBConnection::CreateTableObj(QObject *) const
{
    if (fBDEDatabase) {
        auto table = std::make_unique<bde::TTable>();
        table->SetDatabaseName(fBDEDatabase->DatabaseName());
        return table;
    }
    if (fADOConnection) {
        auto table = std::make_unique<TADOTable>();
        table->SetConnection(fADOConnection.get());
        if (isJetOLEDB() && !isSQLOLEDB()) {
            table->CursorLocation = clUseServer;
            table->TableDirect = true;
        }
        return table;
    }
    return nullptr;
}

std::unique_ptr<db::TDataSet> TwexDBConnection::CreateQueryObj(QObject *) const
{
    if (fADOConnection) {
        auto query = std::make_unique<TADOQuery>();
        query->SetConnection(fADOConnection.get());
        if (isJetOLEDB() && JetEngineType() == 4)
            query->CursorLocation = clUseServer;
        return query;
    }
    if (fBDEDatabase) {
        auto query = std::make_unique<bde::TQuery>();
        query->SetDatabaseName(fBDEDatabase->DatabaseName());
        return query;
    }
    return nullptr;
}

int TwexDBConnection::BeginTrans()
{
    if (fADOConnection)
        return fADOConnection->BeginTrans();
    if (fBDEDatabase) {
        if (fBDEDatabase->InTransaction())
            return -1;
        fBDEDatabase->StartTransaction();
        return 0;
    }
    return 0;
}

void TwexDBConnection::CommitTrans()
{
    if (fADOConnection && fADOConnection->Connected() && fADOConnection->InTransaction())
        fADOConnection->CommitTrans();
    else if (fBDEDatabase && fBDEDatabase->InTransaction())
        fBDEDatabase->Commit();
}

void TwexDBConnection::RollBackTrans()
{
    if (fADOConnection && fADOConnection->Connected() && fADOConnection->InTransaction())
        fADOConnection->RollbackTrans();
    else if (fBDEDatabase && fBDEDatabase->InTransaction())
        fBDEDatabase->Rollback();
}

// ---------------------------------------------------------------- schema services

int TwexDBConnection::GetTableNames(QStringList &TableNames)
{
    TableNames.clear();
    if (!Connected())
        return 0;
    if (fADOConnection) {
        GetTableNamesEx(TableNames, false);
        if (TableNames.isEmpty()) {
            adox::Catalog catalog(fADOConnection.get());
            for (const adox::Table &t : catalog.Tables())
                TableNames << t.Name;
        }
    } else if (fBDEDatabase) {
        QString pattern;
        if (fConnectionType == ctdBase)
            pattern = u"*.dbf"_qs;
        else if (fConnectionType == ctParadox)
            pattern = u"*.db"_qs;
        const bool sqlBased = fBDEDatabase->IsSQLBased();
        bde::Session().GetTableNames(fBDEDatabase->DatabaseName(), sqlBased ? QString() : pattern, !sqlBased,
                                     false, TableNames);
    }
    return int(TableNames.size());
}

void TwexDBConnection::GetTableNamesEx(QStringList &List, bool SystemTables)
{
    if (!fADOConnection || !Connected())
        return;
    TADODataSet schema;
    fADOConnection->OpenSchema(siTables, {}, &schema);
    List.clear();
    db::TField *nameField = schema.FieldByName(u"TABLE_NAME"_qs);
    db::TField *typeField = schema.FieldByName(u"TABLE_TYPE"_qs);
    for (schema.First(); !schema.Eof(); schema.Next()) {
        const QString type = typeField->AsString();
        if (type == u"TABLE"_qs || type == u"VIEW"_qs || type == u"LINK"_qs ||
            (SystemTables && type == u"SYSTEM TABLE"_qs))
            List << nameField->AsString();
    }
    schema.Close();
}

bool TwexDBConnection::TableExists(const QString &aTableName)
{
    QStringList names;
    GetTableNames(names);
    return names.contains(aTableName, Qt::CaseInsensitive);
}

int TwexDBConnection::CatalogFieldNames(const QString &TableName, QStringList &FieldNames)
{
    adox::Catalog catalog(fADOConnection.get());
    FieldNames.clear();
    if (!catalog.FindTable(TableName))
        return 0;
    for (const adox::Column &c : catalog.Columns(TableName))
        if (!isReplicationField(c.Name))
            FieldNames << c.Name;
    return int(FieldNames.size());
}

int TwexDBConnection::GetFieldNames(const QString &TableName, QStringList &FieldNames)
{
    FieldNames.clear();
    if (!Connected() || !TableExists(TableName))
        return 0;
    if (fBDEDatabase) {
        bde::TTable table;
        table.SetDatabaseName(fBDEDatabase->DatabaseName());
        table.SetTableName(TableName);
        table.SetReadOnly(true);
        table.Open();
        for (int i = 0; i < table.FieldCount(); ++i)
            FieldNames << table.Fields()[i]->FieldName();
        table.Close();
        return int(FieldNames.size());
    }
    if (isOracleOLEDB())
        return CatalogFieldNames(TableName, FieldNames);
    try {
        fADOConnection->GetFieldNames(TableName, FieldNames);
        FieldNames.erase(std::remove_if(FieldNames.begin(), FieldNames.end(),
                                        [this](const QString &f) { return isReplicationField(f); }),
                         FieldNames.end());
    } catch (const std::exception &e) {
        const TADOErrors &errors = fADOConnection->Errors();
        if (dynamic_cast<const EOleException *>(&e) && errors.Count() > 0 &&
            errors[0].NativeError() == ado::NativeNotSupported)
            return CatalogFieldNames(TableName, FieldNames);
        // Any other failure of the provider's own listing: the catalog may still list the
        // fields; only when it fails too are both messages shown.
        const QString first = rtl::ExceptionMessage(e);
        try {
            return CatalogFieldNames(TableName, FieldNames);
        } catch (const std::exception &e2) {
            wex::gui::showPlainMessage(first + u"\r\r"_qs + rtl::ExceptionMessage(e2));
        }
    }
    return int(FieldNames.size());
}

namespace
{

void createAccess(TwexDBConnection &c, TADOConnection *ado, const QString &FileName, int JetEngineType,
                  bool ace)
{
    if (!ado)
        throw db::EDatabaseError(u"Error Connection is NOT an ADO connection!!"_qs);
    if (ado->Connected())
        throw db::EDatabaseError(u"Can't create a new database when ADOconnection is connected!!"_qs);
    const QString provider = lastProvider(ace ? u"MICROSOFT.ACE.OLEDB"_qs : u"MICROSOFT.JET"_qs);
    QString cs = u"Provider=%1;DATA SOURCE=%2"_qs.arg(provider, ado::quoteConnectionValue(FileName));
    if (JetEngineType != 0)
        cs += u";Jet OLEDB:Engine Type=%1"_qs.arg(JetEngineType);
    adox::Catalog::Create(cs);
    (void)c;
    ado->SetConnectionString(cs);
    ado->LoginPrompt = false;
}

} // namespace

void TwexDBConnection::CreateAccessDatabase(const QString &FileName, int JetEngineType)
{
    createAccess(*this, fADOConnection.get(), FileName, JetEngineType, false);
    fConnectionType = ctAccess;
    fConnectString = FileName;
    fStartQuote = fStartFieldQuote = u'[';
    fEndQuote = fEndFieldQuote = u']';
    fUseQuotes = true;
}

void TwexDBConnection::CreateAccess2007Database(const QString &FileName, int JetEngineType)
{
    createAccess(*this, fADOConnection.get(), FileName, JetEngineType, true);
    fConnectionType = ctAccess2007;
    fConnectString = FileName;
    fStartQuote = fStartFieldQuote = u'[';
    fEndQuote = fEndFieldQuote = u']';
    fUseQuotes = true;
}

bool TwexDBConnection::CopyTableIndexDefs(TwexTable *SourceTable, const QString &NewTableName)
{
    // only the fields with their index and primary-key marks, no data
    TwexDBFieldList fields;
    SourceTable->GetWexFieldDefs(fields);
    TwexTable table(fOwner, this);
    table.SetTableName(NewTableName);
    return table.CreateTable(fields);
}
