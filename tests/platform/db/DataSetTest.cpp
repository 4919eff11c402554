/*
 * Drives an in-memory dataset through its whole working cycle and compares the state, cursor,
 * event order, stored rows and error texts with fixed expectations. Most tests build a closed set
 * of parts, open it, act on it through the general TDataSet calls and then look at the rows the
 * memory source really holds. Later tests hang a TDataSource and data links on the dataset, so
 * that the window of buffered records a grid would show can be checked too. The last groups count
 * how often the source is read, with controls disabled or with rows that change behind the
 * dataset's back. Many tables of cases run on one dataset without a reset, so the order of their
 * entries matters.
 */
#include "MemDataSet.h"
#include "platform/db/DataSource.h"

#include <gtest/gtest.h>

using namespace db;

namespace
{

// Parts: name (string), qty (integer).
std::unique_ptr<MemDataSet> makeParts(int n = 5)
{
    // The dataset is handed back closed, so a test can still add a column, attach handlers or link
    // a source before it calls Open.
    auto ds = std::make_unique<MemDataSet>();
    ds->AddField(QStringLiteral("NAME"), ftString, 20);
    ds->AddField(QStringLiteral("QTY"), ftInteger);
    // Tests depend on these spellings: Bolt is a prefix of Bolt M8, which separates partial from
    // exact matches, and the mixed case separates case-sensitive from case-insensitive ones.
    const char *names[] = {"Bolt", "nut", "Screw", "washer", "Bolt M8", "Pin", "Rivet"};
    // Row i gets QTY i + 1, so a record's QTY equals its record number until something is edited.
    // For example, Bolt M8 is record 5 with QTY 5. The names start again after seven rows.
    for (int i = 0; i < n; ++i)
        ds->AddRow({Variant(QString::fromLatin1(names[i % 7])), Variant(i + 1)});
    return ds;
}

// Records the events a dataset fires, in order.
struct EventLog {
    QStringList log;
    // Replaces whatever handlers were set in these slots. A test that attaches after Open
    // therefore sees no opening events in its log.
    void attach(TDataSet &ds)
    {
        // A factory for handlers: the outer lambda takes the event name, and the returned one
        // appends it to this log. Keeping the bare pointer works because the names passed in are
        // string literals, which live as long as the program.
        auto rec = [this](const char *n) { return [this, n](TDataSet *) { log << QString::fromLatin1(n); }; };
        ds.BeforeOpen = rec("BeforeOpen");
        ds.AfterOpen = rec("AfterOpen");
        ds.BeforeClose = rec("BeforeClose");
        ds.AfterClose = rec("AfterClose");
        ds.BeforeInsert = rec("BeforeInsert");
        ds.AfterInsert = rec("AfterInsert");
        ds.BeforeEdit = rec("BeforeEdit");
        ds.AfterEdit = rec("AfterEdit");
        ds.BeforePost = rec("BeforePost");
        ds.AfterPost = rec("AfterPost");
        ds.BeforeCancel = rec("BeforeCancel");
        ds.AfterCancel = rec("AfterCancel");
        ds.BeforeDelete = rec("BeforeDelete");
        ds.AfterDelete = rec("AfterDelete");
        ds.BeforeScroll = rec("BeforeScroll");
        ds.AfterScroll = rec("AfterScroll");
        ds.BeforeRefresh = rec("BeforeRefresh");
        ds.AfterRefresh = rec("AfterRefresh");
        ds.OnNewRecord = rec("OnNewRecord");
    }
    // Reading also empties the log, so each comparison covers just the events since the previous
    // call. Tests call it without using the result to drop events they don't care about.
    QString take()
    {
        const QString s = log.join(QLatin1Char(','));
        log.clear();
        return s;
    }
};

// Scans from the first record to the end and therefore moves the cursor: afterwards the dataset
// stands at its end, and a caller that needs its old position must go back itself. An active
// filter limits the result, and no matching record gives an empty string.
QString names(TDataSet &ds)
{
    QStringList out;
    ds.First();
    // Eof must not be set merely by arriving on the last record. It comes from the Next after it;
    // otherwise the last name would be missing from the list.
    while (!ds.Eof()) {
        out << ds.FieldByName(QStringLiteral("NAME"))->AsString();
        ds.Next();
    }
    return out.join(QLatin1Char(','));
}

} // namespace

TEST(DataSetStates, OpenCloseAndEventOrder)
{
    auto ds = makeParts(3);
    EventLog ev;
    ev.attach(*ds);
    // Attaching the log before Open is what lets the opening events be checked. Their order ends
    // with a scroll, because opening lands on record 1.
    EXPECT_EQ(ds->State(), dsInactive);
    ds->Open();
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(ev.take(), QStringLiteral("BeforeOpen,AfterOpen,AfterScroll"));
    EXPECT_TRUE(ds->Bof());
    EXPECT_FALSE(ds->Eof());
    EXPECT_EQ(ds->FieldCount(), 2);
    ds->Close();
    EXPECT_EQ(ev.take(), QStringLiteral("BeforeClose,AfterClose"));
    // Field objects exist while the dataset is open and go away with Close, so a TField pointer
    // must not be kept across it.
    EXPECT_EQ(ds->FieldCount(), 0);
    EXPECT_TRUE(ds->IsEmpty());
}

TEST(DataSetStates, EmptyDataSetOpensAtBothEnds)
{
    auto ds = makeParts(0);
    EventLog ev;
    ev.attach(*ds);
    ds->Open();
    EXPECT_EQ(ev.take(), QStringLiteral("BeforeOpen,AfterOpen")); // no scroll on an empty dataset
    EXPECT_TRUE(ds->Bof());
    EXPECT_TRUE(ds->Eof());
    EXPECT_TRUE(ds->IsEmpty());
    // The fields exist even without a record, and reading one gives null instead of an error.
    EXPECT_TRUE(ds->FieldByName(QStringLiteral("NAME"))->IsNull());
    // A plain EXPECT_THROW would not look at the text, so the error is caught by hand here. FAIL
    // covers the case where Delete returns normally.
    try {
        ds->Delete();
        FAIL();
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Mem1: Cannot perform this operation on an empty dataset"));
    }
}

