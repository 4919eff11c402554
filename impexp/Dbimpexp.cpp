/*
 * Reads import records from a text file, fixed-width or delimited, or from a source table, finds
 * the target record with the same key, and keeps the field mapping of each import in an ini file.
 * SetStrategies binds the function members to the text or the table variants; LoadFilterSetup
 * afterwards binds the readers that pick a layout, so it must follow SetImportType. A text reader
 * leaves its record in fValues, a table reader leaves it at the source cursor, and the search
 * string is taken from there through fimpRecord. That pointer owns nothing: it points to
 * fOwnRecord or into fImpRecords, and may be null. Choose the search field before SetTargetTable,
 * which picks the search method from it.
 */
#include "impexp/Dbimpexp.h"

#include "core/UniCodeUtils.h"
#include "core/db/wexDBConnect.h"
#include "core/db/wexQuery.h"
#include "core/db/wexTable.h"
#include "core/ui/Language.h"
#include "core/ui/Msgdlg.h"
#include "platform/bde/BDEDataSet.h"
#include "platform/bde/EngineError.h"
#include "platform/bde/Table.h"
#include "platform/gui/ScreenCursor.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/SysUtils.h"

#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cmath>

using rtl::Format;

namespace
{
// A quoted value may span lines up to these bounds; beyond them the quote is taken as damaged.
constexpr int kMaxJoinedLines = 10000;
// Counted in characters: 4 << 20 is 4,194,304. The bound is tested before a further line is read,
// so a joined value can pass it by the length of that last line.
constexpr qsizetype kMaxJoinedChars = qsizetype(4) << 20;
} // namespace

// ---------------------------------------------------------------- free functions

QString DelimitToStr(QChar Delimit)
{
    // StrToDelimit turns this word back into the tab, so the delimiter survives the way through
    // the set-up file.
    if (Delimit == QLatin1Char('\t'))
        return QStringLiteral("TAB");
    return QString(Delimit);
}

QChar ListSeparatorChar()
{
    const QString sep = rtl::DefaultFormatSettings().ListSeparator;
    // The delimiter is a single character, so only the first one of the regional setting counts; a
    // comma stands in when the setting is empty.
    return sep.isEmpty() ? QLatin1Char(',') : sep.at(0);
}

// Accepts the word TAB in any case or exactly one character. Everything else, an empty string
// included, gives the regional list separator: ";" stays a semicolon, but ";;" does not.
QChar StrToDelimit(const QString &S)
{
    if (S.toUpper() == QStringLiteral("TAB"))
        return QLatin1Char('\t');
    if (S.size() == 1)
        return S.at(0);
    return ListSeparatorChar();
}

// Makes a field name usable as an ini key by writing troublesome characters as % and two hex
// digits: "A=B" becomes "A%3DB" and " X" becomes "%20X". A leading $ is escaped because the
// set-up's own keys start with it, so a field named "$Update" is stored as "%24Update" and cannot
// overwrite that option. The % is escaped too, or SetupKeyToFieldName would decode a name that
// merely contains one.
QString FieldNameToSetupKey(const QString &Name)
{
    QString out;
    out.reserve(Name.size());
    const int n = int(Name.size());
    int lead = 0;
    while (lead < n && Name.at(lead).unicode() <= 32)
        ++lead;
    // For a name made of blanks only, lead has already reached n and trail stays there, so each
    // character counts as leading and is escaped.
    int trail = n;
    while (trail > lead && Name.at(trail - 1).unicode() <= 32)
        --trail;
    for (int i = 0; i < n; ++i) {
        const QChar c = Name.at(i);
        const bool escape = c == u'%' || c == u'=' || c == u'[' || c == u']' || (i == 0 && (c == u'$' || c == u';')) ||
                            i < lead || i >= trail;
        // The characters picked above are either listed signs or have codes up to 32, so two hex
        // digits hold them.
        if (escape && c.unicode() < 256)
            out += u'%' + QStringLiteral("%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
        else
            out += c;
    }
    return out;
}

// Reverses FieldNameToSetupKey. A % whose next two characters are not a hex number is kept as it
// stands, so a key that was never escaped still reads as its own name.
QString SetupKeyToFieldName(const QString &Key)
{
    if (!Key.contains(u'%'))
        return Key;
    QString out;
    for (qsizetype i = 0; i < Key.size(); ++i) {
        // An escape at the very end still counts: in "A%3D" the % is at 1, the size is 4, and 1 +
        // 2 < 4 holds.
        if (Key.at(i) == u'%' && i + 2 < Key.size()) {
            bool ok = false;
            const int v = Key.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                out += QChar(v);
                i += 2;
                continue;
            }
        }
        out += Key.at(i);
    }
    return out;
}

// ---------------------------------------------------------------- layouts and filters

int TImpRecord::IndexOf(const QString &AimpFieldName) const
{
    // The comparison is exact, case included, and the first of two fields with the same name wins.
    for (size_t i = 0; i < impFields.size(); ++i)
        if (impFields[i]->name == AimpFieldName)
            return int(i);
    return -1;
}

// AFieldNo is a position in MapList, which has one entry for each target field in table order;
// SearchIndex receives the source column that feeds it. A field that nothing feeds is refused and
// the earlier choice stays. A field fed by name only is accepted, but its SearchIndex is then -1.
bool TImpRecord::SetSearchField(int AFieldNo)
{
    if (AFieldNo < 0 || AFieldNo >= int(MapList.size()))
        return false;
    const TimpFieldno *e = MapList[size_t(AFieldNo)].get();
    if (e->impFromfield == -1 && e->FieldName.isEmpty())
        return false;
    SearchIndex = e->impFromfield;
    SearchField = AFieldNo;
    return true;
}

// Follows the rules of SetSearchField for a second pair of members, so the first search field is
// left as it was.
bool TImpRecord::SetSecondSearchField(int AFieldNo)
{
    if (AFieldNo < 0 || AFieldNo >= int(MapList.size()))
        return false;
    const TimpFieldno *e = MapList[size_t(AFieldNo)].get();
    if (e->impFromfield == -1 && e->FieldName.isEmpty())
        return false;
    SecondSearchIndex = e->impFromfield;
    SecondSearchField = AFieldNo;
    return true;
}

// Puts a star before each extension of a list parted by semicolons: ".txt;.csv" becomes
// "*.txt;*.csv". A semicolon at the end gets no star after it, and an empty list gives a lone
// star.
QString TImpFilterRec::GetFilterStr() const
{
    QString r = QStringLiteral("*");
    for (qsizetype i = 0; i < DefaultExt.size(); ++i) {
        r += DefaultExt.at(i);
        if (DefaultExt.at(i) == u';' && i != DefaultExt.size() - 1)
            r += u'*';
    }
    return r;
}

// The result tells only whether the file exists. AFilter is reset first, so after false it holds
// defaults, the file name and the list separator; a file without a FILTER section still gives true
// and default values.
bool ReadImportFilter(const QString &AFileName, TImpFilterRec &AFilter)
{
    AFilter = TImpFilterRec();
    AFilter.FileName = AFileName;
    AFilter.delimit = ListSeparatorChar();
    if (!QFileInfo::exists(AFileName))
        return false;
    rtl::MemIniFile ini(AFileName);
    const QString sec = QStringLiteral("FILTER");
    AFilter.Name = ini.ReadString(sec, QStringLiteral("NAME"), QString());
    AFilter.DefaultExt = ini.ReadString(sec, QStringLiteral("FileExtension"), QString());
    const QString d = ini.ReadString(sec, QStringLiteral("Delimiter"), QString());
    AFilter.delimit = StrToDelimit(d);
    const bool oem = ini.ReadBool(sec, QStringLiteral("OEMConvert"), false);
    // OEMConvert only chooses the default; a CodePage entry in the filter overrides it.
    AFilter.CodePage =
        ini.ReadInteger(sec, QStringLiteral("CodePage"), oem ? rtl::OemCodePage() : rtl::AnsiCodePage());
    AFilter.idlength = ini.ReadInteger(sec, QStringLiteral("ID_Length"), 0);
    AFilter.idfield = ini.ReadInteger(sec, QStringLiteral("ID_Field"), 0);
    const QString type = ini.ReadString(sec, QStringLiteral("Type"), QStringLiteral("CSV"));
    // Only the word FIXED, in any case, selects fixed-width reading; an unknown type is read as
    // delimited text.
    AFilter.imptype = type.toUpper() == QStringLiteral("FIXED") ? ImpFixed : impCSV;
    // A missing entry reads as -1 and, like any other unknown number, ends in the standard type.
    switch (ini.ReadInteger(sec, QStringLiteral("FilterType"), -1)) {
    case 0:
        AFilter.filtertype = ftSingleRecord;
        break;
    case 1:
        AFilter.filtertype = ftMultiRecord;
        break;
    case 2:
        AFilter.filtertype = ftTable;
        break;
    default:
        AFilter.filtertype = ftStandard;
    }
    return true;
}

// ---------------------------------------------------------------- construction

TDBImpRecord::TDBImpRecord()
{
    fOwnRecord = std::make_unique<TImpRecord>();
    fimpRecord = fOwnRecord.get();
    errorproc = [this](int c, const QString &m, TErrorTypes t) { return DefaultImportErrorProc(c, m, t); };
    // Binds the function members before any file or table is named, so they can be called from the
    // start. The lambdas capture this object's address, which therefore must not change during its
    // life.
    SetImportType(ImpFixed);
    SetFindRecordIndexSearch(false);
}

