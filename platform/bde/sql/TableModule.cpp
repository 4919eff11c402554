/*
 * Presents each dBase or Paradox table file to SQLite as a virtual table, through callbacks that
 * read and write records by way of a TableDriver. Connecting opens the driver and declares one
 * column per field; xBestIndex picks a plan, xFilter carries it out, and the scan helpers move the
 * cursor from record to record. The row id is the record number throughout, so updates and deletes
 * address records directly. Cursors of one table share its driver and its single current record,
 * which is why xColumn checks the position before reading. Driver errors are kept in a
 * ModuleErrorSlot, which also says whether deleted records are shown.
 */
#include "platform/bde/sql/TableModule.h"

#include "platform/bde/BatchWrites.h"

#include <QDateTime>
#include <QFile>
#include <QSet>
#include <cmath>
#include <algorithm>
#include <cstring>
#include <optional>
#include <sqlite3.h>

namespace bde::sql
{

namespace
{

// The context behind every table made by one registration. It is owned by SQLite and deleted
// through freeModule(); the slot is only pointed to and has to outlive the connection.
struct Module {
    OpenFunction open;
    FilesFunction files;
    ModuleErrorSlot *slot;
};

// One attached table. SQLite sees only the sqlite3_vtab base, and the callbacks cast back to this
// type. kinds follows the declared column order, so a column number equal to its size means the
// hidden deleted mark.
struct VTab : sqlite3_vtab {
    Module *mod = nullptr;
    std::unique_ptr<TableDriver> driver;
    QString path;
    QList<IndexDesc> indexes;
    QList<FieldKind> kinds;
    // The driver's own batch interface, or null when it has none. It points into driver and is not
    // owned, so it must not be used once driver is reset.
    BatchWrites *batch = nullptr;
    bool inBatch = false;
};

// The plan bits xBestIndex hands to xFilter in idxNum. Index plans use the first five and also set
// idxStr; for example, x >= 5 AND x < 9 on an indexed field gives 2 + 4 + 8 = 14.
enum IdxFlags {
    HasEq = 1,
    HasLower = 2,
    LowerInclusive = 4,
    HasUpper = 8,
    UpperInclusive = 16,
    // record-number plans (no index): a range of row ids, read either way
    RowEq = 32,
    // Record-number plans leave idxStr null, which is how xFilter tells them apart. rowid > 10
    // ORDER BY rowid DESC gives 64 + 1024 = 1088.
    RowLower = 64,
    RowLowerInclusive = 128,
    RowUpper = 256,
    RowUpperInclusive = 512,
    Backward = 1024,
};

// One running scan. With index set, the scan follows index entries and stops by eq or upper;
// without it, recNo walks from..to, both ends included. The starting values describe an empty,
// finished scan until xFilter sets the cursor up.
struct Cursor : sqlite3_vtab_cursor {
    VTab *tab() const { return static_cast<VTab *>(pVtab); }
    std::unique_ptr<IndexCursor> index;
    qint64 recNo = 0;
    qint64 from = 1; // the record numbers a scan covers
    qint64 to = 0;
    bool backward = false;
    bool eof = true;
    bool hasEq = false;
    QVariant eq;
    bool hasUpper = false;
    bool upperInclusive = false;
    QVariant upper;
};

// Replaces the table's message. SQLite releases zErrMsg with sqlite3_free(), so the text must come
// from its own allocator, and the "%s" keeps a percent sign in the message from being read as a
// format.
void setError(sqlite3_vtab *tab, Module *mod, const QString &message)
{
    sqlite3_free(tab->zErrMsg);
    tab->zErrMsg = sqlite3_mprintf("%s", message.toUtf8().constData());
    Q_UNUSED(mod);
}

// Runs a callback body; engine errors are kept for the caller and become SQLITE_ERROR.
template <typename F> int guarded(sqlite3_vtab *tab, Module *mod, F &&body)
{
    // SQLite is C code, so an exception must not travel up through its frames. The slot keeps the
    // whole engine error, with its code, while SQLite itself gets only the message text.
    try {
        return body();
    } catch (const EDBEngineError &e) {
        if (mod && mod->slot)
            mod->slot->error = e;
        setError(tab, mod, e.message());
        return SQLITE_ERROR;
    } catch (const std::exception &e) {
        setError(tab, mod, QString::fromLocal8Bit(e.what()));
        return SQLITE_ERROR;
    }
}

// Undoes SQL quoting of a module argument with either quote character: 'it''s.dbf' becomes
// it's.dbf. Text without a matching pair around it is only trimmed.
QString unquote(const char *arg)
{
    QString s = QString::fromUtf8(arg).trimmed();
    if (s.size() >= 2 && (s.front() == QLatin1Char('\'') || s.front() == QLatin1Char('"')) &&
        s.back() == s.front()) {
        const QChar q = s.front();
        s = s.mid(1, s.size() - 2);
        s.replace(QString(2, q), QString(q));
    }
    return s;
}

// Embedded quotes are doubled, so a field named a"b is declared as "a""b" and cannot end the
// identifier early.
QString quoteIdent(const QString &name)
{
    QString s = name;
    s.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

// Text goes to SQLite as UTF-8, its own encoding, in a buffer it takes over.
void resultUtf8(sqlite3_context *ctx, const QString &s)
{
    // One UTF-16 unit needs at most three UTF-8 bytes (a surrogate pair needs four for two units),
    // so n * 3 is enough. "Größe" has 5 units and gets 16 bytes: "Gr" is copied directly, the rest
    // converts to 5 bytes, and 7 are handed over.
    const qsizetype n = s.size();
    auto *out = static_cast<char *>(sqlite3_malloc64(quint64(n) * 3 + 1));
    if (!out) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    const char16_t *in = reinterpret_cast<const char16_t *>(s.utf16());
    qsizetype o = 0, i = 0;
    for (; i < n && in[i] < 0x80; ++i)
        out[o++] = char(in[i]);
    if (i < n) {
        const QByteArray rest = QStringView(s).sliced(i).toUtf8();
        // Guards the memcpy below. If the converted text does not fit, the buffer is freed and
        // SQLite makes its own copy, needed because the local byte array ends with this block.
        if (o + rest.size() > n * 3) {
            sqlite3_free(out);
            const QByteArray all = s.toUtf8();
            sqlite3_result_text(ctx, all.constData(), int(all.size()), SQLITE_TRANSIENT);
            return;
        }
        std::memcpy(out + o, rest.constData(), size_t(rest.size()));
        o += rest.size();
    }
    // Ownership of the buffer passes to SQLite here, which frees it with sqlite3_free(); it must
    // not be touched afterwards. The length is given, so no terminator is written.
    sqlite3_result_text(ctx, out, int(o), sqlite3_free);
}

// Writes value right-aligned with leading zeros and moves out past it: 7 with width 2 gives "07".
// Digits beyond the width are lost and a sign is not handled, so callers pass only values that
// fit.
void putDigits(char *&out, int value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        out[i] = char('0' + value % 10);
        value /= 10;
    }
    out += width;
}

// "yyyy-MM-dd", "HH:mm:ss" or both, as the engine compares and orders them.
void resultDateTime(sqlite3_context *ctx, const QDate &date, const QTime &time, bool withDate, bool withTime)
{
    // The fixed buffer has room for a four-digit year only, so other years, and invalid dates, are
    // formatted by Qt instead.
    if (withDate && (!date.isValid() || date.year() < 0 || date.year() > 9999)) {
        const QString t = withTime ? QDateTime(date, time).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                   : date.toString(Qt::ISODate);
        resultUtf8(ctx, t);
        return;
    }
    // The longest form, "2024-01-15 10:30:00", takes 19 characters. Zero padding makes SQLite's
    // text comparison follow time order, and fractions of a second are dropped.
    char buf[20];
    char *p = buf;
    if (withDate) {
        putDigits(p, date.year(), 4);
        *p++ = '-';
        putDigits(p, date.month(), 2);
        *p++ = '-';
        putDigits(p, date.day(), 2);
    }
    if (withDate && withTime)
        *p++ = ' ';
    if (withTime) {
        putDigits(p, time.hour(), 2);
        *p++ = ':';
        putDigits(p, time.minute(), 2);
        *p++ = ':';
        putDigits(p, time.second(), 2);
    }
    sqlite3_result_text(ctx, buf, int(p - buf), SQLITE_TRANSIENT);
}

// Gives a driver value to SQLite in the storage class the declared columns expect. Booleans become
// 1 or 0 and dates become text, since SQLite has no types of its own for them; fieldValue() makes
// the opposite change on writing.
void resultValue(sqlite3_context *ctx, const QVariant &v)
{
    if (!v.isValid() || v.isNull()) {
        sqlite3_result_null(ctx);
        return;
    }
    switch (v.typeId()) {
    case QMetaType::QString:
        resultUtf8(ctx, *static_cast<const QString *>(v.constData()));
        return;
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Short:
        sqlite3_result_int64(ctx, v.toLongLong());
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        sqlite3_result_double(ctx, v.toDouble());
        return;
    case QMetaType::Bool:
        sqlite3_result_int(ctx, v.toBool() ? 1 : 0);
        return;
    case QMetaType::QDate:
        resultDateTime(ctx, v.toDate(), QTime(), true, false);
        return;
    case QMetaType::QTime: {
        const QTime t = v.toTime();
        // An invalid time held in the variant gives empty text, not NULL; an invalid date and time
        // below is treated the same way.
        if (!t.isValid()) {
            sqlite3_result_text(ctx, "", 0, SQLITE_STATIC);
            return;
        }
        resultDateTime(ctx, QDate(), t, false, true);
        return;
    }
    case QMetaType::QDateTime: {
        // the stored date and time, also in an hour a daylight-saving change skips
        const QDateTime dt = v.toDateTime();
        if (!dt.date().isValid()) {
            sqlite3_result_text(ctx, "", 0, SQLITE_STATIC);
            return;
        }
        resultDateTime(ctx, dt.date(), dt.time(), true, true);
        return;
    }
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        sqlite3_result_blob(ctx, b.constData(), int(b.size()), SQLITE_TRANSIENT);
        return;
    }
    default:
        resultUtf8(ctx, v.toString());
    }
}

QString textOf(sqlite3_value *v)
{
    // The text call has to come before sqlite3_value_bytes(): it may convert the value, and the
    // byte count is then that of the UTF-8 form. A null pointer gives a null string.
    const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
    return p ? QString::fromUtf8(p, sqlite3_value_bytes(v)) : QString();
}

// A value SQLite hands to us, in the form the driver takes for a field of that kind.
QVariant fieldValue(FieldKind kind, sqlite3_value *v)
{
    const int type = sqlite3_value_type(v);
    if (type == SQLITE_NULL)
        return {};
    switch (kind) {
    case FieldKind::Date:
        if (type == SQLITE_TEXT) {
            const QString s = textOf(v).trimmed();
            // Cutting to ten characters lets a timestamp be stored in a date field: "2024-01-15
            // 10:30:00" gives 2024-01-15.
            const QDate d = QDate::fromString(s.left(10), Qt::ISODate);
            return d.isValid() ? QVariant(d) : QVariant(s);
        }
        break;
    case FieldKind::Time:
        if (type == SQLITE_TEXT) {
            const QString s = textOf(v).trimmed();
            QTime t = QTime::fromString(s, QStringLiteral("HH:mm:ss"));
            if (!t.isValid())
                t = QTime::fromString(s, Qt::ISODateWithMs);
            return t.isValid() ? QVariant(t) : QVariant(s);
        }
        break;
    case FieldKind::DateTime:
        if (type == SQLITE_TEXT) {
            QString s = textOf(v).trimmed();
            // The ISO form with T and the form with a space are brought together here. Seconds are
            // tried first, then milliseconds, and a bare date last, which becomes midnight of that
            // day.
            s.replace(QLatin1Char('T'), QLatin1Char(' '));
            QDateTime dt = QDateTime::fromString(s, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            if (!dt.isValid())
                dt = QDateTime::fromString(s, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
            if (!dt.isValid()) {
                const QDate d = QDate::fromString(s, Qt::ISODate);
                if (d.isValid())
                    dt = QDateTime(d, QTime(0, 0));
            }
            return dt.isValid() ? QVariant(dt) : QVariant(s);
        }
        break;
    case FieldKind::Boolean:
        // Any number but zero is true. For text, only T, Y, TRUE and 1 count as true, in either
        // case; other text, the empty string included, is false.
        if (type == SQLITE_INTEGER || type == SQLITE_FLOAT)
            return sqlite3_value_double(v) != 0;
        if (type == SQLITE_TEXT) {
            const QString s = textOf(v).trimmed().toUpper();
            return s == QLatin1String("T") || s == QLatin1String("Y") || s == QLatin1String("TRUE") ||
                   s == QLatin1String("1");
        }
        break;
    case FieldKind::Blob:
        return QByteArray(static_cast<const char *>(sqlite3_value_blob(v)), sqlite3_value_bytes(v));
    case FieldKind::String:
    case FieldKind::Memo:
        return textOf(v);
    default:
        break;
    }
    switch (type) {
    case SQLITE_INTEGER:
        return qint64(sqlite3_value_int64(v));
    case SQLITE_FLOAT:
        return sqlite3_value_double(v);
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char *>(sqlite3_value_blob(v)), sqlite3_value_bytes(v));
    default:
        return textOf(v);
    }
}

// The key value for an index seek, or an invalid variant when the index cannot be trusted to
// give the rows SQLite would (then the table is scanned).
QVariant keyValue(FieldKind kind, sqlite3_value *v, bool range)
{
    // The type must match the field's kind, since index and SQLite could otherwise compare
    // differently. An invalid result costs only speed: xFilter then reads all records and SQLite
    // applies the condition itself.
    const int type = sqlite3_value_type(v);
    switch (kind) {
    case FieldKind::String: {
        if (type != SQLITE_TEXT)
            return {};
        const QString s = textOf(v);
        if (range) {
            // the file's byte order and SQLite's order agree around an ASCII bound only
            for (QChar c : s)
                if (c.unicode() > 0x7E)
                    return {};
        }
        return s;
    }
    case FieldKind::Integer:
    case FieldKind::AutoInc:
        if (type == SQLITE_INTEGER)
            return qint64(sqlite3_value_int64(v));
        if (type == SQLITE_FLOAT)
            return sqlite3_value_double(v);
        return {};
    case FieldKind::Float:
    case FieldKind::Number:
        if (type == SQLITE_INTEGER || type == SQLITE_FLOAT)
            return sqlite3_value_double(v);
        return {};
    case FieldKind::Date:
        if (type == SQLITE_TEXT) {
            const QDate d = QDate::fromString(textOf(v), Qt::ISODate);
            if (d.isValid())
                return d;
        }
        return {};
    default:
        return {};
    }
}

// An index qualifies only if its order is the plain ascending order of its first field, because
// xBestIndex matches conditions on that field alone. An index on UPPER(NAME) or on several joined
// fields fails the expression test; a primary index passes on its first field.
bool usableIndex(const IndexDesc &d)
{
    if (d.fields.isEmpty() || d.caseInsensitive || d.descending)
        return false;
    if (d.unique && !d.primary)
        return false; // a dBase unique index holds only the first record of each key
    return d.primary || d.expression.compare(d.fields.first(), Qt::CaseInsensitive) == 0;
}

// Serves as both xCreate and xConnect, so attaching a table opens existing files and creates none.
// The first three arguments are the module, database and table names that SQLite supplies; the
// file path is the fourth.
int xConnect(sqlite3 *db, void *aux, int argc, const char *const *argv, sqlite3_vtab **out, char **err)
{
    auto *mod = static_cast<Module *>(aux);
    if (argc < 4) {
        *err = sqlite3_mprintf("table file missing");
        return SQLITE_ERROR;
    }
    auto tab = std::make_unique<VTab>();
    // Clears the SQLite base only, as wiping the whole object would overwrite its C++ members.
    // zErrMsg must start as null because setError() frees the old value.
    std::memset(static_cast<sqlite3_vtab *>(tab.get()), 0, sizeof(sqlite3_vtab));
    tab->mod = mod;
    tab->path = unquote(argv[3]);
    try {
        try {
            // Writing is tried first. Only a TABLEREADONLY error leads to a second, read-only
            // opening; other engine errors go to the outer handler and the table is not attached.
            tab->driver = mod->open(tab->path, OpenOptions{});
        } catch (const EDBEngineError &e) {
            if (e.errorCode() != dbierr::TABLEREADONLY)
                throw;
            OpenOptions ro;
            ro.readOnly = true;
            tab->driver = mod->open(tab->path, ro);
        }
        tab->indexes = tab->driver->indexes();
        QStringList cols;
        // A damaged or foreign file can repeat a field name; SQL needs distinct column names,
        // so a repeat is called NAME_2, NAME_3 ... (the record keeps its field order).
        QSet<QString> taken;
        // All real names are collected before any is given out, so a made-up name cannot take one
        // that comes later. Fields NAME, NAME, NAME_2 become NAME, NAME_3, NAME_2: the second one
        // skips NAME_2 because a real field has it.
        for (const FieldDesc &f : tab->driver->fields())
            taken.insert(f.name.toUpper());
        QSet<QString> used;
        for (const FieldDesc &f : tab->driver->fields()) {
            tab->kinds << f.kind;
            QString name = f.name;
            for (int n = 2; used.contains(name.toUpper()); ++n) {
                name = f.name + QLatin1Char('_') + QString::number(n);
                if (taken.contains(name.toUpper()))
                    name = f.name; // keep looking past a real field of that name
            }
            used.insert(name.toUpper());
            // text fields carry their size, so that results can report it
            const QString type = f.kind == FieldKind::String ? QStringLiteral("VARCHAR(%1)").arg(f.size)
                                                             : QString::fromLatin1(sqlTypeOf(f.kind));
            cols << quoteIdent(name) + QLatin1Char(' ') + type;
        }
        // Declared last, so its column number equals kinds.size(), which xColumn relies on. HIDDEN
        // keeps it out of SELECT * while a statement can still name it.
        cols << QStringLiteral("\"_DELETED_\" BOOLEAN HIDDEN");
        const QByteArray ddl =
            (QStringLiteral("CREATE TABLE x(") + cols.join(QLatin1String(", ")) + QLatin1Char(')')).toUtf8();
        const int rc = sqlite3_declare_vtab(db, ddl.constData());
        if (rc != SQLITE_OK) {
            *err = sqlite3_mprintf("%s", sqlite3_errmsg(db));
            return rc;
        }
    } catch (const EDBEngineError &e) {
        if (mod->slot)
            mod->slot->error = e;
        *err = sqlite3_mprintf("%s", e.message().toUtf8().constData());
        return SQLITE_ERROR;
    }
    // Found once here, so later callbacks need only a null check to know whether the driver can
    // batch its writes.
    tab->batch = dynamic_cast<BatchWrites *>(tab->driver.get());
    *out = tab.release();
    return SQLITE_OK;
}

// Called when the connection lets go of the table; the files stay. An open batch is ended before
// the driver goes, since batch points into it, and exceptions are swallowed so that the object is
// freed in any case.
int xDisconnect(sqlite3_vtab *vt)
{
    auto *tab = static_cast<VTab *>(vt);
    try {
        if (tab->inBatch && tab->batch)
            tab->batch->endBatch();
        tab->driver.reset();
    } catch (...) {
    }
    sqlite3_free(tab->zErrMsg);
    delete tab;
    return SQLITE_OK;
}

// Called for DROP TABLE, and unlike xDisconnect it deletes the table's files.
int xDestroy(sqlite3_vtab *vt)
{
    auto *tab = static_cast<VTab *>(vt);
    const QString path = tab->path;
    Module *mod = tab->mod;
    return guarded(vt, mod, [&]() {
        // The driver must let go of the files before they are removed, as an open file cannot be
        // deleted on every platform. The table object is freed last, because guarded() writes its
        // message into it when a removal fails.
        tab->driver.reset();
        for (const QString &f : mod->files(path))
            if (!QFile::remove(f))
                throw EDBEngineError(dbierr::OSEACCES, QStringLiteral("Cannot delete the table's files"), f);
        sqlite3_free(tab->zErrMsg);
        delete tab;
        return SQLITE_OK;
    });
}

// Compares a full scan, each usable index and a record-number range by estimated cost and encodes
// the cheapest for xFilter. If several conditions bound the same side of a column, the last is
// used and SQLite checks the others.
int xBestIndex(sqlite3_vtab *vt, sqlite3_index_info *info)
{
    auto *tab = static_cast<VTab *>(vt);
    const double n = std::max<double>(1, double(tab->driver->recordCount()));
    // With 1000 records a full scan costs 2000, an index equality about 20, one index bound about
    // 343 and two bounds about 135. In a very small table the scan wins: with 4 records it costs 8
    // against 12 for an equality.
    double bestCost = n * 2;
    int bestIndex = -1;
    int bestFlags = 0;
    int bestEq = -1, bestLo = -1, bestHi = -1;
    for (int k = 0; k < tab->indexes.size(); ++k) {
        const IndexDesc &d = tab->indexes[k];
        if (!usableIndex(d))
            continue;
        const int col = tab->driver->fieldIndex(d.fields.first());
        if (col < 0)
            continue;
        int eq = -1, lo = -1, hi = -1;
        for (int i = 0; i < info->nConstraint; ++i) {
            const auto &c = info->aConstraint[i];
            if (!c.usable || c.iColumn != col)
                continue;
            switch (c.op) {
            case SQLITE_INDEX_CONSTRAINT_EQ:
                eq = i;
                break;
            case SQLITE_INDEX_CONSTRAINT_GT:
            case SQLITE_INDEX_CONSTRAINT_GE:
                lo = i;
                break;
            case SQLITE_INDEX_CONSTRAINT_LT:
            case SQLITE_INDEX_CONSTRAINT_LE:
                hi = i;
                break;
            default:
                break;
            }
        }
        double cost = n * 2;
        int flags = 0;
        if (eq >= 0) {
            // An equality makes range bounds on the same field needless, so they are dropped and
            // get no argument.
            cost = std::log2(n) + 10;
            flags = HasEq;
            lo = hi = -1;
        } else if (lo >= 0 || hi >= 0) {
            cost = n / ((lo >= 0 && hi >= 0) ? 8 : 3) + std::log2(n);
            if (lo >= 0)
                flags |=
                    HasLower | (info->aConstraint[lo].op == SQLITE_INDEX_CONSTRAINT_GE ? LowerInclusive : 0);
            if (hi >= 0)
                flags |=
                    HasUpper | (info->aConstraint[hi].op == SQLITE_INDEX_CONSTRAINT_LE ? UpperInclusive : 0);
        }
        if (flags && cost < bestCost) {
            bestCost = cost;
            bestIndex = k;
            bestFlags = flags;
            bestEq = eq;
            bestLo = lo;
            bestHi = hi;
        }
    }
    // The row id is the record number: a record is read straight, a range from its bound.
    int rowEq = -1, rowLo = -1, rowHi = -1;
    // Column -1 is SQLite's number for the row id.
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto &c = info->aConstraint[i];
        if (!c.usable || c.iColumn != -1)
            continue;
        switch (c.op) {
        case SQLITE_INDEX_CONSTRAINT_EQ:
            rowEq = i;
            break;
        case SQLITE_INDEX_CONSTRAINT_GT:
        case SQLITE_INDEX_CONSTRAINT_GE:
            rowLo = i;
            break;
        case SQLITE_INDEX_CONSTRAINT_LT:
        case SQLITE_INDEX_CONSTRAINT_LE:
            rowHi = i;
            break;
        default:
            break;
        }
    }
    if (rowEq >= 0 || rowLo >= 0 || rowHi >= 0) {
        // One record number costs 1, below any index. For 1000 records a single bound costs about
        // 334, so it beats a full scan but loses to an index equality of about 20; the losing row
        // bounds are then cleared and left to SQLite.
        const double cost = rowEq >= 0 ? 1 : n / ((rowLo >= 0 && rowHi >= 0) ? 8 : 3) + 1;
        if (cost < bestCost) {
            bestCost = cost;
            bestIndex = -1;
        } else {
            rowEq = rowLo = rowHi = -1;
        }
    }
    if (bestIndex >= 0)
        rowEq = rowLo = rowHi = -1;
    // Also true for a plain full scan, which is a record-number plan without bounds; its idxNum is
    // 0, or Backward alone for descending order.
    const bool byRowId = bestIndex < 0;
    // the record-number order (either way) is the order a scan gives
    const bool rowIdOrder = byRowId && info->nOrderBy == 1 && info->aOrderBy[0].iColumn == -1;
    info->estimatedCost = bestCost;
    info->estimatedRows = qint64(rowEq >= 0 ? 1 : bestIndex < 0 ? (rowLo >= 0 || rowHi >= 0 ? n / 4 : n)
                                                                : (bestEq >= 0 ? 2 : n / 4));
    if (byRowId) {
        // Arguments are numbered from 1 in the order equality, lower, upper. xFilter takes them
        // from argv in that same order without further marks, so the two must be changed together.
        int arg = 1;
        int flags = 0;
        if (rowEq >= 0) {
            info->aConstraintUsage[rowEq].argvIndex = arg++;
            info->idxFlags |= SQLITE_INDEX_SCAN_UNIQUE;
            flags |= RowEq;
            rowLo = rowHi = -1;
        }
        if (rowLo >= 0) {
            info->aConstraintUsage[rowLo].argvIndex = arg++;
            flags |= RowLower |
                     (info->aConstraint[rowLo].op == SQLITE_INDEX_CONSTRAINT_GE ? RowLowerInclusive : 0);
        }
        if (rowHi >= 0) {
            info->aConstraintUsage[rowHi].argvIndex = arg++;
            flags |= RowUpper |
                     (info->aConstraint[rowHi].op == SQLITE_INDEX_CONSTRAINT_LE ? RowUpperInclusive : 0);
        }
        if (rowIdOrder) {
            // Tells SQLite not to sort. Index plans never claim this, so xFilter may replace one
            // by a record scan without giving rows in a wrong order.
            info->orderByConsumed = 1;
            if (info->aOrderBy[0].desc)
                flags |= Backward;
        }
        info->idxNum = flags;
        return SQLITE_OK;
    }
    int arg = 1;
    // SQLite checks every constraint again, so values that compare differently stay correct
    if (bestEq >= 0)
        info->aConstraintUsage[bestEq].argvIndex = arg++;
    if (bestLo >= 0)
        info->aConstraintUsage[bestLo].argvIndex = arg++;
    if (bestHi >= 0)
        info->aConstraintUsage[bestHi].argvIndex = arg++;
    info->idxNum = bestFlags;
    // The index's position in tab->indexes, as text. Its presence marks an index plan, and the
    // flag below makes SQLite free it.
    info->idxStr = sqlite3_mprintf("%d", bestIndex);
    info->needToFreeIdxStr = 1;
    return SQLITE_OK;
}

int xOpen(sqlite3_vtab *vt, sqlite3_vtab_cursor **out)
{
    auto *c = new Cursor;
    // The base part has no initializers of its own and is cleared here; the members keep theirs,
    // so eof stays true until xFilter runs.
    std::memset(static_cast<sqlite3_vtab_cursor *>(c), 0, sizeof(sqlite3_vtab_cursor));
    *out = c;
    Q_UNUSED(vt);
    return SQLITE_OK;
}

int xClose(sqlite3_vtab_cursor *cur)
{
    delete static_cast<Cursor *>(cur);
    return SQLITE_OK;
}

// Moves a table scan to the next record of its range (either way) that is not deleted.
void scanNext(Cursor *c)
{
    // Steps before it reads, so recNo must start one outside the range: from - 1 going forward, to
    // + 1 going backward. On success the driver stands on the record found.
    TableDriver &d = *c->tab()->driver;
    const bool showDeleted = c->tab()->mod->slot->showDeleted;
    if (c->backward) {
        while (--c->recNo >= c->from) {
            d.readRecord(c->recNo);
            if (!d.isDeleted() || showDeleted)
                return;
        }
    } else {
        while (++c->recNo <= c->to) {
            d.readRecord(c->recNo);
            if (!d.isDeleted() || showDeleted)
                return;
        }
    }
    c->eof = true;
}

// A record-number bound from a value SQLite compares with the row id; nothing when the value is
// not a number (then the whole range is read and SQLite's own check decides).
std::optional<qint64> rowBound(sqlite3_value *v, bool lower, bool inclusive, qint64 count)
{
    double x;
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: {
        const qint64 i = sqlite3_value_int64(v);
        // Bounds far outside the table are cut to just beyond its ends, which keeps the
        // conversions below in range. A lower bound of count + 1 or an upper bound of -1 still
        // leaves an empty range.
        if (i > count + 1)
            return count + 1;
        if (i < -1)
            return -1;
        x = double(i);
        break;
    }
    case SQLITE_FLOAT:
        x = sqlite3_value_double(v);
        if (std::isnan(x))
            return std::nullopt;
        x = std::clamp(x, -1.0, double(count) + 1);
        break;
    default:
        return std::nullopt;
    }
    // Turns the bound into the nearest whole record number that meets the condition: rowid > 2 and
    // rowid > 2.5 both start at 3, while rowid < 3 and rowid < 2.5 both end at 2.
    if (lower)
        return qint64(inclusive ? std::ceil(x) : std::floor(x) + 1);
    return qint64(inclusive ? std::floor(x) : std::ceil(x) - 1);
}

