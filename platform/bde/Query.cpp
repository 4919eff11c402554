#include "platform/bde/Query.h"

#include "platform/bde/Session.h"
#include "platform/bde/sql/LocalSqlEngine.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QtEndian>

#include <limits>

namespace bde
{

using namespace db;

namespace
{

// The size of a VARCHAR(n) column, 0 for others.
int sizeOfDecl(const QString &decl)
{
    if (!decl.startsWith(QLatin1String("VARCHAR(")))
        return 0;
    return decl.mid(8, decl.size() - 9).toInt();
}

TFieldType typeOfDecl(const QString &decl)
{
    if (decl.startsWith(QLatin1String("VARCHAR")))
        return ftString;
    if (decl == QLatin1String("INTEGER"))
        return ftInteger;
    if (decl == QLatin1String("AUTOINC INTEGER"))
        return ftAutoInc;
    if (decl == QLatin1String("FLOAT") || decl == QLatin1String("NUMERIC"))
        return ftFloat;
    if (decl == QLatin1String("BOOLEAN"))
        return ftBoolean;
    if (decl == QLatin1String("DATE"))
        return ftDate;
    if (decl == QLatin1String("TIME"))
        return ftTime;
    if (decl == QLatin1String("TIMESTAMP"))
        return ftDateTime;
    if (decl == QLatin1String("MEMO TEXT"))
        return ftMemo;
    if (decl == QLatin1String("BLOB"))
        return ftBlob;
    return ftUnknown;
}

TFieldType typeOfValue(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::LongLong:
        return (v.toLongLong() >= INT_MIN && v.toLongLong() <= INT_MAX) ? ftInteger : ftLargeint;
    case QMetaType::Double:
        return ftFloat;
    case QMetaType::QByteArray:
        return ftBlob;
    default:
        return ftString;
    }
}

FieldKind kindOfType(TFieldType t)
{
    switch (t) {
    case ftString:
        return FieldKind::String;
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftLargeint:
        return FieldKind::Integer;
    case ftAutoInc:
        return FieldKind::AutoInc;
    case ftFloat:
    case ftCurrency:
    case ftBCD:
        return FieldKind::Float;
    case ftBoolean:
        return FieldKind::Boolean;
    case ftDate:
        return FieldKind::Date;
    case ftTime:
        return FieldKind::Time;
    case ftDateTime:
        return FieldKind::DateTime;
    case ftMemo:
    case ftFmtMemo:
        return FieldKind::Memo;
    case ftBlob:
    case ftGraphic:
        return FieldKind::Blob;
    default:
        return FieldKind::String;
    }
}

// A parameter value as the engine binds it.
QVariant paramValue(const Variant &v)
{
    switch (v.type()) {
    case rtl::VarType::Unassigned:
    case rtl::VarType::Null:
        return QVariant();
    case rtl::VarType::Integer:
    case rtl::VarType::Int64:
        return QVariant(qint64(v.toInt64()));
    case rtl::VarType::Double:
    case rtl::VarType::Currency:
        return v.toDouble();
    case rtl::VarType::Bool:
        return v.toBool();
    case rtl::VarType::Date: {
        const QDateTime dt = v.toDateTime();
        return dt.time() == QTime(0, 0) ? QVariant(dt.date()) : QVariant(dt);
    }
    case rtl::VarType::Bytes:
        return v.toBytes();
    case rtl::VarType::String:
        return v.toString();
    }
    return v.toString();
}

} // namespace

TQuery::TQuery() = default;

TQuery::~TQuery()
{
    try {
        if (Active())
            Close();
    } catch (...) {
    }
    jump_.reset();
    back_.reset();
    stmt_.reset();
}

void TQuery::SetDatabaseName(const QString &name)
{
    CheckInactive();
    if (name == databaseName_)
        return;
    UnPrepare();
    databaseName_ = name;
}

void TQuery::SetSQL(const QStringList &lines)
{
    if (Active())
        Close();
    UnPrepare();
    sql_ = lines;
    if (paramCheck_) {
        TParams fresh;
        fresh.ParseSQL(SQLText(), true);
        fresh.AssignValues(params_);
        params_ = fresh;
    }
}

