/*
 * Presents the result of a statement or table as a scrollable, editable set of rows, read no
 * further than asked where possible. Rows lie in three lists under one index scheme: those read
 * forwards count up from 0, those read from the end count down from BackBase, and those added here
 * count up from TailBase. Opening runs the text built by SelectText; moving goes through NextIndex
 * and PriorIndex, which fetch on demand, and RowAt brings back values dropped from memory. Where
 * the order can be resumed from a key, statements are closed between batches. Posts and deletes
 * run SQL against the table, then adjust the lists.
 */
#include "platform/ado/ADODataSet.h"

#include "platform/ado/SqliteSession.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <new>

#include <sys/mman.h>

using namespace db;

namespace
{

// InternalOpen makes the field definitions from this, and KeyWhere uses it to tell which columns
// can be compared. A type not listed falls through to wide text instead of raising.
TFieldType fieldTypeOf(const ado::ColumnInfo &c)
{
    using namespace ado;
    switch (c.type) {
    case adSmallInt:
    case adTinyInt:
        return ftSmallint;
    case adUnsignedTinyInt:
        return ftWord;
    case adInteger:
        // Only adInteger can become ftAutoInc: an adBigInt column stays ftLargeint even with
        // autoIncrement set.
        return c.autoIncrement ? ftAutoInc : ftInteger;
    case adBigInt:
        return ftLargeint;
    case adSingle:
    case adDouble:
        return ftFloat;
    case adCurrency:
    case adNumeric:
    case adDecimal:
        return ftBCD;
    case adBoolean:
        return ftBoolean;
    case adDate:
    case adDBTimeStamp:
        return ftDateTime;
    case adDBDate:
        return ftDate;
    case adDBTime:
        return ftTime;
    case adChar:
    case adVarChar:
        return ftString;
    case adWChar:
    case adVarWChar:
    case adBSTR:
        return ftWideString;
    case adLongVarChar:
    case adLongVarWChar:
        return ftMemo;
    case adGUID:
        return ftGuid;
    case adBinary:
        return ftBytes;
    case adVarBinary:
        return ftVarBytes;
    case adLongVarBinary:
        return ftBlob;
    case adVariant:
        return ftVariant;
    default:
        return ftWideString;
    }
}

// A bookmark is the raw bytes of a row's index. It stays good while the set is open because
// deleting a row only marks it, so the rows after it keep their indexes.
QByteArray bookmarkOf(int index)
{
    return QByteArray(reinterpret_cast<const char *>(&index), sizeof index);
}

int indexOf(const TBookmark &b)
{
    // A bookmark of another size, an empty one included, gives -1, which callers take as no row.
    // The bytes are copied out because they need not be aligned for an int.
    if (b.size() != sizeof(int))
        return -1;
    int i;
    std::memcpy(&i, b.constData(), sizeof i);
    return i;
}

// Alias under which the row id is selected as column 0. InternalOpen recognises it by this name,
// keeps it out of columns_ and sets firstColumn_ to 1.
const QString RowidColumn = u"wex$rowid"_qs;

// A large room filled a little at a time (the places of a million rows): in huge pages where the
// system gives them on request, so that filling it does not stop at each small page.
void adviseHugePages(const void *from, size_t bytes)
{
    // 2 << 20 is 2097152 bytes, or 2 MiB. The start is rounded up and the end down to that size,
    // so only whole pages inside the block are named: a block from 1 MiB to 6 MiB gives 2 MiB to 6
    // MiB.
    constexpr uintptr_t huge = uintptr_t(2) << 20;
    const uintptr_t begin = (uintptr_t(from) + huge - 1) & ~(huge - 1);
    const uintptr_t end = (uintptr_t(from) + bytes) & ~(huge - 1);
    // A block that holds no whole huge page leaves end at or below begin. The result of the call
    // is ignored since it is only a hint.
    if (end > begin)
        ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
}

// The parts of a table name, maybe with its owner ("dbo.Parts", "[dbo].[Parts]").
QStringList tableNameParts(const QString &name)
{
    QStringList parts;
    QString part;
    bool inBracket = false;
    for (QChar c : name) {
        // A bracket opens only at the start of a part, and a dot inside brackets belongs to the
        // name: "[dbo].[My.Table]" gives "dbo" and "My.Table". An empty name gives one empty part.
        if (c == u'[' && !inBracket && part.isEmpty()) {
            inBracket = true;
        } else if (c == u']' && inBracket) {
            inBracket = false;
        } else if (c == u'.' && !inBracket) {
            parts << part;
            part.clear();
        } else {
            part += c;
        }
    }
    parts << part;
    return parts;
}

// Gives the plain form that index listings and the sqlite_master lookup are asked with:
// "[dbo].[Parts]" becomes "dbo.Parts".
QString unbracketTable(const QString &name)
{
    return tableNameParts(name).join(u'.');
}

// Quoted part by part.
QString quoteTable(const ado::Session &s, const QString &name)
{
    // Quoting the whole name at once would make the dot part of the name instead of the separator
    // between owner and table.
    QStringList parts = tableNameParts(name);
    for (QString &p : parts)
        p = s.quoteName(p);
    return parts.join(u'.');
}

} // namespace

// ------------------------------------------------------------------------------ TParameters

TParameter *TParameters::FindParam(const QString &name)
{
    // Case is ignored and the first match wins. The pointer leads into items_, so it must not be
    // kept while parameters are added or parsed again.
    for (auto &p : items_)
        if (p.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

// Raises for an unknown name where FindParam gives null.
TParameter &TParameters::ParamByName(const QString &name)
{
    if (TParameter *p = FindParam(name))
        return *p;
    ado::raise(QString::fromLatin1(db::msg::ParamNotFound).arg(name), ado::ADO_E_ITEMNOTFOUND);
}

TParameter &TParameters::AddParameter()
{
    // The reference leads into a vector, so adding another parameter may move the storage and
    // leave the earlier reference dangling.
    items_.emplace_back();
    return items_.back();
}

TParameter &TParameters::CreateParameter(const QString &name, TFieldType type, TParameterDirection dir,
                                         int size, const rtl::Variant &value)
{
    TParameter &p = AddParameter();
    p.Name = name;
    p.DataType = type;
    p.Direction = dir;
    p.Size = size;
    p.Value = value;
    return p;
}

// Turns ":name" markers into "?" and lists the marker names in order, with an empty name for a
// plain "?". For "a = :x AND b = ':y' AND c = ?" the text becomes "a = ? AND b = ':y' AND c = ?"
// and the names are "x" and "". The parameter list changes only when doCreate is set.
QString TParameters::ParseSQL(const QString &sql, bool doCreate, QStringList *markerNames)
{
    QString out;
    QStringList names;
    const int n = sql.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = sql[i];
        // Quoted text is copied as it stands, so colons and question marks in it are no markers. A
        // doubled quote, as in 'it''s', reads as two literals side by side, which copies the same
        // characters. Without a closing quote the rest of the text is copied and the loop ends.
        if (c == u'\'' || c == u'"' || c == u'[' || c == u'`') {
            const QChar close = c == u'[' ? u']' : c;
            int j = i + 1;
            while (j < n && sql[j] != close)
                ++j;
            out += sql.mid(i, j - i + 1);
            i = j;
            continue;
        }
        // A comment is copied up to its line end. Setting i to j - 1 lets the loop copy the line
        // break itself on its next round.
        if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            int j = sql.indexOf(u'\n', i);
            if (j < 0)
                j = n;
            out += sql.mid(i, j - i);
            i = j - 1;
            continue;
        }
        // Both colons are passed over together, so that a cast such as x::int does not yield a
        // parameter called "int".
        if (c == u':' && i + 1 < n && sql[i + 1] == u':') {
            out += u"::"_qs;
            ++i;
            continue;
        }
        if (c == u':' && i + 1 < n && (sql[i + 1].isLetterOrNumber() || sql[i + 1] == u'_')) {
            int j = i + 1;
            while (j < n && (sql[j].isLetterOrNumber() || sql[j] == u'_'))
                ++j;
            // A name used twice is listed twice: the list has one entry for each marker, which
            // lets callers add one value for each "?".
            names << sql.mid(i + 1, j - i - 1);
            out += u'?';
            i = j - 1;
            continue;
        }
        if (c == u'?')
            names << QString();
        out += c;
    }
    // Rebuilds the list from the names found. A repeated name shares one parameter, while each
    // unnamed marker gets its own: ":a, ?, :A" makes two parameters. A named parameter that
    // existed before is taken over whole, with its value and type; unnamed ones start afresh.
    if (doCreate) {
        std::vector<TParameter> old;
        old.swap(items_);
        for (const QString &name : names) {
            if (!name.isEmpty() && FindParam(name))
                continue;
            TParameter p;
            p.Name = name;
            for (const auto &o : old)
                if (!name.isEmpty() && o.Name.compare(name, Qt::CaseInsensitive) == 0)
                    p = o;
            items_.push_back(p);
        }
    }
    if (markerNames)
        *markerNames = names;
    return out;
}

