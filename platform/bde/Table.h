// TTable: a dataset over one table file through a table driver (dBase, Paradox), with index
// order, keys, ranges, table maintenance and the cursor services.
//
// The table reads only what is shown: records are read one at a time from the driver as the
// dataset's window moves, field values are decoded when a field is read, and record counts
// come from the header unless an exact count is asked for.
#pragma once

#include "platform/bde/BDEDataSet.h"
#include "platform/bde/Session.h"

#include <functional>
#include <memory>

namespace bde
{

class TDatabase;

enum TTableType { ttDefault, ttParadox, ttDBase, ttFoxPro, ttASCII };

// Pause point for tests: called while a record shown is read again from the file (an edit's
// start, a refresh), after its place is found and before it is read there; empty turns it off.
void setRereadPause(std::function<void()> pause);
// Pause point for tests: called when a delete or a post has found its record again and before
// it writes there; empty turns it off.
void setWritePause(std::function<void()> pause);
// Pause point for tests: called when a search (Locate, FindKey, FindNearest) has compared its
// record and before the dataset is placed on it; empty turns it off.
void setSearchPause(std::function<void()> pause);
// Pause point for tests: called before a record is read to be shown (a move, the window read
// again after a step); empty turns it off.
void setShowPause(std::function<void()> pause);
// Pause point for tests: called when a look has found where a record the dataset holds lies now,
// before it checks that no other user's write came meanwhile; empty turns it off.
void setPlacePause(std::function<void()> pause);

class TTable : public TBDEDataSet
{
public:
    TTable();
    ~TTable() override;

    // --- naming
    // An alias, the name of an open TDatabase, or a folder; empty: the current folder.
    QString DatabaseName() const { return databaseName_; }
    void SetDatabaseName(const QString &name);
    QString TableName() const { return tableName_; }
    void SetTableName(const QString &name);
    TTableType TableType() const { return tableType_; }
    void SetTableType(TTableType t);
    // The table file the names stand for (an existing file is found without regard to case).
    QString FullFileName() const;
    // The kind the table is: its TableType, else by extension (".DBF" dBase, ".DB" Paradox,
    // other ASCII), else the database's default driver.
    TTableType ResolvedTableType() const;
    bool Exists() const;

    // --- open options (closed table only)
    bool Exclusive() const { return exclusive_; }
    void SetExclusive(bool v);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool v);
    bool CanModify() const override;
    QString ReadOnlyText() const override;

    // --- indexes
    QString IndexName() const { return indexName_; }
    void SetIndexName(const QString &name);
    QString IndexFieldNames() const { return indexFieldNames_; }
    void SetIndexFieldNames(const QString &names);
    db::TIndexDefs &IndexDefs() { return indexDefs_; }
    void GetIndexNames(QStringList &list);
    // Fields of the current index.
    int IndexFieldCount() const;
    db::TField *IndexFields(int i) const;
    void AddIndex(const QString &name, const QString &fields, db::TIndexOptions options,
                  const QString &descFields = QString());
    void DeleteIndex(const QString &name);

    // --- keys and ranges (need a current index)
    bool FindKey(const db::VariantList &keyValues);
    void FindNearest(const db::VariantList &keyValues);
    void SetKey();
    void EditKey();
    bool GotoKey();
    void GotoNearest();
    void SetRangeStart();
    void SetRangeEnd();
    void EditRangeStart();
    void EditRangeEnd();
    void ApplyRange();
    // Both bounds at once; a Null value is a bound that only Null keys meet.
    void SetRange(const db::VariantList &startValues, const db::VariantList &endValues);
    void CancelRange();
    bool RangeActive() const { return rangeActive_; }

    // --- table maintenance
    void EmptyTable();
    // Creates the table from FieldDefs and IndexDefs (closed table). An existing table is an
    // error (dbierr::INVALIDFILENAME) unless replaceExisting, which the caller sets only after
    // the user confirmed the replacement.
    void CreateTable(bool replaceExisting = false);
    void DeleteTable();
    // New name without folder (the extension follows the table's).
    void RenameTable(const QString &newName);

    // --- dataset overrides
    int RecNo() const override;
    void SetRecNo(int value) override;
    int RecordCount() const override;
    // Natural order without range or filter: record numbers run in order, the header counts.
    bool IsSequenced() const override;
    bool BookmarkValid(const db::TBookmark &bookmark) override;
    int CompareBookmarks(const db::TBookmark &a, const db::TBookmark &b) const override;
    db::TBookmark BookmarkIdentity(const db::TBookmark &bookmark) const override;
    bool Locate(const QString &keyFields, const db::VariantList &keyValues,
                db::TLocateOptions options) override;
    using db::TDataSet::Locate;