TDBImpRecord::~TDBImpRecord()
{
    // fimpRecord may point into these layouts or to fOwnRecord, so nothing from here on may read
    // through it.
    fImpRecords.reset();
    fOwnRecord.reset();
    if (fImportFileOpen || fImpFile)
        CloseImportFile();
    fImpFile.reset();
    // An exception that left a destructor would end the program, so each close swallows its own.
    // The queries and the source table go before the connection they work on.
    try {
        if (SQLFindQuery && SQLFindQuery->Active())
            SQLFindQuery->Close();
    } catch (...) {
    }
    SQLFindQuery.reset();
    SQLUpdateQuery.reset();
    SQLAddQuery.reset();
    SQLDeleteQuery.reset();
    try {
        if (fSourceTable && fSourceTable->Active())
            fSourceTable->Close();
    } catch (...) {
    }
    fSourceTable.reset();
    // The connection is a plain pointer whose owner depends on SharedDBConnection: a shared one is
    // left open for its other users, an own one is closed and deleted here.
    if (fDBConnection && !SharedDBConnection) {
        try {
            fDBConnection->Close();
        } catch (...) {
        }
        delete fDBConnection;
    }
    fDBConnection = nullptr;
}

// Takes ownership; the table set before is destroyed by the assignment, so pointers to it or to
// its dataset end here.
void TDBImpRecord::SetSourceTable(std::unique_ptr<TwexTable> Value)
{
    fSourceTable = std::move(Value);
}

// For a table source the file name is also the table name, and the table is closed before it is
// renamed. SetImportType looks at the extension of this name, so set the name first and the type
// after it.
void TDBImpRecord::SetImportFileName(const QString &Value)
{
    fImportFileName = Value;
    if (fDBConnection && fSourceTable) {
        if (fSourceTable->Active())
            fSourceTable->Close();
        fSourceTable->SetTableName(Value);
    }
}

// Binds the whole set together, so that reading, searching and writing agree on where the record
// is: in fValues for text, at the source table's cursor otherwise. It puts back the plain readers,
// so calling it after LoadFilterSetup undoes the layout choice made there.
void TDBImpRecord::SetStrategies()
{
    if (IsTextImportType(fImportType)) {
        if (fImportType == ImpFixed || fImportType == impFixedZip)
            GetNextRecord = [this](bool &f) { return ReadNextFIXEDRecord(f); };
        else
            GetNextRecord = [this](bool &f) { return ReadNextCSVRecord(f); };
        GetSearchStr = [this] { return GetSearchStrFromText(); };
        UpdateTable = [this] { return UpdateTableFromText(); };
        AddToTable = [this] { return AddToTableFromText(); };
        SQLUpdateTable = [this] { return SQLUpdateTableFromText(); };
        SQLAddToTable = [this] { return SQLAddToTableFromText(); };
    } else {
        GetNextRecord = [this](bool &f) { return ReadNextSourceRecord(f); };
        GetSearchStr = [this] { return GetSearchStrFromSource(); };
        UpdateTable = [this] { return UpdateTableFromSourceTable(); };
        AddToTable = [this] { return AddToTableFromSourceTable(); };
        SQLUpdateTable = [this] { return SQLUpdateTableFromSourceTable(); };
        SQLAddToTable = [this] { return SQLAddToTableFromSourceTable(); };
    }
}

void TDBImpRecord::SetImportType(TImportTypes Value)
{
    fImportType = Value;
    // The archive variant follows from the name: "data.zip" with impCSV becomes impCSVZIP, and
    // with ImpFixed impFixedZip.
    if (rtl::ExtractFileExt(fImportFileName).toUpper() == QStringLiteral(".ZIP")) {
        if (Value == ImpFixed)
            fImportType = impFixedZip;
        else if (Value == impCSV)
            fImportType = impCSVZIP;
        else if (!IsTextImportType(Value))
            return;
    }
    SetStrategies();
}

void TDBImpRecord::SetCodePage(int Value)
{
    if (Value == fCodePage)
        return;
    fCodePage = Value;
    // The reader gets its code page before it opens a file, so an open one is closed and opened
    // again. That drops the lines put back and sets the record count to 0: a change in the middle
    // of a run does not keep the place.
    if (fImpFile && fImportFileOpen) {
        CloseImportFile();
        OpenImportFile();
    }
}

bool TDBImpRecord::SetSearchField(int AField)
{
    // There may be no current layout, as after a multi-record filter was loaded or a line of
    // unknown type was read.
    if (!fimpRecord)
        return false;
    return fimpRecord->SetSearchField(AField);
}

bool TDBImpRecord::SetSecondSearchField(int AField)
{
    if (!fimpRecord)
        return false;
    return fimpRecord->SetSecondSearchField(AField);
}

// Chooses between the table's index and the key map. SetTargetTable calls this first and then
// replaces the choice by FindRecordBySQL for an SQL-based connection.
void TDBImpRecord::SetFindRecordIndexSearch(bool Value)
{
    if (Value)
        FindRecord = [this] { return FindRecordByKey(); };
    else
        FindRecord = [this] { return FindRecordByScan(); };
}

QString TDBImpRecord::ImportSourceName() const
{
    if (IsTextImportType(fImportType))
        return fImportFileName;
    return fSourceTable ? fSourceTable->GetDBAndTableName() : QString();
}

// Makes a table the target and picks the way its records are found: by SQL, by index or through
// the key map. All that was cached for the earlier target is dropped, above all the key map, whose
// bookmarks mean nothing in another table. A null value stops after this clean-up.
void TDBImpRecord::SetTargetTable(TwexTable *Value)
{
    // Has to come first, while fTargetTable still points to the table those writes belong to.
    FinishBulkWrites();
    fTargetTable = Value;
    fKeyMapBuilt = false;
    fKeyMap.clear();
    fInsertColumns.clear();
    SQLAddQuery.reset();
    SQLDeleteQuery.reset();
    fTargetFields.clear();
    if (!Value)
        return;
    // An open table tells its fields directly; a closed one is asked through its field
    // definitions, which have to be updated before they are read.
    if (Value->Active()) {
        const db::TFields &fs = Value->Dataset()->Fields();
        for (int i = 0; i < fs.Count(); ++i)
            fTargetFields.push_back({fs[i]->FieldName(), fs[i]->DataType(), fs[i]->Size()});
    } else if (db::TFieldDefs *defs = Value->FieldDefs()) {
        defs->Update();
        for (int i = 0; i < defs->Count(); ++i)
            fTargetFields.push_back({(*defs)[i].Name, (*defs)[i].DataType, (*defs)[i].Size});
    }
    // Stays empty when no search field is chosen or its number is outside the table's fields; no
    // index is looked for then.
    QString keyName;
    if (Value->Active() && SearchField() >= 0 && SearchField() < Value->Dataset()->FieldCount())
        keyName = Value->Dataset()->Fields()[SearchField()]->FieldName();
    else if (SearchField() >= 0) {
        QStringList names;
        Value->GetFieldNames(names);
        keyName = names.value(SearchField());
    }
    bool indexed = false;
    TwexDBConnection *c0 = Value->DBConnection();
    try {
        indexed = !keyName.isEmpty() && Value->SetFindKeyIndexName(keyName);
        // a Paradox table's key (its primary index, which has no name) is looked up through the
        // key map, which the import keeps in step with its batches
        if (indexed && !c0->isSQLBased() && Value->IndexName().isEmpty() && Value->IndexFieldNames().isEmpty())
            indexed = false;
    } catch (...) {
        indexed = false;
    }
    SetFindRecordIndexSearch(indexed);
    TwexDBConnection *c = Value->DBConnection();
    if (!c || !c->isSQLBased())
        return;
    // The query is kept for the next target only if that uses the same connection, and its text is
    // set again only when it differs.
    if (SQLFindQuery) {
        if (SQLFindQuery->Active())
            SQLFindQuery->Close();
        if (SQLFindQuery->DBConnection() != c)
            SQLFindQuery.reset();
    }
    if (!SQLFindQuery) {
        SQLFindQuery = std::make_unique<TwexQuery>(nullptr, c);
        if (c->isJetOLEDB())
            SQLFindQuery->SetCursorLocation(clUseServer);
        if (c->isBDE())
            SQLFindQuery->SetRequestLive(true);
    }
    // Table and field names are quoted by the connection, as the rules differ between databases.
    // The key itself is no part of the text: FindRecordBySQL sets it as parameter 0 for each
    // record.
    const QString sql = QStringLiteral("Select * from %1 where %2 = :SearchField")
                            .arg(c->QuoteTableName(Value->TableName()), c->QuoteFieldName(keyName));
    if (SQLFindQuery->SQLText() != sql) {
        SQLFindQuery->SQLClear();
        SQLFindQuery->SQLAdd(sql);
    }
    FindRecord = [this] { return FindRecordBySQL(); };
}

// ---------------------------------------------------------------- callback

void TDBImpRecord::SetErrorProc(const TErrorProc &aProc)
{
    // Only one earlier handler is remembered. A second call before RestoreErrorProc overwrites it,
    // so calls must come in pairs and not be nested.
    fOldErrorProc = errorproc;
    errorproc = aProc;
}

void TDBImpRecord::RestoreErrorProc()
{
    errorproc = fOldErrorProc;
}

// Only negative codes reach the handler; zero and positive codes come back unchanged. The
// handler's answer replaces the code, so an answer of 0 makes the caller go on as if nothing had
// failed.
int TDBImpRecord::CallErrorProc(TErrorTypes ErrorType, int Code, const QString &Msg)
{
    if (Code < 0 && errorproc)
        return errorproc(Code, Msg, ErrorType);
    return Code;
}

