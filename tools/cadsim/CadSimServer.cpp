#include "tools/cadsim/CadSimServer.h"

#include "platform/automation/AutomationEnv.h"
#include "platform/automation/IApp.h"
#include "platform/automation/RunningObjectTable.h"
#include "platform/automation/SharedDataBlock.h"
#include "tools/cadsim/CadSimProtocol.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <cstring>
#include <unistd.h>

using namespace wex::automation;

namespace cadsim
{

namespace
{

// Signature letters: lower case in, upper case var/out; i I4 (also 32-bit Booleans), s string,
// b 16-bit Boolean, d double, a string array.
class Args
{
public:
    explicit Args(OleCall &call) : c_(call) {}

    bool check(const char *sig)
    {
        const int n = int(std::strlen(sig));
        if (c_.args.size() != n) {
            fail(DISP_E_BADPARAMCOUNT, QStringLiteral("Operation %1 takes %2 arguments, got %3")
                                           .arg(c_.position)
                                           .arg(n)
                                           .arg(c_.args.size()));
            return false;
        }
        for (int k = 0; k < n; ++k) {
            const char ch = sig[k];
            const bool out = ch >= 'A' && ch <= 'Z';
            const OleArg &a = c_.args[k];
            if (a.byRef != out) {
                fail(DISP_E_TYPEMISMATCH, QStringLiteral("Argument %1 of operation %2: by-reference mismatch")
                                              .arg(k + 1)
                                              .arg(c_.position));
                return false;
            }
            if (out)
                continue;
            VarType want = VarType::Empty;
            switch (ch) {
            case 'i':
                want = VarType::I4;
                break;
            case 's':
                want = VarType::BStr;
                break;
            case 'b':
                want = VarType::Bool;
                break;
            case 'd':
                want = VarType::R8;
                break;
            case 'a':
                want = VarType::Array;
                break;
            }
            if (a.value.type != want) {
                fail(DISP_E_TYPEMISMATCH, QStringLiteral("Argument %1 of operation %2: type %3, %4 expected")
                                              .arg(k + 1)
                                              .arg(c_.position)
                                              .arg(int(a.value.type))
                                              .arg(int(want)));
                return false;
            }
        }
        return true;
    }