    // --- cursor services
    int RecordNumbering() const override;
    RECProps GetRecordProps() override;
    qint64 QuickRecordCount() override;
    qint64 ExactRecordCount() override;
    bool SoftDeleteSupported() const override;
    bool ShowDeleted() const override { return showDeleted_; }
    void SetShowDeleted(bool show) override;
    void UndeleteRecord() override;
    void PackTable() override;
    void RegenerateIndexes() override;

    // The open driver (none while closed); for engine-level callers such as the SQL layer.
    TableDriver *Driver() const { return driver_.get(); }
    // The bookmark of physical record recNo, for callers that write through the driver.
    static db::TBookmark BookmarkOf(qint64 recNo) { return MakeBookmark(recNo); }

protected:
    void InternalOpen() override;
    void InternalClose() override;
    bool IsCursorOpen() const override { return driver_ != nullptr; }
    void InternalInitFieldDefs() override;
    void InternalUpdateIndexDefs(db::TIndexDefs &defs) override;
    void InternalFirst() override;
    void InternalLast() override;
    db::TGetResult GetRecord(db::TRecordBuffer &buf, db::TGetMode mode) override;
    void InternalGotoBookmark(const db::TBookmark &bookmark) override;
    void InternalSetToRecord(const db::TRecordBuffer &buf) override;
    db::TBookmark BookmarkOfBuffer(const db::TRecordBuffer &buf) const override;
    TWindowCheck CheckWindow(db::TRecordBuffer *buffers, int count, int active) override;
    Variant GetFieldData(const db::TField &field, const db::TRecordBuffer &buf) const override;
    bool GetFieldNative(const db::TField &field, const db::TRecordBuffer &buf, db::TFieldValue &value) const override;
    void GetRecordNative(const db::TRecordBuffer &buf, db::TFieldValue *values, QString *texts) const override;
    bool InternalRefreshRecord(db::TRecordBuffer &buf) override;
    void InternalEdit() override;
    void InternalPost(db::TRecordBuffer &buf, bool inserting, bool append) override;
    void InternalDelete() override;
    void AddEditUndo(qint64 rn, const QVariantList &old);
    std::function<qint64(TableDriver &)> WrittenRecord(qint64 rn);
    // The number of a Paradox record just written with values, found by its key (a new key
    // moves it); rn when it cannot be told.
    qint64 WrittenPlace(qint64 rn, const QVariantList &values);
    void InternalRefresh() override;
    bool RecordGoneError(const std::exception &e) const override;
    bool BufferGone(const db::TRecordBuffer &buf) const override;
    bool WentSince(const EDBEngineError &e, qint64 rn, const QByteArray &image, quint64 numbering);
    bool GetCanModify() const override;
    db::TRecordBuffer *StateBuffer() override;

private:
    enum KeyKind { kiLookup, kiRangeStart, kiRangeEnd, kiCount };
    enum IdxState { AtBOF, BeforeEntry, OnEntry, AtEOF };
    struct CursorPos {
        qint64 pos = 0;
        IdxState state = AtBOF;
        qint64 recNo = 0;
    };

