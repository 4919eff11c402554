/*
 * Decides whether a text field holds a link and opens it through a replaceable opener function.
 * Recognising and opening both start by expanding %NAME% references in the field's display text,
 * then test its form: address prefix, local path, FILE= or FILELINK= reference, bare mail address,
 * bare web address. Opening turns the text into one target, asks first if that target would start
 * a program, and reports failure by shell-style numbers, where 32 or less is an error. The
 * variable list, default folder, domain list and opener are state shared by the whole program,
 * kept without locking.
 */
#include "views/LinkCells.h"

#include "platform/db/Field.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/gui/ScreenCursor.h"
#include "platform/rtl/Paths.h"
#include "platform/rtl/SysUtils.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

// Null until someone assigns a list; the lookups below then answer "not a link variable" and an
// empty value.
std::unique_ptr<rtl::StringList> LinkEnvList;
// While this is empty, a FILE= link without a folder is used just as it is written.
QString LinkDefaultDir;

namespace
{

// A variable that refers to itself would expand without end; so would one whose value holds
// its own reference twice, doubling the text each round.
constexpr int MaxExpandRounds = 32;
// Counted in characters. A round that would pass this limit is dropped, so the result is the text
// of the round before.
constexpr int MaxExpandedLength = 32768;

// The list is built on first use, so it can be called from another unit's static initialisation.
// It stays empty when the resource cannot be opened.
QStringList &tldList()
{
    static QStringList list;
    return list;
}
bool tldTried = false;

// Holds the opener in force, starting with the default one. SetLinkOpener replaces it through this
// reference.
TLinkOpener &opener()
{
    static TLinkOpener o = DefaultLinkOpener();
    return o;
}

bool startsWithUpper(const QString &s, const char *prefix)
{
    return s.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
}

// Looks at the second and third characters: "C:\data" gives ":\" and matches. The first character
// is not tested, and "C:data" fails for want of the backslash.
bool isDrivePath(const QString &s)
{
    return s.mid(1, 2) == QLatin1String(":\\");
}

bool isNetworkPath(const QString &s)
{
    return s.startsWith(QLatin1String("\\\\"));
}

// This system's own absolute paths count as the drive paths of the stored data do.
bool isLocalPath(const QString &s)
{
    return isDrivePath(s) || isNetworkPath(s) || s.startsWith(QLatin1Char('/'));
}

// These texts go to the opener without a prefix or path conversion. MAILTO: is matched without
// slashes because mail addresses have none.
bool isUrlScheme(const QString &s)
{
    return startsWithUpper(s, "HTTP://") || startsWithUpper(s, "HTTPS://") || startsWithUpper(s, "FTP://") ||
           startsWithUpper(s, "MAILTO:") || startsWithUpper(s, "FILE://");
}

// The local file a target names, empty for addresses of the network.
QString localFileOf(const QString &target)
{
    if (startsWithUpper(target, "FILE://"))
        return QUrl(target).toLocalFile();
    if (startsWithUpper(target, "HTTP://") || startsWithUpper(target, "HTTPS://") ||
        startsWithUpper(target, "FTP://") || startsWithUpper(target, "MAILTO:"))
        return QString();
    // What has no known scheme counts as a file path already, so it also gets the program check.
    return target;
}

// Tries the editors in the order listed and returns the full path of the first one found, or an
// empty string when none is installed.
QString textEditorProgram()
{
    for (const char *name :
         {"gnome-text-editor", "gedit", "kate", "kwrite", "mousepad", "pluma", "xed", "leafpad"}) {
        const QString p = QStandardPaths::findExecutable(QLatin1String(name));
        if (!p.isEmpty())
            return p;
    }
    return QString();
}

} // namespace

bool IsLinkEnvName(const QString &Name)
{
    return LinkEnvList && LinkEnvList->IndexOfName(Name) >= 0;
}

QString GetLinkEnvValue(const QString &Name)
{
    return LinkEnvList ? LinkEnvList->Values(Name) : QString();
}

