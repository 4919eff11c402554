/*
 * Reads the text exports of a drawing into lists of pages, lines, points, connections, project
 * data and symbols, parses each symbol's heat data, and finds free pin and symbol names. A typical
 * reader prepares a file with OpenExportFile, lets readFile walk its records, converts the columns
 * through Fields and hands finished objects to the target list. Reading failures come back as ERR_
 * codes, with details left in the shared ErrorList or ErrorText. Pages must be read before
 * symbols, because ReadSymbolFile keeps only the symbols on the page that TPageList::ReadData
 * stored in MecPageIdx.
 */
#include "dimension/model/DrawingModel.h"

#include "dimension/cadlink/DataTables.h"
#include "dimension/cadlink/ErrorCodes.h"
#include "dimension/cadlink/ImpExpFile.h"
#include "dimension/cadlink/KVROle.h"
#include "dimension/cadlink/TextUtils.h"
#include "dimension/model/SymbolList.h"
#include "platform/rtl/Paths.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/UserStore.h"

#include <QDir>
#include <map>
#include <QRegularExpression>

#include <climits>
#include <cmath>

// These pointers start as null, so functions here that use PageList or ConnList test them first.
TPageList *PageList = nullptr;
TLineList *LineList = nullptr;
TPointList *PointList = nullptr;
TConnList *ConnList = nullptr;
TProDataList *ProDataList = nullptr;
QString WorkDir;
// Owned by ReadEpautdat and FreeEpautdat: null until a read succeeds, and null again after a
// failed one.
QList<TEpautRecord> *EpautdatList = nullptr;

QChar ExportDelimiter()
{
    const QChar c = rtl::DefaultFormatSettings().ListSeparator;
    return c.isNull() ? QLatin1Char(';') : c;
}

// Only sets the name and the delimiter; the file is opened later, in readFile, so a file that
// cannot be opened is not noticed here.
std::unique_ptr<TImpExpFile> OpenExportFile(const QString &AName)
{
    auto f = std::make_unique<TImpExpFile>();
    f->FFileName = rtl::ProgramFileToRead(QDir::currentPath(), AName);
    f->Delimit = ExportDelimiter();
    return f;
}