// Turns an error into the code the import goes on with, asking the user where there is a choice.
// File errors come back without a question, as does an EList error other than ieBadColumn.
int TDBImpRecord::DefaultImportErrorProc(int errorcode, const QString &ErrorMsg, TErrorTypes ErrorType)
{
    switch (ErrorType) {
    case EExpFile:
    case EZipFile:
    case EMemFile:
    case EDiskFile:
        return errorcode;
    // Answer 1 gives 0 here, which lets the import go on. For EADODB and ESQLimp below it is the
    // other way round: answer 1 keeps the error code and any other answer gives 0.
    case ETable:
        return YesNoMessage(LangText(21), Format(LangText(383), errorcode, ErrorMsg), mtError) == 1 ? 0
                                                                                                  : errorcode;
    case EList:
        if (errorcode == ieBadColumn)
            return YesNoMessage(LangText(21), Format(LangText(384), ErrorMsg), mtError) == 1 ? ieSkipRecord
                                                                                             : ieBadColumn;
        return errorcode;
    case EimpRec:
        if (errorcode == ieValueTooLong) {
            // The message carries three parts joined by semicolons, and the text takes the third
            // one first: "a;b;c" fills it in the order c, a, b. A part must not contain a
            // semicolon itself; a missing part is shown empty.
            const QStringList parts = ErrorMsg.split(u';');
            bool checked = false;
            const QString text =
                Format(LangText(243), parts.value(2), parts.value(0), parts.value(1));
            // the first button assigns the value cut to the field's size
            return ShowMessageDialog(LangText(65), text, mtWarning, 2, LangText(671), LangText(223), QString(),
                                     QString(), false, QString(), checked) == 1
                       ? ieSkipRecord
                       : ieValueTooLong;
        }
        InfoMessage(LangText(21), ErrorMsg, mtError);
        return errorcode;
    case EADODB:
        return YesNoMessage(LangText(21), Format(LangText(481), errorcode, ErrorMsg), mtError) == 1 ? errorcode
                                                                                                   : 0;
    case ESQLimp:
        return YesNoMessage(LangText(21), Format(LangText(580), ErrorMsg), mtError) == 1 ? errorcode : 0;
    }
    return errorcode;
}

// ---------------------------------------------------------------- layouts

void TDBImpRecord::SelectImpRecord(TimpCmd aImpCmd)
{
    // When no layout has this command the current one stays selected.
    if (TImpRecord *r = GetImpRecord(aImpCmd))
        fimpRecord = r;
}

// The pointer belongs to fImpRecords and ends when LoadFilterSetup loads the next filter. Of
// several layouts with the same command the first is returned.
TImpRecord *TDBImpRecord::GetImpRecord(TimpCmd aImpCmd) const
{
    if (!fImpRecords)
        return nullptr;
    for (const auto &r : *fImpRecords)
        if (r->Cmd == aImpCmd)
            return r.get();
    return nullptr;
}

// Loading a multi-record filter leaves no current layout and no own one. This makes a layout again
// where one is needed, but leaves a current one alone, even if it belongs to fImpRecords.
void TDBImpRecord::EnsureOwnLayout()
{
    if (!fimpRecord) {
        if (!fOwnRecord)
            fOwnRecord = std::make_unique<TImpRecord>();
        fimpRecord = fOwnRecord.get();
    }
}

void TDBImpRecord::GetSourceFieldNames(QStringList &alist)
{
    alist.clear();
    if (!fSourceTable)
        return;
    fSourceTable->GetFieldNames(alist);
    // a sheet read with its heading row as data has columns F1, F2, ...: the headings, which
    // the opening made the display labels, name them as an .xlsx sheet's names its columns
    const TwexDBConnection *c = fSourceTable->DBConnection();
    const TwexDBConnectionType ct = c ? c->ConnectionType() : ctUnknown;
    db::TDataSet *d = fSourceTable->Dataset();
    // The headings are matched to the names by position, so both lists must be of the same length.
    if ((ct != ctExcelImp && ct != ctExcel2007imp) || !d || !d->Active() || d->FieldCount() != alist.size())
        return;
    for (int i = 0; i < alist.size(); ++i) {
        const QString heading = d->Fields()[i]->DisplayLabel().trimmed();
        // A heading that is already in the list is not used, as equal names could not be told
        // apart when fields are matched. With the headings Name and Name, F1 becomes Name and F2
        // stays F2.
        if (!heading.isEmpty() && !alist.contains(heading, Qt::CaseInsensitive))
            alist[i] = heading;
    }
}

// Builds a new mapping by comparing names without regard to case, one entry for each target field.
// With the source fields Id, Name and the target fields NAME, City the entries are 1 and -1. The
// result is true only if ASearchField, compared with its case, is among the fed fields; otherwise
// the mapping is built but no search field is set.
bool TDBImpRecord::MergeSetup(TwexTable *ATable, const QString &ASearchField)
{
    EnsureOwnLayout();
    QStringList S, T;
    GetSourceFieldNames(S);
    ATable->GetFieldNames(T);
    fimpRecord->ClearMapList();
    bool result = false;
    for (int i = 0; i < T.size(); ++i) {
        auto e = std::make_unique<TimpFieldno>();
        e->impFromfield = -1;
        for (int k = 0; k < S.size(); ++k)
            if (S[k].compare(T[i], Qt::CaseInsensitive) == 0) {
                e->impFromfield = k;
                break;
            }
        // Has to be read before the move, which leaves e empty. The entry must also be in MapList
        // before SetSearchField, which looks it up there.
        const bool fed = e->impFromfield != -1;
        fimpRecord->MapList.push_back(std::move(e));
        if (T[i] == ASearchField && fed) {
            result = true;
            fimpRecord->SetSearchField(i);
        }
    }
    return result;
}

// Tells whether the source field is longer than the target field. With a target of 20 and a source
// of 30 it returns true with size 20 and minSize 30; otherwise both stay untouched. An unknown
// field or an error while the definitions are read counts as no violation.
bool TDBImpRecord::FieldLengtViolatedTable(TwexTable *ATable, const QString &tofield, const QString &fromfield,
                                           int &size, int &minSize)
{
    try {
        if (!fSourceTable || !fSourceTable->DBConnection())
            return false;
        const TwexDBConnectionType ct = fSourceTable->DBConnection()->ConnectionType();
        // Excel sources are left out of the comparison of declared sizes.
        if (ct == ctExcel || ct == ctExcelImp || ct == ctExcel2007 || ct == ctExcel2007imp)
            return false;
        ATable->FieldDefs()->Update();
        fSourceTable->FieldDefs()->Update();
        const db::TFieldDef *t = ATable->FieldDefs()->Find(tofield);
        const db::TFieldDef *s = fSourceTable->FieldDefs()->Find(fromfield);
        if (t && s && t->Size < s->Size) {
            size = t->Size;
            minSize = s->Size;
            return true;
        }
    } catch (...) {
    }
    return false;
}

// Does the same check against a text layout, whose field lengths come from the filter. minSize is
// set as soon as the layout field is found, so it may have changed even when the result is false.
bool TDBImpRecord::FieldLengtViolatedMultiRec(TwexTable *ATable, TImpRecord *AimpRec, const QString &tofield,
                                              const QString &fromfield, int &size, int &minSize)
{
    try {
        const int k = AimpRec->IndexOf(fromfield);
        if (k == -1)
            return false;
        minSize = AimpRec->impFields[size_t(k)]->Length;
        ATable->FieldDefs()->Update();
        const db::TFieldDef *t = ATable->FieldDefs()->Find(tofield);
        if (t && t->Size < minSize) {
            size = t->Size;
            return true;
        }
    } catch (...) {
    }
    return false;
}

// Needs the switch and at least one of the two revision fields in the target table, compared
// without case. One of them is enough, and TimeStampField is not looked at.
bool TDBImpRecord::doRevisionControl() const
{
    if (!RevisionControl || !fTargetTable)
        return false;
    QStringList names;
    fTargetTable->GetFieldNames(names);
    for (const QString &n : names)
        if ((!AddRevField.isEmpty() && n.compare(AddRevField, Qt::CaseInsensitive) == 0) ||
            (!UpdateRevField.isEmpty() && n.compare(UpdateRevField, Qt::CaseInsensitive) == 0))
            return true;
    return false;
}

// ---------------------------------------------------------------- readers

int TDBImpRecord::OpenImportFile()
{
    wex::gui::ScopedCursor cursor;
    if (IsTextImportType(fImportType)) {
        if (fImportFileOpen)
            CloseImportFile();
        // 1 stands for a missing name or file, 0 for success; other values come from the reader,
        // the table or the error handler.
        if (fImportFileName.isEmpty() || !QFileInfo::exists(fImportFileName))
            return 1;
        fPending.clear();
        fImpFile = std::make_unique<TImpTextFile>();
        // Must come before OpenFile; SetCodePage opens the file again for the same reason.
        fImpFile->SetCodePage(fCodePage);
        const int r = fImpFile->OpenFile(fImportFileName);
        fImportFileOpen = r == 0;
        fRecordNo = 0;
        return r;
    }
    try {
        if (!fSourceTable)
            return -1;
        if (fSourceTable->Active())
            fSourceTable->Close();
        fSourceTable->Open();
        fSourceTable->First();
        return 0;
    } catch (const EDBEngineError &e) {
        return CallErrorProc(ETable, e.errorCode(), e.message());
    } catch (...) {
        return -1;
    }
}

// Differs from OpenImportFile only for Excel, where the connection is put into import mode before
// the table is opened. Two other methods rely on what is done here: GetSourceFieldNames reads the
// display labels as column names, and ReadNextSourceRecord passes over the heading row.
int TDBImpRecord::OpenImportFileEx()
{
    if (fImportType != impExcel)
        return OpenImportFile();
    wex::gui::ScopedCursor cursor;
    try {
        if (!fSourceTable || !fSourceTable->DBConnection())
            return -1;
        fSourceTable->DBConnection()->ExcelImportMode();
        if (fSourceTable->Active())
            fSourceTable->Close();
        fSourceTable->Open();
        fSourceTable->First();
        // in import mode the sheet's first row is data: its cells are the column headings;
        // otherwise the field names are the headings already
        const TwexDBConnectionType ct = fSourceTable->DBConnection()->ConnectionType();
        db::TDataSet *d = fSourceTable->Dataset();
        // Works only while the cursor is still on the first row, whose cell texts become the
        // labels.
        if (ct == ctExcelImp || ct == ctExcel2007imp)
            for (int i = 0; i < d->FieldCount(); ++i)
                d->Fields()[i]->SetDisplayLabel(d->Fields()[i]->AsString());
        return 0;
    } catch (const EDBEngineError &e) {
        return CallErrorProc(ETable, e.errorCode(), e.message());
    } catch (...) {
        return -1;
    }
}

