// Search and replace over real tables, and the find dialog with its placement rule.
#include "ViewFixtures.h"
#include "platform/bde/SharedPeople.h"
#include "support/OtherUser.h"
#include "support/TestSupport.h"
#include "platform/gui/ModalRunner.h"
#include "views/DBFindDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <gtest/gtest.h>

using namespace viewtest;
using namespace db;

namespace
{

// Holds a table in a folder of its own with a search attached to it. Members are destroyed from
// the last to the first: the search goes before its data source, that before the table, and the
// folder last, when no table has its file open any more. Keep the members in this order.
struct SearchFixture : ::testing::Test {
    testsupport::TempDir dir;
    std::unique_ptr<bde::TTable> table;
    TDataSource source;
    TDBSearchReplaceRec search;

    // Has to run before anything else in a test, since table is null until then. The field index
    // is taken from the open table, because a field's position is known only there; it falls on
    // NAME unless the test names another field.
    void open(const QList<Row> &rows, const QString &field = u"NAME"_qs)
    {
        table = openDbf(makeDbf(dir, rows));
        source.SetDataSet(table.get());
        search.SetDatasource(&source);
        search.SetFieldIndex(table->FieldByName(field)->Index());
    }
    QString code() { return table->FieldByName(u"CODE"_qs)->AsString(); }
    // Reads the field from first to last record in the table's current order and leaves the cursor
    // at the end. A test that goes on from the current record must place it again afterwards.
    QStringList column(const QString &name)
    {
        QStringList out;
        table->First();
        while (!table->Eof()) {
            out << table->FieldByName(name)->AsString();
            table->Next();
        }
        return out;
    }
};

// Record n gets the code "Rn" and the quantity n. The braces evaluate from left to right, so ++i
// is done before double(i) reads it: the first row is R1 with 1.0.
QList<Row> names(const QStringList &list)
{
    QList<Row> rows;
    int i = 0;
    for (const QString &n : list)
        rows.append({u"R%1"_qs.arg(++i), n, false, double(i), QString()});
    return rows;
}

} // namespace

TEST_F(SearchFixture, FindsFromTheStartPointInEachDirection)
{
    open(names({u"alpha"_qs, u"Beta"_qs, u"gamma beta"_qs, u"delta"_qs, u"BETA"_qs}));
    // Puts the cursor on R5, so that finding R2 next proves the start at the first record. The
    // search begins with all records and First set, without the test setting them.
    table->Last();
    search.SetFindText(u"beta"_qs);
    // All records, First set: from the first record, whatever the current one.
    EXPECT_TRUE(search.FindNext());
    EXPECT_EQ(code(), u"R2"_qs);
    // First no longer holds after a hit, so this call goes on behind R2 and finds "gamma beta",
    // where the text is only part of the field.
    EXPECT_TRUE(search.FindNext());
    EXPECT_EQ(code(), u"R3"_qs);
    // Whole field and case.
    search.SetWholeField(true);
    // From R3 onwards "delta" does not match and "BETA" equals the whole field while case is
    // ignored.
    EXPECT_TRUE(search.FindNext());
    EXPECT_EQ(code(), u"R5"_qs);
    search.SetCaseCheck(true);
    search.SetFindText(u"Beta"_qs);
    search.SetSearchDir(sdirBack);
    // Sets First again by hand, as the hits before have used it up.
    search.SetFirst(true);
    EXPECT_TRUE(search.FindNext()); // backwards from R5 itself, which is BETA
    // With case and whole field checked, BETA in R5 and "gamma beta" in R3 are passed over and R2
    // is left.
    EXPECT_EQ(code(), u"R2"_qs);
    // Backwards with First starts at the current record, not at the last one.
    search.SetFirst(true);
    table->First();
    EXPECT_FALSE(search.FindNext());
    EXPECT_EQ(code(), u"R1"_qs);
}