// Settles an index scan on an entry inside the bounds that is not deleted.
void indexSettle(Cursor *c)
{
    TableDriver &d = *c->tab()->driver;
    // Entries come in key order, so the first one that differs from eq or passes the upper bound
    // ends the scan. Deleted records are stepped over, and the driver is left on the record that
    // is returned.
    while (!c->index->eof() && !c->index->bof()) {
        if (c->hasEq && c->index->compare({c->eq}) != 0)
            break;
        if (c->hasUpper) {
            const int r = c->index->compare({c->upper});
            if (r > 0 || (r == 0 && !c->upperInclusive))
                break;
        }
        c->recNo = c->index->recNo();
        d.readRecord(c->recNo);
        if (!d.isDeleted() || c->tab()->mod->slot->showDeleted)
            return;
        c->index->next();
    }
    c->eof = true;
}

// Starts or restarts a scan; SQLite may call it many times on one cursor, as in the inner loop of
// a join, so all state from the last run is reset first.
int xFilter(sqlite3_vtab_cursor *cur, int idxNum, const char *idxStr, int argc, sqlite3_value **argv)
{
    auto *c = static_cast<Cursor *>(cur);
    VTab *tab = c->tab();
    return guarded(tab, tab->mod, [&]() {
        c->index.reset();
        c->eof = false;
        c->hasEq = c->hasUpper = false;
        c->backward = false;
        // another handle may have written the file since the last statement
        const qint64 count = tab->inBatch ? tab->driver->recordCount() : tab->driver->refreshRecordCount();
        c->from = 1;
        // The end is fixed when the scan starts, so a record scan does not run on into records
        // appended while it is under way.
        c->to = count;
        if (idxNum != 0 && !idxStr) {
            int arg = 0;
            auto narrow = [&](sqlite3_value *v, bool lower, bool inclusive) {
                const auto b = rowBound(v, lower, inclusive, count);
                if (b && lower)
                    c->from = std::max(c->from, *b);
                else if (b)
                    c->to = std::min(c->to, *b);
            };
            if (idxNum & RowEq) {
                // An equality is both bounds at once. rowid = 7 gives 7..7, while rowid = 2.5
                // gives 3..2, an empty range.
                narrow(argv[arg], true, true);
                narrow(argv[arg++], false, true);
            }
            if (idxNum & RowLower)
                narrow(argv[arg++], true, idxNum & RowLowerInclusive);
            if (idxNum & RowUpper)
                narrow(argv[arg++], false, idxNum & RowUpperInclusive);
            Q_UNUSED(argc);
            c->backward = idxNum & Backward;
        }
        c->recNo = c->backward ? c->to + 1 : c->from - 1;
        if (idxNum != 0 && idxStr) {
            const IndexDesc &desc = tab->indexes[QByteArray(idxStr).toInt()];
            const FieldKind kind = tab->kinds[tab->driver->fieldIndex(desc.fields.first())];
            int arg = 0;
            QVariant eq, lo, hi;
            // Becomes false when a value cannot serve as an index key. The range 1..count set
            // above then still holds, and the scan at the end reads the table from its first
            // record.
            bool ok = true;
            if (idxNum & HasEq)
                ok = (eq = keyValue(kind, argv[arg++], false)).isValid();
            if (ok && (idxNum & HasLower))
                ok = (lo = keyValue(kind, argv[arg++], true)).isValid();
            if (ok && (idxNum & HasUpper))
                ok = (hi = keyValue(kind, argv[arg++], true)).isValid();
            Q_UNUSED(argc);
            if (ok) {
                c->index = tab->driver->openIndex(desc.name);
                if (eq.isValid()) {
                    c->hasEq = true;
                    c->eq = eq;
                    c->index->seek({eq}, false);
                } else if (lo.isValid()) {
                    // The lower bound is not tested again in indexSettle(). For a strict x > 5,
                    // entries equal to 5 may therefore come out, and SQLite's own check drops
                    // them.
                    c->index->seek({lo}, false);
                } else {
                    // indexSettle() ends at once while bof() holds, so the cursor has to be moved
                    // onto an entry before it is called.
                    c->index->first();
                    c->index->next();
                }
                if (hi.isValid()) {
                    c->hasUpper = true;
                    c->upper = hi;
                    c->upperInclusive = idxNum & UpperInclusive;
                }
                indexSettle(c);
                return SQLITE_OK;
            }
        }
        scanNext(c);
        return SQLITE_OK;
    });
}

