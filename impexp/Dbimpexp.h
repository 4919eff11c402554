// The import engine of wexdb: one TDBImpRecord knows one source (a delimited, fixed-width or
// multi-record text file, plain or zipped, or a table of another database), one target table,
// the map from the target's fields to the source's columns and the key by which a target record
// is found. A driver (ImportRun, the import window) calls its strategy slots once per source
// record: read the next record, find it in the target, update it, add it. Every failure goes
// through a replaceable error callback whose answer decides between retry, skip and stop.
// Text sources are read line by line (ImpTextFile), so memory does not grow with the file.
#pragma once

#include "impexp/ImpKeyMap.h"
#include "impexp/ImpTextFile.h"

#include "platform/bde/BatchWrites.h"
#include "platform/db/DataSet.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class TwexDBConnection;
namespace rtl
{
class MemIniFile;
}
class TwexTable;
class TwexQuery;

enum TImportTypes {
    ImpFixed,
    impFixedZip,
    impCSV,
    impCSVZIP,
    impDBASE,
    impParadox,
    impAccess,
    impUDL,
    impBDEALias,
    impExcel
};
enum TimpCmd { DeleteCmd, ChangeCmd, UpdateCmd, HeaderCmd, ImportCmd, UnknownCmd };
enum TFieldTypes { fString, fNumber };
enum TimportFilterTypes { ftStandard, ftSingleRecord, ftMultiRecord, ftTable };
enum TErrorTypes { EExpFile, EZipFile, EMemFile, EDiskFile, ETable, EList, EimpRec, EADODB, ESQLimp };

// Import result codes (0: done; SQL writers: rows affected, 1 and more).
enum : int {
    ieNoMoreRecords = -1,
    ieTooFewFields = -10000,
    ieTooManyFields = -10001,
    ieLineTooShort = -10002,
    ieBadColumn = -10004,
    ieSkipRecord = -10005,
    ieValueTooLong = -10006,
    ieNotFound = -10007,
    ieSQLError = -10008,
    // The record could not be written (the engine refused it and the callback chose to go on),
    // or a reader passed over a damaged line: the run counts it as failed and goes on.
    ieRecordFailed = -10009,
    // A value the target field cannot take; the message names the value and the field.
    ieBadValue = -10010,
    ieUnknownDBError = -999999,
    feEndOfFile = 20000,
};

inline bool IsTextImportType(TImportTypes t)
{
    return t <= impCSVZIP;
}

using TErrorProc = std::function<int(int errorcode, const QString &ErrorMsg, TErrorTypes ErrorType)>;
using TGetNextRecord = std::function<int(bool &First)>;
using TFindRecord = std::function<bool()>;
using TGetSearchStr = std::function<QString()>;
using TUpdateAppendTable = std::function<int()>;

// "TAB" for the tab character, else the character itself.
QString DelimitToStr(QChar Delimit);
// The tab for "TAB" (any case), a one-character text's character, else the locale's list
// separator ("," when it cannot be read).
QChar StrToDelimit(const QString &S);
// The first character of the user locale's list separator, or ",".
QChar ListSeparatorChar();

// Keys of set-up sections that stand for field names: a name that would read as an option
// ("$..."), hold "=", "[" or "]", start with ";" or blanks, or end with blanks is stored with
// %XX escapes ("%" itself too), so that every field name comes back as it was.
QString FieldNameToSetupKey(const QString &Name);
QString SetupKeyToFieldName(const QString &Key);

class TimpFieldno
{
public:
    int impFromfield = -1;
    QString FieldName;
};

class TimpField
{
public:
    QString name;
    int Length = 0;
    TFieldTypes fType = fString;
    int Decimals = 0;
};

class TImpRecord
{
public:
    TImpRecord() = default;
    virtual ~TImpRecord() = default;
    TImpRecord(const TImpRecord &) = delete;
    TImpRecord &operator=(const TImpRecord &) = delete;

    QString Typeid;
    TimpCmd Cmd = ImportCmd;
    std::vector<std::unique_ptr<TimpFieldno>> MapList;
    int SearchField = -1;
    int SearchIndex = -1;
    bool SearchIsIndex = false;
    int SecondSearchField = -1;
    int SecondSearchIndex = -1;
    bool SecondSearchIsIndex = false;
    std::vector<std::unique_ptr<TimpField>> impFields;