// ------------------------------------------------------------------------ TCustomADODataSet

TCustomADODataSet::TCustomADODataSet() = default;

TCustomADODataSet::~TCustomADODataSet()
{
    // An exception must not leave a destructor, so a failure to close is swallowed. The dataset is
    // still unregistered afterwards, which keeps the connection from holding a pointer to a
    // destroyed object.
    try {
        Close();
    } catch (...) {
    }
    if (connection_)
        connection_->UnregisterDataSet(this);
}

// Closing comes first, while connection_ still names the old connection whose session made the
// statements. Setting the same connection again changes nothing and leaves the dataset open; null
// detaches it.
void TCustomADODataSet::SetConnection(TADOConnection *c)
{
    if (c == connection_)
        return;
    if (Active())
        Close();
    if (connection_)
        connection_->UnregisterDataSet(this);
    connection_ = c;
    if (connection_)
        connection_->RegisterDataSet(this);
}

// Opens a closed connection on demand, so any method that asks for the session may trigger a
// connect. It raises only itself when no connection is set.
ado::Session &TCustomADODataSet::CheckSession() const
{
    if (!connection_)
        ado::raise(u"Missing Connection or ConnectionString."_qs, ado::E_FAIL_);
    if (!connection_->Session())
        connection_->Open();
    return *connection_->Session();
}

void TCustomADODataSet::SetSort(const QString &s)
{
    if (s == sort_)
        return;
    sort_ = s;
    // A new order needs a new SELECT, so an open set is closed and opened again. Rows given
    // through LoadRows have no statement behind them: only the text is stored.
    if (Active() && !memoryRows_)
        Requery();
}

QString TCustomADODataSet::OrderByClause() const
{
    return OrderByItems().join(u", "_qs);
}

// Turns the sort text into SQL items: "[Name] descending, Id" gives the quoted Name with " DESC"
// and the quoted Id with no direction. An empty sort gives an empty list, without asking for a
// session.
QStringList TCustomADODataSet::OrderByItems() const
{
    if (sort_.trimmed().isEmpty())
        return {};
    ado::Session &s = CheckSession();
    QStringList parts;
    for (QString item : sort_.split(u',', Qt::SkipEmptyParts)) {
        item = item.trimmed();
        QString dir;
        // The direction must follow white space, so a column that is itself called "Desc" is still
        // read as a name.
        static const QRegularExpression re(u"\\s+(ASC|DESC|ASCENDING|DESCENDING)$"_qs,
                                           QRegularExpression::CaseInsensitiveOption);
        const auto m = re.match(item);
        if (m.hasMatch()) {
            // The long forms are shortened too, so the suffix is exactly " DESC" or " ASC".
            // TADOTable::SelectText relies on these spellings when it takes the items apart again.
            dir = m.captured(1).toUpper().startsWith(u"DESC"_qs) ? u" DESC"_qs : u" ASC"_qs;
            item = item.left(m.capturedStart()).trimmed();
        }
        if (item.startsWith(u'[') && item.endsWith(u']'))
            item = item.mid(1, item.size() - 2);
        // Before the first open no columns are known, so any name passes here and is left to the
        // engine. Once they are known, a name not among them raises.
        bool known = columns_.isEmpty();
        for (const auto &c : columns_)
            if (c.name.compare(item, Qt::CaseInsensitive) == 0)
                known = true;
        if (!known)
            ado::raise(u"Sort order cannot be applied."_qs, qint32(0x800A0CB3u), ado::NativeNotSupported);
        parts << s.quoteName(item) + dir;
    }
    return parts;
}

// Supplies rows from memory in place of a statement. The flag makes InternalOpen skip the SQL and
// GetCanModify refuse changes. A row shorter than the column list is filled up from invalid
// QVariants.
void TCustomADODataSet::LoadRows(const QList<ado::ColumnInfo> &columns, const QList<QVariantList> &rows)
{
    memoryRows_ = true;
    columns_ = columns;
    rows_.clear();
    for (const auto &r : rows) {
        Row row;
        for (int i = 0; i < columns.size(); ++i)
            row.values.push_back(ado::fromQVariant(r.value(i), columns[i].type));
        rows_.push_back(std::move(row));
    }
}

void TCustomADODataSet::InternalOpen()
{
    // The state is cleared before the SQL is built because SelectText itself sets keysetBase_,
    // keysetOrder_ and reverseText_; clearing them later would lose what it just worked out.
    cursor_ = -1;
    tail_.clear();
    deletedCount_ = 0;
    loaded_.clear();
    reload_.reset();
    backStmt_.reset();
    back_.clear();
    backDone_ = false;
    givenIds_.clear();
    reverseText_.clear();
    keysetBase_.clear();
    keysetOrder_.clear();
    keyset_.clear();
    frontKey_.clear();
    backKey_.clear();
    frontPaused_ = backPaused_ = frontBound_ = false;
    editRowid_ = 0;
    editRaw_.clear();
    shownRowid_ = 0;
    shownRaw_.clear();
    shownValues_.clear();
    // -1 stands for a number of rows not known yet; RecordCount then asks the engine.
    count_ = -1;
    insertedRowids_.clear();
    keyColumns_.clear();
    postKeysRead_ = false;
    if (memoryRows_) {
        // Rows from memory are complete from the start, so no fetch will look for a statement.
        fetchedAll_ = true;
    } else {
        rows_.clear();
        fetchedAll_ = false;
        ado::Session &s = CheckSession();
        connection_->Guard([&] {
            QVariantList params;
            // This must run before the statement is prepared: it also decides whether keysetBase_
            // is set, and so which kind of statement is used below.
            const QString sql = SelectText(params);
            // rows not read on from a key are read from a copy, so that the open result
            // shuts no other user out
            stmt_ = keysetBase_.isEmpty() ? s.prepareDetached(sql) : s.prepare(sql);
            // Both limits count: values beyond the statement's markers are ignored, and markers
            // beyond the values stay unbound.
            for (int i = 0; i < params.size() && i < stmt_->paramCount(); ++i)
                stmt_->bind(i, params[i]);
            stmt_->execute();
            // A negative number means the statement cannot tell its row count beforehand. The
            // upper limit guards the conversion to int.
            if (const qint64 n = stmt_->resultRows(); n >= 0 && n <= INT_MAX) {
                count_ = int(n);
                // room for every row's place at once: growing it step by step would leave the
                // rooms it grew out of behind in the process's memory
                try {
                    rows_.reserve(size_t(n));
                    adviseHugePages(rows_.data(), rows_.capacity() * sizeof(Row));
                } catch (const std::bad_alloc &) {
                    // more than the system lends at once: it grows as the rows are read
                }
            }
        });
        columns_.clear();
        firstColumn_ = 0;
        for (int i = 0; i < stmt_->columnCount(); ++i) {
            const ado::ColumnInfo c = stmt_->column(i);
            // From here on, column i of columns_ is column i + firstColumn_ of the statement.
            if (i == 0 && c.name == RowidColumn) {
                firstColumn_ = 1;
                continue;
            }
            columns_.append(c);
        }
        // The name survives only if each column comes from the same base table, compared without
        // regard to case. One column without a base table, or one from a second table, empties it,
        // and TADOQuery then has no table to write to.
        resultTable_.clear();
        for (int i = 0; i < columns_.size(); ++i) {
            const QString t = columns_[i].baseTable;
            if (t.isEmpty() || (i > 0 && t.compare(resultTable_, Qt::CaseInsensitive) != 0)) {
                resultTable_.clear();
                break;
            }
            resultTable_ = t;
        }
        if (!UpdateTableName().isEmpty() && firstColumn_ == 0) {
            // without a row id, changes find their row by the key
            try {
                // If the indexes cannot be listed, keyColumns_ stays empty and KeyWhere compares
                // the comparable columns instead, so the failure does not stop the open.
                for (const auto &ix : s.indexes(UpdateTableName()))
                    if (ix.primaryKey)
                        keyColumns_ = ix.columns;
            } catch (const EOleException &) {
            }
        }
    }
    // Must follow the column loop: it looks the order's names up in columns_ and depends on
    // firstColumn_.
    ResolveKeyset();
    FieldDefs().Clear();
    for (const auto &c : columns_) {
        int size = 0;
        const TFieldType t = fieldTypeOf(c);
        // A string column without a defined size gets 255, so the field always has a positive
        // length.
        if (IsStringType(t))
            size = c.definedSize > 0 ? c.definedSize : 255;
        // The text of a GUID with braces has 32 digits, 4 hyphens and 2 braces, which makes 38.
        if (t == ftGuid)
            size = 38;
        // For ftBCD the size holds the decimals, not a length: currency has 4, with a precision of
        // 19 set below.
        if (t == ftBCD)
            size = c.type == ado::adCurrency ? 4 : c.scale;
        if (t == ftBytes || t == ftVarBytes)
            size = c.definedSize;
        // A column is required when it cannot be null, except for one the engine numbers itself,
        // which the user may leave empty.
        TFieldDef &d = FieldDefs().Add(c.name, t, size, !c.nullable && !c.autoIncrement);
        if (t == ftBCD)
            d.Precision = c.type == ado::adCurrency ? 19 : c.precision;
    }
    // Set before the event, so that a handler asking for RecordCount does not get the -1 of a
    // closed set.
    open_ = true;
    if (OnRecordsetCreate)
        OnRecordsetCreate(this);
}