// A text reader is released together with the lines put back. Of the table sources only dBase and
// Paradox tables are closed; others stay open.
int TDBImpRecord::CloseImportFile()
{
    if (IsTextImportType(fImportType)) {
        fImpFile.reset();
        fPending.clear();
        fImportFileOpen = false;
        return 0;
    }
    if (fImportType == impDBASE || fImportType == impParadox) {
        try {
            if (fSourceTable && fSourceTable->Active())
                fSourceTable->Close();
        } catch (...) {
            return -1;
        }
    }
    return 0;
}

// Returns up to 25 lines as they stand in the file, neither split nor joined. A file opened here
// is closed again; one that was open before stays open, but its position has moved until the next
// reading with First set goes back to the start.
QString TDBImpRecord::ReadPreview()
{
    QString result;
    bool openedHere = false;
    if (!fImpFile || !fImportFileOpen) {
        if (OpenImportFile() != 0)
            return result;
        openedHere = true;
    }
    if (fImpFile->GotoStartOfFile() == 0) {
        QStringList lines;
        QString l;
        for (int i = 0; i < 25; ++i) {
            if (fImpFile->ReadLN(l) != 0)
                break;
            lines << l;
        }
        result = lines.join(QStringLiteral("\r\n"));
    }
    if (openedHere)
        CloseImportFile();
    return result;
}

// Reads the first line through the bound reader and leaves the names in fValues. The flag keeps
// PassFieldNameLine from skipping that very line. It is taken back on an exception too, or a later
// import would treat the heading line as data. Without a heading line the result is -1.
int TDBImpRecord::ReadFieldNames()
{
    if (!FieldNamesInFirstRecord)
        return -1;
    fReadFieldNames = true;
    bool first = true;
    int r = -1;
    try {
        r = GetNextRecord(first);
    } catch (...) {
        fReadFieldNames = false;
        throw;
    }
    fReadFieldNames = false;
    return r;
}

int TDBImpRecord::FirstRecordStart()
{
    // Lines put back belong to the old position and would otherwise be read before the file's
    // first line.
    fPending.clear();
    const int r = fImpFile ? fImpFile->GotoStartOfFile() : feNotOpen;
    if (r != 0)
        InfoMessage(LangText(21), Format(LangText(382), r), mtError);
    else
        fRecordNo = 0;
    return r;
}

// Hands out lines that JoinQuotedLines put back before it reads on. The end of the file is tested
// only after those, so lines put back when the file was already at its end are not lost.
int TDBImpRecord::NextRawLine(QString &L)
{
    if (!fPending.empty()) {
        L = fPending.front();
        fPending.pop_front();
        return 0;
    }
    if (!fImpFile || fImpFile->Eof())
        return -1;
    return fImpFile->ReadLN(L);
}

int TDBImpRecord::ReadNonEmptyLine(QString &L)
{
    // an empty line is no record: it is passed over, not taken for the end of the file
    for (;;) {
        const int r = NextRawLine(L);
        if (r != 0)
            return r;
        if (!L.isEmpty())
            return 0;
        // Skipped lines are counted too, so fRecordNo stays a line number and error messages point
        // to the right place in the file.
        ++fRecordNo;
    }
}

// Appends the values of L to fValues, which the caller has to empty first. With a semicolon as
// delimiter, 1;"a;b";2 gives 1, a;b and 2. An empty line gives no value at all. fUnclosed tells
// afterwards that the last value opened a quote the line does not close; JoinQuotedLines goes on
// from there.
bool TDBImpRecord::SplitCSVLine(const QString &L)
{
    fUnclosed = false;
    const qsizetype n = L.size();
    const QChar delim = fDelimit;
    const QChar *d = L.constData();
    qsizetype p = 0;
    while (p < n) {
        // Once a double quote was found, it stays the quote character for the values and lines
        // that follow, and apostrophes are then ordinary characters.
        QChar q = fpingchar;
        bool quoted = false;
        if (q.isNull()) {
            // only the double quote is taken as the file's quote character; a value that starts
            // with an apostrophe is quoted only when it is a whole quoted value
            if (d[p] == u'"') {
                fpingchar = q = u'"';
                quoted = true;
            } else if (d[p] == u'\'') {
                q = u'\'';
                quoted = true;
            }
        } else {
            quoted = d[p] == q;
        }
        qsizetype e;
        if (quoted) {
            // a quoted value ends at its closing quote followed by the delimiter or the end
            qsizetype i = p + 1;
            bool closed = false;
            QString v;
            while (i < n) {
                // A doubled quote stands for one quote inside the value: "a""b" gives a"b.
                if (d[i] == q) {
                    if (i + 1 < n && d[i + 1] == q) {
                        v += q;
                        i += 2;
                        continue;
                    }
                    closed = true;
                    ++i;
                    break;
                }
                v += d[i];
                ++i;
            }
            if (closed && (i >= n || d[i] == delim)) {
                fValues.append(v);
                if (i >= n)
                    return true;
                p = i + 1;
                // A delimiter as the last character means that one more, empty, value follows.
                if (p >= n) {
                    fValues.append(QString());
                    return true;
                }
                continue;
            }
            // With the apostrophe, 'tis and 'a'b both fall through to the plain scan and keep
            // their apostrophes. With the double quote, "a"b gives a, while "abc is kept whole,
            // its opening quote included.
            if (q != fpingchar || !closed) {
                // not a whole quoted value: an apostrophe is an ordinary character then; an
                // unclosed quote keeps the rest of the line as it is
                if (q == fpingchar) {
                    fValues.append(L.mid(p));
                    fUnclosed = !closed;
                    return true;
                }
                quoted = false;
            } else {
                // text after the closing quote up to the next delimiter is dropped
                e = L.indexOf(delim, i);
                fValues.append(v);
                if (e < 0)
                    return true;
                p = e + 1;
                if (p >= n) {
                    fValues.append(QString());
                    return true;
                }
                continue;
            }
        }
        // values are short: a plain scan beats the library's search set-up
        for (e = p; e < n && d[e] != delim; ++e) {
        }
        // Empty values and a value that is the whole line go through mid instead; a whole line can
        // then share L's text without a copy.
        if (e - p > 0 && e - p < n) {
            // a part of the line, in the buffer of this place's value of the record before
            QString v = fValues.size() < fSpareValues.size() ? std::move(fSpareValues[fValues.size()]) : QString();
            v.resize(e - p);
            std::copy(d + p, d + e, v.data());
            fValues.append(std::move(v));
        } else {
            fValues.append(L.mid(p, e - p));
        }
        p = e + 1;
        // Without a further delimiter e is n, so p is n + 1 and the line is done. When p equals n,
        // a delimiter was the last character: "a;" gives a and an empty value.
        if (p > n)
            return true;
        if (p == n) {
            fValues.append(QString());
            return true;
        }
    }
    return true;
}

namespace
{
// Where a quoted value that is open at the start of a line closes: the position after its
// closing quote when that quote ends the value (the delimiter or the line's end follows), -1
// when the value is still open at the line's end, -2 when a quote closes it in a way no value
// of this file ends (the line cannot be part of the value).
qsizetype QuotedValueEnd(const QString &line, QChar quote, QChar delim)
{
    const qsizetype n = line.size();
    // With a double quote and a semicolon, the line end";2 gives 4, x"y gives -2, and a""b gives
    // -1 because its doubled quote closes nothing.
    for (qsizetype i = 0; i < n; ++i) {
        if (line[i] != quote)
            continue;
        if (i + 1 < n && line[i + 1] == quote) {
            ++i;
            continue;
        }
        return i + 1 == n || line[i + 1] == delim ? i + 1 : -2;
    }
    return -1;
}
} // namespace

// Called when SplitCSVLine left fUnclosed set. On success L holds the joined text and fValues its
// values. On failure L is unchanged, fValues holds the values of that line alone, fReadError names
// the line, and the result is false.
bool TDBImpRecord::JoinQuotedLines(QString &L)
{
    // a quoted value with line breaks goes on in the next lines (as the export writes it), but
    // only while those lines can belong to it: its quote must close them as a value ends, within
    // the bounds. Otherwise the line stands alone as a damaged record and the lines looked at are
    // read again as records of their own.
    QStringList ahead;
    qsizetype chars = L.size();
    QString joined = L;
    while (fUnclosed) {
        bool closed = false;
        while (int(ahead.size()) < kMaxJoinedLines && chars < kMaxJoinedChars) {
            QString next;
            if (NextRawLine(next) != 0)
                break;
            ahead << next;
            // The 2 stands for the line break put between the joined lines.
            chars += next.size() + 2;
            joined += QStringLiteral("\r\n") + next;
            const qsizetype end = QuotedValueEnd(next, fpingchar, fDelimit);
            if (end == -2)
                break;
            if (end >= 0) {
                closed = true;
                break;
            }
        }
        if (!closed) {
            // Pushed to the front from last to first, so they come out again in file order. ahead
            // holds the lines of all rounds, so a failure in a later round also gives back lines
            // that had closed an earlier value.
            for (auto it = ahead.crbegin(); it != ahead.crend(); ++it)
                fPending.push_front(*it);
            fReadError = Format(QStringLiteral("ERROR: Unclosed quote in line %d"), fRecordNo);
            fValues.clear();
            SplitCSVLine(L);
            return false;
        }
        // the rest of the closing line may open another quoted value: split again and go on
        fValues.clear();
        SplitCSVLine(joined);
    }
    // The extra lines are counted only once they belong to the record. Lines put back are counted
    // when they are read again.
    fRecordNo += int(ahead.size());
    L = joined;
    return true;
}

int TDBImpRecord::StartRecordLine(bool First, QString &L)
{
    // the values of the record before keep their buffers for this one's
    fValues.swap(fSpareValues);
    fValues.clear();
    // The first record goes back to the start of the file, so reading a preview or the field names
    // beforehand costs no record.
    if (First)
        FirstRecordStart();
    return ReadNonEmptyLine(L);
}

