// Field values to and from the bytes of a record.

#include "platform/bde/paradox/ParadoxTableDriver.h"
#include "platform/bde/FileSwap.h"
#include "platform/bde/dbase/FileIo.h"
#include "platform/bde/paradox/ParadoxRewriteLock.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <cmath>

namespace bde::paradox
{

QVariant ParadoxTable::decode(int i, const char *rec, const std::map<int, QByteArray> *blobs) const
{
    const Header::Field &f = header_.fields[size_t(i)];
    const char *p = rec + offsets_[size_t(i)];
    switch (f.pxType) {
    case pxfAlpha: {
        const int n = int(strnlen(p, size_t(f.len)));
        if (n == 0)
            return {};
        return codec_->decode(p, n);
    }
    case pxfBytes:
        if (allZero(p, f.len))
            return {};
        return QByteArray(p, f.len);
    case pxfMemoBLOb:
    case pxfFmtMemoBLOb:
    case pxfBLOb:
    case pxfOLE:
    case pxfGraphic: {
        QByteArray data;
        if (blobs) {
            auto it = blobs->find(i);
            if (it != blobs->end())
                data = it->second;
            else
                data = blobs_->read(p, f.len, f.pxType == pxfGraphic);
        } else {
            data = blobs_->read(p, f.len, f.pxType == pxfGraphic);
        }
        if (data.isEmpty())
            return {};
        if (f.pxType == pxfMemoBLOb || f.pxType == pxfFmtMemoBLOb)
            return codec_->decode(data.constData(), int(data.size()));
        return data;
    }
    default:
        break;
    }
    if (allZero(p, f.len))
        return {};
    switch (f.pxType) {
    case pxfShort:
        return getInt(p, 2);
    case pxfLong:
    case pxfAutoInc:
        return getInt(p, 4);
    case pxfCurrency:
    case pxfNumber:
        return getDouble(p);
    case pxfLogical:
        return (static_cast<unsigned char>(p[0]) & 0x7F) != 0;
    case pxfDate: {
        const QDate d = QDate::fromJulianDay(getInt(p, 4) + JulianOffset);
        return d.isValid() ? QVariant(d) : QVariant();
    }
    case pxfTime: {
        const qint64 ms = getInt(p, 4);
        if (ms < 0 || ms >= MsPerDay)
            return {};
        return QTime::fromMSecsSinceStartOfDay(int(ms));
    }
    case pxfTimestamp: {
        const double v = getDouble(p);
        if (!std::isfinite(v) || v < 0 || v > 1e16)
            return {};
        const qint64 ms = qint64(std::llround(v));
        const QDate d = QDate::fromJulianDay(ms / MsPerDay + JulianOffset);
        return QDateTime(d, QTime::fromMSecsSinceStartOfDay(int(ms % MsPerDay)));
    }
    case pxfBCD:
        return getBcd(p, fields_[i].decimals);
    default:
        return {};
    }
}

QByteArray ParadoxTable::encodeText(int field, const QString &text) const
{
    // a text the table's code page cannot hold is refused, never stored with "?" in its place
    bool lossless = true;
    QByteArray b = codec_->encode(text, &lossless);
    if (!lossless)
        throw error(dbierr::OUTOFRANGE,
                    QStringLiteral("Field %1: the text holds characters that code page %2 of the table cannot store.")
                        .arg(fields_[field].name)
                        .arg(codePage_));
    return b;
}

void ParadoxTable::encode(int i, char *rec, const QVariant &v, bool forKey) const
{
    const Header::Field &f = header_.fields[size_t(i)];
    char *p = rec + offsets_[size_t(i)];
    std::memset(p, 0, size_t(f.len));
    if (!v.isValid() || v.isNull())
        return;
    const QString name = fields_[i].name;
    auto bad = [&]() {
        return error(dbierr::INVALIDPARAM,
                     QStringLiteral("Value out of range or of the wrong type for field %1").arg(name));
    };
    bool ok = true;
    switch (f.pxType) {
    case pxfAlpha: {
        const QByteArray b = forKey ? codec_->encode(v.toString()) : encodeText(i, v.toString());
        std::memcpy(p, b.constData(), std::min<size_t>(size_t(b.size()), size_t(f.len)));
        return;
    }
    case pxfBytes: {
        const QByteArray b = v.toByteArray();
        std::memcpy(p, b.constData(), std::min<size_t>(size_t(b.size()), size_t(f.len)));
        return;
    }
    case pxfShort: {
        const qint64 n = v.toLongLong(&ok);
        if (!ok || n < -32767 || n > 32767)
            throw bad();
        putInt(p, 2, n);
        return;
    }
    case pxfLong:
    case pxfAutoInc: {
        const qint64 n = v.toLongLong(&ok);
        if (!ok || n < -2147483647LL || n > 2147483647LL)
            throw bad();
        putInt(p, 4, n);
        return;
    }
    case pxfCurrency:
    case pxfNumber: {
        const double d = v.toDouble(&ok);
        if (!ok || !std::isfinite(d))
            throw bad();
        putDouble(p, d);
        return;
    }
    case pxfLogical:
        p[0] = char(0x80 | (v.toBool() ? 1 : 0));
        return;
    case pxfDate: {
        QDate d = v.typeId() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
        if (!d.isValid())
            throw bad();
        putInt(p, 4, d.toJulianDay() - JulianOffset);
        return;
    }
    case pxfTime: {
        const QTime t = v.typeId() == QMetaType::QDateTime ? v.toDateTime().time() : v.toTime();
        if (!t.isValid())
            throw bad();
        putInt(p, 4, t.msecsSinceStartOfDay());
        return;
    }
    case pxfTimestamp: {
        QDateTime dt = v.typeId() == QMetaType::QDate ? QDateTime(v.toDate(), QTime(0, 0)) : v.toDateTime();
        if (!dt.isValid())
            throw bad();
        const qint64 days = dt.date().toJulianDay() - JulianOffset;
        putDouble(p, double(days * MsPerDay + dt.time().msecsSinceStartOfDay()));
        return;
    }
    case pxfBCD: {
        const double d = v.toDouble(&ok);
        if (!ok || !std::isfinite(d))
            throw bad();
        if (!putBcd(p, fields_[i].decimals, d))
            throw bad();
        return;
    }
    default:
        return; // blobs are placed when the table is written
    }
}

QByteArray ParadoxTable::encodeKeyField(int field, const QVariant &v, int *compareLen) const
{
    QByteArray rec(header_.recordSize, '\0');
    encode(field, rec.data(), v, true);
    QByteArray seg = rec.mid(offsets_[size_t(field)], header_.fields[size_t(field)].len);
    *compareLen = int(seg.size());
    if (header_.fields[size_t(field)].pxType == pxfAlpha)
        *compareLen = int(strnlen(seg.constData(), size_t(seg.size())));
    return seg;
}

QByteArray ParadoxTable::buildRecord(const QVariantList &values, const QByteArray *old,
                                     std::map<int, QByteArray> &blobs)
{
    QByteArray raw(header_.recordSize, '\0');
    for (int i = 0; i < fields_.size(); ++i) {
        const QVariant v = i < values.size() ? values[i] : QVariant();
        const Header::Field &f = header_.fields[size_t(i)];
        if (isBlobType(f.pxType)) {
            QByteArray data;
            if (v.isValid() && !v.isNull())
                data = (f.pxType == pxfMemoBLOb || f.pxType == pxfFmtMemoBLOb) ? encodeText(i, v.toString())
                                                                               : v.toByteArray();
            if (old) {
                // unchanged blobs keep their place in the blob file
                QByteArray was;
                auto it = blobs.find(i);
                if (it != blobs.end())
                    was = it->second;
                else
                    was = blobs_->read(old->constData() + offsets_[size_t(i)], f.len, f.pxType == pxfGraphic);
                if (was == data && it == blobs.end()) {
                    std::memcpy(raw.data() + offsets_[size_t(i)], old->constData() + offsets_[size_t(i)],
                                size_t(f.len));
                    continue;
                }
            }
            blobs[i] = data;
            continue;
        }
        if (f.pxType == pxfAutoInc && (!v.isValid() || v.isNull())) {
            if (old) {
                std::memcpy(raw.data() + offsets_[size_t(i)], old->constData() + offsets_[size_t(i)],
                            size_t(f.len));
            } else {
                ++autoInc_;
                encode(i, raw.data(), autoInc_);
            }
            continue;
        }
        encode(i, raw.data(), v);
        if (f.pxType == pxfAutoInc)
            autoInc_ = std::max(autoInc_, v.toLongLong());
    }
    return raw;
}

// A bulk value as the dataset hands the field's value to appendRecord() and writeRecord().
QVariant ParadoxTable::bulkVariant(int i, const BulkValue &v) const
{
    switch (v.kind) {
    case BulkValue::Null:
        return {};
    case BulkValue::Number:
        if (fields_[i].kind == FieldKind::Integer || fields_[i].kind == FieldKind::AutoInc)
            return QVariant(qint64(v.number));
        return QVariant(v.number);
    case BulkValue::Date:
        return QVariant(QDate(v.year, v.month, v.day));
    case BulkValue::Boolean:
        return QVariant(v.boolean);
    case BulkValue::Text:
        return QVariant(v.text.toString());
    case BulkValue::Other:
        return v.other;
    }
    return {};
}

// No blob or counter field: each field's bytes come from its value alone.
bool ParadoxTable::plainFields() const
{
    for (const Header::Field &f : header_.fields)
        if (isBlobType(f.pxType) || f.pxType == pxfAutoInc)
            return false;
    return true;
}

// A value of a quick form put into its field as encode() puts it; false (nothing checked or
// written) for anything encode() is to decide, its errors included.
bool ParadoxTable::bulkPut(int i, const BulkValue &v, char *rec) const
{
    const Header::Field &f = header_.fields[size_t(i)];
    char *p = rec + offsets_[size_t(i)];
    switch (v.kind) {
    case BulkValue::Null:
        std::memset(p, 0, size_t(f.len));
        return true;
    case BulkValue::Text: {
        // plain ASCII reads the same in every single-byte page a table can have
        if (f.pxType != pxfAlpha || v.text.size() > f.len || !singleBytePage())
            return false;
        for (const QChar c : v.text)
            if (c.unicode() >= 0x80)
                return false;
        std::memset(p, 0, size_t(f.len));
        for (qsizetype k = 0; k < v.text.size(); ++k)
            p[k] = char(v.text[k].unicode());
        return true;
    }
    case BulkValue::Number: {
        if (f.pxType == pxfShort || f.pxType == pxfLong) {
            const double limit = f.pxType == pxfShort ? 32767.0 : 2147483647.0;
            if (fields_[i].kind != FieldKind::Integer || !(v.number > -limit - 1 && v.number < limit + 1))
                return false;
            const qint64 x = qint64(v.number);
            putInt(p, f.len, x);
            return true;
        }
        if ((f.pxType == pxfNumber || f.pxType == pxfCurrency) && std::isfinite(v.number)) {
            putDouble(p, v.number);
            return true;
        }
        return false;
    }
    case BulkValue::Date: {
        if (f.pxType != pxfDate)
            return false;
        const QDate d(v.year, v.month, v.day);
        if (!d.isValid())
            return false;
        putInt(p, 4, d.toJulianDay() - JulianOffset);
        return true;
    }
    case BulkValue::Boolean:
        if (f.pxType != pxfLogical)
            return false;
        p[0] = char(0x80 | (v.boolean ? 1 : 0));
        return true;
    default:
        return false;
    }
}

bool ParadoxTable::singleBytePage() const
{
    return codePage_ == 437 || codePage_ == 850 || codePage_ == 852 || codePage_ == 855 || codePage_ == 857 ||
           (codePage_ >= 860 && codePage_ <= 866) || codePage_ == 869 || (codePage_ >= 1250 && codePage_ <= 1258);
}

} // namespace bde::paradox