void TQuery::SetSQLText(const QString &text)
{
    SetSQL(text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n')));
}

void TQuery::SQLAdd(const QString &line)
{
    QStringList l = sql_;
    l << line;
    SetSQL(l);
}

void TQuery::SQLClear()
{
    SetSQL({});
}

void TQuery::SetRequestLive(bool v)
{
    CheckInactive();
    if (v != requestLive_)
        UnPrepare();
    requestLive_ = v;
}

sql::LocalSqlEngine &TQuery::Engine()
{
    const QString folder = Session().ResolveDirectory(databaseName_);
    if (!engine_ || folder != engineFolder_) {
        rowStmt_.reset();
        back_.reset();
        backState_ = 0;
        stmt_.reset();
        const QString ext = Session().DefaultDriverOf(databaseName_) == QLatin1String("DBASE")
                                ? QStringLiteral("dbf")
                                : QStringLiteral("db");
        engine_ = std::make_unique<sql::LocalSqlEngine>(folder.isEmpty() ? QStringLiteral(".") : folder, ext);
        engineFolder_ = folder;
    }
    return *engine_;
}

sql::LocalSqlQuery &TQuery::Statement(bool forOpen)
{
    sql::LocalSqlEngine &engine = Engine();
    const bool wantLive = forOpen && requestLive_;
    if (stmt_ && stmtLive_ == wantLive)
        return *stmt_;
    rowStmt_.reset();
    jump_.reset();
    back_.reset();
    backState_ = 0;
    stmt_.reset();
    if (SQLText().trimmed().isEmpty())
        DatabaseError(QStringLiteral("No SQL statement available"), Name);
    const QString text = paramCheck_ ? TParams().ParseSQL(SQLText(), false) : SQLText();
    stmtLive_ = wantLive;
    liveTable_.clear();
    if (wantLive) {
        if (const auto live = engine.liveSelect(text)) {
            liveTable_ = live->table;
            stmt_ = engine.prepare(live->sql);
            stmtText_ = live->sql;
            return *stmt_;
        }
    }
    stmt_ = engine.prepare(text);
    stmtText_ = text;
    return *stmt_;
}

void TQuery::Prepare()
{
    Statement(requestLive_);
    explicitPrepared_ = true;
}

void TQuery::UnPrepare()
{
    explicitPrepared_ = false;
    Release();
}

// Lets the tables go: the statement and the engine's virtual tables (their files' locks).
void TQuery::Release()
{
    rowStmt_.reset();
    jump_.reset();
    back_.reset();
    backState_ = 0;
    stmt_.reset();
    liveTable_.clear();
    if (engine_)
        engine_->detachAll();
}

void TQuery::BindParams()
{
    BindParams(*stmt_);
}

void TQuery::BindParams(sql::LocalSqlQuery &q)
{
    q.clearBindings();
    TDataSet *master = dataSource_ ? dataSource_->DataSet() : nullptr;
    if (master && !master->Active())
        master = nullptr;
    const int n = std::min(params_.Count(), q.paramCount());
    for (int i = 0; i < n; ++i) {
        Variant v = params_[i].Value();
        if (master && v.isEmpty())
            if (TField *f = master->FindField(params_[i].Name))
                v = f->Value();
        q.bind(i, paramValue(v));
    }
}

std::unique_ptr<sql::LocalSqlQuery> TQuery::Wrapped(const QString &wrapper)
{
    if (live_ || !stmt_ || stmtText_.isEmpty())
        return nullptr;
    QString text = stmtText_.trimmed();
    while (text.endsWith(QLatin1Char(';')))
        text = text.chopped(1).trimmed();
    try {
        // on a line of its own, so that a comment at the end of the text stays one
        auto q = Engine().prepare(wrapper.arg(text + QLatin1Char('\n')));
        if (q->paramCount() != stmt_->paramCount() || !q->returnsRows())
            return nullptr;
        BindParams(*q);
        return q;
    } catch (const std::exception &) {
        return nullptr;
    }
}

void TQuery::ExecSQL()
{
    CheckInactive();
    sql::LocalSqlQuery &q = Statement(false);
    BindParams();
    rowsAffected_ = q.execute();
    if (!explicitPrepared_)
        Release();
}

void TQuery::InternalOpen()
{
    sql::LocalSqlQuery &q = Statement(true);
    if (!q.returnsRows())
        throw EDBEngineError(sql::SQLERROR, QStringLiteral("The statement does not give a result set"),
                             engineFolder_);
    live_ = !liveTable_.isEmpty();
    StartRows();
    const int first = live_ ? LiveColumns : 0;
    fieldDefs_.Clear();
    for (size_t i = 0; i < columnNames_.size(); ++i) {
        int size = 0;
        if (columnTypes_[i] == ftString) {
            // a table field's own size; an expression's text is as long as the first rows need
            size = sizeOfDecl(q.columnType(int(i) + first));
            if (size <= 0) {
                size = 255;
                for (qint64 r = 0; r < known_; ++r)
                    if (const Row *row = RowAt(r))
                        size = std::max<int>(size, int(rtl::VarToStr(row->values[i]).size())); // Null reads as ""
            }
        }
        fieldDefs_.Add(columnNames_[i], columnTypes_[i], size);
    }
    rowsAffected_ = 0;
    pos_ = -1;
    open_ = true;
}

void TQuery::StartRows()
{
    // The first rows give the types of expression columns and the width of their texts.
    constexpr int FirstRows = 256;
    jump_.reset();
    ResetTail();
    changed_ = false;
    sql::LocalSqlQuery &q = *stmt_;
    q.reset();
    BindParams();
    rows_.clear();
    all_ = false;
    cache_.clear();
    keys_.clear();
    written_.clear();
    known_ = 0;
    stepped_ = 0;
    countKnown_ = false;
    stmtDone_ = false;
    const int first = live_ ? LiveColumns : 0;
    const int n = q.columnCount();
    std::vector<QList<QVariant>> raw;
    std::vector<qint64> recNos;
    std::vector<bool> deleted;
    while (int(raw.size()) < FirstRows) {
        if (!q.next()) {
            stmtDone_ = true;
            break;
        }
        QList<QVariant> row;
        row.reserve(n - first);
        for (int i = first; i < n; ++i)
            row << q.value(i);
        raw.push_back(std::move(row));
        recNos.push_back(first ? q.value(0).toLongLong() : 0);
        deleted.push_back(first ? q.value(1).toBool() : false);
    }
    columnNames_.clear();
    columnTypes_.clear();
    for (int i = first; i < n; ++i) {
        QString name = q.columnName(i);
        for (int k = 1; std::find(columnNames_.begin(), columnNames_.end(), name) != columnNames_.end(); ++k)
            name = q.columnName(i) + QStringLiteral("_%1").arg(k);
        columnNames_.push_back(name);
        TFieldType t = typeOfDecl(q.columnType(i));
        if (t == ftUnknown) {
            t = ftString;
            for (const auto &r : raw)
                if (r[i - first].isValid()) {
                    t = typeOfValue(r[i - first]);
                    break;
                }
        }
        columnTypes_.push_back(t);
    }
    for (size_t r = 0; r < raw.size(); ++r) {
        Row row;
        row.id = nextRowId_++;
        row.recNo = recNos[r];
        row.deleted = deleted[r];
        row.values.reserve(columnTypes_.size());
        for (size_t i = 0; i < columnTypes_.size(); ++i)
            row.values.push_back(ToVariant(raw[r][int(i)], columnTypes_[i]));
        if (live_)
            keys_.push_back(row.recNo);
        cache_.put(live_ ? row.recNo : known_, std::move(row));
        ++known_;
    }
    stepped_ = known_;
    countKnown_ = stmtDone_;
}

bool TQuery::StepRow(Row &row, bool convert)
{
    sql::LocalSqlQuery &q = Stepping();
    if (stmtDone_ || !q.next()) {
        stmtDone_ = true;
        return false;
    }
    ++stepped_;
    ReadColumns(q, row, convert);
    return true;
}

void TQuery::ReadColumns(sql::LocalSqlQuery &q, Row &row, bool convert)
{
    const int first = live_ ? LiveColumns : 0;
    row.id = nextRowId_++;
    row.recNo = first ? q.value(0).toLongLong() : 0;
    row.deleted = first ? q.value(1).toBool() : false;
    row.values.clear();
    if (convert) {
        row.values.reserve(columnTypes_.size());
        for (size_t i = 0; i < columnTypes_.size(); ++i)
            row.values.push_back(ToVariant(q.value(int(i) + first), columnTypes_[i]));
    }
}

void TQuery::InternalLast()
{
    if (!all_ && !changed_ && BackwardReadable()) {
        pos_ = TailBase + 1; // past the last row, which the backward read gives first
        return;
    }
    pos_ = Count();
}

bool TQuery::BackwardReadable()
{
    if (backState_)
        return backState_ > 0;
    backState_ = -1;
    if (!stmt_ || stmtText_.isEmpty())
        return false;
    QString text = stmtText_.trimmed();
    while (text.endsWith(QLatin1Char(';')))
        text = text.chopped(1).trimmed();
    static const QRegularExpression ordered(QStringLiteral("\\b(ORDER|LIMIT|OFFSET)\\b"));
    if (sql::sqlKeywordsOnly(text).contains(ordered))
        return false;
    try {
        if (!live_ && !Engine().liveSelect(text))
            return false; // not the rows of one table
        // The module's plan: a scan or a record-number range gives the rows in record order (an
        // index would give them in key order), and the reversed statement reads backwards.
        static const QRegularExpression planIndex(QStringLiteral("VIRTUAL TABLE INDEX (\\d+):"));
        constexpr int KeyPlan = 31, Backward = 1024;
        auto planOf = [&](const QString &sql) {
            auto plan = Engine().prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + sql);
            int idxNum = -1, steps = 0;
            while (plan->next()) {
                ++steps;
                const auto m = planIndex.match(plan->value(3).toString());
                idxNum = m.hasMatch() ? m.captured(1).toInt() : -1;
            }
            return steps == 1 ? idxNum : -1;
        };
        const int forward = planOf(text);
        if (forward < 0 || (forward & (KeyPlan | Backward)))
            return false;
        // on a line of its own, so that a comment at the end of the text stays one
        const QString reversed = text + QStringLiteral("\nORDER BY _rowid_ DESC");
        const int backward = planOf(reversed);
        if (backward < 0 || (backward & KeyPlan) || !(backward & Backward))
            return false;
        auto q = Engine().prepare(reversed);
        if (q->paramCount() != stmt_->paramCount() || q->columnCount() != stmt_->columnCount())
            return false;
        back_ = std::move(q);
    } catch (const std::exception &) {
        return false;
    }
    backState_ = 1;
    backStepped_ = 0;
    backDone_ = false;
    back_->reset();
    BindParams(*back_);
    return true;
}

