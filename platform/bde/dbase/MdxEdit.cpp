#include "platform/bde/dbase/MdxEdit.h"
#include "platform/bde/ByteOrder.h"

#include <QObject>
#include <cstring>

namespace bde::dbase
{

MdxEdit::MdxEdit(MdxFile &file) : file_(file), next_(file.pageCount())
{
}

int MdxEdit::maxKeys(const MdxTag &tag) const
{
    // Room for the pointer after the last key, which tells leaves from inner pages.
    return int((file_.blockSize() - 12) / quint32(tag.itemLen));
}

void MdxEdit::corrupt(const MdxTag &tag) const
{
    throw EDBEngineError(dbierr::INDEXCORRUPT,
                         QObject::tr("Index tree of tag %1 is damaged.\nFile: ").arg(tag.desc.name) + file_.path(),
                         file_.path());
}

quint32 MdxEdit::rootOf(const MdxTag &tag) const
{
    const auto it = roots_.find(&tag);
    return it == roots_.end() ? tag.root : it->second;
}

quint32 MdxEdit::allocate()
{
    const quint32 page = next_;
    next_ += file_.blockSize() / 512;
    return page;
}

const MdxEdit::Node &MdxEdit::node(const MdxTag &tag, quint32 page)
{
    if (const auto f = fresh_.find(page); f != fresh_.end())
        return f->second;
    if (const auto r = read_.find(page); r != read_.end())
        return r->second;
    if (page >= file_.pageCount())
        corrupt(tag);
    MdxFile::Node raw = file_.node(tag, page);
    Node n;
    n.leaf = raw.leaf;
    const uchar *b = reinterpret_cast<const uchar *>(raw.block.constData());
    n.prev = le32(b + 4);
    const int keys = raw.count;
    const int dl = tag.expr.diskLength;
    QByteArray mem(tag.expr.keyLength, Qt::Uninitialized);
    for (int i = 0; i < keys; ++i) {
        n.ptr.push_back(le32(b + 8 + i * tag.itemLen));
        n.disk.push_back(QByteArray(reinterpret_cast<const char *>(b + 8 + i * tag.itemLen + 4), dl));
        file_.keyAt(tag, raw, i, mem.data());
        n.mem.push_back(mem);
    }
    if (!n.leaf)
        n.ptr.push_back(le32(b + 8 + keys * tag.itemLen));
    return read_.emplace(page, std::move(n)).first->second;
}

int MdxEdit::compare(const MdxTag &tag, const Node &n, int i, const char *key, quint32 rec) const
{
    const int c = tag.store.compareKeys(n.mem[size_t(i)].constData(), key, tag.expr.keyLength);
    if (c != 0 || !n.leaf)
        return c;
    const quint32 r = n.ptr[size_t(i)];
    return r < rec ? -1 : (r > rec ? 1 : 0);
}

bool MdxEdit::nextLeaf(const MdxTag &tag, std::vector<Frame> &path)
{
    path.pop_back();
    while (!path.empty()) {
        Frame &f = path.back();
        const Node &p = node(tag, f.page);
        if (f.index < int(p.mem.size())) {
            ++f.index;
            quint32 page = p.ptr[size_t(f.index)];
            for (;;) {
                if (path.size() > 40)
                    corrupt(tag);
                const Node &c = node(tag, page);
                path.push_back({page, 0});
                if (c.leaf)
                    return true;
                page = c.ptr[0];
            }
        }
        path.pop_back();
    }
    return false;
}

bool MdxEdit::locate(const MdxTag &tag, const char *key, quint32 rec, std::vector<Frame> &path)
{
    path.clear();
    quint32 page = rootOf(tag);
    for (;;) {
        if (path.size() > 40)
            corrupt(tag);
        const Node &n = node(tag, page);
        if (n.leaf)
            break;
        // Inner keys are at least the keys below them, and at most those of the next child.
        int i = 0;
        const int keys = int(n.mem.size());
        while (i < keys && tag.store.compareKeys(n.mem[size_t(i)].constData(), key, tag.expr.keyLength) < 0)
            ++i;
        path.push_back({page, i});
        page = n.ptr[size_t(i)];
    }
    auto lowerBound = [&](const Node &n) {
        int a = 0, b = int(n.mem.size());
        while (a < b) {
            const int mid = (a + b) / 2;
            if (compare(tag, n, mid, key, rec) < 0)
                a = mid + 1;
            else
                b = mid;
        }
        return a;
    };
    path.push_back({page, lowerBound(node(tag, page))});
    // Equal keys may go on in the next leaves (and removals leave empty leaves behind).
    std::vector<Frame> walk = path;
    while (walk.back().index == int(node(tag, walk.back().page).mem.size())) {
        if (!nextLeaf(tag, walk))
            break;
        const Node &n = node(tag, walk.back().page);
        if (n.mem.empty())
            continue;
        const int c = compare(tag, n, 0, key, rec);
        if (c > 0)
            break;
        walk.back().index = c == 0 ? 0 : lowerBound(n);
        path = walk;
    }
    const Node &leaf = node(tag, path.back().page);
    const int at = path.back().index;
    return at < int(leaf.mem.size()) && compare(tag, leaf, at, key, rec) == 0;
}

bool MdxEdit::keyPresent(const MdxTag &tag, const char *key)
{
    std::vector<Frame> path;
    locate(tag, key, 0, path);
    std::vector<Frame> walk = path;
    for (;;) {
        const Node &n = node(tag, walk.back().page);
        if (walk.back().index < int(n.mem.size()))
            return tag.store.compareKeys(n.mem[size_t(walk.back().index)].constData(), key,
                                         tag.expr.keyLength) == 0;
        if (!nextLeaf(tag, walk))
            return false;
    }
}

MdxEdit::Node &MdxEdit::writable(MdxTag &tag, std::vector<Frame> &path, size_t depth)
{
    // Copy on write from the root down: a page written before the commit is one nobody reads.
    for (size_t d = 0; d <= depth; ++d) {
        const quint32 page = path[d].page;
        if (fresh_.count(page))
            continue;
        Node copy = node(tag, page);
        const quint32 to = allocate();
        fresh_.emplace(to, std::move(copy));
        path[d].page = to;
        if (d == 0)
            roots_[&tag] = to;
        else
            fresh_[path[d - 1].page].ptr[size_t(path[d - 1].index)] = to;
    }
    return fresh_[path[depth].page];
}

bool MdxEdit::insert(MdxTag &tag, const char *keyIn, quint32 rec)
{
    QByteArray key(keyIn, tag.expr.keyLength);
    file_.normalizeKey(tag, key.data());
    if (tag.desc.unique && keyPresent(tag, key.constData()))
        return false; // the first record of a key keeps it
    std::vector<Frame> path;
    if (locate(tag, key.constData(), rec, path))
        return false;
    const size_t depth = path.size() - 1;
    const int at = path.back().index;
    Node &leaf = writable(tag, path, depth);
    QByteArray disk(tag.expr.diskLength, '\0');
    file_.toDiskKey(tag, key.constData(), reinterpret_cast<uchar *>(disk.data()));
    leaf.ptr.insert(leaf.ptr.begin() + at, rec);
    leaf.disk.insert(leaf.disk.begin() + at, disk);
    leaf.mem.insert(leaf.mem.begin() + at, key);
    if (int(leaf.mem.size()) > maxKeys(tag))
        split(tag, path, depth);
    return true;
}

bool MdxEdit::remove(MdxTag &tag, const char *keyIn, quint32 rec)
{
    QByteArray key(keyIn, tag.expr.keyLength);
    file_.normalizeKey(tag, key.data());
    std::vector<Frame> path;
    if (!locate(tag, key.constData(), rec, path))
        return false;
    const int at = path.back().index;
    Node &leaf = writable(tag, path, path.size() - 1);
    // An emptied leaf stays: readers step over it, and the next whole write drops it.
    leaf.ptr.erase(leaf.ptr.begin() + at);
    leaf.disk.erase(leaf.disk.begin() + at);
    leaf.mem.erase(leaf.mem.begin() + at);
    return true;
}

void MdxEdit::split(MdxTag &tag, std::vector<Frame> &path, size_t depth)
{
    Node &left = fresh_[path[depth].page];
    Node right;
    right.leaf = left.leaf;
    QByteArray upDisk, upMem;
    const int n = int(left.mem.size());
    if (left.leaf) {
        const int h = n / 2;
        right.ptr.assign(left.ptr.begin() + h, left.ptr.end());
        right.disk.assign(left.disk.begin() + h, left.disk.end());
        right.mem.assign(left.mem.begin() + h, left.mem.end());
        left.ptr.resize(size_t(h));
        left.disk.resize(size_t(h));
        left.mem.resize(size_t(h));
        upDisk = left.disk.back();
        upMem = left.mem.back();
        right.prev = path[depth].page;
    } else {
        // n keys over n + 1 children: key m goes up, each half keeps its own children.
        const int m = n / 2;
        upDisk = left.disk[size_t(m)];
        upMem = left.mem[size_t(m)];
        right.ptr.assign(left.ptr.begin() + m + 1, left.ptr.end());
        right.disk.assign(left.disk.begin() + m + 1, left.disk.end());
        right.mem.assign(left.mem.begin() + m + 1, left.mem.end());
        left.ptr.resize(size_t(m) + 1);
        left.disk.resize(size_t(m));
        left.mem.resize(size_t(m));
    }
    const quint32 leftPage = path[depth].page;
    const quint32 rightPage = allocate();
    fresh_.emplace(rightPage, std::move(right));
    if (depth == 0) {
        Node root;
        root.leaf = false;
        root.ptr = {leftPage, rightPage};
        root.disk = {upDisk};
        root.mem = {upMem};
        const quint32 rootPage = allocate();
        fresh_.emplace(rootPage, std::move(root));
        roots_[&tag] = rootPage;
        return;
    }
    Node &parent = fresh_[path[depth - 1].page];
    const size_t i = size_t(path[depth - 1].index);
    parent.ptr.insert(parent.ptr.begin() + ptrdiff_t(i) + 1, rightPage);
    parent.disk.insert(parent.disk.begin() + ptrdiff_t(i), upDisk);
    parent.mem.insert(parent.mem.begin() + ptrdiff_t(i), upMem);
    if (int(parent.mem.size()) > maxKeys(tag))
        split(tag, path, depth - 1);
}

std::vector<IndexJournal::Patch> MdxEdit::patches(quint32 indexedCount)
{
    std::vector<IndexJournal::Patch> out;
    const int bs = int(file_.blockSize());
    // Every fresh page belongs to one tag; its item length is that tag's.
    std::map<quint32, const MdxTag *> owner;
    for (const auto &t : file_.tags()) {
        const auto r = roots_.find(t.get());
        if (r == roots_.end())
            continue;
        std::vector<quint32> todo{r->second};
        while (!todo.empty()) {
            const quint32 p = todo.back();
            todo.pop_back();
            const auto f = fresh_.find(p);
            if (f == fresh_.end())
                continue;
            owner[p] = t.get();
            if (!f->second.leaf)
                todo.insert(todo.end(), f->second.ptr.begin(), f->second.ptr.end());
        }
    }
    for (const auto &[page, n] : fresh_) {
        const auto o = owner.find(page);
        if (o == owner.end())
            continue; // replaced again within this change
        const MdxTag &tag = *o->second;
        QByteArray block(bs, '\0');
        uchar *b = reinterpret_cast<uchar *>(block.data());
        putLe32(b, quint32(n.mem.size()));
        putLe32(b + 4, n.prev);
        for (size_t i = 0; i < n.ptr.size(); ++i) {
            uchar *item = b + 8 + i * size_t(tag.itemLen);
            putLe32(item, n.ptr[i]);
            if (i < n.disk.size())
                std::memcpy(item + 4, n.disk[i].constData(), size_t(n.disk[i].size()));
        }
        out.push_back({IndexJournal::IndexFile, qint64(page) * 512, block});
    }
    std::vector<quint32> roots;
    for (const auto &t : file_.tags()) {
        const quint32 root = rootOf(*t);
        roots.push_back(root);
        if (root != t->root) { // for other programs, which read the root from the tag header
            QByteArray r(4, '\0');
            putLe32(r.data(), root);
            out.push_back({IndexJournal::IndexFile, qint64(t->headerPage) * 512, r});
        }
    }
    out.push_back({IndexJournal::IndexFile, 0, file_.commitHeader(indexedCount, next_, roots)});
    return out;
}

} // namespace bde::dbase