namespace
{

const QString CRLF = QStringLiteral("\r\n");

// How a reader stopped.
enum class Stop { None, Few, Many, BadValue };

// Notes where a file went wrong; the error dialog shows it above the code's own text.
void noteReadError(const QString &file, int line, const QString &what)
{
    // Created on first use, so a reader can note an error without any earlier setup.
    if (!ErrorList)
        CreateErrorList();
    ErrorList->append(QStringLiteral("%1, linje %2: %3").arg(file).arg(line).arg(what));
}

// An Integer field: optional sign and digits, within 32 bits.
bool parseIntField(const QString &s, int &v)
{
    if (s.isEmpty())
        return false;
    qsizetype i = (s[0] == u'+' || s[0] == u'-') ? 1 : 0;
    if (i == s.size())
        return false;
    // The digits are checked by hand because toLongLong ignores surrounding blanks; " 12" has to
    // be refused.
    for (qsizetype k = i; k < s.size(); ++k)
        if (s[k] < u'0' || s[k] > u'9')
            return false;
    bool ok = false;
    const qlonglong x = s.toLongLong(&ok);
    // 2147483648 still fits toLongLong but not an int, so the range is tested before narrowing. On
    // every failure v keeps its old value.
    if (!ok || x < INT_MIN || x > INT_MAX)
        return false;
    v = int(x);
    return true;
}

// A Real field: empty is 0; either decimal separator; anything else is a bad value.
bool parseRealField(const QString &s, double &v)
{
    static const QRegularExpression re(QStringLiteral("^[+-]?(\\d+([.,]\\d*)?|[.,]\\d+)([eE][+-]?\\d+)?$"));
    if (s.isEmpty()) {
        v = 0;
        return true;
    }
    // The pattern allows a single separator: "12,5" and ".5" pass, while "1.234,5" is refused
    // rather than read with a thousands mark.
    if (!re.match(s).hasMatch())
        return false;
    QString t = s;
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double x = t.toDouble(&ok);
    // The pattern does not limit the size, so an exponent such as "1e999" is caught only here.
    if (!ok || !std::isfinite(x))
        return false;
    v = x;
    return true;
}

// Field conversion of one record; the first failing field is kept for the message.
class Fields
{
public:
    // Keeps a reference to the reader, not a copy of the record, so a Fields object is valid only
    // for the current record. Field numbers are 1-based while the reader's index is 0-based.
    Fields(const TImpExpFile &rec) : rec_(rec) {}
    QString text(int n) const { return rec_[n - 1]; }
    // Gives 0 for a bad field and carries on, so a record function can convert all its columns and
    // test ok() once at the end.
    int integer(int n)
    {
        int v = 0;
        if (!parseIntField(rec_[n - 1], v))
            fail(n);
        return v;
    }
    double real(int n)
    {
        double v = 0;
        if (!parseRealField(rec_[n - 1], v))
            fail(n);
        return v;
    }
    bool ok() const { return bad_ == 0; }
    QString why() const
    {
        // Call this only when ok() is false; with bad_ at 0 the index would become -1.
        return QStringLiteral("felt %1 \"%2\" er ikke et gyldigt tal.").arg(bad_).arg(rec_[bad_ - 1]);
    }
    void fail(int n)
    {
        if (bad_ == 0)
            bad_ = n;
    }

private:
    const TImpExpFile &rec_;
    int bad_ = 0;
};

// Walks the records of a file: Record(fields, lineNo) returns false for a bad value. Blank lines
// at the end of the file are no records.
template <class Record> Stop readFile(TImpExpFile &f, int fieldCount, Record record)
{
    const QString file = QFileInfo(f.FFileName).fileName();
    // A nonzero result from OpenFile counts as a file without records: the answer is Stop::None,
    // so the caller reports success and its list gains nothing.
    if (f.OpenFile() != 0)
        return Stop::None;
    int last = f.FFile.Count();
    while (last > 0 && IsBlank(f.FFile[last - 1]))
        --last;
    bool first = true;
    for (int line = 1; line <= last && f.ReadNextCSVRecord(first) == 0; ++line) {
        // Checked before Fields is built, so record functions may use every number from 1 to
        // fieldCount without testing the range.
        if (f.Count() != fieldCount) {
            noteReadError(file, line,
                          QStringLiteral("%1 felter, der skal være %2.").arg(f.Count()).arg(fieldCount));
            return f.Count() < fieldCount ? Stop::Few : Stop::Many;
        }
        Fields fields(f);
        if (!record(fields, line)) {
            // A record function can also refuse a record whose fields all converted, as
            // ReadSymbolFile does for heat data. It has then recorded its own message, and why()
            // would have no field to name.
            if (!fields.ok())
                noteReadError(file, line, fields.why());
            return Stop::BadValue;
        }
    }
    f.CloseFile();
    return Stop::None;
}

// Runs a reader; every stop, and any exception, gives readCode.
template <class Body> int readWithCode(int readCode, Body body)
{
    // Few, Many and BadValue all become one code here; ReadSymbolFile and ReadEpautdat need them
    // apart and use their own switch. Records added before the stop stay in the list.
    try {
        return body() == Stop::None ? 0 : readCode;
    } catch (...) {
        return readCode;
    }
}

// Data-table rows looked up during one read: each table is loaded once, and every key that is
// missing is reported in one message per table, not once per component.
class TableLookups
{
public:
    // The messages appear when the object goes out of scope, on early returns too. Its lifetime
    // therefore decides how many symbols share one message.
    ~TableLookups() { report(); }
    bool row(const QString &table, const QString &key, QStringList &row)
    {
        Table &t = tables_[table];
        // An empty reader marks a table that has not been tried yet. The reader stays set after a
        // failed open, so a table that will not open is tried once and not again for each symbol.
        if (!t.reader) {
            t.reader = std::make_unique<TImpExpFile>();
            const QString found = rtl::FindFileNoCase(DataFilesDir, table);
            t.reader->FFileName = found.isEmpty() ? rtl::JoinPath(DataFilesDir, table) : found;
            t.reader->Delimit = QLatin1Char(';');
            try {
                t.open = t.reader->OpenFile() == 0;
            } catch (const rtl::Exception &) {
                t.open = false;
            }
        }
        if (t.open && FindTableRow(t.reader.get(), 1, key, row))
            return true;
        row.clear();
        // Keys differing only in case are listed once. Nothing is collected for a table that did
        // not open, so such a table gives no message here.
        if (t.open && !t.missing.contains(key, Qt::CaseInsensitive))
            t.missing.append(key);
        return false;
    }
    // Column col of the key's row: "ERR" when the key is missing, empty when the row is short.
    QString value(const QString &table, const QString &key, int col)
    {
        QStringList r;
        // The row call has already created the table's entry, so open tells the two failures
        // apart: "ERR" for a missing key, an empty text for a table that did not open.
        if (!row(table, key, r))
            return tables_[table].open ? QStringLiteral("ERR") : QString();
        return r.value(col - 1);
    }
    void report()
    {
        for (auto &[name, t] : tables_)
            if (!t.missing.isEmpty()) {
                ShowMessageBox(DataTableCaption, QStringLiteral("Fejl i fil ") + t.reader->FFileName +
                                                     QStringLiteral(" kol. 1 for type ") +
                                                     t.missing.join(QStringLiteral(", ")));
                // Emptied after showing, so that a direct call to report() is not repeated by the
                // destructor.
                t.missing.clear();
            }
    }

private:
    struct Table {
        std::unique_ptr<TImpExpFile> reader;
        bool open = false;
        QStringList missing;
    };
    std::map<QString, Table> tables_;
};

int ParseVarmeDataWith(TSymbol &S, TableLookups &tables);

} // namespace

// --- pages ---