// A search without case finds the records QString's own case-insensitive search finds, in
// texts of the Latin-1 range and beyond it.
TEST_F(SearchFixture, WithoutCaseFindsWhatTheStringSearchFinds)
{
    const QStringList texts = {u"Stra\u00dfe"_qs, u"STRASSE"_qs, u"\u0152uvre"_qs,   u"\u00ffes"_qs,
                               u"\u0178es"_qs,   u"\u00c6\u00d8\u00c5"_qs, u"na\u00efve"_qs,   u"\u00b5m"_qs,
                               u"caf\u00e9"_qs,   u"abc"_qs,     u"x\u20acy ABC"_qs, u""_qs};
    open(names(texts));
    // The expected hits come from the texts as read back from the table and not from the literals,
    // so a character that the file's character set changes does not upset the comparison.
    const QStringList stored = column(u"NAME"_qs);
    const QStringList finds = {u"strasse"_qs, u"\u00df"_qs, u"\u0153U"_qs,  u"\u0178"_qs, u"\u00ff"_qs,
                               u"\u00e6\u00f8\u00e5"_qs, u"NA\u00cfVE"_qs, u"\u039c"_qs, u"\u00b5"_qs,
                               u"CAF\u00c9"_qs, u"abcd"_qs, u"BC"_qs, u"\u20acY"_qs, u"e"_qs};
    for (const QString &find : finds) {
        SCOPED_TRACE(find.toStdString());
        QStringList expected, found;
        // Position i holds record R(i+1), as names() numbers them from 1.
        for (int i = 0; i < stored.size(); ++i)
            if (stored[i].contains(find, Qt::CaseInsensitive))
                expected << u"R%1"_qs.arg(i + 1);
        search.SetFindText(find);
        search.SetFirst(true);
        // The size check ends the loop if the search keeps finding records: with 12 texts it stops
        // at 13 entries, which still fails the comparison below instead of hanging.
        while (search.FindNext() && found.size() <= stored.size())
            found << code();
        EXPECT_EQ(found.join(u','), expected.join(u','));
    }
    // a text with the sign beyond Latin-1 is found as QString finds it
    EXPECT_TRUE(stored.contains(u"x\u20acy ABC"_qs));
}

TEST_F(SearchFixture, NotFoundReturnsToTheStartOrRestartsWhenTheHookSaysSo)
{
    open(names({u"one"_qs, u"two"_qs, u"three"_qs}));
    search.SetFindText(u"one"_qs);
    search.SetSearchDir(sdirForward);
    table->Next(); // on "two"
    // The search starts at the current record "two", so going forward it does not meet "one" and
    // has to ask.
    search.SetFirst(false);
    int asked = 0;
    // Agrees to go on at the first question and declines at later ones. After agreeing, the search
    // restarts from the beginning and finds R1.
    search.OnNotFound = [&](TDBSearchReplaceRec *, bool &cont) { cont = ++asked == 1; };
    EXPECT_TRUE(search.FindNext());
    EXPECT_EQ(code(), u"R1"_qs);
    EXPECT_EQ(asked, 1);
    search.SetFindText(u"none"_qs);
    table->Next();
    // Starts the counter at 1, so the next question makes it 2 and the hook declines.
    asked = 1;
    EXPECT_FALSE(search.FindNext());
    EXPECT_EQ(code(), u"R2"_qs); // back where it started
    // An empty text asks nothing.
    search.SetFindText(QString());
    asked = 0;
    int found = 0;
    search.OnFindNext = [&](TDBSearchReplaceRec *) { ++found; };
    EXPECT_FALSE(search.FindNext());
    // Neither hook may run for an empty text: the call returns false before any searching.
    EXPECT_EQ(asked + found, 0);
}

// On a shared Paradox table another user inserts or deletes before the record the search
// started on while the user reads "not found": the search goes back to that record, not to the
// one that has its number now.
TEST(SharedTableSearch, NotFoundReturnsToTheRecordItStartedOnWhereAnotherUsersWriteMovedIt)
{
    using sharedpeople::Other;
    // The other user's write changes how many records lie before the starting one. With a key the
    // record can be found by its key; without one there is only its content to go by, so both
    // kinds of table are tried.
    const struct {
        bool keyed;
        Other other;
    } cases[] = {{true, Other::AppendsBefore}, {true, Other::DeletesBefore}, {false, Other::DeletesBefore}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.keyed ? "keyed, " : "without a key, ") +
                     (c.other == Other::AppendsBefore ? "an insert before" : "a delete before"));
        testsupport::TempDir dir;
        const QString path = sharedpeople::makePeople(dir, c.keyed);
        // Prepares the other user's write; it takes place when run() is called, inside the hook
        // below.
        testsupport::OtherUser other([&](int) { return sharedpeople::otherStep(path, c.other); });
        bde::TTable table;
        TDataSource source;
        source.SetDataSet(&table);
        table.SetDatabaseName(dir.path());
        table.SetTableName(u"PEOPLE.DB"_qs);
        table.Open();
        TDBSearchReplaceRec search;
        search.SetDatasource(&source);
        search.SetFieldIndex(table.FieldByName(u"NAME"_qs)->Index());
        // Starts on ID 20, the record "Bob". Zed is not in the table, so the search runs to its
        // end.
        ASSERT_TRUE(table.Locate(u"ID"_qs, Variant(20), 0));
        search.SetFindText(u"Zed"_qs);
        search.SetSearchDir(sdirForward);
        search.SetFirst(false);
        // Begins with a text that is not empty, so the check for an empty answer also fails if the
        // hook was never called.
        QString otherSaid = u"not asked"_qs;
        search.OnNotFound = [&](TDBSearchReplaceRec *, bool &cont) {
            // The write falls between the failed search and the return to the starting record. By
            // then the record has another number, and going back by number would land on a
            // neighbour.
            otherSaid = other.run(1);
            cont = false;
        };
        EXPECT_FALSE(search.FindNext());
        EXPECT_EQ(otherSaid, QString());
        EXPECT_EQ(table.FieldByName(u"NAME"_qs)->AsString(), u"Bob"_qs);
        EXPECT_EQ(table.FieldByName(u"ID"_qs)->AsInteger(), 20);
    }
}

