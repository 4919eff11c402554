#include "platform/db/DataSet.h"

#include "platform/db/DataSource.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <atomic>

namespace db
{

void TRecordBuffer::reset(int fieldCount)
{
    const size_t n = size_t(fieldCount);
    if (values.size() != n) {
        values.assign(n, Variant::Null());
    } else {
        // only what the last record left is cleared: a scan that reads in place leaves nothing
        for (Variant &v : values)
            if (!v.isNull())
                v = Variant::Null();
    }
    assigned.assign(n, 0);
    resetRest();
}

void TRecordBuffer::resetDecoded(int fieldCount)
{
    const size_t n = size_t(fieldCount);
    if (values.size() != n)
        values.assign(n, Variant::Null());
    assigned.assign(n, 1);
    resetRest();
}

void TRecordBuffer::resetRest()
{
    // keeps the storage for the next record; an empty one is left alone (resizing a null array
    // costs a call into the allocator)
    if (!raw.isEmpty()) {
        // an image shared with its source is let go (resizing it would copy it)
        if (raw.isDetached())
            raw.resize(0);
        else
            raw.clear();
    }
    if (!bookmark.isEmpty())
        bookmark.resize(0);
    flag = bfCurrent;
    recNo = -1;
    numbering = 0;
    deleted = false;
    stamp = NewStamp();
}

quint64 TRecordBuffer::NewStamp()
{
    // unique in the process: each thread numbers from a block of its own
    constexpr quint64 kBlock = quint64(1) << 20;
    static std::atomic<quint64> blocks{0};
    thread_local quint64 next = 0, end = 0;
    if (next == end) {
        next = blocks.fetch_add(1, std::memory_order_relaxed) * kBlock + 1;
        end = next + kBlock - 1;
    }
    return next++;
}

TDataSet::TDataSet()
{
    // The window plus one spare buffer for records under test (filters, calculated fields).
    buffers_.resize(2);
}

TDataSet::~TDataSet()
{
    for (TDataSource *ds : dataSources_)
        ds->dataSet_ = nullptr, ds->UpdateState();
    // Subclasses close their source in their own destructor; here only the fields go.
}

// ---------------------------------------------------------------------------------- errors

void TDataSet::Error(const QString &message) const
{
    DatabaseError(message, Name);
}

void TDataSet::CheckActive() const
{
    if (state_ == dsInactive)
        Error(QString::fromLatin1(msg::DataSetClosed));
}

void TDataSet::CheckInactive() const
{
    if (state_ != dsInactive)
        Error(QString::fromLatin1(msg::DataSetOpen));
}

void TDataSet::CheckCanModify() const
{
    if (!CanModify())
        Error(ReadOnlyText());
}

bool TDataSet::CanModify() const
{
    return GetCanModify();
}

void TDataSet::CheckOperation(const std::function<void()> &op, const TDataSetErrorEvent &errorEvent)
{
    for (;;) {
        try {
            op();
            return;
        } catch (EDatabaseError &e) {
            TDataAction action = daFail;
            if (errorEvent)
                errorEvent(this, e, action);
            if (action == daFail)
                throw;
            if (action == daAbort)
                throw EAbort();
        } catch (EAbort &) {
            throw;
        } catch (rtl::Exception &e) {
            // A record source's own error (an SQL database's OLE error) reaches the handler as a
            // database error with its text; unhandled it goes on as it came.
            if (!errorEvent)
                throw;
            EDatabaseError asDatabaseError(e.Message());
            TDataAction action = daFail;
            errorEvent(this, asDatabaseError, action);
            if (action == daFail)
                throw;
            if (action == daAbort)
                throw EAbort();
        }
    }
}

// ---------------------------------------------------------------------------------- state

void TDataSet::SetState(TDataSetState value)
{
    InvalidateSlots();
    if (state_ == value)
        return;
    state_ = value;
    modified_ = false;
    typed_.clear();
    postRefused_ = false;
    DataEvent(deUpdateState);
}

void TDataSet::DataEvent(TDataEvent event, TField *field)
{
    if (disableCount_ > 0) {
        if (event == deUpdateState || event == deLayoutChange)
            enableEventPending_ = true;
        return;
    }
    const std::vector<TDataSource *> sources = dataSources_;
    for (TDataSource *ds : sources)
        ds->DataEvent(event, field);
}

void TDataSet::DisableControls()
{
    if (disableCount_ == 0) {
        disableState_ = state_;
        enableEventPending_ = false;
    }
    ++disableCount_;
}

void TDataSet::EnableControls()
{
    if (disableCount_ == 0)
        return;
    const bool refill = disableCount_ == 1 && refillPending_;
    if (refill)
        RefillWindow(); // still disabled: the refill fires no events of its own
    if (--disableCount_ > 0)
        return;
    if (disableState_ != state_ || enableEventPending_)
        DataEvent(deUpdateState);
    // a dataset opened while disabled had its window filled just now: the views read it again
    if ((disableState_ != dsInactive || refill) && state_ != dsInactive)
        DataEvent(deDataSetChange);
}

void TDataSet::AddDataSource(TDataSource *ds)
{
    if (std::find(dataSources_.begin(), dataSources_.end(), ds) == dataSources_.end())
        dataSources_.push_back(ds);
    UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource *ds)
{
    dataSources_.erase(std::remove(dataSources_.begin(), dataSources_.end(), ds), dataSources_.end());
    UpdateBufferCount();
}

void TDataSet::UpdateBufferCount()
{
    int n = 1;
    for (TDataSource *ds : dataSources_)
        for (TDataLink *l : ds->DataLinks())
            n = std::max(n, l->BufferCount());
    if (n == bufferCount_)
        return;
    bufferCount_ = n;
    if (int(buffers_.size()) < n + 1)
        buffers_.resize(size_t(n + 1));
    if (state_ == dsBrowse && recCount_ > 0) {
        active_ = std::min(active_, n - 1);
        SetCurrentRecord(std::min(active_, recCount_ - 1));
        Resync();
    }
}

// ---------------------------------------------------------------------------------- open / close

void TDataSet::SetActive(bool value)
{
    if (value == Active())
        return;
    if (value)
        Open();
    else
        Close();
}

void TDataSet::Open()
{
    if (Active())
        return;
    Fire(BeforeOpen);
    SetState(dsOpening);
    try {
        OpenCursor();
    } catch (...) {
        try {
            CloseCursor();
        } catch (...) {
        }
        SetState(dsInactive);
        throw;
    }
    SetState(dsBrowse);
    DataEvent(deDataSetChange);
    Fire(AfterOpen);
    if (!IsEmpty())
        Fire(AfterScroll);
}

void TDataSet::OpenCursor()
{
    fieldDefs_.Clear();
    InternalOpen();
    fieldDefs_.SetUpdated(true);
    CreateFields();
    if (int(buffers_.size()) < bufferCount_ + 1)
        buffers_.resize(size_t(bufferCount_ + 1));
    if (!filter_.isEmpty())
        ParseFilter();
    recCount_ = 0;
    active_ = 0;
    current_ = -1;
    refillPending_ = false;
    InternalFirst();
    if (LazyWindow()) {
        GetNextRecord();
        refillPending_ = recCount_ > 0;
        refillActive_ = 0;
    } else {
        GetNextRecords();
    }
    bof_ = true;
    eof_ = recCount_ == 0;
}

void TDataSet::CloseCursor()
{
    InvalidateSlots();
    refillPending_ = false;
    recCount_ = 0;
    active_ = 0;
    current_ = -1;
    bof_ = eof_ = true;
    if (IsCursorOpen())
        InternalClose();
    DestroyFields();
}

void TDataSet::DestroyFields()
{
    if (fields_.items_.empty())
        return;
    // Views let go of the field objects even while their controls are disabled: a reopen under
    // disabled controls would otherwise leave them holding freed fields.
    const std::vector<TDataSource *> sources = dataSources_;
    for (TDataSource *ds : sources)
        ds->FieldsDestroyed();
    fields_.items_.clear();
}

void TDataSet::Close()
{
    if (!Active())
        return;
    if (!destroying_)
        Fire(BeforeClose);
    SetState(dsInactive);
    CloseCursor();
    if (!destroying_)
        Fire(AfterClose);
}

void TDataSet::CloseForDestroy()
{
    destroying_ = true;
    try {
        Close();
    } catch (...) {
    }
}

void TDataSet::CreateFields()
{
    DestroyFields();
    fields_.owner_ = Name;
    for (int i = 0; i < fieldDefs_.Count(); ++i) {
        const TFieldDef &d = fieldDefs_[i];
        auto f = std::make_unique<TField>(this, d.Name, d.DataType, d.Size, i + 1);
        f->SetRequired(d.Required);
        f->SetPrecision(d.Precision);
        if (d.DataType == ftAutoInc)
            f->SetReadOnly(true);
        fields_.items_.push_back(std::move(f));
    }
}

void TDataSet::InternalInitFieldDefs()
{
    if (IsCursorOpen())
        return; // the open source filled them
    fieldDefs_.Clear();
    InternalOpen();
    InternalClose();
}

// ---------------------------------------------------------------------------------- fields

TField *TDataSet::FieldByName(const QString &name) const
{
    TField *f = fields_.FindField(name);
    if (!f)
        Error(QString::fromLatin1(msg::FieldNotFound).arg(name));
    return f;
}

void TDataSet::GetFieldNames(QStringList &list)
{
    if (fields_.Count() > 0) {
        fields_.GetFieldNames(list);
        return;
    }
    fieldDefs_.Update();
    list.clear();
    for (int i = 0; i < fieldDefs_.Count(); ++i)
        list << fieldDefs_[i].Name;
}

VariantList TDataSet::FieldValues(const QString &fieldNames) const
{
    VariantList out;
    for (const QString &n : fieldNames.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        out.push_back(FieldByName(n.trimmed())->Value());
    return out;
}

TRecordBuffer *TDataSet::StateBuffer()
{
    if (state_ == dsInactive || state_ == dsOpening)
        return nullptr;
    if (recCount_ == 0 || active_ >= recCount_)
        return nullptr;
    return &buffers_[size_t(active_)];
}

const TRecordBuffer *TDataSet::ActiveBuffer() const
{
    if (recCount_ == 0 || active_ >= recCount_)
        return nullptr;
    return &buffers_[size_t(active_)];
}

Variant TDataSet::GetFieldData(const TField &field, const TRecordBuffer &buf) const
{
    const size_t i = size_t(field.FieldNo() - 1);
    return i < buf.values.size() ? buf.values[i] : Variant::Null();
}

Variant TDataSet::BufferValue(const TField &field, const TRecordBuffer &buf) const
{
    const size_t i = size_t(field.FieldNo() - 1);
    if (i < buf.assigned.size() && buf.assigned[i])
        return buf.values[i];
    TFieldValue v;
    if (GetFieldNative(field, buf, v))
        return ToVariant(v);
    return GetFieldData(field, buf);
}

Variant TDataSet::GetFieldValue(const TField &field) const
{
    const TRecordBuffer *cbuf = StateBuffer();
    if (!cbuf)
        return Variant::Null();
    auto *buf = const_cast<TRecordBuffer *>(cbuf);
    const size_t i = size_t(field.FieldNo() - 1);
    if (i >= buf->values.size())
        return Variant::Null();
    if (!buf->assigned[i]) {
        buf->values[i] = GetFieldData(field, *buf);
        buf->assigned[i] = 1;
    }
    return buf->values[i];
}

bool TDataSet::GetFieldReadValue(const TField &field, TFieldValue &value) const
{
    const TRecordBuffer *buf = StateBuffer();
    if (!buf) {
        value.type = rtl::VarType::Null;
        return true;
    }
    const size_t i = size_t(field.FieldNo() - 1);
    if (i >= buf->values.size()) {
        value.type = rtl::VarType::Null;
        return true;
    }
    if (buf->assigned[i])
        return false;
    return GetFieldNative(field, *buf, value);
}

void TDataSet::GetRecordNative(const TRecordBuffer &buf, TFieldValue *values, QString *texts) const
{
    for (int i = 0; i < fields_.Count(); ++i) {
        const TField &f = *fields_[i];
        const int n = f.FieldNo() - 1;
        if (n < 0 || n >= fieldDefs_.Count())
            continue;
        TFieldValue &v = values[n];
        if (!GetFieldNative(f, buf, v)) {
            v.type = rtl::VarType::Unassigned;
        } else if (v.type == rtl::VarType::String && v.text) {
            texts[n] = *v.text;
            v.text = &texts[n];
        }
    }
}

const TFieldValue *TDataSet::FillSlots(int i) const
{
    if (!slotsOn_ || state_ == dsSetKey || active_ >= recCount_)
        return nullptr;
    const TRecordBuffer *buf = StateBuffer();
    if (buf != &buffers_[size_t(active_)] || i < 0 || size_t(i) >= buf->assigned.size() || buf->assigned[size_t(i)])
        return nullptr;
    if (buf->stamp == 0)
        const_cast<TRecordBuffer *>(buf)->stamp = TRecordBuffer::NewStamp();
    const size_t n = size_t(fieldDefs_.Count());
    if (buf->stamp != slotStamp_) {
        if (slots_.size() != n) {
            slots_.assign(n, TFieldValue());
            slotTexts_.assign(n, QString());
            slotForms_.assign(n, QString());
            formFill_.assign(n, 0);
        }
        slotStamp_ = 0; // a failing read leaves no half-decoded record behind
        ++slotFill_;
        slotSingles_ = 0;
        // now and then a record is read field by field again, to see whether the reads still
        // want whole records
        if (slotWhole_ && (slotFill_ & 63) != 0) {
            for (TFieldValue &v : slots_)
                v.type = kSlotVariantOnly;
            GetRecordNative(*buf, slots_.data(), slotTexts_.data());
        } else {
            for (TFieldValue &v : slots_)
                v.type = kSlotPending;
        }
        slotStamp_ = buf->stamp;
    }
    if (size_t(i) >= n)
        return nullptr;
    TFieldValue &v = slots_[size_t(i)];
    if (v.type == kSlotPending) {
        const quint64 stamp = slotStamp_;
        slotStamp_ = 0;
        if (slotSingles_ > 0) {
            for (TFieldValue &s : slots_)
                s.type = kSlotVariantOnly;
            GetRecordNative(*buf, slots_.data(), slotTexts_.data());
            slotWhole_ = true;
        } else {
            const TField *field = nullptr;
            for (int k = 0; k < fields_.Count() && !field; ++k)
                if (fields_[k]->FieldNo() == i + 1)
                    field = fields_[k];
            v = TFieldValue{kSlotVariantOnly};
            if (field && GetFieldNative(*field, *buf, v)) {
                if (v.type == rtl::VarType::String && v.text) {
                    slotTexts_[size_t(i)] = *v.text;
                    v.text = &slotTexts_[size_t(i)];
                }
            } else {
                v.type = kSlotVariantOnly;
            }
            ++slotSingles_;
            slotWhole_ = false;
        }
        slotStamp_ = stamp;
    }
    return v.type == kSlotVariantOnly ? nullptr : &v;
}

QString &TDataSet::SlotForm(int i) const
{
    return slotForms_[size_t(i)];
}

QChar TDataSet::SlotDecimalSeparator() const
{
    // the settings are read under a lock: again only when they changed
    thread_local quint64 generation = 0;
    thread_local QChar separator;
    const quint64 now = rtl::DefaultFormatSettingsGeneration();
    if (now != generation) {
        separator = rtl::DefaultFormatSettings().DecimalSeparator;
        generation = now;
    }
    return separator;
}

void TDataSet::SetFieldValue(TField &field, const Variant &value)
{
    if (state_ != dsEdit && state_ != dsInsert && state_ != dsSetKey && state_ != dsCalcFields)
        Error(QString::fromLatin1(msg::NotEditing));
    if (field.ReadOnly() && state_ != dsSetKey && state_ != dsCalcFields)
        Error(QString::fromLatin1(msg::FieldReadOnly).arg(field.DisplayLabel()));
    const Variant v = field.Coerce(value);
    TRecordBuffer *buf = StateBuffer();
    if (!buf)
        Error(QString::fromLatin1(msg::NotEditing));
    const size_t i = size_t(field.FieldNo() - 1);
    if (field.OnValidate && state_ != dsSetKey) {
        // The handler sees the new value while it validates; a raise keeps the old one.
        const Variant old = GetFieldValue(field);
        buf->values[i] = v;
        buf->assigned[i] = 1;
        try {
            field.OnValidate(&field);
        } catch (...) {
            buf->values[i] = old;
            throw;
        }
    }
    buf->values[i] = v;
    buf->assigned[i] = 1;
    InvalidateSlots();
    if (state_ != dsCalcFields)
        modified_ = true;
    if (state_ == dsEdit) {
        if (typed_.size() <= i)
            typed_.resize(i + 1, 0);
        typed_[i] = 1;
    }
    if (field.OnChange && state_ != dsSetKey)
        field.OnChange(&field);
    DataEvent(deFieldChange, &field);
}

// ---------------------------------------------------------------------------------- buffer window

TGetResult TDataSet::GetFilteredRecord(TRecordBuffer &buf, TGetMode mode)
{
    buf.reset(fieldDefs_.Count());
    TGetResult r = GetRecord(buf, mode);
    while (r == grOK && FilterActive() && !RecordPassesFilter(buf)) {
        if (mode == gmCurrent)
            mode = gmNext;
        buf.reset(fieldDefs_.Count());
        r = GetRecord(buf, mode);
    }
    if (r == grOK)
        DoCalcFields(buf);
    return r;
}

void TDataSet::DoCalcFields(TRecordBuffer &buf)
{
    if (!OnCalcFields)
        return;
    // Calculated values are written into this record while the handler runs.
    buf.swap(savedActive_);
    const TDataSetState old = state_;
    const int oldActive = active_;
    const int oldCount = recCount_;
    buffers_.back().swap(savedActive_);
    active_ = int(buffers_.size()) - 1;
    recCount_ = int(buffers_.size());
    state_ = dsCalcFields;
    try {
        OnCalcFields(this);
    } catch (...) {
    }
    state_ = old;
    active_ = oldActive;
    recCount_ = oldCount;
    buffers_.back().swap(savedActive_);
    buf.swap(savedActive_);
}

bool TDataSet::FilterActive() const
{
    return filtered_ && (onFilterRecord_ || filterTree_);
}

void TDataSet::SetCurrentRecord(int i)
{
    if (current_ == i)
        return;
    InternalSetToRecord(buffers_[size_t(i)]);
    current_ = i;
}

bool TDataSet::GetNextRecord()
{
    if (recCount_ > 0)
        SetCurrentRecord(recCount_ - 1);
    else if (current_ != -1)
        current_ = -1;
    // read into the spare buffer, which then takes the place of the record that leaves
    TRecordBuffer &scratch = spare_;
    const TGetResult r = GetFilteredRecord(scratch, gmNext);
    if (r != grOK) {
        current_ = -1;
        return false;
    }
    if (recCount_ < bufferCount_) {
        buffers_[size_t(recCount_)].swap(scratch);
        current_ = recCount_;
        ++recCount_;
    } else {
        std::rotate(buffers_.begin(), buffers_.begin() + 1, buffers_.begin() + recCount_);
        buffers_[size_t(recCount_ - 1)].swap(scratch);
        current_ = recCount_ - 1;
        --active_;
    }
    return true;
}

bool TDataSet::GetPriorRecord()
{
    if (recCount_ > 0)
        SetCurrentRecord(0);
    TRecordBuffer &scratch = spare_;
    const TGetResult r = GetFilteredRecord(scratch, gmPrior);
    if (r != grOK) {
        current_ = -1;
        return false;
    }
    const int keep = std::min(recCount_, bufferCount_ - 1);
    std::rotate(buffers_.begin(), buffers_.begin() + bufferCount_ - 1, buffers_.begin() + bufferCount_);
    buffers_[0].swap(scratch);
    recCount_ = keep + 1;
    current_ = 0;
    ++active_;
    return true;
}

void TDataSet::GetNextRecords()
{
    while (recCount_ < bufferCount_ && GetNextRecord()) {
    }
}

void TDataSet::GetPriorRecords(int count)
{
    for (int i = 0; i < count && GetPriorRecord(); ++i) {
    }
}

void TDataSet::ClearBuffers()
{
    InvalidateSlots();
    recCount_ = 0;
    active_ = 0;
    current_ = -1;
    bof_ = eof_ = true;
    refillPending_ = false;
}

void TDataSet::Resync()
{
    ResyncWindow(refillPending_ ? refillActive_ : active_, LazyWindow());
}

// The window around the cursor's record, that record at `wanted` where the records before and
// after it allow. Lazy: the record alone, the rest left to the refill.
void TDataSet::ResyncWindow(int wanted, bool lazy)
{
    const bool wasBof = bof_;
    InvalidateSlots();
    wanted = std::max(0, std::min(wanted, bufferCount_ - 1));
    TRecordBuffer &b = spare_;
    TGetResult r = GetFilteredRecord(b, gmCurrent);
    if (r != grOK)
        r = GetFilteredRecord(b, gmNext);
    if (r != grOK)
        r = GetFilteredRecord(b, gmPrior);
    recCount_ = 0;
    active_ = 0;
    current_ = -1;
    refillPending_ = false;
    if (r != grOK) {
        bof_ = eof_ = true;
        DataEvent(deDataSetChange);
        return;
    }
    buffers_[0].swap(b);
    recCount_ = 1;
    current_ = 0;
    if (lazy) {
        refillPending_ = true;
        refillActive_ = wanted;
        // the refill tells whether the record is still the first
        bof_ = wasBof;
        eof_ = false;
        DataEvent(deDataSetChange);
        return;
    }
    GetPriorRecords(wanted);
    GetNextRecords();
    if (recCount_ < bufferCount_)
        GetPriorRecords(bufferCount_ - recCount_);
    // a read again on the first record (nothing before it) stays at the beginning
    bof_ = wasBof && active_ == 0;
    eof_ = false;
    DataEvent(deDataSetChange);
}

void TDataSet::CollapseWindow()
{
    if (refillPending_ || recCount_ == 0 || active_ >= recCount_)
        return;
    refillActive_ = active_;
    if (active_ != 0)
        buffers_[0].swap(buffers_[size_t(active_)]);
    current_ = current_ == active_ ? 0 : -1;
    active_ = 0;
    recCount_ = 1;
    refillPending_ = true;
}

// Controls come back: the window is read again around the active record, which stands where
// the kept window would have had it.
void TDataSet::RefillWindow()
{
    refillPending_ = false;
    if (state_ == dsInactive || recCount_ == 0)
        return;
    // a failed read leaves the window as it was
    std::vector<TRecordBuffer> kept(buffers_.begin(), buffers_.begin() + recCount_);
    const int keptActive = active_;
    // the ends stay as the moves left them
    const bool bof = bof_, eof = eof_;
    try {
        if (state_ == dsInsert) {
            // the new record is taken out and put back where Insert or Append puts it
            TRecordBuffer nb = std::move(buffers_[size_t(active_)]);
            buffers_.erase(buffers_.begin() + active_);
            buffers_.resize(size_t(bufferCount_ + 1));
            --recCount_;
            current_ = -1;
            if (appending_) {
                recCount_ = 0;
                active_ = 0;
                InternalLast();
                GetPriorRecords(bufferCount_ - 1);
                active_ = recCount_++;
            } else if (recCount_ > 0) {
                active_ = 0;
                SetCurrentRecord(0);
                ResyncWindow(refillActive_, false);
                if (recCount_ > 0)
                    SetCurrentRecord(active_);
                if (recCount_ == bufferCount_)
                    buffers_.erase(buffers_.begin() + (bufferCount_ - 1));
                else
                    ++recCount_;
                buffers_.insert(buffers_.begin() + active_, TRecordBuffer());
                buffers_.resize(size_t(bufferCount_ + 1));
            } else {
                active_ = 0;
                recCount_ = 1;
            }
            buffers_[size_t(active_)].swap(nb);
            current_ = -1;
        } else if (state_ == dsEdit) {
            // the edited values stay; the window is read around the record as stored
            TRecordBuffer edited = std::move(buffers_[size_t(active_)]);
            buffers_[size_t(active_)] = savedActive_;
            current_ = -1;
            SetCurrentRecord(active_);
            ResyncWindow(refillActive_, false);
            if (recCount_ == 0 || buffers_[size_t(active_)].bookmark != edited.bookmark)
                throw 0; // the record is no longer where it was
            buffers_[size_t(active_)].swap(edited);
        } else {
            current_ = -1;
            SetCurrentRecord(active_);
            ResyncWindow(refillActive_, false);
        }
        if (recCount_ > 0)
            bof_ = bof && active_ == 0, eof_ = eof;
    } catch (...) {
        for (size_t i = 0; i < kept.size(); ++i)
            buffers_[i].swap(kept[i]);
        recCount_ = int(kept.size());
        active_ = keptActive;
        current_ = -1;
        bof_ = bof, eof_ = eof;
        // a new record goes in before the record after it
        if (state_ == dsInsert && !appending_ && active_ + 1 < recCount_) {
            try {
                SetCurrentRecord(active_ + 1);
            } catch (...) {
                current_ = -1;
            }
        }
    }
}

// Moves with the window collapsed: each step reads the next or prior record into the window's
// only place and moves the refill place as the kept window would have moved.
int TDataSet::StepLazy(int distance)
{
    int result = 0;
    while (distance != 0) {
        SetCurrentRecord(0);
        const bool forward = distance > 0;
        if (GetFilteredRecord(spare_, forward ? gmNext : gmPrior) != grOK) {
            current_ = -1;
            (forward ? eof_ : bof_) = true;
            break;
        }
        buffers_[0].swap(spare_);
        current_ = 0;
        if (forward) {
            refillActive_ = std::min(refillActive_ + 1, bufferCount_ - 1);
            --distance;
            ++result;
        } else {
            refillActive_ = std::max(refillActive_ - 1, 0);
            ++distance;
            --result;
        }
    }
    return result;
}

void TDataSet::GotoCursorRecord()
{
    current_ = -1;
    Resync();
    RefreshLanded();
}

// After a refused Edit or Delete the window is read again around the record as it is now (or
// the one after its place, when another user took it out), so that what the user sees is
// where the dataset stands.
void TDataSet::ResyncAfterRefusal()
{
    if (state_ != dsBrowse || recCount_ <= 0)
        return;
    try {
        current_ = -1;
        SetCurrentRecord(active_);
        ResyncShowingARecord();
    } catch (...) {
        current_ = -1;
    }
}

// The window read again around the cursor's record. Another user may take out the record the
// window lands on while controls read it again: never a blank row for the user to act on, the
// window is read again around its place.
void TDataSet::ResyncShowingARecord()
{
    Resync();
    RefreshLanded();
    for (int again = 0; again < 8 && state_ == dsBrowse && active_ < recCount_ &&
                        BufferGone(buffers_[size_t(active_)]);
         ++again) {
        current_ = -1;
        SetCurrentRecord(active_);
        Resync();
        RefreshLanded();
    }
}

void TDataSet::RefreshLanded()
{
    // Only what controls show: a scan in code reads at the source's own speed, and an edit
    // reads the record again anyway.
    if (state_ == dsBrowse && !ControlsDisabled() && !dataSources_.empty())
        RefreshActive();
}

bool TDataSet::RefreshActive()
{
    if (recCount_ == 0 || active_ >= recCount_)
        return false;
    TRecordBuffer &buf = buffers_[size_t(active_)];
    if (buf.flag != bfCurrent)
        return false;
    if (!InternalRefreshRecord(buf))
        return false;
    buf.stamp = TRecordBuffer::NewStamp(); // what was decoded from it goes
    InvalidateSlots();
    DataEvent(deRecordChange);
    return true;
}

int TDataSet::SetActiveRecord(int i)
{
    const int old = active_;
    if (i >= 0 && i < std::max(recCount_, 1))
        active_ = i;
    return old;
}

// ---------------------------------------------------------------------------------- navigation

bool TDataSet::IsEmpty() const
{
    return active_ >= recCount_;
}

void TDataSet::First()
{
    CheckBrowseMode();
    Fire(BeforeScroll);
    ClearBuffers();
    try {
        InternalFirst();
        if (LazyWindow()) {
            GetNextRecord();
            refillPending_ = recCount_ > 0;
            refillActive_ = 0;
        } else {
            GetNextRecords();
        }
    } catch (...) {
        bof_ = true;
        eof_ = recCount_ == 0;
        DataEvent(deDataSetChange);
        throw;
    }
    bof_ = true;
    eof_ = recCount_ == 0;
    DataEvent(deDataSetChange);
    RefreshLanded();
    Fire(AfterScroll);
}

void TDataSet::Last()
{
    CheckBrowseMode();
    Fire(BeforeScroll);
    ClearBuffers();
    InternalLast();
    if (LazyWindow()) {
        GetPriorRecords(1);
        refillPending_ = recCount_ > 0;
        refillActive_ = bufferCount_ - 1;
    } else {
        GetPriorRecords(bufferCount_);
    }
    active_ = std::max(0, recCount_ - 1);
    eof_ = true;
    bof_ = recCount_ == 0;
    DataEvent(deDataSetChange);
    RefreshLanded();
    Fire(AfterScroll);
}

void TDataSet::Next()
{
    if (!eof_)
        MoveBy(1);
}

void TDataSet::Prior()
{
    if (!bof_)
        MoveBy(-1);
}

int TDataSet::MoveBy(int distance)
{
    CheckBrowseMode();
    int result = 0;
    if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
        bof_ = eof_ = false;
        Fire(BeforeScroll);
        const TWindowCheck moved =
            refillPending_ || active_ >= recCount_ ? wcKept : CheckWindow(buffers_.data(), recCount_, active_);
        if (moved != wcKept) {
            // the window as the source holds it now, around the active record; one that is gone
            // leaves its row to the record that follows its place, where a step forward lands
            current_ = -1;
            SetCurrentRecord(active_);
            ResyncWindow(active_, LazyWindow());
            if (moved == wcActiveGone && distance > 0 && recCount_ > 0) {
                --distance;
                ++result;
            }
        }
        if (LazyWindow())
            CollapseWindow();
        if (refillPending_) {
            result = StepLazy(distance);
        } else if (distance > 0) {
            while (distance > 0) {
                if (active_ < recCount_ - 1) {
                    ++active_;
                } else if (GetNextRecord()) {
                    active_ = recCount_ - 1;
                } else {
                    eof_ = true;
                    break;
                }
                --distance;
                ++result;
            }
        } else {
            while (distance < 0) {
                if (active_ > 0) {
                    --active_;
                } else if (GetPriorRecord()) {
                    active_ = 0;
                } else {
                    bof_ = true;
                    break;
                }
                ++distance;
                --result;
            }
        }
        if (recCount_ == 0)
            bof_ = eof_ = true;
        DataEvent(deDataSetScroll);
        RefreshLanded();
        Fire(AfterScroll);
    }
    return result;
}

int TDataSet::RecNo() const
{
    const TRecordBuffer *b = ActiveBuffer();
    if (!b || state_ == dsInsert)
        return -1;
    return int(b->recNo);
}

void TDataSet::SetRecNo(int value)
{
    (void)value;
}

int TDataSet::RecordCount() const
{
    return -1;
}

// ---------------------------------------------------------------------------------- editing

void TDataSet::CheckBrowseMode()
{
    CheckActive();
    DataEvent(deCheckBrowseMode);
    switch (state_) {
    case dsEdit:
    case dsInsert:
        UpdateRecord();
        if (modified_)
            Post();
        else
            Cancel();
        break;
    case dsSetKey:
        Post();
        break;
    default:
        break;
    }
}

void TDataSet::UpdateRecord()
{
    if (state_ != dsEdit && state_ != dsInsert && state_ != dsSetKey)
        Error(QString::fromLatin1(msg::NotEditing));
    DataEvent(deUpdateRecord);
}

void TDataSet::Edit()
{
    InvalidateSlots();
    if (state_ == dsEdit || state_ == dsInsert)
        return;
    if (recCount_ == 0) {
        Insert();
        return;
    }
    CheckBrowseMode();
    CheckCanModify();
    Fire(BeforeEdit);
    SetCurrentRecord(active_);
    // the edit starts from the record as stored now, which may be another user's
    try {
        CheckOperation(
            [this] {
                RefreshActive();
                InternalEdit();
            },
            OnEditError);
    } catch (...) {
        // Refused (the record went, say): what the user sees is where the dataset stands.
        ResyncAfterRefusal();
        throw;
    }
    savedActive_ = buffers_[size_t(active_)];
    SetState(dsEdit);
    DataEvent(deRecordChange);
    Fire(AfterEdit);
}

void TDataSet::BeginInsertAppend()
{
    CheckBrowseMode();
    CheckCanModify();
    Fire(BeforeInsert);
    Fire(BeforeScroll);
}

void TDataSet::EndInsertAppend(bool append)
{
    appending_ = append;
    bof_ = eof_ = false;
    SetState(dsInsert);
    try {
        if (OnNewRecord)
            OnNewRecord(this);
    } catch (...) {
        // The new record goes away again.
        buffers_.erase(buffers_.begin() + active_);
        buffers_.resize(size_t(bufferCount_ + 1));
        --recCount_;
        current_ = -1;
        SetState(dsBrowse);
        // An insert on the window's last row pushed the active record out; the cursor still
        // stands on it, as it does where the window is empty.
        if (recCount_ > 0 && (appending_ || active_ < recCount_)) {
            active_ = std::min(active_, recCount_ - 1);
            SetCurrentRecord(active_);
        }
        Resync();
        throw;
    }
    modified_ = false;
    DataEvent(deDataSetChange);
    Fire(AfterInsert);
    Fire(AfterScroll);
}

void TDataSet::Insert()
{
    BeginInsertAppend();
    TRecordBuffer nb;
    nb.reset(fieldDefs_.Count());
    InternalInitRecord(nb);
    nb.flag = bfInserted;
    if (recCount_ > 0)
        SetCurrentRecord(active_);
    // The new record takes the active place; the window's last record drops out when full.
    if (recCount_ == bufferCount_)
        buffers_.erase(buffers_.begin() + (bufferCount_ - 1));
    else
        ++recCount_;
    buffers_.insert(buffers_.begin() + active_, std::move(nb));
    buffers_.resize(size_t(bufferCount_ + 1));
    current_ = -1;
    EndInsertAppend(false);
}

void TDataSet::Append()
{
    BeginInsertAppend();
    ClearBuffers();
    InternalLast();
    const bool lazy = LazyWindow();
    if (!lazy)
        GetPriorRecords(bufferCount_ - 1);
    TRecordBuffer nb;
    nb.reset(fieldDefs_.Count());
    InternalInitRecord(nb);
    nb.flag = bfInserted;
    buffers_[size_t(recCount_)] = std::move(nb);
    active_ = recCount_;
    ++recCount_;
    current_ = -1;
    if (lazy) {
        refillPending_ = true;
        refillActive_ = bufferCount_ - 1;
    }
    EndInsertAppend(true);
}

void TDataSet::InternalInitRecord(TRecordBuffer &buf)
{
    buf.reset(fieldDefs_.Count());
    std::fill(buf.assigned.begin(), buf.assigned.end(), 1);
}

void TDataSet::CheckRequiredFields()
{
    for (int i = 0; i < fields_.Count(); ++i) {
        TField *f = fields_[i];
        if (f->Required() && !f->ReadOnly() && f->IsNull())
            Error(QString::fromLatin1(msg::FieldRequired).arg(f->DisplayLabel()));
    }
}

void TDataSet::Post()
{
    UpdateRecord();
    switch (state_) {
    case dsEdit:
    case dsInsert: {
        DataEvent(deCheckBrowseMode);
        Fire(BeforePost);
        if (state_ != dsEdit && state_ != dsInsert)
            return; // the handler cancelled
        const bool inserting = state_ == dsInsert;
        try {
            CheckOperation(
                [&] {
                    CheckRequiredFields();
                    TRecordBuffer &buf = buffers_[size_t(active_)];
                    // Every field is decoded, so the source gets whole values.
                    for (int i = 0; i < fields_.Count(); ++i)
                        GetFieldValue(*fields_[i]);
                    if (!inserting)
                        SetCurrentRecord(active_);
                    InternalPost(buf, inserting, appending_);
                },
                OnPostError);
        } catch (...) {
            if (state_ == dsEdit)
                postRefused_ = true;
            throw;
        }
        current_ = -1;
        SetState(dsBrowse);
        Resync();
        Fire(AfterPost);
        break;
    }
    case dsSetKey:
        SetState(dsBrowse);
        break;
    default:
        break;
    }
}

void TDataSet::Cancel()
{
    InvalidateSlots();
    switch (state_) {
    case dsEdit:
    case dsInsert: {
        DataEvent(deCheckBrowseMode);
        Fire(BeforeCancel);
        const bool wasInsert = state_ == dsInsert;
        InternalCancel();
        if (wasInsert) {
            buffers_.erase(buffers_.begin() + active_);
            buffers_.resize(size_t(bufferCount_ + 1));
            --recCount_;
        } else {
            buffers_[size_t(active_)] = savedActive_;
        }
        current_ = -1;
        SetState(dsBrowse);
        // Otherwise the cursor still stands where the record was to go in (an insert on the
        // window's last row pushed the active record out).
        if (recCount_ > 0 && (!wasInsert || appending_ || active_ < recCount_)) {
            active_ = std::min(active_, recCount_ - 1);
            SetCurrentRecord(active_);
        }
        Resync();
        RefreshLanded();
        Fire(AfterCancel);
        break;
    }
    case dsSetKey:
        SetState(dsBrowse);
        break;
    default:
        break;
    }
}

void TDataSet::Delete()
{
    InvalidateSlots();
    CheckActive();
    if (state_ == dsInsert || state_ == dsSetKey) {
        Cancel();
        return;
    }
    if (recCount_ == 0)
        Error(QString::fromLatin1(msg::DataSetEmpty));
    DataEvent(deCheckBrowseMode);
    Fire(BeforeDelete);
    Fire(BeforeScroll);
    if (state_ == dsEdit)
        buffers_[size_t(active_)] = savedActive_;
    SetCurrentRecord(active_);
    try {
        CheckOperation([this] { InternalDelete(); }, OnDeleteError);
    } catch (...) {
        // Refused: a second Delete goes to the record the user then sees, never to whatever
        // took its number.
        ResyncAfterRefusal();
        throw;
    }
    current_ = -1;
    SetState(dsBrowse);
    Resync();
    Fire(AfterDelete);
    Fire(AfterScroll);
}

void TDataSet::Refresh()
{
    InvalidateSlots();
    // Otherwise the typing is posted first, as ever.
    if (state_ == dsEdit && postRefused_) {
        RefreshEdit();
        return;
    }
    CheckBrowseMode();
    Fire(BeforeRefresh);
    if (recCount_ > 0)
        SetCurrentRecord(active_);
    InternalRefresh();
    current_ = -1;
    Resync();
    Fire(AfterRefresh);
}

// An edit whose post was refused (another user changed the record) would be refused at every
// post: the record is read as it is now and the edit starts again from it, the fields the user
// set kept on it. A record that went has nothing to edit: the edit ends, the table is shown as
// it is now and the refusal says why.
void TDataSet::RefreshEdit()
{
    UpdateRecord();
    Fire(BeforeRefresh);
    TRecordBuffer typed = buffers_[size_t(active_)];
    const std::vector<char> fields = typed_;
    const bool modified = modified_;
    buffers_[size_t(active_)] = savedActive_;
    try {
        SetCurrentRecord(active_);
        RefreshActive();
        InternalEdit();
    } catch (const std::exception &e) {
        if (!RecordGoneError(e)) {
            buffers_[size_t(active_)].swap(typed);
            InvalidateSlots();
            throw;
        }
        EndGoneEdit();
        throw;
    } catch (...) {
        buffers_[size_t(active_)].swap(typed);
        InvalidateSlots();
        throw;
    }
    savedActive_ = buffers_[size_t(active_)];
    TRecordBuffer &buf = buffers_[size_t(active_)];
    for (size_t i = 0; i < fields.size() && i < buf.values.size(); ++i)
        if (fields[i]) {
            buf.values[i] = typed.values[i];
            buf.assigned[i] = 1;
        }
    buf.stamp = TRecordBuffer::NewStamp();
    typed_ = fields;
    modified_ = modified;
    postRefused_ = false;
    current_ = -1;
    InvalidateSlots();
    DataEvent(deRecordChange);
    Fire(AfterRefresh);
}

// The edit of a record that went ends without a post; the window is read again around its place,
// so that what the user sees is where the cursor stands.
void TDataSet::EndGoneEdit()
{
    Fire(BeforeCancel);
    InternalCancel();
    current_ = -1;
    postRefused_ = false;
    SetState(dsBrowse);
    try {
        InternalRefresh();
        if (recCount_ > 0)
            SetCurrentRecord(active_);
        current_ = -1;
        ResyncShowingARecord();
    } catch (...) {
        current_ = -1;
        InvalidateSlots();
        DataEvent(deDataSetChange);
    }
    Fire(AfterCancel);
    Fire(AfterRefresh);
}

// ---------------------------------------------------------------------------------- bookmarks

TBookmark TDataSet::GetBookmark() const
{
    const TRecordBuffer *b = ActiveBuffer();
    if (!b || state_ == dsInsert || b->flag != bfCurrent)
        return TBookmark();
    return BookmarkOfBuffer(*b);
}

void TDataSet::GotoBookmark(const TBookmark &bookmark)
{
    if (bookmark.isEmpty())
        return;
    CheckBrowseMode();
    Fire(BeforeScroll);
    InternalGotoBookmark(bookmark);
    current_ = -1;
    Resync();
    RefreshLanded();
    Fire(AfterScroll);
}

bool TDataSet::BookmarkValid(const TBookmark &bookmark)
{
    return !bookmark.isEmpty();
}

int TDataSet::CompareBookmarks(const TBookmark &a, const TBookmark &b) const
{
    if (a.isEmpty() || b.isEmpty())
        return a.isEmpty() == b.isEmpty() ? 0 : (a.isEmpty() ? -1 : 1);
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// ---------------------------------------------------------------------------------- events

TDataSetEvents TDataSet::Events() const
{
    TDataSetEvents e;
    e.BeforeOpen = BeforeOpen, e.AfterOpen = AfterOpen, e.BeforeClose = BeforeClose,
    e.AfterClose = AfterClose;
    e.BeforeInsert = BeforeInsert, e.AfterInsert = AfterInsert, e.BeforeEdit = BeforeEdit,
    e.AfterEdit = AfterEdit;
    e.BeforePost = BeforePost, e.AfterPost = AfterPost, e.BeforeCancel = BeforeCancel,
    e.AfterCancel = AfterCancel;
    e.BeforeDelete = BeforeDelete, e.AfterDelete = AfterDelete, e.BeforeScroll = BeforeScroll;
    e.AfterScroll = AfterScroll, e.BeforeRefresh = BeforeRefresh, e.AfterRefresh = AfterRefresh;
    e.OnCalcFields = OnCalcFields, e.OnNewRecord = OnNewRecord, e.OnPostError = OnPostError;
    e.OnEditError = OnEditError, e.OnDeleteError = OnDeleteError;
    return e;
}

void TDataSet::SetEvents(const TDataSetEvents &e)
{
    BeforeOpen = e.BeforeOpen, AfterOpen = e.AfterOpen, BeforeClose = e.BeforeClose,
    AfterClose = e.AfterClose;
    BeforeInsert = e.BeforeInsert, AfterInsert = e.AfterInsert, BeforeEdit = e.BeforeEdit,
    AfterEdit = e.AfterEdit;
    BeforePost = e.BeforePost, AfterPost = e.AfterPost, BeforeCancel = e.BeforeCancel,
    AfterCancel = e.AfterCancel;
    BeforeDelete = e.BeforeDelete, AfterDelete = e.AfterDelete, BeforeScroll = e.BeforeScroll;
    AfterScroll = e.AfterScroll, BeforeRefresh = e.BeforeRefresh, AfterRefresh = e.AfterRefresh;
    OnCalcFields = e.OnCalcFields, OnNewRecord = e.OnNewRecord, OnPostError = e.OnPostError;
    OnEditError = e.OnEditError, OnDeleteError = e.OnDeleteError;
}

// ---------------------------------------------------------------------------------- Locate

bool TDataSet::MatchLocate(TRecordBuffer &buf, const std::vector<TField *> &keyFields,
                           const VariantList &values, TLocateOptions options)
{
    for (size_t i = 0; i < keyFields.size(); ++i) {
        const TField *f = keyFields[i];
        const Variant v = BufferValue(*f, buf);
        const Variant &k = values[i];
        if (k.isEmpty()) {
            if (!v.isEmpty())
                return false;
            continue;
        }
        if (v.isEmpty())
            return false;
        if (IsStringType(f->DataType()) || f->DataType() == ftMemo || f->DataType() == ftWideMemo) {
            const QString a = v.toString(), b = rtl::VarToStr(k);
            const Qt::CaseSensitivity cs =
                (options & loCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
            if (options & loPartialKey) {
                if (!a.startsWith(b, cs))
                    return false;
            } else if (a.compare(b, cs) != 0) {
                return false;
            }
        } else {
            Variant kc;
            try {
                kc = f->Coerce(k);
            } catch (const EDatabaseError &) {
                return false;
            }
            if (!(v == kc))
                return false;
        }
    }
    return true;
}

bool TDataSet::Locate(const QString &keyFields, const VariantList &keyValues, TLocateOptions options)
{
    CheckBrowseMode();
    std::vector<TField *> fields;
    for (const QString &n : keyFields.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        fields.push_back(FieldByName(n.trimmed()));
    if (fields.empty() || keyValues.size() < fields.size())
        return false;
    Fire(BeforeScroll);
    bool found = false;
    // Another user's write between the compare and the placing may put the cursor on a
    // neighbour: the record placed on is checked, else searched for again.
    for (int attempt = 1; attempt <= 8; ++attempt) {
        found = false;
        TRecordBuffer b;
        InternalFirst();
        current_ = -1;
        while (GetFilteredRecord(b, gmNext) == grOK) {
            if (MatchLocate(b, fields, keyValues, options)) {
                found = true;
                break;
            }
        }
        if (!found)
            break;
        GotoCursorRecord();
        if (recCount_ > 0 && active_ < recCount_ &&
            MatchLocate(buffers_[size_t(active_)], fields, keyValues, options))
            break;
        found = false;
    }
    if (found) {
        Fire(AfterScroll);
    } else if (recCount_ > 0) {
        SetCurrentRecord(active_);
    }
    return found;
}

// ---------------------------------------------------------------------------------- filters

struct TDataSet::FilterNode {
    enum Kind { And, Or, Not, Compare } kind = Compare;
    std::shared_ptr<FilterNode> left;                // Not
    std::vector<std::shared_ptr<FilterNode>> items; // And, Or: a chain is one level, not a ladder
    QString field;
    QString op;
    Variant value;
    bool valueIsField = false;
};

namespace
{

class FilterParser
{
public:
    explicit FilterParser(const QString &s) : s_(s) {}
    using Node = std::shared_ptr<void>;
    QString s_;
    int p_ = 0;

    void skip()
    {
        while (p_ < s_.size() && s_[p_].isSpace())
            ++p_;
    }
    bool atEnd()
    {
        skip();
        return p_ >= s_.size();
    }
    bool keyword(const char *kw)
    {
        skip();
        const QString k = QString::fromLatin1(kw);
        if (s_.mid(p_, k.size()).compare(k, Qt::CaseInsensitive) == 0) {
            const int e = p_ + int(k.size());
            if (e >= s_.size() || !(s_[e].isLetterOrNumber() || s_[e] == QLatin1Char('_'))) {
                p_ = e;
                return true;
            }
        }
        return false;
    }
    bool sym(const QString &t)
    {
        skip();
        if (s_.mid(p_, t.size()) == t) {
            p_ += int(t.size());
            return true;
        }
        return false;
    }
    QString ident()
    {
        skip();
        if (p_ < s_.size() && s_[p_] == QLatin1Char('[')) {
            const int e = s_.indexOf(QLatin1Char(']'), p_);
            if (e < 0)
                throw 0;
            QString r = s_.mid(p_ + 1, e - p_ - 1);
            p_ = e + 1;
            return r;
        }
        const int b = p_;
        while (p_ < s_.size() && (s_[p_].isLetterOrNumber() || s_[p_] == QLatin1Char('_')))
            ++p_;
        if (b == p_)
            throw 0;
        return s_.mid(b, p_ - b);
    }
};

} // namespace

void TDataSet::ParseFilter()
{
    filterTree_.reset();
    if (filter_.trimmed().isEmpty())
        return;
    FilterParser ps(filter_);
    using NodeP = std::shared_ptr<FilterNode>;
    std::function<NodeP()> orExpr, andExpr, unary;
    // Nesting (brackets and NOT) is bounded, so that neither parsing, evaluating nor freeing
    // the tree can run out of stack.
    int depth = 0;
    struct Nest {
        int &d;
        explicit Nest(int &depth) : d(depth)
        {
            if (++d > kMaxFilterDepth)
                throw 1;
        }
        ~Nest() { --d; }
    };
    unary = [&]() -> NodeP {
        if (ps.keyword("NOT")) {
            Nest nest(depth);
            auto n = std::make_shared<FilterNode>();
            n->kind = FilterNode::Not;
            n->left = unary();
            return n;
        }
        if (ps.sym(QStringLiteral("("))) {
            Nest nest(depth);
            NodeP n = orExpr();
            if (!ps.sym(QStringLiteral(")")))
                throw 0;
            return n;
        }
        auto n = std::make_shared<FilterNode>();
        n->field = ps.ident();
        ps.skip();
        if (ps.keyword("IS")) {
            const bool neg = ps.keyword("NOT");
            if (!ps.keyword("NULL"))
                throw 0;
            n->op = neg ? QStringLiteral("<>") : QStringLiteral("=");
            n->value = Variant::Null();
            return n;
        }
        for (const char *op : {"<>", "<=", ">=", "=", "<", ">"})
            if (ps.sym(QString::fromLatin1(op))) {
                n->op = QString::fromLatin1(op);
                break;
            }
        if (n->op.isEmpty())
            throw 0;
        ps.skip();
        if (ps.p_ < ps.s_.size() && (ps.s_[ps.p_] == QLatin1Char('\'') || ps.s_[ps.p_] == QLatin1Char('"'))) {
            const QChar q = ps.s_[ps.p_];
            QString v;
            ++ps.p_;
            for (;;) {
                if (ps.p_ >= ps.s_.size())
                    throw 0;
                if (ps.s_[ps.p_] == q) {
                    if (ps.p_ + 1 < ps.s_.size() && ps.s_[ps.p_ + 1] == q) {
                        v += q;
                        ps.p_ += 2;
                        continue;
                    }
                    ++ps.p_;
                    break;
                }
                v += ps.s_[ps.p_++];
            }
            n->value = v;
        } else if (ps.keyword("NULL")) {
            n->value = Variant::Null();
        } else if (ps.keyword("TRUE")) {
            n->value = true;
        } else if (ps.keyword("FALSE")) {
            n->value = false;
        } else {
            const int b = ps.p_;
            while (ps.p_ < ps.s_.size() &&
                   (ps.s_[ps.p_].isDigit() || ps.s_[ps.p_] == QLatin1Char('.') ||
                    ps.s_[ps.p_] == QLatin1Char('-') || ps.s_[ps.p_] == QLatin1Char('+')))
                ++ps.p_;
            if (b == ps.p_) {
                n->value = ps.ident();
                n->valueIsField = true;
            } else {
                bool ok = false;
                const double d = ps.s_.mid(b, ps.p_ - b).toDouble(&ok);
                if (!ok)
                    throw 0;
                n->value = d;
            }
        }
        return n;
    };
    auto chain = [&](FilterNode::Kind kind, const char *kw, const std::function<NodeP()> &term) -> NodeP {
        NodeP first = term();
        if (!ps.keyword(kw))
            return first;
        auto n = std::make_shared<FilterNode>();
        n->kind = kind;
        n->items.push_back(first);
        do
            n->items.push_back(term());
        while (ps.keyword(kw));
        return n;
    };
    andExpr = [&]() -> NodeP { return chain(FilterNode::And, "AND", unary); };
    orExpr = [&]() -> NodeP { return chain(FilterNode::Or, "OR", andExpr); };
    try {
        NodeP root = orExpr();
        if (!ps.atEnd())
            throw 0;
        filterTree_ = root;
    } catch (int why) {
        const QString shown = filter_.size() > 200 ? filter_.left(200) + QStringLiteral("...") : filter_;
        if (why == 1)
            Error(QString::fromLatin1(msg::ExprTooDeep).arg(shown).arg(kMaxFilterDepth));
        Error(QString::fromLatin1(msg::ExprSyntax).arg(shown));
    }
}

bool TDataSet::EvaluateFilterExpression(TRecordBuffer &buf)
{
    if (!filterTree_)
        return true;
    std::function<bool(const FilterNode &)> eval = [&](const FilterNode &n) -> bool {
        switch (n.kind) {
        case FilterNode::And:
            return std::all_of(n.items.begin(), n.items.end(), [&](const auto &i) { return eval(*i); });
        case FilterNode::Or:
            return std::any_of(n.items.begin(), n.items.end(), [&](const auto &i) { return eval(*i); });
        case FilterNode::Not:
            return !eval(*n.left);
        case FilterNode::Compare:
            break;
        }
        const TField *f = FieldByName(n.field);
        const Variant v = BufferValue(*f, buf);
        Variant k = n.value;
        if (n.valueIsField)
            k = BufferValue(*FieldByName(k.toString()), buf);
        if (k.isEmpty() || v.isEmpty()) {
            const bool eq = k.isEmpty() && v.isEmpty();
            if (n.op == QLatin1String("="))
                return eq;
            if (n.op == QLatin1String("<>"))
                return !eq;
            // Null sorts first.
            const int c = eq ? 0 : (v.isEmpty() ? -1 : 1);
            if (n.op == QLatin1String("<"))
                return c < 0;
            if (n.op == QLatin1String("<="))
                return c <= 0;
            if (n.op == QLatin1String(">"))
                return c > 0;
            return c >= 0;
        }
        int c = 0;
        if (IsStringType(f->DataType()) || f->DataType() == ftMemo) {
            QString a = v.toString(), b = rtl::VarToStr(k);
            const Qt::CaseSensitivity cs =
                (filterOptions_ & foCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
            if ((n.op == QLatin1String("=") || n.op == QLatin1String("<>")) &&
                !(filterOptions_ & foNoPartialCompare) && b.endsWith(QLatin1Char('*'))) {
                const bool m = a.startsWith(b.left(b.size() - 1), cs);
                return n.op == QLatin1String("=") ? m : !m;
            }
            c = a.compare(b, cs);
        } else {
            double a, b;
            try {
                a = IsDateTimeType(f->DataType()) ? v.toDateTimeValue() : v.toDouble();
                b = IsDateTimeType(f->DataType()) ? f->Coerce(k).toDateTimeValue() : k.toDouble();
            } catch (...) {
                return false;
            }
            c = a < b ? -1 : (a > b ? 1 : 0);
        }
        if (n.op == QLatin1String("="))
            return c == 0;
        if (n.op == QLatin1String("<>"))
            return c != 0;
        if (n.op == QLatin1String("<"))
            return c < 0;
        if (n.op == QLatin1String("<="))
            return c <= 0;
        if (n.op == QLatin1String(">"))
            return c > 0;
        return c >= 0;
    };
    return eval(*filterTree_);
}

bool TDataSet::RecordPassesFilter(TRecordBuffer &buf)
{
    if (filterTree_ && !EvaluateFilterExpression(buf))
        return false;
    if (onFilterRecord_) {
        // The handler reads fields of the record under test.
        buf.swap(savedActive_);
        const TDataSetState old = state_;
        const int oldActive = active_, oldCount = recCount_;
        buffers_.back().swap(savedActive_);
        active_ = int(buffers_.size()) - 1;
        recCount_ = int(buffers_.size());
        state_ = dsFilter;
        bool accept = true;
        try {
            onFilterRecord_(this, accept);
        } catch (...) {
            state_ = old;
            active_ = oldActive;
            recCount_ = oldCount;
            buffers_.back().swap(savedActive_);
            buf.swap(savedActive_);
            throw;
        }
        state_ = old;
        active_ = oldActive;
        recCount_ = oldCount;
        buffers_.back().swap(savedActive_);
        buf.swap(savedActive_);
        return accept;
    }
    return true;
}

void TDataSet::SetFilter(const QString &text)
{
    if (text == filter_)
        return;
    filter_ = text;
    if (Active()) {
        ParseFilter();
        if (filtered_) {
            CheckBrowseMode();
            First();
        }
    } else {
        filterTree_.reset();
    }
}

void TDataSet::SetFiltered(bool value)
{
    if (value == filtered_)
        return;
    if (value && !filter_.isEmpty() && !filterTree_)
        ParseFilter();
    filtered_ = value;
    if (Active()) {
        CheckBrowseMode();
        First();
    }
}

void TDataSet::SetFilterOptions(TFilterOptions o)
{
    if (o == filterOptions_)
        return;
    filterOptions_ = o;
    if (Active() && filtered_) {
        CheckBrowseMode();
        First();
    }
}

void TDataSet::SetOnFilterRecord(const TFilterRecordEvent &handler)
{
    onFilterRecord_ = handler;
    if (Active() && filtered_) {
        CheckBrowseMode();
        First();
    }
}

} // namespace db
