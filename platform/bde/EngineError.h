// Engine errors of the table engine: a stack of (code, message) entries naming the file.
#pragma once

#include "platform/db/DBError.h"

#include <QList>
#include <QString>

// Engine error codes raised by the table drivers (the BDE's numbering).
namespace dbierr {
constexpr int BOF = 8705;               // cursor before the first record
constexpr int EOF_ = 8706;              // cursor after the last record
constexpr int RECNOTFOUND = 8710;       // record or key not found
constexpr int BLOBFILEMISSING = 8714;   // memo file missing
constexpr int HEADERCORRUPT = 8961;     // table header damaged
constexpr int FILECORRUPT = 8962;       // table file damaged (records)
constexpr int MEMOCORRUPT = 8963;       // memo file or memo pointer damaged
constexpr int INDEXCORRUPT = 8965;      // index file damaged
constexpr int READERR = 9217;           // read failed
constexpr int WRITEERR = 9218;          // write failed
constexpr int KEYVIOL = 9729;           // key violation (unique index)
constexpr int OUTOFRANGE = 9985;        // value does not fit the field
constexpr int INVALIDPARAM = 9986;      // bad argument
constexpr int INVALIDFILENAME = 9987;   // invalid file name
constexpr int NOSUCHINDEX = 9997;       // index does not exist
constexpr int INVALIDFLDTYPE = 10000;   // field type not supported here
constexpr int INVALIDFLDDESC = 10001;   // bad field descriptor
constexpr int NAMENOTUNIQUE = 10009;    // duplicate field or index name
constexpr int INVALIDIDXDESC = 10023;   // bad index descriptor (e.g. a field that cannot be indexed)
constexpr int FILEBUSY = 10243;         // table in use elsewhere (lock failed)
constexpr int NEEDEXCLACCESS = 10253;   // operation needs exclusive access
constexpr int RECCHANGED = 10254;       // record changed by another user since it was read
constexpr int TABLEREADONLY = 10763;    // table is read-only
constexpr int OSENOENT = 11010;         // file does not exist
constexpr int OSEACCES = 11013;         // permission denied
constexpr int ABORTED = 11266;          // operation aborted by the callback
constexpr int TYPEMISMATCH = 11871;     // type mismatch in a query or filter expression
constexpr int NOTSUPPORTED = 12289;     // capability (or file format) not supported
} // namespace dbierr

// An engine error: entries in order, first entry is the main one. It is a database error, so
// dataset error handlers (OnPostError ...) see it.
class EDBEngineError : public db::EDatabaseError {
public:
    struct Entry {
        int code = 0;
        QString message;
    };

    EDBEngineError(int code, const QString &message, const QString &fileName = QString());
    EDBEngineError(const QList<Entry> &entries, const QString &fileName = QString());

    // Adds an entry below the existing ones (a more detailed cause).
    EDBEngineError &add(int code, const QString &message);

    int errorCount() const { return int(entries_.size()); }
    const Entry &errors(int i) const { return entries_.at(i); }
    const QList<Entry> &entries() const { return entries_; }
    // Code of the first entry.
    int errorCode() const { return entries_.isEmpty() ? 0 : entries_.first().code; }
    // The file the error is about (may be empty).
    QString fileName() const { return fileName_; }
    // All messages joined with line breaks (what a message box shows).
    QString message() const;

private:
    static QString buildWhat(const QList<Entry> &entries, const QString &fileName);
    QList<Entry> entries_;
    QString fileName_;
};

// A record another user changed since it was read: its post is refused, the user's typing kept.
EDBEngineError recordChangedError(const QString &fileName);

// A record another user took out, as the engine says it, naming the file.
EDBEngineError recordDeletedError(const QString &fileName);

// "Write failure." for a write that just failed, saying that the disk is full when that is why
// (read from errno: call it straight after the failed call).
QString writeFailureText();