// True when the line just read was the heading and the caller must read once more. First is
// cleared even after a failed read. The readers then call themselves with First false, for which
// this returns false, so they go only one level deep.
bool TDBImpRecord::PassFieldNameLine(bool wasFirst, bool &First, int result)
{
    if (!wasFirst)
        return false;
    First = false;
    return FieldNamesInFirstRecord && !fReadFieldNames && result == 0;
}

TImpRecord *TDBImpRecord::RecordTypeOf(const QString &id) const
{
    if (fImpRecords)
        for (const auto &rec : *fImpRecords)
            if (rec->Typeid == id)
                return rec.get();
    return nullptr;
}

// Returns 0 for a record, -1 at the end, a positive code from the file reader, or ieRecordFailed
// for a quote that never closes. In the last case the values of the damaged line are in fValues
// and the next call goes on with the line after it.
int TDBImpRecord::ReadNextCSVRecord(bool &First)
{
    const bool wasFirst = First;
    int result = -1;
    QString &L = fLine;
    const int r = StartRecordLine(First, L);
    if (r == 0) {
        ++fRecordNo;
        fReadError.clear();
        SplitCSVLine(L);
        result = fUnclosed && !JoinQuotedLines(L) ? ieRecordFailed : 0;
    } else if (r > 0) {
        result = r;
    }
    if (PassFieldNameLine(wasFirst, First, result))
        return ReadNextCSVRecord(First);
    return result;
}

// Puts the decimal point into numbers written without one and removes leading zeros. With 2
// decimals, 0012345 becomes 00123.45 and then 123.45, and 00005 becomes 000.05 and then 0.05, with
// a point as the regional decimal sign. Values beyond the layout's fields are left alone.
void TDBImpRecord::FormatFields()
{
    if (!fimpRecord)
        return;
    const QChar dec = rtl::DefaultFormatSettings().DecimalSeparator;
    for (int i = 0; i < fValues.size() && i < int(fimpRecord->impFields.size()); ++i) {
        const TimpField *f = fimpRecord->impFields[size_t(i)].get();
        if (f->fType != fNumber)
            continue;
        QString v = fValues[i];
        const int d = f->Decimals;
        // a value that is written with its decimal point already keeps it as it is
        if (d > 0 && !v.contains(u'.') && !v.contains(u',')) {
            while (v.size() < d)
                v.prepend(u'0');
            v.insert(v.size() - d, dec);
        }
        int k = 0;
        while (k < v.size() && v[k] == u'0')
            ++k;
        if (k > 0) {
            // One zero stays in front of the decimal sign, so 000.05 becomes 0.05 and not .05.
            if (k < v.size() && (v[k] == dec || v[k] == u'.' || v[k] == u','))
                --k;
            v.remove(0, k);
        }
        // Without decimals a value of zeros only, such as 000, has lost all its characters by now.
        if (v.isEmpty())
            v = QStringLiteral("0");
        fValues[i] = v;
    }
}

// Reads a line and, where records have several layouts, picks the layout by the value in column
// fIDField, counted from 0. The result 0 alone does not mean a usable record: for an unknown
// record type fimpRecord is null, and the caller has to test it.
int TDBImpRecord::ReadNextCSVRecordEx(bool &First)
{
    int r = ReadNextCSVRecord(First);
    // a delimited line of one layout holds its numbers as they are written
    if (FimportFilterType == ftStandard || FimportFilterType == ftSingleRecord)
        return r;
    // Cleared before anything can fail, so a bad line is never taken for one of the layout before
    // it.
    fimpRecord = nullptr;
    if (r != 0)
        return r;
    if (fIDField < 0 || fIDField >= fValues.size()) {
        // a line without a value at the record-type column is an error of that line
        const int F = fIDField + 1;
        return CallErrorProc(EimpRec, ieTooFewFields,
                             Format(QStringLiteral("ERROR: Could only read %d of %d fields in line %d"),
                                    int(fValues.size()), F, fRecordNo));
    }
    const QString id = fValues[fIDField];
    fimpRecord = RecordTypeOf(id);
    if (!fimpRecord)
        return 0;
    const int V = int(fValues.size());
    // A wrong number of values is put to the error handler. If it answers 0 the record is used all
    // the same, and FormatFields stays within the shorter of the two lists.
    const int F = int(fimpRecord->impFields.size());
    if (V < F)
        r = CallErrorProc(EimpRec, ieTooFewFields,
                          Format(QStringLiteral("ERROR: Could only read %d of %d fields in line %d"), V, F, fRecordNo));
    else if (V > F)
        r = CallErrorProc(EimpRec, ieTooManyFields,
                          Format(QStringLiteral("ERROR: %d fields in line %d (expected %d fields)"), V, fRecordNo, F));
    if (r == 0)
        FormatFields();
    return r;
}

// Cuts a line by the lengths of the current layout: lengths 5 and 10 take the characters 0 to 4
// and 5 to 14. A line of 12 characters gives ieLineTooShort with the first value already in
// fValues. Text beyond the last field is ignored, and a field of length 0 gives an empty value.
int TDBImpRecord::ReadNextFIXEDRecord(bool &First)
{
    const bool wasFirst = First;
    int result = -1;
    QString &L = fLine;
    const int r = StartRecordLine(First, L);
    if (r >= 0) {
        result = r;
        ++fRecordNo;
    }
    if (r == 0) {
        if (!fimpRecord) {
            result = -1;
        } else {
            int pos = 0;
            const int n = int(L.size());
            for (const auto &f : fimpRecord->impFields) {
                const int len = std::max(0, f->Length);
                if (pos + len > n) {
                    result = ieLineTooShort;
                    break;
                }
                fValues.append(L.mid(pos, len));
                pos += len;
            }
        }
    }
    if (PassFieldNameLine(wasFirst, First, result))
        return ReadNextFIXEDRecord(First);
    return result;
}

// Looks at the next line without taking it, as the layout must be known before ReadNextFIXEDRecord
// cuts that line. It asks the file directly and not the lines put back, which JoinQuotedLines
// makes for delimited text.
int TDBImpRecord::PeekRecordID(QString &AID)
{
    AID.clear();
    if (!fImpFile)
        return feNotOpen;
    // empty lines are passed over here as by the readers
    for (;;) {
        if (fImpFile->Eof())
            return feEndOfFile;
        QString t;
        const int r = fImpFile->PeekLN(t);
        if (r != 0)
            return r;
        if (!t.isEmpty()) {
            AID = t.left(std::max(0, fIDLength));
            return 0;
        }
        fImpFile->ReadLN(t);
        ++fRecordNo;
    }
}

int TDBImpRecord::ReadNextFIXEDRecordEx(bool &First)
{
    if (FimportFilterType == ftMultiRecord) {
        fimpRecord = nullptr;
        // The start of the file has to be reached before the peek, so it is done here and not left
        // to the reader. As First is false from then on, no heading line is skipped for
        // multi-record files.
        if (First) {
            FirstRecordStart();
            First = false;
        }
        QString id;
        const int p = PeekRecordID(id);
        if (p == feEndOfFile)
            return -1;
        if (p != 0)
            return p;
        fimpRecord = RecordTypeOf(id);
        if (!fimpRecord) {
            // a record type no layout has is passed over (the run logs it), not the end
            QString skipped;
            const int r = fImpFile->ReadLN(skipped);
            ++fRecordNo;
            fValues.clear();
            // The whole line becomes the only value. The result is 0 with fimpRecord null, just as
            // ReadNextCSVRecordEx reports an unknown type.
            fValues << skipped;
            return r;
        }
    }
    if (!fimpRecord)
        return -1;
    int r = ReadNextFIXEDRecord(First);
    if (r == ieLineTooShort)
        r = CallErrorProc(EimpRec, ieLineTooShort,
                          Format(QStringLiteral("ERROR: Unexpected end of line, in line %d"), fRecordNo));
    else if (r == 0)
        FormatFields();
    return r;
}

// Moves the source cursor to the next record and copies nothing; the search and the writing read
// the fields there. First goes to the first record instead of the next one, so the caller need not
// place the cursor. The end is reported as -1.
int TDBImpRecord::ReadNextSourceRecord(bool &First)
{
    try {
        if (!fSourceTable)
            return -1;
        if (First) {
            fSourceTable->First();
            // In import mode the first row holds the headings, which OpenImportFileEx has made
            // labels, so data starts one row later.
            if (fImportType == impExcel && fSourceTable->DBConnection() &&
                (fSourceTable->DBConnection()->ConnectionType() == ctExcelImp ||
                 fSourceTable->DBConnection()->ConnectionType() == ctExcel2007imp))
                fSourceTable->Next();
            First = false;
        } else {
            fSourceTable->Next();
        }
        if (fSourceTable->Eof())
            return -1;
        // Rows of a sheet in which all cells are null are passed over, also at the end, where they
        // would otherwise be imported as empty records.
        if (fImportType == impExcel) {
            db::TDataSet *d = fSourceTable->Dataset();
            auto empty = [d] {
                for (int i = 0; i < d->FieldCount(); ++i)
                    if (!d->Fields()[i]->IsNull())
                        return false;
                return true;
            };
            while (!d->Eof() && empty())
                d->Next();
            return d->Eof() ? -1 : 0;
        }
        return 0;
    } catch (const EDBEngineError &e) {
        // The handler is asked directly, so positive codes reach it as well, unlike in
        // CallErrorProc. Its answer 0 makes the result 0, the same as for a record that was read.
        if (errorproc)
            return errorproc(e.errorCode(), e.message(), ETable) != 0 ? -1 : 0;
        InfoMessage(LangText(21), Format(LangText(404), e.errorCode(), e.message()), mtError);
        return -1;
    }
}

// ---------------------------------------------------------------- search

QString TDBImpRecord::GetSearchStrFromText() const
{
    if (!fimpRecord)
        return QString();
    // value() gives an empty string for an index of -1 or beyond the record's last value, so a
    // short line searches for an empty key.
    return fValues.value(fimpRecord->SearchIndex);
}

