#include "platform/bde/BDEDataSet.h"

#include "platform/bde/Session.h"

namespace bde
{

using namespace db;

void TBDEDataSet::NotSupported() const
{
    throw EDBEngineError(12289, QStringLiteral("Capability not supported."));
}

RECProps TBDEDataSet::GetRecordProps()
{
    CheckActive();
    const TRecordBuffer *b = ActiveBuffer();
    if (!b)
        throw EDBEngineError(dbierr::BOF, QStringLiteral("At beginning of table."));
    if (b->flag == bfInserted)
        throw EDBEngineError(dbierr::EOF_, QStringLiteral("At end of table."));
    RECProps p;
    p.iPhyRecNum = b->recNo;
    p.iSeqNum = b->recNo;
    p.bDeleteFlag = b->deleted;
    return p;
}

qint64 TBDEDataSet::QuickRecordCount()
{
    return RecordCount();
}

qint64 TBDEDataSet::ExactRecordCount()
{
    return RecordCount();
}

void TBDEDataSet::SetShowDeleted(bool show)
{
    (void)show;
    NotSupported();
}

void TBDEDataSet::UndeleteRecord()
{
    NotSupported();
}

void TBDEDataSet::PackTable()
{
    NotSupported();
}

void TBDEDataSet::RegenerateIndexes()
{
    NotSupported();
}

ProgressCallback TBDEDataSet::ProgressFunction()
{
    return [this](int percent, const QString &text) { return ReportProgress(percent, text); };
}

bool TBDEDataSet::ReportProgress(int percent, const QString &text)
{
    const TProgressCallbackFn fn = Session().ProgressCallbackFor(this);
    if (!fn)
        return true;
    return fn(percent, text) != cbrABORT;
}

TFieldType TBDEDataSet::FieldTypeOf(const FieldDesc &f, const QString &tableType)
{
    const bool paradox = tableType.compare(QLatin1String("PARADOX"), Qt::CaseInsensitive) == 0;
    switch (f.kind) {
    case FieldKind::String:
        return ftString;
    case FieldKind::Integer:
        if (paradox)
            return f.type == 'S' ? ftSmallint : ftInteger;
        if (f.type == 'I')
            return ftInteger;
        // Numbers without decimals: small ones as integers, wide ones as floats.
        if (f.size < 5)
            return ftSmallint;
        if (f.size < 10)
            return ftInteger;
        return ftFloat;
    case FieldKind::Float:
        return ftFloat;
    case FieldKind::Number:
        if (f.type == '$' || f.type == 'Y')
            return ftCurrency;
        if (f.type == '#')
            return ftBCD;
        return ftFloat;
    case FieldKind::Boolean:
        return ftBoolean;
    case FieldKind::Date:
        return ftDate;
    case FieldKind::Time:
        return ftTime;
    case FieldKind::DateTime:
        return ftDateTime;
    case FieldKind::Memo:
        return f.type == 'F' && paradox ? ftFmtMemo : ftMemo;
    case FieldKind::Blob:
        if (paradox) {
            if (f.type == 'G')
                return ftGraphic;
            if (f.type == 'O')
                return ftParadoxOle;
            return ftBlob;
        }
        if (f.type == 'G')
            return ftDBaseOle;
        if (f.type == 'P')
            return ftGraphic;
        return ftBlob;
    case FieldKind::AutoInc:
        return ftAutoInc;
    case FieldKind::Unknown:
        break;
    }
    return ftUnknown;
}

namespace
{
// A BCD field is money, unless its value has more decimals than money keeps: rounded, they
// would be lost when the record is posted for a change of another field.
Variant bcdVariant(double d)
{
    const Variant money = Variant::Currency(d);
    return money.toDouble() == d ? money : Variant(d);
}
} // namespace

Variant TBDEDataSet::ToVariant(const QVariant &v, TFieldType type)
{
    if (!v.isValid() || v.isNull())
        return Variant::Null();
    // The kinds the drivers give most are read in place, without QVariant's conversions.
    const int id = v.typeId();
    switch (id) {
    case QMetaType::QString:
        return Variant(*static_cast<const QString *>(v.constData()));
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::ULongLong: {
        const qint64 n = id == QMetaType::LongLong ? *static_cast<const qint64 *>(v.constData()) : v.toLongLong();
        if (type == ftBCD)
            return bcdVariant(double(n));
        if (type == ftFloat || type == ftCurrency)
            return type == ftFloat ? Variant(double(n)) : Variant::Currency(double(n));
        if (type == ftLargeint)
            return Variant(n);
        return Variant(int(n));
    }
    case QMetaType::Double: {
        const double d = *static_cast<const double *>(v.constData());
        if (type == ftBCD)
            return bcdVariant(d);
        if (type == ftCurrency)
            return Variant::Currency(d);
        if (type == ftSmallint || type == ftInteger)
            return Variant(int(d));
        return Variant(d);
    }
    case QMetaType::Bool:
        return Variant(v.toBool());
    case QMetaType::QDate:
        return Variant(*static_cast<const QDate *>(v.constData()));
    case QMetaType::QTime:
        return Variant::DateTime(v.toTime().msecsSinceStartOfDay() / 86400000.0);
    case QMetaType::QDateTime:
        return Variant(v.toDateTime());
    case QMetaType::QByteArray:
        return Variant(v.toByteArray());
    default:
        return Variant(v.toString());
    }
}


QVariant TBDEDataSet::ToDriverValue(const Variant &v, FieldKind kind)
{
    if (v.isEmpty())
        return QVariant();
    switch (kind) {
    case FieldKind::String:
    case FieldKind::Memo:
        return v.toString();
    case FieldKind::Integer:
    case FieldKind::AutoInc:
        return QVariant(qint64(v.toInt64()));
    case FieldKind::Float:
    case FieldKind::Number:
        return v.toDouble();
    case FieldKind::Boolean:
        return v.toBool();
    case FieldKind::Date:
    case FieldKind::Time: {
        // the parts as written, without a detour through the local time zone
        QDate date;
        QTime time;
        rtl::TDateTimeToParts(v.toDateTimeValue(), date, time);
        return kind == FieldKind::Date ? QVariant(date) : QVariant(time);
    }
    case FieldKind::DateTime:
        return v.toDateTime();
    case FieldKind::Blob:
        return v.type() == rtl::VarType::String ? v.toString().toUtf8() : v.toBytes();
    case FieldKind::Unknown:
        break;
    }
    return QVariant();
}

} // namespace bde
