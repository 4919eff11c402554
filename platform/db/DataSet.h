// TDataSet: the class library's dataset, with its states, navigation, editing, bookmarks,
// filters, events and a window of record buffers for data-aware controls.
//
// A dataset subclass provides only a record source (the protected "Internal" operations):
// open and close, moving a cursor (first/last cracks, next/prior/current records), reading a
// record into a TRecordBuffer, going to a bookmark, posting, deleting. Navigation, states,
// events, filters, Locate and the buffer window are done here.
#pragma once

#include "platform/db/DBError.h"
#include "platform/db/Field.h"
#include "platform/db/IndexDefs.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <functional>
#include <set>
#include <vector>

namespace db
{

class TDataSource;
class TDataLink;

enum TDataSetState {
    dsInactive,
    dsBrowse,
    dsEdit,
    dsInsert,
    dsSetKey,
    dsCalcFields,
    dsFilter,
    dsNewValue,
    dsOldValue,
    dsCurValue,
    dsBlockRead,
    dsInternalCalc,
    dsOpening
};

enum TDataEvent {
    deFieldChange,
    deRecordChange,
    deDataSetChange,
    deDataSetScroll,
    deLayoutChange,
    deUpdateRecord,
    deUpdateState,
    deCheckBrowseMode,
    dePropertyChange,
    deFieldListChange,
    deFocusControl,
    deParentScroll
};

enum TDataAction { daFail, daAbort, daRetry };

// Cached updates: what is being applied, and what the handler decided.
enum TUpdateKind { ukModify, ukInsert, ukDelete };
enum TUpdateAction { uaFail, uaAbort, uaSkip, uaRetry, uaApplied };

enum TLocateOption : unsigned { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = unsigned;

enum TFilterOption : unsigned { foCaseInsensitive = 1, foNoPartialCompare = 2 };
using TFilterOptions = unsigned;

// A bookmark: the record source's own identification of a record. Empty means none.
using TBookmark = QByteArray;

enum TGetMode { gmCurrent, gmNext, gmPrior };
enum TGetResult { grOK, grBOF, grEOF, grError };
enum TBookmarkFlag { bfCurrent, bfBOF, bfEOF, bfInserted };

// One record in the dataset's window. The record source fills `values` (decoded values, by
// field number - 1) or keeps its own image in `raw` and decodes fields on demand in
// GetFieldData; `assigned` marks values set by the user or already decoded.
struct TRecordBuffer {
    std::vector<Variant> values;
    std::vector<char> assigned;
    QByteArray raw;
    TBookmark bookmark;
    TBookmarkFlag flag = bfCurrent;
    // Record number in the source's numbering (RecNo), -1 when it has none.
    qint64 recNo = -1;
    // Source-specific extra (e.g. deleted mark).
    bool deleted = false;
    // Names this content of the buffer (a new one at each reset); the dataset's decoded record
    // belongs to the buffer of its stamp.
    quint64 stamp = 0;
    // The source's numbering recNo was read in (sources whose numbers other users' writes move).
    quint64 numbering = 0;

    void reset(int fieldCount);
    // As reset, for a source that writes every value next, decoded: the values are left for it
    // to overwrite and are marked assigned.
    void resetDecoded(int fieldCount);
    static quint64 NewStamp();
    void swap(TRecordBuffer &other) noexcept
    {
        values.swap(other.values);
        assigned.swap(other.assigned);
        raw.swap(other.raw);
        bookmark.swap(other.bookmark);
        std::swap(flag, other.flag);
        std::swap(recNo, other.recNo);
        std::swap(deleted, other.deleted);
        std::swap(stamp, other.stamp);
        std::swap(numbering, other.numbering);
    }
    friend void swap(TRecordBuffer &a, TRecordBuffer &b) noexcept { a.swap(b); }

private:
    void resetRest();
};

using TDataSetNotifyEvent = std::function<void(class TDataSet *)>;
using TDataSetErrorEvent = std::function<void(class TDataSet *, EDatabaseError &, TDataAction &)>;
using TFilterRecordEvent = std::function<void(class TDataSet *, bool &accept)>;

// The dataset events as a group, so that they can be copied from one dataset to another.
struct TDataSetEvents {
    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforeInsert, AfterInsert, BeforeEdit,
        AfterEdit, BeforePost, AfterPost, BeforeCancel, AfterCancel, BeforeDelete, AfterDelete, BeforeScroll,
        AfterScroll, BeforeRefresh, AfterRefresh, OnCalcFields, OnNewRecord;
    TDataSetErrorEvent OnPostError, OnEditError, OnDeleteError;
};

class TDataSet
{
public:
    TDataSet();
    virtual ~TDataSet();
    TDataSet(const TDataSet &) = delete;
    TDataSet &operator=(const TDataSet &) = delete;

