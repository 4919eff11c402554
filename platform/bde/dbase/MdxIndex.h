// The MDX production index: key expressions, tags held in memory as ordered chunks, reading and
// writing of the B-tree file.
#pragma once

#include "platform/bde/TableDriver.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <memory>
#include <vector>

namespace bde::dbase
{

class DbfCodec;

// Where a field lies in the record buffer.
struct RawField {
    int offset = 0;
    int length = 0;
    char type = 'C';
    int decimals = 0;
};

// A compiled key expression: a field, UPPER(), DTOS(), STR() and + of character terms.
class KeyExpr
{
public:
    // Throws INVALIDIDXDESC for expressions we cannot index.
    static KeyExpr compile(const QString &expression, const QList<FieldDesc> &fields,
                           const std::vector<RawField> &raw);

    char type = 'C';        // key type on disk: C, N or D
    int diskLength = 0;     // key length on disk (C: width, N: 12, D: 8)
    int keyLength = 0;      // length of the in-memory key (C: width, N and D: 8)
    bool onlyField = false; // the expression is a single field
    QStringList fieldNames;
    int termCount() const { return int(terms_.size()); }

    // In-memory key of a record buffer (the deleted flag at offset 0).
    void keyOfRecord(const char *record, const DbfCodec &codec, char *out) const;
    // In-memory key from values (one per term, or one for the whole key); with partial the last
    // character value is not padded, so that it matches as a prefix.
    QByteArray keyOfValues(const QVariantList &values, bool partial, const DbfCodec &codec) const;
    // Key values (one per term) of a record buffer, as seek() takes them.
    QVariantList valuesOfRecord(const QVariantList &recordValues) const;

private:
    struct Term {
        int field = -1;
        enum Func { Plain, Upper, Dtos, Str } func = Plain;
        int width = 0;
    };
    std::vector<Term> terms_;
    std::vector<RawField> raw_;
    std::vector<int> fieldIndex_; // field position per term
};

// In-memory ordered entries of one tag: sorted chunks of (key, record number).
class TagStore
{
public:
    explicit TagStore(int keyLength = 0, bool descending = false);
    struct Pos {
        int chunk = 0;
        int index = 0;
    };
    qint64 size() const { return size_; }
    int keyLength() const { return keyLength_; }
    // Compares key a (full length) with b over len bytes, in index order.
    int compareKeys(const char *a, const char *b, int len) const;
    // First position whose (key, recno) is not before (key[0..len), recno); recno 0 means any.
    Pos lowerBound(const char *key, int len, quint32 recno) const;
    bool valid(Pos p) const
    {
        return p.chunk < int(chunks_.size()) && p.index < int(chunks_[size_t(p.chunk)].recs.size());
    }
    Pos begin() const { return {0, 0}; }
    Pos end() const { return {int(chunks_.size()), 0}; }
    Pos last() const;
    bool next(Pos &p) const;
    bool prior(Pos &p) const;
    const char *keyAt(Pos p) const
    {
        return chunks_[size_t(p.chunk)].keys.data() + size_t(p.index) * size_t(keyLength_);
    }
    quint32 recAt(Pos p) const { return chunks_[size_t(p.chunk)].recs[size_t(p.index)]; }
    // Inserts; with unique, nothing happens when the key is there already (the first key stays).
    bool insert(const char *key, quint32 recno, bool unique);
    bool remove(const char *key, quint32 recno);
    // Removes the entry of a record whatever its key (a scan).
    bool removeRecord(quint32 recno);
    void clear();
    // Appends an entry known to sort after all others (bulk loading).
    void appendSorted(const char *key, quint32 recno);
    quint64 version() const { return version_; }

private:
    struct Chunk {
        std::vector<char> keys;
        std::vector<quint32> recs;
    };
    int compareEntry(const Chunk &c, int i, const char *key, int len, quint32 recno) const;
    std::vector<Chunk> chunks_;
    int keyLength_;
    bool descending_;
    qint64 size_ = 0;
    quint64 version_ = 0;
};

// One tag of the production index.
struct MdxTag {
    IndexDesc desc;
    KeyExpr expr;
    TagStore store;
    bool loaded = false;
    quint32 headerPage = 0; // where it was in the file we read
    quint32 root = 0;       // root page in that file
    int itemLen = 0;        // bytes per key item there
};

// The production index file of a table.
class MdxFile
{
public:
    // Reads the header and the tag table; entries are loaded on first use. Throws INDEXCORRUPT.
    MdxFile(const QString &path, const QList<FieldDesc> &fields, const std::vector<RawField> &raw,
            const DbfCodec &codec, quint32 recordCount);
    // A new, empty index (written by save()).
    MdxFile(const QString &path, const QList<FieldDesc> &fields, const std::vector<RawField> &raw,
            const DbfCodec &codec);

