// New records for a table of the embedded engine: each value is checked as the parameter
// writer checks it (same questions, same answers, same order) and then bound straight into the
// prepared INSERT by position, texts as UTF-8, without the parameters in between.
#include "impexp/Dbimpexp.h"

#include "core/db/wexDBConnect.h"
#include "core/db/wexQuery.h"
#include "core/db/wexTable.h"
#include "platform/ado/ADOConnection.h"
#include "platform/ado/ADODataSet.h"
#include "platform/ado/SqliteSession.h"
#include "platform/rtl/SysUtils.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{

bool sameName(const QString &a, const QString &b)
{
    return !b.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// Texts every number field takes whatever else its reader accepts: an optional minus and
// digits (few enough for a 64-bit integer), for floating fields with a point and digits.
bool plainInteger(QStringView t)
{
    qsizetype i = !t.isEmpty() && t[0] == u'-' ? 1 : 0;
    const qsizetype digits = t.size() - i;
    if (digits < 1 || digits > 18)
        return false;
    for (; i < t.size(); ++i)
        if (!isDigit(t[i].unicode()))
            return false;
    return true;
}

// With a point: at most 16 characters before it (the sign counted) and 15 digits after it.
bool plainDecimal(QStringView t)
{
    const qsizetype sign = !t.isEmpty() && t[0] == u'-' ? 1 : 0;
    qsizetype whole = 0, part = 0;
    bool point = false;
    for (qsizetype i = sign; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        if (isDigit(c))
            ++(point ? part : whole);
        else if (c == u'.' && !point)
            point = true;
        else
            return false;
    }
    if (!point)
        return whole >= 1 && whole <= 18;
    return whole >= 1 && sign + whole <= 16 && part >= 1 && part <= 15;
}

// The value of a plain integer text (see plainInteger), but for a negative zero, whose text
// the engine may keep apart from 0.
bool wholeNumber(QStringView t, qint64 &value)
{
    if (!plainInteger(t))
        return false;
    const bool negative = t[0] == u'-';
    qint64 v = 0;
    for (qsizetype i = negative ? 1 : 0; i < t.size(); ++i)
        v = v * 10 + (t[i].unicode() - u'0');
    if (negative && v == 0)
        return false;
    value = negative ? -v : v;
    return true;
}

// The value of a decimal text with one or two digits after its point and at most 15 digits in
// all (but a negative zero): the quotient of its digits and 10 or 100, both exact, so that the
// one rounding of the division is the nearest double, as the engine reads such a text too.
bool shortDecimal(QStringView t, double &value)
{
    const qsizetype point = t.indexOf(u'.');
    const qsizetype places = t.size() - point - 1;
    const bool negative = !t.isEmpty() && t[0] == u'-';
    if (point < 1 + qsizetype(negative) || places < 1 || places > 2 || t.size() - 1 - negative > 15)
        return false;
    qint64 digits = 0;
    for (qsizetype i = negative ? 1 : 0; i < t.size(); ++i) {
        if (i == point)
            continue;
        const char16_t c = t[i].unicode();
        if (!isDigit(c))
            return false;
        digits = digits * 10 + (c - u'0');
    }
    if (negative && digits == 0)
        return false;
    const double q = double(digits) / (places == 1 ? 10.0 : 100.0);
    value = negative ? -q : q;
    return true;
}

// The logical texts a logical field takes: its display values, their first letters, Y/N and
// Yes/No, in any case. Anything else goes to the field itself.
bool plainLogical(QStringView t)
{
    // the words the tables write first
    if (t == u"True" || t == u"False")
        return true;
    if (t.isEmpty() || t.size() > 5)
        return false;
    char u[5];
    for (qsizetype i = 0; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        if (c >= u'a' && c <= u'z')
            u[i] = char(c - u'a' + 'A');
        else if (c >= u'A' && c <= u'Z')
            u[i] = char(c);
        else
            return false;
    }
    const QLatin1StringView w(u, t.size());
    return QLatin1StringView("TRUE").startsWith(w) || QLatin1StringView("FALSE").startsWith(w) ||
           w == QLatin1StringView("Y") || w == QLatin1StringView("YES") || w == QLatin1StringView("N") ||
           w == QLatin1StringView("NO");
}

// yyyy-mm-dd in digits as one number (the text again, in short); -1 for any other text.
int isoDateKey(QStringView t)
{
    if (t.size() != 10 || t[4] != u'-' || t[7] != u'-')
        return -1;
    int key = 0;
    for (qsizetype i = 0; i < 10; ++i) {
        if (i == 4 || i == 7)
            continue;
        if (!isDigit(t[i].unicode()))
            return -1;
        key = key * 10 + (t[i].unicode() - u'0');
    }
    return key;
}

} // namespace

