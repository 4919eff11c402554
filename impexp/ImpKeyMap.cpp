#include "impexp/ImpKeyMap.h"

#include <QHash>

#include <algorithm>
#include <cstring>
#include <stdexcept>

quint64 TImpKeyMap::hashOf(QStringView key)
{
    // the characters eight bytes at a time from the process's own seed (an import's keys are
    // short), mixed so that the low half picks the slot and the high half tells most other keys
    // apart without reading them
    static const quint64 seed = quint64(size_t(QHashSeed::globalSeed())) * 0x9E3779B97F4A7C15ULL + 1;
    const char *p = reinterpret_cast<const char *>(key.utf16());
    size_t n = size_t(key.size()) * sizeof(char16_t);
    quint64 h = seed ^ n;
    for (; n >= 8; p += 8, n -= 8) {
        quint64 w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * 0xff51afd7ed558ccdULL;
        h ^= h >> 32;
    }
    if (n > 0) {
        quint64 w = 0;
        std::memcpy(&w, p, n);
        h = (h ^ w) * 0xc4ceb9fe1a85ec53ULL;
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

bool TImpKeyMap::sameKey(const Entry &e, QStringView key) const
{
    // an empty key may have no characters to point at
    return e.keyLen == quint64(key.size()) &&
           (key.isEmpty() || std::memcmp(dataOf(e), key.utf16(), size_t(key.size()) * sizeof(char16_t)) == 0);
}

qsizetype TImpKeyMap::find(QStringView key, quint64 hash) const
{
    if (slots_.empty())
        return -1;
    const quint32 tag = quint32(hash >> 32);
    const size_t mask = slots_.size() - 1;
    for (size_t i = size_t(hash) & mask;; i = (i + 1) & mask) {
        const quint64 s = slots_[i];
        const quint32 index = quint32(s);
        if (index == 0)
            return -1;
        if (index != Gone && quint32(s >> 32) == tag && sameKey(entry(index - 1), key))
            return qsizetype(i);
    }
}

bool TImpKeyMap::contains(QStringView key) const
{
    return find(key, hashOf(key)) >= 0;
}

std::optional<QByteArray> TImpKeyMap::value(QStringView key) const
{
    const qsizetype s = find(key, hashOf(key));
    if (s < 0)
        return std::nullopt;
    const Entry &e = entry(quint32(slots_[size_t(s)]) - 1);
    return QByteArray(dataOf(e) + e.keyLen * sizeof(char16_t), qsizetype(e.markLen));
}

bool TImpKeyMap::insert(QStringView key, const QByteArray &bookmark)
{
    if ((used_ + 1) * 2 > qsizetype(slots_.size()))
        grow();
    const quint64 h = hashOf(key);
    const quint32 tag = quint32(h >> 32);
    const size_t mask = slots_.size() - 1;
    size_t at = SIZE_MAX;
    size_t i = size_t(h) & mask;
    for (;; i = (i + 1) & mask) {
        const quint64 s = slots_[i];
        const quint32 index = quint32(s);
        if (index == 0)
            break;
        if (index == Gone) {
            if (at == SIZE_MAX)
                at = i;
        } else if (quint32(s >> 32) == tag && sameKey(entry(index - 1), key)) {
            return false;
        }
    }
    if (at == SIZE_MAX) {
        at = i;
        ++used_;
    }
    if (count_ >= Gone - 1)
        throw std::length_error("too many keys");
    // the characters on their own alignment; a text longer than a block gets a block of its own
    const size_t keyBytes = size_t(key.size()) * sizeof(char16_t);
    const size_t need = (keyBytes + size_t(bookmark.size()) + 1) & ~size_t(1);
    if (data_.empty() || dataUsed_ + need > DataBlock) {
        data_.push_back(std::make_unique_for_overwrite<char[]>(std::max(need, DataBlock)));
        dataUsed_ = 0;
    }
    char *p = data_.back().get() + dataUsed_;
    if (keyBytes > 0)
        std::memcpy(p, key.utf16(), keyBytes);
    if (!bookmark.isEmpty())
        std::memcpy(p + keyBytes, bookmark.constData(), size_t(bookmark.size()));
    if (count_ % EntriesPerBlock == 0)
        entries_.push_back(std::make_unique_for_overwrite<Entry[]>(EntriesPerBlock));
    entries_.back()[count_ % EntriesPerBlock] = {h, quint32(data_.size() - 1), quint32(dataUsed_),
                                                  quint32(key.size()), quint32(bookmark.size())};
    dataUsed_ = need > DataBlock ? DataBlock : dataUsed_ + need;
    ++count_;
    slots_[at] = (quint64(tag) << 32) | quint64(count_);
    ++live_;
    return true;
}

void TImpKeyMap::remove(QStringView key)
{
    const qsizetype s = find(key, hashOf(key));
    if (s < 0)
        return;
    // the slot stays taken, so that the keys placed after it are still found
    const quint32 index = quint32(slots_[size_t(s)]) - 1;
    entries_[index / EntriesPerBlock][index % EntriesPerBlock].keyLen = Gone;
    slots_[size_t(s)] = (slots_[size_t(s)] & 0xFFFFFFFF00000000ULL) | Gone;
    --live_;
}

void TImpKeyMap::clear()
{
    slots_ = std::vector<quint64>();
    entries_.clear();
    data_.clear();
    count_ = 0;
    dataUsed_ = 0;
    live_ = 0;
    used_ = 0;
}

void TImpKeyMap::grow()
{
    // removed keys' slots are dropped; the table doubles unless they made most of its load
    size_t size = slots_.empty() ? 16 : slots_.size();
    if (qsizetype(size) < (live_ + 1) * 4)
        size *= 2;
    slots_.assign(size, 0);
    const size_t mask = size - 1;
    // each entry keeps its hash: the entries are read in their order and nothing is hashed again
    for (size_t index = 0; index < count_; ++index) {
        const Entry &e = entries_[index / EntriesPerBlock][index % EntriesPerBlock];
        if (e.keyLen == Gone)
            continue;
        size_t i = size_t(e.hash) & mask;
        while (slots_[i] != 0)
            i = (i + 1) & mask;
        slots_[i] = (e.hash & 0xFFFFFFFF00000000ULL) | quint64(index + 1);
    }
    used_ = live_;
}