    // Component name; error texts start with it ("Table1: ...") when set.
    QString Name;

    // --- opening
    void Open();
    void Close();
    bool Active() const { return state_ != dsInactive; }
    void SetActive(bool value);
    TDataSetState State() const { return state_; }

    // --- navigation
    void First();
    void Last();
    void Next();
    void Prior();
    int MoveBy(int distance);
    bool Eof() const { return eof_; }
    bool Bof() const { return bof_; }
    bool IsEmpty() const;
    // Record number of the active record in the source's numbering (-1 when it has none).
    virtual int RecNo() const;
    virtual void SetRecNo(int value);
    // Number of records (as the source counts them; -1 when it cannot tell).
    virtual int RecordCount() const;
    // True when RecNo is the record's position in the order shown and RecordCount is cheap, so
    // that a scroll bar can show the position exactly.
    virtual bool IsSequenced() const { return false; }

    // --- editing
    void Edit();
    void Insert();
    void Append();
    void Post();
    void Cancel();
    void Delete();
    void CheckBrowseMode();
    // Lets data links push their pending edits into the fields.
    void UpdateRecord();
    bool Modified() const { return modified_; }
    void Refresh();
    // The last post of the edit under way was refused (a refresh then re-reads the record).
    bool PostRefused() const { return postRefused_; }
    virtual bool CanModify() const;
    // The refusal of a change where CanModify() says no; a source kept in a file names it.
    virtual QString ReadOnlyText() const { return QString::fromLatin1(msg::DataSetReadOnly); }
    // True when the source keeps no empty texts: an empty text set into a field is Null.
    virtual bool EmptyTextIsNull() const { return false; }

    // --- bookmarks
    TBookmark GetBookmark() const;
    void GotoBookmark(const TBookmark &bookmark);
    void FreeBookmark(TBookmark &bookmark) { bookmark.clear(); }
    virtual bool BookmarkValid(const TBookmark &bookmark);
    // <0, 0, >0 in the source's order; an empty bookmark sorts first. 0: the same record, also
    // when other users' writes moved it between the two bookmarks.
    virtual int CompareBookmarks(const TBookmark &a, const TBookmark &b) const;
    // What tells the bookmark's record from the others whenever it is taken (a set of records
    // is kept by it): the bookmark itself where a record's bookmark never changes.
    virtual TBookmark BookmarkIdentity(const TBookmark &bookmark) const { return bookmark; }
    TBookmark Bookmark() const { return GetBookmark(); }
    void SetBookmark(const TBookmark &b) { GotoBookmark(b); }

    // --- controls
    // While controls are disabled the window of a linked grid is not kept: moves and posts read
    // only the active record, and EnableControls fills the window again as it would have stood.
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return disableCount_ > 0; }

    // --- searching and filtering
    // KeyFields: field names separated by ';'; KeyValues: one value per field.
    virtual bool Locate(const QString &keyFields, const VariantList &keyValues, TLocateOptions options);
    bool Locate(const QString &keyField, const Variant &keyValue, TLocateOptions options)
    {
        return Locate(keyField, VariantList{keyValue}, options);
    }
    const QString &Filter() const { return filter_; }
    void SetFilter(const QString &text);
    // Deepest nesting of brackets and NOT a filter expression may have.
    static constexpr int kMaxFilterDepth = 1000;
    bool Filtered() const { return filtered_; }
    void SetFiltered(bool value);
    TFilterOptions FilterOptions() const { return filterOptions_; }
    void SetFilterOptions(TFilterOptions o);
    const TFilterRecordEvent &OnFilterRecord() const { return onFilterRecord_; }
    // Through the setter so that an active filter is applied again.
    void SetOnFilterRecord(const TFilterRecordEvent &handler);

    // --- fields
    TFields &Fields() { return fields_; }
    const TFields &Fields() const { return fields_; }
    int FieldCount() const { return fields_.Count(); }
    TField *FieldByName(const QString &name) const;
    TField *FindField(const QString &name) const { return fields_.FindField(name); }
    // Names of the fields; of the field definitions while the dataset is closed.
    void GetFieldNames(QStringList &list);
    TFieldDefs &FieldDefs() { return fieldDefs_; }
    // Values of several fields separated by ';' (one value, or a list for several).
    VariantList FieldValues(const QString &fieldNames) const;