QString TDBImpRecord::GetSearchStrFromSource() const
{
    if (!fimpRecord || !fSourceTable || !fSourceTable->Dataset())
        return QString();
    db::TDataSet *d = fSourceTable->Dataset();
    if (fimpRecord->SearchIndex < 0 || fimpRecord->SearchIndex >= d->FieldCount())
        return QString();
    return d->Fields()[fimpRecord->SearchIndex]->AsString();
}

// Gives the text under which the key map stores and looks up a value. Both sides must pass through
// here, or equal keys would miss each other: in an integer field 007 and 7 have to meet as 7. A
// null value gives the empty key.
QString TDBImpRecord::NormalizedKey(const db::TField *f, const QString &value) const
{
    // the key field's own comparison: numbers and dates by value, texts exactly (the fixed-width
    // text fields of dBase and Paradox do not keep trailing blanks)
    const db::TFieldType t = f->DataType();
    if (db::IsStringType(t) || db::IsBlobType(t)) {
        const bool bde = fTargetTable && fTargetTable->DBConnection() && fTargetTable->DBConnection()->isBDE();
        return bde ? rtl::TrimRight(value) : value;
    }
    try {
        const db::Variant v = f->Coerce(db::Variant(value));
        if (v.isNull())
            return QString();
        if (db::IsIntegerType(t))
            return QString::number(v.toInt64());
        if (db::IsFloatType(t))
            return QString::number(v.toDouble(), 'g', 17);
        return v.toString();
    } catch (...) {
        return QStringLiteral("\x01") + value; // matches no stored key
    }
}

namespace
{
// A table whose record numbers move with other users' writes (a shared Paradox table): its
// driver, which tells the numbering they are of now; nullptr for any other.
bde::TableDriver *movingNumbers(db::TDataSet *d)
{
    auto *t = dynamic_cast<bde::TTable *>(d);
    if (!t || !t->Active() || t->RecordNumbering() != bde::rnParadox)
        return nullptr;
    bde::TableDriver *driver = t->Driver();
    // With exclusive use no other user can write, so the numbers need no watching.
    return driver && !driver->isExclusive() ? driver : nullptr;
}

// How often the key map is read again while other users' writes move the records under it.
constexpr int kMaxKeyMapReads = 20;
// Reads that other users' writes may overtake; later ones keep those writes waiting, as a user
// who writes all the while could overtake every read of a large map or on a slow disk.
constexpr int kFreeKeyMapReads = 3;
} // namespace

// Reads the whole target table once and notes a bookmark for each key, so that later searches need
// no pass through the table. Of several records with the same key the first in table order is
// kept. The cursor is put back afterwards if its record still exists.
void TDBImpRecord::BuildKeyMap()
{
    fKeyMap.clear();
    // Set in advance and taken back if the reading fails, so a half-filled map is not used; the
    // next search builds it again.
    fKeyMapBuilt = true;
    ++fKeyMapReads;
    db::TDataSet *d = fTargetTable->Dataset();
    db::TField *f = d->Fields()[SearchField()];
    const db::TBookmark here = d->GetBookmark();
    // where other users' writes move numbers, the map keeps record numbers (small for a table of
    // any size) and is read again when they moved
    const bool byNumber = movingNumbers(d) != nullptr;
    d->DisableControls();
    try {
        for (d->First(); !d->Eof(); d->Next()) {
            const QString k = NormalizedKey(f, f->AsString());
            if (!fKeyMap.contains(k))
                fKeyMap.insert(k, byNumber ? bde::TTable::BookmarkOf(d->ActiveBuffer()->recNo)
                                           : d->GetBookmark());
        }
    } catch (...) {
        d->EnableControls();
        fKeyMapBuilt = false;
        throw;
    }
    if (!here.isEmpty() && d->BookmarkValid(here))
        d->GotoBookmark(here);
    d->EnableControls();
}

// Keeps the map in step after a write. The key is read from the record the target stands on, so
// call this before the cursor moves. A key already in the map keeps its earlier bookmark, as in
// BuildKeyMap.
void TDBImpRecord::NoteWrittenKey()
{
    if (!fKeyMapBuilt || !fTargetTable || SearchField() < 0)
        return;
    db::TDataSet *d = fTargetTable->Dataset();
    if (SearchField() >= d->FieldCount())
        return;
    // A Paradox record's number is its place in key order: a new record moves the ones after
    // it, and the bookmarks of the map with them.
    if (auto *b = dynamic_cast<bde::TBDEDataSet *>(d); b && b->RecordNumbering() == bde::rnParadox) {
        // With the keys 3 and 8 as records 1 and 2, a new key 5 becomes record 2 and 8 becomes
        // record 3. The next search therefore builds the map again.
        fKeyMapBuilt = false;
        fKeyMap.clear();
        return;
    }
    db::TField *f = d->Fields()[SearchField()];
    const QString k = NormalizedKey(f, f->AsString());
    if (!fKeyMap.contains(k))
        fKeyMap.insert(k, d->GetBookmark());
}

// Searches through the table's index. False can mean no such record or a failed search; only
// fFindError, 0 in the first case, tells them apart. The bulk methods are asked before the table,
// and FindKey runs only when they settle nothing.
bool TDBImpRecord::FindRecordByKey()
{
    fFindError = 0;
    fFindErrorMsg.clear();
    BulkSearchStarts();
    try {
        db::TDataSet *d = fTargetTable->Dataset();
        const QString s = SearchStr();
        db::Variant key(s);
        if (SearchField() >= 0 && SearchField() < d->FieldCount()) {
            db::TField *f = d->Fields()[SearchField()];
            if (!db::IsStringType(f->DataType())) {
                try {
                    key = f->Coerce(key);
                } catch (...) {
                    return false; // a value that cannot be a key of this type is in no record
                }
            }
        }
        if (bool found = false; BulkFind(key, found))
            return found;
        if (BulkKeyAbsent(key))
            return false;
        const bool found = fTargetTable->FindKey(db::VariantList{key});
        // FindKey has moved the target's cursor, which the bulk part has to be told.
        if (found)
            BulkDatasetMoved();
        return found;
    } catch (const std::exception &e) {
        NoteFindError(e);
    }
    return false;
}

void TDBImpRecord::NoteFindError(const std::exception &e)
{
    if (auto *be = dynamic_cast<const EDBEngineError *>(&e)) {
        // fFindError must not be 0 after a failure, as 0 means that the key is simply absent; an
        // error without a code is therefore stored as -1.
        fFindError = be->errorCode() != 0 ? be->errorCode() : -1;
        fFindErrorMsg = be->message();
    } else {
        fFindError = -1;
        fFindErrorMsg = QString::fromUtf8(e.what());
    }
}

bool TDBImpRecord::FindRecordByLocate()
{
    // one rule for every search path: the key map compares as the key field does
    return FindRecordByScan();
}

// Looks the key up in the key map and moves the target to its record. Where other users can
// renumber the records, each step is checked against the numbering the map was built with, and a
// change starts another round. As in FindRecordByKey, fFindError tells a failure from an absent
// key.
bool TDBImpRecord::FindRecordByScan()
{
    fFindError = 0;
    fFindErrorMsg.clear();
    BulkSearchStarts();
    try {
        if (!fTargetTable || SearchField() < 0 || SearchField() >= fTargetTable->Dataset()->FieldCount())
            return false;
        db::TDataSet *d = fTargetTable->Dataset();
        // The map's bookmarks are record numbers where other users' writes move them: where
        // another user's write gave the numbers to other records since it was read, it is read
        // again, so that a record found is the one of that key, as numbered now.
        bde::TableDriver *moving = movingNumbers(d);
        for (int reads = 0;; ++reads) {
            // Thrown after the rounds 0 to 20 have all been overtaken. The handler at the end of
            // this method catches it, so the caller sees false and a set fFindError.
            if (reads > kMaxKeyMapReads)
                throw EDBEngineError(dbierr::FILEBUSY, QStringLiteral("The table was changed by another user"),
                                     moving ? moving->fileName() : QString());
            // Declared inside the loop, so a hold lasts for one round at most. Rounds 0, 1 and 2
            // run without it; from round 3 on the numbering is held.
            std::shared_ptr<void> held;
            if (moving && reads >= kFreeKeyMapReads)
                held = moving->holdNumbering();
            if (!fKeyMapBuilt || (moving && moving->numbering() != fKeyMapNumbering)) {
                // Noted before the table is read and compared after it: a change in between would
                // leave the map with numbers from both before and after that write.
                const quint64 numbering = moving ? moving->numbering() : 0;
                BuildKeyMap();
                fKeyMapNumbering = numbering;
                if (moving && moving->numbering() != numbering) {
                    fKeyMapBuilt = false; // its numbers are of two numberings
                    continue;
                }
            }
            const QString k = NormalizedKey(d->Fields()[SearchField()], SearchStr());
            const std::optional<db::TBookmark> mark = fKeyMap.value(k);
            if (!mark)
                return false;
            if (!d->BookmarkValid(*mark)) {
                if (moving && moving->numbering() != fKeyMapNumbering)
                    continue;
                // The numbering has not moved, so the record itself is gone and its key leaves the
                // map.
                fKeyMap.remove(k);
                return false;
            }
            if (BulkFoundByMap(*mark))
                return true;
            try {
                d->GotoBookmark(*mark);
            } catch (const EDBEngineError &e) {
                // taken out or changed since it was looked at: the map is read again
                if (e.errorCode() != dbierr::RECNOTFOUND || !moving || moving->numbering() == fKeyMapNumbering)
                    throw;
                continue;
            }
            BulkDatasetMoved();
            if (moving && moving->numbering() != fKeyMapNumbering)
                continue; // moved while it was read: the number may stand for another record
            return true;
        }
    } catch (const std::exception &e) {
        NoteFindError(e);
    }
    return false;
}