int ReadPageFile(TPageList &AList)
{
    return readWithCode(ERR_PAGE_READ, [&] {
        auto f = OpenExportFile(QStringLiteral("pagedl.csv"));
        return readFile(*f, 3, [&](Fields &r, int) {
            auto p = std::make_unique<TPage>();
            p->PageIndex = r.integer(1);
            p->PageType = r.integer(2);
            p->PageFunc = r.integer(3);
            // Until release() the unique_ptr owns the page, so a record with a bad number is freed
            // and never reaches the list. The other readers use the same pattern.
            if (!r.ok())
                return false;
            AList.Add(p.release());
            return true;
        });
    });
}

int TPageList::ReadData()
{
    CheckResult(ReadPageFile(*this));
    // -2 stands for "no such page yet". The first page with PageType 1 replaces it; without one,
    // the value stays and ERR_NO_MEC_PAGE is returned.
    MecPageIdx = -2;
    for (TPage *p : *this)
        if (p->PageType == 1) {
            MecPageIdx = p->PageIndex;
            return 0;
        }
    return ERR_NO_MEC_PAGE;
}

int TPageList::DeleteDataPages()
{
    if (!OleClient)
        return 0;
    const int count = OleClient->GetPageCount();
    // The index stays at 8 because the pages behind a removed one are expected to move down. With
    // 11 pages the loop runs for i = 8, 9 and 10 and leaves eight; with eight or fewer it does
    // nothing.
    for (int i = 8; i < count; ++i)
        OleClient->RemovePage(8);
    return 0;
}

// --- lines ---

int ReadLineFile(TLineList &AList)
{
    return readWithCode(ERR_LINE_READ, [&] {
        auto f = OpenExportFile(QStringLiteral("linedl.csv"));
        return readFile(*f, 5, [&](Fields &r, int) {
            auto l = std::make_unique<TLine>();
            l->PageIndex = r.integer(1);
            l->LineIndex = r.integer(2);
            l->Name = r.text(3);
            l->ArtNo = r.text(4);
            l->Electrical = IsTrueText(r.text(5));
            if (!r.ok())
                return false;
            AList.Add(l.release());
            return true;
        });
    });
}

int TLineList::ReadData()
{
    const int r = ReadLineFile(*this);
    CheckResult(r);
    return r;
}

void TLineList::RemoveNonMecPage(int AMecPageIdx)
{
    // Runs backwards so that taking an entry out does not shift those still to be visited. The
    // pointer is fetched before Delete, since index i no longer refers to this line afterwards.
    for (int i = Count() - 1; i >= 0; --i)
        if (Items(i)->PageIndex != AMecPageIdx) {
            TLine *l = Items(i);
            Delete(i);
            delete l;
        }
}

TLine *TLineList::GetLine(int APageIdx, int ALineIdx) const
{
    for (TLine *l : *this)
        if (l->PageIndex == APageIdx && l->LineIndex == ALineIdx)
            return l;
    return nullptr;
}

// --- points ---

void TPointList::Clear()
{
    // entries_ holds plain pointers to the points kept in owned_, so the two must be emptied
    // together.
    entries_.clear();
    owned_.clear();
}

// Takes over both points. entries_ grows by exactly two each time, so the first point of a run
// sits at an even index and its last point at the next odd one.
void TPointList::AddPair(TDPoint *AFirst, TDPoint *ALast)
{
    owned_.emplace_back(AFirst);
    // A run of a single point passes the same pointer twice; owning it twice would free it twice.
    if (ALast != AFirst)
        owned_.emplace_back(ALast);
    entries_.append(AFirst);
    entries_.append(ALast);
}

int ReadPointFile(TPointList &AList)
{
    // All points are collected first, so a failed read leaves AList unchanged.
    std::vector<std::unique_ptr<TDPoint>> all;
    const int result = readWithCode(ERR_POINT_READ, [&] {
        auto f = OpenExportFile(QStringLiteral("pointdl.csv"));
        return readFile(*f, 7, [&](Fields &r, int) {
            auto p = std::make_unique<TDPoint>();
            p->PageIndex = r.integer(1);
            p->LineIndex = r.integer(2);
            p->PointIndex = r.integer(3);
            p->JoinIndex = r.integer(4);
            if (!r.ok())
                return false;
            all.push_back(std::move(p));
            return true;
        });
    });
    if (result != 0)
        return result;
    // Keeps the first and the last point of every run; a run continues while PointIndex >= 1.
    size_t pos = 0;
    // The first point starts a run whatever its PointIndex. For the PointIndex sequence 0, 1, 2,
    // 0, 0, 1 the pairs are positions (0, 2), (3, 3) and (4, 5); position 1 is released by no one
    // and is freed with the vector.
    while (pos < all.size()) {
        const size_t firstPos = pos++;
        while (pos < all.size() && all[pos]->PointIndex >= 1)
            ++pos;
        const size_t lastPos = pos - 1;
        TDPoint *first = all[firstPos].release();
        TDPoint *last = lastPos == firstPos ? first : all[lastPos].release();
        AList.AddPair(first, last);
    }
    return 0;
}

int TPointList::ReadData()
{
    return ReadPointFile(*this);
}

// --- connections ---

