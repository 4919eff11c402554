// The cursor over a Paradox table's primary index.
#pragma once

#include "platform/bde/TableDriver.h"

#include <vector>

namespace bde::paradox
{

class ParadoxTable;

class PrimaryCursor final : public IndexCursor
{
public:
    PrimaryCursor(ParadoxTable &table, IndexDesc desc) : table_(table), desc_(std::move(desc)) {}
    const IndexDesc &desc() const override { return desc_; }
    void first() override
    {
        sync();
        setPos(-1);
    }
    void last() override
    {
        sync();
        setPos(size_);
    }
    bool next() override;
    bool prior() override;
    bool bof() const override { return pos_ < 0; }
    bool eof() const override { return pos_ >= size_; }
    qint64 recNo() const override { return at_; }
    bool seek(const QVariantList &key, bool exact) override;
    int compare(const QVariantList &key) const override;
    bool gotoRecNo(qint64 recNo) override;
    qint64 keyCount() const override
    {
        const_cast<PrimaryCursor *>(this)->sync();
        return size_;
    }

private:
    void sync();
    void setPos(qint64 pos);
    // a table whose records lie in key order (as written) is its own index
    qint64 recAt(qint64 pos) const;
    int compareAt(qint64 index, const QVariantList &key) const;

    ParadoxTable &table_;
    IndexDesc desc_;
    // the record numbers in key order: the table's own while it holds its records in memory
    // (kept as they change), else read here once per version of the files
    const std::vector<qint64> *order_ = &ownOrder_;
    std::vector<qint64> ownOrder_;
    bool identity_ = false;
    bool held_ = false; // a batch's order over the file's (ParadoxTable::heldOrder())
    quint64 generation_ = ~quint64(0);
    qint64 pos_ = -1;
    qint64 size_ = 0;
    qint64 at_ = 0; // the record at pos_, as of the last move
    // the key of at_, so that the entry is found again after another user moved records
    QByteArray atKey_;
    quint64 reloads_ = 0;
    // the entry at pos_ was taken out by another user: next() goes to pos_, prior() before it
    bool between_ = false;
};

} // namespace bde::paradox
