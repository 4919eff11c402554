// Paradox files checked with pxlib on its own, outside our driver: the outside fixtures read the
// same through both, and tables our driver writes read back through pxlib's own API.
#include "platform/bde/paradox/ParadoxTable.h"
#include "support/PxlibIndex.h"
#include "support/TestSupport.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
extern "C" {
#include <paradox.h> // no C++ guards of its own
}

using namespace bde;

namespace
{

constexpr long JulianOffset = 1721425;

void quiet(pxdoc_t *, int, const char *, void *) {}

// One table as pxlib's high-level record API gives it: every value as text ("" for null).
struct PxlibTable {
    int numRecords = -1;
    int primaryKeys = 0;
    int codePage = 0;
    QStringList names;
    QString types;
    QList<QStringList> rows;
};

QString pxText(const pxval_t *v)
{
    if (v->isnull)
        return QString();
    switch (v->type) {
    case pxfAlpha:
    case pxfMemoBLOb:
    case pxfFmtMemoBLOb:
        return QString::fromLatin1(v->value.str.val, v->value.str.len);
    case pxfNumber:
    case pxfCurrency:
        return QString::number(v->value.dval, 'g', 15);
    case pxfDate:
        return QDate::fromJulianDay(v->value.lval + JulianOffset).toString(Qt::ISODate);
    case pxfLogical:
        return v->value.lval ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return QString::number(v->value.lval);
    }
}

PxlibTable readWithPxlib(const QString &path, const QString &blobFile = QString())
{
    PxlibTable t;
    pxdoc_t *doc = PX_new3(quiet, nullptr, nullptr, nullptr, nullptr);
    if (PX_open_file(doc, QFile::encodeName(path).constData()) < 0) {
        PX_delete(doc);
        return t;
    }
    if (!blobFile.isEmpty())
        PX_set_blob_file(doc, QFile::encodeName(blobFile).constData());
    t.numRecords = PX_get_num_records(doc);
    t.primaryKeys = doc->px_head->px_primarykeyfields;
    t.codePage = doc->px_head->px_doscodepage;
    const int nf = PX_get_num_fields(doc);
    for (int i = 0; i < nf; ++i) {
        const pxfield_t *f = PX_get_field(doc, i);
        t.names << QString::fromLatin1(f->px_fname);
        t.types += QChar(f->px_ftype + '0');
    }
    for (int r = 0; r < t.numRecords; ++r) {
        pxval_t **vals = PX_retrieve_record(doc, r);
        QStringList row;
        for (int i = 0; vals && i < nf; ++i) {
            row << pxText(vals[i]);
            if (!vals[i]->isnull && vals[i]->type != pxfNumber && vals[i]->type != pxfCurrency &&
                vals[i]->type != pxfDate && vals[i]->type != pxfLogical && vals[i]->type != pxfShort &&
                vals[i]->type != pxfLong && vals[i]->type != pxfAutoInc && vals[i]->type != pxfTime &&
                vals[i]->type != pxfTimestamp)
                doc->free(doc, vals[i]->value.str.val);
            doc->free(doc, vals[i]);
        }
        if (vals)
            doc->free(doc, vals);
        t.rows << row;
    }
    PX_delete(doc);
    return t;
}

QString ourText(const QVariant &v)
{
    if (!v.isValid())
        return QString();
    switch (v.typeId()) {
    case QMetaType::Double:
        return QString::number(v.toDouble(), 'g', 15);
    case QMetaType::QDate:
        return v.toDate().toString(Qt::ISODate);
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return v.toString();
    }
}

QList<QStringList> readWithDriver(const QString &path)
{
    OpenOptions o;
    o.readOnly = true;
    auto t = paradox::openTable(path, o);
    QList<QStringList> rows;
    for (qint64 r = 1; r <= t->recordCount(); ++r) {
        t->readRecord(r);
        QStringList row;
        for (int i = 0; i < t->fields().size(); ++i)
            row << ourText(t->value(i));
        rows << row;
    }
    return rows;
}

} // namespace

