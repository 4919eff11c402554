// Direct appends of TDBImpRecord: a record added to a dBase table that nothing watches (no
// dataset event, no field handler, no control drawing it) goes from the source text straight
// into a record buffer of the driver, without the dataset's insert and post. The values are
// read by the field layer's rules (the common plain forms read here the same way), and the
// record keeps every answer, error and count of the dataset's way.
#include "impexp/Dbimpexp.h"

#include "core/db/wexDBConnect.h"
#include "core/db/wexTable.h"
#include "platform/bde/BDEDataSet.h"
#include "platform/bde/BatchWrites.h"
#include "platform/bde/BulkAppend.h"
#include "platform/bde/Database.h"
#include "platform/bde/EngineError.h"
#include "platform/bde/Table.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/PlainNumber.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TextAppend.h"
#include "platform/rtl/Variant.h"

#include <QDateTime>
#include <QtEndian>
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <utility>

namespace
{

bool sameName(const QString &a, const QString &b)
{
    return !b.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}

bool isTextField(const db::TField *f)
{
    return db::IsStringType(f->DataType()) && f->Size() > 0;
}

bool isDateType(db::TFieldType t)
{
    return t == db::ftDate || t == db::ftDateTime || t == db::ftTimeStamp;
}

bool plainDouble(QStringView t, double &d)
{
    return rtl::PlainDouble(t, d) && std::isfinite(d);
}

int digits(QStringView t, qsizetype from, qsizetype n)
{
    int v = 0;
    for (qsizetype i = from; i < from + n; ++i) {
        const char16_t c = t[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        v = v * 10 + (c - u'0');
    }
    return v;
}

// yyyy-mm-dd with digits only: a date in every locale.
bool plainIsoDate(QStringView t, QDate &d)
{
    if (t.size() != 10 || t[4] != u'-' || t[7] != u'-')
        return false;
    const int y = digits(t, 0, 4), m = digits(t, 5, 2), day = digits(t, 8, 2);
    if (y < 0 || m < 0 || day < 0)
        return false;
    d = QDate(y, m, day);
    return d.isValid();
}

// The value the import's text assignment gives the field: an ISO date as a date, an empty text
// as no value for fields that are no texts, else the text.
db::Variant importedValue(const db::TField *f, const QString &v, bool isoDates)
{
    const db::TFieldType t = f->DataType();
    if (isoDates && isDateType(t) && v.size() == 10 && v[4] == u'-' && v[7] == u'-') {
        bool ok1 = false, ok2 = false, ok3 = false;
        const QDate d(QStringView(v).left(4).toInt(&ok1), QStringView(v).mid(5, 2).toInt(&ok2),
                      QStringView(v).mid(8, 2).toInt(&ok3));
        if (ok1 && ok2 && ok3 && d.isValid())
            return db::Variant(d);
    }
    if (v.isEmpty() && !db::IsStringType(t) && t != db::ftMemo && t != db::ftWideMemo)
        return db::Variant::Null();
    return db::Variant(v);
}

// Key fields whose text, as the field shows it, is worked out here from the value written.
bool keyMapTakes(const db::TDataSet *d, int k)
{
    if (k < 0 || k >= d->FieldCount())
        return false;
    const db::TFieldType t = d->Fields()[k]->DataType();
    return db::IsStringType(t) || db::IsIntegerType(t) || t == db::ftFloat || t == db::ftDate || t == db::ftBoolean;
}

// The text of a key field's stored value as the field shows it.
QString keyText(const db::TField *f, const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return QString();
    const db::TFieldType t = f->DataType();
    if (db::IsStringType(t))
        return v.toString();
    if (db::IsIntegerType(t))
        return QString::number(v.toLongLong());
    if (t == db::ftFloat)
        return rtl::FloatToStr(v.toDouble());
    if (t == db::ftDate)
        return rtl::DateText(v.toDate());
    return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
}

// The field layer's value of a text, in its quick form where the text is a plain one (out), else
// the field's own conversion of it (coerced, general set).
void takeValue(bde::BulkValue &out, db::Variant &coerced, char &general, bde::FieldKind kind,
               const db::TField *f, const QString &v, bool isoDates)
{
    const db::TFieldType t = f->DataType();
    switch (kind) {
    case bde::FieldKind::String:
        if (db::IsStringType(t) && !v.isEmpty()) {
            QStringView s(v);
            if (f->Size() > 0 && s.size() > f->Size())
                s = s.left(f->Size());
            out.kind = bde::BulkValue::Text;
            out.text = s;
            return;
        }
        break;
    case bde::FieldKind::Integer: {
        qint64 n = 0;
        // within the field's range; a value beyond it goes to the field, which refuses it
        const auto inRange = [t](qint64 n) {
            if (t == db::ftSmallint)
                return n >= -32768 && n <= 32767;
            return (t == db::ftInteger || t == db::ftAutoInc) && n >= INT_MIN && n <= INT_MAX;
        };
        const bool whole = t == db::ftLargeint || (db::IsIntegerType(t) && rtl::PlainInt(v, n) && inRange(n)) ||
                           (t == db::ftFloat && rtl::PlainInt(v, n) && std::llabs(n) <= (qint64(1) << 53));
        if (whole && rtl::PlainInt(v, n)) {
            out.kind = bde::BulkValue::Number;
            out.number = double(n);
            return;
        }
        break;
    }
    case bde::FieldKind::Float:
    case bde::FieldKind::Number: {
        double d = 0;
        if (t == db::ftFloat && plainDouble(v, d)) {
            out.kind = bde::BulkValue::Number;
            out.number = d;
            return;
        }
        break;
    }
    case bde::FieldKind::Date: {
        QDate d;
        if (t == db::ftDate && isoDates && plainIsoDate(v, d)) {
            out.kind = bde::BulkValue::Date;
            d.getDate(&out.year, &out.month, &out.day);
            return;
        }
        break;
    }
    case bde::FieldKind::Boolean:
        // the words the tables write; every other form goes the field's way
        if (t == db::ftBoolean && (v == u"True" || v == u"False")) {
            out.kind = bde::BulkValue::Boolean;
            out.boolean = v.size() == 4;
            return;
        }
        break;
    default:
        break;
    }
    coerced = f->Coerce(importedValue(f, v, isoDates));
    general = 1;
}

QChar decimalSeparator()
{
    // the settings are read under a lock: again only when they changed
    thread_local quint64 generation = 0;
    thread_local QChar separator;
    const quint64 now = rtl::DefaultFormatSettingsGeneration();
    if (now != generation) {
        separator = rtl::DefaultFormatSettings().DecimalSeparator;
        generation = now;
    }
    return separator;
}

bool equalsAscii(QStringView v, const char *p, qsizetype n)
{
    return v.size() == n && v == QLatin1StringView(p, n);
}

// The text the field layer gives a number of at most 15 digits read with its scale
// (digits / 10^scale): FloatToStr's, made from the digits; false where it takes the exponent form.
bool scaledText(char16_t *text, int &o, qint64 digits, int scale, char16_t separator)
{
    o = 0;
    if (digits == 0) {
        text[o++] = u'0';
        return true;
    }
    char d[24];
    int count = 0;
    quint64 u = digits < 0 ? 0 - quint64(digits) : quint64(digits);
    char rev[24];
    while (u != 0) {
        rev[count++] = char('0' + u % 10);
        u /= 10;
    }
    for (int k = 0; k < count; ++k)
        d[k] = rev[count - 1 - k];
    const int exponent = count - scale;
    if (exponent > 15 || exponent < -3)
        return false;
    while (count > 0 && d[count - 1] == '0')
        --count;
    if (digits < 0)
        text[o++] = u'-';
    if (exponent <= 0)
        text[o++] = u'0';
    for (int k = 0; k < exponent; ++k)
        text[o++] = char16_t(k < count ? d[k] : '0');
    if (count > std::max(exponent, 0)) {
        text[o++] = separator;
        for (int k = exponent; k < count; ++k)
            text[o++] = char16_t(k >= 0 ? d[k] : '0');
    }
    return true;
}

// Whether field i of the driver's current record reads as v through the field's AsString:
// worked out from the value read in place, in the forms the field layer writes (a text, a whole
// number, a number read with its decimals, a date, a logical). 1 it does, 0 it does not, -1 not
// worked out here (the field itself is asked then).
int storedShows(const bde::TableDriver &d, int i, const db::TField *f, QStringView v, QString &scratch)
{
    const db::TFieldType t = f->DataType();
    if (db::IsStringType(t)) {
        // a character field in a page whose first half is ASCII: its bytes are its text
        const char *p = nullptr;
        const int n = d.asciiText(i, &p);
        if (n >= 0)
            return equalsAscii(v, p, n) ? 1 : 0;
    }
    bde::RawValue raw;
    if (!d.rawValue(i, raw) || raw.kind == bde::RawValue::Other)
        return -1;
    if (raw.kind == bde::RawValue::Text) {
        // the text as the field reads it (a view of it is the field's value)
        if (!db::IsStringType(t) || !raw.text)
            return -1;
        return v == *raw.text ? 1 : 0;
    }
    db::TFieldValue n;
    if (!bde::TBDEDataSet::ToFieldValue(raw, t, n))
        return -1;
    const bool plainType = !db::IsDateTimeType(t) && t != db::ftBoolean && !db::IsBlobType(t);
    switch (n.type) {
    case rtl::VarType::Null:
        return v.isEmpty() ? 1 : 0;
    case rtl::VarType::Bool:
        if (t != db::ftBoolean)
            return -1;
        return v == (n.i ? u"True" : u"False") ? 1 : 0;
    case rtl::VarType::Date: {
        if (t != db::ftDate || n.ymd < 10101 || n.ymd > 99991231)
            return -1;
        // dd-MM-yyyy
        const int y = n.ymd / 10000, m = n.ymd / 100 % 100, day = n.ymd % 100;
        const char text[10] = {char('0' + day / 10),     char('0' + day % 10),      '-',
                               char('0' + m / 10),       char('0' + m % 10),        '-',
                               char('0' + y / 1000),     char('0' + y / 100 % 10), char('0' + y / 10 % 10),
                               char('0' + y % 10)};
        return equalsAscii(v, text, 10) ? 1 : 0;
    }
    case rtl::VarType::Integer:
    case rtl::VarType::Int64: {
        if (!plainType)
            return -1;
        char text[24];
        int at = 24;
        quint64 u = n.i < 0 ? 0 - quint64(n.i) : quint64(n.i);
        do {
            text[--at] = char('0' + u % 10);
            u /= 10;
        } while (u != 0);
        if (n.i < 0)
            text[--at] = '-';
        return equalsAscii(v, text + at, 24 - at) ? 1 : 0;
    }
    case rtl::VarType::Double: {
        if (!plainType)
            return -1;
        if (n.scale >= 0) {
            const QChar separator = decimalSeparator();
            char16_t text[48];
            int o = 0;
            if (!separator.isNull() && scaledText(text, o, n.i, n.scale, separator.unicode()))
                return v == QStringView(text, o) ? 1 : 0;
        }
        scratch.resize(0);
        rtl::AppendFloatToStr(scratch, n.d);
        return v == scratch ? 1 : 0;
    }
    default:
        return -1;
    }
}

bool watched(const db::TDataSet &d)
{
    return d.BeforeInsert || d.AfterInsert || d.BeforePost || d.AfterPost || d.BeforeScroll || d.AfterScroll ||
           d.BeforeCancel || d.AfterCancel || d.OnNewRecord || d.OnCalcFields || d.OnPostError ||
           !d.ControlsDisabled();
}

} // namespace

struct TDBImpRecord::BulkWriter {
    bde::TTable *table = nullptr;
    bde::TableDriver *driver = nullptr;
    bde::BulkAppend *bulk = nullptr;
    std::vector<bde::BulkValue> values;
    std::vector<db::Variant> coerced; // per field: the field layer's value (general forms)
    std::vector<char> general;        // per field: 1 where coerced holds the value
    std::vector<QString> texts;       // per field: a shortened text the values point into
    std::vector<char> rec;
    std::vector<int> changed;                  // a change: the fields it writes, in the table's order
    std::vector<bde::BulkValue> changedValues; // and their values
    bool wrote = false;
    // the table's search index, when it is a plain one on the key field
    bool searchChecked = false;
    int keyField = -1;
    std::unique_ptr<bde::IndexCursor> search;
    bool keysPresent = false; // the last key looked up was there
    unsigned lookups = 0;
    // The record the current record's search found straight through the driver (the dataset
    // was not moved there), and the one the dataset is to be moved to before it is used again:
    // where the table's own search would have left it.
    qint64 found = 0;
    qint64 place = 0;
    QString scratch; // a stored value's text
    // A table that renumbers its records as it writes them (Paradox), ours alone or shared:
    // its writes are gathered in a batch that goes to disk every megabyte or so, as a dBase
    // table's appends do, each under the table's write lock; the numbers stay put inside a batch.
    bde::BatchWrites *batch = nullptr;
    qint64 batchBytes = 0;
    bool batchOpen() const { return batch && table->Active() && table->Driver() == driver; }
    ~BulkWriter()
    {
        try {
            if (batchOpen())
                batch->endBatch();
        } catch (...) {
            // a run ends its batch itself, where a failure is reported; here only a record
            // given up without a run ends it, and the table drops a batch it cannot write
        }
    }
};


// The writer of the direct appends and changes, when the target is a dBase table nothing
// watches; nullptr when the dataset must write the record.
TDBImpRecord::BulkWriter *TDBImpRecord::BulkTarget(bool fromText)
{
    db::TDataSet *D = WriteDataset();
    if (!D || SQLFindQuery || !fimpRecord || (!fromText && !fSourceTable))
        return nullptr;
    auto *table = dynamic_cast<bde::TTable *>(D);
    if (!table || !table->Active() || D->State() != db::dsBrowse || watched(*D))
        return nullptr;
    bde::TableDriver *driver = table->Driver();
    if (!driver || driver->isReadOnly() || !fTargetTable)
        return nullptr;
    if (TwexDBConnection *c = fTargetTable->DBConnection())
        if (bde::TDatabase *db = c->GetBDEDatabase(); db && db->InTransaction())
            return nullptr;
    if (!fBulk || fBulk->table != table || fBulk->driver != driver) {
        auto *bulk = dynamic_cast<bde::BulkAppend *>(driver);
        const int n = D->FieldCount();
        if (!bulk || !bulk->bulkWritable() || n != int(driver->fields().size()))
            return nullptr;
        for (int i = 0; i < n; ++i) {
            const db::TField *f = D->Fields()[i];
            if (f->FieldNo() != i + 1 || f->Required() || f->ReadOnly() || f->OnChange || f->OnValidate)
                return nullptr;
        }
        const bool wrote = fBulk && fBulk->wrote;
        fBulk = std::make_shared<BulkWriter>();
        fBulk->table = table;
        fBulk->driver = driver;
        fBulk->bulk = bulk;
        fBulk->wrote = wrote;
        fBulk->values.resize(size_t(n));
        fBulk->coerced.resize(size_t(n));
        fBulk->general.resize(size_t(n));
        fBulk->texts.resize(size_t(n));
        fBulk->rec.resize(size_t(bulk->bulkRecordLength()));
        if (auto *batch = dynamic_cast<bde::BatchWrites *>(driver); batch && bde::batchesShared(*driver)) {
            batch->beginBatch();
            fBulk->batch = batch;
        }
    }
    // a field handler set since the last record sends the record the dataset's way
    for (int i = 0; i < D->FieldCount(); ++i)
        if (D->Fields()[i]->OnChange || D->Fields()[i]->OnValidate)
            return nullptr;
    return fBulk.get();
}

bool TDBImpRecord::BulkAdd(bool fromText, int &result)
{
    db::TDataSet *D = WriteDataset();
    if (!D || (fKeyMapBuilt && !keyMapTakes(D, SearchField())))
        return false;
    if (!BulkTarget(fromText))
        return false;
    bde::TableDriver *driver = fBulk->driver;

    BulkWriter &w = *fBulk;
    const QList<bde::FieldDesc> &descs = driver->fields();
    const int count = D->FieldCount();
    const int nf = std::min<int>(count, int(fimpRecord->MapList.size()));
    for (int i = 0; i < count; ++i) {
        w.values[size_t(i)].kind = bde::BulkValue::Null;
        w.general[size_t(i)] = 0;
    }
    auto take = [&](int i, const db::TField *f, const QString &v, bool isoDates) {
        takeValue(w.values[size_t(i)], w.coerced[size_t(i)], w.general[size_t(i)], descs[i].kind, f, v,
                  isoDates);
    };

    result = 0;
    try {
        for (int i = 0; i < count; ++i) {
            const db::TField *f = D->Fields()[i];
            // the revision and time stamp fields, as the dataset's way assigns them
            if (!Revision.isEmpty() && sameName(f->FieldName(), AddRevField)) {
                take(i, f, Revision, false);
                continue;
            }
            if (sameName(f->FieldName(), TimeStampField)) {
                const QDateTime now = QDateTime::currentDateTime();
                w.coerced[size_t(i)] = f->Coerce(now.date().isValid() ? db::Variant(now) : db::Variant::Null());
                w.general[size_t(i)] = 1;
                continue;
            }
            if (i >= nf)
                continue;
            const int from = fimpRecord->MapList[size_t(i)]->impFromfield;
            if (from == -1)
                continue;
            // a text source's value is read where it is; a table's is kept for the record
            QString &kept = w.texts[size_t(i)];
            bool isNull = false;
            int srcSize = 0;
            const QString *src = nullptr;
            if (fromText) {
                if (from < 0 || from >= fValues.size())
                    throw BadColumn{from};
                src = &fValues.at(from);
            } else {
                SourceValue sv = ValueOf(false, from);
                kept = std::move(sv.text);
                isNull = sv.isNull;
                srcSize = sv.size;
                src = &kept;
            }
            const bool tooLong = isTextField(f) && src->size() > f->Size() && (fromText || f->Size() < srcSize);
            int answer = 0;
            if (tooLong)
                answer = TooLongAnswer(f->FieldName(), f->Size(), int(src->size()));
            if (answer != 0 && answer != ieSkipRecord) {
                result = answer; // the record is not written
                return true;
            }
            if (fromText && src->isEmpty())
                continue; // no value
            if (isNull)
                continue;
            if (tooLong) {
                kept = src->left(f->Size());
                src = &kept;
            }
            const QString &text = *src;
            try {
                take(i, f, text, true);
            } catch (const EDBEngineError &) {
                throw;
            } catch (const std::exception &) {
                throw BadValue{f->FieldName(), text};
            }
        }
        // the values as the dataset hands them to the driver
        for (int i = 0; i < count; ++i) {
            if (!w.general[size_t(i)])
                continue;
            bde::BulkValue &out = w.values[size_t(i)];
            out.other = bde::TBDEDataSet::ToDriverValue(w.coerced[size_t(i)], descs[i].kind);
            out.kind = out.other.isValid() ? bde::BulkValue::Other : bde::BulkValue::Null;
        }
        w.bulk->bulkEncode(w.values.data(), count, w.rec.data());
        const qint64 recNo = w.bulk->bulkAppend(w.rec.data());
        if (fKeyMapBuilt) {
            // the key map learns the new record's key as the field reads it back
            const int k = SearchField();
            w.driver->readRecord(recNo);
            const QString key = NormalizedKey(D->Fields()[k], keyText(D->Fields()[k], w.driver->value(k)));
            fKeyMap.insert(key, bde::TTable::BookmarkOf(recNo)); // a key there keeps its record
        }
        w.wrote = true;
        ++fBulkAppended;
        if (!BulkBatchWritten())
            NoteUnsaved(true, recNo);
        return true;
    } catch (const BadColumn &b) {
        result = CallErrorProc(EList, ieBadColumn, QString::number(b.column));
    } catch (const BadValue &b) {
        result = BadValueAnswer(b.field, b.value);
    } catch (const std::exception &e) {
        NoteLost(e, false);
        const int ans = EngineErrorAnswer(e, ETable);
        result = ans == 0 ? ieRecordFailed : -1;
    }
    return true;
}

namespace
{
// An engine error asked back with "go on" is retried at most this often, as the dataset's way does.
constexpr int kMaxBulkRetries = 3;
// A record other users keep changing while the import compares it is compared again this often
// before its change is refused as a post's would be.
constexpr int kMaxChangedMeanwhile = 100;
} // namespace

bool TDBImpRecord::BulkUpdate(bool fromText, int &result)
{
    db::TDataSet *D = WriteDataset();
    if (!D || !BulkTarget(fromText))
        return false;
    BulkWriter &w = *fBulk;
    // the record the search found: one the driver found, or the dataset's current one
    qint64 recNo = std::exchange(w.found, 0);
    bool inPlace = recNo > 0;
    if (!inPlace) {
        const db::TRecordBuffer *found = D->ActiveBuffer();
        if (!found || found->recNo <= 0 || D->IsEmpty())
            return false;
        recNo = found->recNo;
    }
    // Another user may change the record while we look at it: it is compared as it is stored
    // now, not as the dataset read it, and written under its lock only when still so.
    const bool shared = !w.driver->isExclusive();
    QByteArray image;
    int changedMeanwhile = 0;
    std::vector<int> compared; // the fields the run reads to compare
    if (shared) {
        const int nf = std::min<int>(D->FieldCount(), int(fimpRecord->MapList.size()));
        for (int i = 0; i < nf; ++i)
            if (fimpRecord->MapList[size_t(i)]->impFromfield != -1)
                compared.push_back(i);
    }
    const bde::BulkAppend::FieldSet comparedSet{compared.data(), int(compared.size())};
    const QList<bde::FieldDesc> &descs = w.driver->fields();
    const int count = D->FieldCount();
    // Whether the stored value reads as v through the field, as the dataset's record would
    // read it; worked out from the stored record where the field layer's forms allow, else the
    // dataset is moved to the record and the field asked.
    auto shows = [&](int i, const db::TField *f, const QString &v) {
        if (inPlace) {
            if (w.driver->currentRecNo() != recNo)
                w.driver->readRecord(recNo);
            const int r = storedShows(*w.driver, i, f, v, w.scratch);
            if (r >= 0)
                return r == 1;
            w.table->GotoBookmark(bde::TTable::BookmarkOf(recNo));
            w.place = 0;
            inPlace = false;
        }
        return f->AsString() == v;
    };
    // The field's value from a text, as the dataset's way assigns it; the record will write it.
    auto take = [&](int i, const db::TField *f, const QString &v, bool isoDates) {
        w.values[size_t(i)].kind = bde::BulkValue::Null;
        w.general[size_t(i)] = 0;
        takeValue(w.values[size_t(i)], w.coerced[size_t(i)], w.general[size_t(i)], descs[i].kind, f, v,
                  isoDates);
        w.changed.push_back(i);
    };
    for (int attempt = 0;; ++attempt) {
        result = 0;
        w.changed.clear();
        try {
            if (shared) {
                image = w.bulk->bulkReadNow(recNo, comparedSet);
                // (the record as stored now may have another number, where other users' writes
                // moved it)
                if (!image.isEmpty() && w.driver->currentRecNo() > 0)
                    recNo = w.driver->currentRecNo();
                inPlace = true;
            }
            const int nf = std::min<int>(count, int(fimpRecord->MapList.size()));
            for (int i = 0; i < nf; ++i) {
                const db::TField *f = D->Fields()[i];
                const QString &name = f->FieldName();
                if (sameName(name, UpdateRevField) || sameName(name, TimeStampField))
                    continue;
                const int from = fimpRecord->MapList[size_t(i)]->impFromfield;
                if (from == -1)
                    continue;
                // a text's value is read where it is; a table source's is compared and written
                // without blanks around it
                bool isNull = false;
                int srcSize = 0;
                const QString *src;
                if (fromText) {
                    if (from < 0 || from >= fValues.size())
                        throw BadColumn{from};
                    src = &fValues.at(from);
                } else {
                    const SourceValue sv = ValueOf(false, from);
                    w.texts[size_t(i)] = rtl::Trim(sv.text);
                    isNull = sv.isNull;
                    srcSize = sv.size;
                    src = &w.texts[size_t(i)];
                }
                const QString &v = *src;
                if (shows(i, f, v))
                    continue;
                const bool empty = v.isEmpty() || isNull;
                if (empty && IgnoreNullValues)
                    continue;
                const bool tooLong = isTextField(f) && v.size() > f->Size() && (fromText || f->Size() < srcSize);
                result = tooLong ? TooLongAnswer(name, f->Size(), int(v.size())) : 0;
                if (result == 0 || result == ieSkipRecord) {
                    if (empty && (fromText || isNull)) {
                        w.values[size_t(i)].kind = bde::BulkValue::Null;
                        w.general[size_t(i)] = 0;
                        w.changed.push_back(i);
                    } else {
                        const QString *text = &v;
                        if (tooLong) {
                            w.texts[size_t(i)] = v.left(f->Size());
                            text = &w.texts[size_t(i)];
                        }
                        try {
                            take(i, f, *text, true);
                        } catch (const EDBEngineError &) {
                            throw;
                        } catch (const std::exception &) {
                            throw BadValue{f->FieldName(), *text};
                        }
                    }
                    result = 0;
                } else if (result == ieValueTooLong) {
                    // a stopped record is not half written
                    result = ieValueTooLong;
                    return true;
                }
            }
            if (w.changed.empty()) {
                result = ieSkipRecord;
                return true;
            }
            // the revision and time stamp of the change
            if (!UpdateRevField.isEmpty())
                for (int i = 0; i < count; ++i)
                    if (sameName(D->Fields()[i]->FieldName(), UpdateRevField)) {
                        take(i, D->Fields()[i], Revision, false);
                        break;
                    }
            if (!TimeStampField.isEmpty())
                for (int i = 0; i < count; ++i)
                    if (sameName(D->Fields()[i]->FieldName(), TimeStampField)) {
                        const QDateTime now = QDateTime::currentDateTime();
                        w.values[size_t(i)].kind = bde::BulkValue::Null;
                        w.coerced[size_t(i)] = D->Fields()[i]->Coerce(
                            now.date().isValid() ? db::Variant(now) : db::Variant::Null());
                        w.general[size_t(i)] = 1;
                        w.changed.push_back(i);
                        break;
                    }
            std::sort(w.changed.begin(), w.changed.end());
            w.changedValues.clear();
            for (const int i : w.changed) {
                bde::BulkValue &out = w.values[size_t(i)];
                if (w.general[size_t(i)]) {
                    out.other = bde::TBDEDataSet::ToDriverValue(w.coerced[size_t(i)], descs[i].kind);
                    out.kind = out.other.isValid() ? bde::BulkValue::Other : bde::BulkValue::Null;
                }
                w.changedValues.push_back(out);
            }
            // the stored record with the changed fields, written back as the dataset writes it
            if (!w.bulk->bulkWriteIfUnchanged(recNo, image, comparedSet, w.changedValues.data(),
                                              {w.changed.data(), int(w.changed.size())}, w.rec.data())) {
                // changed by another user since it was compared: compared again as it is now
                if (++changedMeanwhile < kMaxChangedMeanwhile) {
                    --attempt;
                    continue;
                }
                throw recordChangedError(w.driver->fileName());
            }
            w.wrote = true;
            ++fBulkUpdated;
            if (!BulkBatchWritten())
                NoteUnsaved(false, recNo);
            return true;
        } catch (const BadColumn &b) {
            result = CallErrorProc(EList, ieBadColumn, QString::number(b.column));
        } catch (const BadValue &b) {
            result = BadValueAnswer(b.field, b.value);
        } catch (const std::exception &e) {
            NoteLost(e, false);
            // only the engine may succeed on a second attempt; a line is asked about once, and
            // its "go on" stands for the attempts after it (a full disk fails each of them)
            const bool again = attempt < kMaxBulkRetries && dynamic_cast<const EDBEngineError *>(&e);
            const int ans = attempt == 0 ? EngineErrorAnswer(e, ETable) : 0;
            if (ans == 0 && again)
                continue;
            result = ans == 0 ? ieRecordFailed : ans;
        }
        return true;
    }
}

// The table's search index, when it is a plain one on the key field alone (else empty).
QString TDBImpRecord::BulkSearchIndex()
{
    BulkWriter &w = *fBulk;
    if (!w.searchChecked) {
        w.searchChecked = true;
        // Only a plain index on the key field alone: there a key that is not among the index's
        // entries is in no record, whatever else the table's search looks at.
        const QString name = w.table->IndexName();
        const int kf = SearchField();
        if (name.isEmpty() || kf < 0 || kf >= int(w.driver->fields().size()))
            return QString();
        const QString field = w.driver->fields()[kf].name;
        for (const bde::IndexDesc &d : w.driver->indexes())
            if (d.name.compare(name, Qt::CaseInsensitive) == 0 && d.fields.size() == 1 &&
                d.fields[0].compare(field, Qt::CaseInsensitive) == 0 &&
                d.expression.trimmed().compare(field, Qt::CaseInsensitive) == 0 && !d.caseInsensitive) {
                w.search = w.driver->openIndex(d.name);
                w.keyField = kf;
                break;
            }
    }
    if (!w.search || w.keyField != SearchField() || w.table->IndexName().compare(w.search->desc().name,
                                                                                 Qt::CaseInsensitive) != 0)
        return QString();
    return w.search->desc().name;
}

bool TDBImpRecord::BulkFind(const db::Variant &key, bool &found)
{
    // the table's own search, without moving its dataset: the same index, no range, no filter,
    // deleted records hidden, a key the driver takes as the table hands it over
    BulkWriter *w = BulkTarget(IsTextImportType(fImportType));
    if (!w || key.isEmpty())
        return false;
    bde::TTable &t = *w->table;
    if (t.RangeActive() || t.ShowDeleted() || t.Filtered() || t.OnFilterRecord())
        return false;
    const QString index = BulkSearchIndex();
    if (index.isEmpty())
        return false;
    const db::TField *f = t.Fields()[w->keyField];
    const bde::FieldKind kind = w->driver->fields()[w->keyField].kind;
    QVariant driverKey;
    try {
        const db::Variant v = f->Coerce(key);
        if (v.isEmpty())
            return false;
        driverKey = bde::TBDEDataSet::ToDriverValue(v, kind);
        if (!driverKey.isValid())
            return false;
        if (kind == bde::FieldKind::String) {
            if (driverKey.toString() != v.toString())
                return false;
        } else if (driverKey.toDouble() != v.toDouble()) {
            return false;
        }
    } catch (...) {
        return false; // the table's search says what such a key finds
    }
    const qint64 rn = w->bulk->bulkFind(index, driverKey);
    if (rn < 0)
        return false;
    ++fBulkFound;
    w->found = rn;
    if (rn > 0)
        w->place = rn;
    found = rn > 0;
    return true;
}

bool TDBImpRecord::BulkFoundByMap(const db::TBookmark &bookmark)
{
    BulkWriter *w = BulkTarget(IsTextImportType(fImportType));
    if (!w || bookmark.size() != 8)
        return false;
    const bde::TTable &t = *w->table;
    // a record keeps its number (a Paradox record's number is its place in key order)
    if (t.RecordNumbering() != bde::rnDBase || t.RangeActive() || t.ShowDeleted() || t.Filtered() ||
        t.OnFilterRecord())
        return false;
    const qint64 rn = qFromBigEndian<qint64>(bookmark.constData());
    if (rn <= 0 || bde::TTable::BookmarkOf(rn) != bookmark)
        return false;
    ++fBulkFound;
    w->found = rn;
    w->place = rn;
    return true;
}

void TDBImpRecord::BulkSearchStarts()
{
    if (fBulk)
        fBulk->found = 0;
}

void TDBImpRecord::BulkDatasetMoved()
{
    if (fBulk)
        fBulk->place = 0;
}

void TDBImpRecord::PlaceFoundRecord()
{
    if (!fBulk || fBulk->place <= 0)
        return;
    bde::TTable &t = *fBulk->table;
    // a move that fails keeps the record for the next use
    if (t.Active() && t.Driver() == fBulk->driver)
        t.GotoBookmark(bde::TTable::BookmarkOf(fBulk->place));
    fBulk->place = 0;
}

bool TDBImpRecord::BulkKeyAbsent(const db::Variant &key)
{
    if (!fBulk || key.isEmpty())
        return false;
    BulkWriter &w = *fBulk;
    if (!w.table->Active() || w.table->Driver() != w.driver || w.table->State() != db::dsBrowse)
        return false;
    if (BulkSearchIndex().isEmpty())
        return false;
    // While the keys looked up are there (a merge), the table's own search finds them and a look
    // here first only costs; one key in sixteen is still looked up to notice new keys coming.
    if (w.keysPresent && (++w.lookups & 15) != 0)
        return false;
    const QVariant v = bde::TBDEDataSet::ToDriverValue(key, w.driver->fields()[w.keyField].kind);
    if (!v.isValid())
        return false;
    const bool absent = !w.search->seek(QVariantList{v}, true);
    w.keysPresent = !absent;
    return absent;
}

// A batch that has grown to its size goes to disk; the records may move then, so the table
// and the key map read them again. True when it went (the writes so far are on disk); a batch
// that cannot be written is dropped by the table, its writes noted as lost, and the failure thrown.
bool TDBImpRecord::BulkBatchWritten()
{
    BulkWriter &w = *fBulk;
    if (!w.batch)
        return false;
    w.batchBytes += w.rec.size();
    if (w.batchBytes < BulkBatchBytes || !w.batchOpen())
        return false;
    w.batchBytes = 0;
    {
        struct Next {
            bde::BatchWrites *batch;
            ~Next() { batch->beginBatch(); }
        } next{w.batch};
        try {
            w.batch->endBatch();
        } catch (const std::exception &e) {
            NoteLost(e, true);
            throw;
        }
    }
    NoteDropped(w);
    fUnsaved.clear();
    // the records the key map knows keep their numbers when the batch went to the table's end
    if (!w.batch->batchKeptNumbers()) {
        fKeyMapBuilt = false;
        fKeyMap.clear();
    }
    if (w.table->State() == db::dsBrowse)
        w.table->Refresh();
    return true;
}

bool TDBImpRecord::BulkBatchOpen() const
{
    return fBulk && fBulk->batchOpen();
}

void TDBImpRecord::FinishBulkWrites()
{
    if (!fBulk)
        return;
    try {
        // the dataset goes where the searches of the run would have left it
        PlaceFoundRecord();
    } catch (...) {
    }
    const std::shared_ptr<BulkWriter> w = std::move(fBulk);
    if (w->batchOpen()) {
        // the batch's records are on disk when this returns, or the batch is dropped and its
        // failure thrown
        bde::BatchWrites *batch = std::exchange(w->batch, nullptr);
        try {
            batch->endBatch();
        } catch (const std::exception &e) {
            NoteLost(e, true);
            fKeyMapBuilt = false;
            fKeyMap.clear();
            throw;
        }
        NoteDropped(*w);
        fUnsaved.clear();
        // deletes the batch held move the records after them when it goes to disk
        if (w->wrote || std::exchange(fKeyMapAcrossDeletes, false)) {
            fKeyMapBuilt = false;
            fKeyMap.clear();
        }
    }
    if (!w->wrote || !w->table->Active() || w->table->Driver() != w->driver)
        return;
    // the appends a dBase table holds go to disk here, where their failure can be reported
    if (w->bulk->bulkStoredCount() >= 0) {
        try {
            w->driver->refreshRecordCount();
        } catch (const std::exception &e) {
            NoteLost(e, false);
            throw;
        }
    }
    try {
        if (w->table->State() == db::dsBrowse)
            w->table->Refresh();
    } catch (...) {
        // the records are on disk; the view catches up when it is next read
    }
}

void TDBImpRecord::SaveWrites()
{
    auto *t = dynamic_cast<bde::TTable *>(WriteDataset());
    bde::TableDriver *d = t && t->Active() ? t->Driver() : nullptr;
    if (!d || d->isReadOnly())
        return;
    try {
        d->flush();
    } catch (const std::exception &e) {
        NoteLost(e, false);
        throw;
    }
    if (!fBulk || !fBulk->batchOpen())
        fUnsaved.clear();
}

void TDBImpRecord::NoteUnsaved(bool added, qint64 recNo)
{
    auto *t = dynamic_cast<bde::TTable *>(WriteDataset());
    bde::TableDriver *d = t ? t->Driver() : nullptr;
    if (!d)
        return;
    if (!(fBulk && fBulk->batchOpen())) {
        auto *bulk = dynamic_cast<bde::BulkAppend *>(d);
        const qint64 stored = bulk ? bulk->bulkStoredCount() : -1;
        if (stored < 0)
            return;
        // the held appends go to disk all at once: none is held when the count is the stored one
        if (stored >= d->recordCount())
            fUnsaved.clear();
        if (recNo <= stored)
            return;
    }
    fUnsaved.push_back({recNo, added, SearchStr()});
}

void TDBImpRecord::NoteDropped(const BulkWriter &w)
{
    const std::vector<qint64> dropped = w.bulk->bulkDroppedWrites();
    if (dropped.empty())
        return;
    bool any = false;
    std::erase_if(fUnsaved, [&](const TUnsavedWrite &u) {
        if (u.Added || std::find(dropped.begin(), dropped.end(), u.RecNo) == dropped.end())
            return false;
        fLostWrites.append({false, u.Key});
        any = true;
        return true;
    });
    if (any)
        fLostError = recordDeletedError(w.driver->fileName()).message();
}

void TDBImpRecord::NoteLost(const std::exception &e, bool wholeBatch)
{
    if (fUnsaved.empty())
        return;
    qint64 kept = 0;
    if (!wholeBatch) {
        // a failed write of a dBase table's held appends drops them: the table ends before them
        auto *t = dynamic_cast<bde::TTable *>(WriteDataset());
        bde::TableDriver *d = t ? t->Driver() : nullptr;
        if (!d || (fBulk && fBulk->batchOpen()))
            return;
        kept = d->recordCount();
    }
    bool any = false;
    std::erase_if(fUnsaved, [&](const TUnsavedWrite &u) {
        if (!wholeBatch && u.RecNo <= kept)
            return false;
        fLostWrites.append({u.Added, u.Key});
        any = true;
        return true;
    });
    if (any)
        fLostError = rtl::ExceptionMessage(e);
}
