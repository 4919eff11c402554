// Damaged dBase companions (a mutated .MDX, a cut or zeroed .DBT): an edit and an append through
// the table either go through or are refused, and a refused one leaves the table as it was; no
// write changes or hides another record.
#include "DbaseIdTable.h"
#include "platform/bde/EngineError.h"
#include "platform/bde/Table.h"
#include "platform/bde/dbase/DbfTable.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>

using namespace bde;
using namespace db;
using testsupport::TempDir;

namespace
{

constexpr int kRecords = 24;

QString noteOf(int i)
{
    return i % 3 == 0 ? QString(40 + i * 37, QLatin1Char(char('a' + i % 26))) : QString();
}

// T.DBF: ID C(6) indexed, NAME C(20), NOTES M.
QString makeTable(const TempDir &dir)
{
    const QString path = dir.file(QStringLiteral("T.DBF"));
    dbaseidtable::create(path);
    auto t = dbase::openTable(path, {.exclusive = true});
    for (int i = 1; i <= kRecords; ++i)
        t->appendRecord({QStringLiteral("K%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("name %1").arg(i),
                         noteOf(i).isEmpty() ? QVariant() : QVariant(noteOf(i))});
    t->flush();
    return path;
}

// Every record as a fresh reader sees it: its bytes, and its memo's text or that it cannot be read.
std::vector<QByteArray> snapshot(const QString &path)
{
    std::vector<QByteArray> out;
    auto t = dbase::openTable(path, {.readOnly = true});
    for (qint64 r = 1; r <= t->recordCount(); ++r) {
        t->readRecord(r);
        QByteArray image = t->recordImage();
        try {
            image += '|' + t->value(2).toString().toUtf8();
        } catch (const EDBEngineError &) {
            image += "|unreadable";
        }
        out.push_back(image);
    }
    return out;
}

struct Mutation {
    const char *name;
    const char *file; // "MDX" or "DBT"
    std::function<void(QByteArray &)> change;
};

// A deterministic run of byte changes past the file's first block.
std::function<void(QByteArray &)> scramble(quint32 seed, int count, int from)
{
    return [=](QByteArray &b) {
        quint32 s = seed;
        for (int i = 0; i < count && b.size() > from; ++i) {
            s = s * 1664525u + 1013904223u;
            const int at = from + int(s % quint32(b.size() - from));
            s = s * 1664525u + 1013904223u;
            b[at] = char(s >> 24);
        }
    };
}

std::vector<Mutation> mutations()
{
    std::vector<Mutation> m;
    for (quint32 seed = 1; seed <= 12; ++seed)
        m.push_back({"mdx scrambled", "MDX", scramble(seed * 7919u, 6, 512)});
    m.push_back({"mdx cut", "MDX", [](QByteArray &b) { b.truncate(b.size() / 2); }});
    m.push_back({"dbt cut in half", "DBT", [](QByteArray &b) { b.truncate(b.size() / 2); }});
    m.push_back({"dbt cut on a block", "DBT", [](QByteArray &b) { b.truncate((b.size() / 2) / 512 * 512); }});
    m.push_back({"dbt header only", "DBT", [](QByteArray &b) { b.truncate(512); }});
    m.push_back({"dbt zeroed", "DBT", [](QByteArray &b) { b.fill('\0'); }});
    m.push_back({"dbt blocks zeroed", "DBT", [](QByteArray &b) { std::fill(b.begin() + 512, b.end(), '\0'); }});
    m.push_back({"dbt next block zeroed", "DBT", [](QByteArray &b) { std::fill(b.begin(), b.begin() + 4, '\0'); }});
    m.push_back({"dbt next block 1", "DBT", [](QByteArray &b) {
                     std::fill(b.begin(), b.begin() + 4, '\0');
                     b[0] = 1;
                 }});
    return m;
}

void mutate(const QString &path, const Mutation &m)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray b = f.readAll();
    m.change(b);
    f.resize(0);
    f.seek(0);
    f.write(b);
}

enum class Road { Edit, Append };

TEST(DbaseHostileFiles, ARefusedWriteLeavesTheTableAsItWasAndNoWriteTouchesAnotherRecord)
{
    int refused = 0, done = 0;
    for (const Mutation &m : mutations()) {
        for (const Road road : {Road::Edit, Road::Append}) {
            for (const bool exclusive : {false, true}) {
                SCOPED_TRACE(std::string(m.name) + (road == Road::Edit ? " edit" : " append") +
                             (exclusive ? " exclusive" : " shared"));
                TempDir dir;
                const QString path = makeTable(dir);
                mutate(dir.file(QString::fromLatin1(m.file) == QStringLiteral("MDX") ? QStringLiteral("T.MDX")
                                                                                        : QStringLiteral("T.DBT")),
                       m);
                std::vector<QByteArray> before;
                try {
                    before = snapshot(path);
                } catch (const EDBEngineError &) {
                    continue; // not opened at all: nothing to write
                }
                constexpr int kEdited = 5;
                bool ok = false;
                QString error;
                try {
                    TTable t;
                    t.SetDatabaseName(dir.path());
                    t.SetTableName(QStringLiteral("T.DBF"));
                    t.SetExclusive(exclusive);
                    t.Open();
                    t.SetIndexName(QStringLiteral("ID"));
                    if (road == Road::Edit) {
                        t.SetIndexName(QString());
                        t.First();
                        t.MoveBy(kEdited - 1);
                        t.Edit();
                        t.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("edited"));
                        t.FieldByName(QStringLiteral("NOTES"))->SetAsString(QStringLiteral("an edited memo"));
                    } else {
                        t.Append();
                        t.FieldByName(QStringLiteral("ID"))->SetAsString(QStringLiteral("NEW"));
                        t.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("appended"));
                        t.FieldByName(QStringLiteral("NOTES"))->SetAsString(QStringLiteral("a new memo"));
                    }
                    t.Post();
                    t.Close();
                    ok = true;
                } catch (const std::exception &e) {
                    error = QString::fromUtf8(e.what());
                }
                std::vector<QByteArray> after;
                try {
                    after = snapshot(path);
                } catch (const EDBEngineError &e) {
                    ADD_FAILURE() << "the table no longer opens: " << e.what();
                    continue;
                }
                if (!ok) {
                    ++refused;
                    // a refusal names its file and leaves the table as it was
                    EXPECT_TRUE(error.contains(dir.path())) << error.toStdString();
                    EXPECT_EQ(after.size(), before.size()) << error.toStdString();
                    for (size_t i = 0; i < std::min(before.size(), after.size()); ++i)
                        EXPECT_EQ(after[i], before[i]) << "record " << i + 1 << " after " << error.toStdString();
                    continue;
                }
                ++done;
                ASSERT_EQ(after.size(), before.size() + (road == Road::Append ? 1 : 0));
                for (size_t i = 0; i < before.size(); ++i)
                    if (road != Road::Edit || i + 1 != kEdited)
                        EXPECT_EQ(after[i], before[i]) << "record " << i + 1 << " was touched";
                const QByteArray written = after[road == Road::Edit ? kEdited - 1 : after.size() - 1];
                EXPECT_TRUE(written.contains(road == Road::Edit ? "an edited memo" : "a new memo"))
                    << written.toStdString();
            }
        }
    }
    EXPECT_GT(done, 0);
    RecordProperty("refused", refused);
}

} // namespace

