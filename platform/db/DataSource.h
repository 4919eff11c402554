// TDataSource and data links: the bridge between one dataset and its data-aware controls.
#pragma once

#include "platform/db/DataSet.h"

#include <functional>
#include <vector>

namespace db
{

class TDataSource;

// A control's link to a data source. Controls derive from it (or use TFieldDataLink) and
// override the notifications they need.
class TDataLink
{
public:
    TDataLink() = default;
    virtual ~TDataLink();
    TDataLink(const TDataLink &) = delete;
    TDataLink &operator=(const TDataLink &) = delete;

    TDataSource *DataSource() const { return dataSource_; }
    void SetDataSource(TDataSource *ds);
    TDataSet *DataSet() const;
    // The data source is set, enabled and its dataset open.
    bool Active() const { return active_; }
    // The dataset is in edit or insert state through this link's data source.
    bool Editing() const { return editing_; }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool v);
    // Records the link wants buffered (a grid: its visible rows).
    int BufferCount() const { return bufferCount_; }
    void SetBufferCount(int n);
    // Buffered records available and the active one among them.
    int RecordCount() const;
    int ActiveRecord() const;
    void SetActiveRecord(int i);
    // Puts the dataset into edit state when the source allows it (AutoEdit); true when editing.
    bool Edit();
    // Asks the control to write its pending edit into the fields.
    void UpdateRecord();

protected:
    virtual void ActiveChanged() {}
    virtual void CheckBrowseMode() {}
    virtual void DataSetChanged() { RecordChanged(nullptr); }
    virtual void DataSetScrolled(int distance)
    {
        (void)distance;
        DataSetChanged();
    }
    virtual void EditingChanged() {}
    virtual void FocusControl(TField *field) { (void)field; }
    virtual void LayoutChanged() { DataSetChanged(); }
    virtual void RecordChanged(TField *field) { (void)field; }
    virtual void UpdateData() {}
    // The dataset is about to free its field objects (it closes or makes new ones); sent even
    // while its controls are disabled. A link that keeps fields drops them here.
    virtual void FieldsDestroyed() {}

private:
    friend class TDataSource;
    void DataEvent(TDataEvent event, TField *field);
    void UpdateState();
    TDataSource *dataSource_ = nullptr;
    bool active_ = false;
    bool editing_ = false;
    bool readOnly_ = false;
    bool updating_ = false;
    int bufferCount_ = 1;
};

// A link to one field, for edit controls.
class TFieldDataLink : public TDataLink
{
public:
    QString FieldName() const { return fieldName_; }
    void SetFieldName(const QString &name);
    TField *Field() const { return field_; }
    bool Modified() const { return modified_; }
    void Modified(bool) = delete;
    // The control's text changed: marks the link modified (it writes on UpdateData).
    void SetModified() { modified_ = true; }
    void Reset();
    bool CanModify() const;

    std::function<void()> OnDataChange;
    std::function<void()> OnEditingChange;
    std::function<void()> OnUpdateData;
    std::function<void()> OnActiveChange;

protected:
    void ActiveChanged() override;
    void EditingChanged() override;
    void LayoutChanged() override;
    // The dataset may have been reopened (new fields) while its controls were disabled.
    void DataSetChanged() override;
    void RecordChanged(TField *field) override;
    void UpdateData() override;
    void FieldsDestroyed() override { field_ = nullptr; }

private:
    void UpdateField();
    QString fieldName_;
    TField *field_ = nullptr;
    bool modified_ = false;
};

using TNotifyEvent = std::function<void(TDataSource *)>;
using TDataChangeEvent = std::function<void(TDataSource *, TField *)>;

class TDataSource
{
public:
    TDataSource() = default;
    ~TDataSource();
    TDataSource(const TDataSource &) = delete;
    TDataSource &operator=(const TDataSource &) = delete;

    TDataSet *DataSet() const { return dataSet_; }
    void SetDataSet(TDataSet *ds);
    // Controls put the dataset into edit state when the user types (default true).
    bool AutoEdit() const { return autoEdit_; }
    void SetAutoEdit(bool v) { autoEdit_ = v; }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool v);
    // The dataset's state as this source shows it (dsInactive when disabled or none).
    TDataSetState State() const { return state_; }
    // Puts the dataset into edit state when AutoEdit and browsing.
    void Edit();
    bool IsLinkedTo(TDataSet *ds) const;

    TNotifyEvent OnStateChange;
    TDataChangeEvent OnDataChange;
    TNotifyEvent OnUpdateData;

    const std::vector<TDataLink *> &DataLinks() const { return links_; }

private:
    friend class TDataSet;
    friend class TDataLink;
    void DataEvent(TDataEvent event, TField *field);
    void NotifyLinks(TDataEvent event, TField *field);
    void FieldsDestroyed();
    void UpdateState();
    void AddLink(TDataLink *l);
    void RemoveLink(TDataLink *l);
    TDataSet *dataSet_ = nullptr;
    bool autoEdit_ = true;
    bool enabled_ = true;
    TDataSetState state_ = dsInactive;
    std::vector<TDataLink *> links_;
};

} // namespace db
