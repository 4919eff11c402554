// The one rule of every road of a shared table that comes back to a record the user means (a
// search placing the dataset on what it compared, a bookmark, an edit, a delete): other users'
// writes move records between a read and the step that uses it, so the record is looked for again
// a few times and taken only where it was confirmed; otherwise the step is refused, naming the
// file and why.
#pragma once

#include "platform/bde/EngineError.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace bde::findagain
{

// What one look found.
enum class Look {
    Confirmed, // the record, checked where it now stands
    Gone,      // it went, or there is nothing to find: no more looks
    Again      // numbered anew, or changed while it was looked for: looked for again
};

// Looks at most this many times: other users' writes rarely land more often within one step.
constexpr int kLooks = 8;

// Runs look(n) for n = 1.. until it confirms or says gone, at most kLooks times; true only when
// a look confirmed the record. A record never confirmed is never taken.
bool settle(const std::function<Look(int n)> &look);

// Whether the record the dataset now stands on is the one compared, as now holds it: on a table
// held alone numbers stay and nothing needs checking; a shared table's record is confirmed by
// its bytes only, so one with no bytes to compare is not.
bool confirms(bool shared, const QByteArray &compared, const QByteArray &now);

// The refusal of a step whose record went: "Record/Key deleted.", naming the file.
EDBEngineError gone(const QString &fileName);

// A driver's refusal met on the way back to the record: its "Record N not found" means that the
// number went past the end under other users' deletes, that is, the record went; any other
// refusal stands as it is.
EDBEngineError cause(const EDBEngineError &e, const QString &fileName);

} // namespace bde::findagain