// A shared Paradox table without a key tells its records by their bytes: records equal byte for
// byte, or equal to what another became, are each replaced once all the same.
TEST(SharedTableSearch, ReplaceAllReplacesEachRecordOnceWhateverItHolds)
{
    // In the second case the first record turns from "abc" into "abcabc" and then equals the
    // second one as it still stands. Taking them for the same record would skip the second or
    // replace the first again. The second holds "abc" twice and becomes "abcabcabcabc", 12
    // characters of the 20 the field has.
    const struct {
        const char *name;
        QStringList texts;
        QString find, replace;
        QStringList want;
    } cases[] = {
        {"two records equal byte for byte",
         {u"abc"_qs, u"abc"_qs, u"zzz"_qs, u"abc"_qs},
         u"abc"_qs,
         u"xyz"_qs,
         {u"xyz"_qs, u"xyz"_qs, u"zzz"_qs, u"xyz"_qs}},
        {"a record equal to what the one before became",
         {u"abc"_qs, u"abcabc"_qs, u"zzz"_qs, u"abc"_qs},
         u"abc"_qs,
         u"abcabc"_qs,
         {u"abcabc"_qs, u"abcabcabcabc"_qs, u"zzz"_qs, u"abcabc"_qs}},
    };
    // The first two records share ID 1, so with equal texts they are equal in every field; the
    // other two differ by ID.
    const int ids[] = {1, 1, 2, 3};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        {
            // The block destroys the table that wrote the records before the search opens the same
            // file through another one.
            bde::TTable t;
            t.SetDatabaseName(dir.path());
            t.SetTableName(u"CODES.DB"_qs);
            t.FieldDefs().Add(u"ID"_qs, ftInteger);
            t.FieldDefs().Add(u"TEXT"_qs, ftString, 20);
            t.CreateTable();
            t.Open();
            for (int i = 0; i < 4; ++i) {
                t.Append();
                t.FieldByName(u"ID"_qs)->SetAsInteger(ids[i]);
                t.FieldByName(u"TEXT"_qs)->SetAsString(c.texts[i]);
                t.Post();
            }
        }
        bde::TTable table;
        TDataSource source;
        source.SetDataSet(&table);
        table.SetDatabaseName(dir.path());
        table.SetTableName(u"CODES.DB"_qs);
        table.Open();
        TDBSearchReplaceRec search;
        search.SetDatasource(&source);
        search.SetFieldIndex(table.FieldByName(u"TEXT"_qs)->Index());
        search.SetFindText(c.find);
        search.SetReplaceText(c.replace);
        int asked = 0;
        // Counts the records offered for replacing and leaves the last argument alone, so each
        // replacement goes ahead. Three of the four hold the text; "zzz" is not offered.
        search.BeforeReplace = [&](TDBSearchReplaceRec *, const QString &, const QString &, bool &) { ++asked; };
        search.ReplaceAll();
        EXPECT_EQ(asked, 3);
        // Closes and opens the table again, so the texts compared are read afresh and not taken
        // from what the replacing table still holds.
        table.Close();
        table.Open();
        QStringList texts;
        for (table.First(); !table.Eof(); table.Next())
            texts << table.FieldByName(u"TEXT"_qs)->AsString();
        EXPECT_EQ(texts.join(u", "_qs).toStdString(), c.want.join(u", "_qs).toStdString());
    }
}