const TQuery::Row *TQuery::TailRow(qint64 t)
{
    if (t < 0 || backState_ <= 0 || all_)
        return nullptr;
    if (const Row *r = tail_.find(t))
        return r;
    if (t < backStepped_) {
        back_->reset();
        BindParams(*back_);
        backStepped_ = 0;
        backDone_ = false;
    }
    const qint64 keepFrom = std::max<qint64>(0, t - CacheRows / 2);
    while (backStepped_ <= t) {
        if (backDone_ || !back_->next()) {
            backDone_ = true;
            return nullptr;
        }
        const qint64 at = backStepped_++;
        if (at < keepFrom)
            continue;
        Row row;
        ReadColumns(*back_, row, true);
        tail_.put(at, std::move(row));
    }
    return tail_.find(t);
}

qint64 TQuery::Resolve(qint64 index) const
{
    if (!IsTail(index))
        return index;
    const qint64 n = all_ ? qint64(rows_.size()) : countKnown_ ? known_ : -1;
    return n < 0 ? index : n - 1 - (TailBase - index);
}

const TQuery::Row *TQuery::RowOf(qint64 index)
{
    if (IsTail(index)) {
        if (const Row *r = TailRow(TailBase - index))
            return r;
        if (!all_)
            Count();
        index = Resolve(index);
        if (IsTail(index))
            return nullptr;
    }
    return RowAt(index);
}