int xNext(sqlite3_vtab_cursor *cur)
{
    auto *c = static_cast<Cursor *>(cur);
    VTab *tab = c->tab();
    return guarded(tab, tab->mod, [&]() {
        if (c->index) {
            c->index->next();
            indexSettle(c);
        } else {
            scanNext(c);
        }
        return SQLITE_OK;
    });
}

int xEof(sqlite3_vtab_cursor *cur)
{
    return static_cast<Cursor *>(cur)->eof ? 1 : 0;
}

int xColumn(sqlite3_vtab_cursor *cur, sqlite3_context *ctx, int i)
{
    auto *c = static_cast<Cursor *>(cur);
    VTab *tab = c->tab();
    return guarded(tab, tab->mod, [&]() {
        TableDriver &d = *tab->driver;
        // Happens when a table is joined with itself: both cursors use one driver, and each must
        // get its own record back before a field is read.
        if (d.currentRecNo() != c->recNo)
            d.readRecord(c->recNo); // another cursor on the same table moved the driver
        const char *text = nullptr;
        int n;
        if (i >= int(tab->kinds.size()))
            sqlite3_result_int(ctx, d.isDeleted() ? 1 : 0);
        else if ((n = d.asciiText(i, &text)) > 0)
            sqlite3_result_text(ctx, text, n, SQLITE_TRANSIENT); // already UTF-8
        else if (n == 0)
            sqlite3_result_null(ctx);
        else
            resultValue(ctx, d.value(i));
        return SQLITE_OK;
    });
}