    // --- events
    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforeInsert, AfterInsert, BeforeEdit,
        AfterEdit, BeforePost, AfterPost, BeforeCancel, AfterCancel, BeforeDelete, AfterDelete, BeforeScroll,
        AfterScroll, BeforeRefresh, AfterRefresh, OnCalcFields, OnNewRecord;
    TDataSetErrorEvent OnPostError, OnEditError, OnDeleteError;
    TDataSetEvents Events() const;
    // Takes over every handler of events (OnFilterRecord separately, through its setter).
    void SetEvents(const TDataSetEvents &events);

    // --- record window, for data links
    // Number of buffered records and the active one's position among them.
    int BufferedCount() const { return recCount_; }
    int ActiveRecord() const { return active_; }
    // Makes buffered record i the one fields read from (controls drawing rows); returns the old.
    int SetActiveRecord(int i);
    int BufferCount() const { return bufferCount_; }
    const TRecordBuffer *ActiveBuffer() const;

    // --- data sources (used by TDataSource)
    void AddDataSource(TDataSource *ds);
    void RemoveDataSource(TDataSource *ds);
    // Called by data sources when their links' buffer needs change.
    void UpdateBufferCount();

    // Closes from a subclass destructor: no events fire while the dataset goes.
    void CloseForDestroy();
    // Fires a data event to the data sources (honouring DisableControls).
    void DataEvent(TDataEvent event, TField *field = nullptr);

    // Field value access (used by TField).
    Variant GetFieldValue(const TField &field) const;
    // The value for a field's typed reads (AsInteger, AsString ...), read straight from the record
    // without being kept in the buffer, so that a scan allocates nothing per value. False when the
    // buffer holds the field's value (an edit) or the source cannot read it so: GetFieldValue
    // gives it then.
    bool GetFieldReadValue(const TField &field, TFieldValue &value) const;
    void SetFieldValue(TField &field, const Variant &value);
    // The value of field i (FieldNo - 1) of the record fields read now, from the record decoded
    // once into the dataset's slots (sources that turn them on); nullptr when the slots do not
    // serve it: an edited field, a value the source reads only as a Variant, no record.
    const TFieldValue *FieldSlot(int i) const
    {
        if (slotsOn_ && state_ != dsSetKey && active_ < recCount_) {
            const TRecordBuffer &b = buffers_[size_t(active_)];
            if (b.stamp == slotStamp_ && size_t(i) < slots_.size() && !b.assigned[size_t(i)]) {
                const TFieldValue &v = slots_[size_t(i)];
                if (v.type != kSlotVariantOnly && v.type != kSlotPending)
                    return &v;
            }
        }
        return FillSlots(i);
    }

protected:
    // ------------------------------------------------------------------ record source
    // Opens the source and fills FieldDefs (the dataset then makes the fields from them).
    virtual void InternalOpen() = 0;
    virtual void InternalClose() = 0;
    virtual bool IsCursorOpen() const = 0;
    // Fills FieldDefs without opening (FieldDefs.Update); default: open, read, close.
    virtual void InternalInitFieldDefs();
    // Fills IndexDefs of the source (IndexDefs.Update); default: nothing.
    virtual void InternalUpdateIndexDefs(TIndexDefs &defs) { (void)defs; }
    // Cursor to the crack before the first / after the last record.
    virtual void InternalFirst() = 0;
    virtual void InternalLast() = 0;
    // Moves the cursor (gmNext, gmPrior) or stays (gmCurrent) and reads that record into buf
    // (values or raw image, bookmark, recNo). grBOF/grEOF when there is none.
    virtual TGetResult GetRecord(TRecordBuffer &buf, TGetMode mode) = 0;
    // The bookmark handed out for the record of buf (default: the buffer's own).
    virtual TBookmark BookmarkOfBuffer(const TRecordBuffer &buf) const { return buf.bookmark; }
    // Puts the cursor on the record of buf (default: its bookmark).
    virtual void InternalSetToRecord(const TRecordBuffer &buf) { InternalGotoBookmark(buf.bookmark); }
    // Puts the cursor on the bookmarked record; raises when it no longer exists.
    virtual void InternalGotoBookmark(const TBookmark &bookmark) = 0;
    // Decodes one field of a record that the source read as a raw image.
    virtual Variant GetFieldData(const TField &field, const TRecordBuffer &buf) const;
    // The same value as GetFieldData, read in place (a text shares a string the source reuses
    // from record to record); false when the source cannot (GetFieldData is used then).
    virtual bool GetFieldNative(const TField &field, const TRecordBuffer &buf, TFieldValue &value) const
    {
        (void)field;
        (void)buf;
        (void)value;
        return false;
    }
    // Every field of buf's record at once (values has a place per field definition), as
    // GetFieldNative reads each; a text is decoded into texts[i], whose storage is reused from
    // record to record. A field not read so is Unassigned. Default: GetFieldNative per field.
    virtual void GetRecordNative(const TRecordBuffer &buf, TFieldValue *values, QString *texts) const;
    // Turns the decoded record on (only for sources that keep the state buffers of this class
    // outside set-key state, and whose GetFieldNative reads the record buf names).
    void SetNativeSlots(bool on)
    {
        slotsOn_ = on;
        slotStamp_ = 0;
    }
    // The record must be decoded again before the next read (its source changed).
    void InvalidateSlots() const { slotStamp_ = 0; }
    // Fills a new record (all fields Null by default).
    virtual void InternalInitRecord(TRecordBuffer &buf);
    // Called when editing starts (a source may lock or re-read the record).
    virtual void InternalEdit() {}
    // Reads the record of buf (the active one) again from the source, past any copy the source
    // keeps: another user may have changed it since it was read. True when it changed; the
    // source has then put the new values into buf (or cleared what it decoded there). Called
    // when a move lands on a record that controls show, and when an edit starts. Default: the
    // source keeps no copy, false.
    virtual bool InternalRefreshRecord(TRecordBuffer &buf)
    {
        (void)buf;
        return false;
    }
    // Writes buf: a changed record (inserting false: the record at the cursor) or a new one
    // (inserting true; append true when it came from Append). Afterwards the cursor must stand
    // on the written record and buf.bookmark identify it.
    virtual void InternalPost(TRecordBuffer &buf, bool inserting, bool append) = 0;
    // Deletes the record at the cursor; the cursor then stands on the next record (or a crack).
    virtual void InternalDelete() = 0;
    virtual void InternalCancel() {}
    // Re-reads the source (counts, changed records).
    virtual void InternalRefresh() {}
    // Whether e refuses a change because the record went (another user took it out).
    virtual bool RecordGoneError(const std::exception &e) const
    {
        (void)e;
        return false;
    }
    // Whether buf, read again, found its record gone (another user took it out): it shows
    // nothing of it.
    virtual bool BufferGone(const TRecordBuffer &buf) const
    {
        (void)buf;
        return false;
    }
    // Before a move: whether another user's writes moved the source's records since the window
    // (count buffers, the active one at active) was read, so that it is read again around the
    // active record first. Gone: the active record is no longer there, a record follows its place.
    enum TWindowCheck { wcKept, wcMoved, wcActiveGone };
    virtual TWindowCheck CheckWindow(TRecordBuffer *buffers, int count, int active)
    {
        (void)buffers;
        (void)count;
        (void)active;
        return wcKept;
    }
    // Default for Edit: the source can be changed.
    virtual bool GetCanModify() const { return true; }
    // Required fields left Null raise "Field 'x' must have a value" before InternalPost.
    virtual void CheckRequiredFields();

