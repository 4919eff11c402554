/*
 * Carries dataset events to data-aware controls and the controls' edits back to the dataset. A
 * data source caches its dataset's state, or dsInactive while it is disabled, and forwards events
 * to its links; each link derives its active and editing flags from that cached state, never from
 * the dataset directly. Callbacks run only after the flags they report are stored. A field link
 * adds a binding to one field, which is looked up again whenever the layout or data changes.
 */
#include "platform/db/DataSource.h"

#include <algorithm>

namespace db
{

// ---------------------------------------------------------------------------------- TDataLink

TDataLink::~TDataLink()
{
    if (dataSource_)
        dataSource_->RemoveLink(this);
}

void TDataLink::SetDataSource(TDataSource *ds)
{
    if (ds == dataSource_)
        return;
    if (dataSource_)
        dataSource_->RemoveLink(this);
    dataSource_ = ds;
    if (dataSource_)
        dataSource_->AddLink(this);
    // Comes after the pointer is switched, so that ActiveChanged and EditingChanged already see
    // the new source.
    UpdateState();
}

TDataSet *TDataLink::DataSet() const
{
    return dataSource_ ? dataSource_->DataSet() : nullptr;
}

void TDataLink::SetReadOnly(bool v)
{
    if (readOnly_ == v)
        return;
    readOnly_ = v;
    UpdateState();
}

void TDataLink::SetBufferCount(int n)
{
    n = std::max(1, n);
    if (n == bufferCount_)
        return;
    bufferCount_ = n;
    if (TDataSet *ds = DataSet())
        ds->UpdateBufferCount();
}

int TDataLink::RecordCount() const
{
    TDataSet *ds = DataSet();
    // The dataset's window is shared by its links and may be larger than this one asked for: with
    // 10 records buffered and bufferCount_ 4 the link reports 4.
    return active_ && ds ? std::min(ds->BufferedCount(), bufferCount_) : 0;
}

int TDataLink::ActiveRecord() const
{
    TDataSet *ds = DataSet();
    return active_ && ds ? ds->ActiveRecord() : 0;
}

void TDataLink::SetActiveRecord(int i)
{
    if (TDataSet *ds = DataSet(); active_ && ds)
        ds->SetActiveRecord(i);
}

bool TDataLink::Edit()
{
    if (!readOnly_ && dataSource_)
        dataSource_->Edit();
    // The answer is the flag UpdateState keeps, not the outcome of the call: a link already
    // editing gets true, and one whose source has auto-edit off stays false in browse state.
    return editing_;
}

void TDataLink::UpdateRecord()
{
    // While the control writes its value, field and record changes are not passed back to it by
    // DataEvent. The flag must also drop on an exception, or the link would ignore later changes.
    updating_ = true;
    try {
        UpdateData();
    } catch (...) {
        updating_ = false;
        throw;
    }
    updating_ = false;
}

void TDataLink::UpdateState()
{
    const bool act = dataSource_ && dataSource_->State() != dsInactive;
    if (act != active_) {
        active_ = act;
        ActiveChanged();
    }
    // Editing implies active, so closing a dataset in dsEdit fires ActiveChanged first and
    // EditingChanged second.
    const bool ed = act && !readOnly_ &&
                    (dataSource_->State() == dsEdit || dataSource_->State() == dsInsert ||
                     dataSource_->State() == dsSetKey);
    if (ed != editing_) {
        editing_ = ed;
        EditingChanged();
    }
}

void TDataLink::DataEvent(TDataEvent event, TField *field)
{
    switch (event) {
    // Handled without testing active_, since this event is what changes it.
    case deUpdateState:
        UpdateState();
        break;
    case deFieldChange:
    case deRecordChange:
        if (active_ && !updating_)
            RecordChanged(field);
        break;
    case deDataSetChange:
        if (active_)
            DataSetChanged();
        break;
    case deDataSetScroll:
        if (active_)
            DataSetScrolled(0);
        break;
    case deLayoutChange:
        if (active_)
            LayoutChanged();
        break;
    case deUpdateRecord:
        if (active_)
            UpdateRecord();
        break;
    case deCheckBrowseMode:
        if (active_)
            CheckBrowseMode();
        break;
    case deFocusControl:
        FocusControl(field);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------- TFieldDataLink

void TFieldDataLink::SetFieldName(const QString &name)
{
    if (name == fieldName_)
        return;
    fieldName_ = name;
    UpdateField();
}

void TFieldDataLink::UpdateField()
{
    TDataSet *ds = DataSet();
    field_ = (Active() && ds && !fieldName_.isEmpty()) ? ds->FindField(fieldName_) : nullptr;
    // Null stands for the whole record, so the control is refreshed whichever field is now bound.
    RecordChanged(nullptr);
}

void TFieldDataLink::Reset()
{
    RecordChanged(nullptr);
}

bool TFieldDataLink::CanModify() const
{
    return !ReadOnly() && field_ && field_->CanModify();
}

void TFieldDataLink::ActiveChanged()
{
    UpdateField();
    if (OnActiveChange)
        OnActiveChange();
}

void TFieldDataLink::EditingChanged()
{
    if (OnEditingChange)
        OnEditingChange();
}

void TFieldDataLink::LayoutChanged()
{
    UpdateField();
}

void TFieldDataLink::DataSetChanged()
{
    UpdateField();
}

void TFieldDataLink::RecordChanged(TField *field)
{
    if (field == nullptr || field == field_) {
        // The control is about to show the field's value, so an edit still pending in it is
        // dropped.
        modified_ = false;
        if (OnDataChange)
            OnDataChange();
    }
}

void TFieldDataLink::UpdateData()
{
    if (modified_) {
        if (field_ && OnUpdateData)
            OnUpdateData();
        // Cleared only after the handler returns: if it throws, the edit stays pending and the
        // next UpdateRecord tries again.
        modified_ = false;
    }
}

// ---------------------------------------------------------------------------------- TDataSource

TDataSource::~TDataSource()
{
    // Links may outlive the source; a pointer left set would make their destructor call RemoveLink
    // on a destroyed object.
    for (TDataLink *l : links_)
        l->dataSource_ = nullptr;
    links_.clear();
    if (dataSet_)
        dataSet_->RemoveDataSource(this);
}

void TDataSource::SetDataSet(TDataSet *ds)
{
    if (ds == dataSet_)
        return;
    if (dataSet_)
        dataSet_->RemoveDataSource(this);
    dataSet_ = ds;
    if (dataSet_)
        dataSet_->AddDataSource(this);
    UpdateState();
    // Going from one dataset in dsBrowse to another leaves state_ equal, so UpdateState tells
    // nobody; this event makes field links find their fields in the new dataset.
    NotifyLinks(deLayoutChange, nullptr);
}

void TDataSource::SetEnabled(bool v)
{
    if (v == enabled_)
        return;
    enabled_ = v;
    UpdateState();
}

void TDataSource::Edit()
{
    if (autoEdit_ && dataSet_ && state_ == dsBrowse)
        dataSet_->Edit();
}

bool TDataSource::IsLinkedTo(TDataSet *ds) const
{
    return ds && ds == dataSet_;
}

void TDataSource::AddLink(TDataLink *l)
{
    links_.push_back(l);
    if (dataSet_)
        dataSet_->UpdateBufferCount();
}

void TDataSource::RemoveLink(TDataLink *l)
{
    links_.erase(std::remove(links_.begin(), links_.end(), l), links_.end());
    if (dataSet_)
        dataSet_->UpdateBufferCount();
}

void TDataSource::UpdateState()
{
    const TDataSetState s = (dataSet_ && enabled_) ? dataSet_->State() : dsInactive;
    if (s != state_) {
        // Stored before the links are told, because they read State() while handling the event.
        state_ = s;
        NotifyLinks(deUpdateState, nullptr);
        if (OnStateChange)
            OnStateChange(this);
    }
}

void TDataSource::NotifyLinks(TDataEvent event, TField *field)
{
    // A copy is walked because a callback may add or remove links, which would invalidate
    // iterators into links_.
    const std::vector<TDataLink *> links = links_;
    for (TDataLink *l : links)
        l->DataEvent(event, field);
}

void TDataSource::FieldsDestroyed()
{
    const std::vector<TDataLink *> links = links_;
    for (TDataLink *l : links)
        l->FieldsDestroyed();
}

void TDataSource::DataEvent(TDataEvent event, TField *field)
{
    if (event == deUpdateState) {
        UpdateState();
        return;
    }
    if (state_ == dsInactive)
        return;
    NotifyLinks(event, field);
    switch (event) {
    case deFieldChange:
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
        // Runs after the links were notified. The field is given for deFieldChange only; null
        // means more than one may have changed.
        if (OnDataChange)
            OnDataChange(this, event == deFieldChange ? field : nullptr);
        break;
    case deUpdateRecord:
        if (OnUpdateData)
            OnUpdateData(this);
        break;
    default:
        break;
    }
}

} // namespace db