TEST(DataSetNavigation, MovesAndFlags)
{
    auto ds = makeParts(5);
    ds->Open();
    // The steps share one cursor, so each expected record follows from the step before. From
    // record 1, next gives 2 and moveby 2 gives 4; moveby 10 then stops at 5, having moved just 1,
    // and sets Eof. Another next moves 0, prior returns to 4 and clears Eof, and moveby -10 stops
    // at 1 after -3.
    struct Step {
        const char *op;
        int arg;
        int expectRecNo;
        bool bof, eof;
        int moved;
    } steps[] = {
        {"next", 0, 2, false, false, 1},   {"moveby", 2, 4, false, false, 2},
        {"moveby", 10, 5, false, true, 1}, {"next", 0, 5, false, true, 0},
        {"prior", 0, 4, false, false, -1}, {"moveby", -10, 1, true, false, -3},
        {"last", 0, 5, false, true, 0},    {"first", 0, 1, true, false, 0},
    };
    for (const Step &s : steps) {
        int moved = 0;
        const QString op = QString::fromLatin1(s.op);
        if (op == QLatin1String("next")) {
            // The distance is worked out from the record numbers, so a Next at the end, which
            // stays on record 5, counts as 0. For last and first the distance is not measured and
            // stays at 0, which is what their table rows expect.
            const int before = ds->RecNo();
            ds->Next();
            moved = ds->RecNo() - before;
        } else if (op == QLatin1String("prior")) {
            const int before = ds->RecNo();
            ds->Prior();
            moved = ds->RecNo() - before;
        } else if (op == QLatin1String("moveby")) {
            moved = ds->MoveBy(s.arg);
        } else if (op == QLatin1String("last")) {
            ds->Last();
        } else {
            ds->First();
        }
        SCOPED_TRACE(s.op);
        EXPECT_EQ(ds->RecNo(), s.expectRecNo);
        EXPECT_EQ(ds->Bof(), s.bof);
        EXPECT_EQ(ds->Eof(), s.eof);
        EXPECT_EQ(moved, s.moved);
    }
}

TEST(DataSetEditing, EditPostCancelAndEvents)
{
    auto ds = makeParts(3);
    ds->Open();
    EventLog ev;
    ev.attach(*ds);
    ds->Next();
    // Throws away the scroll events of the Next above, leaving the log to the edit alone.
    ev.take();
    ds->Edit();
    EXPECT_EQ(ds->State(), dsEdit);
    // Entering edit state is no change in itself; Modified turns true with the first assignment to
    // a field.
    EXPECT_FALSE(ds->Modified());
    ds->FieldByName(QStringLiteral("QTY"))->SetAsInteger(42);
    EXPECT_TRUE(ds->Modified());
    ds->Post();
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(ev.take(), QStringLiteral("BeforeEdit,AfterEdit,BeforePost,AfterPost"));
    // Rows() counts from 0 and RecNo from 1, so record 2 is Rows()[1], and values[1] is QTY.
    // Reading the stored row shows that Post reached the source and did not just change the
    // buffer.
    EXPECT_EQ(ds->Rows()[1].values[1].toInt(), 42);
    EXPECT_EQ(ds->RecNo(), 2);

    ds->Edit();
    ds->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("changed"));
    ds->Cancel();
    EXPECT_EQ(ev.take(), QStringLiteral("BeforeEdit,AfterEdit,BeforeCancel,AfterCancel"));
    // After Cancel both places are checked: the field shows the old value again, and the stored
    // row never received the new one.
    EXPECT_EQ(ds->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("nut"));
    EXPECT_EQ(ds->Rows()[1].values[0].toString(), QStringLiteral("nut"));
}

TEST(DataSetEditing, ScrollingPostsAPendingEditAndUnchangedEditIsCancelled)
{
    auto ds = makeParts(3);
    ds->Open();
    ds->Edit();
    ds->FieldByName(QStringLiteral("QTY"))->SetValue(7);
    // Leaving a modified record posts it first, so the 7 ends up in row 1 without an explicit Post
    // and postCount goes to 1.
    ds->Next();
    EXPECT_EQ(ds->Rows()[0].values[1].toInt(), 7);
    EXPECT_EQ(ds->postCount, 1);
    // Record 2 enters edit state with nothing assigned. Moving away has to end that state without
    // a write, so postCount stays at 1.
    ds->Edit();
    ds->Next(); // nothing changed: no post
    EXPECT_EQ(ds->postCount, 1);
    EXPECT_EQ(ds->State(), dsBrowse);
}

TEST(DataSetEditing, InsertAppendAndNewRecordDefaults)
{
    auto ds = makeParts(3);
    ds->Open();
    // Runs inside Insert and Append, once the blank record exists, and fills in its defaults.
    ds->OnNewRecord = [](TDataSet *d) { d->FieldByName(QStringLiteral("QTY"))->SetAsInteger(99); };
    ds->Next(); // on "nut"
    ds->Insert();
    EXPECT_EQ(ds->State(), dsInsert);
    EXPECT_FALSE(ds->Modified()); // defaults of OnNewRecord do not count as changes
    EXPECT_EQ(ds->FieldByName(QStringLiteral("QTY"))->AsInteger(), 99);
    // A record that has not been posted has no place in the order yet, which is reported as -1.
    EXPECT_EQ(ds->RecNo(), -1);
    ds->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("new"));
    ds->Post();
    EXPECT_EQ(ds->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("new"));
    // Insert puts the row before the record that was current, so the new row lands between Bolt
    // and nut. The name is checked before this call because names() moves the cursor away from the
    // posted row.
    EXPECT_EQ(names(*ds), QStringLiteral("Bolt,new,nut,Screw"));

    ds->Append();
    ds->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("last"));
    ds->Post();
    EXPECT_EQ(ds->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("last"));
    EXPECT_EQ(names(*ds), QStringLiteral("Bolt,new,nut,Screw,last"));

    // Cancelling an insert in front of the first record must come back to Bolt and leave the row
    // count at the 5 reached by the two posts.
    ds->First();
    ds->Insert();
    ds->Cancel();
    EXPECT_EQ(ds->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Bolt"));
    EXPECT_EQ(ds->Rows().size(), 5u);
}

TEST(DataSetEditing, EditOfEmptyDataSetInserts)
{
    auto ds = makeParts(0);
    ds->Open();
    // There is no record to edit, so Edit starts an insert instead, and the Post then stores the
    // first row.
    ds->Edit();
    EXPECT_EQ(ds->State(), dsInsert);
    ds->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("x"));
    ds->Post();
    EXPECT_FALSE(ds->IsEmpty());
    EXPECT_EQ(ds->Rows().size(), 1u);
}

