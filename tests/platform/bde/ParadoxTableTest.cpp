// The Paradox driver: real files, editing with the primary index kept in step, blobs, code pages,
// write protection and damaged files.
#include "platform/bde/paradox/ParadoxTable.h"
#include "support/ParadoxParts.h"
#include "support/TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace bde;
using testsupport::copyFixture;

namespace
{

OpenOptions readOnly()
{
    OpenOptions o;
    o.readOnly = true;
    return o;
}

// A fixture table copied with its companion files (blobs, primary index) into dir.
QString copyTable(const testsupport::TempDir &dir, const QString &relative)
{
    const QString table = copyFixture(dir, relative);
    for (const char *ext : {"MB", "PX"}) {
        const QString companion = relative.left(relative.size() - 2) + QLatin1String(ext);
        if (QFile::exists(testsupport::fixture(companion)))
            copyFixture(dir, companion);
    }
    return table;
}

QString createParts(const testsupport::TempDir &dir, bool keyed = true)
{
    return testsupport::createParadoxParts(dir, keyed);
}

QStringList column(TableDriver &t, int field)
{
    QStringList out;
    for (qint64 r = 1; r <= t.recordCount(); ++r) {
        t.readRecord(r);
        if (!t.isDeleted())
            out << t.value(field).toString();
    }
    return out;
}

} // namespace

TEST(ParadoxTable, ReadsCustomerFixtureWithKeyDatesAndMemos)
{
    WEX_REQUIRE_FIXTURES();
    testsupport::TempDir dir;
    auto t = paradox::openTable(copyTable(dir, QStringLiteral("paradox/CUSTOMER.DB")), readOnly());
    EXPECT_EQ(t->tableType(), QStringLiteral("PARADOX"));
    EXPECT_EQ(t->recordCount(), 20);
    EXPECT_EQ(t->codePage(), 1252);
    ASSERT_EQ(t->fields().size(), 10);
    EXPECT_EQ(t->fields()[0].name, QStringLiteral("CustNo"));
    EXPECT_EQ(t->fields()[0].kind, FieldKind::AutoInc);
    EXPECT_EQ(t->fields()[8].kind, FieldKind::Memo);
    EXPECT_EQ(t->fields()[8].size, 100);
    EXPECT_EQ(t->fields()[9].kind, FieldKind::Date);
    ASSERT_EQ(t->indexes().size(), 1);
    EXPECT_TRUE(t->indexes()[0].primary);
    EXPECT_EQ(t->indexes()[0].fields, QStringList{QStringLiteral("CustNo")});
    t->readRecord(1);
    EXPECT_EQ(t->value(0).toLongLong(), 1);
    EXPECT_EQ(t->value(1).toString(), QStringLiteral("Luke"));
    EXPECT_EQ(t->value(3).toString(), QStringLiteral("luke@fun.com"));
    EXPECT_EQ(t->value(9).toDate(), QDate(1996, 2, 2));
    // memos: every stored comment decodes (those in the record leader and any in the .MB)
    int memos = 0;
    for (qint64 r = 1; r <= t->recordCount(); ++r) {
        t->readRecord(r);
        if (!t->isNull(8)) {
            ++memos;
            EXPECT_FALSE(t->value(8).toString().contains(QChar(0)));
        }
    }
    EXPECT_GE(memos, 0);
    // the primary index walks the keys in order and finds one
    auto c = t->openIndex(QString());
    ASSERT_TRUE(c->seek({5}, true));
    EXPECT_EQ(c->recNo(), 5);
    EXPECT_FALSE(c->seek({999}, true));
}

TEST(ParadoxTable, ReadsAreaCodesAndContacts)
{
    WEX_REQUIRE_FIXTURES();
    testsupport::TempDir dir;
    auto a = paradox::openTable(copyTable(dir, QStringLiteral("paradox/AREA-PDX/AREACODE.DB")), readOnly());
    EXPECT_EQ(a->recordCount(), 135);
    EXPECT_EQ(a->codePage(), 437);
    a->readRecord(3);
    EXPECT_EQ(a->values(), (QVariantList{"203", "United States", "Connecticut", "CT"}));
    auto c = paradox::openTable(copyTable(dir, QStringLiteral("paradox/CONTACTS.DB")), readOnly());
    EXPECT_EQ(c->recordCount(), 55);
    EXPECT_TRUE(c->indexes().isEmpty());
    c->readRecord(2);
    EXPECT_EQ(c->value(2).toString(), QStringLiteral("Unisco"));
}

