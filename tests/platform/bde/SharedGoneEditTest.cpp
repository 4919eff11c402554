// An edit of a record another user deletes meanwhile: its post is refused "Record/Key deleted."
// naming the file, on Paradox and on dBase (also where deleted records are shown), and a
// Refresh after that refusal says the record is gone, ends the edit and shows the table as it
// is now: nothing of the typing is written, and what the user then sees is where the cursor
// stands. Two processes, each step held until the other has acted.
#include "SharedPeople.h"
#include "platform/bde/EngineError.h"
#include "platform/bde/Table.h"
#include "platform/bde/dbase/DbfTable.h"
#include "platform/bde/paradox/ParadoxTable.h"
#include "support/OtherUser.h"
#include "support/TestSupport.h"

#include <QFileInfo>

#include <string>

#include <gtest/gtest.h>

using namespace bde;
using namespace db;
using testsupport::OtherUser;
using testsupport::TempDir;

using sharedpeople::attempt;
using sharedpeople::fileRecords;
using sharedpeople::makePeople;
using sharedpeople::Other;
using sharedpeople::otherStep;
using sharedpeople::Refusal;
using sharedpeople::UserA;

namespace
{

struct GoneCase {
    const char *name;
    const char *table;
    bool keyed;
    bool window;      // a grid's window of rows, else a script's one record
    bool showDeleted; // dBase: deleted records shown, as the main window starts
};
void PrintTo(const GoneCase &c, std::ostream *os)
{
    *os << c.name;
}

class EditOfARecordAnotherUserDeletes : public ::testing::TestWithParam<GoneCase>
{
};

bool isDbase(const GoneCase &c)
{
    return QString::fromLatin1(c.table).endsWith(QStringLiteral(".DBF"));
}

// B's step: Bob (ID 20) deleted.
QString deleteBob(const QString &path, bool dbase)
{
    if (!dbase)
        return otherStep(path, Other::DeletesIt);
    auto t = dbase::openTable(path);
    for (qint64 r = 1; r <= t->recordCount(); ++r) {
        t->readRecord(r);
        if (t->value(0).toInt() == 20) {
            t->setDeleted(r, true);
            t->flush();
            return QString();
        }
    }
    return QStringLiteral("Bob not found");
}

// A dBase file's record r as stored, deleted ones too: "* 20 Bob" for a deleted one.
std::string storedRecord(const QString &path, qint64 r)
{
    auto t = dbase::openTable(path, {.readOnly = true});
    t->readRecord(r);
    return QStringLiteral("%1%2 %3")
        .arg(t->isDeleted() ? QStringLiteral("* ") : QString())
        .arg(t->value(0).toInt())
        .arg(t->value(1).toString())
        .toStdString();
}

} // namespace

// A types into Bob; B deletes Bob; A posts, then presses Refresh.
TEST_P(EditOfARecordAnotherUserDeletes, IsRefusedAndRefreshEndsTheEditOnTheTableAsItIsNow)
{
    const GoneCase c = GetParam();
    const bool dbf = isDbase(c);
    TempDir dir;
    const QString path = makePeople(dir, c.keyed, QString::fromLatin1(c.table));
    const QString file = QFileInfo(path).fileName();
    OtherUser b([&](int) { return deleteBob(path, dbf); });

    UserA a(dir, c.window, QString::fromLatin1(c.table));
    if (c.showDeleted)
        a.t.SetShowDeleted(true);
    ASSERT_TRUE(a.t.Locate(QStringLiteral("ID"), Variant(20), 0));
    ASSERT_EQ(a.name(), "Bob");
    a.t.Edit();
    a.t.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Typed"));
    ASSERT_EQ(b.run(1).toStdString(), "");

    const Refusal post = attempt([&] { a.t.Post(); });
    EXPECT_EQ(post.code, dbierr::RECNOTFOUND) << post.message.toStdString();
    EXPECT_TRUE(post.message.startsWith(QStringLiteral("Record/Key deleted."))) << post.message.toStdString();
    EXPECT_TRUE(post.message.contains(file)) << post.message.toStdString();
    EXPECT_EQ(a.t.State(), dsEdit); // the typing stays until the user decides

    const Refusal refresh = attempt([&] { a.t.Refresh(); });
    EXPECT_EQ(refresh.code, dbierr::RECNOTFOUND) << refresh.message.toStdString();
    EXPECT_TRUE(refresh.message.startsWith(QStringLiteral("Record/Key deleted."))) << refresh.message.toStdString();
    EXPECT_TRUE(refresh.message.contains(file)) << refresh.message.toStdString();
    EXPECT_EQ(a.t.State(), dsBrowse);
    EXPECT_FALSE(a.t.Modified());
    // nothing of the typing is written
    if (dbf)
        EXPECT_EQ(storedRecord(path, 2), "* 20 Bob");
    EXPECT_EQ(fileRecords(path, dbf), "10 Ann Oslo, 30 Cid Bonn");

    // shown: Bob as deleted where deleted records show, else the record after its place
    if (c.showDeleted) {
        EXPECT_EQ(a.id(), 20);
        EXPECT_EQ(a.name(), "Bob");
        a.t.Next();
    }
    ASSERT_EQ(a.id(), 30);
    ASSERT_EQ(a.name(), "Cid");
    // the cursor stands where the user looks: an edit goes to that record
    a.t.Edit();
    a.t.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Cyd"));
    const Refusal again = attempt([&] { a.t.Post(); });
    EXPECT_EQ(again.code, 0) << again.message.toStdString();
    a.t.Close();
    EXPECT_EQ(fileRecords(path, dbf), "10 Ann Oslo, 30 Cyd Bonn");
    if (dbf)
        EXPECT_EQ(storedRecord(path, 2), "* 20 Bob");
}

INSTANTIATE_TEST_SUITE_P(
    Shared, EditOfARecordAnotherUserDeletes,
    ::testing::Values(GoneCase{"ParadoxKeyed", "PEOPLE.DB", true, false, false},
                      GoneCase{"ParadoxKeyedInGrid", "PEOPLE.DB", true, true, false},
                      GoneCase{"ParadoxNoKey", "PEOPLE.DB", false, false, false},
                      GoneCase{"ParadoxNoKeyInGrid", "PEOPLE.DB", false, true, false},
                      GoneCase{"DbaseShowingDeleted", "PEOPLE.DBF", false, false, true},
                      GoneCase{"DbaseShowingDeletedInGrid", "PEOPLE.DBF", false, true, true},
                      GoneCase{"DbaseHidingDeleted", "PEOPLE.DBF", false, false, false},
                      GoneCase{"DbaseHidingDeletedInGrid", "PEOPLE.DBF", false, true, false}),
    [](const ::testing::TestParamInfo<GoneCase> &i) { return std::string(i.param.name); });