void TQuery::Settle()
{
    if (IsTail(pos_)) {
        Count();
        pos_ = Resolve(pos_);
    }
    tail_.clear();
    if (back_) {
        back_->reset();
        backStepped_ = 0;
        backDone_ = false;
    }
}

void TQuery::ResetTail()
{
    tail_.clear();
    backStepped_ = 0;
    backDone_ = false;
    if (back_) {
        back_->reset();
        BindParams(*back_);
    }
}

bool TQuery::Fetch(qint64 index)
{
    if (index < 0)
        return false;
    if (all_)
        return index < qint64(rows_.size());
    if (live_) {
        while (index >= known_ && !countKnown_) {
            Row row;
            if (!StepRow(row, true)) {
                countKnown_ = true;
                break;
            }
            if (written_.count(row.recNo))
                continue; // written through this result and already in it
            keys_.push_back(row.recNo);
            cache_.put(row.recNo, std::move(row));
            ++known_;
        }
        return index < known_;
    }
    if (index < known_)
        return true;
    if (countKnown_ || (stepped_ < known_ && !Advance(known_, known_)))
        return false;
    while (index >= known_) {
        Row row;
        if (!StepRow(row, true)) {
            countKnown_ = true;
            break;
        }
        cache_.put(known_++, std::move(row));
    }
    return index < known_;
}

bool TQuery::Advance(qint64 to, qint64 keepFrom)
{
    if (to < stepped_)
        RestartStatement();
    if (!live_ && !all_ && keepFrom - stepped_ > CacheRows) {
        // far ahead: the engine skips the rows before without making them
        if (auto q = Wrapped(QStringLiteral("SELECT * FROM (%1) LIMIT -1 OFFSET ") + QString::number(keepFrom))) {
            jump_ = std::move(q);
            stepped_ = keepFrom;
            stmtDone_ = false;
        }
    }
    while (stepped_ < to) {
        const qint64 at = stepped_;
        Row row;
        if (!StepRow(row, at >= keepFrom))
            return false; // the result changed under us
        if (at >= keepFrom)
            cache_.put(at, std::move(row));
    }
    return true;
}

const TQuery::Row *TQuery::RowAt(qint64 index)
{
    if (index < 0)
        return nullptr;
    if (all_)
        return index < qint64(rows_.size()) ? &rows_[size_t(index)] : nullptr;
    if (!Fetch(index))
        return nullptr;
    if (live_) {
        const qint64 recNo = keys_[size_t(index)];
        if (const Row *r = cache_.find(recNo))
            return r;
        return &cache_.put(recNo, ReadRow(recNo));
    }
    if (const Row *r = cache_.find(index))
        return r;
    // Run the statement again up to the row, keeping the rows before it for a backward move.
    if (index < stepped_)
        RestartStatement();
    if (!Advance(index + 1, std::max<qint64>(0, index - CacheRows / 2)))
        return nullptr;
    return cache_.find(index);
}

void TQuery::RestartStatement()
{
    jump_.reset();
    stmt_->reset();
    BindParams();
    stepped_ = 0;
    stmtDone_ = false;
}