// Answers whether the key exists by running the prepared query. Unlike the other searches it
// leaves the target table's cursor where it is; the record found is the current one of
// SQLFindQuery.
bool TDBImpRecord::FindRecordBySQL()
{
    fFindError = 0;
    fFindErrorMsg.clear();
    try {
        if (!SQLFindQuery->PrePared())
            SQLFindQuery->PrePare();
        db::Variant key(SearchStr());
        // The key can be converted to the field's type only while the target is open; otherwise it
        // is passed as text. A value that does not convert is in no record, so the result is false
        // without an error.
        if (fTargetTable && fTargetTable->Active() && SearchField() >= 0 &&
            SearchField() < fTargetTable->Dataset()->FieldCount()) {
            db::TField *f = fTargetTable->Dataset()->Fields()[SearchField()];
            if (!db::IsStringType(f->DataType())) {
                try {
                    key = f->Coerce(key);
                } catch (...) {
                    return false;
                }
            }
        }
        SQLFindQuery->SetParam(0, key);
        if (SQLFindQuery->Active())
            SQLFindQuery->Close();
        SQLFindQuery->Open();
        return !SQLFindQuery->ISEmpty();
    } catch (const std::exception &e) {
        NoteFindError(e);
    }
    return false;
}

// ---------------------------------------------------------------- set-ups

QString TDBImpRecord::IDBFileName(TwexTable *ATable) const
{
    // The methods that save or load a set-up take an empty name as no set-up file and return
    // false.
    return ATable ? ATable->GetIDBFIleNAme(SysDir, HomeDir) : QString();
}

QString TDBImpRecord::SetupFileName() const
{
    // one name for saving and finding: the archive's name for a zipped text
    if (fImpFile && !fImpFile->FileName().isEmpty())
        return rtl::ExtractFileName(fImpFile->FileName());
    return rtl::ExtractFileName(fImportFileName);
}

namespace
{
// The ini object keeps changes in memory until UpdateFile, so a set-up counts as saved only when
// this returns true.
bool saveIni(rtl::MemIniFile &ini)
{
    try {
        ini.UpdateFile();
        return true;
    } catch (...) {
        return false;
    }
}

// An empty value removes its key, so that ReadSetupSection finds none and keeps the value it has.
void writeOrDelete(rtl::MemIniFile &ini, const QString &sec, const QString &key, const QString &value)
{
    if (value.isEmpty())
        ini.DeleteKey(sec, key);
    else
        ini.WriteString(sec, key, value);
}
} // namespace

void TDBImpRecord::WriteRevisionKeys(rtl::MemIniFile &ini, const QString &sec) const
{
    writeOrDelete(ini, sec, QStringLiteral("$AddRev"), AddRevField);
    writeOrDelete(ini, sec, QStringLiteral("$UpdRev"), UpdateRevField);
    writeOrDelete(ini, sec, QStringLiteral("$TimeStamp"), TimeStampField);
    // The switch is stored only together with at least one of the three field names; without them
    // an old entry is removed.
    if (!AddRevField.isEmpty() || !UpdateRevField.isEmpty() || !TimeStampField.isEmpty())
        ini.WriteBool(sec, QStringLiteral("$RevControl"), RevisionControl);
    else
        ini.DeleteKey(sec, QStringLiteral("$RevControl"));
}

// Stores options and mapping in a section named after the import file, such as import_data.csv.
// The options have keys with a leading $, the other keys are target field names with the number of
// the source column, counted from 0.
bool TDBImpRecord::SaveSetup(TwexTable *ATable)
{
    EnsureOwnLayout();
    const QString file = IDBFileName(ATable);
    if (file.isEmpty())
        return false;
    const QString sec = QStringLiteral("import_") + SetupFileName();
    try {
        EnsureUnicodeFile(file);
    } catch (...) {
        return false;
    }
    rtl::MemIniFile ini(file);
    // Emptying the section first removes the entries of fields that are no longer mapped.
    ini.EraseSection(sec);
    ini.WriteString(sec, QStringLiteral("$Delimit"), DelimitToStr(fDelimit));
    // Stays empty unless the loop below meets the search field among the mapped ones.
    // ReadSetupSection returns false for an empty key field, although it restores the rest.
    ini.WriteString(sec, QStringLiteral("$KeyField"), QString());
    ini.WriteInteger(sec, QStringLiteral("$Codepage"), fCodePage);
    ini.WriteBool(sec, QStringLiteral("$Update"), DoUpdate);
    ini.WriteBool(sec, QStringLiteral("$AddNew"), DoAdd);
    ini.WriteBool(sec, QStringLiteral("$IgnoreNull"), IgnoreNullValues);
    ini.WriteBool(sec, QStringLiteral("$FieldNamesRecord"), FieldNamesInFirstRecord);
    WriteRevisionKeys(ini, sec);
    QStringList names;
    ATable->GetFieldNames(names);
    for (int i = 0; i < int(fimpRecord->MapList.size()) && i < names.size(); ++i) {
        const int from = fimpRecord->MapList[size_t(i)]->impFromfield;
        if (from == -1)
            continue;
        ini.WriteInteger(sec, FieldNameToSetupKey(names[i]), from);
        if (i == fimpRecord->SearchField)
            ini.WriteString(sec, QStringLiteral("$KeyField"), FieldNameToSetupKey(names[i]));
    }
    return saveIni(ini);
}

// Stores source field names where SaveSetup stores column numbers, so the mapping still fits when
// the source table's columns change their order.
bool TDBImpRecord::SaveTableSetup(TwexTable *ATable)
{
    EnsureOwnLayout();
    const QString file = IDBFileName(ATable);
    if (file.isEmpty() || !fSourceTable)
        return false;
    const QString sec = QStringLiteral("import_") + fSourceTable->IDBSectionName();
    rtl::MemIniFile ini(file);
    ini.EraseSection(sec);
    ini.WriteString(sec, QStringLiteral("$KeyField"), QString());
    ini.WriteBool(sec, QStringLiteral("$Update"), DoUpdate);
    ini.WriteBool(sec, QStringLiteral("$IgnoreNull"), IgnoreNullValues);
    ini.WriteBool(sec, QStringLiteral("$AddNew"), DoAdd);
    WriteRevisionKeys(ini, sec);
    QStringList names;
    ATable->GetFieldNames(names);
    for (int i = 0; i < int(fimpRecord->MapList.size()) && i < names.size(); ++i) {
        const TimpFieldno *e = fimpRecord->MapList[size_t(i)].get();
        if (e->impFromfield == -1 && e->FieldName.isEmpty())
            continue;
        // A name in the entry goes before the column number, which is turned into a name only when
        // there is none.
        QString from = e->FieldName;
        if (from.isEmpty() && fSourceTable) {
            QStringList s;
            fSourceTable->GetFieldNames(s);
            from = s.value(e->impFromfield);
        }
        ini.WriteString(sec, FieldNameToSetupKey(names[i]), from);
        if (i == fimpRecord->SearchField)
            ini.WriteString(sec, QStringLiteral("$KeyField"), FieldNameToSetupKey(names[i]));
    }
    return saveIni(ini);
}

// Writes one section for each of the delete, change and update layouts; the header layout is not
// saved. The values are layout field names, which ReadSetupSection finds again through IndexOf.
// True means that at least one command is in use and the file was written.
bool TDBImpRecord::SaveFilterSetup(TwexTable *ATable)
{
    const QString file = IDBFileName(ATable);
    if (file.isEmpty() || !fImpRecords)
        return false;
    try {
        EnsureUnicodeFile(file);
    } catch (...) {
        return false;
    }
    rtl::MemIniFile ini(file);
    QStringList names;
    ATable->GetFieldNames(names);
    bool result = false;
    for (const auto &rec : *fImpRecords) {
        QString prefix;
        bool flag = false;
        switch (rec->Cmd) {
        case DeleteCmd:
            prefix = QStringLiteral("Delete_");
            flag = DoDelete;
            break;
        case ChangeCmd:
            prefix = QStringLiteral("Change_");
            flag = DoChange;
            break;
        case UpdateCmd:
            prefix = QStringLiteral("Update_");
            flag = DoUpdateAdd;
            break;
        default:
            continue;
        }
        const QString sec = prefix + SetupFileName();
        // A command that is switched off keeps its stored mapping and is only marked, so it can be
        // switched on again without mapping its fields anew.
        if (!flag) {
            ini.WriteBool(sec, QStringLiteral("$InUse"), false);
            continue;
        }
        ini.EraseSection(sec);
        ini.WriteString(sec, QStringLiteral("$KeyField"), QString());
        ini.WriteBool(sec, QStringLiteral("$InUse"), true);
        for (int i = 0; i < int(rec->MapList.size()) && i < names.size(); ++i) {
            const int from = rec->MapList[size_t(i)]->impFromfield;
            if (from == -1 || from >= int(rec->impFields.size()))
                continue;
            ini.WriteString(sec, FieldNameToSetupKey(names[i]), rec->impFields[size_t(from)]->name);
            if (i == rec->SearchField)
                ini.WriteString(sec, QStringLiteral("$KeyField"), FieldNameToSetupKey(names[i]));
        }
        result = true;
    }
    return saveIni(ini) && result;
}