struct TDBImpRecord::BulkInsert {
    enum class Kind : unsigned char { Null, Text, Integer, Real, Value };
    struct Slot {
        Kind kind = Kind::Null;
        qsizetype offset = 0;
        qsizetype size = 0;
        qint64 integer = 0;
        double real = 0;
        QVariant value;
    };
    std::vector<Slot> cells; // by parameter position
    // Parameters whose column turns a number's text into that number (its type affinity is a
    // number's), so that the number may be bound as it is: the row stored is the same.
    std::vector<char> numberColumns;
    // The statement's engine query, found once (null: through the wrapper)
    TwexQuery *owner = nullptr;
    TADOQuery *query = nullptr;
    // The record's texts, one after the other; grown without clearing the bytes it hands out.
    struct Bytes {
        std::unique_ptr<char[]> buf;
        size_t used = 0;
        size_t cap = 0;
        char *grow(size_t n)
        {
            if (used + n > cap) {
                const size_t c = std::max(cap * 2, used + n + 256);
                auto more = std::make_unique_for_overwrite<char[]>(c);
                if (used > 0)
                    std::memcpy(more.get(), buf.get(), used);
                buf = std::move(more);
                cap = c;
            }
            char *at = buf.get() + used;
            used += n;
            return at;
        }
        void shrink(size_t n) { used -= n; }
        void clear() { used = 0; }
        size_t size() const { return used; }
        const char *data() const { return buf.get(); }
    };
    Bytes utf8;
    // Whether date fields take an ISO date text: the answer depends on the date and the time
    // zone only (a local midnight that does not exist), so it is asked once per date. Kept by
    // year, a day each (0 not asked, 1 taken, -1 refused); the year asked last is at hand.
    struct YearVerdicts {
        signed char days[12 * 31] = {};
    };
    std::unordered_map<int, YearVerdicts> dateVerdicts;
    int lastYear = -1;
    YearVerdicts *lastVerdicts = nullptr;
    // The answer kept for a yyyymmdd key; null for a month or day out of their ranges.
    signed char *verdict(int key)
    {
        const int month = key / 100 % 100, day = key % 100;
        if (month < 1 || month > 12 || day < 1 || day > 31)
            return nullptr;
        if (!lastVerdicts || key / 10000 != lastYear) {
            lastYear = key / 10000;
            lastVerdicts = &dateVerdicts[lastYear];
        }
        return &lastVerdicts->days[(month - 1) * 31 + day - 1];
    }
    std::string zone;
    bool zoneKnown = false;
    bool zoneFollowed = false; // TZ looked at for the record being bound
    // The local zone as the time-zone database describes it (invalid when TZ names it in a
    // way that may be read otherwise), and the days its offset changes on, per decade.
    QTimeZone local;
    std::unordered_map<int, std::vector<qint64>> changeDays;

    // Keeps the answers for the zone named by TZ now.
    void followZone()
    {
        const char *tz = std::getenv("TZ");
        const char *now = tz ? tz : "";
        if (zoneKnown && zone == now && dateVerdicts.size() <= 300)
            return;
        dateVerdicts.clear();
        lastVerdicts = nullptr;
        if (!zoneKnown || zone != now) {
            zone = now;
            changeDays.clear();
            local = QTimeZone::systemTimeZone();
            if (tz) {
                QByteArray id(tz);
                if (id.startsWith(':'))
                    id.remove(0, 1);
                if (id.isEmpty() || local.id() != id)
                    local = QTimeZone();
            }
        }
        zoneKnown = true;
    }

    // True when the zone changes its offset nowhere near the date, so that its midnight
    // exists; false when that is not known. The year is the date's own.
    bool steadyAround(const QDate &d, int year)
    {
        if (!local.isValid())
            return false;
        const int decade = year / 10;
        auto it = changeDays.find(decade);
        if (it == changeDays.end()) {
            const QDate first(std::max(1, decade * 10), 1, 1);
            const QDateTime from(first.addDays(-3), QTime(0, 0), QTimeZone::utc());
            const QDateTime to(QDate(decade * 10 + 10, 1, 1).addDays(3), QTime(0, 0), QTimeZone::utc());
            std::vector<qint64> days;
            for (const QTimeZone::OffsetData &t : local.transitions(from, to))
                days.push_back(t.atUtc.date().toJulianDay());
            it = changeDays.emplace(decade, std::move(days)).first;
        }
        const qint64 jd = d.toJulianDay();
        for (const qint64 c : it->second)
            if (c >= jd - 2 && c <= jd + 2)
                return false;
        return true;
    }

