// TQuery: SQL over the dBase and Paradox tables of a database's folder (a standard alias, a
// session alias or a folder), run by the local SQL engine (platform/bde/sql/LocalSqlEngine.h).
//
// A query is either opened as a dataset (SELECT) or executed (ExecSQL, with RowsAffected).
// Parameters are written :name; Params holds one entry per occurrence, set by name or by
// position. With RequestLive, a result over one table without DISTINCT, GROUP BY, aggregates or
// joins can be edited, posted and deleted: each row is written back by its record number.
// The rows of a result are read as the cursor moves, into a cache of bounded size; the count
// is taken when asked for (RecordCount, RecNo). A row that left the cache is read again: a live
// row by its record number, another by running the statement again up to it. Last reads a
// result over one table in record order backwards from its end, without reading it all first;
// otherwise it takes the count. Cached updates
// hold the whole result from their first change. The tables a query used are let go when it
// closes or has run a command, unless it was prepared, so that they can be opened exclusively;
// UnPrepare lets them go.
#pragma once

#include "platform/bde/BDEDataSet.h"
#include "platform/db/DataSource.h"
#include "platform/db/Params.h"

#include <list>
#include <memory>
#include <unordered_map>
#include <unordered_set>

namespace bde
{

namespace sql
{
class LocalSqlEngine;
class LocalSqlQuery;
} // namespace sql

// The statements that apply a query's cached updates; parameters are the field names for the
// new values and OLD_ followed by a field name for the values as they were read.
class TUpdateSQL
{
public:
    QStringList ModifySQL, InsertSQL, DeleteSQL;
    QStringList &SQL(db::TUpdateKind kind);
};

class TQuery : public TBDEDataSet
{
public:
    TQuery();
    ~TQuery() override;

    // An alias, the name of an open TDatabase, or a folder (closed query only).
    QString DatabaseName() const { return databaseName_; }
    void SetDatabaseName(const QString &name);

    // The statement, line by line. Changing it closes the query, unprepares it and, with
    // ParamCheck, rebuilds Params (keeping the values of parameters of the same names).
    QStringList SQL() const { return sql_; }
    void SetSQL(const QStringList &lines);
    QString SQLText() const { return sql_.join(QLatin1Char('\n')); }
    void SetSQLText(const QString &text);
    void SQLAdd(const QString &line);
    void SQLClear();

    bool ParamCheck() const { return paramCheck_; }
    void SetParamCheck(bool v) { paramCheck_ = v; }
    db::TParams &Params() { return params_; }
    db::TParam &ParamByName(const QString &name) { return params_.ParamByName(name); }

    // The master data source: a parameter without a value takes the value of the master's field
    // of the same name (its current record) when the query opens or runs.
    db::TDataSource *DataSource() const { return dataSource_; }
    void SetDataSource(db::TDataSource *ds) { dataSource_ = ds; }

    void Prepare();
    void UnPrepare();
    bool Prepared() const { return stmt_ != nullptr; }

    bool RequestLive() const { return requestLive_; }
    void SetRequestLive(bool v);
    // True while an open result is live.
    bool Live() const { return live_; }

    // Cached updates: edits, inserts and deletes are kept in the result until ApplyUpdates
    // writes them (through the update object's statements, else by record number for a live
    // result); CommitUpdates forgets the applied ones, CancelUpdates drops all and reads again.
    bool CachedUpdates() const { return cachedUpdates_; }
    void SetCachedUpdates(bool v);
    TUpdateSQL *UpdateObject() const { return updateObject_; }
    void SetUpdateObject(TUpdateSQL *u) { updateObject_ = u; }
    bool UpdatesPending() const { return !pending_.empty(); }
    void ApplyUpdates();
    void CommitUpdates();
    void CancelUpdates();

    // Runs the statement as a command.
    void ExecSQL();
    int RowsAffected() const { return int(rowsAffected_); }

    bool CanModify() const override;
    int RecNo() const override;
    void SetRecNo(int value) override;
    int RecordCount() const override;

    int RecordNumbering() const override;
    RECProps GetRecordProps() override;
    // The soft-delete view of a live result over a dBase table; the caller refreshes.
    bool SoftDeleteSupported() const override;
    bool ShowDeleted() const override { return showDeleted_; }
    void SetShowDeleted(bool show) override;
    qint64 QuickRecordCount() override { return Count(); }
    qint64 ExactRecordCount() override { return Count(); }
    // Rows the cache holds at most (rows a grid shows are read again when they left it).
    static constexpr int CacheRows = 2048;

protected:
    void InternalOpen() override;
    void InternalClose() override;
    bool IsCursorOpen() const override { return open_; }
    void InternalInitFieldDefs() override;
    void InternalFirst() override { pos_ = -1; }
    void InternalLast() override;
    db::TGetResult GetRecord(db::TRecordBuffer &buf, db::TGetMode mode) override;
    void InternalGotoBookmark(const db::TBookmark &bookmark) override;
    Variant GetFieldData(const db::TField &field, const db::TRecordBuffer &buf) const override;
    void InternalPost(db::TRecordBuffer &buf, bool inserting, bool append) override;
    void InternalDelete() override;
    bool GetCanModify() const override;
    void InternalRefresh() override;

private:
    struct Row {
        qint64 id = 0;    // stable within the open result
        qint64 recNo = 0; // record number in the table (live results), else 0
        bool deleted = false;
        std::vector<Variant> values;
    };