qint64 TQuery::Count()
{
    if (!open_)
        return 0;
    if (all_)
        return qint64(rows_.size());
    if (!countKnown_ && !live_) {
        // counted by the engine, without making every row
        if (auto q = Wrapped(QStringLiteral("SELECT COUNT(*) FROM (%1)"))) {
            const qint64 n = q->next() ? q->value(0).toLongLong() : -1;
            if (n >= known_) {
                known_ = n;
                countKnown_ = true;
            }
        }
    }
    if (!countKnown_)
        Fetch(std::numeric_limits<qint64>::max() - 1);
    return known_;
}

void TQuery::Materialise()
{
    if (all_)
        return;
    Settle();
    const qint64 n = Count();
    std::vector<Row> rows;
    rows.reserve(size_t(n));
    for (qint64 i = 0; i < n; ++i) {
        const Row *r = RowAt(i);
        if (!r)
            break;
        rows.push_back(*r);
    }
    rows_ = std::move(rows);
    cache_.clear();
    keys_.clear();
    all_ = true;
}

bool TQuery::Paradox()
{
    return QFileInfo(Engine().tableFile(liveTable_)).suffix().compare(QLatin1String("db"), Qt::CaseInsensitive) ==
           0;
}

const TQuery::Row *TQuery::RowCache::find(qint64 key)
{
    const auto it = index_.find(key);
    if (it == index_.end())
        return nullptr;
    order_.splice(order_.end(), order_, it->second);
    return &it->second->second;
}

const TQuery::Row &TQuery::RowCache::put(qint64 key, Row row)
{
    erase(key);
    order_.emplace_back(key, std::move(row));
    index_[key] = std::prev(order_.end());
    if (order_.size() > size_t(CacheRows)) {
        index_.erase(order_.front().first);
        order_.pop_front();
    }
    return order_.back().second;
}

void TQuery::RowCache::erase(qint64 key)
{
    const auto it = index_.find(key);
    if (it == index_.end())
        return;
    order_.erase(it->second);
    index_.erase(it);
}

void TQuery::RowCache::clear()
{
    order_.clear();
    index_.clear();
}

void TQuery::InternalClose()
{
    if (showDeleted_ && engine_)
        engine_->setShowDeleted(false);
    pending_.clear();
    showDeleted_ = false;
    jump_.reset();
    std::vector<Row>().swap(rows_);
    cache_.clear();
    std::vector<qint64>().swap(keys_);
    written_.clear();
    all_ = false;
    known_ = stepped_ = 0;
    countKnown_ = stmtDone_ = false;
    ResetTail();
    changed_ = false;
    open_ = false;
    live_ = false;
    pos_ = -1;
    if (!explicitPrepared_)
        Release();
}

void TQuery::InternalInitFieldDefs()
{
    if (open_)
        return;
    fieldDefs_.Clear();
    sql::LocalSqlQuery &q = Statement(true);
    const int first = liveTable_.isEmpty() ? 0 : LiveColumns;
    for (int i = first; i < q.columnCount(); ++i) {
        const TFieldType t = typeOfDecl(q.columnType(i));
        fieldDefs_.Add(q.columnName(i), t == ftUnknown ? ftString : t,
                       t == ftUnknown || t == ftString ? 255 : 0);
    }
}

TBookmark TQuery::MakeBookmark(qint64 index)
{
    QByteArray b(8, Qt::Uninitialized);
    qToBigEndian<qint64>(index, b.data());
    return b;
}

qint64 TQuery::BookmarkIndex(const TBookmark &b)
{
    return b.size() == 8 ? qFromBigEndian<qint64>(b.constData()) : -1;
}

void TQuery::Fill(TRecordBuffer &buf, qint64 index, const Row &row)
{
    const qint64 at = Resolve(index);
    buf.recNo = IsTail(at) ? 0 : at + 1; // RecNo counts a tail row's place when asked
    buf.bookmark = MakeBookmark(index);
    buf.deleted = row.deleted;
    buf.flag = bfCurrent;
}

TGetResult TQuery::GetRecord(TRecordBuffer &buf, TGetMode mode)
{
    const Row *row = nullptr;
    if (IsTail(pos_) && backState_ > 0 && !all_) {
        const qint64 t = TailBase - pos_;
        switch (mode) {
        case gmNext:
            if (t <= 0 || !(row = TailRow(t - 1))) {
                pos_ = TailBase + 1;
                return grEOF;
            }
            ++pos_;
            break;
        case gmPrior:
            row = TailRow(t + 1);
            if (!row) {
                pos_ = -1;
                return grBOF;
            }
            --pos_;
            break;
        case gmCurrent:
            row = TailRow(t);
            if (!row)
                return grError;
            break;
        }
        Fill(buf, pos_, *row);
        return grOK;
    }
    pos_ = Resolve(pos_);
    if (IsTail(pos_)) {
        Count();
        pos_ = Resolve(pos_);
    }
    switch (mode) {
    case gmNext:
        row = RowAt(pos_ + 1);
        if (!row) {
            pos_ = known_;
            return grEOF;
        }
        ++pos_;
        break;
    case gmPrior:
        if (pos_ - 1 < 0) {
            pos_ = -1;
            return grBOF;
        }
        if (!Fetch(pos_ - 1))
            pos_ = known_;
        row = RowAt(pos_ - 1);
        if (!row) {
            pos_ = -1;
            return grBOF;
        }
        --pos_;
        break;
    case gmCurrent:
        row = RowAt(pos_);
        if (!row)
            return grError;
        break;
    }
    Fill(buf, pos_, *row);
    return grOK;
}