    std::unique_ptr<TableDriver> OpenDriver(bool exclusive, bool readOnly) const;
    void CheckDriver() const;
    void SwitchToIndex();
    void ReturnToBookmark(const db::TBookmark &bm);
    void ChangeIndex(const QString &name, const QString &fields);
    void TakePrimaryIndexForKeys();
    void CheckIndex() const;
    const IndexDesc *CurrentIndexDesc() const;
    QStringList CurrentIndexFields() const;
    const std::vector<int> &IndexFieldNumbers() const;
    bool Visible(qint64 recNo);
    // One move of GetRecord, in the numbering it reads in.
    db::TGetResult GetRecordOnce(db::TRecordBuffer &buf, db::TGetMode mode);
    void Fill(db::TRecordBuffer &buf, qint64 recNo);
    // The number buf's record has now (0 when another user took it out: *place is then the
    // number of the record that follows where it was), the buffer brought up to date.
    qint64 PlaceOf(const db::TRecordBuffer &buf, qint64 *place = nullptr) const;
    // Makes buf's record the driver's current record; its number (0: gone).
    qint64 ReadBuffer(const db::TRecordBuffer &buf) const;
    // The cursor (pos_) is on recNo, read as image in numbering; gone: on the place of a record
    // another user took out, before record recNo.
    void SetPos(qint64 recNo, const QByteArray &image, quint64 numbering, bool gone);
    // Moves pos_ to where its record lies now, after other users' writes.
    void FollowPos();
    void HoldPos();
    void HoldRecords();
    void NoteOwnEdit(qint64 recNo, const QByteArray &before);
    // The cursor on record recNo as it is numbered now.
    void PosOn(qint64 recNo);
    // The cursor on record recNo as numbered now; RECNOTFOUND when there is none.
    void GotoRecNo(qint64 recNo);
    EDBEngineError RecordGone() const;
    // Where the record of a bookmark that finds it again lies now, read as the driver's current
    // record in the numbering *in: its number; 0 when it went.
    qint64 MarkedRecord(const db::TBookmark &mark, quint64 *in = nullptr);
    // Reads buf's record again from the file where it lies now; its number (0: gone; -1: other
    // users' writes moved numbers and nothing tells which record it is now).
    qint64 RereadBuffer(db::TRecordBuffer &buf, bool *changed);
    int CompareToBound(const db::VariantList &bound) const;
    bool InStartRange() const;
    bool InEndRange() const;
    QVariantList SeekKey(const db::VariantList &values) const;
    void KeysFromBuffer(KeyKind k, db::VariantList &out) const;
    void BeginKeyEdit(KeyKind k, bool clear);
    void PostKeyEdit();
    void PutKeyValues(db::TRecordBuffer &b, const db::VariantList &values);
    void SetLookupKey(const db::VariantList &keyValues);
    bool SeekExact(const db::VariantList &values);
    // A search's record, compared as the driver's current record: placed on again where other
    // users' writes moved it since (false when it is gone), and whether the dataset's record
    // once placed is that one (image: recordImage() when it was compared).
    bool PlaceFound(qint64 recNo, quint64 seen, const QByteArray &image);
    bool StandsOn(const QByteArray &image);
    db::TBookmark SearchStart();
    void BackTo(const db::TBookmark &start);
    // InternalEdit's and InternalDelete's work on the user's record b; their refusals are told
    // by findagain::cause.
    void EditFrom(db::TRecordBuffer *b);
    void DeleteOn(db::TRecordBuffer *b);
    void ShowAsStored(db::TRecordBuffer &b);
    void SeekNearest(const db::VariantList &values);
    void PositionRangeFirst();
    CursorPos SaveCursor() const;
    void RestoreCursor(const CursorPos &p);
    void RunExclusive(const std::function<void(TableDriver &)> &op);
    QString DriverType() const;
    TDatabase *Database() const;
    static db::TBookmark MakeBookmark(qint64 recNo);
    static qint64 BookmarkRecNo(const db::TBookmark &b);

    QString databaseName_;
    QString tableName_;
    TTableType tableType_ = ttDefault;
    bool exclusive_ = false;
    bool readOnly_ = false;
    bool openedReadOnly_ = false;
    QString indexName_;
    QString indexFieldNames_;
    db::TIndexDefs indexDefs_{this};
    std::unique_ptr<TableDriver> driver_;
    TDatabase *attachedTo_ = nullptr;
    std::unique_ptr<IndexCursor> idx_;
    // The current index's field numbers, kept while the index's and the driver's field lists
    // are the very lists they were worked out from.
    mutable std::vector<int> idxFieldNums_;
    mutable QStringList idxFieldNames_;
    mutable QList<FieldDesc> idxDriverFields_;
    mutable bool idxFieldNumsValid_ = false;
    QString activeIndex_;
    bool primaryForKeys_ = false; // a key search took the unnamed primary index
    qint64 pos_ = 0;
    IdxState idxState_ = AtBOF;
    // Paradox numbers are positions, which other users' writes move: records shown are found
    // again (by key, or by their image near their place) when the numbering changed.
    bool followsPlaces_ = false;
    // pos_'s record as read: its image and numbering; posGone_: it was taken out by another
    // user and pos_ is the record after its place
    QByteArray posImage_;
    quint64 posNumbering_ = 0;
    bool posGone_ = false;
    // This dataset's own posts and deletes, which move numbers too: each moves a record by one
    // place at most. Its own edits change what finds a record again: the last ones are kept.
    quint64 ownWrites_ = 0;
    struct OwnEdit {
        quint64 write;
        QByteArray before, after;
    };
    std::vector<OwnEdit> ownEdits_;
    bool showDeleted_ = false;
    db::TRecordBuffer keyBuffers_[kiCount];
    KeyKind keyKind_ = kiLookup;
    bool rangeActive_ = false;
    db::VariantList rangeStart_, rangeEnd_;
    // The record an edit started on and its stored image then: the post writes it only if
    // nobody changed it since.
    qint64 editRecNo_ = 0;
    QByteArray editImage_;
    // the last re-read of a record found it deleted by another user since it was read
    bool readGone_ = false;
    mutable std::vector<RawValue> rawRecord_; // the record's values as the driver reads them
    mutable std::vector<db::TFieldType> rawTypes_; // and the types of their fields
};

} // namespace bde