// Each round replaces the first %NAME% pair and rescans from the start, so values may hold further
// references. With DIR set to C:\data, "%DIR%\a.txt" becomes "C:\data\a.txt" in round one, and
// round two finds no percent sign and stops. A name unknown to both sources has an empty value, so
// its reference vanishes.
QString ExpandLinkVars(const QString &Text)
{
    QString result = Text;
    for (int round = 0; round < MaxExpandRounds; ++round) {
        const int p1 = result.indexOf(QLatin1Char('%'));
        if (p1 < 0)
            break;
        const int p2 = result.indexOf(QLatin1Char('%'), p1 + 1);
        // A lone percent sign or an empty pair "%%" ends the expansion and leaves the rest as it
        // stands.
        if (p2 < 0 || p2 == p1 + 1)
            break;
        const QString name = result.mid(p1 + 1, p2 - p1 - 1);
        // A link variable hides an environment variable of the same name, even if its own value is
        // empty.
        const QString value =
            IsLinkEnvName(name) ? GetLinkEnvValue(name) : qEnvironmentVariable(name.toLocal8Bit());
        const QString ref = QLatin1Char('%') + name + QLatin1Char('%');
        QString next = result;
        // Replaces every occurrence in this spelling. The same name in other letter case is met as
        // a new reference in a later round.
        next.replace(ref, value, Qt::CaseSensitive);
        if (next.size() > MaxExpandedLength)
            break;
        result = next;
    }
    return result;
}

bool IsMailAddress(const QString &Text)
{
    const QString t = Text.trimmed();
    if (startsWithUpper(t, "MAILTO:"))
        return true;
    const int at = Text.indexOf(QLatin1Char('@'));
    return at >= 1 && Text.lastIndexOf(QLatin1Char('.')) > at && !t.endsWith(QLatin1Char('.')) &&
           Text.count(QLatin1Char('@')) == 1 && !t.contains(QLatin1Char(' '));
}

// An explicit web scheme settles it. Otherwise the text is judged by its ending: with a slash it
// must name an .htm or .html page, without one it must end in a plausible domain.
bool IsWebAddress(const QString &Text)
{
    const QString t = Text.trimmed();
    if (startsWithUpper(t, "HTTP://") || startsWithUpper(t, "HTTPS://"))
        return true;
    if (!Text.contains(QLatin1Char('.')) && !Text.contains(QLatin1Char('/')))
        return false;
    // Keeps mail addresses from being taken for host names.
    if (Text.contains(QLatin1Char('@')))
        return false;
    LoadTLDList();
    if (Text.contains(QLatin1Char('/'))) {
        // The dot has to follow the last slash: "a.b/c" is refused here, while "a/b.htm" goes on
        // to the test of its ending.
        if (Text.indexOf(QLatin1Char('.'), Text.lastIndexOf(QLatin1Char('/'))) < 0)
            return false;
        return t.endsWith(QLatin1String(".HTM"), Qt::CaseInsensitive) ||
               t.endsWith(QLatin1String(".HTML"), Qt::CaseInsensitive);
    }
    const int l = int(t.size());
    const int d = int(t.lastIndexOf(QLatin1Char('.'))) + 1; // 1-based
    // The part after the last dot has l - d characters, and this lets 2 to 4 through. "a.bc" has l
    // = 4 and d = 2 and passes; "a.b" (l = 3) and "a.bcdef" (l = 7) are refused.
    if (t.contains(QLatin1Char(' ')) || d <= l - 5 || d >= l - 1)
        return false;
    const QString domain = t.mid(d);
    // A loaded list has the final say. The letter test below serves when no list could be read.
    if (!tldList().isEmpty())
        return tldList().contains(domain, Qt::CaseInsensitive);
    auto only = [](const QString &s, const char *extra) {
        for (const QChar c : s.toUpper()) {
            const ushort u = c.unicode();
            if ((u >= 'A' && u <= 'Z') || (extra && u < 128 && std::strchr(extra, char(u))))
                continue;
            return false;
        }
        return true;
    };
    // Without a list, the ending must be letters A to Z, and the part before the dot letters,
    // digits, hyphens or dots.
    return only(domain, nullptr) && only(t.left(d - 1), "0123456789-.");
}

void LoadTLDList()
{
    if (tldTried)
        return;
    // Set before the file is opened, so a failed read is not tried again on each later call.
    tldTried = true;
    // Registers the compiled-in resource, which the linker may otherwise leave out of a static
    // library. The macro must be used outside any namespace, which is why this is a global
    // function.
    Q_INIT_RESOURCE(views);
    QFile f(QStringLiteral(":/views/TLDList"));
    if (!f.open(QIODevice::ReadOnly))
        return;
    for (const QByteArray &line : f.readAll().split('\n')) {
        // Trimming also removes a carriage return left by the split, which would make every
        // comparison with that entry fail.
        const QString name = QString::fromLatin1(line).trimmed();
        if (!name.isEmpty())
            tldList().append(name);
    }
}