TEST_F(SearchFixture, NewTextReplacesEveryOccurrenceOnce)
{
    open(names({u"x and x"_qs, u"aBc ABC abc"_qs}));
    // NewText works out the result for the current record without writing it: three cases use the
    // same second record and each starts from its original text. "x" to "xx" gives "xx and xx", so
    // inserted text is not searched again. With whole field set, the replacement alone is the
    // result.
    struct Case {
        QString find, replace;
        bool caseCheck, whole;
        QString expect;
    } cases[] = {
        {u"x"_qs, u"xx"_qs, false, false, u"xx and xx"_qs},
        {u"b"_qs, u"-"_qs, false, false, u"a-c A-C a-c"_qs},
        {u"b"_qs, u"-"_qs, true, false, u"aBc ABC a-c"_qs},
        {u"ABC"_qs, u"z"_qs, false, true, u"z"_qs},
    };
    for (const Case &c : cases) {
        table->First();
        // Cases that look for "x" use the first record, the others the second.
        if (!c.find.startsWith(u'x'))
            table->Next();
        search.SetFindText(c.find);
        search.SetReplaceText(c.replace);
        search.SetCaseCheck(c.caseCheck);
        search.SetWholeField(c.whole);
        EXPECT_EQ(search.NewText(), c.expect) << c.find.toStdString();
    }
}

TEST_F(SearchFixture, ReplaceAllVisitsEachRecordOnceAlsoWhenItMovesInTheOrder)
{
    testsupport::TempDir d2;
    open(names({u"Name a"_qs, u"Name b"_qs, u"Other"_qs, u"Name c"_qs}));
    table->Close();
    table->Open();
    // The search runs in the order of the field it changes, so each replacement moves the record
    // it is standing on.
    table->AddIndex(u"NAME"_qs, u"NAME"_qs, 0);
    table->SetIndexName(u"NAME"_qs);
    table->First();
    search.SetFindText(u"Name"_qs);
    // The new text still contains the search text, so a record met a second time at the end would
    // be replaced again. "Name a" has to end as "Zname Name a" with one question asked.
    search.SetReplaceText(u"Zname Name"_qs); // moves each changed record to the end of the order
    int asked = 0;
    search.BeforeReplace = [&](TDBSearchReplaceRec *, const QString &, const QString &, bool &) { ++asked; };
    search.ReplaceAll();
    EXPECT_EQ(asked, 3);
    // No edit may be left open after the last record.
    EXPECT_EQ(table->State(), dsBrowse);
    // Returns to the natural order, so the result is compared with the rows in the order they were
    // written and not in that of the index.
    table->SetIndexName(QString());
    EXPECT_EQ(column(u"NAME"_qs),
              (QStringList{u"Zname Name a"_qs, u"Zname Name b"_qs, u"Other"_qs, u"Zname Name c"_qs}));
}

TEST_F(SearchFixture, ReplaceAllStopsWhenTheHookSaysSoAndKeepsThatRecord)
{
    open(names({u"aa"_qs, u"ab"_qs, u"ac"_qs}));
    search.SetFindText(u"a"_qs);
    search.SetReplaceText(u"x"_qs);
    int asked = 0;
    // The hook gets the old and new text before anything is written. Refusing through can keeps
    // "ab" as it is, and clearing the continue flag ends the run, so "ac" is not offered.
    search.BeforeReplace = [&](TDBSearchReplaceRec *s, const QString &old, const QString &nt, bool &can) {
        if (++asked == 2) {
            EXPECT_EQ(old, u"ab"_qs);
            EXPECT_EQ(nt, u"xb"_qs);
            can = false;
            s->SetReplaceAllContinue(false);
        }
    };
    search.ReplaceAll();
    EXPECT_EQ(asked, 2);
    // The record replaced before the stop keeps its new text: stopping does not take back "xx".
    EXPECT_EQ(column(u"NAME"_qs), (QStringList{u"xx"_qs, u"ab"_qs, u"ac"_qs}));
}

TEST_F(SearchFixture, ReplacingANumberWritesItsOwnTextNotItsDisplayFormat)
{
    QList<Row> rows = names({u"a"_qs});
    rows[0].qty = 1234.5;
    open(rows, u"QTY"_qs);
    TField *qty = table->FieldByName(u"QTY"_qs);
    qty->SetDisplayFormat(u"#,##0.00"_qs);
    // Makes sure the two texts differ; otherwise the test could not tell which of them was used.
    // The display format adds a thousands separator and a second decimal.
    ASSERT_NE(qty->DisplayText(), qty->Text());
    search.SetFindText(u"2"_qs);
    search.SetReplaceText(u"3"_qs);
    // Acts on the current record without a search first and posts the change itself, which the
    // browse state below confirms. 1234.5 with "2" replaced by "3" is 1334.5.
    search.Replace();
    EXPECT_EQ(table->State(), dsBrowse);
    EXPECT_DOUBLE_EQ(qty->AsFloat(), 1334.5);
}

