#include "platform/ado/MdbSource.h"

#include "platform/ado/ForeignReader.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cstddef>
#include <cstring>
#include <vector>

#include <sqlite3.h>

#include <mdbtools.h>

namespace ado
{

namespace
{

// The first bytes of a file, read through the engine's own file layer. On Linux the close of
// any descriptor of a file drops every lock this process holds on it, the engine's too (a
// transaction of another connection would lose its lock mid-way); the engine's layer keeps a
// descriptor it closes open while its locks on that file are held.
bool readHead(const QString &path, QByteArray &head, int n)
{
    sqlite3_vfs *vfs = sqlite3_vfs_find(nullptr);
    if (!vfs)
        return false;
    const QByteArray name = QFile::encodeName(path);
    sqlite3_filename file = sqlite3_create_filename(name.constData(), "", "", 0, nullptr);
    if (!file)
        return false;
    std::vector<std::max_align_t> room(size_t(vfs->szOsFile) / sizeof(std::max_align_t) + 1);
    auto *f = reinterpret_cast<sqlite3_file *>(room.data());
    int outFlags = 0;
    const int rc = vfs->xOpen(vfs, file, f, SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB, &outFlags);
    bool ok = rc == SQLITE_OK;
    if (ok) {
        sqlite3_int64 size = 0;
        ok = f->pMethods->xFileSize(f, &size) == SQLITE_OK;
        if (ok) {
            head.resize(int(qMin<sqlite3_int64>(size, n)));
            ok = head.isEmpty() || f->pMethods->xRead(f, head.data(), int(head.size()), 0) == SQLITE_OK;
        }
    }
    if (f->pMethods)
        f->pMethods->xClose(f);
    sqlite3_free_filename(file);
    return ok;
}

} // namespace

FileFormat detectFileFormat(const QString &path)
{
    if (!QFileInfo::exists(path))
        return FileFormat::Missing;
    QByteArray head;
    if (!readHead(path, head, 32))
        return FileFormat::Unknown;
    if (head.startsWith(QByteArray("SQLite format 3\0", 16)))
        return FileFormat::Sqlite;
    if (head.size() >= 21 && head.mid(4, 15) == "Standard Jet DB")
        return static_cast<unsigned char>(head[20]) == 0 ? FileFormat::Jet3 : FileFormat::Jet4;
    if (head.size() >= 21 && head.mid(4, 15) == "Standard ACE DB")
        return FileFormat::Ace;
    if (head.startsWith(QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)))
        return FileFormat::Ole2;
    if (head.startsWith("PK\x03\x04"))
        return FileFormat::Zip;
    return FileFormat::Unknown;
}

namespace
{

// Room for one bound value; memos longer than this come back cut.
constexpr int BindSize = 262144;

// Jet's date: days since 1899-12-30; for negative values the fraction still counts forward.
QVariant oleDate(double v)
{
    if (!std::isfinite(v) || v < -657434.0 || v > 2958466.0)
        return QVariant();
    const double days = std::trunc(v);
    const double frac = std::fabs(v - days);
    qint64 ms = qint64(std::llround(frac * 86400000.0));
    QDate d = QDate(1899, 12, 30).addDays(qint64(days));
    if (ms >= 86400000) {
        ms -= 86400000;
        d = d.addDays(1);
    }
    return QDateTime(d, QTime::fromMSecsSinceStartOfDay(int(ms)));
}

QString jetType(const MdbColumn *c, FileFormat format)
{
    switch (c->col_type) {
    case MDB_BOOL:
        return u"YESNO"_qs;
    case MDB_BYTE:
        return u"BYTE"_qs;
    case MDB_INT:
        return u"SHORT"_qs;
    case MDB_LONGINT:
        return c->is_long_auto ? u"COUNTER"_qs : u"LONG"_qs;
    case MDB_MONEY:
        return u"CURRENCY"_qs;
    case MDB_FLOAT:
        return u"SINGLE"_qs;
    case MDB_DOUBLE:
        return u"DOUBLE"_qs;
    case MDB_DATETIME:
        return u"DATETIME"_qs;
    case MDB_BINARY:
        return u"BINARY(%1)"_qs.arg(c->col_size > 0 ? c->col_size : 255);
    case MDB_TEXT:
        // Jet 4 and later store the size in bytes of UCS-2, Jet 3 in characters of its code page
        return u"TEXT(%1)"_qs.arg(qMax(1, format == FileFormat::Jet3 ? c->col_size : c->col_size / 2));
    case MDB_OLE:
        return u"LONGBINARY"_qs;
    case MDB_MEMO:
        return u"MEMO"_qs;
    case MDB_REPID:
        return u"GUID"_qs;
    case MDB_NUMERIC:
        return u"DECIMAL(%1,%2)"_qs.arg(c->col_prec).arg(c->col_scale);
    default:
        return u"MEMO"_qs;
    }
}

// Whether every data page of the table lies inside a file of that size.
bool pagesInFile(MdbHandle *mdb, MdbTableDef *table, qint64 fileSize)
{
    const qint64 pages = fileSize / mdb->fmt->pg_size;
    gint32 last = 0;
    gint32 pg = mdb_map_find_next(mdb, table->usage_map, guint32(table->map_sz), 0);
    for (; pg > last; pg = mdb_map_find_next(mdb, table->usage_map, guint32(table->map_sz), guint32(pg))) {
        if (qint64(pg) >= pages)
            return false;
        last = pg;
    }
    return pg >= 0; // -1: a page of the map itself could not be read
}

class MdbSource : public TableSource
{
public:
    MdbSource(MdbHandle *mdb, FileFormat format, const QString &path)
        : mdb_(mdb), format_(format), path_(path), fileSize_(QFileInfo(path).size())
    {
    }
    ~MdbSource() override { mdb_close(mdb_); }

