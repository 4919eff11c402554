// Another user's write to an Access-type database on the embedded engine, made with the engine
// alone, and the engine's own check of a file: for tests that a lock this process holds on such
// a file stays held whatever else the program does with the file meanwhile.
#pragma once

#include <QString>

#include <sqlite3.h>

namespace testsupport {

// One write transaction (BEGIN IMMEDIATE, sql, COMMIT) that waits at most waitMs for a lock:
// "done", "busy" when another user's lock held it off, else the engine's message.
inline QString writeAsAnotherUser(const QString &path, const QString &sql, int waitMs)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        const QString why = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_close_v2(db);
        return why;
    }
    sqlite3_busy_timeout(db, waitMs);
    QString answer = QStringLiteral("done");
    const QByteArray text = "BEGIN IMMEDIATE; " + sql.toUtf8() + "; COMMIT";
    const int rc = sqlite3_exec(db, text.constData(), nullptr, nullptr, nullptr);
    if ((rc & 0xff) == SQLITE_BUSY)
        answer = QStringLiteral("busy");
    else if (rc != SQLITE_OK)
        answer = QString::fromUtf8(sqlite3_errmsg(db));
    if (rc != SQLITE_OK)
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db);
    return answer;
}

// The engine's check of the whole file: "ok", else what it found.
inline QString integrityOf(const QString &path)
{
    sqlite3 *db = nullptr;
    QString answer;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK) {
            int rc;
            while ((rc = sqlite3_step(st)) == SQLITE_ROW)
                answer += (answer.isEmpty() ? QString() : QStringLiteral("\n")) +
                          QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
            if (rc != SQLITE_DONE)
                answer += QString::fromUtf8(sqlite3_errmsg(db));
        } else {
            answer = QString::fromUtf8(sqlite3_errmsg(db));
        }
        sqlite3_finalize(st);
    } else {
        answer = QString::fromUtf8(sqlite3_errmsg(db));
    }
    sqlite3_close_v2(db);
    return answer;
}

} // namespace testsupport