TEST(PxlibReadBack, FixturesReadTheSameThroughPxlibAndTheDriver)
{
    WEX_REQUIRE_FIXTURES();
    // pxlib's blob reader fails on these files, so the memo leaders are compared without it
    for (const char *name : {"paradox/CUSTOMER.DB", "paradox/CONTACTS.DB", "paradox/AREA-PDX/AREACODE.DB"}) {
        SCOPED_TRACE(name);
        const QString path = testsupport::fixture(QString::fromLatin1(name));
        const PxlibTable ref = readWithPxlib(path);
        ASSERT_GT(ref.numRecords, 0);
        const QList<QStringList> ours = readWithDriver(path);
        ASSERT_EQ(ours.size(), ref.numRecords);
        for (int r = 0; r < ours.size(); ++r)
            EXPECT_EQ(ours[r], ref.rows[r]) << "record " << r + 1;
    }
}

TEST(PxlibReadBack, WrittenKeyedTableWithIndexAndBlobsReadsBackThroughPxlib)
{
    testsupport::TempDir dir;
    const QString path = dir.file(QStringLiteral("PARTS.DB"));
    QList<FieldDesc> fields = {{QStringLiteral("Code"), 'A', 8},   {QStringLiteral("Name"), 'A', 30},
                               {QStringLiteral("Price"), 'N', 0},  {QStringLiteral("Qty"), 'S', 0},
                               {QStringLiteral("Stock"), 'I', 0},  {QStringLiteral("Since"), 'D', 0},
                               {QStringLiteral("Active"), 'L', 0}, {QStringLiteral("Notes"), 'M', 10}};
    IndexDesc pk;
    pk.primary = true;
    pk.fields = {QStringLiteral("Code")};
    paradox::createTable(path, fields, {pk}, {1252});
    const QString longNote =
        QStringLiteral("A note far longer than the ten bytes of its leader, so it goes to the .MB");
    {
        auto t = paradox::openTable(path);
        auto *batch = dynamic_cast<BatchWrites *>(t.get());
        ASSERT_NE(batch, nullptr);
        batch->beginBatch();
        // many records in reverse key order: several data blocks and a two-level index
        for (int i = 400; i >= 1; --i)
            t->appendRecord({QStringLiteral("P%1").arg(i, 4, 10, QLatin1Char('0')),
                             QStringLiteral("Part %1").arg(i), i * 1.5, i % 100, -i,
                             QDate(2020, 1, 1).addDays(i), i % 2 == 0,
                             i == 7 ? QVariant(longNote) : QVariant(QStringLiteral("short"))});
        batch->endBatch();
    }
    const PxlibTable ref = readWithPxlib(path);
    ASSERT_EQ(ref.numRecords, 400);
    EXPECT_EQ(ref.primaryKeys, 1);
    EXPECT_EQ(ref.codePage, 1252);
    EXPECT_EQ(ref.names, (QStringList{"Code", "Name", "Price", "Qty", "Stock", "Since", "Active", "Notes"}));
    // key order, values as written
    EXPECT_EQ(ref.rows[0],
              (QStringList{"P0001", "Part 1", "1.5", "1", "-1", "2020-01-02", "false", "short"}));
    EXPECT_EQ(ref.rows[399][0], QStringLiteral("P0400"));
    for (int r = 1; r < ref.rows.size(); ++r)
        EXPECT_LT(ref.rows[r - 1][0], ref.rows[r][0]);

    // the primary index: pxlib reads it and accepts it for the table (record counts agree)
    pxdoc_t *doc = PX_new3(quiet, nullptr, nullptr, nullptr, nullptr);
    pxdoc_t *idx = PX_new3(quiet, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(PX_open_file(doc, QFile::encodeName(path).constData()), 0);
    ASSERT_EQ(PX_open_file(idx, QFile::encodeName(dir.file(QStringLiteral("PARTS.PX"))).constData()), 0);
    EXPECT_EQ(idx->px_head->px_filetype, pxfFileTypPrimIndex);
    ASSERT_EQ(PX_read_primary_index(idx), 0);
    EXPECT_TRUE(testsupport::pxlibAddPrimaryIndex(doc, idx));

    // the long memo through pxlib's blob reader on our .MB; its header reader (PX_open_blob_file)
    // smashes the stack on any .MB, so the stream is attached by hand
    pxblob_t *blob = PX_new_blob(doc);
    FILE *mbFile = std::fopen(QFile::encodeName(dir.file(QStringLiteral("PARTS.MB"))).constData(), "rb");
    ASSERT_NE(mbFile, nullptr);
    pxstream_t stream{};
    stream.type = pxfIOFile;
    stream.mode = pxfFileRead;
    stream.s.fp = mbFile;
    blob->mb_stream = &stream;
    blob->read = [](pxblob_t *, pxstream_t *s, size_t n, void *buf) {
        return std::fread(buf, 1, n, s->s.fp);
    };
    blob->seek = [](pxblob_t *, pxstream_t *s, long off, int whence) {
        return std::fseek(s->s.fp, off, whence);
    };
    char rec[512];
    ASSERT_NE(PX_get_record(doc, 6, rec), nullptr);
    const pxfield_t *f = PX_get_fields(doc);
    int off = 0;
    for (int i = 0; i < 7; ++i)
        off += f[i].px_flen;
    int mod = 0, size = 0;
    char *data = PX_read_blobdata(blob, rec + off, f[7].px_flen, &mod, &size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(QString::fromLatin1(data, size), longNote);
    doc->free(doc, data);
    blob->mb_stream = nullptr;
    std::fclose(mbFile);
    PX_delete(doc);
    PX_delete(idx); // the table does not free the index it was given
}

// A table whose blob fields have no leader (a 10-byte graphic field, the bare pointer), made
// by pxlib: it opens, and pictures written and read through the driver come whole from the .MB.
TEST(PxlibReadBack, BlobFieldsWithoutLeaderOpen)
{
    testsupport::TempDir dir;
    const QString path = dir.file(QStringLiteral("PICS.DB"));
    {
        pxdoc_t *doc = PX_new3(quiet, nullptr, nullptr, nullptr, nullptr);
        auto *pf = static_cast<pxfield_t *>(doc->malloc(doc, 3 * sizeof(pxfield_t), "fields"));
        std::memset(pf, 0, 3 * sizeof(pxfield_t));
        const struct {
            const char *name;
            char type;
            int len;
        } defs[] = {{"Code", pxfAlpha, 6}, {"Picture", pxfGraphic, 10}, {"Data", pxfBLOb, 10}};
        for (int i = 0; i < 3; ++i) {
            pf[i].px_fname = PX_strdup(doc, defs[i].name);
            pf[i].px_ftype = defs[i].type;
            pf[i].px_flen = defs[i].len;
        }
        FILE *fp = std::fopen(QFile::encodeName(path).constData(), "w+b");
        ASSERT_NE(fp, nullptr);
        ASSERT_EQ(PX_create_fp(doc, pf, 3, fp, pxfFileTypNonIndexDB), 0);
        PX_delete(doc);
        std::fclose(fp);
    }
    QByteArray picture(3000, '\0');
    for (int i = 0; i < picture.size(); ++i)
        picture[i] = char(i * 7);
    {
        auto t = paradox::openTable(path);
        ASSERT_EQ(t->fields().size(), 3);
        EXPECT_EQ(t->fields()[1].kind, FieldKind::Blob);
        t->appendRecord({QStringLiteral("A"), picture, QByteArray("xy")});
        t->appendRecord({QStringLiteral("B"), QVariant(), QVariant()});
    }
    OpenOptions ro;
    ro.readOnly = true;
    auto t = paradox::openTable(path, ro);
    ASSERT_EQ(t->recordCount(), 2);
    t->readRecord(1);
    EXPECT_EQ(t->value(1).toByteArray(), picture);
    EXPECT_EQ(t->value(2).toByteArray(), QByteArray("xy"));
    t->readRecord(2);
    EXPECT_TRUE(t->isNull(1));
    EXPECT_EQ(readWithPxlib(path).numRecords, 2);
}

namespace
{

// A file without what its head holds of the moment it was written: the memory addresses and
// the unset bytes pxlib leaves there (they follow its heap and stack) and the time of the write.
QByteArray withoutAddresses(QByteArray f)
{
    auto clear = [&f](int from, int n) {
        for (int i = from; i < from + n && i < f.size(); ++i)
            f[i] = 0;
    };
    if (f.size() < 0x78)
        return f;
    clear(0x16, 8);
    clear(0x30, 8);
    clear(0x55, 3);
    clear(0x60, 4);
    const int fields = static_cast<unsigned char>(f[0x21]) | static_cast<unsigned char>(f[0x22]) << 8;
    clear(0x78 + 2 * fields, 4 + 4 * fields);
    return f;
}

} // namespace

// A table the driver writes holds the bytes pxlib writes when its records are put one by one:
// the blocks, their links and the header's counts, for tables that end inside, at the end of
// and just after a block.
TEST(PxlibReadBack, WrittenTableHasTheBytesOfPxlibsOwnRecordByRecordWrite)
{
    testsupport::TempDir dir;
    const QString path = dir.file(QStringLiteral("t.db"));
    const int perBlock = (3 * 1024 - 6) / 104; // the driver's new tables have blocks of 3 KiB
    for (const int n : {1, 2, perBlock - 1, perBlock, perBlock + 1, 3 * perBlock + 2}) {
        SCOPED_TRACE(n);
        IndexDesc key;
        key.primary = true;
        key.fields = {QStringLiteral("ID")};
        paradox::createTable(path, {{QStringLiteral("ID"), 'I', 0, 0, FieldKind::Integer, false},
                                    {QStringLiteral("NAME"), 'A', 100, 0, FieldKind::String, false}},
                             {key}, {.replace = true});
        {
            OpenOptions alone;
            alone.exclusive = true;
            auto t = paradox::openTable(path, alone);
            auto *batch = dynamic_cast<BatchWrites *>(t.get());
            batch->beginBatch();
            for (int i = n; i >= 1; --i)
                t->appendRecord({i, QStringLiteral("name %1").arg(i)});
            batch->endBatch();
        }
        QFile written(path);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        const QByteArray ours = written.readAll();
        written.close();
        ASSERT_EQ(static_cast<unsigned char>(ours[0x05]), 3);

        // the same records put one by one by pxlib into a table made with the same head
        pxdoc_t *src = PX_new3(quiet, nullptr, nullptr, nullptr, nullptr);
        ASSERT_EQ(PX_open_file(src, QFile::encodeName(path).constData()), 0);
        const QString refPath = dir.file(QStringLiteral("ref.db"));
        FILE *fp = std::fopen(QFile::encodeName(refPath).constData(), "w+b");
        pxdoc_t *ref = PX_new3(quiet, nullptr, nullptr, nullptr, nullptr);
        auto *pf = static_cast<pxfield_t *>(std::calloc(2, sizeof(pxfield_t)));
        for (int i = 0; i < 2; ++i) {
            pf[i] = *PX_get_field(src, i);
            pf[i].px_fname = strdup(pf[i].px_fname);
        }
        ASSERT_EQ(PX_create_fp(ref, pf, 2, fp, pxfFileTypIndexDB), 0);
        ref->px_head->px_fileversion = 70;
        ref->px_head->px_maxtablesize = src->px_head->px_maxtablesize;
        ref->px_head->px_doscodepage = src->px_head->px_doscodepage;
        ref->px_head->px_primarykeyfields = 1;
        ref->px_head->px_autoinc = src->px_head->px_autoinc;
        ASSERT_EQ(PX_set_tablename(ref, src->px_head->px_tablename), 0);
        QByteArray rec(src->px_head->px_recordsize, '\0');
        for (int i = 0; i < n; ++i) {
            ASSERT_NE(PX_get_record(src, i, rec.data()), nullptr);
            ASSERT_GE(PX_put_recordn(ref, rec.data(), i), 0);
        }
        PX_delete(ref);
        std::fclose(fp);
        PX_delete(src);
        QFile made(refPath);
        ASSERT_TRUE(made.open(QIODevice::ReadOnly));
        const QByteArray theirs = made.readAll();
        EXPECT_EQ(ours.size(), theirs.size());
        const QByteArray a = withoutAddresses(ours), b = withoutAddresses(theirs);
        qsizetype at = 0;
        while (at < a.size() && at < b.size() && a[at] == b[at])
            ++at;
        EXPECT_TRUE(a == b) << "first difference at byte " << at;
    }
}

namespace
{

// A BCD value as pxlib gives it: its text with a point, or "<null>".
QString pxlibBcd(pxdoc_t *doc, const char *data, int decimals)
{
    char *text = nullptr;
    const int rc = PX_get_data_bcd(doc, reinterpret_cast<unsigned char *>(const_cast<char *>(data)), decimals, &text);
    if (rc == 0 || !text)
        return QStringLiteral("<null>");
    QString s = QString::fromLatin1(text).replace(QLatin1Char(','), QLatin1Char('.'));
    doc->free(doc, text);
    return s;
}

// What a driver value is, as pxlib writes a number of the field's decimals.
QString bcdText(const QVariant &v, int decimals)
{
    if (!v.isValid())
        return QStringLiteral("<null>");
    QString s = QString::number(v.toDouble(), 'f', decimals);
    return decimals == 0 ? s + QLatin1Char('.') : s;
}

} // namespace

// A table with BCD fields as pxlib writes it (the field's size byte holds its decimals, the
// value takes 17 bytes), values put by pxlib: the driver opens it and reads every value.
TEST(PxlibReadBack, BcdTableWrittenByPxlibOpensAndReads)
{
    testsupport::TempDir dir;
    const QString path = dir.file(QStringLiteral("AMOUNTS.DB"));
    const struct {
        const char *code, *money, *rate; // nullptr: null
    } rows[] = {{"a", "123.45", "0.123456"},
                {"b", "-0.01", "-1.5"},
                {"c", nullptr, nullptr},
                {"d", "-999999999999.99", "42.0"}, // pxlib misplaces a number without a point
                {"e", "0.00", "-0.000001"}};
    {
        pxdoc_t *doc = PX_new3(quiet, nullptr, nullptr, nullptr, nullptr);
        auto *pf = static_cast<pxfield_t *>(doc->malloc(doc, 3 * sizeof(pxfield_t), "fields"));
        std::memset(pf, 0, 3 * sizeof(pxfield_t));
        pf[0].px_fname = PX_strdup(doc, "Code");
        pf[0].px_ftype = pxfAlpha;
        pf[0].px_flen = 4;
        pf[1].px_fname = PX_strdup(doc, "Money");
        pf[1].px_ftype = pxfBCD;
        pf[1].px_flen = 17;
        pf[1].px_fdc = 2;
        pf[2].px_fname = PX_strdup(doc, "Rate");
        pf[2].px_ftype = pxfBCD;
        pf[2].px_flen = 17;
        pf[2].px_fdc = 6;
        FILE *fp = std::fopen(QFile::encodeName(path).constData(), "w+b");
        ASSERT_NE(fp, nullptr);
        ASSERT_EQ(PX_create_fp(doc, pf, 3, fp, pxfFileTypNonIndexDB), 0);
        char rec[4 + 17 + 17];
        for (const auto &r : rows) {
            std::memset(rec, 0, sizeof rec);
            std::memcpy(rec, r.code, std::strlen(r.code));
            if (r.money)
                PX_put_data_bcd(doc, rec + 4, 2, const_cast<char *>(r.money));
            if (r.rate)
                PX_put_data_bcd(doc, rec + 21, 6, const_cast<char *>(r.rate));
            ASSERT_GE(PX_put_record(doc, rec), 0);
        }
        PX_delete(doc);
        std::fclose(fp);
    }
    OpenOptions ro;
    ro.readOnly = true;
    auto t = paradox::openTable(path, ro);
    ASSERT_EQ(t->fields().size(), 3);
    EXPECT_EQ(t->fields()[1].type, '#');
    EXPECT_EQ(t->fields()[1].decimals, 2);
    EXPECT_EQ(t->fields()[2].decimals, 6);
    ASSERT_EQ(t->recordCount(), 5);
    for (int r = 0; r < 5; ++r) {
        SCOPED_TRACE(rows[r].code);
        t->readRecord(r + 1);
        for (int i : {1, 2}) {
            const char *want = i == 1 ? rows[r].money : rows[r].rate;
            if (!want)
                EXPECT_FALSE(t->value(i).isValid());
            else
                EXPECT_DOUBLE_EQ(t->value(i).toDouble(), QByteArray(want).toDouble());
        }
    }
}

// BCD values the driver writes, at the edges of their field's digits, negative and null, read
// back the same through the driver and through pxlib's own reader, in a keyed table whose key is
// a BCD field (so its bytes must sort as the numbers do). Numbers with more digits before the
// point than the field holds are refused, not cut.
TEST(PxlibReadBack, BcdValuesRoundTripAndReadTheSameThroughPxlib)
{
    testsupport::TempDir dir;
    const QString path = dir.file(QStringLiteral("BCD.DB"));
    const QList<FieldDesc> fields = {{QStringLiteral("K"), '#', 0, 2, FieldKind::Number, false},
                                     {QStringLiteral("B0"), '#', 0, 0, FieldKind::Number, false},
                                     {QStringLiteral("B32"), '#', 0, 32, FieldKind::Number, false}};
    IndexDesc pk;
    pk.primary = true;
    pk.fields = {QStringLiteral("K")};
    paradox::createTable(path, fields, {pk}, {1252});

    const QList<QVariantList> good = {
        {10.0, 9e31, 0.5},
        {-0.5, -42.0, -0.25},
        {2.25, 0.0, QVariant()},
        {-123456789012.25, QVariant(), 1e-32},
        {0.0, -9e31, -0.99999999999999989},
        {-5.0, -0.4, -0.0}, // -0.4 at no decimals and -0 are a positive zero
        {QVariant(), 1.0, 0.0},
    };
    {
        auto t = paradox::openTable(path);
        // outside a batch: each append rewrites the table and its index
        for (const QVariantList &r : good)
            t->appendRecord(r);
        for (const QVariantList &bad : QList<QVariantList>{{1.0, 1e32, 0.0},
                                                          {3.0, 0.0, 1.0},
                                                          {1e30, 0.0, 0.0},
                                                          {4.0, -1e32, 0.0}}) {
            try {
                t->appendRecord(bad);
                ADD_FAILURE() << "taken: " << bad[0].toDouble() << " " << bad[1].toDouble() << " "
                              << bad[2].toDouble();
            } catch (const EDBEngineError &e) {
                EXPECT_EQ(e.errorCode(), dbierr::INVALIDPARAM);
            }
        }
        EXPECT_EQ(t->recordCount(), qint64(good.size()));
    }

    // key order: null first, then the numbers as numbers
    const QList<double> keys = {-123456789012.25, -5.0, -0.5, 0.0, 2.25, 10.0};
    OpenOptions ro;
    ro.readOnly = true;
    auto t = paradox::openTable(path, ro);
    ASSERT_EQ(t->recordCount(), qint64(good.size()));
    pxdoc_t *doc = PX_new3(quiet, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(PX_open_file(doc, QFile::encodeName(path).constData()), 0);
    ASSERT_EQ(PX_get_num_records(doc), int(good.size()));
    EXPECT_EQ(PX_get_field(doc, 0)->px_flen, 17);
    EXPECT_EQ(PX_get_field(doc, 2)->px_fdc, 32);
    const int decimals[] = {2, 0, 32};
    QByteArray rec(doc->px_head->px_recordsize, '\0');
    for (qint64 r = 1; r <= t->recordCount(); ++r) {
        SCOPED_TRACE(r);
        t->readRecord(r);
        const QVariantList *written = nullptr;
        for (const QVariantList &g : good)
            if (g[0].isValid() == t->value(0).isValid() && (!g[0].isValid() || g[0].toDouble() == t->value(0).toDouble()))
                written = &g;
        ASSERT_NE(written, nullptr) << t->value(0).toDouble();
        if (r == 1)
            EXPECT_FALSE(t->value(0).isValid());
        else
            EXPECT_EQ(t->value(0).toDouble(), keys[int(r) - 2]);
        ASSERT_NE(PX_get_record(doc, int(r) - 1, rec.data()), nullptr);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const QVariant w = (*written)[i];
            const QVariant ours = t->value(i);
            if (!w.isValid()) {
                EXPECT_FALSE(ours.isValid());
            } else {
                // the value as the field's decimals hold it; a negative zero is a zero
                const double want = QString::number(w.toDouble(), 'f', decimals[i]).toDouble() + 0.0;
                EXPECT_EQ(ours.toDouble(), want);
                EXPECT_FALSE(std::signbit(ours.toDouble()) && ours.toDouble() == 0);
            }
            EXPECT_EQ(pxlibBcd(doc, rec.constData() + 17 * i, decimals[i]), bcdText(ours, decimals[i]));
        }
    }
    PX_delete(doc);
}
