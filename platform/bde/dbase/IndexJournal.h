// The redo note of a change to a table's records and index. What the change writes in place
// is first written into a note beside the table, complete and flushed; then the writes are
// made and the note goes. Whoever later holds the index lock and finds a complete note (its
// writer was killed) makes the writes again; a note that says so also has the index rebuilt
// from the records. A note cut short was never acted on, and is dropped.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <vector>

namespace bde::dbase
{

class IndexJournal
{
public:
    enum Target : quint8 { TableFile = 0, IndexFile = 1 };
    struct Patch {
        Target target = TableFile;
        qint64 offset = 0;
        QByteArray bytes;
    };
    enum class State { None, Torn, Complete };
    struct Note {
        State state = State::None;
        bool rebuild = false;
        std::vector<Patch> patches;
    };

    static QString pathOf(const QString &tablePath) { return tablePath + QStringLiteral(".ixj"); }
    static bool exists(const QString &tablePath);
    // Writes the note and flushes it; throws WRITEERR (then no note is left).
    static void write(const QString &tablePath, const std::vector<Patch> &patches, bool rebuild);
    static Note read(const QString &tablePath);
    // Makes the writes (the table through its open descriptor, the index file by name) and
    // flushes them; throws WRITEERR.
    static void apply(const std::vector<Patch> &patches, int tableFd, const QString &indexPath);
    static void remove(const QString &tablePath);
};

} // namespace bde::dbase
