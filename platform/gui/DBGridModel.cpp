#include "platform/gui/DBGridModel.h"

#include "platform/gui/MessageAnswerer.h"
#include "platform/gui/Messages.h"
#include "platform/rtl/Exceptions.h"

namespace wex::gui
{

using namespace db;

bool RunDataAction(const std::function<void()> &op, const std::function<void(const QString &)> &report)
{
    QString message;
    try {
        op();
        return true;
    } catch (const EAbort &) {
        return false;
    } catch (const std::exception &e) {
        message = rtl::ExceptionMessage(e);
    }
    if (report)
        report(message);
    else
        showPlainMessage(message);
    return false;
}

TDBGridModel::TDBGridModel(QObject *parent) : QAbstractTableModel(parent) {}

TDBGridModel::~TDBGridModel()
{
    link_.SetDataSource(nullptr);
}

void TDBGridModel::SetDataSource(TDataSource *source)
{
    link_.SetDataSource(source);
    Reload();
}

void TDBGridModel::SetRowsOnScreen(int rows)
{
    link_.SetBufferCount(std::max(1, rows));
    RowsChanged();
}

void TDBGridModel::RebuildColumns()
{
    columns_.clear();
    columnNames_.clear();
    TDataSet *ds = link_.DataSet();
    if (!link_.Active() || !ds)
        return;
    for (int i = 0; i < ds->FieldCount(); ++i)
        if (TField *f = ds->Fields()[i]; f->Visible()) {
            columns_.push_back(f);
            columnNames_.push_back(f->FieldName());
        }
}

void TDBGridModel::Reload()
{
    beginResetModel();
    shown_.clear();
    RebuildColumns();
    rows_ = link_.RecordCount();
    endResetModel();
    lastActive_ = ActiveRow();
    emit activeRowChanged(lastActive_);
}

// The window moved or its records changed: rows are re-read, the view repaints.
void TDBGridModel::RowsChanged()
{
    // A dataset reopened under the link may have made new fields.
    for (int c = 0; c < int(columns_.size()); ++c)
        FieldOfColumn(c);
    std::vector<TField *> before;
    before.swap(columns_);
    RebuildColumns();
    if (columns_ != before) {
        Reload();
        return;
    }
    const int n = link_.RecordCount();
    if (n != rows_) {
        beginResetModel();
        rows_ = n;
        endResetModel();
    } else if (rows_ > 0 && !columns_.empty()) {
        emit dataChanged(index(0, 0), index(rows_ - 1, int(columns_.size()) - 1));
    }
    lastActive_ = ActiveRow();
    emit activeRowChanged(lastActive_);
}

TField *TDBGridModel::FieldOfColumn(int column) const
{
    if (column < 0 || column >= int(columns_.size()))
        return nullptr;
    TField *&f = columns_[size_t(column)];
    if (!f) {
        TDataSet *ds = link_.DataSet();
        if (ds && ds->Active() && size_t(column) < columnNames_.size())
            f = ds->FindField(columnNames_[size_t(column)]);
    }
    return f;
}

int TDBGridModel::ColumnOfField(const TField *field) const
{
    for (size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i] == field)
            return int(i);
    return -1;
}

int TDBGridModel::ActiveRow() const
{
    if (!link_.Active() || rows_ == 0)
        return -1;
    return link_.ActiveRecord();
}

void TDBGridModel::SetActiveRow(int row)
{
    TDataSet *ds = link_.DataSet();
    if (!ds || !link_.Active() || row < 0 || row >= rows_)
        return;
    const int distance = row - link_.ActiveRecord();
    if (distance != 0)
        RunDataAction([&] { ds->MoveBy(distance); }, OnError);
}

void TDBGridModel::WithRow(int row, const std::function<void()> &f) const
{
    TDataSet *ds = link_.DataSet();
    // while controls are disabled the dataset may keep fewer records than the view last had
    if (!ds || row < 0 || row >= ds->BufferedCount())
        return;
    const int old = ds->SetActiveRecord(row);
    try {
        f();
    } catch (...) {
        ds->SetActiveRecord(old);
        throw;
    }
    ds->SetActiveRecord(old);
}

TBookmark TDBGridModel::BookmarkOfRow(int row) const
{
    TBookmark b;
    if (row >= 0 && row < rows_)
        WithRow(row, [&] { b = link_.DataSet()->GetBookmark(); });
    return b;
}

bool TDBGridModel::Edit()
{
    bool editing = false;
    RunDataAction([&] { editing = link_.Edit(); }, OnError);
    return editing;
}

TDBGridModel::ScrollInfo TDBGridModel::Scroll() const
{
    ScrollInfo s;
    TDataSet *ds = link_.DataSet();
    if (!ds || !link_.Active() || rows_ == 0)
        return s;
    if (ds->IsSequenced()) {
        const int n = ds->RecordCount();
        const int no = ds->RecNo();
        if (n > 0 && no > 0) {
            s.sequenced = true;
            s.maximum = n - 1;
            s.position = std::min(no - 1, n - 1);
            return s;
        }
    }
    s.maximum = 2;
    // the record, whatever numbering its bookmark was taken in
    const TBookmark here = ds->BookmarkIdentity(ds->GetBookmark());
    if (ds->Bof()) {
        firstMark_ = here;
        s.position = 0;
    } else if (ds->Eof()) {
        lastMark_ = here;
        s.position = 2;
    } else {
        s.position = !here.isEmpty() && here == firstMark_ ? 0 : !here.isEmpty() && here == lastMark_ ? 2 : 1;
    }
    return s;
}

