// Damaged dBase companions (a mutated .MDX, a cut or zeroed .DBT): an edit and an append through
// the table either go through or are refused, and a refused one leaves the table as it was; no
// write changes or hides another record.
#include "DbaseIdTable.h"
#include "platform/bde/EngineError.h"
#include "platform/bde/Table.h"
#include "platform/bde/dbase/DbfTable.h"
#include "support/TestSupport.h"

#include <QFile>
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
