// The redo note of a change written in place into a Paradox table's files (.DB, .PX, .MB).
// Every byte the change writes is first put into a note beside the table, complete and
// flushed; then the writes are made and flushed, and the note goes. Whoever next holds the
// table's rewrite lock and finds a complete note (its writer was killed) makes the writes
// again; a note cut short was never acted on and is dropped. So a kill at any step leaves the
// old table or the new one, whole.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <vector>

namespace bde::paradox
{

class Journal
{
public:
    enum Target : quint8 { TableFile = 0, IndexFile = 1, BlobFile = 2 };
    struct Patch {
        Target target = TableFile;
        qint64 offset = 0;
        QByteArray bytes;
        bool truncate = false; // the file is cut at offset (bytes unused)
    };
    enum class State { None, Torn, Complete };
    struct Note {
        State state = State::None;
        std::vector<Patch> patches;
    };
    struct Files {
        QString table, index, blobs;
    };

    static QString pathOf(const QString &tablePath) { return tablePath + QStringLiteral(".pxj"); }
    static bool exists(const QString &tablePath);
    // Writes the note and flushes it (and the folder); throws WRITEERR (then no note is left).
    static void write(const QString &tablePath, const std::vector<Patch> &patches);
    static Note read(const QString &tablePath);
    // Makes the writes and flushes them; throws WRITEERR.
    static void apply(const std::vector<Patch> &patches, const Files &files);
    static void remove(const QString &tablePath);
    // Makes room on disk for every write that grows a file, before the note: a full disk then
    // stops the change before it is committed, not while a note the next open would finish is
    // being applied. Throws WRITEERR with the files as they were. Returns their old sizes.
    using Sizes = std::vector<qint64>;
    static Sizes reserve(const std::vector<Patch> &patches, const Files &files);
    // Gives the room back (the change was not committed).
    static void release(const Sizes &sizes, const Files &files);
    // A complete note is applied, a torn one dropped; true when writes were made.
    static bool recover(const Files &files);
};

} // namespace bde::paradox