void TDBGridModel::ScrollTo(int position)
{
    TDataSet *ds = link_.DataSet();
    if (!ds || !link_.Active())
        return;
    const ScrollInfo s = Scroll();
    RunDataAction(
        [&] {
            if (position <= 0)
                ds->First();
            else if (position >= s.maximum)
                ds->Last();
            else if (s.sequenced)
                ds->SetRecNo(position + 1);
        },
        OnError);
}

void TDBGridModel::ShowError(const QString &message) const
{
    if (OnError)
        OnError(message);
    else
        showPlainMessage(message);
}

int TDBGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : rows_;
}

int TDBGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(columns_.size());
}

QVariant TDBGridModel::data(const QModelIndex &index, int role) const
{
    TField *f = FieldOfColumn(index.column());
    if (!f || index.row() < 0 || index.row() >= rows_)
        return QVariant();
    if (role == Qt::TextAlignmentRole)
        return IsIntegerType(f->DataType()) || IsFloatType(f->DataType())
                   ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter))
                   : QVariant(int(Qt::AlignLeft | Qt::AlignVCenter));
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != BoolRole)
        return QVariant();
    const auto key = std::make_tuple(index.row(), index.column(), role);
    const TDataSet *ds = link_.DataSet();
    if (ds && ds->ControlsDisabled())
        if (const auto it = shown_.find(key); it != shown_.end())
            return it->second;
    QVariant result;
    try {
        WithRow(index.row(), [&] {
            if (role == BoolRole)
                result = f->AsBoolean();
            else if (role == Qt::EditRole)
                result = f->Text();
            else
                result = f->DisplayText();
        });
    } catch (const std::exception &e) {
        result = rtl::ExceptionMessage(e);
    }
    if (ds && !ds->ControlsDisabled())
        shown_[key] = result;
    return result;
}

bool TDBGridModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    TField *f = FieldOfColumn(index.column());
    if (!f || !link_.Active() || link_.ReadOnly() || (role != Qt::EditRole && role != BoolRole))
        return false;
    return RunDataAction(
        [&] {
            SetActiveRow(index.row());
            if (index.row() != ActiveRow() || !link_.Edit())
                throw EAbort();
            if (role == BoolRole)
                f->SetAsBoolean(value.toBool());
            else
                f->SetText(value.toString());
        },
        [this](const QString &message) {
            if (!DeferErrors) {
                ShowError(message);
                return;
            }
            postCall(this, [this, message] { ShowError(message); });
        });
}

QVariant TDBGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Horizontal) {
        TField *f = FieldOfColumn(section);
        return f ? QVariant(f->DisplayLabel()) : QVariant();
    }
    // The indicator: the current record, and whether it is being edited or inserted.
    if (section != ActiveRow())
        return QString();
    const TDataSet *ds = DataSet();
    if (ds && ds->State() == dsInsert)
        return QStringLiteral("*");
    if (ds && ds->State() == dsEdit)
        return QStringLiteral("I");
    return QString(QChar(0x25B6));
}

Qt::ItemFlags TDBGridModel::flags(const QModelIndex &index) const
{
    TField *f = FieldOfColumn(index.column());
    if (!f)
        return Qt::NoItemFlags;
    Qt::ItemFlags fl = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (!link_.ReadOnly() && f->CanModify())
        fl |= Qt::ItemIsEditable;
    return fl;
}

// ---------------------------------------------------------------------------------- the link

void TDBGridModel::Link::ActiveChanged()
{
    model_->firstMark_.clear();
    model_->lastMark_.clear();
    model_->Reload();
    emit model_->stateChanged();
}

void TDBGridModel::Link::DataSetChanged()
{
    model_->RowsChanged();
}

void TDBGridModel::Link::DataSetScrolled(int)
{
    model_->RowsChanged();
}

void TDBGridModel::Link::EditingChanged()
{
    emit model_->stateChanged();
}

void TDBGridModel::Link::LayoutChanged()
{
    model_->Reload();
}

void TDBGridModel::Link::RecordChanged(TField *field)
{
    const int row = model_->ActiveRow();
    if (row >= 0 && !model_->columns_.empty()) {
        const int c = field ? model_->ColumnOfField(field) : -1;
        if (c >= 0)
            emit model_->dataChanged(model_->index(row, c), model_->index(row, c));
        else
            emit model_->dataChanged(model_->index(row, 0),
                                     model_->index(row, int(model_->columns_.size()) - 1));
    }
    if (field)
        emit model_->fieldChanged(field);
    emit model_->stateChanged();
}

void TDBGridModel::Link::FieldsDestroyed()
{
    for (TField *&f : model_->columns_)
        f = nullptr;
}

void TDBGridModel::Link::UpdateData()
{
    emit model_->updateDataRequested();
}

void TDBGridModel::Link::CheckBrowseMode()
{
    emit model_->updateDataRequested();
}

} // namespace wex::gui