// The record number given here comes back as argv[0] in xUpdate, so it must stay the same for a
// record as long as a statement uses it.
int xRowid(sqlite3_vtab_cursor *cur, sqlite3_int64 *rowid)
{
    *rowid = static_cast<Cursor *>(cur)->recNo;
    return SQLITE_OK;
}

// SQLite uses one callback for all changes: a single argument is a delete, a NULL argv[0] an
// insert, anything else an update. argv[0] and argv[1] are the old and new row ids, and the column
// values follow.
int xUpdate(sqlite3_vtab *vt, int argc, sqlite3_value **argv, sqlite3_int64 *rowid)
{
    auto *tab = static_cast<VTab *>(vt);
    return guarded(vt, tab->mod, [&]() {
        TableDriver &d = *tab->driver;
        if (argc == 1) {
            // Deleting sets the record's mark and removes nothing, so the numbers of the other
            // records stay valid.
            d.setDeleted(sqlite3_value_int64(argv[0]), true);
            return SQLITE_OK;
        }
        QVariantList values;
        // Stops at the real fields, so a value for the hidden deleted mark is not written. With 3
        // fields, argv[2] to argv[4] are taken.
        for (int i = 0; i < tab->kinds.size() && i + 2 < argc; ++i)
            values << fieldValue(tab->kinds[i], argv[i + 2]);
        if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
            if (sqlite3_value_type(argv[1]) != SQLITE_NULL)
                throw EDBEngineError(dbierr::INVALIDPARAM, QStringLiteral("A record number cannot be given"),
                                     tab->path);
            *rowid = d.appendRecord(values);
            return SQLITE_OK;
        }
        const qint64 recNo = sqlite3_value_int64(argv[0]);
        if (sqlite3_value_int64(argv[1]) != recNo)
            throw EDBEngineError(dbierr::INVALIDPARAM, QStringLiteral("A record number cannot be changed"),
                                 tab->path);
        d.writeRecord(recNo, values);
        return SQLITE_OK;
    });
}