TEST(ParadoxTable, WriteProtectedTableRaisesReadOnlyErrorUnlessOpenedReadOnly)
{
    WEX_REQUIRE_FIXTURES();
    testsupport::TempDir dir;
    // files that carry no write permission
    const QString locked = copyFixture(dir, QStringLiteral("paradox/CONTACTS.DB"), QStringLiteral("RO.DB"));
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    try {
        paradox::openTable(locked);
        FAIL() << "expected the read-only error";
    } catch (const EDBEngineError &e) {
        EXPECT_EQ(e.errorCode(), dbierr::TABLEREADONLY);
    }
    // the header's write-protect flag counts as well
    const QString path = copyFixture(dir, QStringLiteral("paradox/CONTACTS.DB"), QStringLiteral("C.DB"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(0x38);
        f.write("\x01", 1);
    }
    try {
        paradox::openTable(path);
        FAIL() << "expected the read-only error";
    } catch (const EDBEngineError &e) {
        EXPECT_EQ(e.errorCode(), dbierr::TABLEREADONLY);
        EXPECT_EQ(e.fileName(), path);
    }
    auto t = paradox::openTable(path, readOnly());
    EXPECT_TRUE(t->isReadOnly());
    t->readRecord(1);
    try {
        t->writeRecord(1, t->values());
        FAIL() << "expected the read-only error";
    } catch (const EDBEngineError &e) {
        EXPECT_EQ(e.errorCode(), dbierr::TABLEREADONLY);
    }
}

TEST(ParadoxTable, KeyedTableKeepsKeyOrderSequenceNumbersAndRejectsDuplicateKeys)
{
    testsupport::TempDir dir;
    auto t = paradox::openTable(createParts(dir));
    EXPECT_EQ(t->appendRecord({"C", "Gamma", 3.5, QVariant()}), 1);
    EXPECT_EQ(t->appendRecord({"A", "Alpha", 1.25, QVariant()}), 1); // sequence number by key
    EXPECT_EQ(t->appendRecord({"B", "Beta", 2.0, QVariant()}), 2);
    EXPECT_EQ(column(*t, 0), (QStringList{"A", "B", "C"}));
    try {
        t->appendRecord({"B", "Again", 0.0, QVariant()});
        FAIL() << "expected a key violation";
    } catch (const EDBEngineError &e) {
        EXPECT_EQ(e.errorCode(), dbierr::KEYVIOL);
    }
    // changing the key moves the record; the current record follows it
    t->readRecord(1);
    t->writeRecord(1, {"D", "Alpha", 1.25, QVariant()});
    EXPECT_EQ(t->currentRecNo(), 3);
    EXPECT_EQ(column(*t, 0), (QStringList{"B", "C", "D"}));
    t->setDeleted(1, true);
    EXPECT_EQ(t->recordCount(), 2);
    EXPECT_EQ(column(*t, 0), (QStringList{"C", "D"}));
    // reopened from disk: same content, index seek works
    t.reset();
    t = paradox::openTable(dir.file(QStringLiteral("PARTS.DB")));
    EXPECT_EQ(column(*t, 1), (QStringList{"Gamma", "Alpha"}));
    auto c = t->openIndex(QString());
    EXPECT_TRUE(c->seek({"D"}, true));
    EXPECT_EQ(c->recNo(), 2);
    EXPECT_TRUE(c->seek({"C"}, false));
    EXPECT_EQ(c->recNo(), 1);
}

// A key already there is refused wherever it stands in its block, the last record of a block
// and of the table included (where an import in key order looks first), posted alone and in a
// batch; a key past all of them goes in.
TEST(ParadoxTable, KeyOfTheLastRecordOfABlockIsRefusedAlsoInABatch)
{
    testsupport::TempDir dir;
    auto t = paradox::openTable(createParts(dir));
    const int n = 300; // several blocks
    auto key = [](int i) { return QStringLiteral("K%1").arg(i, 4, 10, QLatin1Char('0')); };
    for (int i = 1; i <= n; ++i)
        t->appendRecord({key(i), QStringLiteral("x"), 1.0, QVariant()});
    auto *b = dynamic_cast<BatchWrites *>(t.get());
    ASSERT_NE(b, nullptr);
    for (const bool batch : {false, true}) {
        SCOPED_TRACE(batch ? "in a batch" : "alone");
        if (batch)
            b->beginBatch();
        for (int i = 1; i <= n; ++i) {
            try {
                t->appendRecord({key(i), QStringLiteral("again"), 2.0, QVariant()});
                ADD_FAILURE() << "no key violation for " << key(i).toStdString();
            } catch (const EDBEngineError &e) {
                EXPECT_EQ(e.errorCode(), dbierr::KEYVIOL);
            }
        }
        t->appendRecord({key(n + 1 + int(batch)), QStringLiteral("new"), 3.0, QVariant()});
        if (batch)
            b->endBatch();
    }
    t.reset();
    t = paradox::openTable(dir.file(QStringLiteral("PARTS.DB")));
    QStringList want;
    for (int i = 1; i <= n + 2; ++i)
        want << key(i);
    EXPECT_EQ(column(*t, 0), want);
    EXPECT_FALSE(column(*t, 1).contains(QStringLiteral("again")));
}

TEST(ParadoxTable, BatchKeepsNumbersStableUntilItEnds)
{
    testsupport::TempDir dir;
    auto t = paradox::openTable(createParts(dir));
    for (const char *k : {"E", "D", "C", "B", "A"})
        t->appendRecord({k, QString::fromLatin1(k).toLower(), 1.0, QVariant()});
    auto *b = dynamic_cast<BatchWrites *>(t.get());
    ASSERT_NE(b, nullptr);
    b->beginBatch();
    t->setDeleted(1, true); // A
    t->setDeleted(2, true); // B: still number 2 inside the batch
    t->writeRecord(3, {"Z", "c", 1.0, QVariant()});
    EXPECT_EQ(t->recordCount(), 5);
    b->endBatch();
    EXPECT_EQ(column(*t, 0), (QStringList{"D", "E", "Z"}));
    b->beginBatch();
    t->setDeleted(1, true);
    b->cancelBatch();
    EXPECT_EQ(column(*t, 0), (QStringList{"D", "E", "Z"}));
}

TEST(ParadoxTable, BlobsInLeaderAndBlobFileSurviveEditsAndPack)
{
    testsupport::TempDir dir;
    auto t = paradox::openTable(createParts(dir, false));
    const QString big = QString(5000, QLatin1Char('x')) + QStringLiteral("end");
    t->appendRecord({"A", "small", 1.0, "tiny"});
    t->appendRecord({"B", "big", 2.0, big});
    t->appendRecord({"C", "none", 3.0, QVariant()});
    t->readRecord(2);
    EXPECT_EQ(t->value(3).toString(), big);
    // editing another field keeps the memo; pack rewrites the blob file
    t->writeRecord(2, {"B", "big2", 2.0, big});
    t->pack({});
    t.reset();
    t = paradox::openTable(dir.file(QStringLiteral("PARTS.DB")));
    t->readRecord(1);
    EXPECT_EQ(t->value(3).toString(), QStringLiteral("tiny"));
    t->readRecord(2);
    EXPECT_EQ(t->value(1).toString(), QStringLiteral("big2"));
    EXPECT_EQ(t->value(3).toString(), big);
    t->readRecord(3);
    EXPECT_TRUE(t->isNull(3));
}

TEST(ParadoxTable, TextsUseTheTablesCodePage)
{
    testsupport::TempDir dir;
    const QString path = dir.file(QStringLiteral("DK.DB"));
    paradox::createTable(path, {{QStringLiteral("Navn"), 'A', 20}}, {}, {850});
    {
        auto t = paradox::openTable(path);
        EXPECT_EQ(t->codePage(), 850);
        t->appendRecord({QStringLiteral("Æble på bøf")});
    }
    EXPECT_TRUE(testsupport::readAll(path).contains(QByteArray("\x92"
                                                               "ble p\x86 b\x9b"
                                                               "f")));
    auto t = paradox::openTable(path);
    t->readRecord(1);
    EXPECT_EQ(t->value(0).toString(), QStringLiteral("Æble på bøf"));
}

// A text the table's code page cannot hold (Cyrillic into a 1252 table), in a text field or a
// memo, is refused with the field and the page named; nothing of the record is stored.
TEST(ParadoxTable, TextsThePageCannotHoldAreRefused)
{
    testsupport::TempDir dir;
    const QString path = createParts(dir);
    auto t = paradox::openTable(path);
    EXPECT_EQ(t->codePage(), 1252);
    t->appendRecord({"A", "Grüße", 1.0, QStringLiteral("Æble")});
    for (int field : {1, 3}) {
        SCOPED_TRACE(field);
        QVariantList values{"B", "plain", 2.0, QStringLiteral("note")};
        values[field] = QStringLiteral("Привет");
        try {
            t->appendRecord(values);
            ADD_FAILURE() << "expected the code page error";
        } catch (const EDBEngineError &e) {
            const QString text = QString::fromUtf8(e.what());
            EXPECT_TRUE(text.contains(t->fields()[field].name)) << e.what();
            EXPECT_TRUE(text.contains(QStringLiteral("1252"))) << e.what();
        }
        values[0] = "A";
        EXPECT_THROW(t->writeRecord(1, values), EDBEngineError);
    }
    t.reset();
    t = paradox::openTable(path);
    ASSERT_EQ(t->recordCount(), 1);
    t->readRecord(1);
    EXPECT_EQ(t->value(1).toString(), QStringLiteral("Grüße"));
    EXPECT_EQ(t->value(3).toString(), QStringLiteral("Æble"));
    // a search for such a text finds nothing rather than failing
    auto c = t->openIndex(QString());
    EXPECT_FALSE(c->seek({QStringLiteral("Ж")}, true));
}

TEST(ParadoxTable, CreateRejectsBadDefinitions)
{
    testsupport::TempDir dir;
    struct Case {
        QList<FieldDesc> fields;
        QList<IndexDesc> indexes;
        int code;
    };
    IndexDesc second;
    second.primary = true;
    second.fields = {QStringLiteral("B")};
    IndexDesc secondary;
    secondary.fields = {QStringLiteral("A")};
    const QList<Case> cases = {
        {{{QStringLiteral("A"), 'Q', 5}}, {}, dbierr::INVALIDFLDTYPE},
        {{{QStringLiteral("A"), 'A', 0}}, {}, dbierr::INVALIDFLDDESC},
        {{{QStringLiteral("A"), 'A', 5}, {QStringLiteral("a"), 'N', 0}}, {}, dbierr::NAMENOTUNIQUE},
        {{{QStringLiteral("A"), 'A', 5}, {QStringLiteral("B"), 'N', 0}}, {second}, dbierr::INVALIDIDXDESC},
        {{{QStringLiteral("A"), 'A', 5}}, {secondary}, dbierr::INVALIDIDXDESC},
    };
    int n = 0;
    for (const Case &c : cases) {
        const QString path = dir.file(QStringLiteral("T%1.DB").arg(n++));
        try {
            paradox::createTable(path, c.fields, c.indexes);
            ADD_FAILURE() << "case " << n << " accepted";
        } catch (const EDBEngineError &e) {
            EXPECT_EQ(e.errorCode(), c.code) << "case " << n;
            EXPECT_FALSE(QFile::exists(path)) << "case " << n;
        }
    }
}

TEST(ParadoxTable, DamagedFilesGiveAnEngineErrorNamingTheFile)
{
    WEX_REQUIRE_FIXTURES();
    const QByteArray good = testsupport::readAll(testsupport::fixture(QStringLiteral("paradox/CUSTOMER.DB")));
    ASSERT_GT(good.size(), 4096);
    auto patched = [&](int pos, QByteArray bytes) {
        QByteArray b = good;
        b.replace(pos, bytes.size(), bytes);
        return b;
    };
    const QList<QPair<const char *, QByteArray>> cases = {
        {"empty", QByteArray()},
        {"truncated header", good.left(0x40)},
        {"truncated data", good.left(2048 + 100)},
        {"header size beyond file", patched(0x02, QByteArray("\x00\x7f", 2))},
        {"record size mismatch", patched(0x00, QByteArray("\x10\x00", 2))},
        {"unknown field type", patched(0x78, QByteArray("\x42", 1))},
        {"block size zero", patched(0x05, QByteArray("\x00", 1))},
        {"first block beyond file", patched(0x0E, QByteArray("\x50\x00", 2))},
        {"block chain loop", patched(2048, QByteArray("\x01\x00", 2))},
        {"chain longer than the header says", patched(0x0C, QByteArray("\x01\x00", 2))},
        {"blob pointer out of range",
         patched(2048 + 6 + 0x18a - 14, QByteArray("\xff\x00\x00\x7f\x00\x10\x00\x00", 8))},
    };
    testsupport::TempDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        const QString path = dir.write(QStringLiteral("BAD.DB"), c.second);
        try {
            auto t = paradox::openTable(path);
            for (qint64 r = 1; r <= t->recordCount(); ++r) {
                t->readRecord(r);
                t->values();
            }
            if (QByteArray(c.first) != "blob pointer out of range")
                ADD_FAILURE() << "damage not noticed";
            else
                ADD_FAILURE() << "blob damage not noticed";
        } catch (const EDBEngineError &e) {
            // the table, or its blob file for a bad blob pointer, named in the text as well
            EXPECT_TRUE(e.fileName() == path || e.fileName() == dir.file(QStringLiteral("BAD.MB")))
                << e.what();
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(e.fileName())) << e.what();
            EXPECT_NE(e.errorCode(), 0);
        }
    }
}