namespace
{

// T.DBF of the given level: ID C(6), NAME C(20), NOTES M, with a short memo, one of 12,045
// characters over 24 blocks and a 1-character one in the memo file's last block.
const QStringList kCutNotes = {QStringLiteral("first memo"), QString(12045, QLatin1Char('m')), QStringLiteral("x")};

QString makeCutTable(const TempDir &dir, int level)
{
    const QString path = dir.file(QStringLiteral("T.DBF"));
    dbase::createTable(path,
                       {{QStringLiteral("ID"), 'C', 6, 0, dbase::kindOf('C', 6, 0), false},
                        {QStringLiteral("NAME"), 'C', 20, 0, dbase::kindOf('C', 20, 0), false},
                        {QStringLiteral("NOTES"), 'M', 10, 0, dbase::kindOf('M', 10, 0), false}},
                       {}, {.level = level});
    auto t = dbase::openTable(path, {.exclusive = true});
    for (int i = 0; i < kCutNotes.size(); ++i)
        t->appendRecord({QStringLiteral("K%1").arg(i + 1), QStringLiteral("name %1").arg(i + 1), kCutNotes[i]});
    t->flush();
    return path;
}

// Where each memo's bytes end in the memo file (its text and, in a dBase III file, the end mark).
qint64 memoEnd(int level, int i)
{
    const qint64 block = i == 0 ? 1 : i == 1 ? 2 : 26;
    return block * 512 + (level == 3 ? kCutNotes[i].size() + 1 : 8 + kCutNotes[i].size());
}

} // namespace