    QStringList tableNames() override
    {
        QStringList out;
        for (unsigned i = 0; i < mdb_->num_catalog; ++i) {
            auto *entry = static_cast<MdbCatalogEntry *>(g_ptr_array_index(mdb_->catalog, i));
            if (entry->object_type == MDB_TABLE && mdb_is_user_table(entry))
                out << QString::fromUtf8(entry->object_name);
        }
        return out;
    }

    void load(SqliteSession &session, const QString &name) override
    {
        QByteArray n = name.toUtf8();
        MdbTableDef *table = mdb_read_table_by_name(mdb_, n.data(), MDB_TABLE);
        if (!table)
            raise(u"Cannot read table '%1' of the Access file '%2'."_qs.arg(name, path_), E_FAIL_, -1305);
        struct Free {
            MdbTableDef *t;
            ~Free() { mdb_free_tabledef(t); }
        } guard{table};
        if (!mdb_read_columns(table))
            raise(u"Cannot read the columns of table '%1' of the Access file '%2'."_qs.arg(name, path_),
                  E_FAIL_, -1305);
        // libmdb ends a table at the first page it cannot read, as if the rows stopped there
        if (!pagesInFile(mdb_, table, fileSize_))
            damaged(name, u"its pages lie past the end of the file"_qs);
        mdb_rewind_table(table);
        const unsigned ncols = table->num_cols;
        QList<QPair<QString, QString>> cols;
        std::vector<QByteArray> bufs(ncols);
        std::vector<int> lens(ncols, 0);
        for (unsigned i = 0; i < ncols; ++i) {
            auto *col = static_cast<MdbColumn *>(g_ptr_array_index(table->columns, i));
            cols.append({QString::fromUtf8(col->name), jetType(col, format_)});
            bufs[i] = QByteArray(BindSize, '\0');
            mdb_bind_column(table, int(i + 1), bufs[i].data(), &lens[i]);
        }
        session.createAndFill(name, cols, [&](QVariantList &row) {
            if (!mdb_fetch_row(table))
                return false;
            noteReadProgress();
            for (unsigned i = 0; i < ncols; ++i) {
                auto *col = static_cast<MdbColumn *>(g_ptr_array_index(table->columns, i));
                const char *text = bufs[i].constData();
                if (col->col_type == MDB_BOOL) {
                    row << QVariant(text[0] == '1');
                    continue;
                }
                if (lens[i] <= 0 && col->col_type != MDB_OLE) {
                    row << QVariant();
                    continue;
                }
                switch (col->col_type) {
                case MDB_BYTE:
                case MDB_INT:
                case MDB_LONGINT:
                    row << QVariant(QByteArray(text).trimmed().toLongLong());
                    break;
                case MDB_FLOAT:
                case MDB_DOUBLE:
                case MDB_MONEY:
                case MDB_NUMERIC: {
                    QByteArray t(text);
                    t.replace(',', '.');
                    row << QVariant(t.trimmed().toDouble());
                    break;
                }
                case MDB_DATETIME:
                    row << oleDate(mdb_pg_get_double(mdb_, col->cur_value_start));
                    break;
                case MDB_OLE:
                    row << (lens[i] > 0 ? longValue(col, name) : QVariant());
                    break;
                default:
                    row << QVariant(QString::fromUtf8(text, qstrnlen(text, bufs[i].size())));
                    break;
                }
            }
            return true;
        });
    }