TEST(DataSetEditing, DeleteMovesToNextAndFiresEvents)
{
    auto ds = makeParts(3);
    ds->Open();
    EventLog ev;
    ev.attach(*ds);
    ds->Next();
    ev.take();
    ds->Delete();
    // The scroll events sit inside the delete pair: BeforeScroll comes after BeforeDelete, and
    // AfterScroll closes the sequence once the neighbouring record has become current.
    EXPECT_EQ(ev.take(), QStringLiteral("BeforeDelete,BeforeScroll,AfterDelete,AfterScroll"));
    EXPECT_EQ(ds->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Screw"));
    ds->Delete(); // the last one: the dataset shows the one before
    EXPECT_EQ(ds->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Bolt"));
    // Deleting the only remaining record leaves an empty dataset that is at both ends, just like
    // one opened without rows.
    ds->Delete();
    EXPECT_TRUE(ds->IsEmpty());
    EXPECT_TRUE(ds->Eof() && ds->Bof());
}

TEST(DataSetEditing, FieldRulesRaiseWithTheClassLibraryTexts)
{
    auto ds = makeParts(1);
    // The last argument makes the field required, which the later Post with a cleared CODE depends
    // on.
    ds->AddField(QStringLiteral("CODE"), ftString, 5, true);
    // The row was built with two values, so the value for the new column has to be added by hand
    // before Open.
    ds->Rows()[0].values.push_back(Variant(QStringLiteral("A")));
    ds->Open();
    // The lookup ignores case: qty finds the field QTY, and the error texts below show the name as
    // it was defined.
    TField *qty = ds->FieldByName(QStringLiteral("qty"));
    // The cases build on each other's state and must stay in this order. The first needs browse
    // state; the third enters edit state and leaves it open; the Post in the fourth fails and so
    // stays there; the fifth needs that state, so that the read-only field is what raises the
    // error.
    struct Case {
        std::function<void()> op;
        const char *text;
    } cases[] = {
        {[&] { qty->SetAsInteger(1); }, "Mem1: Dataset not in edit or insert mode"},
        {[&] { ds->FieldByName(QStringLiteral("NOPE")); }, "Mem1: Field 'NOPE' not found"},
        {[&] {
             ds->Edit();
             qty->SetAsString(QStringLiteral("12x"));
         },
         "'12x' is not a valid integer value"},
        {[&] {
             ds->FieldByName(QStringLiteral("CODE"))->Clear();
             ds->Post();
         },
         "Mem1: Field 'CODE' must have a value"},
        {[&] {
             qty->SetReadOnly(true);
             qty->SetAsInteger(3);
         },
         "Mem1: Field 'QTY' cannot be modified"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        try {
            c.op();
            ADD_FAILURE() << "no error";
        } catch (const EDatabaseError &e) {
            EXPECT_EQ(e.Message(), QString::fromLatin1(c.text));
        }
    }
    // Ends the edit that the cases left open, with CODE still cleared, so that the Edit below
    // begins from browse state and meets the read-only check.
    ds->Cancel();
    ds->readOnly = true;
    try {
        ds->Edit();
        FAIL();
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Mem1: Cannot modify a read-only dataset"));
    }
}

TEST(DataSetEditing, PostErrorActions)
{
    // Covers what each action does with a failed post: daFail lets the database error through,
    // daAbort replaces it with EAbort, and daRetry posts again. The handler runs once in each
    // case, because the retry no longer fails.
    struct Case {
        TDataAction action;
        bool expectAbort, expectRaise;
        int expectCalls;
    } cases[] = {{daFail, false, true, 1}, {daAbort, true, false, 1}, {daRetry, false, false, 1}};
    for (const Case &c : cases) {
        auto ds = makeParts(2);
        ds->Open();
        int calls = 0;
        // The action is passed by reference, and the value left in it decides how Post goes on
        // after the handler returns.
        ds->OnPostError = [&](TDataSet *d, EDatabaseError &e, TDataAction &a) {
            EXPECT_EQ(e.Message(), QStringLiteral("disk full"));
            ++calls;
            a = c.action;
            // Without clearing the failure text first, the second attempt would fail as the first
            // did.
            if (c.action == daRetry)
                static_cast<MemDataSet *>(d)->failPost.clear(); // the retry succeeds
        };
        ds->failPost = QStringLiteral("disk full");
        ds->Edit();
        ds->FieldByName(QStringLiteral("QTY"))->SetValue(5);
        bool aborted = false, raised = false;
        try {
            ds->Post();
        } catch (const EAbort &) {
            aborted = true;
        } catch (const EDatabaseError &) {
            raised = true;
        }
        EXPECT_EQ(aborted, c.expectAbort);
        EXPECT_EQ(raised, c.expectRaise);
        EXPECT_EQ(calls, c.expectCalls);
        // A post that fails or is aborted leaves the dataset in edit state with its changes, so
        // the user can correct them or cancel. A successful retry ends in browse state.
        EXPECT_EQ(ds->State(), c.action == daRetry ? dsBrowse : dsEdit);
    }
}

TEST(DataSetEditing, ASourcesOwnPostErrorReachesTheHandler)
{
    // Here the source raises an error that is not an EDatabaseError. The handler still receives an
    // EDatabaseError carrying the same text, but daFail lets the source's own exception continue,
    // which the order of the catch blocks checks.
    struct Case {
        TDataAction action;
        bool expectAbort, expectSourceError;
    } cases[] = {{daFail, false, true}, {daAbort, true, false}};
    for (const Case &c : cases) {
        auto ds = makeParts(2);
        ds->Open();
        QString seen;
        ds->OnPostError = [&](TDataSet *, EDatabaseError &e, TDataAction &a) {
            seen = e.Message();
            a = c.action;
        };
        ds->failPost = QStringLiteral("constraint failed");
        ds->failPostAsSourceError = true;
        ds->Edit();
        ds->FieldByName(QStringLiteral("QTY"))->SetValue(5);
        bool aborted = false, sourceError = false;
        try {
            ds->Post();
        } catch (const EAbort &) {
            aborted = true;
        } catch (const EDatabaseError &) {
            ADD_FAILURE() << "the source's error keeps its own kind";
        } catch (const rtl::Exception &) {
            sourceError = true;
        }
        EXPECT_EQ(seen, QStringLiteral("constraint failed"));
        EXPECT_EQ(aborted, c.expectAbort);
        EXPECT_EQ(sourceError, c.expectSourceError);
        EXPECT_EQ(ds->State(), dsEdit);
    }
    // without a handler it goes on unchanged
    auto ds = makeParts(1);
    ds->Open();
    ds->failPost = QStringLiteral("constraint failed");
    ds->failPostAsSourceError = true;
    // No field is assigned, yet an explicit Post still goes to the source and fails there. That
    // differs from scrolling away, which cancels an unchanged edit.
    ds->Edit();
    EXPECT_THROW(ds->Post(), rtl::Exception);
}

TEST(DataSetBookmarks, GetGotoCompareAndInvalid)
{
    auto ds = makeParts(5);
    ds->Open();
    // Two steps from record 1 lead to record 3, Screw, which is the row the first bookmark stands
    // for.
    ds->MoveBy(2);
    const TBookmark b3 = ds->GetBookmark();
    ds->Last();
    const TBookmark b5 = ds->GetBookmark();
    ds->GotoBookmark(b3);
    EXPECT_EQ(ds->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Screw"));
    // The comparison follows the order of the records: it is negative when the first bookmark lies
    // before the second, and 0 for the same record.
    EXPECT_LT(ds->CompareBookmarks(b3, b5), 0);
    EXPECT_EQ(ds->CompareBookmarks(b3, b3), 0);
    EXPECT_TRUE(ds->BookmarkValid(b3));
    ds->Delete();
    // FreeBookmark empties the variable it is given, and b3 is const, so a copy is used. Going to
    // the bookmark of a deleted record raises an error instead of landing on a neighbour.
    TBookmark gone = b3;
    EXPECT_THROW(ds->GotoBookmark(gone), EDatabaseError);
    ds->FreeBookmark(gone);
    EXPECT_TRUE(gone.isEmpty());
    ds->Insert();
    EXPECT_TRUE(ds->GetBookmark().isEmpty()); // a new record has none
    ds->Cancel();
}

TEST(DataSetLocate, OptionsAndPosition)
{
    auto ds = makeParts(6);
    ds->Open();
    // Starts on record 2, so that finding something does not depend on beginning at the first
    // record.
    ds->Next();
    // The name is that of the current record after the call; a miss must leave the cursor where
    // the previous case put it, so the failing search for screw stays on Screw. The search is not
    // limited to what follows the cursor: bo is looked for from record 5 and finds Bolt in record
    // 1. The blank at the end of one key rules out plain Bolt, field names are separated by
    // semicolons, and the text 4 matches the integer 4.
    struct Case {
        const char *fields;
        VariantList values;
        TLocateOptions opt;
        bool found;
        const char *name;
    } cases[] = {
        {"NAME", {Variant("Screw")}, 0, true, "Screw"},
        {"NAME", {Variant("screw")}, 0, false, "Screw"},
        {"NAME", {Variant("screw")}, loCaseInsensitive, true, "Screw"},
        {"NAME", {Variant("Bolt ")}, loPartialKey, true, "Bolt M8"},
        {"NAME", {Variant("bo")}, loPartialKey | loCaseInsensitive, true, "Bolt"},
        {"NAME;QTY", {Variant("Bolt"), Variant(5)}, loPartialKey, true, "Bolt M8"},
        {"QTY", {Variant("4")}, 0, true, "washer"},
        {"QTY", {Variant(77)}, 0, false, "washer"},
        {"NAME", {Variant::Null()}, 0, false, "washer"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fields);
        EXPECT_EQ(ds->Locate(QString::fromLatin1(c.fields), c.values, c.opt), c.found);
        EXPECT_EQ(ds->FieldByName(QStringLiteral("NAME"))->AsString(), QString::fromLatin1(c.name));
    }
}

TEST(DataSetFilter, ExpressionAndHandler)
{
    auto ds = makeParts(7);
    ds->Open();
    // A star at the end of a text makes it a prefix match. With foNoPartialCompare the star is an
    // ordinary character, and no name contains one, so nothing is left. In the combined filter the
    // bracket keeps QTY 1, 2 and 7, and NOT then removes nut, leaving Bolt and Rivet.
    struct Case {
        const char *filter;
        TFilterOptions opt;
        const char *expect;
    } cases[] = {
        {"QTY > 4", 0, "Bolt M8,Pin,Rivet"},
        {"NAME = 'Bolt*'", 0, "Bolt,Bolt M8"},
        {"NAME = 'bolt*'", foCaseInsensitive, "Bolt,Bolt M8"},
        {"NAME = 'Bolt*'", foNoPartialCompare, ""},
        {"(QTY < 3 OR QTY = 7) AND NOT NAME = 'nut'", 0, "Bolt,Rivet"},
        {"NAME <> 'Pin' AND QTY >= 5", 0, "Bolt M8,Rivet"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.filter);
        // Filtering is switched off while options and text change, so the old text is never
        // applied with the new options.
        ds->SetFiltered(false);
        ds->SetFilterOptions(c.opt);
        ds->SetFilter(QString::fromLatin1(c.filter));
        ds->SetFiltered(true);
        EXPECT_EQ(names(*ds), QString::fromLatin1(c.expect));
    }
    // The text is empty but filtering is still on, so the handler alone decides. It reads the
    // fields of the record under test and keeps the even quantities 2, 4 and 6.
    ds->SetFilter(QString());
    ds->SetOnFilterRecord([](TDataSet *d, bool &accept) {
        accept = d->FieldByName(QStringLiteral("QTY"))->AsInteger() % 2 == 0;
    });
    EXPECT_EQ(names(*ds), QStringLiteral("nut,washer,Pin"));
    ds->SetFiltered(false);
    EXPECT_EQ(names(*ds), QStringLiteral("Bolt,nut,Screw,washer,Bolt M8,Pin,Rivet"));
    // The text is parsed when it is set, so an incomplete expression raises an error even with
    // filtering switched off.
    EXPECT_THROW(ds->SetFilter(QStringLiteral("QTY >")), EDatabaseError);
}

TEST(DataSetFilter, DeepNestingIsRefusedAndLongChainsWork)
{
    auto ds = makeParts(7);
    ds->Open();
    // Turns success into an empty string and failure into the error text, so both outcomes can be
    // compared in one expression.
    auto messageOf = [&](const QString &filter) -> QString {
        try {
            ds->SetFilter(filter);
        } catch (const EDatabaseError &e) {
            return e.Message();
        }
        return QString();
    };
    const int limit = TDataSet::kMaxFilterDepth;
    // At the limit the filter works; one deeper, and far deeper, is a clear error, not a crash.
    ds->SetFiltered(true);
    EXPECT_EQ(messageOf(QString(QStringLiteral("(")).repeated(limit) + QStringLiteral("QTY > 4") +
                        QString(QStringLiteral(")")).repeated(limit)),
              QString());
    EXPECT_EQ(names(*ds), QStringLiteral("Bolt M8,Pin,Rivet"));
    // The expected rows rest on the limit being even: an odd number of NOTs, limit - 1, turns QTY
    // > 4 into its opposite and keeps quantities 1 to 4. With an odd limit the NOTs would cancel
    // out, and the expectation would have to change.
    EXPECT_EQ(messageOf(QStringLiteral("NOT ").repeated(limit - 1) + QStringLiteral("QTY > 4")), QString());
    EXPECT_EQ(names(*ds), QStringLiteral("Bolt,nut,Screw,washer"));
    // The second text is nothing but opening brackets. It has to report the depth before the
    // missing rest, which means the parser counts levels on the way down.
    for (const QString &deep : {QString(QStringLiteral("(")).repeated(limit + 1) + QStringLiteral("QTY > 4") +
                                    QString(QStringLiteral(")")).repeated(limit + 1),
                                QString(QStringLiteral("(")).repeated(100000),
                                QStringLiteral("NOT ").repeated(100000) + QStringLiteral("QTY > 4")}) {
        const QString m = messageOf(deep);
        EXPECT_TRUE(m.contains(QStringLiteral("nested more than %1 levels").arg(limit))) << m.left(120).toStdString();
        // The filters run to hundreds of thousands of characters, so the message must not quote
        // them in full.
        EXPECT_LT(m.size(), 400);
    }
    // A long generated OR list is one level, however many terms it has.
    QStringList terms;
    // These terms ask for quantities from 100 to 100099, while the parts have 1 to 7. The last
    // term alone can match, so Pin shows that the whole chain was evaluated.
    for (int i = 0; i < 100000; ++i)
        terms << QStringLiteral("QTY = %1").arg(100 + i);
    terms << QStringLiteral("NAME = 'Pin'");
    EXPECT_EQ(messageOf(terms.join(QStringLiteral(" OR "))), QString());
    EXPECT_EQ(names(*ds), QStringLiteral("Pin"));
    ds->SetFilter(QString());
}

TEST(DataSetEvents, HandlersCopyToAnotherDataSet)
{
    auto a = makeParts(2);
    auto b = makeParts(2);
    QStringList seen;
    a->BeforePost = [&](TDataSet *d) { seen << d->FieldByName(QStringLiteral("NAME"))->AsString(); };
    a->BeforeRefresh = [&](TDataSet *) { seen << QStringLiteral("refresh"); };
    TDataSetEvents copy = a->Events();
    // Clears the handler in the copy alone; the events of the first dataset keep theirs. The
    // expected list thus has one entry, from the post, and nothing from Refresh.
    copy.BeforeRefresh = nullptr; // the wrapper does not take this one over
    b->SetEvents(copy);
    b->Open();
    b->Edit();
    // The copied handler gets the dataset that fired it, so it reads the name from b, which stands
    // on its first record, Bolt.
    b->FieldByName(QStringLiteral("QTY"))->SetValue(3);
    b->Post();
    b->Refresh();
    EXPECT_EQ(seen, QStringList{QStringLiteral("Bolt")});
}

namespace
{
// Counts the notifications a link receives. The overrides do not pass the call on to TDataLink.
struct CountingLink : TDataLink {
    int changes = 0, scrolls = 0, editing = 0, active = 0;
    void DataSetChanged() override { ++changes; }
    void DataSetScrolled(int) override { ++scrolls; }
    void EditingChanged() override { ++editing; }
    void ActiveChanged() override { ++active; }
};
} // namespace

TEST(DataSourceLinks, NotificationsDisableCountAndAutoEdit)
{
    auto ds = makeParts(5);
    TDataSource src;
    CountingLink link;
    link.SetDataSource(&src);
    int states = 0;
    src.OnStateChange = [&](TDataSource *) { ++states; };
    src.SetDataSet(ds.get());
    ds->Open();
    EXPECT_TRUE(link.Active());
    EXPECT_EQ(src.State(), dsBrowse);
    // Opening has already notified the link, so the counters start again from zero for the part
    // with controls disabled.
    link.scrolls = link.changes = 0;

    // The calls nest: two disables need two enables, and the first enable must not let anything
    // through.
    ds->DisableControls();
    ds->DisableControls();
    ds->Next();
    ds->Next();
    ds->EnableControls();
    EXPECT_EQ(link.scrolls + link.changes, 0); // still disabled once
    ds->EnableControls();
    EXPECT_EQ(link.scrolls, 0);
    EXPECT_EQ(link.changes, 1); // one change when the count reaches zero

    // With AutoEdit off, Edit on the source does nothing and raises no error. Switched on, the
    // link's Edit puts the dataset into edit state and reports success.
    src.SetAutoEdit(false);
    src.Edit();
    EXPECT_EQ(ds->State(), dsBrowse);
    src.SetAutoEdit(true);
    EXPECT_TRUE(link.Edit());
    EXPECT_EQ(ds->State(), dsEdit);
    EXPECT_TRUE(link.Editing());
    ds->Cancel();
    EXPECT_FALSE(link.Editing());
    // One notification for entering edit state and one for leaving it through Cancel.
    EXPECT_EQ(link.editing, 2);
    const int before = states;
    ds->Close();
    EXPECT_GT(states, before);
    EXPECT_FALSE(link.Active());
}

TEST(DataSourceLinks, AFieldLinkFindsItsFieldAgainAfterAReopenWithControlsDisabled)
{
    auto ds = makeParts(3);
    TDataSource src;
    src.SetDataSet(ds.get());
    TFieldDataLink link;
    link.SetDataSource(&src);
    // The name is set while the dataset is still closed; the link looks up the field object when
    // the dataset opens.
    link.SetFieldName(QStringLiteral("QTY"));
    ds->Open();
    ASSERT_EQ(link.Field(), ds->FindField(QStringLiteral("QTY")));
    QStringList shown;
    // Notes the text at each data change, or a dash while the link has no field, so the last entry
    // is what a control would show at the end.
    link.OnDataChange = [&] { shown << (link.Field() ? link.Field()->AsString() : QStringLiteral("-")); };

    // a reopen with a field more before it: the link's field object is gone
    ds->DisableControls();
    ds->Close();
    ds->AddField(QStringLiteral("NOTE"), ftString, 10);
    // The stored rows need a value for the new column before the dataset opens again.
    for (auto &r : ds->Rows())
        r.values.push_back(Variant(QStringLiteral("n")));
    ds->Open();
    ds->Next();
    // The link learns of the close, the reopen and the move together at this point. It must look
    // its field up by name again; the old pointer no longer leads to a field of the open dataset.
    // Record 2 then gives the text 2.
    ds->EnableControls();
    EXPECT_EQ(link.Field(), ds->FindField(QStringLiteral("QTY")));
    // Has to stop the test on failure, since last() may not be called on an empty list.
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.last(), QStringLiteral("2"));
}

TEST(DataSourceLinks, BufferWindowFollowsTheLink)
{
    auto ds = makeParts(7);
    TDataSource src;
    TDataLink grid;
    // The link asks for three buffered records, so the dataset keeps a window of that size over
    // its seven rows.
    grid.SetBufferCount(3);
    grid.SetDataSource(&src);
    src.SetDataSet(ds.get());
    ds->Open();
    EXPECT_EQ(grid.RecordCount(), 3);
    EXPECT_EQ(grid.ActiveRecord(), 0);
    // Moving from record 1 to record 5 shifts the window to records 3 to 5, with the current one
    // at index 2.
    ds->MoveBy(4); // the window scrolls, the active row stays at the bottom
    EXPECT_EQ(grid.ActiveRecord(), 2);
    EXPECT_EQ(ds->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Bolt M8"));
    // Rows of the window read through the active record.
    QStringList rows;
    // SetActiveRecord redirects field access to another row of the window without moving the
    // cursor. The old index must be put back, or later reads would come from the wrong row.
    const int old = ds->ActiveRecord();
    for (int i = 0; i < grid.RecordCount(); ++i) {
        grid.SetActiveRecord(i);
        rows << ds->FieldByName(QStringLiteral("NAME"))->AsString();
    }
    grid.SetActiveRecord(old);
    EXPECT_EQ(rows.join(QLatin1Char(',')), QStringLiteral("Screw,washer,Bolt M8"));
    // From record 5 the first two steps stay inside the window, reaching index 0 on record 3. The
    // third shifts the window up by one, so record 2 is current and the index stays 0.
    ds->Prior();
    ds->Prior();
    ds->Prior();
    EXPECT_EQ(grid.ActiveRecord(), 0);
    EXPECT_EQ(ds->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("nut"));
    ds->Last();
    EXPECT_EQ(grid.ActiveRecord(), 2);
    ds->Edit();
    ds->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("end"));
    ds->Post();
    EXPECT_EQ(ds->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("end"));
    EXPECT_EQ(grid.RecordCount(), 3);
}

TEST(DataSourceLinks, WindowStaysConsistentThroughInsertCancelAndDelete)
{
    auto ds = makeParts(6);
    TDataSource src;
    TDataLink grid;
    grid.SetBufferCount(3);
    grid.SetDataSource(&src);
    src.SetDataSet(ds.get());
    ds->Open();
    // Gives the names in the window, then an at sign and the active index. The active row is set
    // back before the index is printed, so the call leaves the dataset as it was.
    auto rows = [&] {
        QStringList out;
        const int old = ds->ActiveRecord();
        for (int i = 0; i < grid.RecordCount(); ++i) {
            grid.SetActiveRecord(i);
            out << ds->FieldByName(QStringLiteral("NAME"))->AsString();
        }
        grid.SetActiveRecord(old);
        return out.join(QLatin1Char(',')) + QStringLiteral("@%1").arg(grid.ActiveRecord());
    };
    EXPECT_EQ(rows(), QStringLiteral("Bolt,nut,Screw@0"));
    ds->Next();
    ds->Insert(); // the new row takes the active place, the last drops out
    EXPECT_EQ(rows(), QStringLiteral("Bolt,,nut@1"));
    // The row that had dropped out must be fetched again, and nut stays at index 1, where the
    // insert began.
    ds->Cancel();
    EXPECT_EQ(rows(), QStringLiteral("Bolt,nut,Screw@1"));
    ds->Last();
    EXPECT_EQ(rows(), QStringLiteral("washer,Bolt M8,Pin@2"));
    // Pin was the last record, so nothing below can fill the gap. The window takes in Screw from
    // above, and the active row stays at the bottom.
    ds->Delete();
    EXPECT_EQ(rows(), QStringLiteral("Screw,washer,Bolt M8@2"));
    // At the top the gap closes from below: nut moves up to index 0, and washer comes in as the
    // third row.
    ds->First();
    ds->Delete();
    EXPECT_EQ(rows(), QStringLiteral("nut,Screw,washer@0"));
    ds->Append();
    ds->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("End"));
    ds->Post();
    EXPECT_EQ(rows(), QStringLiteral("washer,Bolt M8,End@2"));
}

// An insert on the window's last row pushes the active record out of the window; cancelling
// the new record (or its OnNewRecord failing) comes back to that record, not the one above it.
TEST(DataSourceLinks, CancelledInsertOnTheLastRowComesBackToItsRecord)
{
    // Both ways of giving up the new record have to end in the same place, so the checks after the
    // branch are shared.
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "OnNewRecord fails" : "Cancel");
        auto ds = makeParts(6);
        TDataSource src;
        TDataLink grid;
        grid.SetBufferCount(3);
        grid.SetDataSource(&src);
        src.SetDataSet(ds.get());
        ds->Open();
        // Record 3 is the bottom row of a window of three, which is the position where an insert
        // pushes it out.
        ds->MoveBy(2);
        ASSERT_EQ(grid.ActiveRecord(), 2);
        if (failing) {
            // The exception comes out of Insert itself, so the dataset has to undo the half-made
            // record before passing it on.
            ds->OnNewRecord = [](TDataSet *) { throw EAbort(); };
            EXPECT_THROW(ds->Insert(), EAbort);
        } else {
            ds->Insert();
            EXPECT_EQ(grid.ActiveRecord(), 2);
            ds->Cancel();
        }
        EXPECT_EQ(ds->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Screw"));
        EXPECT_EQ(grid.ActiveRecord(), 2);
        // Shows that the source's own position was restored too: a Next that started anywhere but
        // Screw would not arrive at washer.
        ds->Next();
        EXPECT_EQ(ds->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("washer"));
    }
}

TEST(DataSetEditing, BeforePostCanDropAnEmptyNewRecordSilently)
{
    auto ds = makeParts(3);
    ds->Open();
    ds->Next();
    // A new record whose fields are all null is cancelled inside the event. EAbort then keeps Post
    // from going on with a record that no longer exists, and the caller gets the exception while
    // the dataset is back in browse state.
    ds->BeforePost = [](TDataSet *d) {
        bool any = false;
        for (int i = 0; i < d->FieldCount(); ++i)
            any = any || !d->Fields()[i]->IsNull();
        if (d->State() == dsInsert && !any) {
            d->Cancel();
            throw EAbort();
        }
    };
    ds->Insert();
    ds->FieldByName(QStringLiteral("NAME"))->Clear(); // touched, still empty
    EXPECT_THROW(ds->Post(), EAbort);
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(ds->Rows().size(), 3u);
    EXPECT_EQ(ds->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("nut"));
    // The counterpart: a single filled field is enough for the handler to let the record pass,
    // which makes the fourth row.
    ds->Insert();
    ds->FieldByName(QStringLiteral("QTY"))->SetAsInteger(1);
    ds->Post();
    EXPECT_EQ(ds->Rows().size(), 4u);
}

// ---------------------------------------------------------------------------------- controls disabled

namespace
{

// Counts the records the source reads.
class ReadCountingDataSet : public MemDataSet
{
public:
    // Counts calls, including those that find no record at either end, so the limits in the tests
    // leave a little room above the number of records.
    int reads = 0;

protected:
    TGetResult GetRecord(TRecordBuffer &buf, TGetMode mode) override
    {
        ++reads;
        return MemDataSet::GetRecord(buf, mode);
    }
};

// A dataset with a grid's window of `rows` records attached.
struct Gridded {
    // Declared before the source and the link that refer to it, so it is destroyed after them.
    ReadCountingDataSet ds;
    TDataSource src;
    TDataLink grid;
    int written = 0;
    Gridded(int records, int rows)
    {
        ds.AddField(QStringLiteral("NAME"), ftString, 20);
        ds.AddField(QStringLiteral("QTY"), ftInteger);
        for (int i = 1; i <= records; ++i)
            ds.AddRow({Variant(QStringLiteral("r%1").arg(i)), Variant(i)});
        // The window size and the links are set before Open, so the first fill already reads the
        // right number of records.
        grid.SetBufferCount(rows);
        grid.SetDataSource(&src);
        src.SetDataSet(&ds);
        ds.Open();
    }
    // The rows the grid shows, the active row, the ends and the state.
    QString shown()
    {
        QStringList out;
        const int old = ds.ActiveRecord();
        for (int i = 0; i < grid.RecordCount(); ++i) {
            grid.SetActiveRecord(i);
            out << ds.FieldByName(QStringLiteral("NAME"))->AsString();
        }
        grid.SetActiveRecord(old);
        return out.join(QLatin1Char(',')) + QStringLiteral(" @%1%2%3 s%4")
                                                .arg(grid.ActiveRecord())
                                                .arg(ds.Bof() ? QStringLiteral(" bof") : QString())
                                                .arg(ds.Eof() ? QStringLiteral(" eof") : QString())
                                                .arg(int(ds.State()));
    }
    // The running number makes each write different, w1 with 1001, then w2 with 1002, and
    // repeatable: two objects that run the same script write the same values. Quantities above
    // 1000 also pass the filter used in the scripts and never equal the 4 that step K looks for.
    void set()
    {
        ++written;
        ds.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("w%1").arg(written));
        ds.FieldByName(QStringLiteral("QTY"))->SetAsInteger(1000 + written);
    }
    // One step of a script (see the test).
    void run(QChar op)
    {
        switch (op.toLatin1()) {
        case 'F': ds.First(); break;
        case 'L': ds.Last(); break;
        case 'n': ds.Next(); break;
        case 'p': ds.Prior(); break;
        case '+': ds.MoveBy(3); break;
        case '-': ds.MoveBy(-3); break;
        case 'A': ds.Append(); set(); ds.Post(); break;
        case 'I': ds.Insert(); set(); ds.Post(); break;
        case 'E': ds.Edit(); set(); ds.Post(); break;
        case 'a': ds.Append(); set(); break;
        case 'i': ds.Insert(); set(); break;
        case 'e': ds.Edit(); set(); break;
        case 'P': ds.Post(); break;
        case 'C': ds.Cancel(); break;
        case 'D':
            // Delete raises an error on an empty dataset, and the scripts with several deletes can
            // empty the one with three records.
            if (!ds.IsEmpty())
                ds.Delete();
            break;
        case 'K': ds.Locate(QStringLiteral("QTY"), Variant(4), 0); break;
        case 'S': mark = ds.GetBookmark(); break;
        case 'G': ds.GotoBookmark(mark); break;
        case 'R': ds.Refresh(); break;
        default: ADD_FAILURE() << "unknown step " << op.toLatin1();
        }
    }
    // Set by step S and used by step G, so a script needs S first.
    TBookmark mark;
};

} // namespace

