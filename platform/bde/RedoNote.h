// The file a redo note is kept in, shared by the engines' notes (the dBase index note, the
// Paradox in-place note): a head (a mark of four bytes, a word of flags, the number of
// entries), the entries (a kind byte, three spare bytes, an offset of eight bytes, a length of
// four, the bytes), a checksum of all that, and a closing mark. A note is complete only when
// both marks, the checksum and every entry's length agree; anything less is a note its writer
// did not finish, never acted on.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <vector>

namespace bde
{

struct RedoNote {
    struct Entry {
        quint8 kind = 0;
        qint64 offset = 0;
        QByteArray bytes;
    };
    enum class State { None, Torn, Complete };
    State state = State::None;
    quint32 flags = 0;
    std::vector<Entry> entries;

    // Writes the note complete and flushed, then flushes its folder; false when it could not
    // be written.
    static bool write(const QString &path, const char (&head)[4], const char (&tail)[4], quint32 flags,
                      const std::vector<Entry> &entries);
    // None when there is no note, Torn when it is not complete (no entries then).
    static RedoNote read(const QString &path, const char (&head)[4], const char (&tail)[4]);
};

} // namespace bde