const QStringList &TLDList()
{
    LoadTLDList();
    return tldList();
}

bool IsLinkField(const db::TField *Field)
{
    if (!Field || (Field->DataType() != db::ftString && Field->DataType() != db::ftWideString))
        return false;
    // Expansion comes first, so a field holding just a variable is recognised by what the variable
    // stands for.
    const QString s = ExpandLinkVars(Field->DisplayText());
    for (const char *p : {"HTTP:", "HTTPS:", "FTP:", "MAILTO:", "FILE:", "FILE=", "FILELINK="})
        if (startsWithUpper(s, p))
            return true;
    if (isLocalPath(s))
        return true;
    return IsMailAddress(s.trimmed()) || IsWebAddress(s);
}

// The suffix decides first, in any letter case and even if the file does not exist. Files with
// other names count when the system marks them executable.
bool IsExecutableTarget(const QString &Path)
{
    static const QStringList kinds = {
        u"exe"_qs, u"com"_qs,  u"bat"_qs,     u"cmd"_qs,      u"pif"_qs, u"scr"_qs, u"msi"_qs,
        u"vbs"_qs, u"vbe"_qs,  u"js"_qs,      u"jse"_qs,      u"wsf"_qs, u"wsh"_qs, u"ps1"_qs,
        u"sh"_qs,  u"bash"_qs, u"csh"_qs,     u"ksh"_qs,      u"zsh"_qs, u"py"_qs,  u"pl"_qs,
        u"rb"_qs,  u"jar"_qs,  u"desktop"_qs, u"appimage"_qs, u"run"_qs, u"bin"_qs};
    const QFileInfo fi(Path);
    if (kinds.contains(fi.suffix(), Qt::CaseInsensitive))
        return true;
    // The isFile test matters because folders usually carry the execute permission too, and
    // opening one starts no program.
    return fi.isFile() && fi.isExecutable();
}

// Codes 8, 26 and 31 give a message without the path. The others listed append it on a new line,
// and an unlisted code gives an empty string, which the caller takes as nothing to show.
QString ShellErrorMessage(int Result, const QString &Target)
{
    const QString path = u"\n("_qs + Target + u")"_qs;
    switch (Result) {
    case 0:
        return u"The operating system is out of memory or resources."_qs + path;
    case 2:
        return u"The specified file was not found."_qs + path;
    case 3:
        return u"The specified path was not found."_qs + path;
    case 5:
        return u"The operating system denied access to the specified file."_qs + path;
    case 8:
        return u"There was not enough memory to complete the operation."_qs;
    case 11:
        return u"The .EXE file is invalid (non-Win32 .EXE or error in .EXE image)."_qs + path;
    case 26:
        return u"A sharing violation occurred."_qs;
    case 27:
        return u"The filename association is incomplete or invalid."_qs + path;
    case 28:
        return u"The DDE transaction could not be completed because the request timed out."_qs + path;
    case 29:
        return u"The DDE transaction failed."_qs + path;
    case 30:
        return u"The DDE transaction could not be completed because other DDE transactions were being processed."_qs +
               path;
    case 31:
        return u"There is no application associated with the given filename extension."_qs;
    case 32:
        return u"The specified dynamic-link library was not found."_qs + path;
    default:
        return QString();
    }
}

void SetLinkOpener(TLinkOpener Opener)
{
    // An empty function restores the default, so the stored opener can be called without a check.
    opener() = Opener ? std::move(Opener) : DefaultLinkOpener();
}

TLinkOpener DefaultLinkOpener()
{
    return [](const TLinkOpenRequest &r) -> int {
        if (r.AsText) {
            const QString editor = textEditorProgram();
            // 42 is just a number above 32, meaning success. A missing editor and a failed start
            // both answer 31.
            return !editor.isEmpty() && QProcess::startDetached(editor, {r.Target}) ? 42 : 31;
        }
        const QString file = localFileOf(r.Target);
        QUrl url;
        if (file.isEmpty()) {
            url = QUrl(r.Target);
        } else {
            // The desktop call reports only success or failure, so a missing file is found here to
            // get its own number.
            if (!QFileInfo::exists(file))
                return 2;
            url = QUrl::fromLocalFile(file);
        }
        return QDesktopServices::openUrl(url) ? 42 : 31;
    };
}