int ReadConnFile(TConnList &AList)
{
    return readWithCode(ERR_CON_READ, [&] {
        auto f = OpenExportFile(QStringLiteral("condl.csv"));
        return readFile(*f, 9, [&](Fields &r, int) {
            auto c = std::make_unique<TConn>();
            c->PageIndex = r.integer(1);
            c->SymbolIndex = r.integer(2);
            c->PinIndex = r.integer(3);
            c->JoinIndex = r.integer(4);
            c->PinName = r.text(5);
            c->LabelText = r.text(6);
            c->Position.X = r.integer(7);
            c->Position.Y = r.integer(8);
            c->Position.Z = r.integer(9);
            if (!r.ok())
                return false;
            // The Kvr indexes start as copies of the indexes read from the file, and are set only
            // once the record is known to be good.
            c->KvrSymbolIndex = c->SymbolIndex;
            c->KvrPinIndex = c->PinIndex;
            AList.Add(c.release());
            return true;
        });
    });
}

int TConnList::ReadData()
{
    return ReadConnFile(*this);
}

TConn *TConnList::GetConnByIndex(int APageIdx, int ASymbolIdx, int APinIdx) const
{
    for (TConn *c : *this)
        if (c->PageIndex == APageIdx && c->SymbolIndex == ASymbolIdx && c->PinIndex == APinIdx)
            return c;
    return nullptr;
}

TConn *TConnList::GetFaseConn(int PageIndex, int SymbolIndex) const
{
    // Gives the first labelled connection of the symbol in list order, or null when none has a
    // label.
    for (TConn *c : *this)
        if (c->PageIndex == PageIndex && c->SymbolIndex == SymbolIndex && !c->LabelText.isEmpty())
            return c;
    return nullptr;
}

QString TConnList::GetFaseLabel(int PageIndex, int SymbolIndex) const
{
    QString label;
    // There is no early exit, so a later label overwrites an earlier one and the last labelled
    // connection decides; GetFaseConn stops at the first.
    for (TConn *c : *this)
        if (c->PageIndex == PageIndex && c->SymbolIndex == SymbolIndex && !c->LabelText.isEmpty())
            label = c->LabelText;
    return label;
}

bool TConnList::IsSymbolConn(int APageIdx, int ASymbolIdx) const
{
    // One connection with a JoinIndex of 0 or more is enough; negative values do not count as
    // connected.
    for (TConn *c : *this)
        if (c->PageIndex == APageIdx && c->SymbolIndex == ASymbolIdx && c->JoinIndex >= 0)
            return true;
    return false;
}

QList<TConn *> TConnList::GetSymbolConn(int APageIdx, int ASymbolIdx) const
{
    // The returned list borrows its pointers from this list, so it must not be used after the
    // connections are freed.
    QList<TConn *> list;
    for (TConn *c : *this)
        if (c->PageIndex == APageIdx && c->SymbolIndex == ASymbolIdx)
            list.append(c);
    return list;
}

QList<TConn *> TConnList::GetSymbolConnInList(int APageIdx, int ASymbolIdx) const
{
    QList<TConn *> list;
    // This is a substring test that ignores case, so a pin whose name holds both "IN" and "OUT"
    // turns up in this list and in the one from GetSymbolConnOutList.
    for (TConn *c : GetSymbolConn(APageIdx, ASymbolIdx))
        if (c->PinName.toUpper().contains(QLatin1String("IN")))
            list.append(c);
    return list;
}

QList<TConn *> TConnList::GetSymbolConnOutList(int APageIdx, int ASymbolIdx) const
{
    QList<TConn *> list;
    for (TConn *c : GetSymbolConn(APageIdx, ASymbolIdx))
        if (c->PinName.toUpper().contains(QLatin1String("OUT")))
            list.append(c);
    return list;
}

// --- project data ---

int ReadProDataFile(TProDataList &AList)
{
    return readWithCode(ERR_PRODAT_READ, [&] {
        auto f = OpenExportFile(QStringLiteral("prodatDl.csv"));
        return readFile(*f, 2, [&](Fields &r, int) {
            // Both columns are plain text, so no value can be refused; only a wrong field count or
            // an exception stops this reader.
            AList.Add(new TProData{r.text(1), r.text(2)});
            return true;
        });
    });
}

int TProDataList::ReadData()
{
    return ReadProDataFile(*this);
}

// --- heat data ---