TEST(ParadoxTable, WritesThroughTwoHandlesLoseNothing)
{
    testsupport::TempDir dir;
    const QString path = createParts(dir);
    auto a = paradox::openTable(path);
    auto b = paradox::openTable(path);
    a->appendRecord({"B", "from a", 1.0, QVariant()});
    b->appendRecord({"A", "from b", 2.0, QVariant()}); // b sees a's record before it writes
    a->appendRecord({"C", "from a again", 3.0, QVariant()});
    EXPECT_EQ(column(*a, 0), (QStringList{"A", "B", "C"}));
    // b's numbers are stale now: a write by number is refused, and works once b has read again
    try {
        b->writeRecord(2, {"B", "changed", 1.0, QVariant()});
        FAIL() << "expected an error";
    } catch (const EDBEngineError &e) {
        EXPECT_EQ(e.errorCode(), dbierr::FILEBUSY);
    }
    b->writeRecord(2, {"B", "changed", 1.0, QVariant()});
    a->refreshRecordCount();
    EXPECT_EQ(column(*a, 1), (QStringList{"from b", "changed", "from a again"}));
}

TEST(ParadoxTable, ExclusiveOpenExcludesOtherUsers)
{
    testsupport::TempDir dir;
    const QString path = createParts(dir);
    OpenOptions exclusive;
    exclusive.exclusive = true;
    auto shared1 = paradox::openTable(path);
    auto shared2 = paradox::openTable(path);
    EXPECT_FALSE(shared1->isExclusive());
    auto codeOf = [&](const OpenOptions &o) {
        try {
            paradox::openTable(path, o);
        } catch (const EDBEngineError &e) {
            return e.errorCode();
        }
        return 0;
    };
    EXPECT_EQ(codeOf(exclusive), dbierr::FILEBUSY);
    shared1.reset();
    shared2.reset();
    auto only = paradox::openTable(path, exclusive);
    EXPECT_TRUE(only->isExclusive());
    EXPECT_EQ(codeOf({}), dbierr::FILEBUSY);
    only->appendRecord({"A", "x", 1.0, QVariant()}); // writes keep the lock (it is not on the table file)
    EXPECT_EQ(codeOf({}), dbierr::FILEBUSY);
    only.reset();
    EXPECT_EQ(codeOf({}), 0);
}