    void ClearMapList() { MapList.clear(); }
    int IndexOf(const QString &AimpFieldName) const;
    // Refused (false, nothing changes) for a field number outside the map or an unfed entry.
    bool SetSearchField(int AFieldNo);
    bool SetSecondSearchField(int AFieldNo);
};

class TImpFilterRec
{
public:
    QString Name;
    QString FileName;
    QString DefaultExt;
    TImportTypes imptype = impCSV;
    QChar delimit = QLatin1Char(',');
    int idlength = 0;
    int idfield = 0;
    TimportFilterTypes filtertype = ftStandard;
    int CodePage = 0;
    // "*.TXT;*.CSV" for ".TXT;.CSV".
    QString GetFilterStr() const;
};

// Reads the FILTER section of an import filter file into AFilter (defaults for what is
// missing); false when the file does not exist.
bool ReadImportFilter(const QString &AFileName, TImpFilterRec &AFilter);

class TDBImpRecord
{
public:
    TDBImpRecord();
    virtual ~TDBImpRecord();
    TDBImpRecord(const TDBImpRecord &) = delete;
    TDBImpRecord &operator=(const TDBImpRecord &) = delete;

    // --- the current source record (text sources): its values in column order
    const QStringList &Values() const { return fValues; }
    int Count() const { return int(fValues.size()); }
    QString Strings(int i) const { return fValues.value(i); }

    // --- configuration
    TImpRecord *ImpRecord() const { return fimpRecord; }
    std::vector<std::unique_ptr<TImpRecord>> *ImpRecords() const { return fImpRecords.get(); }
    QString ImportFileName() const { return fImportFileName; }
    void SetImportFileName(const QString &Value);
    QChar Delimit() const { return fDelimit; }
    void SetDelimit(QChar c) { fDelimit = c; }
    QChar PingChar() const { return fpingchar; }
    void SetPingChar(QChar c) { fpingchar = c; }
    int IDLength() const { return fIDLength; }
    void SetIDLength(int v) { fIDLength = v; }
    bool IsImportFileOpen() const { return fImportFileOpen; }
    TImportTypes ImportType() const { return fImportType; }
    void SetImportType(TImportTypes Value);
    TimportFilterTypes ImportFilterType() const { return FimportFilterType; }
    void SetImportFilterType(TimportFilterTypes v) { FimportFilterType = v; }
    int IDField() const { return fIDField; }
    void SetIDField(int v) { fIDField = v; }
    int RecordNo() const { return fRecordNo; }
    TImpTextFile *ImpFile() const { return fImpFile.get(); }
    bool DoUpdate = true;
    bool DoAdd = true;
    bool DoChange = true;
    bool DoUpdateAdd = true;
    bool DoDelete = true;
    TwexDBConnection *DBConnection() const { return fDBConnection; }
    // The engine owns the connection unless SharedDBConnection is set.
    void SetDBConnection(TwexDBConnection *Value) { fDBConnection = Value; }
    bool SharedDBConnection = false;
    TwexTable *SourceTable() const { return fSourceTable.get(); }
    // Takes the source table of a table import (owned).
    void SetSourceTable(std::unique_ptr<TwexTable> Value);
    TwexTable *TargetTable() const { return fTargetTable; }
    void SetTargetTable(TwexTable *Value);
    bool FieldNamesInFirstRecord = false;
    bool IgnoreNullValues = false;
    QString AddRevField;
    QString UpdateRevField;
    QString TimeStampField;
    QString RevGroupField;
    QString Revision;
    bool RevisionControl = false;
    bool AddAll = false;
    // New records for a table of the embedded engine bind their values straight into the
    // prepared INSERT; off, they go through the query's parameters as for other engines.
    bool BulkSQLInserts = true;
    int CodePage() const { return fCodePage; }
    void SetCodePage(int Value);

    TImpRecord *xMapList() const { return fimpRecord; }
    int SearchField() const { return fimpRecord ? fimpRecord->SearchField : -1; }
    int SecondSearchField() const { return fimpRecord ? fimpRecord->SecondSearchField : -1; }
    // Refused (false) for a field number outside the current map.
    bool SetSearchField(int AField);
    bool SetSecondSearchField(int AField);
    void SetFindRecordIndexSearch(bool Value);
    QString ImportSourceName() const;
    QString SearchStr() const { return GetSearchStr ? GetSearchStr() : QString(); }

    // --- strategy slots
    TGetSearchStr GetSearchStr;
    TGetNextRecord GetNextRecord;
    TErrorProc errorproc;
    TFindRecord FindRecord;
    TUpdateAppendTable UpdateTable, AddToTable;
    TUpdateAppendTable SQLUpdateTable, SQLAddToTable;