// SQLite calls this before the first write of a transaction. inBatch is set only after
// beginBatch() succeeds, so a failed start is not ended or cancelled later.
int xBegin(sqlite3_vtab *vt)
{
    auto *tab = static_cast<VTab *>(vt);
    return guarded(vt, tab->mod, [&]() {
        if (tab->batch && !tab->inBatch) {
            tab->batch->beginBatch();
            tab->inBatch = true;
        }
        return SQLITE_OK;
    });
}

// The writing step of a commit, done here because a failure can still turn the commit into a
// rollback; an error in xCommit would come too late for that.
int xSync(sqlite3_vtab *vt)
{
    auto *tab = static_cast<VTab *>(vt);
    return guarded(vt, tab->mod, [&]() {
        if (tab->inBatch) {
            // Cleared before the call, so if endBatch() throws, neither xRollback nor xDisconnect
            // handles the same batch again.
            tab->inBatch = false;
            tab->batch->endBatch();
        }
        tab->driver->flush();
        return SQLITE_OK;
    });
}

int xCommit(sqlite3_vtab *vt)
{
    Q_UNUSED(vt);
    return SQLITE_OK;
}

// Only a batch is cancelled here. For a driver without BatchWrites inBatch is never set, and the
// call changes nothing.
int xRollback(sqlite3_vtab *vt)
{
    auto *tab = static_cast<VTab *>(vt);
    return guarded(vt, tab->mod, [&]() {
        if (tab->inBatch) {
            tab->inBatch = false;
            tab->batch->cancelBatch();
        }
        return SQLITE_OK;
    });
}