    QString dbmsName() const override { return u"MS Jet"_qs; }

private:
    [[noreturn]] void damaged(const QString &table, const QString &why = u"a long value loops"_qs) const
    {
        raise(u"Cannot read table '%1' of the Access file '%2': the file is damaged (%3)."_qs.arg(table, path_, why),
              E_FAIL_, -1305);
    }

    // A long binary value, chunk by chunk along its chain of long-value rows. libmdb's own loop
    // follows a chain that leads back into itself for ever; here every row is read once, and
    // the value can be no longer than the file that holds it.
    QVariant longValue(MdbColumn *col, const QString &table)
    {
        char head[MDB_MEMO_OVERHEAD];
        std::memcpy(head, col->bind_ptr, MDB_MEMO_OVERHEAD);
        QByteArray value(0, '\0');
        size_t len = mdb_ole_read(mdb_, col, head, BindSize);
        value.append(static_cast<const char *>(col->bind_ptr), qsizetype(len));
        if (quint32(mdb_get_int32(head, 0)) & 0xF0000000u) // held in the row, on one page, or unknown
            return QVariant(value);
        QSet<quint32> rowsRead{quint32(mdb_get_int32(head, 4))};
        while (const quint32 next = col->cur_blob_pg_row) {
            if (rowsRead.contains(next))
                damaged(table);
            rowsRead.insert(next);
            len = mdb_ole_read_next(mdb_, col, head);
            if (!len)
                break;
            if (value.size() + qint64(len) > fileSize_)
                damaged(table);
            value.append(static_cast<const char *>(col->bind_ptr), qsizetype(len));
            noteReadProgress();
        }
        return QVariant(value);
    }

    MdbHandle *mdb_;
    FileFormat format_;
    QString path_;
    qint64 fileSize_;
};

} // namespace

std::unique_ptr<TableSource> openMdbSource(const QString &path)
{
    const FileFormat format = detectFileFormat(path);
    if (format == FileFormat::Missing)
        raise(u"Could not find file '%1'."_qs.arg(path), E_FAIL_, -1811);
    if (format != FileFormat::Jet3 && format != FileFormat::Jet4 && format != FileFormat::Ace)
        raise(u"Unrecognized database format '%1'."_qs.arg(path), E_FAIL_, -1206);
    return readInChild(ForeignKind::Jet, path);
}

std::unique_ptr<TableSource> openMdbSourceInProcess(const QString &path)
{
    const FileFormat format = detectFileFormat(path);
    if (format != FileFormat::Jet3 && format != FileFormat::Jet4 && format != FileFormat::Ace)
        raise(u"Unrecognized database format '%1'."_qs.arg(path), E_FAIL_, -1206);
    MdbHandle *mdb = mdb_open(QFile::encodeName(path).constData(), MDB_NOFLAGS);
    if (!mdb)
        raise(u"Unrecognized database format '%1'."_qs.arg(path), E_FAIL_, -1206);
    const auto unrecognized = [&] {
        mdb_close(mdb);
        raise(u"Unrecognized database format '%1'."_qs.arg(path), E_FAIL_, -1206);
    };
    noteReadProgress();
    // A Jet file is whole pages; one cut short has lost pages that libmdb skips without a word
    // (an empty catalog, tables without their rows).
    const qint64 page = mdb->fmt->pg_size;
    const qint64 size = QFileInfo(path).size();
    if (page <= 0 || size % page != 0 || size < 3 * page)
        unrecognized();
    mdb_set_boolean_fmt_numbers(mdb);
    mdb_set_bind_size(mdb, BindSize);
    if (!mdb_read_catalog(mdb, MDB_ANY))
        unrecognized();
    // the catalog lists at least its own system tables, each on a page of the file
    if (mdb->num_catalog == 0)
        unrecognized();
    for (unsigned i = 0; i < mdb->num_catalog; ++i) {
        auto *entry = static_cast<MdbCatalogEntry *>(g_ptr_array_index(mdb->catalog, i));
        if (entry->object_type == MDB_TABLE && qint64(entry->table_pg) >= size / page)
            unrecognized();
    }
    // and the catalog itself was read whole
    char catalogName[] = "MSysObjects";
    if (MdbTableDef *objects = mdb_read_table_by_name(mdb, catalogName, MDB_TABLE)) {
        const bool whole = pagesInFile(mdb, objects, size);
        mdb_free_tabledef(objects);
        if (!whole)
            unrecognized();
    }
    noteReadProgress();
    return std::make_unique<MdbSource>(mdb, format, path);
}

} // namespace ado