    QString path() const { return path_; }
    std::vector<std::shared_ptr<MdxTag>> &tags() { return tags_; }
    std::shared_ptr<MdxTag> tag(const QString &name);
    ~MdxFile();
    MdxFile(const MdxFile &) = delete;
    MdxFile &operator=(const MdxFile &) = delete;

    // Pages of a tag that is not loaded, read on demand (browsing needs no memory per key).
    struct Node {
        QByteArray block;
        int count = 0;
        bool leaf = true;
    };
    Node node(const MdxTag &tag, quint32 page);
    quint32 child(const MdxTag &tag, const Node &n, int i) const;
    quint32 recAt(const MdxTag &tag, const Node &n, int i) const;
    // In-memory form of the key of item i.
    void keyAt(const MdxTag &tag, const Node &n, int i, char *out) const;
    // Entries of a tag on disk, by walking its leaves.
    qint64 countOnDisk(const MdxTag &tag);

    // Highest record number entries may carry (the table may have grown since opening).
    void setRecordCount(quint32 n) { recordCount_ = n; }
    // Loads a tag's entries from the file (or nothing for a new tag).
    void load(MdxTag &tag);
    void loadAll();
    // Checks and compiles a new tag (name, expression) without adding it.
    std::unique_ptr<MdxTag> makeTag(const IndexDesc &desc) const;
    // Writes the whole file beside the old one (path + ".tmp"), stamped with the number of
    // table records it covers, and renames it over (Replace) or leaves that to the caller
    // (Beside, then adoptReplaced() once it is in place). Returns the file written.
    enum class SaveMode { Replace, Beside };
    QString save(const QString &tableName, quint32 indexedCount, SaveMode mode = SaveMode::Replace);
    void adoptReplaced();
    bool dirty = false;

    // Whether the file says how many records it covers (files we wrote do), and how many.
    bool stamped() const { return stamped_; }
    quint32 indexedCount() const { return indexedCount_; }
    // Another user replaced or rewrote the file since we read it.
    bool changedOnDisk() const;
    // Reads the header and tag table again; every tag comes back unloaded.
    void reload();
    // Grows whenever the pages on disk changed under us (cursors on disk start again).
    quint64 epoch() const { return epoch_; }

    // For changes that write only the pages they touch (MdxEdit), on a file we wrote that has
    // not grown too far past its last whole write.
    bool canEditInPlace() const;
    quint32 blockSize() const { return blockSize_; }
    quint32 pageCount() const { return pageCount_; }
    QByteArray block(quint32 page);
    // Disk form of an in-memory key, and the in-memory key that disk form reads back as.
    void toDiskKey(const MdxTag &tag, const char *key, uchar *out) const;
    void normalizeKey(const MdxTag &tag, char *key) const;
    // The start of the header that commits a new state (one write), and taking that state once
    // it is on disk.
    QByteArray commitHeader(quint32 indexedCount, quint32 pages, const std::vector<quint32> &roots) const;
    void adoptCommit(const QByteArray &header);
    // Names tableName's table in the header of the closed index file at path (an index made
    // for a table under another name), keeping the header's checksum right. False on failure.
    static bool setTableName(const QString &path, const QString &tableName);

private:
    void readHeader();
    void openFile();
    [[noreturn]] void fail(const QString &what) const;
    QByteArray readBlock(int fd, quint32 page) const;
    void closeFile();

    QString path_;
    QList<FieldDesc> fields_;
    std::vector<RawField> raw_;
    const DbfCodec &codec_;
    quint32 recordCount_ = 0;
    quint32 blockSize_ = 1024;
    mutable qint64 fileSize_ = 0;
    std::vector<std::shared_ptr<MdxTag>> tags_;
    bool stamped_ = false;
    quint32 indexedCount_ = 0;
    quint32 generation_ = 0;
    bool rootsStamped_ = false;
    quint32 pageCount_ = 0;
    quint32 baseline_ = 0;
    QByteArray header_; // as read or written, up to the end of the stamp
    quint64 inode_ = 0;
    quint64 epoch_ = 0;
    int fd_ = -1;                // for pages read on demand
    QHash<quint32, Node> pages_; // small cache of them
};

} // namespace bde::dbase