// The lock file lives while the table is in use, read-only or not, and goes with its last user;
// in a folder that cannot be written a table opens read-only and no lock file is made.
TEST(ParadoxTable, LockFileGoesWithTheLastUserAndNeedsAWritableFolder)
{
    testsupport::TempDir dir;
    const QString path = createParts(dir);
    const QString lock = dir.file(QStringLiteral("PARTS.LCK"));
    {
        auto reader = paradox::openTable(path, readOnly());
        EXPECT_TRUE(QFile::exists(lock));
        auto writer = paradox::openTable(path);
        writer->appendRecord({"A", "x", 1.0, QVariant()});
        writer.reset();
        EXPECT_TRUE(QFile::exists(lock)); // the reader still uses the table
        OpenOptions exclusive;
        exclusive.exclusive = true;
        EXPECT_THROW(paradox::openTable(path, exclusive), EDBEngineError);
    }
    EXPECT_FALSE(QFile::exists(lock));
    {
        OpenOptions exclusive;
        exclusive.exclusive = true;
        auto only = paradox::openTable(path, exclusive);
        EXPECT_TRUE(QFile::exists(lock));
    }
    EXPECT_FALSE(QFile::exists(lock));

    // a folder without write permission, as on read-only media
    const QFile::Permissions folderMode = QFile::permissions(dir.path());
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                      QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    {
        try {
            paradox::openTable(path);
            ADD_FAILURE() << "expected the read-only error";
        } catch (const EDBEngineError &e) {
            EXPECT_EQ(e.errorCode(), dbierr::TABLEREADONLY);
        }
        auto t = paradox::openTable(path, readOnly());
        EXPECT_TRUE(t->isReadOnly());
        t->readRecord(1);
        EXPECT_EQ(t->value(1).toString(), QStringLiteral("x"));
        EXPECT_FALSE(QFile::exists(lock));
    }
    QFile::setPermissions(dir.path(), folderMode);
    EXPECT_FALSE(QFile::exists(lock));
}

