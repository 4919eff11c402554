// The dBase table driver: a cursor over an index tag, in memory or walked on disk.
#include "platform/bde/dbase/DbfTableDriver.h"

namespace bde::dbase
{

// ---------------------------------------------------------------------------------------------
// Index cursor

DbfIndexCursor::DbfIndexCursor(DbfTable &table, std::shared_ptr<MdxFile> mdx, std::shared_ptr<MdxTag> tag)
    : table_(table), mdx_(std::move(mdx)), tag_(std::move(tag)), version_(tag_->store.version()),
      disk_(!tag_->loaded), epoch_(mdx_->epoch())
{
}

// The cursor stands before the first entry, not on it; next() goes there. The state is set before
// sync(), which then puts pos_ at the beginning, and the empty path makes a walk on disk start
// from the root.
void DbfIndexCursor::first()
{
    table_.refreshSharedIndex();
    state_ = Bof;
    path_.clear();
    sync();
}

// The counterpart of first(): the cursor stands after the last entry, and prior() moves onto it.
void DbfIndexCursor::last()
{
    table_.refreshSharedIndex();
    state_ = Eof;
    path_.clear();
    sync();
}

// Brings the cursor in line with what changed since its last use: the index was read again, the
// tag came into memory, or the store in memory got a new version. The moving and reading methods
// call it before they rely on pos_, path_ or key_. It is const because recNo() and compare() need
// it too, though it may move the cursor.
void DbfIndexCursor::sync() const
{
    const TagStore &s = tag_->store;
    if (epoch_ != mdx_->epoch()) {
        // The index was read again (another user changed it): find our entry in the new one.
        epoch_ = mdx_->epoch();
        // The path names pages and places in the index as it was before, and means nothing in the
        // new one.
        path_.clear();
        if (!tag_->loaded) {
            disk_ = true;
            if (state_ != On)
                return;
            auto *self = const_cast<DbfIndexCursor *>(this);
            // Copies, because diskSeek() overwrites key_ and rec_ with each entry it passes.
            const QByteArray k = key_;
            const quint32 r = rec_;
            // Follow the record to its key now; when it left the index, stay where it was.
            if (r >= 1 && r <= table_.recordCount()) {
                std::vector<char> rec(static_cast<size_t>(table_.recordLength()));
                table_.rawRecord(r, rec.data());
                QByteArray now(tag_->expr.keyLength, Qt::Uninitialized);
                tag_->expr.keyOfRecord(rec.data(), table_.codec(), now.data());
                if (now != k && self->diskSeek(now.constData(), int(now.size()), r) && rec_ == r)
                    return;
            }
            // Also reached when the first search failed and left the state at Eof; a search that
            // succeeds here sets it to On again. If the old entry M/7 is gone, the cursor lands on
            // the first one after its place, say N/3.
            if (!self->diskSeek(k.constData(), int(k.size()), r))
                state_ = Eof;
            return;
        }
        disk_ = false;
        // A version that cannot equal the store's forces the search below. pos_ was not kept while
        // the cursor walked the disk, so it has to be found from key_ and rec_.
        version_ = s.version() + 1;
    }
    if (disk_) {
        if (!tag_->loaded)
            return;
        // The table changed and the tag came into memory: go on from there.
        disk_ = false;
        path_.clear();
        version_ = s.version() + 1;
    }
    if (state_ == On && version_ != s.version()) {
        // Follow the record to its new key; when it left the index, stay where it was.
        bool found = false;
        // The record may be gone from the table's range, and rawRecord() must not be asked for it
        // then.
        if (rec_ >= 1 && rec_ <= table_.recordCount()) {
            std::vector<char> rec(static_cast<size_t>(table_.recordLength()));
            table_.rawRecord(rec_, rec.data());
            QByteArray k(tag_->expr.keyLength, Qt::Uninitialized);
            tag_->expr.keyOfRecord(rec.data(), table_.codec(), k.data());
            const TagStore::Pos p = s.lowerBound(k.constData(), int(k.size()), rec_);
            // lowerBound() may stop at a neighbour, for instance when a unique tag holds the new
            // key for another record. Only an entry with our own record number counts as found.
            if (s.valid(p) && s.recAt(p) == rec_) {
                pos_ = p;
                key_ = k;
                found = true;
            }
        }
        if (!found) {
            pos_ = s.lowerBound(key_.constData(), int(key_.size()), rec_);
            if (s.valid(pos_)) {
                key_ = QByteArray(s.keyAt(pos_), s.keyLength());
                rec_ = s.recAt(pos_);
            } else {
                state_ = Eof;
            }
        }
    }
    // At either end there is no entry to follow, but pos_ still belongs to the former store and is
    // set anew.
    version_ = s.version();
    if (state_ == Bof)
        pos_ = s.begin();
    else if (state_ == Eof)
        pos_ = s.end();
}

// Puts a cursor in memory on an entry, or at Eof when the position is not valid. The key and
// record are copied out of the store, since they are what sync() searches with after the store has
// changed.
void DbfIndexCursor::settle(TagStore::Pos p)
{
    const TagStore &s = tag_->store;
    pos_ = p;
    if (!s.valid(p)) {
        state_ = Eof;
        return;
    }
    state_ = On;
    // the key's storage is kept from entry to entry
    key_.resize(s.keyLength());
    std::memcpy(key_.data(), s.keyAt(p), size_t(s.keyLength()));
    rec_ = s.recAt(p);
}

// Goes down one edge of the tree from the given page and adds a frame to path_ for each level.
// False means that the leaf is empty; the path is kept then, so that diskStep() can go on from it.
bool DbfIndexCursor::diskDescend(quint32 page, bool toFirst) const
{
    for (;;) {
        // A damaged file may have pages that point back to one another; the limit ends such a
        // descent.
        if (path_.size() > 40)
            throw EDBEngineError(dbierr::INDEXCORRUPT,
                                 QObject::tr("Index tree too deep (tag %1).\nFile: ").arg(tag_->desc.name) +
                                     mdx_->path(),
                                 mdx_->path());
        const MdxFile::Node n = mdx_->node(*tag_, page);
        if (n.leaf) {
            path_.push_back({page, toFirst ? 0 : std::max(0, n.count - 1)});
            return n.count > 0;
        }
        // An interior page with n.count keys has one child more: with 3 keys the children are 0 to
        // 3, and the last edge is 3.
        const int i = toFirst ? 0 : n.count;
        path_.push_back({page, i});
        page = mdx_->child(*tag_, n, i);
    }
}

// Moves path_ to the neighbouring entry without reading its key; diskSettle() does that
// afterwards. When there is none that way, the path is left empty and the result is false.
bool DbfIndexCursor::diskStep(bool forward) const
{
    while (!path_.empty()) {
        Frame &leaf = path_.back();
        const MdxFile::Node n = mdx_->node(*tag_, leaf.page);
        if (forward ? leaf.index + 1 < n.count : (leaf.index > 0 && leaf.index - 1 < n.count)) {
            leaf.index += forward ? 1 : -1;
            return true;
        }
        path_.pop_back();
        // Up to the first parent with another child that way, then down its edge.
        bool down = false;
        while (!path_.empty()) {
            Frame &f = path_.back();
            const MdxFile::Node p = mdx_->node(*tag_, f.page);
            // In a parent with 2 keys, index 1 can still go forward to child 2, whose first entry
            // comes next. Going back, the last entry of the child before is taken.
            if (forward ? f.index < p.count : f.index > 0) {
                f.index += forward ? 1 : -1;
                // The descent adds frames and may move the vector's storage, so f must not be used
                // after this call.
                if (diskDescend(mdx_->child(*tag_, p, f.index), forward))
                    return true;
                down = true; // an empty leaf: step on from it
                break;
            }
            path_.pop_back();
        }
        if (!down)
            return false;
    }
    return false;
}

// The path must end at an existing entry of a leaf, which callers make sure of through
// diskDescend(), diskStep() or the leaf's count.
void DbfIndexCursor::diskSettle() const
{
    const Frame &f = path_.back();
    const MdxFile::Node n = mdx_->node(*tag_, f.page);
    key_.resize(tag_->expr.keyLength);
    mdx_->keyAt(*tag_, n, f.index, key_.data());
    rec_ = mdx_->recAt(*tag_, n, f.index);
    state_ = On;
}

void DbfIndexCursor::checkOrder(const QByteArray &a, quint32 ra, const QByteArray &b, quint32 rb) const
{
    // Walking the file: entry a must sort before entry b, or the index is damaged.
    const int c = tag_->store.compareKeys(a.constData(), b.constData(), int(a.size()));
    // Equal keys must have rising record numbers: Ab/3 before Ab/5 passes, Ab/5 before Ab/3 does
    // not. In a unique tag two equal keys are damage in themselves.
    if (c > 0 || (c == 0 && (tag_->desc.unique || ra >= rb)))
        throw EDBEngineError(dbierr::INDEXCORRUPT,
                             QObject::tr("Keys out of order in tag %1.\nFile: ").arg(tag_->desc.name) +
                                 mdx_->path(),
                             mdx_->path());
}

// Finds the first entry not before the pair of key and record number; record 0 thus finds the
// first entry of a key. On success the state is On. On failure it is Eof with an empty path, and
// key_ and rec_ may have been overwritten, so a caller that wants its old place must save it.
bool DbfIndexCursor::diskSeek(const char *key, int len, quint32 rec)
{
    const TagStore &s = tag_->store;
    auto before = [&]() { // the current entry sorts before the target
        const int c = s.compareKeys(key_.constData(), key, len);
        return c < 0 || (c == 0 && rec_ < rec);
    };
    path_.clear();
    QByteArray k(tag_->expr.keyLength, Qt::Uninitialized);
    quint32 page = tag_->root;
    for (;;) {
        if (path_.size() > 40)
            throw EDBEngineError(dbierr::INDEXCORRUPT,
                                 QObject::tr("Index tree too deep (tag %1).\nFile: ").arg(tag_->desc.name) +
                                     mdx_->path(),
                                 mdx_->path());
        const MdxFile::Node n = mdx_->node(*tag_, page);
        if (n.leaf) {
            path_.push_back({page, 0});
            if (n.count > 0) {
                diskSettle();
            } else if (!diskStep(true)) {
                state_ = Eof;
                path_.clear();
                return false;
            } else {
                diskSettle();
            }
            // Forward to the first entry not before the target (equal keys may span leaves).
            while (before()) {
                if (!diskStep(true)) {
                    state_ = Eof;
                    path_.clear();
                    return false;
                }
                diskSettle();
            }
            return true;
        }
        // Interior keys are the last keys below their children.
        int i = 0;
        // Takes the first child whose last key is not less than the target: with keys F and M, a
        // search for H goes to child 1. When all are less, i ends at n.count, the last child.
        // Record numbers are not compared here, so the search enters at the leftmost child that
        // can hold the key, and the walk along the leaves does the rest.
        for (; i < n.count; ++i) {
            mdx_->keyAt(*tag_, n, i, k.data());
            if (s.compareKeys(k.constData(), key, len) >= 0)
                break;
        }
        path_.push_back({page, i});
        page = mdx_->child(*tag_, n, i);
    }
}

// One step through the index pages on disk; from before the first (after the last) entry it
// descends to the first (last) one.
bool DbfIndexCursor::diskMove(bool forward)
{
    const State from = forward ? Bof : Eof;
    const State beyond = forward ? Eof : Bof;
    if (state_ == beyond)
        return false;
    bool ok;
    if (state_ == from) {
        path_.clear();
        // An edge leaf may be empty; the step then goes on to the nearest entry in the same
        // direction.
        ok = diskDescend(tag_->root, forward) || diskStep(forward);
    } else {
        ok = diskStep(forward);
    }
    if (!ok) {
        // The path is dropped at the end, so a move the other way descends from the root again.
        state_ = beyond;
        path_.clear();
        return false;
    }
    // These are taken before diskSettle(), which sets the state to On and overwrites key_ and
    // rec_. Without a previous entry there is no pair to check.
    const bool had = state_ == On;
    const QByteArray prevKey = key_;
    const quint32 prevRec = rec_;
    diskSettle();
    if (had) {
        if (forward)
            checkOrder(prevKey, prevRec, key_, rec_);
        else
            checkOrder(key_, rec_, prevKey, prevRec);
    }
    return true;
}

bool DbfIndexCursor::next()
{
    sync();
    if (disk_)
        return diskMove(true);
    const TagStore &s = tag_->store;
    if (state_ == Eof)
        return false;
    TagStore::Pos p = pos_;
    if (state_ == Bof) {
        p = s.begin();
    } else if (!s.next(p)) {
        state_ = Eof;
        return false;
    }
    settle(p);
    // In an empty store begin() is not valid and settle() has set Eof, so the result comes from
    // the state.
    return state_ == On;
}

bool DbfIndexCursor::prior()
{
    sync();
    if (disk_)
        return diskMove(false);
    const TagStore &s = tag_->store;
    if (state_ == Bof)
        return false;
    TagStore::Pos p = pos_;
    if (state_ == Eof) {
        p = s.last();
        // Checked here and not left to settle(), which would set Eof, while a backward move that
        // finds nothing must end at Bof.
        if (!s.valid(p)) {
            state_ = Bof;
            return false;
        }
    } else if (!s.prior(p)) {
        state_ = Bof;
        return false;
    }
    settle(p);
    return true;
}

// Gives 0 when the cursor is on no entry. After a change to the index it may name another record
// than before, as sync() may have moved the cursor.
qint64 DbfIndexCursor::recNo() const
{
    sync();
    return state_ == On ? qint64(rec_) : 0;
}

// Counts the entries of the tag, not the table's records: a unique tag leaves out the repeated
// keys.
qint64 DbfIndexCursor::keyCount() const
{
    table_.refreshSharedIndex();
    sync();
    return disk_ ? mdx_->countOnDisk(*tag_) : tag_->store.size();
}

// Without exact, true means an entry at or after the key, perhaps a greater one. With exact, a
// miss returns false but leaves the cursor on that entry, so the result does not tell whether it
// moved.
bool DbfIndexCursor::seek(const QVariantList &key, bool exact)
{
    table_.refreshSharedIndex();
    sync();
    const QByteArray k = tag_->expr.keyOfValues(key, !exact, table_.codec());
    const TagStore &s = tag_->store;
    if (disk_) {
        if (!diskSeek(k.constData(), int(k.size()), 0))
            return false;
        return !exact || s.compareKeys(key_.constData(), k.constData(), int(k.size())) == 0;
    }
    version_ = s.version();
    const TagStore::Pos p = s.lowerBound(k.constData(), int(k.size()), 0);
    settle(p);
    if (state_ != On)
        return false;
    return !exact || s.compareKeys(s.keyAt(p), k.constData(), int(k.size())) == 0;
}

// Negative when the cursor stands before the key, positive when after it; Bof and Eof count as
// before and after any key. Only the shorter length is compared, so an entry of 10 bytes equals a
// key of 4 when its first 4 bytes do.
int DbfIndexCursor::compare(const QVariantList &key) const
{
    sync();
    if (state_ != On)
        return state_ == Bof ? -1 : 1;
    const QByteArray k = tag_->expr.keyOfValues(key, false, table_.codec());
    const int r =
        tag_->store.compareKeys(key_.constData(), k.constData(), int(std::min(k.size(), key_.size())));
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// Works out the key from the record as it is now and looks for exactly that pair. False means that
// the tag has no such entry, as for a repeated key in a unique tag, and the cursor then keeps its
// place.
bool DbfIndexCursor::gotoRecNo(qint64 recNo)
{
    table_.refreshSharedIndex();
    sync();
    std::vector<char> rec(static_cast<size_t>(table_.recordLength()));
    table_.rawRecord(recNo, rec.data());
    std::vector<char> k(static_cast<size_t>(tag_->expr.keyLength));
    tag_->expr.keyOfRecord(rec.data(), table_.codec(), k.data());
    const TagStore &s = tag_->store;
    if (disk_) {
        // diskSeek() changes all four of these even when it misses. The search in memory below
        // needs no such copy, since lowerBound() leaves the cursor alone and settle() runs only on
        // a hit.
        const State was = state_;
        const std::vector<Frame> oldPath = path_;
        const QByteArray oldKey = key_;
        const quint32 oldRec = rec_;
        if (diskSeek(k.data(), int(k.size()), quint32(recNo)) && rec_ == quint32(recNo))
            return true;
        state_ = was; // not in the index: stay where we were
        path_ = oldPath;
        key_ = oldKey;
        rec_ = oldRec;
        return false;
    }
    version_ = s.version();
    const TagStore::Pos p = s.lowerBound(k.data(), int(k.size()), quint32(recNo));
    if (!s.valid(p) || s.recAt(p) != quint32(recNo))
        return false;
    settle(p);
    return true;
}

} // namespace bde::dbase