    // Why the last FindRecord found nothing when the search itself failed: the engine's native
    // error number (or -1) and its message; 0 when the record is simply not there. Such a
    // record is an error of that record, never "not found".
    int LastFindError() const { return fFindError; }
    // Why the last read gave ieRecordFailed (a damaged line that was passed over).
    QString LastReadError() const { return fReadError; }
    QString LastFindErrorMsg() const { return fFindErrorMsg; }

    // --- callback
    void SetErrorProc(const TErrorProc &aProc);
    void RestoreErrorProc();
    int DefaultImportErrorProc(int errorcode, const QString &ErrorMsg, TErrorTypes ErrorType);

    // --- layouts, set-ups and maps
    void SelectImpRecord(TimpCmd aImpCmd);
    TImpRecord *GetImpRecord(TimpCmd aImpCmd) const;
    void GetSourceFieldNames(QStringList &alist);
    bool MergeSetup(TwexTable *ATable, const QString &ASearchField);
    bool LoadSetup(TwexTable *ATable, const QString &AimpFileName);
    int LoadFilterSetup(TwexTable *ATable, const TImpFilterRec &AFilter);
    // False when the set-up file could not be written.
    bool SaveSetup(TwexTable *ATable);
    bool SaveFilterSetup(TwexTable *ATable);
    bool SaveTableSetup(TwexTable *ATable);
    bool FieldLengtViolatedTable(TwexTable *ATable, const QString &tofield, const QString &fromfield, int &size,
                                 int &minSize);
    bool FieldLengtViolatedMultiRec(TwexTable *ATable, TImpRecord *AimpRec, const QString &tofield,
                                    const QString &fromfield, int &size, int &minSize);
    bool doRevisionControl() const;
    // Folders for the table set-up file name (the main window's ProgramDir and DataDir).
    QString SysDir;
    QString HomeDir;
    // The table set-up file the import's set-ups go to.
    QString SetupIniFileName(TwexTable *ATable) const { return IDBFileName(ATable); }
    // The name under which the set-up of the open text file is kept: the file's name without
    // folder (the archive's for a zipped file).
    QString SetupFileName() const;

    // --- readers and file handling
    int OpenImportFile();
    int OpenImportFileEx();
    int CloseImportFile();
    QString ReadPreview();
    int ReadFieldNames();
    int ReadNextCSVRecord(bool &First);
    int ReadNextCSVRecordEx(bool &First);
    int ReadNextFIXEDRecord(bool &First);
    int ReadNextFIXEDRecordEx(bool &First);
    int ReadNextSourceRecord(bool &First);
    void FormatFields();

    // --- search
    bool FindRecordByKey();
    bool FindRecordByLocate();
    bool FindRecordBySQL();
    bool FindRecordByScan();
    QString GetSearchStrFromText() const;
    QString GetSearchStrFromSource() const;