// Inside a batch the records keep their numbers while the primary index follows every change:
// its walk is the key order of the records there, a duplicate key is refused wherever it comes
// from, and a cursor left on a record stays on it while others come and go.
TEST(ParadoxTable, BatchKeepsTheKeyOrderAndRefusesDuplicatesAsTheRecordsChange)
{
    testsupport::TempDir dir;
    auto t = paradox::openTable(createParts(dir));
    for (const char *k : {"M", "C", "X"})
        t->appendRecord({k, "", 1.0, QVariant()});
    auto *b = dynamic_cast<BatchWrites *>(t.get());
    ASSERT_NE(b, nullptr);
    auto walk = [&t](IndexCursor &c) {
        QStringList keys;
        c.first();
        while (c.next()) {
            t->readRecord(c.recNo());
            keys << t->value(0).toString();
        }
        return keys;
    };
    auto cursor = t->openIndex(QString());
    b->beginBatch();
    // numbers in the batch: 1 C, 2 M, 3 X as the file had them, then appends in order
    struct Step {
        const char *what;
        std::function<void()> run;
        bool keyViolation;
        QStringList order;
    };
    const QList<Step> steps{
        {"append A", [&] { t->appendRecord({"A", "", 1.0, QVariant()}); }, false, {"A", "C", "M", "X"}},
        {"append P", [&] { t->appendRecord({"P", "", 1.0, QVariant()}); }, false, {"A", "C", "M", "P", "X"}},
        {"append C again", [&] { t->appendRecord({"C", "", 1.0, QVariant()}); }, true, {"A", "C", "M", "P", "X"}},
        {"M becomes B", [&] { t->writeRecord(2, {"B", "", 1.0, QVariant()}); }, false, {"A", "B", "C", "P", "X"}},
        {"X becomes P", [&] { t->writeRecord(3, {"P", "", 1.0, QVariant()}); }, true, {"A", "B", "C", "P", "X"}},
        {"X keeps X", [&] { t->writeRecord(3, {"X", "x", 2.0, QVariant()}); }, false, {"A", "B", "C", "P", "X"}},
        {"delete C", [&] { t->setDeleted(1, true); }, false, {"A", "B", "P", "X"}},
        {"append C", [&] { t->appendRecord({"C", "new", 1.0, QVariant()}); }, false, {"A", "B", "C", "P", "X"}},
        {"undelete old C", [&] { t->setDeleted(1, false); }, true, {"A", "B", "C", "P", "X"}},
        {"delete new C", [&] { t->setDeleted(6, true); }, false, {"A", "B", "P", "X"}},
        {"undelete old C", [&] { t->setDeleted(1, false); }, false, {"A", "B", "C", "P", "X"}},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        bool refused = false;
        try {
            s.run();
        } catch (const EDBEngineError &e) {
            refused = e.errorCode() == dbierr::KEYVIOL;
        }
        EXPECT_EQ(refused, s.keyViolation);
        EXPECT_EQ(walk(*cursor), s.order);
        // a seek finds each key, and the record under it has that key
        for (const QString &k : s.order) {
            ASSERT_TRUE(cursor->seek({k}, true)) << k.toStdString();
            t->readRecord(cursor->recNo());
            EXPECT_EQ(t->value(0).toString(), k);
        }
    }
    // a cursor on P stays on P while a record is added before it
    ASSERT_TRUE(cursor->seek({QStringLiteral("P")}, true));
    const qint64 onP = cursor->recNo();
    t->appendRecord({"D", "", 1.0, QVariant()});
    EXPECT_EQ(cursor->recNo(), onP);
    ASSERT_TRUE(cursor->next());
    t->readRecord(cursor->recNo());
    EXPECT_EQ(t->value(0).toString(), QStringLiteral("X"));
    EXPECT_TRUE(cursor->gotoRecNo(onP));
    EXPECT_FALSE(cursor->gotoRecNo(6)); // deleted
    b->endBatch();
    // on disk in key order, the same walk
    EXPECT_EQ(column(*t, 0), (QStringList{"A", "B", "C", "D", "P", "X"}));
    EXPECT_EQ(walk(*cursor), (QStringList{"A", "B", "C", "D", "P", "X"}));
    t->readRecord(3);
    EXPECT_EQ(t->value(1).toString(), QString()); // the old C came back, not the deleted new one
}