void TQuery::InternalGotoBookmark(const TBookmark &bookmark)
{
    qint64 i = BookmarkIndex(bookmark);
    if (IsTail(i)) {
        if (TailRow(TailBase - i)) {
            pos_ = i;
            return;
        }
        if (!all_)
            Count();
        i = Resolve(i);
    }
    if (!Fetch(i))
        DatabaseError(QString::fromLatin1(msg::BookmarkNotFound), Name);
    pos_ = i;
}

Variant TQuery::GetFieldData(const TField &field, const TRecordBuffer &buf) const
{
    const Row *row = const_cast<TQuery *>(this)->RowOf(BookmarkIndex(buf.bookmark));
    const int f = field.FieldNo() - 1;
    if (!row || f < 0 || f >= int(row->values.size()))
        return Variant::Null();
    return row->values[size_t(f)];
}

TQuery::Row TQuery::ReadRow(qint64 recNo)
{
    if (!rowStmt_) {
        // the same columns as the result, for one record
        QStringList cols;
        for (size_t i = 0; i < columnNames_.size(); ++i) {
            QString f = stmt_->columnField(int(i) + LiveColumns);
            f.replace(QLatin1Char('"'), QLatin1String("\"\""));
            cols << QLatin1Char('"') + f + QLatin1Char('"');
        }
        QString table = liveTable_;
        table.replace(QLatin1Char('"'), QLatin1String("\"\""));
        rowStmt_ = Engine().prepare(QStringLiteral("SELECT _rowid_, %1 FROM \"%2\" WHERE _rowid_ = ?")
                                        .arg(cols.join(QLatin1String(", ")), table));
    }
    rowStmt_->reset();
    rowStmt_->bind(0, recNo);
    const bool found = rowStmt_->next();
    Row row;
    row.id = nextRowId_++;
    row.recNo = recNo;
    row.values.reserve(columnTypes_.size());
    for (size_t i = 0; i < columnTypes_.size(); ++i)
        row.values.push_back(found ? ToVariant(rowStmt_->value(int(i) + 1), columnTypes_[i]) : Variant::Null());
    rowStmt_->reset();
    return row;
}

void TQuery::InternalPost(TRecordBuffer &buf, bool inserting, bool append)
{
    (void)append;
    Settle();
    if (cachedUpdates_) {
        Materialise();
        std::vector<Variant> values(columnNames_.size(), Variant::Null());
        if (!inserting)
            values = rows_[size_t(pos_)].values;
        for (size_t i = 0; i < values.size() && i < buf.values.size(); ++i)
            if (i >= buf.assigned.size() || buf.assigned[i] || inserting)
                values[i] = buf.values[i];
        if (inserting) {
            Row row;
            row.id = nextRowId_++;
            row.values = values;
            pending_.push_back(
                {ukInsert, row.id, 0, std::vector<Variant>(values.size(), Variant::Null()), values});
            rows_.push_back(std::move(row));
            pos_ = qint64(rows_.size()) - 1;
        } else {
            Row &row = rows_[size_t(pos_)];
            auto it = std::find_if(pending_.begin(), pending_.end(),
                                   [&](const Pending &p) { return p.rowId == row.id && p.kind != ukDelete; });
            if (it != pending_.end())
                it->newValues = values;
            else
                pending_.push_back({ukModify, row.id, row.recNo, row.values, values});
            row.values = values;
        }
        return;
    }
    if (!live_)
        DatabaseError(QString::fromLatin1(msg::DataSetReadOnly), Name);
    changed_ = true;
    QVariantMap values;
    for (size_t i = 0; i < columnNames_.size() && i < buf.values.size(); ++i) {
        if (i < buf.assigned.size() && !buf.assigned[i])
            continue;
        const QString field = stmt_->columnField(int(i) + LiveColumns);
        values.insert(field, ToDriverValue(buf.values[i], kindOfType(columnTypes_[i])));
    }
    const bool paradox = Paradox();
    std::vector<Variant> posted;
    if (paradox && !inserting)
        if (const Row *r = RowAt(pos_))
            posted = r->values;
    qint64 recNo;
    if (inserting) {
        Count(); // the new row goes after the last one
        recNo = Engine().insertRow(liveTable_, values);
    } else {
        recNo = keys_[size_t(pos_)];
        Engine().updateRow(liveTable_, recNo, values);
    }
    if (paradox) {
        // the record numbers of a Paradox table follow the key order: read the result again and
        // stand on the row just written
        for (size_t i = 0; i < columnNames_.size() && i < buf.values.size(); ++i) {
            if (posted.size() <= i)
                posted.push_back(Variant::Null());
            if (i >= buf.assigned.size() || buf.assigned[i])
                posted[i] = buf.values[i];
        }
        const qint64 was = pos_;
        StartRows();
        pos_ = -1;
        for (qint64 r = 0; const Row *row = RowAt(r); ++r) {
            bool same = true;
            for (size_t i = 0; same && i < posted.size() && i < row->values.size(); ++i)
                same = rtl::VarToStr(row->values[i]) == rtl::VarToStr(posted[i]);
            if (same) {
                pos_ = r;
                break;
            }
        }
        if (pos_ < 0)
            pos_ = Fetch(was) ? was : std::max<qint64>(0, Count() - 1);
        return;
    }
    if (!countKnown_)
        written_.insert(recNo); // an index order may bring it again
    cache_.erase(recNo);
    if (inserting) {
        keys_.push_back(recNo);
        pos_ = known_++;
    }
    RowAt(pos_);
}