    // ------------------------------------------------------------------ for subclasses
    void SetState(TDataSetState value);
    // Fills the window again around the cursor's record (after the source moved the cursor).
    void Resync();
    // Clears the window and re-reads from the first record.
    void ClearBuffers();
    void CheckActive() const;
    void CheckInactive() const;
    void CheckCanModify() const;
    [[noreturn]] void Error(const QString &message) const;
    // Runs op; on EDatabaseError, or another failure of the record source, asks errorEvent
    // (daFail raises the error as it came, daAbort raises EAbort, daRetry runs op again).
    void CheckOperation(const std::function<void()> &op, const TDataSetErrorEvent &errorEvent);
    // The buffer fields read and write in the current state (set-key state: the key buffer).
    virtual TRecordBuffer *StateBuffer();
    const TRecordBuffer *StateBuffer() const { return const_cast<TDataSet *>(this)->StateBuffer(); }
    // Whether the record in buf passes Filter/OnFilterRecord.
    bool RecordPassesFilter(TRecordBuffer &buf);
    // Whether the filter of this dataset is active (subclasses that filter in the source may
    // answer false).
    bool FilterActive() const;
    // Runs the filter expression against the record in buf.
    bool EvaluateFilterExpression(TRecordBuffer &buf);
    // Reads the field values of a record in buf (for comparing in Locate).
    Variant BufferValue(const TField &field, const TRecordBuffer &buf) const;
    void Fire(const TDataSetNotifyEvent &e)
    {
        if (e)
            e(this);
    }
    // Moves to a record found by the source: the cursor stands on it; the window is rebuilt
    // around it and scroll events fire.
    void GotoCursorRecord();

