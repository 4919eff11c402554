// The item model over a data source, on a dataset that counts what it reads: only the rows on
// screen are read, moving and editing go through the dataset, and DisableControls holds it.
#include "platform/gui/DBGridModel.h"
#include "platform/gui/DBFieldLink.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace db;
using wex::gui::TDBGridModel;

namespace
{

// n records (N = 1..n, S = "row N"); counts the records it reads and the posts.
class CountingDataSet : public TDataSet
{
public:
    explicit CountingDataSet(int n) : n_(n) {}
    ~CountingDataSet() override { CloseForDestroy(); }
    int reads = 0;
    int posts = 0;
    QMap<int, QString> written;

protected:
    void InternalOpen() override
    {
        fieldDefs_.Clear();
        fieldDefs_.Add(u"N"_qs, ftInteger);
        fieldDefs_.Add(u"S"_qs, ftString, 20);
        open_ = true;
        cursor_ = -1;
    }
    void InternalClose() override { open_ = false; }
    bool IsCursorOpen() const override { return open_; }
    void InternalFirst() override { cursor_ = -1; }
    void InternalLast() override { cursor_ = n_; }
    TGetResult GetRecord(TRecordBuffer &buf, TGetMode mode) override
    {
        if (mode == gmNext) {
            if (cursor_ + 1 >= n_) {
                cursor_ = n_;
                return grEOF;
            }
            ++cursor_;
        } else if (mode == gmPrior) {
            if (cursor_ - 1 < 0) {
                cursor_ = -1;
                return grBOF;
            }
            --cursor_;
        } else if (cursor_ < 0 || cursor_ >= n_) {
            return grError;
        }
        ++reads;
        buf.reset(2);
        buf.values[0] = Variant(cursor_ + 1);
        buf.values[1] = Variant(written.value(cursor_, u"row %1"_qs.arg(cursor_ + 1)));
        buf.assigned.assign(2, 1);
        buf.bookmark = QByteArray::number(cursor_);
        buf.recNo = cursor_ + 1;
        return grOK;
    }
    void InternalGotoBookmark(const TBookmark &b) override { cursor_ = b.toInt(); }
    void InternalPost(TRecordBuffer &buf, bool, bool) override
    {
        ++posts;
        written[cursor_] = buf.values[1].toString();
    }
    void InternalDelete() override {}

private:
    int n_;
    int cursor_ = -1;
    bool open_ = false;
};

struct ModelFixture : ::testing::Test {
    CountingDataSet ds{1000000};
    TDataSource source;
    TDBGridModel model;
    void SetUp() override
    {
        model.OnError = [](const QString &m) { ADD_FAILURE() << m.toStdString(); };
        model.SetRowsOnScreen(20);
        source.SetDataSet(&ds);
        model.SetDataSource(&source);
        ds.Open();
    }
    QString at(int row, int col) { return model.data(model.index(row, col)).toString(); }
};

} // namespace

TEST_F(ModelFixture, ReadsOnlyTheRowsOnScreen)
{
    EXPECT_EQ(model.rowCount(), 20);
    EXPECT_EQ(model.columnCount(), 2);
    EXPECT_EQ(at(0, 1), u"row 1"_qs);
    EXPECT_EQ(at(19, 0), u"20"_qs);
    EXPECT_LE(ds.reads, 25);
    model.ScrollTo(model.Scroll().maximum);
    EXPECT_EQ(at(19, 0), u"1000000"_qs);
    EXPECT_EQ(model.ActiveRow(), 19);
    model.ScrollTo(0);
    EXPECT_EQ(at(0, 0), u"1"_qs);
    EXPECT_LE(ds.reads, 80);
    // Three positions for a dataset that does not number its records in order.
    EXPECT_FALSE(model.Scroll().sequenced);
    EXPECT_EQ(model.Scroll().maximum, 2);
    EXPECT_EQ(model.Scroll().position, 0);
}