// A memo file cut short (its header counting blocks it no longer has, or cut inside a memo):
// a memo whose bytes are not all there is an error naming the .DBT, never text; a new memo is
// refused naming the .DBT, read first or not, and the files stay as they were, so the cut memos
// never turn into text padded with zeros. Where every memo is whole (a file that ends unpadded
// after its last memo's end mark) the new memo goes in and every memo reads right.
TEST(DbaseCutMemoFile, AMemoCutShortIsAnErrorAndNoNewMemoWritesPastIt)
{
    struct Cut {
        const char *name;
        qint64 size; // of the memo file: 27 blocks before
    };
    std::vector<Cut> cuts = {{"600 bytes short", 27 * 512 - 600}, {"1,000 bytes short", 27 * 512 - 1000}};
    static const char *into[] = {"1 byte into the last memo",  "2 bytes into the last memo",
                                 "3 bytes into the last memo", "4 bytes into the last memo",
                                 "5 bytes into the last memo", "6 bytes into the last memo",
                                 "7 bytes into the last memo"};
    for (int k = 1; k <= 7; ++k)
        cuts.push_back({into[k - 1], 26 * 512 + k});
    int refused = 0, written = 0;
    for (const int level : {3, 4}) {
        for (const Cut &cut : cuts) {
            for (const bool readFirst : {false, true}) {
                SCOPED_TRACE(std::string("dBase ") + (level == 3 ? "III " : "IV ") + cut.name +
                             (readFirst ? ", read first" : ""));
                TempDir dir;
                const QString path = makeCutTable(dir, level);
                const QString dbt = dir.file(QStringLiteral("T.DBT"));
                ASSERT_EQ(QFileInfo(dbt).size(), 27 * 512);
                ASSERT_TRUE(QFile::resize(dbt, cut.size));
                bool allWhole = true;
                for (int i = 0; i < kCutNotes.size(); ++i)
                    allWhole = allWhole && memoEnd(level, i) <= cut.size;
                // each memo as a fresh reader sees it: its text when whole, else an error naming the file
                auto expectMemos = [&](const char *when) {
                    auto t = dbase::openTable(path, {.readOnly = true});
                    for (int i = 0; i < kCutNotes.size(); ++i) {
                        t->readRecord(i + 1);
                        try {
                            const QString text = t->value(2).toString();
                            EXPECT_TRUE(memoEnd(level, i) <= cut.size && text == kCutNotes[i])
                                << when << ": memo " << i + 1 << " read as " << text.size() << " characters: "
                                << text.left(12).toUtf8().toHex().toStdString();
                        } catch (const EDBEngineError &e) {
                            EXPECT_GT(memoEnd(level, i), cut.size) << when << ": " << e.what();
                            EXPECT_TRUE(e.message().contains(dbt)) << e.what();
                        }
                    }
                };
                expectMemos("before the append");
                const QByteArray dbtBefore = testsupport::readAll(dbt), dbfBefore = testsupport::readAll(path);
                QString error;
                try {
                    TTable t;
                    t.SetDatabaseName(dir.path());
                    t.SetTableName(QStringLiteral("T.DBF"));
                    t.Open();
                    if (readFirst) {
                        try {
                            for (t.First(); !t.Eof(); t.Next())
                                t.FieldByName(QStringLiteral("NOTES"))->AsString();
                        } catch (const EDBEngineError &) {
                            // the damage is found: that is all the reading is for
                        }
                    }
                    t.Append();
                    t.FieldByName(QStringLiteral("ID"))->SetAsString(QStringLiteral("NEW"));
                    t.FieldByName(QStringLiteral("NOTES"))->SetAsString(QStringLiteral("a new memo"));
                    t.Post();
                    t.Close();
                } catch (const std::exception &e) {
                    error = QString::fromUtf8(e.what());
                }
                expectMemos("after the append");
                if (allWhole) {
                    ++written;
                    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
                    auto t = dbase::openTable(path, {.readOnly = true});
                    ASSERT_EQ(t->recordCount(), kCutNotes.size() + 1);
                    t->readRecord(t->recordCount());
                    EXPECT_EQ(t->value(2).toString(), QStringLiteral("a new memo"));
                    continue;
                }
                ++refused;
                EXPECT_TRUE(error.contains(dbt)) << "not refused naming the memo file: " << error.toStdString();
                EXPECT_TRUE(testsupport::readAll(dbt) == dbtBefore) << "the memo file was written";
                EXPECT_TRUE(testsupport::readAll(path) == dbfBefore) << "the table was written";
            }
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(written, 0);
}
