#include "platform/bde/RedoNote.h"
#include "platform/bde/ByteOrder.h"
#include "platform/bde/FileSwap.h"

#include <QFile>
#include <cstring>

namespace bde
{

namespace
{

constexpr int kEntryHead = 16; // kind, 3 spare, offset (8), length (4)

quint64 fnv1a(const char *p, qsizetype n)
{
    quint64 h = 1469598103934665603ULL;
    for (qsizetype i = 0; i < n; ++i) {
        h ^= quint8(p[i]);
        h *= 1099511628211ULL;
    }
    return h;
}

} // namespace

bool RedoNote::write(const QString &path, const char (&head)[4], const char (&tail)[4], quint32 flags,
                     const std::vector<Entry> &entries)
{
    QByteArray out;
    out.append(head, 4);
    uchar word[8];
    putLe32(word, flags);
    out.append(reinterpret_cast<const char *>(word), 4);
    putLe32(word, quint32(entries.size()));
    out.append(reinterpret_cast<const char *>(word), 4);
    for (const Entry &e : entries) {
        uchar h[kEntryHead] = {};
        h[0] = e.kind;
        putLe32(h + 4, quint32(quint64(e.offset)));
        putLe32(h + 8, quint32(quint64(e.offset) >> 32));
        putLe32(h + 12, quint32(e.bytes.size()));
        out.append(reinterpret_cast<const char *>(h), kEntryHead);
        out.append(e.bytes);
    }
    const quint64 sum = fnv1a(out.constData(), out.size());
    putLe32(word, quint32(sum));
    putLe32(word + 4, quint32(sum >> 32));
    out.append(reinterpret_cast<const char *>(word), 8);
    out.append(tail, 4);
    if (!writeFileSynced(path, out))
        return false;
    syncFolder(path);
    return true;
}

RedoNote RedoNote::read(const QString &path, const char (&head)[4], const char (&tail)[4])
{
    RedoNote note;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return note;
    const QByteArray in = f.readAll();
    note.state = State::Torn;
    const qsizetype n = in.size();
    if (n < 12 + 12 || std::memcmp(in.constData(), head, 4) != 0 || std::memcmp(in.constData() + n - 4, tail, 4) != 0)
        return note;
    const uchar *u = reinterpret_cast<const uchar *>(in.constData());
    const quint64 sum = quint64(le32(u + n - 12)) | quint64(le32(u + n - 8)) << 32;
    if (sum != fnv1a(in.constData(), n - 12))
        return note;
    const quint32 count = le32(u + 8);
    qsizetype at = 12;
    std::vector<Entry> entries;
    for (quint32 i = 0; i < count; ++i) {
        if (at + kEntryHead > n - 12)
            return note;
        Entry e;
        e.kind = u[at];
        e.offset = qint64(quint64(le32(u + at + 4)) | quint64(le32(u + at + 8)) << 32);
        const quint32 len = le32(u + at + 12);
        at += kEntryHead;
        if (e.offset < 0 || len > quint32(n - 12 - at))
            return note;
        e.bytes = in.mid(at, len);
        at += len;
        entries.push_back(std::move(e));
    }
    if (at != n - 12)
        return note;
    note.state = State::Complete;
    note.flags = le32(u + 4);
    note.entries = std::move(entries);
    return note;
}

} // namespace bde