    int i(int k) const { return c_.args[k].value.i4; }
    QString s(int k) const { return c_.args[k].value.str; }
    bool b(int k) const { return c_.args[k].value.boolean != 0; }
    double d(int k) const { return c_.args[k].value.r8; }
    QStringList a(int k) const { return c_.args[k].value.toStringList(); }
    void out(int k, const OleValue &v) { c_.args[k].value = v; }
    void fail(HRESULT status, const QString &text)
    {
        c_.status = status;
        c_.description = text;
    }

private:
    OleCall &c_;
};

QString describeValue(const OleValue &v)
{
    switch (v.type) {
    case VarType::I4:
        return QString::number(v.i4);
    case VarType::R8:
        return QString::number(v.r8, 'g', 17);
    case VarType::Bool:
        return QStringLiteral("bool16:%1").arg(v.boolean);
    case VarType::BStr:
        return v.nullStr ? QStringLiteral("null") : QLatin1Char('"') + v.str + QLatin1Char('"');
    case VarType::Array: {
        QStringList parts;
        for (const OleValue &e : v.elements)
            parts.append(describeValue(e));
        return QStringLiteral("[%1:%2]").arg(v.lowerBound).arg(parts.join(QLatin1Char(',')));
    }
    default:
        return QStringLiteral("empty");
    }
}

} // namespace

QString describeCall(const OleCall &call)
{
    QStringList parts;
    for (const OleArg &a : call.args)
        parts.append(a.byRef ? QStringLiteral("out") : describeValue(a.value));
    return QStringLiteral("%1(%2)").arg(call.position).arg(parts.join(QStringLiteral(", ")));
}

CadSimServer::CadSimServer(const CadSimOptions &options, QObject *parent) : QObject(parent), options_(options)
{
    if (options_.serverPath.isEmpty())
        options_.serverPath = QCoreApplication::applicationFilePath();
    if (options_.windowId == 0)
        options_.windowId = quint32(QCoreApplication::applicationPid());
    const QString sysDir = QFileInfo(options_.serverPath).absolutePath() + QLatin1Char('/');
    const QMap<QString, QString> defaults{
        {QStringLiteral("SymbolDir"), sysDir + QStringLiteral("symbols/")},
        {QStringLiteral("CurSymbolDir"), sysDir + QStringLiteral("symbols/")},
        {QStringLiteral("ProjectDir"), sysDir + QStringLiteral("projects/")},
        {QStringLiteral("CurProjectDir"), sysDir + QStringLiteral("projects/")},
        {QStringLiteral("SysDir"), sysDir},
        {QStringLiteral("HomeDir"), QDir::homePath() + QLatin1Char('/')}};
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        if (!options_.env.contains(it.key()))
            options_.env.insert(it.key(), it.value());
    if (options_.title.isEmpty())
        options_.title = QStringLiteral("Kanvaro CAD - [%1]").arg(project_.name);
    window_.setTitle(options_.title);
    calls_.setHandler([this](OleCall &call) { handle(call); });
    QSet<QString> iids{IID_IApp};
    if (options_.interfaces.isEmpty() ||
        options_.interfaces.contains(QStringLiteral("ORVAL"), Qt::CaseInsensitive))
        iids.insert(IID_OrvalApp);
    if (options_.interfaces.isEmpty() ||
        options_.interfaces.contains(QStringLiteral("TESK"), Qt::CaseInsensitive))
        iids.insert(IID_TeskApp);
    calls_.setInterfaces(iids);
    window_.setHandler([this](quint32 msg, qint32, qint32) -> qint32 {
        if (msg != WM_REGISTERSERVER)
            return 0;
        if (options_.registerReply < 0)
            return options_.registerReply;
        registerObject();
        return options_.registerReply;
    });
}

CadSimServer::~CadSimServer()
{
    stop();
}

bool CadSimServer::start(QString *error)
{
    const QString endpoint =
        runtimeDir() + QStringLiteral("/app-%1.sock").arg(QCoreApplication::applicationPid());
    if (!calls_.listen(endpoint)) {
        *error = QStringLiteral("cannot listen on ") + endpoint;
        return false;
    }
    if (!window_.listen(options_.windowId)) {
        *error = QStringLiteral("cannot open window %1").arg(options_.windowId);
        return false;
    }
    if (options_.registerAtStart && !registerObject()) {
        *error = QStringLiteral("cannot register in the running-object table");
        return false;
    }
    if (options_.listInTable) {
        SharedMemoryMapping map;
        if (!map.open()) {
            *error = QStringLiteral("cannot open the shared instance table: ") + map.errorString();
            return false;
        }
        TSharedDataBlock b;
        map.read(b);
        const int n = validInstanceCount(b);
        if (b.InstanceCount != n)
            b.InstanceCount = 0;
        // A program that was killed left its entry behind: the next one to list itself takes
        // the table over without it.
        for (int i = 0; i < validInstanceCount(b);) {
            if (processAlive(b.Instances[i].ProcessID)) {
                ++i;
                continue;
            }
            std::memmove(&b.Instances[i], &b.Instances[i + 1],
                         sizeof(TProgramInstance) * size_t(MaxProgramInstances - 1 - i));
            std::memset(&b.Instances[MaxProgramInstances - 1], 0, sizeof(TProgramInstance));
            --b.InstanceCount;
        }
        if (validInstanceCount(b) >= MaxProgramInstances) {
            *error = QStringLiteral("the shared instance table is full");
            return false;
        }
        TProgramInstance &e = b.Instances[b.InstanceCount];
        std::memset(&e, 0, sizeof e);
        e.ProcessID = quint32(QCoreApplication::applicationPid());
        e.MainWindowHandle = options_.windowId;
        setInstanceFilename(e, options_.serverPath);
        ++b.InstanceCount;
        if (!map.write(b)) {
            *error = QStringLiteral("cannot write the shared instance table");
            return false;
        }
    }
    return true;
}

void CadSimServer::stop()
{
    if (options_.listInTable) {
        SharedMemoryMapping map;
        if (map.open()) {
            TSharedDataBlock b;
            map.read(b);
            const quint32 pid = quint32(QCoreApplication::applicationPid());
            int i = 0;
            while (i < validInstanceCount(b)) {
                if (b.Instances[i].ProcessID == pid) {
                    std::memmove(&b.Instances[i], &b.Instances[i + 1],
                                 sizeof(TProgramInstance) * size_t(MaxProgramInstances - 1 - i));
                    std::memset(&b.Instances[MaxProgramInstances - 1], 0, sizeof(TProgramInstance));
                    --b.InstanceCount;
                } else {
                    ++i;
                }
            }
            map.write(b);
        }
        options_.listInTable = false;
    }
    if (cookie_) {
        RunningObjectTable::Revoke(cookie_);
        cookie_ = 0;
    }
    calls_.close();
    window_.close();
}

bool CadSimServer::registerObject()
{
    if (cookie_)
        return true;
    // A server that was killed left its entry behind: the next one to register tidies it.
    RunningObjectTable::RemoveStale();
    cookie_ = RunningObjectTable::Register(options_.serverPath, calls_.socketPath());
    return cookie_ != 0;
}

void CadSimServer::failCall(int position, int count, const QString &description)
{
    fail_.insert(position, {count, description});
}

void CadSimServer::slowCall(int position, int ms)
{
    slow_.insert(position, ms);
}

void CadSimServer::exitInCall(int position)
{
    exitIn_.insert(position);
}

void CadSimServer::keepPages(int count)
{
    keepPages_ = count;
}

void CadSimServer::clearFaults()
{
    fail_.clear();
    slow_.clear();
    exitIn_.clear();
    keepPages_ = 0;
}

bool CadSimServer::loadLibraryJson(const QByteArray &json, QString *error)
{
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
    if (!doc.isObject()) {
        if (error)
            *error = QStringLiteral("symbol library: ") + pe.errorString();
        return false;
    }
    QMap<QString, LibrarySymbol> lib;
    const QJsonObject symbols = doc.object().value(QStringLiteral("symbols")).toObject();
    for (auto it = symbols.begin(); it != symbols.end(); ++it) {
        const QJsonObject j = it.value().toObject();
        LibrarySymbol s;
        const QJsonArray box = j.value(QStringLiteral("box")).toArray();
        if (box.size() == 4) {
            s.x1 = box[0].toInt();
            s.y1 = box[1].toInt();
            s.x2 = box[2].toInt();
            s.y2 = box[3].toInt();
        }
        for (const QJsonValue &f : j.value(QStringLiteral("fields")).toArray())
            s.fields.append(f.toString());
        for (const QJsonValue &p : j.value(QStringLiteral("pins")).toArray())
            s.pins.append(p.toString());
        lib.insert(it.key().toUpper(), s);
    }
    library_ = lib;
    return true;
}

const LibrarySymbol *CadSimServer::librarySymbol(const QString &name) const
{
    auto it = library_.constFind(name.toUpper());
    return it == library_.constEnd() ? nullptr : &it.value();
}

void CadSimServer::handle(OleCall &call)
{
    if (call.position < 1000) {
        log_.append(describeCall(call));
        if (exitIn_.contains(call.position)) {
            // Ends in the middle of the call: no answer, no clean-up.
            ::_exit(3);
        }
        auto f = fail_.find(call.position);
        if (f != fail_.end() && f->first != 0) {
            if (f->first > 0)
                --f->first;
            call.status = E_FAIL;
            call.description = f->second.isEmpty()
                                   ? QStringLiteral("Simulated failure of operation %1").arg(call.position)
                                   : f->second;
            return;
        }
        call.delayMs = slow_.value(call.position, 0);
    }
    dispatch(call);
}

void CadSimServer::dispatch(OleCall &call)
{
    Args a(call);
    CadProject &p = project_;
    auto pageOk = [&](int page) {
        if (page >= 0 && page < p.pages.size())
            return true;
        a.fail(E_INVALIDARG, QStringLiteral("Page %1 does not exist").arg(page));
        return false;
    };
    auto sym = [&](int page, int handle) -> CadSymbol * {
        CadSymbol *s = p.symbol(page, handle);
        if (!s)
            a.fail(E_INVALIDARG, QStringLiteral("Symbol %1 not found on page %2").arg(handle).arg(page));
        return s;
    };
    auto conn = [&](CadSymbol *s, int index) -> CadConnection * {
        if (index >= 0 && index < s->connections.size())
            return &s->connections[index];
        a.fail(E_INVALIDARG, QStringLiteral("Connection %1 does not exist").arg(index));
        return nullptr;
    };
    switch (call.position) {
    case iapp::GetProjectData:
        if (a.check("AA")) {
            QStringList names, values;
            for (const auto &d : p.projectData) {
                names.append(d.first);
                values.append(d.second);
            }
            a.out(0, OleValue::fromStringList(names));
            a.out(1, OleValue::fromStringList(values));
        }
        break;
    case iapp::SetProjectData:
        if (a.check("a")) {
            const QStringList values = a.a(0);
            for (int k = 0; k < values.size() && k < p.projectData.size(); ++k)
                p.projectData[k].second = values[k];
        }
        break;
    case iapp::UpdateList:
        if (a.check("i"))
            p.updateListCalls.append(a.i(0));
        break;
    case iapp::NewPage:
        if (a.check("i")) {
            if (a.i(0) < 0 || a.i(0) > p.pages.size())
                a.fail(E_INVALIDARG, QStringLiteral("Page %1 cannot be inserted").arg(a.i(0)));
            else
                p.insertPage(a.i(0));
        }
        break;
    case iapp::SetPageFunction:
        if (a.check("ii") && pageOk(a.i(0)))
            p.pages[a.i(0)].function = a.i(1);
        break;
    case iapp::GetPageCount:
        if (a.check("I"))
            a.out(0, OleValue::fromInt(int(p.pages.size())));
        break;
    case iapp::PlaceSymbol:
        if (a.check("siiiiiI") && pageOk(a.i(1))) {
            const LibrarySymbol *lib = librarySymbol(a.s(0));
            if (!lib && !library_.isEmpty())
                a.fail(E_FAIL, QStringLiteral("Symbol %1 not found in the library").arg(a.s(0)));
            else
                a.out(6,
                      OleValue::fromInt(p.placeSymbol(a.s(0), lib, a.i(1), a.i(2), a.i(3), a.i(4), a.i(5))));
        }
        break;
    case iapp::GetSymbolHandle:
        if (a.check("iiI"))
            a.out(2, OleValue::fromInt(p.symbolHandle(a.i(0), a.i(1))));
        break;
    case iapp::RemoveSymbol:
        if (a.check("ii") && sym(a.i(0), a.i(1))) {
            const int page = a.i(0), handle = a.i(1);
            p.symbols.removeIf([&](const CadSymbol &s) { return s.page == page && s.handle == handle; });
        }
        break;
    case iapp::SetSymbolText:
        if (a.check("iissss"))
            if (CadSymbol *s = sym(a.i(0), a.i(1))) {
                s->name = a.s(2);
                s->typeText = a.s(3);
                s->article = a.s(4);
                s->functionText = a.s(5);
            }
        break;
    case iapp::GetSymbolText:
        if (a.check("iiSSSS"))
            if (CadSymbol *s = sym(a.i(0), a.i(1))) {
                a.out(2, OleValue::fromString(s->name));
                a.out(3, OleValue::fromString(s->typeText));
                a.out(4, OleValue::fromString(s->article));
                a.out(5, OleValue::fromString(s->functionText));
            }
        break;
    case iapp::GetSymbolBox:
        if (a.check("iiiIIII"))
            if (CadSymbol *s = sym(a.i(0), a.i(1))) {
                if (a.i(2) != 0 && a.i(2) != 1) {
                    a.fail(E_INVALIDARG, QStringLiteral("ABlankTexts must be 1 or 0"));
                    break;
                }
                a.out(3, OleValue::fromInt(s->boxLeft));
                a.out(4, OleValue::fromInt(s->boxTop));
                a.out(5, OleValue::fromInt(s->boxRight));
                a.out(6, OleValue::fromInt(s->boxBottom));
            }
        break;
    case iapp::MoveSymbol:
        if (a.check("iiiiiii"))
            if (CadSymbol *s = sym(a.i(0), a.i(1)))
                if (pageOk(a.i(2)))
                    p.moveSymbol(*s, a.i(2), a.i(3), a.i(4), a.i(5), a.i(6));
        break;
    case iapp::GetSymbolPos:
        if (a.check("iiIIII"))
            if (CadSymbol *s = sym(a.i(0), a.i(1))) {
                a.out(2, OleValue::fromInt(s->x));
                a.out(3, OleValue::fromInt(s->y));
                a.out(4, OleValue::fromInt(s->z));
                a.out(5, OleValue::fromInt(s->layer));
            }
        break;
    case iapp::UpdateDrawing:
        if (a.check(""))
            ++p.updateDrawingCount;
        break;
    case iapp::GetSymbolConnectionCount:
        if (a.check("iiI"))
            if (CadSymbol *s = sym(a.i(0), a.i(1)))
                a.out(2, OleValue::fromInt(int(s->connections.size())));
        break;
    case iapp::GetSymbolDataFieldCount:
        if (a.check("iiI"))
            if (CadSymbol *s = sym(a.i(0), a.i(1)))
                a.out(2, OleValue::fromInt(int(s->dataFields.size())));
        break;
    case iapp::GetSymbolDataField:
        if (a.check("iiiSS"))
            if (CadSymbol *s = sym(a.i(0), a.i(1))) {
                if (a.i(2) < 0 || a.i(2) >= s->dataFields.size()) {
                    a.fail(E_INVALIDARG, QStringLiteral("Data field %1 does not exist").arg(a.i(2)));
                    break;
                }
                a.out(3, OleValue::fromString(s->dataFields[a.i(2)].name));
                a.out(4, OleValue::fromString(s->dataFields[a.i(2)].text));
            }
        break;
    case iapp::SetSymbolDataField:
        if (a.check("iiis"))
            if (CadSymbol *s = sym(a.i(0), a.i(1))) {
                if (a.i(2) < 0 || a.i(2) >= s->dataFields.size()) {
                    a.fail(E_INVALIDARG, QStringLiteral("Data field %1 does not exist").arg(a.i(2)));
                    break;
                }
                s->dataFields[a.i(2)].text = a.s(3);
            }
        break;
    case iapp::SetSymbolConnectionText:
        if (a.check("iiissss"))
            if (CadSymbol *s = sym(a.i(0), a.i(1)))
                if (CadConnection *c = conn(s, a.i(2))) {
                    c->name = a.s(3);
                    c->functionText = a.s(4);
                    c->labelText = a.s(5);
                    c->description = a.s(6);
                }
        break;
    case iapp::GetSymbolConnectionText:
        if (a.check("iiiSSSS"))
            if (CadSymbol *s = sym(a.i(0), a.i(1)))
                if (CadConnection *c = conn(s, a.i(2))) {
                    a.out(3, OleValue::fromString(c->name));
                    a.out(4, OleValue::fromString(c->functionText));
                    a.out(5, OleValue::fromString(c->labelText));
                    a.out(6, OleValue::fromString(c->description));
                }
        break;
    case iapp::PlaceHeader:
        if (a.check("isB") && pageOk(a.i(0))) {
            // An empty name takes the page's header off; a name puts that header on.
            QStringList &headers = p.pages[a.i(0)].headers;
            headers.clear();
            if (!a.s(1).isEmpty())
                headers.append(a.s(1));
            a.out(2, OleValue::fromBool16(true));
        }
        break;
    case iapp::GetSymbolFileName:
        if (a.check("iiS"))
            if (CadSymbol *s = sym(a.i(0), a.i(1)))
                a.out(2, OleValue::fromString(s->libraryName));
        break;
    case iapp::GetProgramEnv:
        if (a.check("sS")) {
            QString value;
            for (auto it = options_.env.begin(); it != options_.env.end(); ++it)
                if (it.key().compare(a.s(0), Qt::CaseInsensitive) == 0)
                    value = it.value();
            a.out(1, OleValue::fromString(value));
        }
        break;
    case iapp::GetActiveProject:
        if (a.check("I"))
            a.out(0, OleValue::fromInt(1));
        break;
    case iapp::RemoveLay:
        if (a.check("ii") && pageOk(a.i(0)))
            p.removeLayer(a.i(0), a.i(1));
        break;
    case iapp::GetApplicationData:
        if (a.check("A"))
            a.out(0, OleValue::fromStringList(p.applicationData));
        break;
    case iapp::SetApplicationData:
        if (a.check("a"))
            p.applicationData = a.a(0);
        break;
    case iapp::GetMainWindowHandle:
        if (a.check("I"))
            a.out(0, OleValue::fromInt(qint32(window_.windowId())));
        break;
    case iapp::RemovePage:
        if (a.check("i") && pageOk(a.i(0))) {
            // A page the program keeps (a locked one): the call goes through, the page stays.
            if (keepPages_ != 0) {
                if (keepPages_ > 0)
                    --keepPages_;
            } else {
                p.removePage(a.i(0));
            }
        }
        break;
    case iapp::GetPageParms:
        if (a.check("iIIID") && pageOk(a.i(0))) {
            const CadPage &pg = p.pages[a.i(0)];
            a.out(1, OleValue::fromInt(pg.size));
            a.out(2, OleValue::fromInt(pg.type));
            a.out(3, OleValue::fromInt(pg.function));
            a.out(4, OleValue::fromDouble(pg.scale));
        }
        break;
    case iapp::SetPageTitle:
        if (a.check("is") && pageOk(a.i(0)))
            p.pages[a.i(0)].title = a.s(1);
        break;
    case iapp::SetPageExclIndexList:
        if (a.check("ib") && pageOk(a.i(0)))
            p.pages[a.i(0)].excludeFromIndex = a.b(1);
        break;

    case iapp::GetPageData:
        if (a.check("iAA") && pageOk(a.i(0))) {
            const CadPage &pg = p.pages[a.i(0)];
            a.out(1, OleValue::fromStringList({QStringLiteral("Title"), QStringLiteral("Header")}));
            a.out(2, OleValue::fromStringList({pg.title, pg.headers.value(0)}));
        }
        break;

    case LoadExportFiles:
        if (a.check("ss")) {
            QString error;
            const QChar delim = a.s(1).isEmpty() ? QLatin1Char(';') : a.s(1).at(0);
            if (!p.loadExportFiles(a.s(0), delim, &error))
                a.fail(E_FAIL, error);
        }
        break;
    case WriteExportFiles:
        if (a.check("ss")) {
            QString error;
            // Without a delimiter the files are written as the CAD program writes them.
            const QChar delim = a.s(1).isEmpty() ? exportDelimiter() : a.s(1).at(0);
            if (!p.writeExportFiles(a.s(0), delim, &error))
                a.fail(E_FAIL, error);
        }
        break;
    case DumpJson:
        if (a.check("S"))
            a.out(0, OleValue::fromString(
                         QString::fromUtf8(QJsonDocument(p.toJson()).toJson(QJsonDocument::Indented))));
        break;
    case LoadJson:
        if (a.check("s")) {
            QJsonParseError pe;
            const QJsonDocument doc = QJsonDocument::fromJson(a.s(0).toUtf8(), &pe);
            QString error;
            if (!doc.isObject())
                a.fail(E_INVALIDARG, pe.errorString());
            else if (!p.fromJson(doc.object(), &error))
                a.fail(E_INVALIDARG, error);
        }
        break;
    case FailCall:
        if (a.check("iis"))
            failCall(a.i(0), a.i(1), a.s(2));
        break;
    case SlowCall:
        if (a.check("ii"))
            slowCall(a.i(0), a.i(1));
        break;
    case ExitInCall:
        if (a.check("i"))
            exitInCall(a.i(0));
        break;
    case ClearFaults:
        if (a.check(""))
            clearFaults();
        break;
    case KeepPages:
        if (a.check("i"))
            keepPages(a.i(0));
        break;
    case SetEnv:
        if (a.check("ss"))
            options_.env.insert(a.s(0), a.s(1));
        break;
    case SetTitle:
        if (a.check("s")) {
            options_.title = a.s(0);
            window_.setTitle(a.s(0));
        }
        break;
    case LoadLibrary:
        if (a.check("s")) {
            QString error;
            if (!loadLibraryJson(a.s(0).toUtf8(), &error))
                a.fail(E_INVALIDARG, error);
        }
        break;
    case CallLog:
        if (a.check("A"))
            a.out(0, OleValue::fromStringList(log_));
        break;
    case ClearCallLog:
        if (a.check(""))
            log_.clear();
        break;
    case SetPageScale:
        if (a.check("id") && pageOk(a.i(0)))
            p.pages[a.i(0)].scale = a.d(1);
        break;
    case Quit:
        if (a.check(""))
            QTimer::singleShot(0, this, &CadSimServer::quitRequested);
        break;
    default:
        a.fail(E_NOTIMPL, QStringLiteral("Operation %1 is not simulated").arg(call.position));
        break;
    }
}

} // namespace cadsim