namespace
{

// Scans a plain decimal number ("." separator, leading blanks, sign, exponent); gives the
// 1-based position of the first character that cannot belong to it, 0 when all belong.
int scanNumber(const QString &s, double &v)
{
    // Hand-written so that the error message can point at a character: "12x" gives 3, "1,5" gives
    // 2, "1e" gives 3 and an empty text gives 1. The value is stored only when the result is 0.
    qsizetype i = 0;
    const qsizetype n = s.size();
    auto digit = [&](qsizetype k) { return k < n && s[k] >= u'0' && s[k] <= u'9'; };
    while (i < n && s[i] == u' ')
        ++i;
    const qsizetype start = i;
    if (i < n && (s[i] == u'+' || s[i] == u'-'))
        ++i;
    int mant = 0;
    while (digit(i))
        ++i, ++mant;
    if (i < n && s[i] == u'.') {
        ++i;
        while (digit(i))
            ++i, ++mant;
    }
    // Digits on both sides of the point are counted together, so "5." and ".5" pass while a lone
    // "." or sign does not.
    if (mant == 0)
        return int(i + 1);
    if (i < n && (s[i] == u'E' || s[i] == u'e')) {
        ++i;
        if (i < n && (s[i] == u'+' || s[i] == u'-'))
            ++i;
        if (!digit(i))
            return int(i + 1);
        while (digit(i))
            ++i;
    }
    if (i < n)
        return int(i + 1);
    bool ok = false;
    const double x = s.mid(start).toDouble(&ok);
    // The form is right but the size is not, as with "1e999"; no single character is to blame, so
    // the start of the number is reported.
    if (!ok || !std::isfinite(x))
        return int(start + 1);
    v = x;
    return 0;
}

bool truncToInt(double v, int &out)
{
    const double t = std::trunc(v);
    // Cuts towards zero, so 3.9 gives 3 and -3.9 gives -3. Because the range test is negated, it
    // refuses NaN as well, which would otherwise reach the cast.
    if (!(t >= double(INT_MIN) && t <= double(INT_MAX)))
        return false;
    out = int(t);
    return true;
}

QString symbolErrorHead(const TSymbol &S)
{
    return QStringLiteral("Fejl i databasen for symbol ") + S.Name + QStringLiteral(" med vare nr. ") +
           S.Article + QStringLiteral(".") + CRLF + QStringLiteral("\"Varmedata\" = ") + S.VarmeData + CRLF;
}

QString quoted(const QString &s)
{
    return QLatin1Char('"') + s + QLatin1Char('"');
}

// Splits a heat-data text at "/" (quotes as in the drawing files).
QStringList splitVarme(const QString &text)
{
    QStringList fields;
    // The added "/" closes the last field like the others. The loop ends only because NextCsvField
    // takes what it has read off the front of the line.
    QString line = text + QLatin1Char('/');
    while (!line.isEmpty()) {
        QString f;
        NextCsvField(line, QLatin1Char('/'), f);
        fields.append(f);
    }
    return fields;
}

int ParseVarmeDataWith(TSymbol &S, TableLookups &tables)
{
    // Writes straight into the symbol's record as it goes, so after an error code the fields
    // parsed so far are already changed.
    TVarmeRecord &V = S.VarmeRecord;
    // Types 14 and 10 and outputs may lack heat data and keep their record as it is. For others
    // the user is told at once and the read ends with ERR_USER_ABORT.
    if (S.VarmeData.isEmpty()) {
        if (S.SymbolType == 14 || S.SymbolType == 10 || S.IsOutput())
            return 0;
        ShowMessageBox(QStringLiteral("TORVELIN"),
                       S.Name + QStringLiteral(" har ingen data til varmetabsberegning i databasen!"));
        return ERR_USER_ABORT;
    }
    const QStringList fields = splitVarme(S.VarmeData);
    const qsizetype slash = S.VarmeData.indexOf(QLatin1Char('/'));
    // The code is cut from the raw text, not taken from fields, so neither the quote handling nor
    // the ten-character limit applies to it.
    const QString code = TrimCtl(slash < 0 ? S.VarmeData : S.VarmeData.left(slash));
    int sc = 0;
    if (!parseIntField(code, sc)) {
        ErrorText = symbolErrorHead(S) + QStringLiteral("Kunne ikke oversætte ") + quoted(code) +
                    QStringLiteral(" til et heltal.");
        return ERR_VARME_CODE;
    }
    V.StrucCode = sc;
    // Fields past the end come back empty, so a short text does not fail here by itself. Each
    // field is cut to ten characters before it is converted.
    auto field = [&](int n) { return fields.value(n).left(10); };
    if (sc == 41) {
        // enclosure: depth and K/W as plain numbers
        for (int n = 1; n <= 2; ++n) {
            const QString f = field(n);
            double v = 0;
            // scanNumber is used directly, so the letter codes and the empty field that
            // ParseVarmeValue accepts are errors here.
            int pos = scanNumber(f, v);
            int depth = 0;
            // The depth is stored as an int, so a number too large for one is reported as an error
            // at position 1. The second field stays a real.
            if (pos == 0 && n == 1 && !truncToInt(v, depth))
                pos = 1;
            if (pos != 0) {
                ErrorText = QStringLiteral("Fejl i databasen for symbol ") + S.Name +
                            QStringLiteral(" med vare nr. ") + S.Article + QStringLiteral(".") + CRLF +
                            QStringLiteral("\"Varmedata\" = ") + S.VarmeData + QStringLiteral(". Kunne ikke oversætte ") +
                            quoted(f) + QStringLiteral(" til et tal.") + QStringLiteral(" Fejl i pos. ") +
                            QString::number(pos);
                return ERR_VARME_VALUE;
            }
            if (n == 1)
                V.Dubde = depth;
            else
                V.K2 = v;
        }
        // Columns 11 and 9 of the row keyed by TypeText. When an open table lacks the key,
        // ByggeKode becomes the text "ERR" and the read still succeeds.
        V.K3 = StrToFloatAny(tables.value(QStringLiteral("matdat02.csv"), S.TypeText, 11));
        V.ByggeKode = tables.value(QStringLiteral("matdat02.csv"), S.TypeText, 9);
        return 0;
    }
    // Accepts 40 and 42 to 49. V.StrucCode has been set by now, so an unknown code remains in the
    // record beside the error.
    if (sc != 40 && (sc < 42 || sc > 49)) {
        ErrorText = symbolErrorHead(S) + QStringLiteral("Ukendt strukturcode : ") + code;
        return ERR_VARME_CODE;
    }
    // component layout: 18 fields after the code
    QString failed;
    int failPos = 0;
    // Remembers the text and position of the failure, so that fail() can build the same message
    // for whichever field stopped the parse.
    auto value = [&](const QString &f, double &v) {
        int pos = 0;
        if (!ParseVarmeValue(f, v, &pos)) {
            failed = f;
            failPos = pos;
            return false;
        }
        return true;
    };
    // Goes through value(), so letter codes work for integers too: "A" gives -1.
    auto intValue = [&](const QString &f, int &out) {
        double v = 0;
        if (!value(f, v))
            return false;
        if (!truncToInt(v, out)) {
            failed = f;
            failPos = 1;
            return false;
        }
        return true;
    };
    auto fail = [&] {
        ErrorText = symbolErrorHead(S) + QStringLiteral("Kunne ikke oversætte ") + quoted(failed) +
                    QStringLiteral(" til et tal.") + QStringLiteral(" Fejl i pos. ") + QString::number(failPos);
        return ERR_VARME_VALUE;
    };
    double v = 0;
    if (field(1).isEmpty())
        V.I_n = 0;
    else if (!value(field(1), V.I_n))
        return fail();
    if (!value(field(2), V.DeltaP))
        return fail();
    if (!value(field(3), v))
        return fail();
    // The third field has two meanings: for code 48 it is stored in K2 and PKonst is 0, for the
    // other codes it is PKonst itself.
    if (sc == 48) {
        V.K2 = v;
        V.PKonst = 0;
    } else {
        V.PKonst = v;
    }
    // The order of the pointers is the order of fields 4 to 8 in the text; changing one without
    // the other would store values in the wrong members.
    double *reals[] = {&V.RefTemp, &V.MaxTemp, &V.MinTemp, &V.O1, &V.O2};
    for (int k = 0; k < 5; ++k)
        if (!value(field(4 + k), *reals[k]))
            return fail();
    if (!value(field(9), v))
        return fail();
    // ParseVarmeValue turns "A" into -1 and "B" into -2, and this turns them back into letters.
    // Everything else, an empty field included, becomes "N"; "NO" also yields -1 and so ends as
    // "A".
    V.Kode = v == -1 ? QLatin1Char('A') : v == -2 ? QLatin1Char('B') : QLatin1Char('N');
    if (!value(field(10), V.SMax1) || !value(field(11), V.SMax2))
        return fail();
    QString phases = field(12);
    // Two digits carry two values: "31" gives NulTal 1 from the second character and FaseTal 3
    // from the first. "NO" is replaced by "0" beforehand, or it would be split into "N" and "O". A
    // single character leaves NulTal as it was.
    if (phases.size() > 1) {
        if (phases.toUpper() == QLatin1String("NO")) {
            phases = QStringLiteral("0");
        } else {
            if (!intValue(phases.mid(1, 1), V.NulTal))
                return fail();
            phases = phases.left(1);
        }
    }
    if (!intValue(phases, V.FaseTal))
        return fail();
    int *ints[] = {&V.Ui, &V.Ul, &V.Uimp, &V.MinTemp2};
    // Raised to upper case because ParseVarmeValue knows the single-letter codes only as capitals.
    // The pointer order matches fields 13 to 16.
    for (int k = 0; k < 4; ++k)
        if (!intValue(field(13 + k).toUpper(), *ints[k]))
            return fail();
    V.FF_Kode = field(17).toUpper();
    if (!value(field(18), V.DeltaPNul))
        return fail();
    // -5 is what ParseVarmeValue gives for "D" in the first field, so the exact comparison holds.
    // Such a symbol takes its data from a table row found by article number.
    if (V.I_n == -5) {
        S.IsBlockModul = true;
        QStringList row;
        // The result is not tested: a missing key leaves the row empty, the counts become 0, and
        // the key is reported by TableLookups. row.value() counts from 0, so index 3 is the fourth
        // column.
        tables.row(QStringLiteral("matdat03.csv"), S.Article, row);
        bool ok = false;
        S.BlockModul.InputCount = row.value(3).toInt(&ok);
        if (!ok)
            S.BlockModul.InputCount = 0;
        S.BlockModul.OutputCount = row.value(4).toInt(&ok);
        if (!ok)
            S.BlockModul.OutputCount = 0;
        S.BlockModul.InInput = StrToFloatAny(row.value(5));
        S.BlockModul.InOutput = StrToFloatAny(row.value(6));
        S.BlockModul.PKonstComp = StrToFloatAny(row.value(7));
        S.BlockModul.PKonstOutput = StrToFloatAny(row.value(8));
        S.BlockModul.DeltaPOutput = StrToFloatAny(row.value(9));
        // Replaces the PKonst read from the third field, so for these symbols the table decides.
        V.PKonst = S.BlockModul.PKonstComp;
    }
    return 0;
}

} // namespace