// The rules are tried in the order above, right, below, left. Above means the bottom of the
// rectangle less 125: the dialog's height of 100, a gap of 5 and the 20 passed as last argument.
// In the second case 370 - 125 = 245.
TEST(FindDialogPlacement, MovesOffTheRectangleByTheFirstRuleThatFits)
{
    const QSize screen(1000, 800);
    struct Case {
        QRect d, r;
        QPoint expect;
    } cases[] = {
        {{100, 300, 200, 100}, {500, 500, 50, 20}, {100, 300}},          // apart: stays
        {{100, 300, 200, 100}, {150, 350, 50, 20}, {100, 370 - 125}},    // above it
        {{100, 300, 200, 100}, {300, 400, 50, 20}, {100, 420 - 125}},    // a corner on the edge counts
        {{100, 50, 200, 100}, {150, 10, 50, 100}, {200 + 5, 50}},        // no room above: to its right
        {{100, 50, 200, 100}, {150, 10, 840, 100}, {100, 110 + 5}},      // below
        {{300, 50, 200, 700}, {350, 60, 640, 100}, {350 - 200 - 5, 50}}, // to its left
    };
    for (const Case &c : cases)
        EXPECT_EQ(TDBFindDialog::PlaceOutOfRect(c.d, c.r, screen, 20).topLeft(), c.expect)
            << c.r.x() << "," << c.r.y();
}

TEST_F(SearchFixture, DialogEditsRunsAndGivesTheHooksBack)
{
    open(names({u"one"_qs, u"two"_qs, u"three"_qs}));
    int found = 0;
    // The dialog takes over the search's hooks while it is attached. This one still has to be
    // called then, and has to be back in place after the dialog is gone.
    search.OnFound = [&](TDBSearchReplaceRec *) { ++found; };
    search.SetFindText(u"t"_qs);
    {
        TDBFindDialog dialog;
        dialog.SetReplaceMode(false);
        dialog.SetDBSearchRec(&search);
        // isVisibleTo tells whether the box would show with its dialog; isVisible would be false
        // for everything before show().
        EXPECT_FALSE(dialog.ReplaceBox->isVisibleTo(&dialog));
        EXPECT_FALSE(dialog.ReplaceAllBtn->isVisibleTo(&dialog));
        EXPECT_EQ(dialog.FindBox->text(), u"t"_qs);
        EXPECT_EQ(dialog.FieldsBox->currentText(), u"NAME"_qs);
        EXPECT_EQ(dialog.FindBox->maxLength(), 30);
        dialog.show();
        // F3 searches from the dialog. "one" has no "t", so the first hit is R2, reported both to
        // the test's hook and in the status bar.
        QTest::keyClick(&dialog, Qt::Key_F3);
        EXPECT_EQ(code(), u"R2"_qs);
        EXPECT_EQ(found, 1);
        EXPECT_TRUE(dialog.StatusBar->currentMessage().contains(u"two"_qs));
        dialog.FieldsBox->setCurrentIndex(0);
        EXPECT_EQ(search.FieldIndex(), 0);
        // Choosing another field starts the search over, so First is set again although the hit
        // before had cleared it.
        EXPECT_TRUE(search.First());
        testsupport::keepRender(dialog, u"wexviews-find"_qs);
    }
    // Run after the dialog is destroyed: a hook still pointing into it would be called on a dead
    // object here.
    search.SetFindText(u"zz"_qs);
    search.FindNext();
    EXPECT_EQ(found, 1);
    ASSERT_TRUE(search.OnFound);

    // Replace all through the modal dialog closes it with OK.
    search.SetFieldIndex(1);
    search.SetFindText(u"o"_qs);
    search.SetReplaceText(u"0"_qs);
    // The script runs while the dialog is modal inside ShowDBFindDialog. Clicking the button ends
    // the dialog, and the result it set is handed on.
    wex::gui::ScopedModalScript script([&](QDialog &d) -> std::optional<int> {
        // The global pointer leads to the dialog while it shows and is null again after the call.
        // The cast below depends on this being the find dialog.
        EXPECT_EQ(&d, DBFindDialog);
        auto &fd = static_cast<TDBFindDialog &>(d);
        EXPECT_TRUE(fd.ReplaceAllBtn->isVisibleTo(&fd));
        testsupport::keepRender(fd, u"wexviews-replace"_qs);
        fd.ReplaceAllBtn->click();
        return d.result();
    });
    ShowDBFindDialog(true, &search);
    EXPECT_EQ(DBFindDialog, nullptr);
    EXPECT_EQ(script.runs(), 1);
    EXPECT_EQ(column(u"NAME"_qs), (QStringList{u"0ne"_qs, u"tw0"_qs, u"three"_qs}));
}