void TCustomADODataSet::CloseStatement()
{
    stmt_.reset();
}

void TCustomADODataSet::ReleaseStatements()
{
    // Close lets the statements go for an active set; the resets below serve one that is not
    // active, where Close is skipped.
    if (Active())
        Close();
    stmt_.reset();
    reload_.reset();
    backStmt_.reset();
}

void TCustomADODataSet::InternalClose()
{
    stmt_.reset();
    tail_.clear();
    reload_.reset();
    backStmt_.reset();
    back_.clear();
    givenIds_.clear();
    loaded_.clear();
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    std::vector<rtl::Variant>().swap(spare_);
    // Rows from LoadRows are kept, since no statement could bring them back at the next open.
    if (!memoryRows_)
        std::vector<Row>().swap(rows_);
    open_ = false;
    cursor_ = -1;
}

void TCustomADODataSet::InternalUpdateIndexDefs(TIndexDefs &defs)
{
    defs.Clear();
    // A read-only table reports no update table, so the name is taken from the table itself and
    // its indexes can still be listed. The cast relies on TableMode() holding only for a
    // TADOTable.
    const QString table = UpdateTableName().isEmpty() && TableMode()
                              ? unbracketTable(static_cast<TADOTable *>(this)->TableName())
                              : UpdateTableName();
    if (table.isEmpty())
        return;
    for (const auto &ix : CheckSession().indexes(table)) {
        TIndexOptions o = 0;
        if (ix.primaryKey)
            o |= ixPrimary;
        if (ix.unique)
            o |= ixUnique;
        defs.Add(ix.name, ix.columns.join(u';'), o);
    }
}

void TCustomADODataSet::ReadRow(Row &row, ado::Statement &st) const
{
    // Takes over the storage that Touch last saved from a dropped row, which spares an allocation
    // for each row read.
    if (row.values.empty())
        row.values.swap(spare_);
    row.values.resize(size_t(columns_.size()));
    // rowid has two meanings: the table's row id when that was selected, else the row's place in
    // the result's copy. Touch and RowAt take 0 in the second case as a row that cannot be read
    // again.
    row.rowid = firstColumn_ ? st.value(0).toLongLong() : st.copyPlace();
    for (int i = 0; i < columns_.size(); ++i) {
        // straight into the row's value where the engine can
        rtl::Variant &v = row.values[size_t(i)];
        // When the engine cannot fill the value directly it returns false, and the value goes
        // through the general conversion.
        if (!st.datasetValue(i + firstColumn_, columns_[i].type, v))
            v = ado::datasetValue(st, i + firstColumn_, columns_[i].type);
    }
}

// Reads forwards until rows_ reaches index or the rows end, and tells whether that index exists.
// An index already read returns at once and touches no statement.
bool TCustomADODataSet::FetchUpTo(int index) const
{
    if (index >= 0 && index < int(rows_.size()))
        return true;
    // Between fetches the statement lets go of the file, so that other users can write.
    struct PauseAfter {
        const TCustomADODataSet *d;
        // The destructor runs on each way out, an exception included, so the statement is not left
        // open by accident.
        ~PauseAfter() { d->Pause(d->stmt_, d->frontPaused_); }
    } pauseAfter{this};
    // a statement read on from a key costs a prepare: it reads a batch ahead
    int want = index;
    // With 100 rows read and index 100 asked for, want becomes 163, and the loop stops at 164
    // rows: a batch of 64. The limit at INT_MAX / 2 leaves out the request of FetchAll, which
    // needs no read ahead.
    if (!keyset_.empty() && index < INT_MAX / 2)
        want = std::max(index, int(rows_.size()) + 63);
    while (int(rows_.size()) <= want && !fetchedAll_) {
        // once rows are read from the end, reading forwards stops where they begin
        const bool bound = backStmt_ && !backKey_.isEmpty();
        // A new statement is needed after a pause, but also when reading from the end has begun
        // since this one was prepared, as it would run on past the meeting point.
        if (!keyset_.empty() && (frontPaused_ || bound != frontBound_)) {
            ReadOn(stmt_, false);
            frontPaused_ = false;
        }
        bool more = false;
        connection_->Guard([&] { more = stmt_->next(); });
        Row row;
        if (more) {
            ReadRow(row, *stmt_);
            // Taken before the checks for rows to skip, so that the next batch goes on after a
            // skipped row instead of meeting it again.
            CaptureKey(*stmt_, frontKey_);
        }
        if (!more && !frontBound_ && !keyset_.empty() && index >= 0 && index < int(rows_.size())) {
            // only the read ahead met the end: rows added meanwhile are read on from the key
            // when they are asked for, as a statement held open would have found them
            break;
        }
        if (!more) {
            // the end, or the rows read from the end follow on from here
            fetchedAll_ = true;
            backDone_ = true;
            givenIds_.clear();
            auto *self = const_cast<TCustomADODataSet *>(this);
            TEventStatus st = esOK;
            if (OnFetchComplete)
                OnFetchComplete(self, nullptr, st);
            break;
        }
        if (firstColumn_ && insertedRowids_.contains(row.rowid))
            continue; // added here already
        if (!keyset_.empty()) {
            if (givenIds_.contains(row.rowid))
                continue; // given at its old place, before another user moved it
            givenIds_.insert(row.rowid);
        }
        rows_.push_back(std::move(row));
        // Must follow the push, since Touch finds the row through its index.
        Touch(int(rows_.size()) - 1);
        if (OnFetchProgress && rows_.size() % 1000 == 0) {
            TEventStatus st = esOK;
            OnFetchProgress(const_cast<TCustomADODataSet *>(this), int(rows_.size()), -1, st);
        }
    }
    return index >= 0 && index < int(rows_.size());
}

// Limits how many rows keep their values in memory. Rows leave in the order they were loaded, not
// by last use; their place in the list and their rowid stay, so that RowAt can fill them again.
void TCustomADODataSet::Touch(int index) const
{
    // rows found again by their row id, or by their place in the result's copy, need not stay
    // in memory
    if (!firstColumn_ && Slot(index).rowid == 0)
        return;
    loaded_.push_back(index);
    while (int(loaded_.size()) > CachedRows) {
        const int j = loaded_.front();
        loaded_.pop_front();
        Row &r = Slot(j);
        // Deleted rows and the cursor's row leave the queue but keep their values. So does a row
        // whose rowid was set to 0 after a post, as nothing could read its new values back.
        if (!r.deleted && j != cursor_ && (firstColumn_ || r.rowid != 0)) {
            spare_ = std::move(r.values);
            // A moved-from vector need not be empty, and RowAt recognises a dropped row by its
            // empty values.
            r.values = std::vector<rtl::Variant>();
        }
    }
}

// Only a forward index can cause a fetch. For the other two lists it checks what is there already.
bool TCustomADODataSet::Exists(int index) const
{
    if (index >= TailBase)
        return index - TailBase < int(tail_.size());
    if (IsBack(index))
        return BackBase - index < int(back_.size());
    return FetchUpTo(index);
}

// No range check: call Exists first. back_[0] is the last row of the result at BackBase, back_[1]
// the one before it at BackBase - 1, so a greater index is a later row here too.
TCustomADODataSet::Row &TCustomADODataSet::Slot(int index) const
{
    if (index >= TailBase)
        return const_cast<Row &>(tail_[size_t(index - TailBase)]);
    if (IsBack(index))
        return back_[size_t(BackBase - index)];
    return rows_[size_t(index)];
}