    void text(int k, QStringView s)
    {
        Slot &slot = cells[size_t(k)];
        slot.kind = Kind::Text;
        slot.offset = qsizetype(utf8.size());
        const qsizetype n = s.size();
        const char16_t *p = s.utf16();
        char *out = utf8.grow(size_t(n));
        qsizetype i = 0;
#if defined(__SSE2__)
        // eight characters at a time while they are ASCII
        for (; i + 8 <= n; i += 8) {
            const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
            const __m128i high = _mm_and_si128(w, _mm_set1_epi16(short(0xff80)));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) != 0xffff)
                break;
            _mm_storel_epi64(reinterpret_cast<__m128i *>(out + i), _mm_packus_epi16(w, w));
        }
#endif
        for (; i < n && p[i] < 0x80; ++i)
            out[i] = char(p[i]);
        if (i < n) {
            utf8.shrink(size_t(n));
            const QByteArray b = s.toUtf8();
            std::memcpy(utf8.grow(size_t(b.size())), b.constData(), size_t(b.size()));
        }
        slot.size = qsizetype(utf8.size()) - slot.offset;
    }
    void null(int k) { cells[size_t(k)].kind = Kind::Null; }
    void integer(int k, qint64 v)
    {
        Slot &slot = cells[size_t(k)];
        slot.kind = Kind::Integer;
        slot.integer = v;
    }
    void real(int k, double v)
    {
        Slot &slot = cells[size_t(k)];
        slot.kind = Kind::Real;
        slot.real = v;
    }
    void value(int k, const db::Variant &v)
    {
        Slot &slot = cells[size_t(k)];
        slot.kind = Kind::Value;
        slot.value = ado::toQVariant(v);
    }
    void bindAll(ado::Statement &st) const
    {
        const int n = std::min(int(cells.size()), st.paramCount());
        for (int k = 0; k < n; ++k) {
            const Slot &s = cells[size_t(k)];
            switch (s.kind) {
            case Kind::Null:
                st.bind(k, QVariant());
                break;
            case Kind::Text:
                st.bindText(k, utf8.data() + s.offset, s.size);
                break;
            case Kind::Integer:
                st.bindInteger(k, s.integer);
                break;
            case Kind::Real:
                st.bindReal(k, s.real);
                break;
            case Kind::Value:
                st.bind(k, s.value);
                break;
            }
        }
    }
};

void TDBImpRecord::PrepareBulkInsert()
{
    fBulkSql.reset();
    TwexDBConnection *c = fTargetTable ? fTargetTable->DBConnection() : nullptr;
    TADOConnection *ado = c ? c->GETADOConnection() : nullptr;
    if (!BulkSQLInserts || !ado || !dynamic_cast<ado::SqliteSession *>(ado->Session()))
        return;
    auto b = std::make_shared<BulkInsert>();
    int params = 0;
    for (int k : fInsertParams)
        params = std::max(params, k + 1);
    b->cells.resize(size_t(params));
    b->numberColumns.assign(size_t(params), 0);
    QHash<QString, char> affinity;
    try {
        affinity = static_cast<ado::SqliteSession *>(ado->Session())->columnAffinities(fTargetTable->TableName());
    } catch (const std::exception &) {
        affinity.clear(); // numbers go as texts
    }
    for (int i = 0; i < int(fTargetFields.size()) && i < int(fInsertParams.size()); ++i) {
        const int k = fInsertParams[size_t(i)];
        const char a = affinity.value(fTargetFields[size_t(i)].name.toUpper(), 'T');
        if (k >= 0)
            b->numberColumns[size_t(k)] = a == 'I' || a == 'R' || a == 'N';
    }
    b->owner = SQLAddQuery.get();
    b->query = SQLAddQuery ? dynamic_cast<TADOQuery *>(SQLAddQuery->Dataset()) : nullptr;
    fBulkSql = std::move(b);
}

bool TDBImpRecord::BulkValueAccepted(db::TField *f, const QString &v)
{
    const db::TFieldType t = f->DataType();
    // digits few enough to be in the field's range; longer ones go to the field's own check
    if (db::IsIntegerType(t) && plainInteger(v) &&
        (t == db::ftLargeint || ((t == db::ftInteger || t == db::ftAutoInc) && v.size() < 10) ||
         (t == db::ftSmallint && v.size() < 5)))
        return true;
    if (db::IsFloatType(t) && plainDecimal(v))
        return true;
    if (t == db::ftBoolean && plainLogical(v))
        return true;
    const auto coerces = [&] {
        try {
            f->Coerce(db::Variant(v));
            return true;
        } catch (const std::exception &) {
            return false;
        }
    };
    if (db::IsDateTimeType(t)) {
        if (const int key = isoDateKey(v); key >= 0) {
            BulkInsert &b = *fBulkSql;
            // TZ is looked at once per record, not once per date
            if (!b.zoneFollowed) {
                b.followZone();
                b.zoneFollowed = true;
            }
            signed char *known = b.verdict(key);
            if (known && *known != 0)
                return *known > 0;
            const QDate d(key / 10000, key / 100 % 100, key % 100);
            const bool ok = (d.isValid() && b.steadyAround(d, key / 10000)) || coerces();
            if (known)
                *known = ok ? 1 : -1;
            return ok;
        }
    }
    return coerces();
}