// Scripts run with controls disabled (before '|') and enabled (after it): the grid shows what
// the same steps show with controls on all the time, when the controls come back and after.
TEST(DataSetControlsDisabled, TheGridShowsTheSameWindowWhenControlsComeBack)
{
    // For example, a|P appends and fills a record with controls disabled, enables them while the
    // insert is still open, and posts with them on. Without a bar the whole script runs before the
    // controls come back.
    const char *scripts[] = {
        "A", "AAAAAAAAAAAA", "LA", "FnA", "FA", "LpppppppA", "FnnnnnnE", "LppppE", "FnnE", "Fnnnnnnnnn",
        "Lppppppppp", "+", "++++", "L-", "L--+", "Fnnnnnnnnnnnnnnnnnnnnp", "Lpppppppppppppppppn", "FnnI", "LpI",
        "FI", "LppppppI", "K", "KnE", "FnnSLG", "LpSFG", "LDDD", "FDDn", "FnnnnnD", "LppppppD", "R", "FnnnR",
        "a", "LppA|", "i", "FnnnnnnnnnI", "Fnnnnnnni", "FnnnnnnnnnnnnnnE", "Fnnnnnnnnnne", "Le", "Fe",
        "a|P", "a|C", "i|P", "Fnnnnnni|C", "Fnnnnnnne|P", "Le|C", "FnnnnnnnnnnnnnnnI|p", "AAAn|nnn",
        "F+++|n", "L|ppppp", "aC", "FnnnnnnniC", "FnnnneC", "LpppppppppDDDD|A", "AEnAIpE|+",
    };
    // With a window of 5, three records never fill it and fourteen make it scroll. The negative
    // count applies a filter that removes quantities 2, 6 and 7, leaving 11 of 14.
    for (const int records : {3, 14, -14}) {
        for (const char *script : scripts) {
            SCOPED_TRACE(std::string(script) + " over " + std::to_string(records));
            // a negative count: that many records, some of them filtered out
            Gridded plain(std::abs(records), 5), quiet(std::abs(records), 5);
            if (records < 0)
                for (Gridded *g : {&plain, &quiet}) {
                    g->ds.SetFilter(QStringLiteral("QTY <> 2 AND QTY <> 6 AND QTY <> 7"));
                    g->ds.SetFiltered(true);
                }
            // a window that is not at the top when the controls go
            for (Gridded *g : {&plain, &quiet})
                g->ds.MoveBy(2), g->ds.MoveBy(1);
            // From here the two objects differ in this one thing, so any difference in what they
            // show comes from the disabled controls.
            quiet.ds.DisableControls();
            const QString steps = QString::fromLatin1(script);
            // Without a bar the index is -1, and the second half of the run is skipped.
            const int cut = steps.indexOf(QLatin1Char('|'));
            const QString before = cut < 0 ? steps : steps.left(cut);
            for (const QChar c : before) {
                plain.run(c);
                quiet.run(c);
            }
            quiet.ds.EnableControls();
            EXPECT_EQ(quiet.shown().toStdString(), plain.shown().toStdString());
            if (cut >= 0) {
                for (const QChar c : steps.mid(cut + 1)) {
                    plain.run(c);
                    quiet.run(c);
                }
                EXPECT_EQ(quiet.shown().toStdString(), plain.shown().toStdString());
            }
            // the stored records are the same
            ASSERT_EQ(quiet.ds.Rows().size(), plain.ds.Rows().size());
            // The sizes were asserted to be equal just before, so one index is valid for both sets
            // of rows.
            for (size_t i = 0; i < plain.ds.Rows().size(); ++i)
                EXPECT_EQ(quiet.ds.Rows()[i].values, plain.ds.Rows()[i].values) << "row " << i;
        }
    }
}