// Adds the next rows from the end towards the front, at most 64 a call, and returns whether any
// were added. False tells PriorIndex to go on in rows_.
bool TCustomADODataSet::FetchBack() const
{
    if (backDone_ || fetchedAll_ || !CanReadBack())
        return false;
    struct PauseAfter {
        const TCustomADODataSet *d;
        ~PauseAfter() { d->Pause(d->backStmt_, d->backPaused_); }
    } pauseAfter{this};
    // from the end (or the last row read this way) down to where reading forwards has reached
    if (!backStmt_ || backPaused_) {
        // Each batch is prepared anew with the forward key as its limit, so it takes account of
        // what was read forwards in the meantime.
        ReadOn(backStmt_, true);
        backPaused_ = false;
    }
    // a statement read on from a key costs a prepare: it reads a batch at a time
    const int batch = 64;
    int got = 0;
    for (;;) {
        bool more = false;
        connection_->Guard([&] { more = backStmt_->next(); });
        Row row;
        if (more) {
            ReadRow(row, *backStmt_);
            CaptureKey(*backStmt_, backKey_);
        }
        if (!more) {
            // every row is known now: the rows read forwards, then these
            fetchedAll_ = true;
            backDone_ = true;
            givenIds_.clear();
            return got > 0;
        }
        if (insertedRowids_.contains(row.rowid))
            continue; // added here, it stands among the added rows
        if (givenIds_.contains(row.rowid))
            continue; // given at its old place, before another user moved it
        givenIds_.insert(row.rowid);
        back_.push_back(std::move(row));
        // The row just added has the lowest index of the list: with one row that is BackBase, with
        // three BackBase - 2.
        Touch(BackBase - (int(back_.size()) - 1));
        if (++got >= batch)
            return true;
    }
}

// Walks the three lists in order and skips deleted rows. Starting from -1 gives the first row, and
// EofIndex() means there is none left.
int TCustomADODataSet::NextIndex(int from) const
{
    int i = from + 1;
    if (i < BackLow) {
        for (; FetchUpTo(i); ++i)
            if (!rows_[size_t(i)].deleted)
                return i;
        // rows_ is used up, so the walk enters the rows read from the end at their lowest index,
        // or goes straight to the added rows if there are none.
        i = back_.empty() ? TailBase : BackBase - (int(back_.size()) - 1);
    }
    if (i < TailBase) {
        for (; i <= BackBase; ++i)
            if (!back_[size_t(BackBase - i)].deleted)
                return i;
        i = TailBase;
    }
    for (; i - TailBase < int(tail_.size()); ++i)
        if (!tail_[size_t(i - TailBase)].deleted)
            return i;
    return EofIndex();
}

// The reverse of NextIndex, with -1 for the beginning. From the end it tries the added rows, then
// those read backwards, then rows_.
int TCustomADODataSet::PriorIndex(int from) const
{
    int i = from - 1;
    if (from >= TailBase) {
        for (; i >= TailBase; --i)
            if (i - TailBase < int(tail_.size()) && !tail_[size_t(i - TailBase)].deleted)
                return i;
        // If the order can be read backwards, the walk starts at the result's last row without
        // reading those before it. Otherwise rows_ must be complete first, or its last entry would
        // not be the true last row.
        if (!back_.empty() || (!fetchedAll_ && CanReadBack()))
            i = BackBase;
        else
            FetchAll();
    }
    if (IsBack(i)) {
        for (;;) {
            // An index not yet read makes FetchBack add a batch, and the same index is looked at
            // again. When it adds nothing, the two readings have met and the walk goes on at the
            // end of rows_.
            const int k = BackBase - i;
            if (k < int(back_.size())) {
                if (!back_[size_t(k)].deleted)
                    return i;
                --i;
            } else if (!FetchBack()) {
                break;
            }
        }
        i = int(rows_.size()) - 1;
    }
    // After FetchAll the index can still lie far above rows_, so it is brought down to the last
    // entry.
    i = qMin(i, int(rows_.size()) - 1);
    for (; i >= 0; --i)
        if (!rows_[size_t(i)].deleted)
            return i;
    return -1;
}

// Gives the row with its values present. A row without a row id is read again from the result's
// copy as it was; one with a row id is read from the table, so its values may be newer than at the
// first read. Callers must look at deleted afterwards, as the reload can find the row gone.
TCustomADODataSet::Row &TCustomADODataSet::RowAt(int index) const
{
    // Added rows are never handed to Touch, so their values are always in memory.
    if (index >= TailBase)
        return const_cast<Row &>(tail_[size_t(index - TailBase)]);
    Row &r = Slot(index);
    if (r.values.empty() && !columns_.isEmpty() && !r.deleted && !firstColumn_ && r.rowid != 0 && stmt_) {
        // ReadRow overwrites rowid, so the place is kept aside and put back after the read.
        const qint64 place = r.rowid;
        connection_->Guard([&] {
            if (stmt_->readAgain(place))
                ReadRow(r, *stmt_);
        });
        r.rowid = place;
        if (r.values.empty())
            ado::raise(u"Could not keep the result: row %1 of its copy is missing"_qs.arg(place),
                       ado::E_FAIL_);
        Touch(index);
    } else if (r.values.empty() && !columns_.isEmpty() && !r.deleted && firstColumn_) {
        const_cast<TCustomADODataSet *>(this)->ReloadRow(r);
        if (r.values.empty()) {
            // gone meanwhile
            r.deleted = true;
            ++deletedCount_;
            r.values.assign(size_t(columns_.size()), rtl::Variant::Null());
        }
        // Queues the row anew, as it left the queue when its values were dropped. Touch changes no
        // list's size, so the reference returned below stays good.
        Touch(index);
    }
    return r;
}

void TCustomADODataSet::FetchAll() const
{
    // Above the read-ahead limit in FetchUpTo, so the loop runs until the statement has no more
    // rows.
    FetchUpTo(INT_MAX - 1);
}

void TCustomADODataSet::FillBuffer(TRecordBuffer &buf, int index) const
{
    const Row &r = RowAt(index);
    if (r.values.size() == size_t(columns_.size())) {
        // every value is written over: nothing to clear first
        buf.resetDecoded(int(columns_.size()));
        std::copy(r.values.begin(), r.values.end(), buf.values.begin());
    } else {
        buf.reset(int(columns_.size()));
        for (size_t i = 0; i < r.values.size() && i < buf.values.size(); ++i)
            buf.values[i] = r.values[i];
    }
    // in place: the buffer keeps its bookmark's storage from row to row
    buf.bookmark.resize(sizeof index);
    // The same bytes that bookmarkOf makes, so that indexOf can read them back.
    std::memcpy(buf.bookmark.data(), &index, sizeof index);
    buf.flag = bfCurrent;
    // Record numbers start at 1, and index + 1 is right only while no earlier row is deleted.
    int n = index + 1;
    if (IsBack(index)) {
        n = -1; // counted when asked for (RecNo)
    } else if (index >= TailBase) {
        n = -1;
        // An added row's number depends on how many rows stand before it, so it stays -1 until all
        // are read.
        if (fetchedAll_) {
            n = 0;
            for (int i = NextIndex(-1); i != EofIndex() && i <= index; i = NextIndex(i))
                ++n;
        }
    } else if (deletedCount_ > 0) {
        // Counts the live rows before this one: with row 1 deleted, index 3 has rows 0 and 2
        // before it and becomes record 3.
        n = 1;
        for (int i = 0; i < index; ++i)
            if (!rows_[size_t(i)].deleted)
                ++n;
    }
    buf.recNo = n;
}

void TCustomADODataSet::InternalFirst()
{
    // Before the first row, not on it: the following gmNext then gives the row itself.
    // InternalLast does the same at the end for gmPrior.
    cursor_ = -1;
}

void TCustomADODataSet::InternalLast()
{
    // the end is read backwards when the order can be reversed
    if (fetchedAll_ || !CanReadBack())
        FetchAll();
    cursor_ = EofIndex();
}

// gmNext and gmPrior move the cursor even when they find no row, to EofIndex() or -1, so turning
// round from there gives the last or first row again. gmCurrent leaves it in place.
TGetResult TCustomADODataSet::GetRecord(TRecordBuffer &buf, TGetMode mode)
{
    switch (mode) {
    case gmNext: {
        const int i = NextIndex(cursor_);
        cursor_ = i;
        if (i == EofIndex()) {
            if (OnEndOfRecordset) {
                bool more = false;
                TEventStatus st = esOK;
                OnEndOfRecordset(this, more, st);
            }
            return grEOF;
        }
        FillBuffer(buf, i);
        return grOK;
    }
    case gmPrior: {
        const int i = PriorIndex(cursor_);
        cursor_ = i;
        if (i < 0)
            return grBOF;
        FillBuffer(buf, i);
        return grOK;
    }
    case gmCurrent:
        if (cursor_ < 0)
            return grBOF;
        // Exists comes first because RowAt does not check the range. RowAt can itself mark the row
        // deleted if the table no longer has it.
        if (!Exists(cursor_) || RowAt(cursor_).deleted)
            return grEOF;
        FillBuffer(buf, cursor_);
        return grOK;
    }
    return grError;
}