// The tests run from the most explicit form to the vaguest, and the first match decides how the
// target is built. After that, true means the click has been dealt with, even if the file is
// missing, the user declines or the opener fails.
bool OpenFieldLink(const db::TField *Field, QWidget *Parent)
{
    (void)Parent;
    if (!Field || (Field->DataType() != db::ftString && Field->DataType() != db::ftWideString))
        return false;
    QString s = ExpandLinkVars(Field->DisplayText());
    bool textFallback = false;
    if (isUrlScheme(s)) {
        // as it stands
    } else if (isLocalPath(s)) {
        const QString p = rtl::ConvertStoredPath(s);
        if (!QFileInfo::exists(p)) {
            wex::gui::showPlainMessage(u"File not found!\n"_qs + s);
            return true;
        }
        s = p;
    } else if (startsWithUpper(s, "FILE=")) {
        s = s.mid(5);
        const QString up = s.toUpper();
        // For these two kinds of file, what follows the first comma is not part of the name:
        // "FILE=part.cbl,3" gives "part.cbl". In other names a comma is kept.
        if ((up.contains(u".CBL"_qs) || up.contains(u".PIN"_qs)) && s.contains(QLatin1Char(',')))
            s = s.left(s.indexOf(QLatin1Char(',')));
        if (s.isEmpty())
            return false;
        const bool hasFolder = s.contains(QLatin1Char('/')) || s.contains(QLatin1Char('\\'));
        // The default folder is put in front of bare names only; a slash or backslash in the text
        // means it brings its own folder.
        if (!LinkDefaultDir.isEmpty() && !hasFolder)
            s = rtl::IncludeTrailingPathDelimiter(rtl::ConvertStoredPath(LinkDefaultDir)) + s;
        s = rtl::ConvertStoredPath(s);
        // Only FILE= links may fall back to a text editor when no program is associated with them.
        textFallback = true;
    } else if (startsWithUpper(s, "FILELINK=")) {
        s = s.mid(9);
        if (!isUrlScheme(s))
            s = rtl::ConvertStoredPath(s);
    } else if (IsMailAddress(s.trimmed())) {
        s = u"mailto:"_qs + s.trimmed();
    } else if (IsWebAddress(s.trimmed())) {
        s = u"http://"_qs + s.trimmed();
    } else {
        return false;
    }
    if (s.isEmpty())
        return false;

    TLinkOpenRequest request;
    request.Target = s;
    const QString file = localFileOf(s);
    // Tested on the finished target, after expansion and path conversion, so the question concerns
    // the file that will really be opened.
    request.Executable = !file.isEmpty() && IsExecutableTarget(file);
    if (request.Executable) {
        wex::gui::MessageRequest ask;
        ask.kind = u"message"_qs;
        ask.caption = u"wexdb"_qs;
        ask.text = u"The link starts a program:\n"_qs + file + u"\nDo you want to run it?"_qs;
        ask.icon = wex::gui::MessageIcon::Warning;
        ask.buttons = {u"&Yes"_qs, u"&No"_qs};
        // Any answer but 1 stops here, and so does not reach the opener. It still returns true,
        // because the text was a link.
        if (wex::gui::runMessageBox(ask) != 1)
            return true;
    }
    int result;
    QString shown = s;
    {
        // The inner block ends the cursor object's life before a message is shown below.
        wex::gui::ScopedCursor wait;
        result = opener()(request);
        // Result 31 means no associated program. A missing file gives 2 from the default opener,
        // so no editor is started for it.
        if (textFallback && result == 31 && !request.Executable) {
            // No program for this kind of file: show it as text.
            TLinkOpenRequest text;
            text.Target = s;
            text.AsText = true;
            shown = u"\""_qs + s + u"\""_qs;
            result = opener()(text);
        }
    }
    if (result <= 32) {
        const QString message = ShellErrorMessage(result, shown);
        if (!message.isEmpty())
            wex::gui::showPlainMessage(message);
    }
    return true;
}
