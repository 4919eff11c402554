// A whole dBase table made anew beside the old one (restructuring, Rubrix's rebuild) takes the
// old one's place through the engine's replacement mechanism (FileSwap).
#pragma once

#include "platform/bde/FileSwap.h"

namespace bde::dbase
{

// Records the files a table made at newPath will have (.dbf, .dbt, .mdx), before it is made, so
// that a crash before the commit leaves none of them behind.
void reserveNewTable(FileSwap &swap, const QString &newPath);

// The files of the complete, closed table at newPath take the places of table path's files at
// the commit; companions of the table that the new one lacks go. The names the new memo and
// index files carry inside become the table's.
void swapInTable(FileSwap &swap, const QString &path, const QString &newPath);

// What tells whether anyone wrote a table file while it was copied: its identity, size and
// time of change.
struct FileStamp {
    quint64 dev = 0, ino = 0;
    qint64 size = 0, sec = 0, nsec = 0;
    bool operator==(const FileStamp &) const = default;
};
FileStamp fileStamp(const QString &path);

} // namespace bde::dbase
