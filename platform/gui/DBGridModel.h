// The binding of Qt item views to a data source. TDBGridModel is a table model over the
// dataset's window of records: its rows are the records the dataset keeps buffered for it (as
// many as the view has room for), so a view reads only the rows on screen, whatever the size of
// the table. Moving the current row moves the dataset (which posts a pending edit first);
// editing a cell puts the dataset into edit state when the data source allows AutoEdit;
// DisableControls silences the model until EnableControls.
#pragma once

#include "platform/db/DataSource.h"

#include <QAbstractTableModel>

#include <functional>
#include <map>
#include <tuple>

namespace wex::gui
{

class TDBGridModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    // A field's value as a boolean (check-box cells).
    static constexpr int BoolRole = Qt::UserRole + 1;

    explicit TDBGridModel(QObject *parent = nullptr);
    ~TDBGridModel() override;

    db::TDataSource *DataSource() const { return link_.DataSource(); }
    void SetDataSource(db::TDataSource *source);
    db::TDataSet *DataSet() const { return link_.DataSet(); }
    bool Active() const { return link_.Active(); }
    // Rows the view has room for: the number of records the dataset keeps buffered for it.
    void SetRowsOnScreen(int rows);
    int RowsOnScreen() const { return link_.BufferCount(); }
    // Read-only: cells take no edits (the data source's AutoEdit still applies otherwise).
    bool ReadOnly() const { return link_.ReadOnly(); }
    void SetReadOnly(bool value) { link_.SetReadOnly(value); }
    // The dataset is in edit or insert state through this model's data source.
    bool Editing() const { return link_.Editing(); }

    // The visible fields, one per column.
    db::TField *FieldOfColumn(int column) const;
    int ColumnOfField(const db::TField *field) const;
    // The row of the dataset's current record (-1 when inactive or empty).
    int ActiveRow() const;
    // Makes the record of row current (moving the dataset; a pending edit is posted first).
    void SetActiveRow(int row);
    // Runs f with the record of row as the one fields read from.
    void WithRow(int row, const std::function<void()> &f) const;
    db::TBookmark BookmarkOfRow(int row) const;
    // Puts the dataset into edit state through the data source (AutoEdit); true when editing.
    bool Edit();

    // Where the window stands, for a scroll bar: with a dataset that numbers its records in
    // order, the record number of the current record among RecordCount; otherwise a position
    // of three (0 at the first record, 2 at the last, 1 between).
    struct ScrollInfo {
        int maximum = 0;
        int position = 0;
        bool sequenced = false;
    };
    ScrollInfo Scroll() const;
    // Moves the dataset to a scroll position of Scroll()'s kind.
    void ScrollTo(int position);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // How a failure while editing or moving is shown (default: a plain message box).
    std::function<void(const QString &message)> OnError;
    // While set, a refused value is told once the current event is done, not inside it.
    bool DeferErrors = false;

signals:
    // The current record moved to another row (or the rows were read again).
    void activeRowChanged(int row);
    // The dataset's state as seen through the data source changed.
    void stateChanged();
    // The dataset asks for pending edits of the view (it is about to post or move).
    void updateDataRequested();
    // A field of the current record changed.
    void fieldChanged(db::TField *field);

private:
    class Link;
    friend class Link;
    void Reload();
    void RowsChanged();
    void ShowError(const QString &message) const;
    void RebuildColumns();

    class Link : public db::TDataLink
    {
    public:
        explicit Link(TDBGridModel *m) : model_(m) {}

    protected:
        void ActiveChanged() override;
        void DataSetChanged() override;
        void DataSetScrolled(int distance) override;
        void EditingChanged() override;
        void LayoutChanged() override;
        void RecordChanged(db::TField *field) override;
        void UpdateData() override;
        void CheckBrowseMode() override;
        void FieldsDestroyed() override;

    private:
        TDBGridModel *model_;
    };

    Link link_{this};
    // The fields of the columns; after the dataset freed its fields (a reopen while its controls
    // were disabled) a column finds its field again by name.
    mutable std::vector<db::TField *> columns_;
    std::vector<QString> columnNames_;
    int rows_ = 0;
    int lastActive_ = -1;
    // What each cell last showed: while the dataset's controls are disabled (a job moves
    // through its records) the view keeps showing it, as it keeps its rows.
    mutable std::map<std::tuple<int, int, int>, QVariant> shown_;
    // Without record numbers: the records last seen at the beginning and at the end, so that a
    // record reached again by its bookmark still stands at its end of the scroll bar.
    mutable QByteArray firstMark_, lastMark_; // their bookmarks' identities
};

// Runs a dataset operation for a view: an exception becomes a message (through report, or a
// plain message box) and a false result.
bool RunDataAction(const std::function<void()> &op, const std::function<void(const QString &)> &report = {});

} // namespace wex::gui
