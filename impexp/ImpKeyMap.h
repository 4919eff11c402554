// The import's map from a key, as its text, to the bookmark of the record that holds it. An
// import into a large table keeps one entry per record: the entries, texts and bookmarks lie in
// blocks that never move and their places in an open-addressed table, so that a million keys
// cost a few allocations instead of two each, and a look-up for a key that is not there reads
// one slot.
#pragma once

#include <QByteArray>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class TImpKeyMap
{
public:
    bool contains(QStringView key) const;
    // the bookmark of the key, none when the key is not there
    std::optional<QByteArray> value(QStringView key) const;
    // adds the key unless it is there (an existing key keeps its bookmark); true when added
    bool insert(QStringView key, const QByteArray &bookmark);
    void remove(QStringView key);
    void clear();
    qsizetype size() const { return live_; }

private:
    struct Entry {
        quint64 hash;
        quint32 block;   // where the key's characters lie, the bookmark's bytes after them
        quint32 offset;
        quint32 keyLen;  // characters; Gone when the key was removed
        quint32 markLen; // bytes
    };
    static constexpr quint32 Gone = 0xFFFFFFFFu; // a slot whose entry was removed
    // Entries and texts in blocks that stay where they are: a growing map copies nothing
    static constexpr size_t EntriesPerBlock = 4096;
    static constexpr size_t DataBlock = 64 << 10;
    static quint64 hashOf(QStringView key);
    const Entry &entry(quint32 index) const { return entries_[index / EntriesPerBlock][index % EntriesPerBlock]; }
    const char *dataOf(const Entry &e) const { return data_[e.block].get() + e.offset; }
    bool sameKey(const Entry &e, QStringView key) const;
    // the slot that holds the key, or -1
    qsizetype find(QStringView key, quint64 hash) const;
    void grow();

    std::vector<quint64> slots_; // the hash's high half, and the entry's index + 1 (0: empty)
    std::vector<std::unique_ptr<Entry[]>> entries_;
    std::vector<std::unique_ptr<char[]>> data_;
    size_t count_ = 0;    // entries, removed ones included
    size_t dataUsed_ = 0; // bytes taken of the last data block
    qsizetype live_ = 0;
    qsizetype used_ = 0; // slots not empty, removed ones included
};