    // --- writers
    int UpdateTableFromText();
    int AddToTableFromText();
    int UpdateTableFromSourceTable();
    int AddToTableFromSourceTable();
    int DeleteFromTable();
    int SQLUpdateTableFromText();
    int SQLAddToTableFromText();
    int SQLUpdateTableFromSourceTable();
    int SQLAddToTableFromSourceTable();
    int SQLDeleteFromTable();
    // Ends the direct appends of a run: a batch of them goes to disk (its failure is thrown,
    // the batch dropped and its writes noted as lost), and the target's dataset reads them.
    void FinishBulkWrites();
    // Puts the run's writes on disk (the target's buffered appends); a failure is thrown after
    // the writes it lost are noted.
    void SaveWrites();
    // A write counted as done whose record never reached the disk: its buffered append or its
    // batch failed (a full disk). The run takes them to count and log them as failed.
    struct TLostWrite {
        bool Added = false; // an added record, else a changed one
        QString Key;        // the record's search string
    };
    QList<TLostWrite> TakeLostWrites() { return std::exchange(fLostWrites, {}); }
    // The engine's text of the failure that lost them.
    QString LostWritesError() const { return fLostError; }
    // Records added straight through the table driver so far.
    int BulkAppended() const { return fBulkAppended; }
    int BulkUpdated() const { return fBulkUpdated; }
    // Searches answered straight through the table driver, without moving the dataset.
    int BulkFound() const { return fBulkFound; }
    // Times the key map was read from the whole table.
    int KeyMapReads() const { return fKeyMapReads; }
    // Bytes of records a Paradox target held alone gathers before they go to disk together.
    qint64 BulkBatchBytes = bde::kBulkBatchBytes;

private:
    void SetStrategies();
    int CallErrorProc(TErrorTypes ErrorType, int Code, const QString &Msg = QString());
    int PeekRecordID(QString &AID);
    bool SplitCSVLine(const QString &L);
    // Joins the lines that continue a quoted value left open by L; false (the lines looked at
    // are read again) when they cannot belong to it.
    bool JoinQuotedLines(QString &L);
    // The next line, the ones given back by JoinQuotedLines first.
    int NextRawLine(QString &L);
    // The next line that is not empty; -1 at the end, a file code on failure.
    int ReadNonEmptyLine(QString &L);
    int FirstRecordStart();
    // Shared by the text readers: clears the values and reads the record's first line.
    int StartRecordLine(bool First, QString &L);
    // After the first record: true where that line held the field names and is to be passed over.
    bool PassFieldNameLine(bool wasFirst, bool &First, int result);
    // The layout of a record type (nullptr for an unknown type).
    TImpRecord *RecordTypeOf(const QString &id) const;
    db::TDataSet *WriteDataset() const;
    bool IsRevOrStamp(const QString &name, const QString &special) const;
    int TooLongAnswer(const QString &fieldName, int size, int length);
    int EngineErrorAnswer(const std::exception &e, TErrorTypes type);
    // A search that threw: its error kept for the writer that asked.
    void NoteFindError(const std::exception &e);
    // Key map of a target without an index on the key: the key field's values (in the field's
    // own comparison) to bookmarks, built once per target.
    QString NormalizedKey(const db::TField *f, const QString &value) const;
    void BuildKeyMap();
    void NoteWrittenKey();
    bool ReadSetupSection(const QString &AFileName, const QString &ASection, TwexTable *ATable,
                          TImpRecord *AimpRec);
    bool ReadCmdSetupSection(const QString &AFileName, const QString &ASection, TwexTable *ATable,
                             TImpRecord *AimpRec);
    bool LoadRecordSetup(TwexTable *ATable, TImpRecord *AimpRec);
    bool ParseFieldDefs(const QStringList &AList, TImpRecord *AimpRec);
    QString IDBFileName(TwexTable *ATable) const;
    void WriteRevisionKeys(rtl::MemIniFile &ini, const QString &sec) const;
    void EnsureOwnLayout();
    // A source column that is not there.
    struct BadColumn {
        int column;
    };
    // A value the field cannot take (a text that is no date for a date field).
    struct BadValue {
        QString field;
        QString value;
    };
    // Assigns a text; a value the field cannot take raises BadValue (engine errors pass on).
    void AssignValue(db::TField *f, const QString &v) const;
    int BadValueAnswer(const QString &field, const QString &value);
    // Field i of the open target table (none when it is closed).
    db::TField *TargetTableField(int i) const;
    struct SourceValue {
        QString text;
        bool isNull = false;
        int size = 0; // the declared size of a table source's field
    };
    // The value of source column (text) or field (table) from; raises BadColumn when missing.
    SourceValue ValueOf(bool fromText, int from) const;
    bool AssignAddSpecial(db::TField *f) const;
    int UpdateCommon(bool fromText);
    int AddCommon(bool fromText);
    // Adds the record straight through the table driver when nothing watches the dataset's
    // records; false when it cannot (the dataset writes it then).
    bool BulkAdd(bool fromText, int &result);
    // True when the search index of the direct appends holds no entry of key (then no record
    // has it); false when it may or cannot tell.
    bool BulkKeyAbsent(const db::Variant &key);
    // The key search through the table driver's index, under BulkAdd's conditions, when it finds
    // what the table's search finds: true with found set; the dataset is not moved (the record
    // is kept for BulkUpdate, and the dataset goes there before it is used again).
    bool BulkFind(const db::Variant &key, bool &found);
    // The same for a record the key map found; false when the dataset must go there.
    bool BulkFoundByMap(const db::TBookmark &bookmark);
    QString BulkSearchIndex();
    // A search begins (what the last one found through the driver is no longer the record's);
    // the dataset moved by itself (it is no longer to be put on a found record).
    void BulkSearchStarts();
    void BulkDatasetMoved();
    // Moves the dataset to the record the searches through the driver left it on.
    void PlaceFoundRecord();
    // Changes the record the search found straight through the table driver, under BulkAdd's
    // conditions; false when it cannot (the dataset writes it then).
    bool BulkUpdate(bool fromText, int &result);
    struct BulkWriter;
    BulkWriter *BulkTarget(bool fromText);
    bool BulkBatchWritten();
    // The table's writes are held in a batch now (its record numbers stay until it ends).
    bool BulkBatchOpen() const;
    std::shared_ptr<BulkWriter> fBulk;
    // Writes counted as done that are not on disk yet: appends a dBase table holds in memory
    // (record number past the ones on disk) and every write of an open batch.
    struct TUnsavedWrite {
        qint64 RecNo = 0;
        bool Added = false;
        QString Key;
    };
    std::vector<TUnsavedWrite> fUnsaved;
    QList<TLostWrite> fLostWrites;
    QString fLostError;
    void NoteUnsaved(bool added, qint64 recNo);
    // After a failure of the target: the unsaved writes it dropped become lost ones (all of
    // them when a batch failed).
    void NoteLost(const std::exception &e, bool wholeBatch);
    // After a batch went to disk: the changes it held for records another user took out
    // meanwhile were not made; they become lost writes.
    void NoteDropped(const BulkWriter &w);
    int fBulkAppended = 0;
    int fBulkUpdated = 0;
    int fBulkFound = 0;
    int SQLAddCommon(bool fromText);
    int SQLUpdateCommon(bool fromText);
    int SetSQLParams(TwexQuery *q, bool fromText, bool isUpdate);
    void SetSQLParam(TwexQuery *q, int field, const QString &name, const db::Variant &value) const;
    int SQLFailure(const std::exception &e);
    TwexQuery *NewQuery();
    // The embedded engine's INSERT with values bound by position (DbimpBulkSql.cpp).
    struct BulkInsert;
    std::shared_ptr<BulkInsert> fBulkSql; // set while SQLAddQuery is on the embedded engine
    void PrepareBulkInsert();
    int SQLBulkAdd(bool fromText);
    bool BulkValueAccepted(db::TField *f, const QString &v);