// Maps letter codes to numbers and sends the rest to scanNumber. A code cannot be told from its
// number afterwards, as "A" and "-1" both give -1. AErrorPos is written only on the scanNumber
// path, and a refused field leaves AValue unchanged.
bool ParseVarmeValue(const QString &AField, double &AValue, int *AErrorPos)
{
    if (AField.isEmpty())
        AValue = 0;
    else if (AField == QLatin1String("A") || AField.toUpper() == QLatin1String("NO"))
        AValue = -1;
    else if (AField == QLatin1String("B"))
        AValue = -2;
    else if (AField == QLatin1String("C"))
        AValue = -3;
    else if (AField == QLatin1String("N"))
        AValue = 1;
    else if (AField == QLatin1String("D"))
        AValue = -5;
    else {
        const int pos = scanNumber(AField, AValue);
        if (AErrorPos)
            *AErrorPos = pos;
        return pos == 0;
    }
    return true;
}

int ParseVarmeData(TSymbol &ASymbol)
{
    // The lookups live for this one call, so a missing table key is shown before the caller gets
    // the result. ReadSymbolFile shares one object among all its symbols instead.
    TableLookups tables;
    return ParseVarmeDataWith(ASymbol, tables);
}

// --- symbols ---

int ReadSymbolFile(TSymbolList &AList)
{
    TableLookups tables;
    // Carries the heat-data code out of the record function, because readFile can only answer
    // BadValue.
    int heatResult = 0;
    // Without a page list the value equals the "not found" mark of TPageList::ReadData, so pages
    // have to be loaded first for their symbols to be kept.
    const int mecPage = PageList ? PageList->MecPageIdx : -2;
    Stop stop = Stop::None;
    try {
        auto f = OpenExportFile(QStringLiteral("symbolDl.csv"));
        stop = readFile(*f, 22, [&](Fields &r, int line) {
            auto s = std::make_unique<TSymbol>();
            s->PageIndex = r.integer(1);
            s->SymbolIndex = r.integer(2);
            s->Name = r.text(3);
            s->TypeText = r.text(4);
            s->Article = r.text(5);
            s->FunctionText = r.text(6);
            s->Position.X = r.integer(7);
            s->Position.Y = r.integer(8);
            s->Position.Z = r.integer(9);
            const int type = r.integer(10);
            // A type outside 0 to 255 is treated as a failed field 10, so 300 stops the read with
            // the same message as a text that is no number.
            if (r.ok() && (type < 0 || type > 255))
                r.fail(10);
            s->SymbolType = type;
            s->SymbolBox.Left = r.integer(11);
            s->SymbolBox.Top = r.integer(12);
            s->SymbolBox.Right = r.integer(13);
            s->SymbolBox.Bottom = r.integer(14);
            s->Quantity = r.real(15);
            s->Bemerk = r.text(16);
            s->Vgt = r.real(17);
            s->Fabrikat = r.text(18);
            s->Mdl = r.real(19);
            s->Tornu = r.text(20);
            // "OUTPUT" in column 4 is kept as a marker; for other symbols column 21 replaces the
            // text, and that is the key used for matdat02.csv.
            if (s->TypeText != QLatin1String("OUTPUT"))
                s->TypeText = r.text(21);
            s->VarmeData = r.text(22);
            // scanNumber knows only the point as decimal separator, so "2,5" must become "2.5"
            // before any parsing.
            s->VarmeData.replace(QLatin1Char(','), QLatin1Char('.'));
            if (!r.ok())
                return false;
            // Comes after the ok() test, so a bad number stops the read even on a page whose
            // symbols are skipped.
            if (s->PageIndex != mecPage)
                return true;
            const QString V = s->VarmeData.toUpper();
            const bool ignore = V.startsWith(QLatin1String("IGNORE"));
            if (ignore) {
                // StrucCode stays -1
            } else if (V.startsWith(QLatin1String("50/"))) {
                // These texts are not parsed at all: 50 lies outside the codes ParseVarmeDataWith
                // accepts and would end the read with an error. The record gets 100 as its code
                // instead.
                s->VarmeRecord.StrucCode = 100;
            } else if (V.startsWith(QLatin1String("44/"))) {
                // Only the code is stored; the remaining fields of the text are left unread.
                s->VarmeRecord.StrucCode = 44;
            } else {
                const int res = ParseVarmeDataWith(*s, tables);
                if (res < 0) {
                    heatResult = res;
                    return false;
                }
            }
            const int code = s->VarmeRecord.StrucCode;
            if (code == 41 && s->Mdl <= 0) {
                // The enclosure's module count divides its share of the heat.
                noteReadError(QStringLiteral("symbolDl.csv"), line,
                              QStringLiteral("kapslingen %1 har modulantal %2; det skal være over 0.")
                                  .arg(s->Name, FloatToStrTrim(2, s->Mdl)));
                return false;
            }
            if (OleClient)
                s->hSymbol = OleClient->GetSymbolHandle(s->PageIndex, s->SymbolIndex);
            if (code != 41)
                s->IsVigi = code == 42 || code == 43;
            // Ownership leaves the unique_ptr here, after the last check that can refuse the
            // record. The branches below then put the symbol in one list according to its code.
            TSymbol *sym = s.release();
            if (code == 41) {
                AList.TavleList.Add(sym);
            } else if (code == 48) {
                // MaaleTavle is a second pointer to a symbol that also goes into the main list; a
                // later record with code 48 replaces it.
                AList.MaaleTavle = sym;
                AList.AddIt(sym);
            } else if (code == 47) {
                AList.NoneConnList.Add(sym);
            } else if (ignore || V.startsWith(QLatin1String("50/")) || V.startsWith(QLatin1String("44/"))) {
                AList.IgnoreList.Add(sym);
            } else {
                AList.AddIt(sym);
            }
            return true;
        });
    } catch (...) {
        return ERR_SYMBOL_READ;
    }
    // Tested before the stop reason, since a heat-data error also arrives as BadValue and would
    // otherwise be reduced to ERR_SYMBOL_READ.
    if (heatResult < 0)
        return heatResult;
    switch (stop) {
    case Stop::None:
        return 0;
    case Stop::Few:
        return ERR_SYMBOL_FEW;
    case Stop::Many:
        return ERR_SYMBOL_MANY;
    case Stop::BadValue:
        break;
    }
    return ERR_SYMBOL_READ;
}

