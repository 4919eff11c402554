// The ADO datasets on the dataset model: TCustomADODataSet (a record source over an engine
// statement, rows fetched as the cursor moves, never counted before the first screen),
// TADODataSet, TADOTable, TADOQuery and the ADO Parameters collection.
#pragma once

#include "platform/ado/ADOConnection.h"
#include "platform/db/DataSet.h"
#include "platform/db/Params.h"

#include <QSet>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

enum TParameterAttribute : unsigned { paSigned = 0x10, paNullable = 0x40, paLong = 0x80 };
using TParameterAttributes = unsigned;
enum TParameterDirection { pdUnknown, pdInput, pdOutput, pdInputOutput, pdReturnValue };

class TParameter
{
public:
    QString Name;
    db::TFieldType DataType = db::ftUnknown;
    TParameterDirection Direction = pdInput;
    TParameterAttributes Attributes = paNullable;
    int Size = 0;
    rtl::Variant Value = rtl::Variant::Null();
};

class TParameters
{
public:
    int Count() const { return int(items_.size()); }
    TParameter &operator[](int i) { return items_.at(size_t(i)); }
    const TParameter &operator[](int i) const { return items_.at(size_t(i)); }
    TParameter &Items(int i) { return (*this)[i]; }
    TParameter *FindParam(const QString &name); // without regard to case
    // Raises "Parameter 'x' not found".
    TParameter &ParamByName(const QString &name);
    TParameter &AddParameter();
    TParameter &CreateParameter(const QString &name, db::TFieldType type, TParameterDirection dir, int size,
                                const rtl::Variant &value);
    void Clear() { items_.clear(); }
    // Finds ":name" parameters outside quotes and brackets; with doCreate they replace the list
    // (values of parameters of the same name are kept). Returns the text with "?" markers and
    // the parameter name of each marker in order.
    QString ParseSQL(const QString &sql, bool doCreate, QStringList *markerNames = nullptr);

private:
    std::vector<TParameter> items_;
};

enum TEventReason {
    erAddNew,
    erDelete,
    erUpdate,
    erUndoUpdate,
    erUndoAddNew,
    erUndoDelete,
    erRequery,
    erResynch,
    erClose,
    erMove,
    erFirstChange,
    erMoveFirst,
    erMoveNext,
    erMovePrevious,
    erMoveLast
};
enum TEventStatus { esOK, esErrorsOccured, esCantDeny, esCancel, esUnwantedEvent };

class TCustomADODataSet;
using TWillChangeFieldEvent = std::function<void(TCustomADODataSet *, int fieldCount, TEventStatus &)>;
using TFieldChangeCompleteEvent =
    std::function<void(TCustomADODataSet *, int fieldCount, const EOleException *, TEventStatus &)>;
using TWillChangeRecordEvent =
    std::function<void(TCustomADODataSet *, TEventReason, int recordCount, TEventStatus &)>;
using TRecordChangeCompleteEvent = std::function<void(TCustomADODataSet *, TEventReason, int recordCount,
                                                      const EOleException *, TEventStatus &)>;
using TWillChangeRecordsetEvent = std::function<void(TCustomADODataSet *, TEventReason, TEventStatus &)>;
using TRecordsetChangeCompleteEvent =
    std::function<void(TCustomADODataSet *, TEventReason, const EOleException *, TEventStatus &)>;
using TWillMoveEvent = std::function<void(TCustomADODataSet *, TEventReason, TEventStatus &)>;
using TMoveCompleteEvent =
    std::function<void(TCustomADODataSet *, TEventReason, const EOleException *, TEventStatus &)>;
using TEndOfRecordsetEvent = std::function<void(TCustomADODataSet *, bool &moreData, TEventStatus &)>;
using TFetchCompleteEvent = std::function<void(TCustomADODataSet *, const EOleException *, TEventStatus &)>;
using TFetchProgressEvent =
    std::function<void(TCustomADODataSet *, int progress, int maxProgress, TEventStatus &)>;
using TRecordsetCreateEvent = std::function<void(TCustomADODataSet *)>;

// The ADO events as a group, so that they can be handed from one dataset to another.
struct TADODataSetEvents {
    TWillChangeFieldEvent OnWillChangeField;
    TFieldChangeCompleteEvent OnFieldChangeComplete;
    TWillChangeRecordEvent OnWillChangeRecord;
    TRecordChangeCompleteEvent OnRecordChangeComplete;
    TWillChangeRecordsetEvent OnWillChangeRecordset;
    TRecordsetChangeCompleteEvent OnRecordsetChangeComplete;
    TWillMoveEvent OnWillMove;
    TMoveCompleteEvent OnMoveComplete;
    TEndOfRecordsetEvent OnEndOfRecordset;
    TFetchCompleteEvent OnFetchComplete;
    TFetchProgressEvent OnFetchProgress;
    TRecordsetCreateEvent OnRecordsetCreate;
};

class TCustomADODataSet : public db::TDataSet, public TADODataSetEvents
{
public:
    TCustomADODataSet();
    ~TCustomADODataSet() override;