    QStringList fValues;
    QStringList fSpareValues; // the values before, their buffers used again by the next split
    QString fLine;            // the line being read, its buffer used again by the next one
    std::unique_ptr<std::vector<std::unique_ptr<TImpRecord>>> fImpRecords;
    TImpRecord *fimpRecord = nullptr;
    std::unique_ptr<TImpRecord> fOwnRecord;
    QString fImportFileName;
    QChar fDelimit = QLatin1Char(',');
    QChar fpingchar;
    int fIDLength = 0;
    QString fsetupExtension = QStringLiteral(".IDB");
    bool fImportFileOpen = false;
    TImportTypes fImportType = ImpFixed;
    TimportFilterTypes FimportFilterType = ftStandard;
    int fIDField = 0;
    int fRecordNo = 0;
    std::unique_ptr<TImpTextFile> fImpFile;
    TErrorProc fOldErrorProc;
    TwexDBConnection *fDBConnection = nullptr;
    std::unique_ptr<TwexTable> fSourceTable;
    TwexTable *fTargetTable = nullptr;
    std::unique_ptr<TwexQuery> SQLFindQuery;
    std::unique_ptr<TwexQuery> SQLUpdateQuery, SQLAddQuery, SQLDeleteQuery;
    bool fReadFieldNames = false;
    bool fUnclosed = false; // the last split ended inside a quoted value
    std::deque<QString> fPending; // lines read ahead and given back
    QString fReadError;
    int fCodePage = 0;
    int fFindError = 0;
    QString fFindErrorMsg;
    bool fKeyMapBuilt = false;
    int fKeyMapReads = 0;
    // the numbering of the table's records the key map's bookmarks are of, where other users'
    // writes move them (a shared Paradox table)
    quint64 fKeyMapNumbering = 0;
    bool fKeyMapAcrossDeletes = false; // kept across deletes of a batch still open
    TImpKeyMap fKeyMap;
    std::vector<char> fInsertColumns; // the target fields the prepared INSERT covers
    std::vector<int> fInsertParams;   // target field -> the INSERT's parameter, -1 for none
    struct TargetField {
        QString name;
        db::TFieldType type = db::ftUnknown;
        int size = 0;
    };
    std::vector<TargetField> fTargetFields;
    const TargetField *TargetFieldAt(int i) const
    {
        return i >= 0 && i < int(fTargetFields.size()) ? &fTargetFields[size_t(i)] : nullptr;
    }
};