void TQuery::InternalDelete()
{
    Settle();
    if (cachedUpdates_) {
        Materialise();
        if (pos_ < 0 || pos_ >= qint64(rows_.size()))
            return;
        const Row &row = rows_[size_t(pos_)];
        auto it = std::find_if(pending_.begin(), pending_.end(),
                               [&](const Pending &p) { return p.rowId == row.id && p.kind == ukInsert; });
        if (it != pending_.end()) {
            pending_.erase(it); // never written: nothing to delete
        } else {
            std::vector<Variant> old = row.values;
            auto mod = std::find_if(pending_.begin(), pending_.end(), [&](const Pending &p) {
                return p.rowId == row.id && p.kind == ukModify;
            });
            if (mod != pending_.end()) {
                old = mod->oldValues;
                pending_.erase(mod);
            }
            pending_.push_back({ukDelete, row.id, row.recNo, old, {}});
        }
        rows_.erase(rows_.begin() + pos_);
        if (pos_ >= qint64(rows_.size()))
            pos_ = qint64(rows_.size()) - 1;
        return;
    }
    if (!live_)
        DatabaseError(QString::fromLatin1(msg::DataSetReadOnly), Name);
    if (!Fetch(pos_))
        return;
    changed_ = true;
    const qint64 recNo = keys_[size_t(pos_)];
    Engine().deleteRow(liveTable_, recNo);
    if (Paradox()) {
        StartRows();
    } else {
        keys_.erase(keys_.begin() + pos_);
        --known_;
        cache_.erase(recNo);
    }
    if (!Fetch(pos_))
        pos_ = known_ - 1;
}

bool TQuery::GetCanModify() const
{
    return open_ && (live_ || cachedUpdates_);
}

QStringList &TUpdateSQL::SQL(TUpdateKind kind)
{
    switch (kind) {
    case ukInsert:
        return InsertSQL;
    case ukDelete:
        return DeleteSQL;
    default:
        return ModifySQL;
    }
}

void TQuery::SetCachedUpdates(bool v)
{
    if (v == cachedUpdates_)
        return;
    if (!v && Active())
        CancelUpdates();
    cachedUpdates_ = v;
}

void TQuery::ApplyOne(const Pending &p)
{
    if (updateObject_) {
        const QString text = updateObject_->SQL(p.kind).join(QLatin1Char('\n'));
        if (text.trimmed().isEmpty())
            DatabaseError(QStringLiteral("No SQL statement available"), Name);
        TParams names;
        const QString parsed = names.ParseSQL(text, true);
        auto stmt = Engine().prepare(parsed);
        auto fieldValue = [&](const std::vector<Variant> &vals, const QString &field) -> QVariant {
            for (size_t i = 0; i < columnNames_.size(); ++i)
                if (columnNames_[i].compare(field, Qt::CaseInsensitive) == 0)
                    return i < vals.size() ? ToDriverValue(vals[i], kindOfType(columnTypes_[i])) : QVariant();
            DatabaseError(QString::fromLatin1(msg::ParamNotFound).arg(field), Name);
        };
        for (int i = 0; i < names.Count() && i < stmt->paramCount(); ++i) {
            const QString n = names[i].Name;
            if (n.startsWith(QLatin1String("OLD_"), Qt::CaseInsensitive))
                stmt->bind(i, fieldValue(p.oldValues, n.mid(4)));
            else
                stmt->bind(i, fieldValue(p.newValues, n));
        }
        if (stmt->execute() != 1)
            DatabaseError(QStringLiteral("Update failed"), Name);
        return;
    }
    if (!live_)
        DatabaseError(QString::fromLatin1(msg::DataSetReadOnly), Name);
    QVariantMap values;
    for (size_t i = 0; i < columnNames_.size() && i < p.newValues.size(); ++i)
        values.insert(stmt_->columnField(int(i) + LiveColumns),
                      ToDriverValue(p.newValues[i], kindOfType(columnTypes_[i])));
    switch (p.kind) {
    case ukModify:
        Engine().updateRow(liveTable_, p.recNo, values);
        break;
    case ukInsert:
        Engine().insertRow(liveTable_, values);
        break;
    case ukDelete:
        Engine().deleteRow(liveTable_, p.recNo);
        break;
    }
}

