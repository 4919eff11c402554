// The Paradox table driver's class, shared by the files that make it up: ParadoxTable.cpp
// (open, close, the lock file and the change counter), ParadoxRead.cpp, ParadoxRecord.cpp,
// ParadoxBlockMap.cpp, ParadoxInPlace.cpp, ParadoxBlobSpace.cpp, ParadoxBatch.cpp,
// ParadoxWrite.cpp and ParadoxRewrite.cpp. Private to the driver.
#pragma once

#include "platform/bde/BatchWrites.h"
#include "platform/bde/BulkAppend.h"
#include "platform/bde/TableDriver.h"
#include "platform/bde/paradox/ParadoxBlobFile.h"
#include "platform/bde/paradox/ParadoxCodec.h"
#include "platform/bde/paradox/ParadoxFormat.h"
#include "platform/bde/paradox/ParadoxJournal.h"

#include <QFile>

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace bde::paradox
{

class ParadoxTable final : public TableDriver, public BatchWrites, public BulkAppend
{
public:
    ParadoxTable(const QString &path, const OpenOptions &options);
    ~ParadoxTable() override;

    QString fileName() const override { return path_; }
    QString tableType() const override { return QStringLiteral("PARADOX"); }
    int level() const override { return level_; }
    bool isExclusive() const override { return options_.exclusive; }
    bool isReadOnly() const override { return readOnly_; }
    const QList<FieldDesc> &fields() const override { return fields_; }
    int fieldIndex(const QString &name) const override;
    int codePage() const override { return codePage_; }

    qint64 recordCount() const override;
    qint64 refreshRecordCount() override;
    void readRecord(qint64 recNo) override;
    bool rereadRecord(qint64 recNo) override;
    qint64 followRecord(qint64 recNo, bool *gone) override;
    quint64 numbering() override
    {
        noticeOtherWriters();
        return reloads_;
    }
    quint64 currentNumbering() const override { return currentReloads_; }
    std::shared_ptr<void> holdNumbering() override;
    qint64 findRecord(qint64 recNo, quint64 seen, const QByteArray &image, bool *gone) override;
    quint64 foundIn() const override { return foundIn_; }
    QByteArray recordImage() const override;
    int keyImageSize() const override { return keyLen_; }
    bool numbersHeld() const override { return materialized_ || !pending_.empty(); }
    void writeRecordIfUnchanged(qint64 recNo, const QVariantList &values, const QByteArray &image) override;
    qint64 currentRecNo() const override { return current_; }
    QVariant value(int field) const override;
    bool isNull(int field) const override { return !value(field).isValid(); }
    bool isDeleted() const override { return currentDeleted_; }
    void writeRecord(qint64 recNo, const QVariantList &values) override;
    qint64 appendRecord(const QVariantList &values) override;
    void setDeleted(qint64 recNo, bool deleted) override;
    void deleteRecordIfUnchanged(qint64 recNo, const QByteArray &image) override;
    void flush() override;

    void pack(const ProgressCallback &progress) override;
    void emptyTable() override;

    QList<IndexDesc> indexes() const override;
    void addIndex(const IndexDesc &desc) override;
    void deleteIndex(const QString &name) override;
    void rebuildIndexes(const ProgressCallback &progress) override;
    std::unique_ptr<IndexCursor> openIndex(const QString &name) override;
    QVariantList keyOf(const QString &name, const QVariantList &recordValues) const override;

    void beginBatch() override
    {
        if (batchDepth_ == 0) {
            walkTo(kWholeChain); // a batch numbers records past the part read so far
            freshRec_ = 0;
        }
        ++batchDepth_;
    }
    void endBatch() override;
    void cancelBatch() override;
    bool batchKeptNumbers() const override { return batchKeptNumbers_; }

    int bulkRecordLength() const override { return header_.recordSize; }
    bool bulkWritable() const override { return !readOnly_; }
    void bulkEncode(const BulkValue *values, int count, char *rec) override;
    qint64 bulkAppend(const char *rec) override;
    void bulkRead(qint64 recNo, char *rec) override;
    void bulkEncodeFields(const BulkValue *values, const int *fields, int count, char *rec) override;
    void bulkWrite(qint64 recNo, const char *rec) override;
    QByteArray bulkReadNow(qint64 recNo, FieldSet compared) override;
    bool bulkWriteIfUnchanged(qint64 recNo, const QByteArray &image, FieldSet compared, const BulkValue *values,
                              FieldSet changed, char *rec) override;
    std::vector<qint64> bulkDroppedWrites() override { return std::exchange(droppedWrites_, {}); }

    // for the index cursor
    quint64 generation() const { return generation_; }
    // How often the files were read again after other users' writes.
    quint64 reloads() const { return reloads_; }
    // Reads the block chain again when another user wrote since this handle last read it (the
    // change counter moved), so that record numbers map to where the records are now.
    void noticeOtherWriters() const;
    int keyLength() const { return keyLen_; }
    QByteArray rawRecord(qint64 recNo) const;
    // Whether the file holds its records in key order (checked once), so that record numbers
    // are index positions.
    bool fileInKeyOrder() const;
    bool rawDeleted(qint64 recNo) const
    {
        return materialized_ ? records_[size_t(recNo - 1)].deleted : pendingDeleted(recNo);
    }
    QByteArray encodeKeyField(int field, const QVariant &v, int *compareLen) const;
    int fieldOffset(int i) const { return offsets_[size_t(i)]; }
    int fieldLen(int i) const { return header_.fields[size_t(i)].len; }
    bool keyed() const { return header_.pkFields > 0; }
    // The numbers of the records in key order while the records are held in memory; nullptr
    // when they are read from the file.
    const std::vector<qint64> *keyOrder();
    // Whether record a's key sorts before b's (equal keys in record order).
    bool keyLess(qint64 a, qint64 b) const;
    // The key order while a batch holds appends, deletes or key changes and the records stay on
    // disk: the file's own order without the records the batch took out of their places
    // (deleted or moved), merged with the batch's appends and moved records at their new keys.
    // False when the table is not in that state. Positions cost binary searches over the batch
    // and one block of the file, never a read of the whole table.
    bool heldOrder();
    qint64 heldCount() const;
    qint64 heldRecAt(qint64 pos) const;
    qint64 heldPosOf(qint64 recNo) const; // -1: not in the order

private:
    struct Record {
        QByteArray raw;
        bool deleted = false;
        std::map<int, QByteArray> blobs; // blob fields whose data changed
    };

    void load();
    // the block chain of the file as header_ tells; again: read again after the open
    void walkBlocks(bool again = true);
    void reloadFromDisk();
    bool changedOnDisk() const { return stampOnDisk() != stamp_; }
    // The table file was replaced (pack, empty, restructure): record numbers mean nothing now.
    bool fileReplaced() const;
    quint64 changeCounter() const;
    void bumpChangeCounter();
    // the change counter's bytes as they are now (a look at the mapped lock file where it can)
    quint64 counterNow() const;
    void mapCounter();
    Journal::Files journalFiles() const { return {path_, pxPath_, mbPath_}; }
    void recoverJournal();
    void commitPatches(const std::vector<Journal::Patch> &patches, bool blobsWritten);
    qint64 recordOffset(qint64 recNo) const;
    // With image: the record the caller numbered recNo in numbering *seen (the numbering now
    // when not given), found again where other users' writes moved it since (its number then in
    // *at).
    bool writeInPlace(qint64 recNo, const QVariantList &values, const QByteArray *image = nullptr,
                      qint64 *at = nullptr, const quint64 *seen = nullptr);
    // Under the rewrite lock, after the files were read again: where the record the caller
    // numbered recNo in numbering seen, stored then as image, lies now; "Record/Key deleted."
    // when it is not found.
    qint64 foundAgain(qint64 recNo, quint64 seen, const QByteArray &image);
    // the data blocks in chain order: number, records, index of the first record
    struct BlockRef {
        int number;
        int count;
        qint64 first;
    };
    // The block chain of a file as header tells (the blocks, their first keys, the unused
    // blocks); the number of records in it.
    qint64 walkChain(int fd, qint64 fileSize, const Header &header, std::vector<BlockRef> &chain,
                     std::vector<char> &firstKeys, std::vector<int> *freeBlocks) const;
    // A walk along a chain that stops where it is asked to and goes on from there.
    struct ChainWalk {
        int block = 0; // the next block, 0 past the chain's end
        int steps = 0;
        qint64 records = 0;
        qint64 physical = 0;
        int previous = -1;
        std::vector<bool> visited;
        QByteArray span; // blocks read at once, from spanPos
        qint64 spanPos = 0;
    };
    void startWalk(ChainWalk &w, qint64 fileSize, const Header &header, std::vector<BlockRef> &chain,
                   std::vector<char> &firstKeys) const;
    void stepWalk(ChainWalk &w, int fd, qint64 fileSize, const Header &header, std::vector<BlockRef> &chain,
                  std::vector<char> &firstKeys, qint64 until) const;
    // The table's own chain is walked only as far as records are asked for; the record count
    // is the head's until the walk ends, where the two must agree. Every use of the chain goes
    // through walkTo(): chain(), firstKeys() and freeBlocks() walk it to its end.
    static constexpr qint64 kWholeChain = std::numeric_limits<qint64>::max();
    void walkTo(qint64 records) const;
    std::vector<BlockRef> &chain() const
    {
        walkTo(kWholeChain);
        return chainPart_;
    }
    std::vector<char> &firstKeys() const
    {
        walkTo(kWholeChain);
        return keysPart_;
    }
    std::vector<int> &freeBlocks() const
    {
        walkTo(kWholeChain);
        return freePart_;
    }
    mutable ChainWalk walk_;
    mutable bool walkDone_ = true;
    // The chain of a table without a key as it was in earlier numberings (the last few), so
    // that a record read then is looked for in its block: such records keep their block and
    // their order, other users' deletes only move them towards its start.
    struct PastChain {
        quint64 reloads;
        std::vector<BlockRef> chain;
        quint64 counter = 0; // the change counter the numbering was read at
        int next = 0; // read only as far as its records were asked for: the block after (0: whole)
    };
    std::vector<PastChain> pastChains_;
    // The numberings kept so: enough for a look whose reads meet other users' writes several
    // times over (each numbers the records anew) to look in the one it began from.
    static constexpr size_t kPastChains = 16;
    quint64 foundIn_ = 0; // see foundIn()
    // The first record whose key is not below key (one past the last when none); *exact when
    // its key is key.
    qint64 placeOfKey(const char *key, bool *exact);
    qint64 placeOfImage(qint64 recNo, quint64 seen, const QByteArray &image, bool *gone);
    // This process's own writes in place of a table without a key, shared by all its handles on
    // the file: a record changed so is followed to its new bytes rather than taken as gone.
    void noteOwnWrites(const std::vector<std::pair<QByteArray, QByteArray>> &changes) const; // (was, now)
    // image and the bytes this process's writes after the change counter `after` gave it since.
    std::vector<QByteArray> ownSuccessors(const QByteArray &image, quint64 after) const;
    // The notes are in the order of a count of this process's own; a handle takes only those
    // made since it opened the file (an earlier file of the same inode had its own).
    static quint64 ownWriteSequence();
    const quint64 openedAt_ = ownWriteSequence();
    // Where the record that was recNo in the chain old lies in the chain now (count records), by
    // the rules a table without a key keeps (see PastChain): read(n) gives record n of now, and
    // matches(bytes, n) tells the record. When none matches: with changedInPlace, the record at
    // its place when its block lost no record (changed in place) and is not the last (which also
    // takes appends); else *gone, and the number of the record that now follows its place.
    qint64 placeIn(const std::vector<BlockRef> &old, qint64 recNo, const std::vector<BlockRef> &now,
                   qint64 count, const std::function<QByteArray(qint64)> &read,
                   const std::function<bool(const QByteArray &, qint64)> &matches, bool *gone,
                   bool changedInPlace) const;
    // A shared table without a key: a print of each record of the chain's numbering as read while
    // the file still held it so (0: not known), which finds it again when other users' writes
    // moved records since while a batch keeps its numbers; the change counter the chain is of.
    mutable std::vector<quint64> prints_;
    quint64 viewCounter_ = 0;
    bool printing() const
    {
        return !keyed() && !options_.exclusive && !readOnly_ && lockFd_ >= 0 && !materialized_;
    }
    static quint64 printOf(const char *rec, int len);
    void notePrints(qint64 recNo) const;
    // The blocks of the numbering as read while the file still held them so, by block number
    // (up to kViewBytes of them), which tell a batch's record by the fields its writer compares
    // where other users' writes moved it or changed its other fields (see viewImage()).
    static constexpr qint64 kViewBytes = qint64(32) << 20;
    mutable std::map<int, QByteArray> viewBlocks_;
    // Record recNo of the numbering as it was read then; empty when its block was not read so.
    QByteArray viewImage(qint64 recNo) const;
    // Whether the batch can tell which record its number recNo stands for: false for a record on
    // disk of a table without a key whose block it first read after other users' writes.
    bool batchKnows(qint64 recNo) const;
    // Whether a and b (records) hold the same bytes in those fields.
    bool sameFields(const QByteArray &a, const QByteArray &b, const std::vector<int> &fields) const;
    // A chain as read from a file (of that inode): what record numbers meant then.
    struct ChainShot {
        std::vector<BlockRef> chain;
        quint64 inode = 0;
    };
    using Shot = std::shared_ptr<const ChainShot>;
    // placeIn() from one shot to another; across a file replaced meanwhile only a record still at
    // its number and still matching is found.
    qint64 placeAcross(const ChainShot &from, qint64 recNo, const ChainShot &to, qint64 count,
                       const std::function<QByteArray(qint64)> &read,
                       const std::function<bool(const QByteArray &, qint64)> &matches, bool *gone) const;
    // the chain as this handle numbers its records now, shared with the batch's edits made on it
    Shot viewChain_;
    Shot viewChain();
    // From a batch's first compared read on, a table without a key keeps its numbers until the
    // batch ends, as it does once the batch holds changes: the caller found its records by them.
    bool viewPinned_ = false;
    bool viewHeld() const { return batchHeld() || viewPinned_; }
    // A change of the table's blocks made in memory and put on disk at once by commitEdit():
    // copies of the chain, its keys and the head's counts, and the images of touched blocks.
    struct Edit {
        std::vector<BlockRef> chain;
        std::vector<char> keys;
        std::vector<int> free;
        std::map<int, QByteArray> images;
        qint64 count = 0;
        int fileBlocks = 0;
        qint64 mbEnd = -1; // where the next blob block goes
        std::vector<Journal::Patch> patches;
        bool blobsWritten = false;
        std::set<qint64> mbTaken; // free blob chunks the edit fills
        std::vector<qint64> mbFreed; // blob chunks the edit marks free
        // sub-allocated blocks the edit changes, as they will be and as they were on disk (none
        // for a block the edit makes); the longest free run of those that have room
        std::map<qint64, QByteArray> mbShared;
        std::map<qint64, QByteArray> mbSharedWas;
        shared::RoomIndex mbSharedRoom;
        quint64 counter = 0; // the change counter when the edit began
    };
    bool canEditInPlace() const;
    Edit beginEdit() const;
    QByteArray &blockImage(Edit &e, int number) const;
    // The block of chain that holds the record at index (from 0); RECNOTFOUND when none does.
    size_t chainIndexOf(const std::vector<BlockRef> &chain, qint64 index) const;
    // The block of chain where key belongs, found through the blocks' first keys (keys): the last
    // whose first key is not above it, or when that one is empty the nearest before it with
    // records; chain.size() when the key goes before the first block.
    size_t blockOfKey(const std::vector<BlockRef> &chain, const std::vector<char> &keys, const char *key) const;
    int takeBlock(Edit &e) const;
    qint64 editInsert(Edit &e, const QByteArray &raw) const;
    int keyPlace(const char *records, int count, const char *key) const;
    void editRemove(Edit &e, qint64 index) const;
    // Fills the blob pointers of raw for the changed blobs (old: the record before, whose
    // modification numbers they follow), putting their data into the edit's writes.
    void placeBlobs(Edit &e, QByteArray &raw, const std::map<int, QByteArray> &blobs,
                    const QByteArray *old = nullptr) const;
    void placeShared(Edit &e, char *field, int fieldLen, const QByteArray &data, quint16 modNr) const;
    // The edit's image of the sub-allocated block at (read from the file first); null when it
    // cannot be read.
    QByteArray *sharedImage(Edit &e, qint64 at) const;
    // The blob file offset of the next new block, the file made when the table has none.
    qint64 newBlobBlock(Edit &e, qint64 bytes) const;
    // The writes of the sub-allocated blocks the edit changed, into its patches.
    void sharedPatches(Edit &e) const;
    void makeBlobFile() const;
    // Marks free the blob blocks old points to and now does not (the whole record when now is
    // null), in the edit's writes: they are free once the edit is committed.
    void freeBlobs(Edit &e, const QByteArray &old, const QByteArray *now) const;
    // A run of chunks free blob chunks (freed by committed writes of this handle, still free on
    // disk); -1 when there is none.
    qint64 takeFreeBlob(Edit &e, qint64 chunks) const;
    // Whether blobFree_ and blobRoom_ are of the blob file as it is now: found again by a walk
    // over its blocks when another user wrote since (false: there is no blob file).
    bool knowBlobFile() const;
    void blobsCommitted(const Edit &e);
    // free blob chunks, as far as this handle knows still free, in the blob file of that inode
    // (a rewrite makes a new one)
    mutable std::set<qint64> blobFree_;
    // sub-allocated blocks with room (their longest free run of paragraphs)
    mutable shared::RoomIndex blobRoom_;
    mutable ino_t blobFreeInode_ = 0;
    // the change counter the list is true for: another user's write may have filled a chunk
    mutable quint64 blobFreeCounter_ = 0;
    bool indexPatches(const Edit &e, std::vector<Journal::Patch> &out) const;
    bool commitEdit(Edit &e);
    qint64 insertInPlace(const QByteArray &raw, const std::map<int, QByteArray> &blobs, qint64 savedAutoInc);
    // The record of that key on disk (0: none), found through the blocks' first keys.
    qint64 findOnDisk(const QByteArray &key) const;
    // The block where a key belongs (the last whose first key is not above it), its records in
    // the one-block cache; null when the key goes before the first block.
    const BlockRef *keyBlock(const char *key) const;
    // Appends of a batch wait here, the table's records staying on disk, until the batch ends
    // and they go into their blocks at once (appendPending(), commitPending()). Any other
    // write of the batch takes them into the records held in memory (materialize()).
    struct Pending {
        QByteArray raw;
        std::map<int, QByteArray> blobs;
        bool deleted = false; // deleted again in the batch: it keeps its number until the end
    };
    bool pendingMode() const { return batchDepth_ > 0 && !materialized_ && canEditInPlace(); }
    qint64 appendPending(const QByteArray &raw, std::map<int, QByteArray> &&blobs);
    void commitPending();
    void writeUnusedBlocks(Edit &e);
    // block images of the last batch, kept for the next one's new blocks
    static constexpr qint64 kSpareImageBytes = qint64(2) << 20;
    mutable std::vector<QByteArray> spareImages_;
    void writeBatch();
    std::vector<Pending> pending_;
    std::map<QByteArray, size_t> pendingKeys_; // key: index in pending_
    // Edits of a batch to records on disk that keep their keys: put into their blocks with the
    // appends; `old` is the record as it was on disk, so that a change by another user meanwhile
    // is noticed.
    struct PendingEdit {
        QByteArray old;
        QByteArray raw;
        std::map<int, QByteArray> blobs;
        bool deleted = false; // taken out of its block at the end; it keeps its number until then
        // a table without a key: the chain and number old was read at, so that the record is
        // found again by its bytes where other users' writes moved it
        Shot at;
        qint64 atNo = 0;
        // made by bulkWriteIfUnchanged(): its writer hears of it when it cannot be made
        bool compared = false;
        // the fields its writer compared, which tell the record wherever it moved while another
        // user changed its other fields (empty: its whole bytes tell it)
        std::vector<int> ident;
    };
    std::map<qint64, PendingEdit> pendingEdits_;
    std::vector<qint64> droppedWrites_; // see bulkDroppedWrites()
    qint64 heldDeletes_ = 0; // records of pending_ and pendingEdits_ marked deleted
    // the new keys of records on disk whose key the batch changed (they move at the end): the record
    std::map<QByteArray, qint64> movedKeys_;
    bool keyTaken(const QByteArray &key) const { return pendingKeys_.count(key) || movedKeys_.count(key) || keyOnDisk(key); }
    bool pendingDeleted(qint64 recNo) const;
    // a key of a record on disk that the batch neither deletes nor moves to another key
    bool keyOnDisk(const QByteArray &key) const;
    bool deletePending(qint64 recNo, bool deleted);
    bool batchHeld() const { return !pending_.empty() || !pendingEdits_.empty(); }
    bool editPending(qint64 recNo, const QVariantList &values);
    const std::map<int, QByteArray> *pendingBlobs(qint64 recNo) const;
    const std::map<int, QByteArray> *heldBlobs(qint64 recNo) const;
    qint64 pendingBase_ = 0;                  // records on disk when the first append came
    // heldOrder(): the batch's records at their keys (key, number, records on disk before the
    // key), in key order, and the numbers of the records on disk out of their places; kept as
    // the batch changes once a cursor asked for them
    struct HeldEntry {
        QByteArray key;
        qint64 recNo;
        qint64 diskRank;
    };
    std::vector<HeldEntry> heldIn_;
    std::map<qint64, QByteArray> heldKeyOf_; // number: key of its entry in heldIn_
    std::vector<qint64> heldOut_;
    bool heldBuilt_ = false;
    bool holdsOrderChanges() const
    {
        return !materialized_ && keyed() && (!pending_.empty() || heldDeletes_ > 0 || !movedKeys_.empty());
    }
    void placeHeld(qint64 recNo);
    void dropHeld();
    qint64 diskRank(const char *key) const;
    qint64 outUpTo(qint64 recNo) const;
    qint64 heldMergedPos(size_t j) const;
    bool batchKeptNumbers_ = false;
    void materialize();
    QByteArray stampOnDisk() const;
    void syncWithDisk(bool byRecordNumber);
    void requireWritable() const;
    QVariant decode(int i, const char *rec, const std::map<int, QByteArray> *blobs) const;
    // forKey: a search key, in which a character the page lacks only fails to match
    void encode(int i, char *rec, const QVariant &v, bool forKey = false) const;
    QByteArray encodeText(int field, const QString &text) const;
    QByteArray buildRecord(const QVariantList &values, const QByteArray *old,
                           std::map<int, QByteArray> &blobs);
    void checkKey(const QByteArray &raw, qint64 exceptIndex);
    void keyInsert(qint64 recNo);
    void keyErase(qint64 recNo);
    QVariant bulkVariant(int i, const BulkValue &v) const;
    bool plainFields() const;
    bool bulkPut(int i, const BulkValue &v, char *rec) const;
    bool singleBytePage() const;
    std::vector<qint64> rewrite();
    void afterWrite(qint64 index, qint64 *newRecNo);
    EDBEngineError error(int code, const QString &msg) const { return fileError(code, msg, path_); }

    QString path_;
    QString mbPath_;
    QString pxPath_;
    OpenOptions options_;
    bool readOnly_ = false;
    int level_ = 7;
    int codePage_ = 0;
    Header header_;
    QString internalName_;
    QList<FieldDesc> fields_;
    std::vector<int> offsets_;
    int keyLen_ = 0;
    std::unique_ptr<Codec> codec_;
    mutable QFile file_;
    std::unique_ptr<BlobReader> blobs_;
    // see walkTo(): read these only through chain(), firstKeys() and freeBlocks()
    mutable std::vector<BlockRef> chainPart_;
    mutable std::vector<char> keysPart_; // the key of each chain block's first record
    mutable std::vector<int> freePart_;  // blocks of the file outside the chain
    mutable qint64 onDiskCount_ = 0;     // see walkTo()
    mutable int keyOrderState_ = -1; // fileInKeyOrder(): -1 not yet known
    int writeHeld_ = 0;      // the rewrite lock is held for writing
    mutable int readHeld_ = 0; // the rewrite lock is held for reading (ReadHold)
    // the block of the file last read, so that a walk over the records reads each block once
    mutable QByteArray blockCache_;
    mutable qint64 blockCachePos_ = -1;
    bool materialized_ = false;
    QByteArray stamp_; // identity of the files as last read, to notice other writers
    mutable quint64 seenCounter_ = 0; // counterNow() when stamp_ was taken
    const volatile quint64 *counterMap_ = nullptr; // the counter in the lock file, mapped
    quint64 reloads_ = 0;
    mutable bool noticing_ = false;
    int lockFd_ = -1;  // the table's lock file, shared or exclusive
    QString lockPath_;
    void takeLock(bool writableFolder);
    void releaseLock();
    std::vector<Record> records_;
    // keyOrder_: numbers of the records that are not deleted, in key order (keyLess), kept as
    // records change while keyOrderBuilt_
    std::vector<qint64> keyOrder_;
    bool keyOrderBuilt_ = false;
    // a record made by bulkEncode(): its blobs and the counter before it
    std::map<int, QByteArray> bulkBlobs_;
    qint64 bulkAutoInc_ = 0;
    // the values of a change made by bulkEncodeFields() to the record bulkRead() read
    qint64 bulkRecNo_ = 0;
    QVariantList bulkValues_;
    // A batch's record as another user may have saved it since the batch read it: the record of
    // its key as the file holds it now, with the batch's own changes on it.
    struct RecordNow {
        QByteArray disk;
        QByteArray raw;
        std::map<int, QByteArray> blobs;
        Shot at; // where disk was read (a table without a key)
        qint64 atNo = 0;
    };
    bool nowKey(qint64 recNo, QByteArray &key, quint64 &keyAt);
    bool recordNow(qint64 &no, const QByteArray &key, quint64 keyAt, RecordNow &out, FieldSet compared);
    void recordNowByBytes(qint64 no, RecordNow &out, FieldSet compared);
    QByteArray fieldsImage(const RecordNow &r, FieldSet fields) const;
    qint64 findIn(int fd, const Header &header, const std::vector<BlockRef> &chain, const std::vector<char> &firstKeys,
                  const QByteArray &key, QByteArray &out) const;
    // The file's blocks as they are now, read past a batch's own view (which keeps its numbers):
    // read again when the files changed.
    struct DiskView {
        QByteArray stamp;
        QFile file;
        Header header;
        Shot chain;
        std::vector<char> firstKeys;
        qint64 count = 0;
    };
    std::unique_ptr<DiskView> diskView_;
    DiskView &diskNow();
    QByteArray readIn(const DiskView &v, qint64 recNo) const;
    bool findNow(const QByteArray &key, QByteArray &out);
    // the record bulkReadNow() read: its number, its key and the numbering it is of
    qint64 bulkNowRec_ = 0;
    QByteArray bulkNowKey_;
    quint64 bulkNowReloads_ = 0;
    // the record bulkReadNow() read last as the batch reads it now, until the batch changes it
    qint64 freshRec_ = 0;
    QByteArray freshRaw_;
    bool dirty_ = false;
    int batchDepth_ = 0;
    quint64 generation_ = 0;
    qint64 autoInc_ = 0;

    qint64 current_ = 0;
    quint64 currentReloads_ = 0; // reloads_ when the current record was read
    quint64 syncedReloads_ = 0;  // reloads_ at the caller's last refreshRecordCount()
    // A write by number to a record this handle read before the files were last read again
    // (another user's write may have moved it): refused, as the number may mean another record.
    bool numberStale(qint64 recNo) const
    {
        return !(recNo == current_ && currentReloads_ == reloads_) && reloads_ != syncedReloads_;
    }
    QByteArray currentRaw_;
    bool currentDeleted_ = false;
    std::map<int, QByteArray> currentBlobs_;
};

} // namespace bde::paradox