    TADOConnection *Connection() const { return connection_; }
    void SetConnection(TADOConnection *c);
    TCursorLocation CursorLocation = clUseClient;
    TCursorType CursorType = ctKeyset;
    TLockType LockType = ltOptimistic;
    // Sort order ("Name DESC, [Part no]"); setting it on an open dataset re-reads it.
    QString Sort() const { return sort_; }
    void SetSort(const QString &s);
    TParameters &Parameters() { return parameters_; }
    void Requery();
    int RowsAffected() const { return rowsAffected_; }

    int RecordCount() const override;
    int RecNo() const override;
    void SetRecNo(int value) override;
    int CompareBookmarks(const db::TBookmark &a, const db::TBookmark &b) const override;
    bool BookmarkValid(const db::TBookmark &b) override;

    TADODataSetEvents ADOEvents() const { return *this; }
    void SetADOEvents(const TADODataSetEvents &e) { static_cast<TADODataSetEvents &>(*this) = e; }

    // Index definitions of the table a table dataset reads.
    db::TIndexDefs &IndexDefs() { return indexDefs_; }

    // Lets go of every engine statement (the connection is closing).
    virtual void ReleaseStatements();

    // Rows given directly (schema rowsets): columns and values.
    void LoadRows(const QList<ado::ColumnInfo> &columns, const QList<QVariantList> &rows);

protected:
    // The statement text (engine dialect) and its parameter values.
    virtual QString SelectText(QVariantList &params) = 0;
    // The table changes go to (empty: read-only).
    virtual QString UpdateTableName() const { return QString(); }
    virtual bool TableMode() const { return false; }

    void InternalOpen() override;
    void InternalClose() override;
    bool IsCursorOpen() const override { return open_; }
    void InternalUpdateIndexDefs(db::TIndexDefs &defs) override;
    void InternalFirst() override;
    void InternalLast() override;
    db::TGetResult GetRecord(db::TRecordBuffer &buf, db::TGetMode mode) override;
    void InternalGotoBookmark(const db::TBookmark &bookmark) override;
    bool InternalRefreshRecord(db::TRecordBuffer &buf) override;
    void InternalEdit() override;
    void InternalPost(db::TRecordBuffer &buf, bool inserting, bool append) override;
    void InternalDelete() override;
    void InternalRefresh() override;
    bool GetCanModify() const override;

    ado::Session &CheckSession() const;
    QString OrderByClause() const;
    // The sort order's items ("[Name] DESC"), each column quoted.
    QStringList OrderByItems() const;
    void CloseStatement();

    db::TIndexDefs indexDefs_{this};
    TParameters parameters_;
    // The one table all result columns come from (empty when there is none).
    QString resultTable_;
    // The table whose row ids the statement reads (table mode on the embedded engine).
    QString rowidTable_;
    // The same rows in reverse order (set by SelectText; empty when the order cannot be
    // reversed): the end is reached by reading from it, not by reading every row.
    QString reverseText_;
    // A row id table's rows in their order, for reading on from a row: the statement without
    // its order, and the order's columns (name, descending); the row id settles ties. Set by
    // SelectText; empty when the rows are read by one statement held open.
    QString keysetBase_;
    QList<QPair<QString, bool>> keysetOrder_;
    int rowsAffected_ = -1;

private:
    struct Row {
        std::vector<rtl::Variant> values;
        // its row id in its table; where the statement reads none, its place in the result's
        // copy (0: none, the row stays in memory)
        qint64 rowid = 0;
        bool deleted = false;
    };
    bool FetchUpTo(int index) const; // true when row index exists
    // Rows read backwards from the end stand before the added rows, the last at BackBase and
    // each earlier one numbered one less; the forward reading ends where it meets them.
    static constexpr int BackLow = 1 << 29;
    static constexpr int BackBase = (1 << 30) - 1;
    static bool IsBack(int index) { return index >= BackLow && index <= BackBase; }
    bool CanReadBack() const
    {
        return !reverseText_.isEmpty() && firstColumn_ && !memoryRows_ && !keyset_.empty();
    }
    // Reads one more row from the end; false when the rows before it are all known.
    bool FetchBack() const;
    Row &Slot(int index) const;
    // The row, read again by its row id when it was let go from memory.
    Row &RowAt(int index) const;
    // Rows added here stand after all rows read, numbered from TailBase.
    static constexpr int TailBase = 1 << 30;
    bool Exists(int index) const;
    int NextIndex(int from) const;  // the next row that is not deleted, or EofIndex()
    int PriorIndex(int from) const; // the previous one, or -1
    int EofIndex() const { return TailBase + int(tail_.size()); }
    void Touch(int index) const;
    static constexpr int CachedRows = 4096;
    void FetchAll() const;
    void ReadRow(Row &row, ado::Statement &st) const;
    void FillBuffer(db::TRecordBuffer &buf, int index) const;
    QList<QVariant> KeyWhere(const Row &row, QString &where) const;
    // Reads the row again by its row id; raw: its values as stored (empty when it is gone).
    void ReloadRow(Row &row, QVariantList *raw = nullptr);
    // Reading on from a row (keyset): the key of the last row a statement read, the pause
    // that lets go of the file between fetches, and the statement that reads on after the key.
    struct KeyItem {
        int column; // in the statement's result (the row id is column 0)
        bool desc;
        QString name; // quoted
    };
    void ResolveKeyset();
    void CaptureKey(ado::Statement &st, QVariantList &key) const;
    void Pause(std::unique_ptr<ado::Statement> &st, bool &paused) const;
    // Prepares the statement that reads on from the last key read that way (from the start
    // or end when none), up to the place the other way's reading has reached.
    void ReadOn(std::unique_ptr<ado::Statement> &st, bool backwards) const;
    QString AfterKey(const QVariantList &key, bool backwards, bool range, QVariantList &params) const;