void TQuery::ApplyUpdates()
{
    CheckBrowseMode();
    while (!pending_.empty()) {
        const Pending p = pending_.front();
        TUpdateAction action = uaFail;
        for (;;) {
            try {
                action = uaFail;
                if (OnUpdateRecord)
                    OnUpdateRecord(this, p.kind, action);
                if (action != uaApplied && action != uaSkip)
                    ApplyOne(p);
                action = uaApplied;
            } catch (EDatabaseError &e) {
                action = uaFail;
                if (OnUpdateError)
                    OnUpdateError(this, e, p.kind, action);
                if (action == uaFail)
                    throw;
                if (action == uaAbort)
                    throw EAbort();
            }
            if (action != uaRetry)
                break;
        }
        pending_.erase(pending_.begin());
    }
}

void TQuery::CommitUpdates()
{
    pending_.clear();
}

void TQuery::CancelUpdates()
{
    if (State() == dsEdit || State() == dsInsert)
        Cancel();
    const bool had = !pending_.empty();
    pending_.clear();
    if (had && Active())
        Refresh(); // nothing was written: the database still holds the rows as read
}

bool TQuery::CanModify() const
{
    return GetCanModify();
}

int TQuery::RecNo() const
{
    const TRecordBuffer *b = ActiveBuffer();
    if (b && State() != dsInsert && IsTail(BookmarkIndex(b->bookmark))) {
        // a row read from the end: its place needs the count
        auto *self = const_cast<TQuery *>(this);
        if (!all_)
            self->Count();
        const qint64 i = Resolve(BookmarkIndex(b->bookmark));
        return IsTail(i) ? -1 : int(i + 1);
    }
    return TBDEDataSet::RecNo();
}

void TQuery::SetRecNo(int value)
{
    CheckBrowseMode();
    if (value < 1 || !Fetch(value - 1))
        return;
    Fire(BeforeScroll);
    InternalGotoBookmark(MakeBookmark(value - 1));
    GotoCursorRecord();
    Fire(AfterScroll);
}

int TQuery::RecordCount() const
{
    return open_ ? int(const_cast<TQuery *>(this)->Count()) : -1;
}

int TQuery::RecordNumbering() const
{
    if (!open_)
        return -1;
    if (live_ && !const_cast<TQuery *>(this)->Paradox())
        return rnDBase;
    return rnParadox;
}

RECProps TQuery::GetRecordProps()
{
    if (!open_ || !RowAt(0))
        throw EDBEngineError(dbierr::BOF, QStringLiteral("At beginning of table."));
    const TRecordBuffer *b = ActiveBuffer();
    const qint64 i = b ? BookmarkIndex(b->bookmark) : -1;
    if (IsTail(i) && !all_)
        Count(); // a row read from the end: its place needs the count
    const Row *row = RowOf(i);
    if (!row)
        throw EDBEngineError(dbierr::EOF_, QStringLiteral("At end of table."));
    RECProps p;
    p.iSeqNum = Resolve(i) + 1;
    p.iPhyRecNum = live_ ? row->recNo : Resolve(i) + 1;
    p.bDeleteFlag = row->deleted;
    return p;
}

bool TQuery::SoftDeleteSupported() const
{
    return open_ && live_ && RecordNumbering() == rnDBase;
}

void TQuery::SetShowDeleted(bool show)
{
    if (!SoftDeleteSupported())
        NotSupported();
    showDeleted_ = show;
    Engine().setShowDeleted(show);
}

void TQuery::InternalRefresh()
{
    if (!open_ || !stmt_)
        return;
    Settle();
    const Row *cur = RowAt(pos_);
    const qint64 keep = cur ? cur->recNo : 0;
    const qint64 was = pos_;
    StartRows();
    pos_ = was;
    if (keep) {
        // the same record, looked for among the rows up to a little past its old place
        for (qint64 r = 0; r <= was + CacheRows && Fetch(r); ++r)
            if (keys_[size_t(r)] == keep) {
                pos_ = r;
                return;
            }
    }
    if (!Fetch(pos_))
        pos_ = known_ - 1;
}

} // namespace bde