// --- epautdat.csv ---

int ReadEpautdat()
{
    // The old list goes first and the new one is published only after a full read, so a failure
    // leaves EpautdatList null instead of half filled.
    FreeEpautdat();
    auto records = std::make_unique<QList<TEpautRecord>>();
    TImpExpFile f;
    f.FFileName = rtl::ProgramFileToRead(QDir::currentPath(), QStringLiteral("epautdat.csv"));
    f.Delimit = QLatin1Char(';');
    Stop stop;
    try {
        stop = readFile(f, 8, [&](Fields &r, int) {
            // Nothing calculates with these values: a field that is no number reads as 0.
            TEpautRecord rec;
            for (int i = 0; i < 8; ++i)
                rec[i] = StrToFloatAny(r.text(i + 1));
            records->append(rec);
            return true;
        });
    } catch (...) {
        return ERR_EPAUT_READ;
    }
    switch (stop) {
    case Stop::None:
        EpautdatList = records.release();
        return 0;
    case Stop::Few:
        return ERR_EPAUT_FEW;
    case Stop::Many:
        return ERR_EPAUT_MANY;
    case Stop::BadValue:
        break;
    }
    return ERR_EPAUT_READ;
}

void FreeEpautdat()
{
    delete EpautdatList;
    // Reset so that a second call, or the next ReadEpautdat, does not delete the same list again.
    EpautdatList = nullptr;
}