void TCustomADODataSet::InternalGotoBookmark(const TBookmark &bookmark)
{
    const int i = indexOf(bookmark);
    // May fetch forwards to reach the row. The cursor moves only after the checks, so a failed
    // jump leaves it where it was.
    if (i < 0 || !Exists(i) || RowAt(i).deleted)
        ado::raise(QString::fromLatin1(db::msg::BookmarkNotFound), ado::ADO_E_BOFEOF);
    cursor_ = i;
}

// Looks only at rows already read and at their marks, without fetching or reloading. A forward
// index not read yet therefore counts as not valid, though InternalGotoBookmark would fetch it.
bool TCustomADODataSet::BookmarkValid(const TBookmark &b)
{
    const int i = indexOf(b);
    if (i >= TailBase)
        return i - TailBase < int(tail_.size()) && !tail_[size_t(i - TailBase)].deleted;
    if (IsBack(i))
        return BackBase - i < int(back_.size()) && !back_[size_t(BackBase - i)].deleted;
    return i >= 0 && i < int(rows_.size()) && !rows_[size_t(i)].deleted;
}

int TCustomADODataSet::CompareBookmarks(const TBookmark &a, const TBookmark &b) const
{
    // Index order is row order over the three lists, so comparing the numbers is enough. An empty
    // bookmark sorts before the first row.
    const int x = a.isEmpty() ? -1 : indexOf(a), y = b.isEmpty() ? -1 : indexOf(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

int TCustomADODataSet::RecordCount() const
{
    if (!open_)
        return -1;
    // With everything read, the lists themselves are counted, which takes deletions and added rows
    // into account.
    if (fetchedAll_ || memoryRows_) {
        int n = 0;
        for (const auto &r : rows_)
            if (!r.deleted)
                ++n;
        for (const auto &r : back_)
            if (!r.deleted)
                ++n;
        for (const auto &r : tail_)
            if (!r.deleted)
                ++n;
        return n;
    }
    // Known from the open or an earlier count; InternalPost and InternalDelete keep it in step.
    if (count_ >= 0)
        return count_;
    // counted by the engine, not by reading every row here
    try {
        auto *self = const_cast<TCustomADODataSet *>(this);
        QVariantList params;
        const QString sql = self->SelectText(params);
        auto st = CheckSession().prepare(u"SELECT COUNT(*) FROM ("_qs + sql + u")"_qs);
        for (int i = 0; i < params.size() && i < st->paramCount(); ++i)
            st->bind(i, params[i]);
        if (st->next()) {
            count_ = st->value(0).toInt();
            return count_;
        }
    } catch (const EOleException &) {
    }
    // Reached when the counting statement fails or gives no row. Reading to the end sets
    // fetchedAll_, so the second call counts the lists and does not come here again.
    FetchAll();
    return RecordCount();
}

// FillBuffer leaves -1 for rows read from the end, and only then is the number worked out here, as
// it may cost a count by the engine.
int TCustomADODataSet::RecNo() const
{
    const int n = TDataSet::RecNo();
    const TRecordBuffer *b = ActiveBuffer();
    if (n != -1 || !b || State() == dsInsert)
        return n;
    const int index = indexOf(b->bookmark);
    if (!IsBack(index) || BackBase - index >= int(back_.size()))
        return n;
    // a row read from the end: counted back from the number of rows
    int after = 0;
    // Counts the live rows standing after this one. For BackBase - 2 in a set of 100 with nothing
    // deleted or added, two rows follow and the number is 98.
    for (int k = 0; k < BackBase - index; ++k)
        if (!back_[size_t(k)].deleted)
            ++after;
    for (const auto &r : tail_)
        if (!r.deleted)
            ++after;
    return RecordCount() - after;
}

void TCustomADODataSet::SetRecNo(int value)
{
    CheckBrowseMode();
    int n = 0;
    // Numbers count live rows only, so the way leads from the front and fetches as it goes. A
    // value out of range leaves the cursor where it is, though one too large reads the whole set
    // first.
    for (int i = NextIndex(-1); i != EofIndex(); i = NextIndex(i)) {
        if (++n == value) {
            cursor_ = i;
            GotoCursorRecord();
            return;
        }
    }
}

// Needs a known table to write to and an open session that is not read-only. It asks Session()
// directly, so the question alone does not open the connection.
bool TCustomADODataSet::GetCanModify() const
{
    if (LockType == ltReadOnly || UpdateTableName().isEmpty() || memoryRows_)
        return false;
    if (!connection_ || !connection_->Session())
        return false;
    return !connection_->Session()->isReadOnly();
}

// Builds the condition that finds the row: by row id, else by the key columns, else by the columns
// that compare exactly. The returned values match the "?" marks in order and must follow any marks
// placed before the condition.
QList<QVariant> TCustomADODataSet::KeyWhere(const Row &row, QString &where) const
{
    ado::Session &s = CheckSession();
    QList<QVariant> params;
    if (firstColumn_) {
        where = u"rowid = ?"_qs;
        params << row.rowid;
        return params;
    }
    QStringList conds;
    for (int i = 0; i < columns_.size(); ++i) {
        const ado::ColumnInfo &c = columns_[i];
        if (!keyColumns_.isEmpty() && !keyColumns_.contains(c.name, Qt::CaseInsensitive))
            continue;
        const TFieldType t = fieldTypeOf(c);
        if (keyColumns_.isEmpty() && (IsBlobType(t) || t == ftFloat))
            continue; // not comparable exactly
        const rtl::Variant &v = row.values[size_t(i)];
        // Null needs its own form, since "= NULL" is never true in SQL, and it takes no value.
        if (v.isEmpty()) {
            conds << s.quoteName(c.name) + u" IS NULL"_qs;
        } else {
            conds << s.quoteName(c.name) + u" = ?"_qs;
            params << ado::toQVariant(v);
        }
    }
    where = conds.join(u" AND "_qs);
    return params;
}

void TCustomADODataSet::ReloadRow(Row &row, QVariantList *raw)
{
    if (raw)
        raw->clear();
    if (!firstColumn_)
        return;
    ado::Session &s = CheckSession();
    // Prepared once and used again for later rows. Column 0 is the row id, so the table's columns
    // start at 1.
    if (!reload_)
        reload_ = s.prepare(u"SELECT rowid AS ["_qs + RowidColumn + u"], * FROM "_qs +
                            s.quoteName(rowidTable_) + u" WHERE rowid = ?"_qs);
    reload_->bind(0, row.rowid);
    if (!reload_->next())
        return;
    row.values.resize(size_t(columns_.size()));
    for (int i = 0; i < columns_.size(); ++i)
        row.values[size_t(i)] = ado::datasetValue(*reload_, i + 1, columns_[i].type);
    if (raw)
        for (int i = 0; i < columns_.size(); ++i)
            raw->append(reload_->rawValue(i + 1));
    reload_->clearBindings();
}

// Matches the order's column names to statement columns so that a row's key can be captured. An
// empty keyset_ switches off pausing, batches and reading on from a key.
void TCustomADODataSet::ResolveKeyset()
{
    keyset_.clear();
    if (!firstColumn_ || keysetBase_.isEmpty())
        return;
    ado::Session &s = CheckSession();
    for (const auto &item : keysetOrder_) {
        int column = -1;
        for (int i = 0; i < columns_.size() && column < 0; ++i)
            if (columns_[i].name.compare(item.first, Qt::CaseInsensitive) == 0)
                column = i + firstColumn_;
        if (column < 0) {
            keyset_.clear(); // not a column: the statement is held open as before
            return;
        }
        keyset_.push_back({column, item.second, s.quoteName(columns_[column - firstColumn_].name)});
    }
    // The row id closes the key, which makes it unique: rows equal in the ordered columns still
    // have a definite before and after. It matches the rowid item that SelectText adds to the
    // order.
    keyset_.push_back({0, false, u"rowid"_qs});
}

void TCustomADODataSet::CaptureKey(ado::Statement &st, QVariantList &key) const
{
    if (keyset_.empty())
        return;
    key.clear();
    // Raw engine values are kept instead of the dataset's variants, as AfterKey hands them back to
    // the engine for comparing.
    for (const KeyItem &k : keyset_)
        key.append(st.rawValue(k.column));
}

void TCustomADODataSet::Pause(std::unique_ptr<ado::Statement> &st, bool &paused) const
{
    if (keyset_.empty() || !st || paused)
        return;
    // a statement that has read no row yet starts again from the beginning
    if (&st == &stmt_ ? frontKey_.isEmpty() : backKey_.isEmpty())
        return;
    // From now on the captured key is the only record of the position. The flag makes the next
    // fetch prepare a new statement through ReadOn.
    st->close();
    paused = true;
}

// Builds the condition for rows after a key. For an ascending Name with key "Bolt" and row id 9 it
// is Name > ? OR (Name = ? AND rowid > ?), with the values "Bolt", "Bolt", 9. With range set, Name
// >= ? comes in front and takes one more "Bolt" first.
QString TCustomADODataSet::AfterKey(const QVariantList &key, bool backwards, bool range,
                                    QVariantList &params) const
{
    // Those with a greater first column, or an equal first and a greater second, and so on;
    // Null sorts first.
    QStringList terms;
    QVariantList termParams, equalParams;
    QString equal;
    QString start;
    for (size_t k = 0; k < keyset_.size(); ++k) {
        const KeyItem &item = keyset_[k];
        // Reading backwards turns each column's direction round.
        const bool desc = item.desc != backwards;
        const QVariant &v = key.value(int(k));
        const bool null = !v.isValid() || v.isNull();
        QString after;
        QVariantList afterParams;
        if (null) {
            // Null comes first in ascending order, so any value follows it. In descending order it
            // comes last, and the constant 0 says that nothing follows in this column.
            after = desc ? u"0"_qs : item.name + u" IS NOT NULL"_qs;
        } else if (desc) {
            after = u"("_qs + item.name + u" < ? OR "_qs + item.name + u" IS NULL)"_qs;
            afterParams << v;
        } else {
            after = item.name + u" > ?"_qs;
            afterParams << v;
        }
        if (range && k == 0 && !null && !desc) {
            // lets the engine start the walk of the order's index at the key
            start = item.name + u" >= ? AND "_qs;
            // Added to params at once, because its mark stands before those of the terms, whose
            // values are added at the end.
            params << v;
        }
        terms << (equal.isEmpty() ? after : u"("_qs + equal + u" AND "_qs + after + u")"_qs);
        termParams << equalParams << afterParams;
        const QString eq = null ? item.name + u" IS NULL"_qs : item.name + u" = ?"_qs;
        // Grows by one column a round, so each term demands equality in the columns before its
        // own.
        equal = equal.isEmpty() ? eq : equal + u" AND "_qs + eq;
        if (!null)
            equalParams << v;
    }
    params << termParams;
    return start + u"("_qs + terms.join(u" OR "_qs) + u")"_qs;
}

void TCustomADODataSet::ReadOn(std::unique_ptr<ado::Statement> &st, bool backwards) const
{
    // The rows after the last key read this way, and before the place the other way's
    // reading has reached (the row ids make every key unique: none is read both ways).
    const QVariantList &key = backwards ? backKey_ : frontKey_;
    const QVariantList &limit = backwards ? frontKey_ : backKey_;
    // Reading forwards has a limit only once a statement from the end exists; reading backwards is
    // limited by whatever was already read forwards.
    const bool bound = !limit.isEmpty() && (backwards || backStmt_);
    QStringList conds, order;
    QVariantList params;
    // Without a key there is no condition, and the reading starts at the very beginning or end.
    if (!key.isEmpty())
        conds << AfterKey(key, backwards, true, params);
    // The limit is turned round: rows before a place are those that come after it in the opposite
    // direction. Conditions and values are added in the same order, so the marks match.
    if (bound)
        conds << AfterKey(limit, !backwards, false, params);
    for (const KeyItem &item : keyset_)
        order << item.name + (item.desc != backwards ? u" DESC"_qs : QString());
    const QString sql = keysetBase_ +
                        (conds.isEmpty() ? QString() : u" WHERE "_qs + conds.join(u" AND "_qs)) +
                        u" ORDER BY "_qs + order.join(u", "_qs);
    // Remembered so that FetchUpTo notices when a limit comes into being later and prepares again.
    if (!backwards)
        frontBound_ = bound;
    connection_->Guard([&] {
        st = CheckSession().prepare(sql);
        for (int i = 0; i < params.size(); ++i)
            st->bind(i, params[i]);
    });
}

namespace
{

bool sameValues(const std::vector<rtl::Variant> &a, const std::vector<rtl::Variant> &b)
{
    if (a.size() != b.size())
        return false;
    // Types are compared as well, so a change of type alone counts as a difference.
    for (size_t k = 0; k < a.size(); ++k)
        if (!(a[k] == b[k]) || a[k].type() != b[k].type())
            return false;
    return true;
}

} // namespace

// Reads the buffer's row again and returns true only if its values changed and the buffer was
// filled anew. What was read is remembered for InternalEdit.
bool TCustomADODataSet::InternalRefreshRecord(TRecordBuffer &buf)
{
    if (!firstColumn_ || memoryRows_ || !open_)
        return false;
    const int i = indexOf(buf.bookmark);
    if (i < 0 || !Exists(i))
        return false;
    Row &r = RowAt(i);
    if (r.deleted)
        return false;
    // A copy, since ReloadRow writes over the row in place.
    const std::vector<rtl::Variant> before = r.values;
    QVariantList raw;
    connection_->Guard([&] { ReloadRow(r, &raw); });
    // No raw values means the row was not found; 0 then keeps InternalEdit from using this read.
    shownRowid_ = raw.isEmpty() ? 0 : r.rowid;
    shownRaw_ = raw;
    shownValues_ = r.values;
    if (sameValues(before, r.values))
        return false;
    FillBuffer(buf, i);
    return true;
}

void TCustomADODataSet::InternalEdit()
{
    // With 0 here InternalPost leaves out its comparison with the values at the start of the edit,
    // which is the case for rows without a row id.
    editRowid_ = 0;
    editRaw_.clear();
    if (!firstColumn_ || memoryRows_ || cursor_ < 0 || !Exists(cursor_))
        return;
    // what the row holds as the edit starts: the post writes only over exactly that
    Row &r = RowAt(cursor_);
    QVariantList raw;
    if (shownRowid_ == r.rowid && sameValues(shownValues_, r.values)) {
        // the read that filled the buffer the user edits: a read now could find another
        // user's change the buffer does not show, and the post would write the shown value
        // back over it
        raw = shownRaw_;
    } else {
        const std::vector<rtl::Variant> before = r.values;
        connection_->Guard([&] { ReloadRow(r, &raw); });
        if (!sameValues(before, r.values))
            r.values = before; // what the buffer shows stays what the post compares with
    }
    // The remembered read serves one edit only; a later edit must not compare with values this
    // old.
    shownRowid_ = 0;
    shownRaw_.clear();
    shownValues_.clear();
    if (raw.isEmpty())
        return;
    editRowid_ = r.rowid;
    editRaw_ = raw;
}

// Writes the buffer as an INSERT or UPDATE and then brings the stored row in line with the table.
// The table and the read-only state are checked and the event is asked before any SQL runs, so a
// cancel changes nothing.
void TCustomADODataSet::InternalPost(TRecordBuffer &buf, bool inserting, bool append)
{
    Q_UNUSED(append);
    ado::Session &s = CheckSession();
    const QString table = UpdateTableName();
    if (table.isEmpty() || s.isReadOnly())
        ado::raise(u"Cannot update. Database or object is read-only."_qs, ado::E_FAIL_, ado::NativeReadOnly);
    TEventStatus status = esOK;
    if (OnWillChangeRecord)
        OnWillChangeRecord(this, inserting ? erAddNew : erUpdate, 1, status);
    if (status == esCancel)
        ado::raise(u"Operation was cancelled."_qs, qint32(0x800A0D27u));
    connection_->Guard([&] {
        if (inserting) {
            QStringList names, marks;
            QVariantList params;
            for (int i = 0; i < columns_.size(); ++i) {
                // A field that was never assigned is left out of the INSERT, so the column's
                // default applies instead of a null.
                if (i >= int(buf.values.size()) || (i < int(buf.assigned.size()) && !buf.assigned[size_t(i)]))
                    continue;
                if (columns_[i].autoIncrement || columns_[i].readOnly)
                    continue;
                if (buf.values[size_t(i)].isUnassigned())
                    continue;
                names << s.quoteName(columns_[i].name);
                marks << u"?"_qs;
                params << ado::toQVariant(buf.values[size_t(i)]);
            }
            // With no column to name, the column list and VALUES would be empty, so the DEFAULT
            // VALUES form is used.
            const QString sql = names.isEmpty()
                                    ? u"INSERT INTO "_qs + quoteTable(s, table) + u" DEFAULT VALUES"_qs
                                    : u"INSERT INTO "_qs + quoteTable(s, table) + u" ("_qs +
                                          names.join(u", "_qs) + u") VALUES ("_qs + marks.join(u", "_qs) +
                                          u")"_qs;
            s.execute(sql, params);
            Row row;
            row.values.resize(size_t(columns_.size()));
            for (int i = 0; i < columns_.size() && i < int(buf.values.size()); ++i)
                row.values[size_t(i)] =
                    buf.values[size_t(i)].isUnassigned() ? rtl::Variant::Null() : buf.values[size_t(i)];
            if (firstColumn_) {
                if (auto *lite = dynamic_cast<ado::SqliteSession *>(&s)) {
                    // Must directly follow the INSERT, as another insert on the same session would
                    // change the answer. The reload then fetches defaults and numbers the engine
                    // filled in.
                    auto st = lite->prepareRaw(u"SELECT last_insert_rowid()"_qs);
                    if (st->next())
                        row.rowid = st->value(0).toLongLong();
                    // Later fetches skip this id; otherwise the row would appear both among the
                    // added rows and at its place in the order.
                    insertedRowids_.insert(row.rowid);
                    ReloadRow(row);
                }
            }
            // a new record stands after all others, without reading them first
            tail_.push_back(std::move(row));
            cursor_ = EofIndex() - 1;
            if (count_ >= 0)
                ++count_;
        } else {
            if (cursor_ < 0 || !Exists(cursor_))
                ado::raise(u"Either BOF or EOF is True, or the current record has been deleted."_qs,
                           ado::ADO_E_BOFEOF);
            Row &row = RowAt(cursor_);
            QStringList sets;
            QVariantList params;
            QSet<int> changed;
            for (int i = 0; i < columns_.size() && i < int(buf.values.size()); ++i) {
                if (columns_[i].autoIncrement || columns_[i].readOnly)
                    continue;
                const rtl::Variant &v = buf.values[size_t(i)];
                // Unchanged columns stay out of the UPDATE, so another user's change to them is
                // not written over.
                if (v == row.values[size_t(i)] && v.type() == row.values[size_t(i)].type())
                    continue;
                sets << s.quoteName(columns_[i].name) + u" = ?"_qs;
                params << ado::toQVariant(v);
                changed.insert(i);
            }
            // Leaves only the lambda: the bookmark is still set and the completion event still
            // runs.
            if (sets.isEmpty())
                return;
            QString where;
            // The SET values are in params already and the condition's follow, as the marks do in
            // the text.
            params << KeyWhere(row, where);
            if (firstColumn_ && editRowid_ == row.rowid && editRaw_.size() == columns_.size()) {
                // Not over another user's change since the edit began, of the key or of a
                // column this post changes (the client cursor's criteria): their change of
                // another column stays.
                if (!postKeysRead_) {
                    // Opening reads the key columns only for results without a row id, so here
                    // they are read at the first post and kept until the next open.
                    try {
                        for (const auto &ix : s.indexes(table))
                            if (ix.primaryKey)
                                keyColumns_ = ix.columns;
                    } catch (const EOleException &) {
                    }
                    postKeysRead_ = true;
                }
                // If Qty was 5 when the edit began and another user made it 7, a post changing Qty
                // finds no row and raises below; had they changed only Note, it goes through. IS
                // also matches null with null, and the binary collation makes a change of letter
                // case count.
                for (int i = 0; i < columns_.size(); ++i) {
                    if (!changed.contains(i) && !keyColumns_.contains(columns_[i].name, Qt::CaseInsensitive))
                        continue;
                    where += u" AND "_qs + s.quoteName(columns_[i].name) + u" IS ? COLLATE BINARY"_qs;
                    params << editRaw_[i];
                }
            }
            const qint64 n = s.execute(u"UPDATE "_qs + quoteTable(s, table) + u" SET "_qs +
                                           sets.join(u", "_qs) + u" WHERE "_qs + where,
                                       params);
            if (n == 0)
                ado::raise(u"Row cannot be located for updating. Some values may have been changed since it "
                           "was last read."_qs,
                           qint32(0x80040E38u));
            for (int i = 0; i < columns_.size() && i < int(buf.values.size()); ++i)
                row.values[size_t(i)] = buf.values[size_t(i)];
            if (!firstColumn_)
                row.rowid = 0; // the copy holds what it was: the row stays in memory
            // Picks up what the table really holds, such as values altered by a trigger. Without a
            // row id this does nothing and the posted values stay.
            ReloadRow(row);
            editRowid_ = 0;
            editRaw_.clear();
        }
    });
    // Set last because an insert has moved the cursor to the new row.
    buf.bookmark = bookmarkOf(cursor_);
    if (OnRecordChangeComplete)
        OnRecordChangeComplete(this, inserting ? erAddNew : erUpdate, 1, nullptr, status);
}

void TCustomADODataSet::InternalDelete()
{
    ado::Session &s = CheckSession();
    const QString table = UpdateTableName();
    if (table.isEmpty() || s.isReadOnly())
        ado::raise(u"Cannot update. Database or object is read-only."_qs, ado::E_FAIL_, ado::NativeReadOnly);
    if (cursor_ < 0 || !Exists(cursor_))
        ado::raise(u"Either BOF or EOF is True, or the current record has been deleted."_qs,
                   ado::ADO_E_BOFEOF);
    TEventStatus status = esOK;
    if (OnWillChangeRecord)
        OnWillChangeRecord(this, erDelete, 1, status);
    if (status == esCancel)
        ado::raise(u"Operation was cancelled."_qs, qint32(0x800A0D27u));
    // Loads the values if they were dropped; KeyWhere needs them when there is no row id.
    Row &row = RowAt(cursor_);
    connection_->Guard([&] {
        QString where;
        const QVariantList params = KeyWhere(row, where);
        const QString limit = firstColumn_ || !keyColumns_.isEmpty() ? QString() : QString();
        const qint64 n =
            s.execute(u"DELETE FROM "_qs + quoteTable(s, table) + u" WHERE "_qs + where + limit, params);
        if (n == 0)
            ado::raise(u"Row cannot be located for updating. Some values may have been changed since it was "
                       "last read."_qs,
                       qint32(0x80040E38u));
    });
    // Reached only when the DELETE found its row. The reference must not be used after the search
    // below, which may fetch and so move the rows.
    row.deleted = true;
    ++deletedCount_;
    if (count_ > 0)
        --count_;
    // the cursor goes to the next record, else to the previous one
    const int next = NextIndex(cursor_);
    if (next != EofIndex()) {
        cursor_ = next;
    } else {
        const int prior = PriorIndex(cursor_);
        cursor_ = prior >= 0 ? prior : EofIndex();
    }
    if (OnRecordChangeComplete)
        OnRecordChangeComplete(this, erDelete, 1, nullptr, status);
}

void TCustomADODataSet::InternalRefresh()
{
    if (memoryRows_)
        return;
    // re-read the rows read so far by their ids
    if (firstColumn_) {
        // Only rows with values in memory are read again; a dropped one comes fresh from the table
        // when RowAt needs it. A row that is gone keeps its old values, and results without a row
        // id are not re-read at all.
        for (auto &r : rows_)
            if (!r.deleted && !r.values.empty())
                ReloadRow(r);
        for (auto &r : back_)
            if (!r.deleted && !r.values.empty())
                ReloadRow(r);
        for (auto &r : tail_)
            if (!r.deleted)
                ReloadRow(r);
    }
}

void TCustomADODataSet::Requery()
{
    TEventStatus st = esOK;
    if (OnWillChangeRecordset)
        OnWillChangeRecordset(this, erRequery, st);
    // The full close and open builds the text, columns and keys anew. A closed dataset stays
    // closed and only the events run.
    if (Active()) {
        Close();
        Open();
    }
    if (OnRecordsetChangeComplete)
        OnRecordsetChangeComplete(this, erRequery, nullptr, st);
}

// ------------------------------------------------------------------------------ TADODataSet

QString TADODataSet::SelectText(QVariantList &params)
{
    QStringList names;
    // Parameters are made from the text only while the list is empty, so values already set are
    // kept.
    const QString sql = parameters_.ParseSQL(CommandText, parameters_.Count() == 0, &names);
    for (int i = 0; i < names.size(); ++i) {
        // A "?" takes the parameter at its marker's position and a named marker the one with that
        // name. A marker without a match is bound as null, so the values still line up with the
        // marks.
        TParameter *p = names[i].isEmpty() ? (i < parameters_.Count() ? &parameters_[i] : nullptr)
                                           : parameters_.FindParam(names[i]);
        params << (p ? ado::toQVariant(p->Value) : QVariant());
    }
    const QString order = OrderByClause();
    // The statement is wrapped because it may already have an ORDER BY of its own.
    return order.isEmpty() ? sql : u"SELECT * FROM ("_qs + sql + u") ORDER BY "_qs + order;
}

// -------------------------------------------------------------------------------- TADOTable

QString TADOTable::UpdateTableName() const
{
    // An empty name is how a read-only table refuses posts and deletes.
    return ReadOnly ? QString() : unbracketTable(tableName_);
}

void TADOTable::SetTableName(const QString &name)
{
    // The open result belongs to the old table, so it is closed first, and the index definitions
    // are marked to be read again.
    if (Active())
        Close();
    tableName_ = name;
    indexDefs_.SetUpdated(false);
}

void TADOTable::SetIndexName(const QString &name)
{
    if (name == indexName_)
        return;
    indexName_ = name;
    // IndexName and IndexFieldNames exclude each other: setting one clears the other, so the last
    // one set decides the order.
    indexFieldNames_.clear();
    if (Active())
        Requery();
}

void TADOTable::SetIndexFieldNames(const QString &names)
{
    if (names == indexFieldNames_)
        return;
    indexFieldNames_ = names;
    indexName_.clear();
    if (Active())
        Requery();
}

void TADOTable::GetIndexNames(QStringList &list)
{
    list.clear();
    indexDefs_.Update();
    for (int i = 0; i < indexDefs_.Count(); ++i)
        list << indexDefs_[i].Name;
}

// Besides the text it sets rowidTable_, the key order and the reversed text that the rest of the
// dataset reads on with, so calling it is not without effect.
QString TADOTable::SelectText(QVariantList &params)
{
    Q_UNUSED(params);
    if (tableName_.isEmpty())
        ado::raise(QString::fromLatin1(db::msg::NoTableName), ado::E_FAIL_);
    ado::Session &s = CheckSession();
    const QString table = unbracketTable(tableName_);
    // the embedded engine's tables carry a row id for finding rows again
    bool rowid = false;
    if (auto *lite = dynamic_cast<ado::SqliteSession *>(&s)) {
        lite->ensureLoaded(table);
        auto st = lite->prepareRaw(u"SELECT type FROM sqlite_master WHERE name = ? COLLATE NOCASE"_qs);
        st->bind(0, table);
        // The name may also belong to a view, which has no row id of its own; only an entry of
        // type "table" gets the extra column.
        rowid = st->next() && st->value(0).toString() == u"table"_qs;
    }
    rowidTable_ = rowid ? table : QString();
    QString sql = u"SELECT "_qs + (rowid ? u"rowid AS ["_qs + RowidColumn + u"], "_qs : QString()) +
                  u"* FROM "_qs + quoteTable(s, table);
    QStringList order = OrderByItems();
    // A Sort text goes before the index, which gives the order only when no sort is set.
    if (order.isEmpty() && (!indexName_.isEmpty() || !indexFieldNames_.isEmpty())) {
        QStringList cols;
        if (!indexFieldNames_.isEmpty()) {
            cols = indexFieldNames_.split(u';', Qt::SkipEmptyParts);
        } else {
            bool found = false;
            for (const auto &ix : s.indexes(table))
                if (ix.name.compare(indexName_, Qt::CaseInsensitive) == 0) {
                    cols = ix.columns;
                    found = true;
                }
            // An unknown index raises instead of quietly giving the rows unordered.
            if (!found)
                ado::raise(QString::fromLatin1(db::msg::IndexNotFound).arg(indexName_),
                           ado::ADO_E_ITEMNOTFOUND);
        }
        for (const QString &c : cols)
            order << s.quoteName(c.trimmed());
    }
    reverseText_.clear();
    keysetBase_.clear();
    keysetOrder_.clear();
    if (rowid) {
        // read on from a row by its place in the order, so that no statement stays open
        keysetBase_ = sql;
        // Takes the finished SQL items apart into plain name and direction: "[Name] DESC" gives
        // "Name" and true. ResolveKeyset compares with column names, so the brackets go and a
        // doubled "]]" becomes one.
        for (QString item : order) {
            bool desc = false;
            if (item.endsWith(u" DESC"_qs)) {
                desc = true;
                item.chop(5);
            } else if (item.endsWith(u" ASC"_qs)) {
                item.chop(4);
            }
            if (item.startsWith(u'[') && item.endsWith(u']'))
                item = item.mid(1, item.size() - 2).replace(u"]]"_qs, u"]"_qs);
            keysetOrder_.append({item, desc});
        }
        // the row id settles ties, so that the order read backwards is exactly the reverse
        QStringList reverse;
        // Turns each direction round: "[A] DESC, [B]" becomes "[A], [B] DESC", and the row id is
        // added descending.
        for (const QString &item : order) {
            if (item.endsWith(u" DESC"_qs))
                reverse << item.chopped(5);
            else if (item.endsWith(u" ASC"_qs))
                reverse << item.chopped(4) + u" DESC"_qs;
            else
                reverse << item + u" DESC"_qs;
        }
        // Added after keysetOrder_ was filled, since ResolveKeyset puts the row id at the end of
        // the key itself.
        order << u"rowid"_qs;
        reverse << u"rowid DESC"_qs;
        reverseText_ = sql + u" ORDER BY "_qs + reverse.join(u", "_qs);
    }
    if (!order.isEmpty())
        sql += u" ORDER BY "_qs + order.join(u", "_qs);
    return sql;
}

// -------------------------------------------------------------------------------- TADOQuery

QString TADOQuery::PreparedText(QVariantList &params)
{
    // With ParamCheck off the text goes to the engine as written, colons included, and no values
    // are gathered.
    if (!ParamCheck)
        return SQLText();
    // parameters that were cleared are made again from the text
    const bool create = parameters_.Count() == 0;
    // The parse is kept until the text changes or the parameters are cleared, so repeated runs
    // only gather the current values.
    if (create || SQL != parsedFrom_) {
        parsedSql_ = parameters_.ParseSQL(SQLText(), create, &parsedNames_);
        parsedFrom_ = SQL;
    }
    const QStringList &names = parsedNames_;
    const QString &sql = parsedSql_;
    for (int i = 0; i < names.size(); ++i) {
        TParameter *p = names[i].isEmpty() ? (i < parameters_.Count() ? &parameters_[i] : nullptr)
                                           : parameters_.FindParam(names[i]);
        params << (p ? ado::toQVariant(p->Value) : QVariant());
    }
    return sql;
}

void TADOQuery::RefreshParameters()
{
    // Rebuilds the list from the text; ParseSQL carries over the parameters whose names still
    // occur.
    parameters_.ParseSQL(SQLText(), true);
}

QString TADOQuery::SelectText(QVariantList &params)
{
    const QString sql = PreparedText(params);
    const QString order = OrderByClause();
    return order.isEmpty() ? sql : u"SELECT * FROM ("_qs + sql + u") ORDER BY "_qs + order;
}

QString TADOQuery::UpdateTableName() const
{
    // a result from one table can be changed
    return resultTable_;
}

int TADOQuery::ExecSQL()
{
    ado::Session &s = CheckSession();
    return Connection()->Guard([&] {
        QVariantList params;
        const QString sql = PreparedText(params);
        // a prepared statement is kept for the next execution of the same text
        std::unique_ptr<ado::Statement> once;
        ado::Statement *st = nullptr;
        // The kept statement serves only while Prepared is set and the text is the same; otherwise
        // one is prepared for this run.
        if (Prepared && prepared_ && preparedSql_ == sql) {
            st = prepared_.get();
        } else {
            once = s.prepare(sql);
            st = once.get();
        }
        // Without this, a marker that gets no value now would keep the one from the run before.
        st->clearBindings();
        for (int i = 0; i < params.size() && i < st->paramCount(); ++i)
            st->bind(i, params[i]);
        st->execute();
        rowsAffected_ = int(st->rowsAffected());
        // Reached only if the run raised nothing, so a failing statement is not kept. Without
        // Prepared the statement ends with this call.
        if (Prepared && once) {
            prepared_ = std::move(once);
            preparedSql_ = sql;
        }
        return rowsAffected_;
    });
}

// Gives the kept statement for the current text, prepared again only when the text differs. No
// values are bound here, so the caller has to bind them.
ado::Statement &TADOQuery::BoundStatement(ado::Session &s)
{
    if (!ParamCheck) {
        const QString sql = SQLText();
        if (!prepared_ || preparedSql_ != sql) {
            prepared_ = s.prepare(sql);
            preparedSql_ = sql;
        }
        return *prepared_;
    }
    if (parameters_.Count() == 0 || SQL != parsedFrom_) {
        parsedSql_ = parameters_.ParseSQL(SQLText(), parameters_.Count() == 0, &parsedNames_);
        parsedFrom_ = SQL;
    }
    if (!prepared_ || preparedSql_ != parsedSql_) {
        // Let go first, so that if preparing raises, no statement for the old text is left and the
        // next call tries again.
        prepared_.reset();
        prepared_ = s.prepare(parsedSql_);
        preparedSql_ = parsedSql_;
    }
    return *prepared_;
}

void TADOQuery::ReleaseStatements()
{
    TCustomADODataSet::ReleaseStatements();
    // The base class does not know this statement, so it is released here, and its text is cleared
    // along with it.
    prepared_.reset();
    preparedSql_.clear();
}