    struct Pending {
        db::TUpdateKind kind;
        qint64 rowId;
        qint64 recNo;
        std::vector<Variant> oldValues, newValues;
    };

    // Rows by key (record number of a live row, else position), least recently used first out.
    class RowCache
    {
    public:
        const Row *find(qint64 key);
        const Row &put(qint64 key, Row row);
        void erase(qint64 key);
        void clear();

    private:
        std::list<std::pair<qint64, Row>> order_;
        std::unordered_map<qint64, std::list<std::pair<qint64, Row>>::iterator> index_;
    };

    void ApplyOne(const Pending &p);
    sql::LocalSqlEngine &Engine();
    void Release();
    sql::LocalSqlQuery &Statement(bool forOpen);
    void BindParams();
    void BindParams(sql::LocalSqlQuery &q);
    // The statement's result wrapped in another statement ("SELECT COUNT(*) FROM (%1)"), its
    // parameters bound; nullptr when that cannot be prepared.
    std::unique_ptr<sql::LocalSqlQuery> Wrapped(const QString &wrapper);
    // The statement that gives the rows now: the statement itself, or it from a later row on.
    sql::LocalSqlQuery &Stepping() { return jump_ ? *jump_ : *stmt_; }
    // Starts reading the result from its first row: the column names and types come from the
    // statement and the first rows.
    void StartRows();
    // Reads the statement's next row; false at its end.
    bool StepRow(Row &row, bool convert);
    // Makes row index known (reading ahead as needed); false when the result has fewer rows.
    bool Fetch(qint64 index);
    // Runs the statement until it has given `to` rows (from its start when it is past them),
    // caching the rows from keepFrom on.
    bool Advance(qint64 to, qint64 keepFrom);
    void RestartStatement();
    // The row at index, read again when it left the cache; nullptr past the end.
    const Row *RowAt(qint64 index);
    // Number of rows: reads the whole result once.
    qint64 Count();
    // From now on the whole result is held (cached updates change rows in place).
    void Materialise();
    bool Paradox();
    void Fill(db::TRecordBuffer &buf, qint64 index, const Row &row);
    Row ReadRow(qint64 recNo);
    static db::TBookmark MakeBookmark(qint64 index);
    static qint64 BookmarkIndex(const db::TBookmark &b);

    // Rows read backwards from the end have the index TailBase - t, t their distance from the
    // last row (-1: past it), until the count tells their place.
    static constexpr qint64 TailBase = qint64(1) << 62;
    static bool IsTail(qint64 index) { return index > TailBase / 2; }
    // The place of a tail index once the count is known; else the index as it is.
    qint64 Resolve(qint64 index) const;
    // True when the result can be read from its end: one table, rows in record order.
    bool BackwardReadable();
    const Row *TailRow(qint64 t);
    // The row at an index of either kind; nullptr when there is none.
    const Row *RowOf(qint64 index);
    // Puts the cursor on a counted place and forgets the rows read from the end.
    void Settle();
    void ResetTail();
    void ReadColumns(sql::LocalSqlQuery &q, Row &row, bool convert);

    QString databaseName_;
    QStringList sql_;
    bool paramCheck_ = true;
    db::TParams params_;
    bool requestLive_ = false;
    bool live_ = false;
    bool open_ = false;
    bool showDeleted_ = false;
    QString liveTable_;
    qint64 rowsAffected_ = 0;
    std::unique_ptr<sql::LocalSqlEngine> engine_;
    QString engineFolder_;
    std::unique_ptr<sql::LocalSqlQuery> stmt_;
    QString stmtText_; // the text stmt_ was prepared from
    // The statement from row stepped_ on, when reading went far ahead without the rows before.
    std::unique_ptr<sql::LocalSqlQuery> jump_;
    bool stmtLive_ = false;
    bool explicitPrepared_ = false;
    static constexpr int LiveColumns = 2; // record number and deleted mark before the fields
    std::unique_ptr<sql::LocalSqlQuery> rowStmt_; // one live row by record number
    std::unique_ptr<sql::LocalSqlQuery> back_;    // the result from its last row backwards
    int backState_ = 0;                           // back_: 0 not looked at, 1 usable, -1 not
    qint64 backStepped_ = 0;                      // rows back_ has given since it was reset
    bool backDone_ = false;
    bool changed_ = false; // rows written through this result since it was read
    RowCache tail_;        // rows read from the end, by distance from the last row
    bool all_ = false;                            // rows_ holds the whole result
    std::vector<Row> rows_;
    RowCache cache_;
    qint64 known_ = 0;          // rows known so far
    bool countKnown_ = false;   // known_ is the whole result
    qint64 stepped_ = 0;        // rows the statement has given since it was reset
    bool stmtDone_ = false;     // the statement is at its end
    std::vector<qint64> keys_;  // live: record number of each known row
    std::unordered_set<qint64> written_; // live: records written here before the end was read
    std::vector<QString> columnNames_;
    std::vector<db::TFieldType> columnTypes_;
    qint64 pos_ = -1;
    qint64 nextRowId_ = 1;
    bool cachedUpdates_ = false;
    TUpdateSQL *updateObject_ = nullptr;
    db::TDataSource *dataSource_ = nullptr;
    std::vector<Pending> pending_;
};

} // namespace bde