TEST(DataSetControlsDisabled, APostReadsTheRecordNotTheWindow)
{
    Gridded g(300, 50);
    g.ds.Last();
    g.ds.DisableControls();
    // Leaves out the reads made by opening and by moving to the end.
    g.ds.reads = 0;
    for (int i = 0; i < 100; ++i)
        g.run(QLatin1Char('A'));
    EXPECT_LE(g.ds.reads, 300); // a few per record, not the window's fifty
    g.ds.reads = 0;
    for (int i = 0; i < 100; ++i) {
        g.ds.Locate(QStringLiteral("QTY"), Variant(250 + i), 0);
        // The search itself may read many records, so counting starts again after it and the limit
        // of 3 applies to the edit and its post alone.
        g.ds.reads = 0;
        g.run(QLatin1Char('E'));
        EXPECT_LE(g.ds.reads, 3) << "edit " << i;
    }
    // a scan reads each record once
    g.ds.reads = 0;
    g.ds.First();
    while (!g.ds.Eof())
        g.ds.Next();
    // There are now 400 records, the original 300 and 100 appended, with 5 calls to spare for the
    // ends.
    EXPECT_LE(g.ds.reads, 400 + 5);
    g.ds.Last();
    g.ds.reads = 0;
    g.ds.EnableControls();
    // Fifty rows of the window and one read to spare.
    EXPECT_LE(g.ds.reads, 51); // the window is read once, when the controls come back
    // the last fifty records, the active one at the bottom
    const QString shown = g.shown();
    QStringList expected;
    // Record numbers count from 1, hence the i - 1. The appended records 301 to 400 hold w1 to
    // w100. The later edits touch no record above 300, so the bottom row is still w100.
    for (int i = 351; i <= 400; ++i)
        expected << g.ds.Rows()[size_t(i - 1)].values[0].toString();
    EXPECT_EQ(shown, expected.join(QLatin1Char(',')) + QStringLiteral(" @49 eof s1"));
    EXPECT_EQ(expected.last(), QStringLiteral("w100"));
}