// --- unique names ---

bool PinNameExists(int APageIdx, int ASymbolIdx, const QString &AName)
{
    // Without a connection list every name counts as free.
    if (!ConnList)
        return false;
    for (TConn *c : *ConnList)
        if (c->PageIndex == APageIdx && c->SymbolIndex == ASymbolIdx &&
            c->PinName.compare(AName, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool SymbolNameExists(const QString &AName)
{
    if (!SymbolList)
        return false;
    for (TSymbol *s : *SymbolList)
        if (s->Name.compare(AName, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

namespace
{

// Finds the lowest free number for a name. If "K12" is split into "K" and 12, it tries K1, K2 and
// so on and returns the first one that exists() does not know.
template <class Exists> QString nextFreeName(const QString &AName, Exists exists)
{
    const QString T = TrailingNumber(AName);
    QString base = TrimCtl(AName);
    base.chop(T.size());
    int N = 0;
    for (QChar c : T) {
        // The limit keeps N from overflowing: the largest value reached is 100000 * 10 + 9.
        // Numbers above 9999 never equal I, so cutting them short changes nothing.
        if (c < u'0' || c > u'9' || N > 100000)
            break;
        N = N * 10 + (c.unicode() - '0');
    }
    for (int I = 1; I <= 9999; ++I) {
        // Skips the name's own number, so the result carries a different one even when the given
        // name is not in use yet.
        if (I == N)
            continue;
        const QString candidate = base + QString::number(I);
        if (!exists(candidate))
            return candidate;
    }
    // Reached only when every candidate is taken, so this name exists already; it merely avoids
    // the number the caller came with.
    return base + (N == 9999 ? QStringLiteral("9998") : QStringLiteral("9999"));
}

} // namespace

QString NextFreePinName(int APageIdx, int ASymbolIdx, const QString &AName)
{
    return nextFreeName(AName, [&](const QString &n) { return PinNameExists(APageIdx, ASymbolIdx, n); });
}

// Nothing is reserved: until the returned name is given to a symbol in SymbolList, a second call
// with the same argument returns it again.
QString NextFreeSymbolName(const QString &AName)
{
    return nextFreeName(AName, [](const QString &n) { return SymbolNameExists(n); });
}