    TFieldDefs fieldDefs_{this};

private:
    friend class TField;
    friend class TFieldDefs;
    friend class TIndexDefs;
    friend class TDataLink;
    void OpenCursor();
    void CloseCursor();
    void CreateFields();
    // Frees the field objects, telling the data sources' links first.
    void DestroyFields();
    void DoCalcFields(TRecordBuffer &buf);
    TGetResult GetFilteredRecord(TRecordBuffer &buf, TGetMode mode);
    void SetCurrentRecord(int i);
    // The window is kept only while controls show it (and it is more than the active record).
    bool LazyWindow() const { return disableCount_ > 0 && bufferCount_ > 1; }
    void ResyncWindow(int wanted, bool lazy);
    // Leaves only the active record in the window; the window's place is kept for the refill.
    void CollapseWindow();
    void RefillWindow();
    int StepLazy(int distance);
    bool GetNextRecord();
    bool GetPriorRecord();
    void GetNextRecords();
    void GetPriorRecords(int count);
    void BeginInsertAppend();
    void EndInsertAppend(bool append);
    bool MatchLocate(TRecordBuffer &buf, const std::vector<TField *> &keyFields, const VariantList &values,
                     TLocateOptions options);
    void ParseFilter();
    // A move landed on the active record: controls show it as the source holds it now.
    void RefreshLanded();
    void ResyncAfterRefusal();
    void ResyncShowingARecord();
    // Reads the active record again; true when it changed (controls are told).
    bool RefreshActive();
    // Refresh while editing: the record as it is now, the edit started again from it.
    void RefreshEdit();
    void EndGoneEdit();

    TDataSetState state_ = dsInactive;
    TFields fields_;
    std::vector<TRecordBuffer> buffers_;
    TRecordBuffer editBuffer_; // the record being edited or inserted
    TRecordBuffer savedActive_;
    TRecordBuffer spare_; // the next record is read into it, so that moving allocates nothing
    int bufferCount_ = 1;
    int recCount_ = 0;
    int active_ = 0;
    int current_ = -1;
    bool bof_ = true;
    bool eof_ = true;
    bool modified_ = false;
    // the fields the user set in this edit, which a refresh of a refused edit keeps
    std::vector<char> typed_;
    // the last post of this edit was refused: a refresh then shows the record as it is now
    // instead of posting the typing once more
    bool postRefused_ = false;
    bool appending_ = false;
    bool destroying_ = false;
    bool editing_ = false; // editBuffer_ holds the active record's edit
    int disableCount_ = 0;
    TDataSetState disableState_ = dsInactive;
    bool enableEventPending_ = false;
    // The window holds only the active record (with a new one beside it while inserting) and is
    // filled again when controls come back, the active record at refillActive_.
    bool refillPending_ = false;
    int refillActive_ = 0;
    QString filter_;
    bool filtered_ = false;
    TFilterOptions filterOptions_ = 0;
    TFilterRecordEvent onFilterRecord_;
    struct FilterNode;
    std::shared_ptr<FilterNode> filterTree_;
    std::vector<TDataSource *> dataSources_;

    // The decoded record: the values of the buffer whose stamp is slotStamp_ (0: none), the
    // texts of its text fields, and the texts AsString made of its other fields (those of fill
    // number formFill_[i]).
    // A slot of a value the source reads only as a Variant, and one not decoded yet.
    static constexpr rtl::VarType kSlotVariantOnly = rtl::VarType::Unassigned;
    static constexpr rtl::VarType kSlotPending = rtl::VarType::Bytes;
    const TFieldValue *FillSlots(int i) const;
    QString &SlotForm(int i) const;
    QChar SlotDecimalSeparator() const;
    bool slotsOn_ = false;
    mutable quint64 slotStamp_ = 0;
    mutable quint64 slotFill_ = 0;
    mutable std::vector<TFieldValue> slots_;
    mutable std::vector<QString> slotTexts_;
    mutable std::vector<QString> slotForms_;
    mutable std::vector<quint64> formFill_;
    // Fields of this record decoded one by one; a record read by more than one field is decoded
    // whole, and so is the next one then.
    mutable int slotSingles_ = 0;
    mutable bool slotWhole_ = false;
    mutable QString viewText_; // AsStringView's text of a field the slots do not serve
};

inline const TFieldValue *TField::Slot() const
{
    return dataSet_->FieldSlot(fieldNo_ - 1);
}

} // namespace db