TEST_F(ModelFixture, FollowsTheCurrentRecordAndItsBookmarks)
{
    QSignalSpy moved(&model, &TDBGridModel::activeRowChanged);
    model.SetActiveRow(5);
    EXPECT_EQ(ds.FieldByName(u"N"_qs)->AsInteger(), 6);
    EXPECT_EQ(model.ActiveRow(), 5);
    EXPECT_FALSE(moved.isEmpty());
    EXPECT_EQ(model.BookmarkOfRow(7), QByteArray::number(7));
    ds.MoveBy(30); // beyond the window: the window follows
    EXPECT_EQ(model.ActiveRow(), 19);
    EXPECT_EQ(at(19, 0), u"36"_qs);
    const TBookmark b = model.BookmarkOfRow(0);
    ds.First();
    ds.GotoBookmark(b);
    EXPECT_EQ(ds.FieldByName(u"N"_qs)->AsInteger(), 17);
}

TEST_F(ModelFixture, EditsThroughAutoEditAndPostsOnLeavingTheRow)
{
    EXPECT_TRUE(model.flags(model.index(2, 1)) & Qt::ItemIsEditable);
    EXPECT_TRUE(model.setData(model.index(2, 1), u"changed"_qs));
    EXPECT_EQ(ds.State(), dsEdit);
    EXPECT_EQ(model.ActiveRow(), 2);
    EXPECT_EQ(model.headerData(2, Qt::Vertical).toString(), u"I"_qs);
    model.SetActiveRow(3);
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(ds.posts, 1);
    EXPECT_EQ(at(2, 1), u"changed"_qs);

    source.SetAutoEdit(false);
    model.OnError = nullptr;
    EXPECT_FALSE(model.setData(model.index(4, 1), u"refused"_qs));
    EXPECT_EQ(ds.State(), dsBrowse);
    model.SetReadOnly(true);
    source.SetAutoEdit(true);
    EXPECT_FALSE(model.flags(model.index(4, 1)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.setData(model.index(4, 1), u"refused"_qs));
    EXPECT_EQ(at(4, 1), u"row 5"_qs);
}

TEST_F(ModelFixture, DisableControlsHoldsTheModelUntilEnabled)
{
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    ds.DisableControls();
    for (int i = 0; i < 100; ++i)
        ds.Next();
    EXPECT_TRUE(changed.isEmpty());
    // a repaint meanwhile shows no record on two rows
    QStringList shown;
    for (int row = 0; row < model.rowCount(); ++row)
        if (const QString n = at(row, 0); !n.isEmpty())
            shown << n;
    EXPECT_EQ(shown.removeDuplicates(), 0) << shown.join(u' ').toStdString();
    ds.EnableControls();
    EXPECT_FALSE(changed.isEmpty());
    EXPECT_EQ(model.ActiveRow(), 19);
    EXPECT_EQ(at(19, 0), u"101"_qs);
    EXPECT_EQ(at(0, 0), u"82"_qs);
}

// A dataset closed and opened again while its controls are disabled frees its fields: the
// columns and a field link never hand out a freed field, before or after the controls return.
TEST_F(ModelFixture, AReopenWhileDisabledLeavesNoFreedFieldInTheColumns)
{
    TFieldDataLink link;
    link.SetFieldName(u"S"_qs);
    link.SetDataSource(&source);
    ASSERT_EQ(link.Field(), ds.FieldByName(u"S"_qs));
    ASSERT_EQ(model.FieldOfColumn(0), ds.FieldByName(u"N"_qs));
    ds.DisableControls();
    ds.Close();
    // the freed fields' memory is taken, so that new fields cannot come back at old addresses
    std::vector<std::unique_ptr<char[]>> held;
    for (int i = 0; i < 16; ++i)
        held.push_back(std::make_unique<char[]>(sizeof(TField)));
    ds.Open();
    EXPECT_EQ(model.FieldOfColumn(0), ds.FieldByName(u"N"_qs));
    EXPECT_EQ(model.FieldOfColumn(1), ds.FieldByName(u"S"_qs));
    EXPECT_TRUE(link.Field() == nullptr || link.Field() == ds.FieldByName(u"S"_qs));
    ds.EnableControls();
    EXPECT_EQ(model.FieldOfColumn(0), ds.FieldByName(u"N"_qs));
    EXPECT_EQ(link.Field(), ds.FieldByName(u"S"_qs));
    EXPECT_EQ(at(3, 1), u"row 4"_qs);
    link.SetDataSource(nullptr);
}

// A dataset opened while its controls are disabled and bound to the view meanwhile fills the
// view's rows when the controls come back, not only its current record.
TEST_F(ModelFixture, OpenedWhileDisabledAndBoundTheViewGetsEveryRow)
{
    source.SetDataSet(nullptr);
    ds.Close();
    ds.DisableControls();
    ds.Open();
    source.SetDataSet(&ds);
    ds.EnableControls();
    EXPECT_EQ(model.rowCount(), 20);
    EXPECT_EQ(at(19, 0), u"20"_qs);
}

TEST_F(ModelFixture, AnEditBindingTypesIntoTheFieldOnlyWithAutoEdit)
{
    QLineEdit edit;
    wex::gui::TDBFieldBinding binding(&edit);
    binding.SetFieldName(u"S"_qs);
    binding.SetDataSource(&source);
    EXPECT_EQ(edit.text(), u"row 1"_qs);
    edit.setText(u"typed"_qs);
    emit edit.textEdited(u"typed"_qs);
    EXPECT_EQ(ds.State(), dsEdit);
    binding.UpdateRecord();
    EXPECT_EQ(ds.FieldByName(u"S"_qs)->AsString(), u"typed"_qs);
    ds.Cancel();
    EXPECT_EQ(edit.text(), u"row 1"_qs);
    source.SetAutoEdit(false);
    edit.setText(u"again"_qs);
    emit edit.textEdited(u"again"_qs);
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(edit.text(), u"row 1"_qs);
}

// A value shown from the record starts at its beginning, also in an edit too narrow for it.
TEST_F(ModelFixture, AShownValueStartsAtItsBeginning)
{
    QLineEdit edit;
    edit.resize(30, 20);
    wex::gui::TDBFieldBinding binding(&edit);
    binding.SetFieldName(u"S"_qs);
    binding.SetDataSource(&source);
    ASSERT_EQ(edit.text(), u"row 1"_qs);
    EXPECT_EQ(edit.cursorPosition(), 0);
    ds.Next();
    ASSERT_EQ(edit.text(), u"row 2"_qs);
    EXPECT_EQ(edit.cursorPosition(), 0);
}

// A binding made the child of its edit goes with the edit, when only the edit's QObject part is
// left; one deleted on its own no longer watches the edit: neither writes into the record.
TEST_F(ModelFixture, ABindingGoesWithItsEditOrAloneWithoutWritingTheRecord)
{
    auto *owner = new QLineEdit;
    auto *child = new wex::gui::TDBFieldBinding(owner, owner);
    child->SetFieldName(u"S"_qs);
    child->SetDataSource(&source);
    ASSERT_EQ(owner->text(), u"row 1"_qs);
    owner->setText(u"not typed"_qs);
    delete owner;
    ds.Next();
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(ds.FieldByName(u"S"_qs)->AsString(), u"row 2"_qs);

    QLineEdit edit;
    auto *alone = new wex::gui::TDBFieldBinding(&edit);
    alone->SetFieldName(u"S"_qs);
    alone->SetDataSource(&source);
    edit.setText(u"typed"_qs);
    emit edit.textEdited(u"typed"_qs);
    ASSERT_EQ(ds.State(), dsEdit);
    delete alone;
    QFocusEvent out(QEvent::FocusOut);
    QCoreApplication::sendEvent(&edit, &out);
    EXPECT_EQ(ds.FieldByName(u"S"_qs)->AsString(), u"row 2"_qs);
    ds.Cancel();
}
