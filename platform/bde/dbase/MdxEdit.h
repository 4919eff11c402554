// A change of a shared production index that writes only the pages it touches. Every page a
// change alters is written as a copy past the pages in use, so that other users go on reading
// the index as it was; the new root pages and the count of covered records then take effect by
// one write of the file header (see MdxFile::commitHeader).
#pragma once

#include "platform/bde/dbase/IndexJournal.h"
#include "platform/bde/dbase/MdxIndex.h"

#include <map>
#include <vector>

namespace bde::dbase
{

class MdxEdit
{
public:
    // The file must be read up to date, under the index lock.
    explicit MdxEdit(MdxFile &file);

    // Keys in memory form. insert: false when the entry is there already (or, for a unique
    // tag, its key). remove: false when the entry is not found.
    bool insert(MdxTag &tag, const char *key, quint32 rec);
    bool remove(MdxTag &tag, const char *key, quint32 rec);
    bool changed() const { return !fresh_.empty(); }
    qint64 freshBytes() const { return qint64(fresh_.size()) * file_.blockSize(); }

    // The copied pages, the tag headers' roots and the header that commits them, for a file
    // that then covers indexedCount records. The header is the last patch.
    std::vector<IndexJournal::Patch> patches(quint32 indexedCount);

private:
    struct Node {
        bool leaf = true;
        quint32 prev = 0;
        std::vector<quint32> ptr;     // record numbers (leaf) or children (one more than keys)
        std::vector<QByteArray> disk; // keys as stored
        std::vector<QByteArray> mem;  // the same in memory form
    };
    struct Frame {
        quint32 page;
        int index;
    };
    const Node &node(const MdxTag &tag, quint32 page);
    Node &writable(MdxTag &tag, std::vector<Frame> &path, size_t depth);
    quint32 rootOf(const MdxTag &tag) const;
    quint32 allocate();
    int compare(const MdxTag &tag, const Node &n, int i, const char *key, quint32 rec) const;
    // Path to where (key, rec) is or would go; true when it is there.
    bool locate(const MdxTag &tag, const char *key, quint32 rec, std::vector<Frame> &path);
    bool nextLeaf(const MdxTag &tag, std::vector<Frame> &path);
    bool keyPresent(const MdxTag &tag, const char *key);
    void split(MdxTag &tag, std::vector<Frame> &path, size_t depth);
    int maxKeys(const MdxTag &tag) const;
    [[noreturn]] void corrupt(const MdxTag &tag) const;

    MdxFile &file_;
    std::map<quint32, Node> read_;
    std::map<quint32, Node> fresh_;
    std::map<const MdxTag *, quint32> roots_;
    quint32 next_;
};

} // namespace bde::dbase