namespace
{
// A source whose records another user changes "on disk": the rows it hands out are its own
// copy, and reading a record again brings the stored one.
struct SharedRows : MemDataSet {
    // The entry for a row is found by its id minus 1, so the entries must be in the order in which
    // the rows were added.
    std::vector<std::vector<Variant>> disk; // by row, as another user left them
    int rereads = 0;

protected:
    // Returns true just when the stored copy differed and was taken over. Calls that change
    // nothing still count in rereads.
    bool InternalRefreshRecord(TRecordBuffer &buf) override
    {
        ++rereads;
        // The bookmark holds the row's id as eight bytes, most significant first. It must belong
        // to a stored record, as a new one has an empty bookmark.
        const qint64 id = qFromBigEndian<qint64>(buf.bookmark.constData());
        for (Row &r : rows_)
            if (r.id == id && size_t(id - 1) < disk.size() && r.values != disk[size_t(id - 1)]) {
                // The row and the buffer are both updated: the buffer so that the current record
                // shows the new values now, the row so that a later read returns the same.
                r.values = disk[size_t(id - 1)];
                buf.values = r.values;
                return true;
            }
        return false;
    }
};

// Counts the notices that a record's values changed; scrolling is deliberately left without effect
// here.
struct RecordLink : TDataLink {
    int records = 0;
    void RecordChanged(TField *) override { ++records; }
    void DataSetScrolled(int) override {}
};

std::unique_ptr<SharedRows> sharedParts()
{
    auto ds = std::make_unique<SharedRows>();
    ds->AddField(QStringLiteral("NAME"), ftString, 20);
    ds->AddField(QStringLiteral("QTY"), ftInteger);
    for (int i = 0; i < 5; ++i) {
        ds->AddRow({Variant(QStringLiteral("p%1").arg(i + 1)), Variant(i + 1)});
        // The disk starts as an equal copy, so rereading finds no difference until a test changes
        // an entry.
        ds->disk.push_back(ds->Rows().back().values);
    }
    return ds;
}
} // namespace