    TADOConnection *connection_ = nullptr;
    QString sort_;
    bool open_ = false;
    mutable std::unique_ptr<ado::Statement> stmt_;
    mutable std::vector<Row> rows_;
    std::vector<Row> tail_;
    mutable bool fetchedAll_ = false;
    mutable int count_ = -1;
    mutable QSet<qint64> insertedRowids_;
    mutable std::deque<int> loaded_;
    // the values of the last row let go from memory, refilled by the next row read
    mutable std::vector<rtl::Variant> spare_;
    mutable int deletedCount_ = 0;
    mutable std::unique_ptr<ado::Statement> reload_;
    mutable std::unique_ptr<ado::Statement> backStmt_;
    mutable std::vector<Row> back_; // back_[k]: the k-th row from the end
    mutable bool backDone_ = false;
    // Row ids given out by this reading: a row another user moved in the order since is not
    // given again at its new place.
    mutable QSet<qint64> givenIds_;
    QList<ado::ColumnInfo> columns_;
    int firstColumn_ = 0; // 1 when the statement's first column is the hidden rowid
    int cursor_ = -1;
    bool memoryRows_ = false;
    QStringList keyColumns_;
    bool postKeysRead_ = false; // keyColumns_ read for a post's compare by row id
    std::vector<KeyItem> keyset_;
    mutable QVariantList frontKey_, backKey_;
    mutable bool frontPaused_ = false, backPaused_ = false;
    // the forward statement stops where the reading from the end has reached
    mutable bool frontBound_ = false;
    // The stored values of the row an edit started on: the post writes only over these.
    qint64 editRowid_ = 0;
    QVariantList editRaw_;
    // The stored values of the row as its buffer was last read again: an edit that starts
    // right after starts from them, not from a later read the buffer does not show.
    qint64 shownRowid_ = 0;
    QVariantList shownRaw_;
    std::vector<rtl::Variant> shownValues_;
};

// A dataset over a command text.
class TADODataSet : public TCustomADODataSet
{
public:
    QString CommandText;

protected:
    QString SelectText(QVariantList &params) override;
};

class TADOTable : public TCustomADODataSet
{
public:
    QString TableName() const { return tableName_; }
    void SetTableName(const QString &name);
    bool TableDirect = false;
    bool ReadOnly = false;
    // The index whose order the rows follow (empty: the table's own order).
    QString IndexName() const { return indexName_; }
    void SetIndexName(const QString &name);
    QString IndexFieldNames() const { return indexFieldNames_; }
    void SetIndexFieldNames(const QString &names);
    void GetIndexNames(QStringList &list);

protected:
    QString SelectText(QVariantList &params) override;
    QString UpdateTableName() const override;
    bool TableMode() const override { return true; }

private:
    QString tableName_;
    QString indexName_;
    QString indexFieldNames_;
};

class TADOQuery : public TCustomADODataSet
{
public:
    QStringList SQL;
    bool ParamCheck = true;
    bool Prepared = false;
    // The master data source (kept for callers; parameters are not filled from it).
    class db::TDataSource *DataSource = nullptr;
    // Runs the statement; returns the rows it changed.
    int ExecSQL();
    QString SQLText() const { return SQL.join(u'\n'); }
    // Re-reads the parameters from the statement text (ParamCheck).
    void RefreshParameters();
    // Runs the statement with values that bindValues(ado::Statement &) binds straight into
    // it, by position (the markers in order), instead of the Parameters; the statement is
    // prepared once and kept for the next run of the same text. Returns the rows it changed.
    template <typename F> int ExecBound(F &&bindValues);

protected:
    QString SelectText(QVariantList &params) override;
    QString UpdateTableName() const override;

    void ReleaseStatements() override;

private:
    QString PreparedText(QVariantList &params);
    ado::Statement &BoundStatement(ado::Session &s);
    std::unique_ptr<ado::Statement> prepared_;
    QString preparedSql_;
    // the last statement text read for parameter markers, kept so that repeated executions
    // of one text are not read again
    QStringList parsedFrom_;
    QString parsedSql_;
    QStringList parsedNames_;
};

template <typename F> int TADOQuery::ExecBound(F &&bindValues)
{
    ado::Session &s = CheckSession();
    return Connection()->Guard([&] {
        ado::Statement &st = BoundStatement(s);
        bindValues(st);
        st.execute();
        rowsAffected_ = int(st.rowsAffected());
        return rowsAffected_;
    });
}
