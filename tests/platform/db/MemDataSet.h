// An in-memory dataset for testing the dataset model: rows in a vector, bookmarks are row ids.
#pragma once

#include "platform/db/DataSet.h"

#include <QtEndian>

// pos_ is the cursor: -1 is before the first row, rows_.size() after the last, and anything
// between is an index into rows_.
class MemDataSet : public db::TDataSet
{
public:
    struct Row {
        qint64 id;
        std::vector<db::Variant> values;
    };

    MemDataSet() { Name = QStringLiteral("Mem1"); }
    // Has to close here: in the base destructor the overrides of this class can no longer be
    // reached.
    ~MemDataSet() override { CloseForDestroy(); }

    void AddField(const QString &name, db::TFieldType t, int size = 0, bool required = false)
    {
        defs_.push_back({name, t, size, required});
    }
    void AddRow(const std::vector<db::Variant> &v) { rows_.push_back({nextId_++, v}); }
    std::vector<Row> &Rows() { return rows_; }
    int RecordCount() const override { return int(rows_.size()); }
    bool readOnly = false;
    int postCount = 0;
    // Fails the next posts with this message when set.
    QString failPost;
    // The failure is the record source's own error, not a database error.
    bool failPostAsSourceError = false;

protected:
    struct Def {
        QString name;
        db::TFieldType type;
        int size;
        bool required;
    };
    void InternalOpen() override
    {
        for (const Def &d : defs_)
            fieldDefs_.Add(d.name, d.type, d.size, d.required);
        open_ = true;
        pos_ = -1;
    }
    void InternalClose() override { open_ = false; }
    bool IsCursorOpen() const override { return open_; }
    void InternalFirst() override { pos_ = -1; }
    void InternalLast() override { pos_ = int(rows_.size()); }
    // Moves first, then copies the row. With three rows, gmNext at 2 sets pos_ to 3 and gives
    // grEOF, and a gmPrior from there reads row 2 again. Modes other than these two read the
    // current row without moving.
    db::TGetResult GetRecord(db::TRecordBuffer &buf, db::TGetMode mode) override
    {
        if (mode == db::gmNext) {
            // The cast comes before the subtraction, as an unsigned 0 - 1 would wrap on an empty
            // dataset.
            if (pos_ >= int(rows_.size()) - 1) {
                pos_ = int(rows_.size());
                return db::grEOF;
            }
            ++pos_;
        } else if (mode == db::gmPrior) {
            if (pos_ <= 0) {
                pos_ = -1;
                return db::grBOF;
            }
            --pos_;
        } else if (pos_ < 0 || pos_ >= int(rows_.size())) {
            return db::grError;
        }
        const Row &r = rows_[size_t(pos_)];
        buf.values = r.values;
        buf.assigned.assign(r.values.size(), 1);
        buf.bookmark = bm(r.id);
        buf.recNo = pos_ + 1;
        return db::grOK;
    }
    void InternalGotoBookmark(const db::TBookmark &b) override
    {
        // Expects the eight bytes made by bm(). The id is searched for, since inserts and deletes
        // shift positions.
        const qint64 id = qFromBigEndian<qint64>(b.constData());
        for (size_t i = 0; i < rows_.size(); ++i)
            if (rows_[i].id == id) {
                pos_ = int(i);
                return;
            }
        db::DatabaseError(QStringLiteral("Record not found"));
    }
    void InternalPost(db::TRecordBuffer &buf, bool inserting, bool append) override
    {
        // Both failures come before any change, so rows, cursor and postCount stay as they were.
        if (!failPost.isEmpty() && failPostAsSourceError)
            throw rtl::Exception(failPost);
        if (!failPost.isEmpty())
            db::DatabaseError(failPost);
        ++postCount;
        if (inserting) {
            Row r{nextId_++, buf.values};
            if (append || pos_ < 0 || pos_ >= int(rows_.size())) {
                rows_.push_back(r);
                pos_ = int(rows_.size()) - 1;
            } else {
                // The new row takes the place of the current one: X inserted at 1 into A, B, C
                // gives A, X, B, C, with pos_ already on X.
                rows_.insert(rows_.begin() + pos_, r);
            }
        } else {
            // The id stays, so bookmarks of the row remain valid.
            rows_[size_t(pos_)].values = buf.values;
        }
    }
    // Needs pos_ on a row; afterwards it points to the row that followed, or past the end.
    void InternalDelete() override { rows_.erase(rows_.begin() + pos_); }
    bool GetCanModify() const override { return !readOnly; }

    static db::TBookmark bm(qint64 id)
    {
        QByteArray b(8, Qt::Uninitialized);
        qToBigEndian<qint64>(id, b.data());
        return b;
    }

    std::vector<Def> defs_;
    std::vector<Row> rows_;
    qint64 nextId_ = 1;
    int pos_ = -1;
    bool open_ = false;
};