int TDBImpRecord::SQLBulkAdd(bool fromText)
{
    BulkInsert &b = *fBulkSql;
    b.utf8.clear();
    b.zoneFollowed = false;
    db::TDataSet *Src = fSourceTable ? fSourceTable->Dataset() : nullptr;
    // the target's fields, as TargetTableField() finds them; looked up again after a question
    db::TDataSet *target = nullptr;
    int targetFields = 0;
    const auto lookTarget = [&] {
        target = fTargetTable ? fTargetTable->Dataset() : nullptr;
        targetFields = target && target->Active() ? target->FieldCount() : 0;
    };
    lookTarget();
    for (int i = 0; i < int(fTargetFields.size()); ++i) {
        const int k = i < int(fInsertParams.size()) ? fInsertParams[size_t(i)] : -1;
        if (k < 0)
            continue;
        const TargetField &tf = fTargetFields[size_t(i)];
        if (!Revision.isEmpty() && sameName(tf.name, AddRevField)) {
            b.value(k, db::Variant(Revision));
            continue;
        }
        if (sameName(tf.name, TimeStampField)) {
            b.value(k, db::Variant(QDateTime::currentDateTime()));
            continue;
        }
        const int from = i < int(fimpRecord->MapList.size()) ? fimpRecord->MapList[size_t(i)]->impFromfield : -1;
        if (from == -1) {
            b.null(k);
            continue;
        }
        int result = 0;
        const bool stringType = db::IsStringType(tf.type);
        if (fromText) {
            if (from < 0 || from >= fValues.size())
                return CallErrorProc(EList, ieBadColumn, QString::number(from));
            const QString &v = std::as_const(fValues)[from];
            if (stringType) {
                if (tf.size > 0 && v.size() > tf.size) {
                    result = TooLongAnswer(tf.name, tf.size, int(v.size()));
                    lookTarget();
                    // the value cut to the column's size, as the table writers take it
                    if (result == ieSkipRecord || result == 0)
                        b.text(k, QStringView(v).left(tf.size));
                } else {
                    b.text(k, v);
                }
            } else if (v.isEmpty() || (IgnoreNullValues && rtl::Trim(v).isEmpty())) {
                // an empty text is no number and no date: the column gets no value
                b.null(k);
            } else {
                // a text the column's type cannot take is refused here: the engine would keep
                // it as it is
                if (db::TField *f = i < targetFields ? target->Fields()[i] : nullptr; f && !BulkValueAccepted(f, v))
                    return BadValueAnswer(tf.name, v);
                qint64 whole = 0;
                double d = 0;
                const bool number = b.numberColumns[size_t(k)];
                const bool floating = number && db::IsFloatType(tf.type);
                if (number && (floating || db::IsIntegerType(tf.type)) && wholeNumber(v, whole))
                    b.integer(k, whole);
                else if (floating && shortDecimal(v, d))
                    b.real(k, d);
                else
                    b.text(k, v);
            }
        } else {
            if (!Src || from < 0 || from >= Src->FieldCount())
                return CallErrorProc(EList, ieBadColumn, QString::number(from));
            db::TField *S = Src->Fields()[from];
            if (stringType) {
                const QString sv = S->AsString();
                if (tf.size > 0 && sv.size() > tf.size) {
                    result = TooLongAnswer(tf.name, tf.size, int(sv.size()));
                    if (result == ieSkipRecord || result == 0)
                        b.text(k, QStringView(sv).left(tf.size));
                } else if (S->IsNull()) {
                    b.null(k);
                } else {
                    b.text(k, sv);
                }
            } else if (tf.type == db::ftBoolean) {
                if (S->IsNull())
                    b.null(k);
                else if (db::IsFloatType(S->DataType()))
                    b.value(k, db::Variant(S->AsFloat() > 0));
                else
                    b.value(k, db::Variant(S->AsBoolean()));
            } else {
                b.value(k, S->Value());
            }
        }
        if (result != 0 && result != ieSkipRecord)
            return result;
    }
    const auto bind = [&b](ado::Statement &st) { b.bindAll(st); };
    if (b.query && b.owner == SQLAddQuery.get())
        return b.query->ExecBound(bind);
    return SQLAddQuery->ExecBound(bind);
}