// The order is fixed by SQLite's structure. Version 1 has no savepoint callbacks, so those entries
// stay null.
const sqlite3_module TheModule = {
    /* iVersion */ 1,
    xConnect,
    xConnect,
    xBestIndex,
    xDisconnect,
    xDestroy,
    xOpen,
    xClose,
    xFilter,
    xNext,
    xEof,
    xColumn,
    xRowid,
    xUpdate,
    xBegin,
    xSync,
    xCommit,
    xRollback,
    /* xFindFunction */ nullptr,
    /* xRename */ nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

void freeModule(void *p)
{
    delete static_cast<Module *>(p);
}

} // namespace

// The declared type also steers how SQLite compares a column: INT within AUTOINC INTEGER gives
// integer affinity, and TEXT within MEMO TEXT gives text affinity. String comes without its size,
// which xConnect adds.
QByteArray sqlTypeOf(FieldKind kind)
{
    switch (kind) {
    case FieldKind::String:
        return "VARCHAR";
    case FieldKind::Integer:
        return "INTEGER";
    case FieldKind::AutoInc:
        return "AUTOINC INTEGER";
    case FieldKind::Float:
        return "FLOAT";
    case FieldKind::Number:
        return "NUMERIC";
    case FieldKind::Boolean:
        return "BOOLEAN";
    case FieldKind::Date:
        return "DATE";
    case FieldKind::Time:
        return "TIME";
    case FieldKind::DateTime:
        return "TIMESTAMP";
    case FieldKind::Memo:
        return "MEMO TEXT";
    case FieldKind::Blob:
        return "BLOB";
    default:
        return "";
    }
}

// The Module passes to SQLite, which calls freeModule() when the connection closes, and also if
// the registration itself fails, so it must not be deleted here.
void registerModule(sqlite3 *db, const char *name, OpenFunction open, FilesFunction files,
                    ModuleErrorSlot *slot)
{
    auto *mod = new Module{std::move(open), std::move(files), slot};
    sqlite3_create_module_v2(db, name, &TheModule, mod, freeModule);
}

// Gives code outside this unit the same quoting rule xConnect applies to the file path.
QString unquoteModuleArgument(const char *arg)
{
    return unquote(arg);
}

} // namespace bde::sql