TEST(DataSetOtherUsers, AMoveThatControlsShowReadsTheRecordAgain)
{
    auto ds = sharedParts();
    TDataSource src;
    RecordLink link;
    link.SetBufferCount(3);
    link.SetDataSource(&src);
    src.SetDataSet(ds.get());
    ds->Open();
    ds->disk[0][0] = Variant(QStringLiteral("changed"));
    ds->Next();
    // Drops the notices that opening and the first move may have caused, so the single one
    // expected below belongs to Prior.
    link.records = 0;
    ds->Prior(); // row 1 is still in the window: only reading it again shows the change
    EXPECT_EQ(ds->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("changed"));
    EXPECT_EQ(link.records, 1);

    // A scan with controls disabled reads at the source's own speed.
    ds->First();
    // Taken after First, which may itself read a record again while the controls are on.
    const int before = ds->rereads;
    ds->DisableControls();
    while (!ds->Eof())
        ds->Next();
    ds->EnableControls();
    EXPECT_EQ(ds->rereads, before);
}

TEST(DataSetOtherUsers, WithoutControlsOnlyAnEditReadsTheRecordAgain)
{
    auto ds = sharedParts();
    ds->Open();
    ds->Next();
    ds->Prior();
    // No link is attached, so nothing shows the record and both moves get by without a reread.
    EXPECT_EQ(ds->rereads, 0);
    ds->disk[0][1] = Variant(7);
    ds->Edit();
    EXPECT_EQ(ds->rereads, 1);
    EXPECT_EQ(ds->FieldByName(QStringLiteral("QTY"))->AsInteger(), 7); // the edit starts from the disk
    ds->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("mine"));
    ds->Post();
    // The edit touched NAME alone. A QTY of 7 in the stored row shows that Post wrote back the
    // reread record; the values from before would have put the old 1 back.
    EXPECT_EQ(ds->Rows()[0].values[1].toInt(), 7);
    EXPECT_EQ(ds->Rows()[0].values[0].toString(), QStringLiteral("mine"));
}