// Restores a stored set-up: the options go into this object, the mapping into AimpRec. The target
// table is opened if it was closed. The result tells only whether a key field is named, not
// whether that field is fed.
bool TDBImpRecord::ReadSetupSection(const QString &AFileName, const QString &ASection, TwexTable *ATable,
                                    TImpRecord *AimpRec)
{
    QStringList names;
    ATable->GetFieldNames(names);
    AimpRec->ClearMapList();
    rtl::MemIniFile ini(AFileName);
    fDelimit = StrToDelimit(ini.ReadString(ASection, QStringLiteral("$Delimit"), QString()));
    const QString keyName = SetupKeyToFieldName(ini.ReadString(ASection, QStringLiteral("$KeyField"), QString()));
    DoUpdate = ini.ReadBool(ASection, QStringLiteral("$Update"), true);
    DoAdd = ini.ReadBool(ASection, QStringLiteral("$AddNew"), true);
    IgnoreNullValues = ini.ReadBool(ASection, QStringLiteral("$IgnoreNull"), false);
    FieldNamesInFirstRecord = ini.ReadBool(ASection, QStringLiteral("$FieldNamesRecord"), false);
    // May close and reopen an open text file, so a set-up is to be loaded before records are read.
    SetCodePage(ini.ReadInteger(ASection, QStringLiteral("$Codepage"), fCodePage));
    // The revision entries default to the values already set, whereas the options above fall back
    // to fixed defaults.
    AddRevField = ini.ReadString(ASection, QStringLiteral("$AddRev"), AddRevField);
    UpdateRevField = ini.ReadString(ASection, QStringLiteral("$UpdRev"), UpdateRevField);
    TimeStampField = ini.ReadString(ASection, QStringLiteral("$TimeStamp"), TimeStampField);
    RevisionControl = ini.ReadBool(ASection, QStringLiteral("$RevControl"), RevisionControl);
    // An entry is made for each target field, mapped or not, because positions in MapList are
    // target field numbers.
    for (int i = 0; i < names.size(); ++i)
        AimpRec->MapList.push_back(std::make_unique<TimpFieldno>());
    if (!ATable->Active())
        ATable->Open();
    bool found = false;
    for (int i = 0; i < names.size(); ++i) {
        TimpFieldno *e = AimpRec->MapList[size_t(i)].get();
        const QString key = FieldNameToSetupKey(names[i]);
        // A standard import stores column numbers, as SaveSetup writes them; the other types store
        // names. FimportFilterType must therefore be set before this runs.
        if (FimportFilterType == ftStandard) {
            e->impFromfield = ini.ReadInteger(ASection, key, -1);
            if (e->impFromfield != -1 && names[i] == keyName) {
                AimpRec->SearchField = i;
                AimpRec->SearchIndex = e->impFromfield;
                found = true;
            }
        } else {
            e->FieldName = ini.ReadString(ASection, key, QString());
            if (!e->FieldName.isEmpty()) {
                // filter layouts feed by layout field; a table import by source field name
                const int k = AimpRec->IndexOf(e->FieldName);
                if (k >= 0)
                    e->impFromfield = k;
                else if (fSourceTable) {
                    QStringList s;
                    fSourceTable->GetFieldNames(s);
                    for (int j = 0; j < s.size(); ++j)
                        if (s[j].compare(e->FieldName, Qt::CaseInsensitive) == 0) {
                            e->impFromfield = j;
                            break;
                        }
                }
                if (names[i] == keyName) {
                    AimpRec->SearchField = i;
                    AimpRec->SearchIndex = e->impFromfield;
                    found = true;
                }
            }
        }
    }
    if (found) {
        // True only when an index bears the same name as the key field; an index on that field
        // under another name does not count.
        AimpRec->SearchIsIndex = false;
        QStringList idx;
        ATable->GetIndexNames(idx);
        for (const QString &n : idx)
            if (n == keyName)
                AimpRec->SearchIsIndex = true;
    }
    return !keyName.isEmpty();
}

// Also restores whether the command is in use. The start of the section name, in any case, decides
// which switch is set; other sections change none. A section without the entry counts as in use.
bool TDBImpRecord::ReadCmdSetupSection(const QString &AFileName, const QString &ASection, TwexTable *ATable,
                                       TImpRecord *AimpRec)
{
    const bool r = ReadSetupSection(AFileName, ASection, ATable, AimpRec);
    if (r) {
        rtl::MemIniFile ini(AFileName);
        const QString up = ASection.toUpper();
        const bool inUse = ini.ReadBool(ASection, QStringLiteral("$InUse"), true);
        if (up.startsWith(QStringLiteral("CHANGE_")))
            DoChange = inUse;
        else if (up.startsWith(QStringLiteral("UPDATE_")))
            DoUpdateAdd = inUse;
        else if (up.startsWith(QStringLiteral("DELETE_")))
            DoDelete = inUse;
    }
    return r;
}

// Finds the section by the layout's command, such as Delete_ and the file name. The layout's
// fields must have been parsed before, since the stored names are looked up among them.
bool TDBImpRecord::LoadRecordSetup(TwexTable *ATable, TImpRecord *AimpRec)
{
    const QString file = IDBFileName(ATable);
    if (file.isEmpty() || !QFileInfo::exists(file))
        return false;
    QString prefix;
    switch (AimpRec->Cmd) {
    case DeleteCmd:
        prefix = QStringLiteral("Delete_");
        break;
    case ChangeCmd:
        prefix = QStringLiteral("Change_");
        break;
    case UpdateCmd:
        prefix = QStringLiteral("Update_");
        break;
    case HeaderCmd:
        prefix = QStringLiteral("Header_");
        break;
    default:
        prefix = QStringLiteral("Import_");
    }
    return ReadCmdSetupSection(file, prefix + SetupFileName(), ATable, AimpRec);
}

bool TDBImpRecord::LoadSetup(TwexTable *ATable, const QString &AimpFileName)
{
    EnsureOwnLayout();
    const QString file = IDBFileName(ATable);
    if (file.isEmpty())
        return false;
    const bool r =
        ReadSetupSection(file, QStringLiteral("import_") + rtl::ExtractFileName(AimpFileName), ATable, fimpRecord);
    return r && !fimpRecord->MapList.empty();
}

// Reads one layout field from each line of the form name=type:decimals,length. PRICE=N:2,8 gives a
// number with 2 decimals and length 8. The order of the lines is the order of the fields in a
// record, so it decides where a fixed-width line is cut. A $TYPEID line sets the record type and
// does not count as a field.
bool TDBImpRecord::ParseFieldDefs(const QStringList &AList, TImpRecord *AimpRec)
{
    bool any = false;
    for (const QString &line : AList) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString key = rtl::Trim(line.left(eq));
        const QString value = rtl::Trim(line.mid(eq + 1));
        if (key.toUpper() == QStringLiteral("$TYPEID")) {
            AimpRec->Typeid = value;
            continue;
        }
        auto f = std::make_unique<TimpField>();
        f->name = key;
        const qsizetype comma = value.indexOf(u',');
        QString typePart = comma < 0 ? value : value.left(comma);
        const QString lenPart = comma < 0 ? QString() : value.mid(comma + 1);
        const qsizetype colon = typePart.indexOf(u':');
        QString decPart;
        if (colon >= 0) {
            decPart = typePart.mid(colon + 1);
            typePart = typePart.left(colon);
        }
        // a line without a length is a text field of length 0, whatever its type letter
        f->fType = comma >= 0 && rtl::Trim(typePart).toUpper() == QStringLiteral("N") ? fNumber : fString;
        f->Decimals = std::max(0, rtl::StrToIntDef(rtl::Trim(decPart), 0));
        f->Length = comma < 0 ? 0 : std::max(0, rtl::StrToIntDef(rtl::Trim(lenPart), 0));
        AimpRec->impFields.push_back(std::move(f));
        any = true;
    }
    return any;
}

// Takes over a filter: binds the layout-aware reader for text types, builds the layouts from the
// filter file and loads their stored mappings. The result is 1 for a standard or single-record
// filter, 0 for a table, and for a multi-record one the number of delete, change and update
// layouts found.
int TDBImpRecord::LoadFilterSetup(TwexTable *ATable, const TImpFilterRec &AFilter)
{
    if (fImportType == ImpFixed || fImportType == impFixedZip)
        GetNextRecord = [this](bool &f) { return ReadNextFIXEDRecordEx(f); };
    else if (fImportType == impCSV || fImportType == impCSVZIP)
        GetNextRecord = [this](bool &f) { return ReadNextCSVRecordEx(f); };
    fDelimit = AFilter.delimit;
    if (fImpRecords)
        fImpRecords->clear();
    else
        fImpRecords = std::make_unique<std::vector<std::unique_ptr<TImpRecord>>>();
    // Set before any layout is loaded, because ReadSetupSection decides by it whether column
    // numbers or names are read.
    FimportFilterType = AFilter.filtertype;
    fIDField = AFilter.idfield;
    int result = 0;
    rtl::MemIniFile ini(AFilter.FileName);
    switch (AFilter.filtertype) {
    case ftStandard:
    case ftSingleRecord: {
        // a single-record filter after a multi-record one gets a layout of its own again
        fOwnRecord = std::make_unique<TImpRecord>();
        fimpRecord = fOwnRecord.get();
        fimpRecord->Cmd = ImportCmd;
        ParseFieldDefs(ini.ReadSectionValues(QStringLiteral("IMPORT")), fimpRecord);
        // The result is not needed: without a stored set-up the layout still has the fields the
        // filter defines.
        LoadRecordSetup(ATable, fimpRecord);
        result = 1;
        break;
    }
    case ftMultiRecord: {
        const struct {
            const char *sec;
            TimpCmd cmd;
        } secs[] = {{"DELETE", DeleteCmd}, {"CHANGE", ChangeCmd}, {"UPDATE", UpdateCmd}, {"HEADER", HeaderCmd}};
        for (const auto &s : secs) {
            auto rec = std::make_unique<TImpRecord>();
            rec->Cmd = s.cmd;
            if (!ParseFieldDefs(ini.ReadSectionValues(QString::fromLatin1(s.sec)), rec.get()))
                continue;
            LoadRecordSetup(ATable, rec.get());
            // The header layout is kept so that its lines are recognised, but it does not count
            // towards the result.
            if (s.cmd != HeaderCmd)
                ++result;
            fImpRecords->push_back(std::move(rec));
        }
        if (!fImpRecords->empty()) {
            // From here on the readers choose the layout for each line, so there is none between
            // loading and the first record. Without any layout the earlier one stays current.
            fOwnRecord.reset();
            fimpRecord = nullptr;
        }
        break;
    }
    case ftTable:
        break;
    }
    // Set a second time because loading a stored set-up has put its own $Delimit value here, or
    // the list separator if it has none; the filter's delimiter goes first.
    fDelimit = AFilter.delimit;
    return result;
}
