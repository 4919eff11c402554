#include "platform/bde/Database.h"

#include "platform/bde/Session.h"
#include "platform/bde/Table.h"
#include "platform/bde/dbase/DbfTable.h"
#include "platform/bde/paradox/ParadoxTable.h"

#include <algorithm>

#include <QDir>
#include <QFileInfo>

namespace bde
{

using db::DatabaseError;

TDatabase::TDatabase(TSession *session) : session_(session ? session : &bde::Session())
{
    session_->AddDatabase(this);
}

TDatabase::~TDatabase()
{
    session_->RemoveDatabase(this);
}

void TDatabase::SetDatabaseName(const QString &name)
{
    if (connected_)
        DatabaseError(QStringLiteral("Cannot perform this operation on an open database"));
    if (!name.isEmpty() && name.compare(databaseName_, Qt::CaseInsensitive) != 0)
        if (TDatabase *other = session_->FindDatabase(name); other && other != this)
            DatabaseError(QStringLiteral("Duplicate database name '%1'").arg(name));
    databaseName_ = name;
}

void TDatabase::SetAliasName(const QString &name)
{
    if (connected_)
        DatabaseError(QStringLiteral("Cannot perform this operation on an open database"));
    aliasName_ = name;
    if (!name.isEmpty())
        driverName_.clear();
}

QString TDatabase::DriverName() const
{
    if (!driverName_.isEmpty())
        return driverName_;
    if (!aliasName_.isEmpty() && session_->IsAlias(aliasName_))
        return session_->GetAliasDriverName(aliasName_);
    return QStringLiteral("STANDARD");
}

void TDatabase::SetDriverName(const QString &name)
{
    if (connected_)
        DatabaseError(QStringLiteral("Cannot perform this operation on an open database"));
    driverName_ = name.toUpper();
    if (!name.isEmpty())
        aliasName_.clear();
}

QString TDatabase::Param(const QString &name) const
{
    for (const QString &p : params_) {
        const int eq = p.indexOf(QLatin1Char('='));
        if (eq > 0 && p.left(eq).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return p.mid(eq + 1);
    }
    if (!aliasName_.isEmpty() && session_->IsAlias(aliasName_)) {
        QStringList ap;
        session_->GetAliasParams(aliasName_, ap);
        for (const QString &p : ap) {
            const int eq = p.indexOf(QLatin1Char('='));
            if (eq > 0 && p.left(eq).trimmed().compare(name, Qt::CaseInsensitive) == 0)
                return p.mid(eq + 1);
        }
    }
    return QString();
}

QString TDatabase::Directory() const
{
    const QString p = Param(QStringLiteral("PATH"));
    return p.isEmpty() ? QDir::currentPath() : p;
}

bool TDatabase::ReadOnly() const
{
    return Param(QStringLiteral("OPEN MODE"))
               .trimmed()
               .compare(QLatin1String("READ ONLY"), Qt::CaseInsensitive) == 0;
}

void TDatabase::SetConnected(bool v)
{
    if (v)
        Open();
    else
        Close();
}

void TDatabase::Open()
{
    if (connected_)
        return;
    if (!aliasName_.isEmpty() && !session_->IsAlias(aliasName_))
        DatabaseError(QStringLiteral("Alias '%1' not found").arg(aliasName_));
    const QString dir = Directory();
    if (!QFileInfo(dir).isDir())
        DatabaseError(QStringLiteral("Directory %1 does not exist").arg(dir));
    session_->Open();
    connected_ = true;
}

void TDatabase::Close()
{
    // Closing ends an open transaction by keeping its changes, as they are on disk already.
    connected_ = false;
    inTransaction_ = false;
    undo_.clear();
}

void TDatabase::StartTransaction()
{
    if (!connected_)
        Open();
    if (inTransaction_)
        DatabaseError(QStringLiteral("A transaction is already active"));
    inTransaction_ = true;
    undo_.clear();
}

void TDatabase::Commit()
{
    if (!inTransaction_)
        DatabaseError(QStringLiteral("No transaction is active"));
    inTransaction_ = false;
    undo_.clear();
    // What the transaction wrote is made durable now.
    for (TTable *t : tables_)
        if (t->Driver())
            t->Driver()->flush();
}

void TDatabase::Rollback()
{
    if (!inTransaction_)
        DatabaseError(QStringLiteral("No transaction is active"));
    inTransaction_ = false;
    std::vector<UndoStep> steps;
    steps.swap(undo_);
    // A step that is refused (another user changed the record since) leaves that record as
    // they made it; the other steps are still undone, and the first refusal is reported.
    std::exception_ptr refused;
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
        try {
            TableDriver *drv = nullptr;
            for (TTable *t : tables_)
                if (t->Driver() && t->Driver()->fileName() == it->file)
                    drv = t->Driver();
            if (drv) {
                it->undo(*drv);
                continue;
            }
            const bool paradox = it->file.endsWith(QLatin1String(".db"), Qt::CaseInsensitive);
            auto own = paradox ? paradox::openTable(it->file) : dbase::openTable(it->file);
            it->undo(*own);
            own->flush();
        } catch (...) {
            if (!refused)
                refused = std::current_exception();
        }
    }
    for (TTable *t : std::vector<TTable *>(tables_))
        if (t->State() == db::dsBrowse)
            t->Refresh();
    if (refused)
        std::rethrow_exception(refused);
}

void TDatabase::AttachTable(TTable *t)
{
    if (std::find(tables_.begin(), tables_.end(), t) == tables_.end())
        tables_.push_back(t);
}

void TDatabase::DetachTable(TTable *t)
{
    tables_.erase(std::remove(tables_.begin(), tables_.end(), t), tables_.end());
}

void TDatabase::AddUndo(const QString &file, std::function<void(TableDriver &)> undo)
{
    if (inTransaction_)
        undo_.push_back({file, std::move(undo)});
}

} // namespace bde
