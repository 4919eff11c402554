#include "platform/bde/paradox/ParadoxCursor.h"
#include "platform/bde/paradox/ParadoxTableDriver.h"

#include <algorithm>
#include <cstring>

namespace bde::paradox
{

qint64 PrimaryCursor::recAt(qint64 pos) const
{
    return identity_ ? pos + 1 : held_ ? table_.heldRecAt(pos) : (*order_)[size_t(pos)];
}

void PrimaryCursor::setPos(qint64 pos)
{
    pos_ = pos;
    between_ = false;
    at_ = (pos_ >= 0 && pos_ < size_) ? recAt(pos_) : 0;
    atKey_ = at_ > 0 ? table_.rawRecord(at_).left(table_.keyLength()) : QByteArray();
}

void PrimaryCursor::sync()
{
    table_.noticeOtherWriters();
    if (generation_ == table_.generation())
        return;
    const qint64 keep = at_;
    // after another user's write the entry is found by its key: its number may be another's now
    const QByteArray keepKey = table_.reloads() != reloads_ ? atKey_ : QByteArray();
    const bool wasBetween = between_;
    reloads_ = table_.reloads();
    generation_ = table_.generation();
    identity_ = false;
    held_ = false;
    if (table_.heldOrder()) {
        held_ = true;
        ownOrder_.clear();
        order_ = &ownOrder_;
    } else if (const std::vector<qint64> *kept = table_.keyOrder()) {
        order_ = kept;
        ownOrder_.clear();
    } else if (table_.fileInKeyOrder()) {
        identity_ = true;
        ownOrder_.clear();
        order_ = &ownOrder_;
    } else {
        ownOrder_.clear();
        const qint64 n = table_.recordCount();
        std::vector<std::pair<QByteArray, qint64>> keys;
        keys.reserve(size_t(n));
        for (qint64 r = 1; r <= n; ++r) {
            if (table_.rawDeleted(r))
                continue;
            keys.emplace_back(table_.rawRecord(r).left(table_.keyLength()), r);
        }
        const auto less = [](const auto &a, const auto &b) { return a.first < b.first; };
        std::stable_sort(keys.begin(), keys.end(), less);
        ownOrder_.reserve(keys.size());
        for (const auto &k : keys)
            ownOrder_.push_back(k.second);
        order_ = &ownOrder_;
    }
    size_ = identity_ ? table_.recordCount() : held_ ? table_.heldCount() : qint64(order_->size());
    setPos(-1);
    if (!keepKey.isEmpty()) {
        qint64 lo = 0, hi = size_;
        while (lo < hi) {
            const qint64 mid = (lo + hi) / 2;
            if (table_.rawRecord(recAt(mid)).left(keepKey.size()) < keepKey)
                lo = mid + 1;
            else
                hi = mid;
        }
        const bool found = lo < size_ && table_.rawRecord(recAt(lo)).left(keepKey.size()) == keepKey;
        if (found && !wasBetween) {
            setPos(lo);
        } else {
            pos_ = lo;
            at_ = 0;
            atKey_ = keepKey;
            between_ = true;
        }
    } else if (keep > 0) {
        gotoRecNo(keep);
    }
}

bool PrimaryCursor::next()
{
    sync();
    if (between_)
        setPos(pos_);
    else if (pos_ < size_)
        setPos(pos_ + 1);
    return pos_ < size_;
}

bool PrimaryCursor::prior()
{
    sync();
    if (between_)
        setPos(pos_ - 1);
    else if (pos_ >= 0)
        setPos(pos_ - 1);
    return pos_ >= 0;
}

int PrimaryCursor::compareAt(qint64 index, const QVariantList &key) const
{
    const QByteArray raw = table_.rawRecord(recAt(index));
    const int n = std::min<int>(int(key.size()), desc_.fields.size());
    for (int i = 0; i < n; ++i) {
        int len = 0;
        const QByteArray want = table_.encodeKeyField(i, key[i], &len);
        const bool last = i == n - 1;
        const int cmpLen = last ? len : table_.fieldLen(i);
        const int r = std::memcmp(raw.constData() + table_.fieldOffset(i), want.constData(), size_t(cmpLen));
        if (r != 0)
            return r < 0 ? -1 : 1;
    }
    return 0;
}

int PrimaryCursor::compare(const QVariantList &key) const
{
    const_cast<PrimaryCursor *>(this)->sync();
    if (pos_ < 0 || pos_ >= size_)
        return pos_ < 0 ? -1 : 1;
    return compareAt(pos_, key);
}

bool PrimaryCursor::seek(const QVariantList &key, bool exact)
{
    sync();
    qint64 lo = 0, hi = size_;
    while (lo < hi) {
        const qint64 mid = (lo + hi) / 2;
        if (compareAt(mid, key) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    setPos(lo);
    if (lo >= size_)
        return false;
    return exact ? compareAt(lo, key) == 0 : true;
}

bool PrimaryCursor::gotoRecNo(qint64 recNo)
{
    sync();
    if (identity_) {
        if (recNo < 1 || recNo > size_)
            return false;
        setPos(recNo - 1);
        return true;
    }
    if (held_) {
        const qint64 pos = table_.heldPosOf(recNo);
        if (pos < 0)
            return false;
        setPos(pos);
        return true;
    }
    if (order_ != &ownOrder_) {
        // the table's order: found by the record's key
        if (recNo < 1 || recNo > table_.recordCount() || table_.rawDeleted(recNo))
            return false;
        const auto at = std::lower_bound(order_->begin(), order_->end(), recNo,
                                         [this](qint64 a, qint64 b) { return table_.keyLess(a, b); });
        if (at == order_->end() || *at != recNo)
            return false;
        setPos(qint64(at - order_->begin()));
        return true;
    }
    for (size_t i = 0; i < ownOrder_.size(); ++i)
        if (ownOrder_[i] == recNo) {
            setPos(qint64(i));
            return true;
        }
    return false;
}

} // namespace bde::paradox
