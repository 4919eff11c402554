#include "platform/bde/Table.h"

#include "platform/bde/Database.h"
#include "platform/bde/FindAgain.h"
#include "platform/bde/dbase/DbfTable.h"
#include "platform/bde/paradox/ParadoxTable.h"
#include "platform/rtl/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cmath>
#include <cstring>

namespace bde
{

using namespace db;
using findagain::Look;

namespace
{
std::function<void()> &rereadPauseHook()
{
    static std::function<void()> hook;
    return hook;
}

void rereadPause()
{
    if (auto &hook = rereadPauseHook())
        hook();
}

std::function<void()> &placePauseHook()
{
    static std::function<void()> hook;
    return hook;
}

std::function<void()> &searchPauseHook()
{
    static std::function<void()> hook;
    return hook;
}

std::function<void()> &writePauseHook()
{
    static std::function<void()> hook;
    return hook;
}

void writePause()
{
    if (auto &hook = writePauseHook())
        hook();
}

std::function<void()> &showPauseHook()
{
    static std::function<void()> hook;
    return hook;
}

QString joinPath(const QString &dir, const QString &name)
{
    if (dir.isEmpty())
        return name;
    return dir.endsWith(QLatin1Char('/')) ? dir + name : dir + QLatin1Char('/') + name;
}

// An existing file of that name, found without regard to case; else the name itself.
QString findCaseless(const QString &path)
{
    if (QFileInfo::exists(path))
        return path;
    const QFileInfo fi(path);
    const QDir dir = fi.absoluteDir();
    for (const QString &n : dir.entryList(QDir::Files))
        if (n.compare(fi.fileName(), Qt::CaseInsensitive) == 0)
            return dir.filePath(n);
    return path;
}

bool isStringKind(FieldKind k)
{
    return k == FieldKind::String || k == FieldKind::Memo;
}

// Compares a record value with a key value in the order of an index: Null first.
int compareKeyValue(const QVariant &a, const Variant &b, FieldKind kind, bool caseInsensitive)
{
    const bool an = !a.isValid() || a.isNull() || (isStringKind(kind) && a.toString().isEmpty());
    const bool bn = b.isEmpty() || (isStringKind(kind) && b.isString() && b.toString().isEmpty());
    if (an || bn)
        return an == bn ? 0 : (an ? -1 : 1);
    if (isStringKind(kind)) {
        const int c =
            a.toString().compare(b.toString(), caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    double x, y;
    try {
        if (kind == FieldKind::Date || kind == FieldKind::DateTime || kind == FieldKind::Time) {
            x = TBDEDataSet::ToVariant(a, ftDateTime).toDateTimeValue();
            y = b.toDateTimeValue();
        } else if (kind == FieldKind::Boolean) {
            x = a.toBool() ? 1 : 0;
            y = b.toBool() ? 1 : 0;
        } else {
            x = a.toDouble();
            y = b.toDouble();
        }
    } catch (const rtl::EVariantError &) {
        const int c = a.toString().compare(b.toString());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    return x < y ? -1 : (x > y ? 1 : 0);
}

QString expressionOf(const QStringList &fields, bool caseInsensitive)
{
    QStringList parts;
    for (const QString &f : fields)
        parts << (caseInsensitive ? QStringLiteral("UPPER(%1)").arg(f) : f);
    return parts.join(QLatin1Char('+'));
}

void checkTableFileName(const QString &path)
{
    const QString base = QFileInfo(path).fileName();
    static const QString bad = QStringLiteral("*?\"<>|:\\");
    bool invalid = QFileInfo(path).completeBaseName().trimmed().isEmpty();
    for (const QChar c : base)
        if (bad.contains(c) || c.unicode() < 32)
            invalid = true;
    if (invalid)
        throw EDBEngineError(dbierr::INVALIDFILENAME, QStringLiteral("Invalid file name."), path);
}

// The file a local table name stands for: a name quoted the way a statement quotes it ("parts
// list.dbf", [parts list.dbf]) names the same file as the bare name.
QString fileTableName(const QString &name)
{
    if (name.size() >= 2 && ((name.front() == QLatin1Char('"') && name.back() == QLatin1Char('"')) ||
                             (name.front() == QLatin1Char('[') && name.back() == QLatin1Char(']')))) {
        const QChar close = name.back();
        QString inner = name.mid(1, name.size() - 2);
        inner.replace(QString(2, close), QString(close));
        return inner;
    }
    return name;
}

} // namespace

void setRereadPause(std::function<void()> pause)
{
    rereadPauseHook() = std::move(pause);
}

void setWritePause(std::function<void()> pause)
{
    writePauseHook() = std::move(pause);
}

void setSearchPause(std::function<void()> pause)
{
    searchPauseHook() = std::move(pause);
}

void setShowPause(std::function<void()> pause)
{
    showPauseHook() = std::move(pause);
}

void setPlacePause(std::function<void()> pause)
{
    placePauseHook() = std::move(pause);
}

TTable::TTable() = default;

TTable::~TTable()
{
    CloseForDestroy();
}

// ---------------------------------------------------------------------------------- naming

void TTable::SetDatabaseName(const QString &name)
{
    CheckInactive();
    databaseName_ = name;
}

void TTable::SetTableName(const QString &name)
{
    CheckInactive();
    tableName_ = name;
    indexDefs_.SetUpdated(false);
    fieldDefs_.SetUpdated(false);
}

void TTable::SetTableType(TTableType t)
{
    CheckInactive();
    tableType_ = t;
}

TTableType TTable::ResolvedTableType() const
{
    if (tableType_ != ttDefault)
        return tableType_;
    const QString ext = QFileInfo(fileTableName(tableName_)).suffix().toUpper();
    if (ext == QLatin1String("DBF"))
        return ttDBase;
    if (ext == QLatin1String("DB"))
        return ttParadox;
    if (!ext.isEmpty())
        return ttASCII;
    const QString drv = Session().DefaultDriverOf(databaseName_);
    if (drv == QLatin1String("DBASE"))
        return ttDBase;
    return ttParadox;
}

QString TTable::FullFileName() const
{
    // Names stored by the Windows programs may use backslashes.
    QString name = rtl::ConvertStoredPath(fileTableName(tableName_));
    if (QFileInfo(name).suffix().isEmpty()) {
        const TTableType t = ResolvedTableType();
        name += t == ttDBase ? QStringLiteral(".dbf") : (t == ttParadox ? QStringLiteral(".db") : QString());
    }
    const QString dir = rtl::ConvertStoredPath(Session().ResolveDirectory(databaseName_));
    const bool absolute = QFileInfo(name).isAbsolute();
    const QString path = QDir::cleanPath(absolute ? name : rtl::JoinPath(dir, name));
    if (QFileInfo::exists(path))
        return path;
    // Table files and their folders are found without regard to case.
    const QString found = absolute ? rtl::FindFileNoCase(QStringLiteral("/"), path.mid(1))
                                   : rtl::FindFileNoCase(dir, QDir::cleanPath(name));
    return found.isEmpty() ? findCaseless(path) : found;
}

bool TTable::Exists() const
{
    return !tableName_.isEmpty() && QFileInfo(FullFileName()).isFile();
}

QString TTable::DriverType() const
{
    return ResolvedTableType() == ttDBase ? QStringLiteral("DBASE") : QStringLiteral("PARADOX");
}

void TTable::SetExclusive(bool v)
{
    CheckInactive();
    exclusive_ = v;
}

void TTable::SetReadOnly(bool v)
{
    CheckInactive();
    readOnly_ = v;
}

bool TTable::CanModify() const
{
    return GetCanModify();
}

bool TTable::GetCanModify() const
{
    return driver_ && !openedReadOnly_ && !driver_->isReadOnly();
}

QString TTable::ReadOnlyText() const
{
    const QString text = TBDEDataSet::ReadOnlyText();
    return driver_ ? text + QStringLiteral("\nFile: ") + driver_->fileName() : text;
}

// ---------------------------------------------------------------------------------- opening

std::unique_ptr<TableDriver> TTable::OpenDriver(bool exclusive, bool readOnly) const
{
    if (tableName_.isEmpty())
        DatabaseError(QString::fromLatin1(msg::NoTableName), Name);
    const QString path = FullFileName();
    const TTableType type = ResolvedTableType();
    if (!QFileInfo(path).isFile())
        throw EDBEngineError(dbierr::OSENOENT, QStringLiteral("Table does not exist."), path)
            .add(dbierr::OSENOENT, QStringLiteral("File: %1").arg(path));
    if (!readOnly && !QFileInfo(path).isWritable())
        throw EDBEngineError(dbierr::TABLEREADONLY, QStringLiteral("Table is read only."), path)
            .add(dbierr::TABLEREADONLY, QStringLiteral("Table: %1").arg(path));
    OpenOptions o;
    o.exclusive = exclusive;
    o.readOnly = readOnly;
    // The missing production index is the session's input request.
    const TInputRequestCallback cb = Session().InputRequestCallback();
    if (cb || Session().SavedInputAnswer(cbiMDXMISSING)) {
        o.missingIndex = [cb](const QString &indexFile) {
            int selection = Session().SavedInputAnswer(cbiMDXMISSING);
            if (selection == 0) {
                CBInputDesc d;
                d.eCbInputId = cbiMDXMISSING;
                d.iCount = 3;
                d.iSelection = 2;
                d.fileName = indexFile;
                d.szMsg = QStringLiteral("Index file %1 not found.").arg(QFileInfo(indexFile).fileName());
                d.acbEntry =
                    QStringList{QStringLiteral("Open the table read only"), QStringLiteral("Fail the open"),
                                QStringLiteral("Open the table and detach the index")};
                if (!cb || cb(d) != cbrCHKINPUT)
                    return MissingIndexAnswer::Fail;
                selection = d.iSelection;
                if (d.bSave)
                    Session().SaveInputAnswer(cbiMDXMISSING, selection);
            }
            switch (selection) {
            case 1:
                return MissingIndexAnswer::OpenReadOnly;
            case 3:
                return MissingIndexAnswer::Detach;
            default:
                return MissingIndexAnswer::Fail;
            }
        };
    }
    if (type == ttDBase)
        return dbase::openTable(path, o);
    if (type == ttParadox)
        return paradox::openTable(path, o);
    throw EDBEngineError(12289, QStringLiteral("Capability not supported."), path);
}

void TTable::InternalOpen()
{
    const bool dbReadOnly = Session()
                                .DatabaseParam(databaseName_, QStringLiteral("OPEN MODE"))
                                .trimmed()
                                .compare(QLatin1String("READ ONLY"), Qt::CaseInsensitive) == 0;
    driver_ = OpenDriver(exclusive_, readOnly_ || dbReadOnly);
    openedReadOnly_ = readOnly_ || dbReadOnly || driver_->isReadOnly();
    const QString tt = driver_->tableType();
    const QList<FieldDesc> &fs = driver_->fields();
    for (const FieldDesc &f : fs) {
        const TFieldType t = FieldTypeOf(f, tt);
        // Files written elsewhere may repeat a name; the dataset's fields need distinct ones.
        QString fname = f.name;
        for (int n = 1; fieldDefs_.IndexOf(fname) >= 0; ++n)
            fname = f.name + QStringLiteral("_%1").arg(n);
        int size = 0;
        if (t == ftString || t == ftBytes)
            size = f.size;
        else if (IsBlobType(t) && t != ftMemo)
            size = 0;
        else if (t == ftMemo)
            size = 0;
        else if (t == ftFloat || t == ftBCD || t == ftCurrency || t == ftSmallint || t == ftInteger)
            size = f.kind == FieldKind::Number || f.kind == FieldKind::Integer ? f.size : 0;
        TFieldDef &d = fieldDefs_.Add(fname, t, size, f.required);
        d.Precision = f.decimals;
        d.NativeType = f.type;
    }
    showDeleted_ = false;
    rangeActive_ = false;
    rangeStart_.clear();
    rangeEnd_.clear();
    for (auto &k : keyBuffers_)
        k.reset(fieldDefs_.Count());
    indexDefs_.Update();
    pos_ = 0;
    idxState_ = AtBOF;
    idx_.reset();
    activeIndex_.clear();
    primaryForKeys_ = false;
    SwitchToIndex();
    attachedTo_ = Database();
    if (attachedTo_)
        attachedTo_->AttachTable(this);
    rawTypes_.clear();
    followsPlaces_ = RecordNumbering() == rnParadox && !driver_->isExclusive();
    SetPos(0, QByteArray(), 0, false);
    SetNativeSlots(true);
}

TDatabase *TTable::Database() const
{
    return databaseName_.isEmpty() ? nullptr : Session().FindDatabase(databaseName_);
}

void TTable::InternalClose()
{
    if (attachedTo_ && Session().FindDatabase(attachedTo_->DatabaseName()) == attachedTo_)
        attachedTo_->DetachTable(this);
    attachedTo_ = nullptr;
    idx_.reset();
    activeIndex_.clear();
    if (driver_) {
        try {
            driver_->flush();
        } catch (...) {
            driver_.reset();
            throw;
        }
    }
    driver_.reset();
    rangeActive_ = false;
    rawTypes_.clear();
}

void TTable::InternalInitFieldDefs()
{
    if (driver_)
        return;
    fieldDefs_.Clear();
    auto d = OpenDriver(false, true);
    for (const FieldDesc &f : d->fields()) {
        const TFieldType t = FieldTypeOf(f, d->tableType());
        QString fname = f.name;
        for (int n = 1; fieldDefs_.IndexOf(fname) >= 0; ++n)
            fname = f.name + QStringLiteral("_%1").arg(n);
        TFieldDef &def = fieldDefs_.Add(
            fname, t,
            t == ftString || f.kind == FieldKind::Number || f.kind == FieldKind::Integer ? f.size : 0,
            f.required);
        def.Precision = f.decimals;
        def.NativeType = f.type;
    }
}

void TTable::InternalUpdateIndexDefs(TIndexDefs &defs)
{
    std::unique_ptr<TableDriver> temp;
    TableDriver *d = driver_.get();
    if (!d) {
        if (!Exists())
            return;
        temp = OpenDriver(false, true);
        d = temp.get();
    }
    for (const IndexDesc &i : d->indexes()) {
        TIndexOptions o = 0;
        if (i.primary)
            o |= ixPrimary;
        if (i.unique)
            o |= ixUnique;
        if (i.descending)
            o |= ixDescending;
        if (i.caseInsensitive)
            o |= ixCaseInsensitive;
        const QString plain = i.fields.join(QLatin1Char('+'));
        if (!i.fields.isEmpty() &&
            (i.expression.isEmpty() || i.expression.compare(plain, Qt::CaseInsensitive) == 0 ||
             i.caseInsensitive || i.primary)) {
            TIndexDef &def = defs.Add(i.name, i.fields.join(QLatin1Char(';')), o);
            def.Expression = i.expression;
        } else {
            defs.AddExpression(i.name, i.expression, o);
        }
    }
}

// ---------------------------------------------------------------------------------- indexes

void TTable::CheckDriver() const
{
    if (!driver_)
        DatabaseError(QString::fromLatin1(msg::DataSetClosed), Name);
}

void TTable::SetIndexName(const QString &name)
{
    if (name == indexName_ && indexFieldNames_.isEmpty())
        return;
    ChangeIndex(name, QString());
}

void TTable::SetIndexFieldNames(const QString &names)
{
    if (names == indexFieldNames_ && indexName_.isEmpty())
        return;
    ChangeIndex(QString(), names);
}

// Sets the index (by name or by fields; the other is empty) and, when open, keeps the current
// record; a failed switch restores the previous order.
void TTable::ChangeIndex(const QString &name, const QString &fields)
{
    if (!Active()) {
        indexName_ = name;
        indexFieldNames_ = fields;
        return;
    }
    CheckBrowseMode();
    const QString oldName = indexName_, oldFields = indexFieldNames_;
    indexName_ = name;
    indexFieldNames_ = fields;
    primaryForKeys_ = false;
    const TBookmark bm = GetBookmark();
    try {
        SwitchToIndex();
    } catch (...) {
        indexName_ = oldName;
        indexFieldNames_ = oldFields;
        SwitchToIndex();
        throw;
    }
    ReturnToBookmark(bm);
}

// Back to where the cursor was before the index or range changed, or to the first record when
// that record is no longer there.
void TTable::ReturnToBookmark(const TBookmark &bm)
{
    if (!bm.isEmpty()) {
        try {
            InternalGotoBookmark(bm);
        } catch (const EDatabaseError &) {
            InternalFirst();
        }
    } else {
        InternalFirst();
    }
    GotoCursorRecord();
}

void TTable::SwitchToIndex()
{
    CheckDriver();
    QString name = indexName_;
    if (name.isEmpty() && !indexFieldNames_.isEmpty()) {
        const TIndexDef *d = indexDefs_.GetIndexForFields(indexFieldNames_, false);
        if (!d)
            d = indexDefs_.GetIndexForFields(indexFieldNames_, true);
        if (!d)
            Error(QString::fromLatin1(msg::NoIndexForFields).arg(indexFieldNames_));
        name = d->Name;
    }
    rangeActive_ = false;
    std::unique_ptr<IndexCursor> cur;
    if (name.isEmpty()) {
        // A keyed Paradox table's primary index has no name. It is taken when its fields are
        // named, or by a key search while no other index is named; browsing keeps the table's
        // own order, in which it finds its records again after other users' writes.
        const bool wanted = primaryForKeys_ || !indexFieldNames_.isEmpty();
        for (const IndexDesc &d : driver_->indexes())
            if (wanted && d.primary && d.name.isEmpty()) {
                cur = driver_->openIndex(QString());
                break;
            }
        if (!cur) {
            idx_.reset();
            activeIndex_.clear();
            return;
        }
    } else {
        if (indexDefs_.IndexOf(name) < 0)
            Error(QString::fromLatin1(msg::IndexNotFound).arg(name));
        cur = driver_->openIndex(name);
    }
    idx_ = std::move(cur);
    activeIndex_ = idx_->desc().name;
    idx_->first();
    idxState_ = AtBOF;
}

// A key search on a keyed Paradox table while no index is named searches its primary index.
void TTable::TakePrimaryIndexForKeys()
{
    if (idx_ || !Active() || !driver_ || !indexName_.isEmpty() || !indexFieldNames_.isEmpty())
        return;
    const QList<IndexDesc> indexes = driver_->indexes();
    if (std::none_of(indexes.begin(), indexes.end(),
                     [](const IndexDesc &d) { return d.primary && d.name.isEmpty(); }))
        return;
    CheckBrowseMode();
    primaryForKeys_ = true;
    const TBookmark bm = GetBookmark();
    SwitchToIndex();
    ReturnToBookmark(bm);
}

void TTable::CheckIndex() const
{
    if (!idx_)
        Error(QString::fromLatin1(msg::NoFieldIndexes));
}

const IndexDesc *TTable::CurrentIndexDesc() const
{
    return idx_ ? &idx_->desc() : nullptr;
}

QStringList TTable::CurrentIndexFields() const
{
    const IndexDesc *d = CurrentIndexDesc();
    return d ? d->fields : QStringList();
}

const std::vector<int> &TTable::IndexFieldNumbers() const
{
    // Looked up by name on every seek otherwise; a changed list no longer shares its data.
    const IndexDesc *d = CurrentIndexDesc();
    static const QStringList none;
    const QStringList &names = d ? d->fields : none;
    const QList<FieldDesc> *fields = driver_ ? &driver_->fields() : nullptr;
    if (idxFieldNumsValid_ && fields && names.isSharedWith(idxFieldNames_) && names.size() == idxFieldNames_.size() &&
        fields->isSharedWith(idxDriverFields_) && fields->size() == idxDriverFields_.size())
        return idxFieldNums_;
    idxFieldNums_.clear();
    for (const QString &f : names)
        idxFieldNums_.push_back(driver_->fieldIndex(f));
    idxFieldNames_ = names;
    idxFieldNumsValid_ = fields != nullptr;
    if (fields)
        idxDriverFields_ = *fields;
    return idxFieldNums_;
}

int TTable::IndexFieldCount() const
{
    return int(CurrentIndexFields().size());
}

TField *TTable::IndexFields(int i) const
{
    const QStringList f = CurrentIndexFields();
    if (i < 0 || i >= f.size())
        DatabaseError(QString::fromLatin1(msg::FieldIndexError), Name);
    return FieldByName(f.at(i));
}

void TTable::GetIndexNames(QStringList &list)
{
    indexDefs_.Update();
    list.clear();
    for (int i = 0; i < indexDefs_.Count(); ++i)
        list << indexDefs_[i].Name;
}

void TTable::RunExclusive(const std::function<void(TableDriver &)> &op)
{
    if (driver_) {
        op(*driver_);
        return;
    }
    auto d = OpenDriver(true, false);
    op(*d);
    d->flush();
}

void TTable::AddIndex(const QString &name, const QString &fields, TIndexOptions options,
                      const QString &descFields)
{
    (void)descFields;
    IndexDesc d;
    d.name = name;
    d.unique = options & ixUnique;
    d.descending = options & ixDescending;
    d.primary = options & ixPrimary;
    d.caseInsensitive = options & ixCaseInsensitive;
    if (options & ixExpression) {
        d.expression = fields;
    } else {
        for (const QString &f : fields.split(QLatin1Char(';'), Qt::SkipEmptyParts))
            d.fields << f.trimmed();
        d.expression = expressionOf(d.fields, d.caseInsensitive);
    }
    if (Active())
        CheckBrowseMode();
    RunExclusive([&](TableDriver &drv) { drv.addIndex(d); });
    indexDefs_.SetUpdated(false);
    if (Active())
        indexDefs_.Update();
}

void TTable::DeleteIndex(const QString &name)
{
    if (Active()) {
        CheckBrowseMode();
        if (activeIndex_.compare(name, Qt::CaseInsensitive) == 0)
            DatabaseError(QStringLiteral("Cannot delete the current index '%1'").arg(name), Name);
    }
    RunExclusive([&](TableDriver &drv) { drv.deleteIndex(name); });
    indexDefs_.SetUpdated(false);
    if (Active())
        indexDefs_.Update();
}

// ---------------------------------------------------------------------------------- cursor

// A bookmark of a shared Paradox table finds its record again, as other users' writes and this
// dataset's own move numbers: the record's number, the numbering it is of, this dataset's own
// writes then, and the record's key (without a key its bytes). Any other table's bookmark is the
// number alone, which no other user's write moves (a dBase delete only marks, a pack needs the
// table alone); so are the ones of records kept by number (a held batch's).
namespace
{
constexpr int kMarkHead = 3 * 8;
// a numbering no driver is in: the record is looked for whatever its bookmark's says
constexpr quint64 kAnyNumbering = ~quint64(0);

bool findsAgain(const TBookmark &b)
{
    return b.size() > kMarkHead;
}
} // namespace

TBookmark TTable::MakeBookmark(qint64 recNo)
{
    QByteArray b(8, Qt::Uninitialized);
    qToBigEndian<qint64>(recNo, b.data());
    return b;
}

qint64 TTable::BookmarkRecNo(const TBookmark &b)
{
    if (b.size() != 8 && !findsAgain(b))
        return 0;
    return qFromBigEndian<qint64>(b.constData());
}

bool TTable::Visible(qint64 recNo)
{
    if (auto &hook = showPauseHook())
        hook();
    driver_->readRecord(recNo);
    return showDeleted_ || !driver_->isDeleted();
}

void TTable::Fill(TRecordBuffer &buf, qint64 recNo)
{
    buf.recNo = recNo;
    // in place: the buffer's bookmark keeps its storage from record to record
    buf.bookmark.resize(8);
    qToBigEndian<qint64>(recNo, buf.bookmark.data());
    buf.deleted = driver_->isDeleted();
    buf.flag = bfCurrent;
    if (followsPlaces_) {
        buf.numbering = driver_->currentNumbering();
        // a window of rows keeps what finds each again; a scan's one record is the driver's
        // current one, which the cursor follows
        if (BufferCount() > 1)
            buf.raw = driver_->recordImage();
    }
}

qint64 TTable::PlaceOf(const TRecordBuffer &buf, qint64 *place) const
{
    if (place)
        *place = 0;
    if (!followsPlaces_ || buf.recNo < 0 || buf.flag != bfCurrent)
        return buf.recNo;
    if (buf.recNo == 0 && !buf.raw.isEmpty()) {
        // taken out by another user: where it was, as its bookmark and numbering keep
        if (place) {
            bool gone = false;
            *place = driver_->findRecord(BookmarkRecNo(buf.bookmark), buf.numbering, buf.raw, &gone);
        }
        return 0;
    }
    quint64 now = driver_->numbering();
    if (buf.numbering == now || buf.recNo == 0)
        return buf.recNo;
    // the dataset's own buffer: it names the record it holds as it is numbered now
    auto &b = const_cast<TRecordBuffer &>(buf);
    if (b.raw.isEmpty() && driver_->currentRecNo() == b.recNo && driver_->currentNumbering() == b.numbering)
        b.raw = driver_->recordImage();
    if (b.raw.isEmpty())
        return b.recNo; // nothing to find it by
    bool gone = false;
    qint64 rn = 0;
    // where it was last found: the numbering the buffer was read in may be long past once a
    // look met other users' writes several times
    qint64 from = b.recNo;
    quint64 fromNumbering = b.numbering;
    const bool settled = findagain::settle([&](int) {
        rn = driver_->findRecord(from, fromNumbering, b.raw, &gone);
        const quint64 in = driver_->foundIn();
        if (auto &pause = placePauseHook())
            pause();
        // its number is of the numbering it was found in: another user's write noticed while it
        // was looked for numbers the records anew, and it is looked for again from there
        const quint64 after = driver_->numbering();
        if (after == now)
            return Look::Confirmed; // settled in one numbering: found there, or gone from it
        if (!gone && in != 0) {
            from = rn;
            fromNumbering = in;
        }
        now = after;
        return Look::Again;
    });
    if (!settled) {
        gone = true;
        rn = std::clamp<qint64>(b.recNo, 1, driver_->recordCount() + 1);
    }
    if (gone) {
        // nothing shows in its place; the bookmark and numbering keep where it was
        if (place)
            *place = rn;
        b.recNo = 0;
        return 0;
    }
    b.recNo = rn;
    b.bookmark.resize(8);
    qToBigEndian<qint64>(rn, b.bookmark.data());
    b.numbering = now;
    return rn;
}

qint64 TTable::ReadBuffer(const TRecordBuffer &buf) const
{
    if (driver_->currentRecNo() == buf.recNo &&
        (!followsPlaces_ || driver_->currentNumbering() == buf.numbering))
        return buf.recNo;
    const_cast<TTable *>(this)->HoldPos();
    const qint64 rn = PlaceOf(buf);
    if (rn > 0 && (driver_->currentRecNo() != rn || driver_->currentNumbering() != buf.numbering))
        driver_->readRecord(rn);
    return rn;
}

void TTable::SetPos(qint64 recNo, const QByteArray &image, quint64 numbering, bool gone)
{
    pos_ = recNo;
    if (!image.isEmpty())
        posImage_ = image;
    else if (!posImage_.isEmpty())
        posImage_.clear();
    posNumbering_ = numbering;
    posGone_ = gone;
}

// Before the driver reads another record: the cursor's record, which may be known only as the
// driver's current one, keeps its image.
void TTable::HoldPos()
{
    if (followsPlaces_ && posImage_.isEmpty() && pos_ >= 1 && driver_->currentRecNo() == pos_ &&
        driver_->currentNumbering() == posNumbering_)
        posImage_ = driver_->recordImage();
}

// Before records are read to look for another: the cursor's record and the one the user is on
// keep what finds them again when they are known only as the driver's current record.
void TTable::HoldRecords()
{
    HoldPos();
    auto *b = const_cast<TRecordBuffer *>(ActiveBuffer());
    if (followsPlaces_ && b && b->raw.isEmpty() && b->recNo > 0 && b->flag == bfCurrent &&
        driver_->currentRecNo() == b->recNo && driver_->currentNumbering() == b->numbering)
        b->raw = driver_->recordImage();
}

void TTable::PosOn(qint64 recNo)
{
    SetPos(recNo, QByteArray(), 0, false);
    if (followsPlaces_ && recNo >= 1 && recNo <= driver_->recordCount()) {
        // what the cursor is on, so that it is found again after other users' writes
        driver_->readRecord(recNo);
        SetPos(recNo, driver_->recordImage(), driver_->currentNumbering(), false);
    }
}

qint64 TTable::RereadBuffer(TRecordBuffer &buf, bool *changed)
{
    *changed = false;
    if (!followsPlaces_) {
        const qint64 rn = PlaceOf(buf);
        if (rn > 0) {
            rereadPause();
            *changed = driver_->rereadRecord(rn);
        }
        return rn;
    }
    // What finds the record again when another user's write moves numbers while it is read:
    // its image as it was read (the driver's current record may become another meanwhile).
    if (buf.raw.isEmpty() && buf.recNo > 0 && buf.flag == bfCurrent && driver_->currentRecNo() == buf.recNo &&
        driver_->currentNumbering() == buf.numbering)
        buf.raw = driver_->recordImage();
    // what the user was shown: another user's write to other records that lands meanwhile
    // numbers them anew, which is no change of this one
    const QByteArray shown = buf.raw;
    qint64 found = -1;
    findagain::settle([&](int) {
        found = -1;
        if (buf.raw.isEmpty() && buf.recNo > 0 && driver_->numbering() != buf.numbering)
            return Look::Gone; // its number may stand for another record now
        const qint64 rn = PlaceOf(buf);
        if (rn <= 0) {
            found = rn;
            return Look::Gone;
        }
        const quint64 placed = driver_->numbering();
        if (placed != buf.numbering)
            return Look::Again; // moved again while it was looked for
        rereadPause();
        const bool differs = driver_->rereadRecord(rn);
        if (driver_->currentRecNo() == rn && driver_->currentNumbering() == placed) {
            // read in the numbering its place was found in: it is the record
            *changed = *changed || differs;
            buf.raw = driver_->recordImage();
            if (!shown.isEmpty() && !buf.raw.isEmpty())
                *changed = buf.raw != shown;
            found = rn;
            return Look::Confirmed;
        }
        // another user's write landed while it was read: rn may be another record now; the
        // buffer's image and numbering find it again
        *changed = true;
        return Look::Again;
    });
    return found; // never confirmed: not known which record it is (-1)
}

void TTable::FollowPos()
{
    if (!followsPlaces_ || pos_ < 1)
        return;
    const quint64 now = driver_->numbering();
    if (now == posNumbering_)
        return;
    HoldPos();
    if (posImage_.isEmpty()) {
        posNumbering_ = now; // nothing to find it by: its number stands
        return;
    }
    bool gone = false;
    qint64 at = 0;
    quint64 seen = now;
    for (int attempt = 0;; ++attempt) {
        at = driver_->findRecord(pos_, posNumbering_, posImage_, &gone);
        const quint64 after = driver_->numbering();
        if (after == seen || attempt >= 4)
            break;
        seen = after; // numbered anew while it was looked for
    }
    pos_ = at;
    posNumbering_ = seen;
    posGone_ = posGone_ || gone;
}

namespace
{
// As ToVariant keeps a BCD value's decimals beyond money's.
Variant bcdVariant(double d)
{
    const Variant money = Variant::Currency(d);
    return money.toDouble() == d ? money : Variant(d);
}

// A value read in place as ToVariant converts the driver's qint64, double, bool, QDate and
// QString; a text shares the driver's string.
Variant rawVariant(const RawValue &v, TFieldType type)
{
    switch (v.kind) {
    case RawValue::Null:
        break;
    case RawValue::Integer:
        if (type == ftFloat)
            return Variant(double(v.i));
        if (type == ftBCD)
            return bcdVariant(double(v.i));
        if (type == ftCurrency)
            return Variant::Currency(double(v.i));
        if (type == ftLargeint)
            return Variant(v.i);
        return Variant(int(v.i));
    case RawValue::Float:
        if (type == ftBCD)
            return bcdVariant(v.d);
        if (type == ftCurrency)
            return Variant::Currency(v.d);
        if (type == ftSmallint || type == ftInteger)
            return Variant(int(v.d));
        return Variant(v.d);
    case RawValue::Boolean:
        return Variant(v.i != 0);
    case RawValue::Date:
        return Variant(QDate::fromJulianDay(v.i));
    case RawValue::Text:
        return Variant(*v.text);
    case RawValue::Other:
        break;
    }
    return Variant::Null();
}
} // namespace

Variant TTable::GetFieldData(const TField &field, const TRecordBuffer &buf) const
{
    if (!driver_ || buf.recNo <= 0)
        return Variant::Null();
    if ((driver_->currentRecNo() != buf.recNo ||
         (followsPlaces_ && driver_->currentNumbering() != buf.numbering)) &&
        ReadBuffer(buf) <= 0)
        return Variant::Null();
    const int i = field.FieldNo() - 1;
    // dBase values are read in place, without a QVariant and a string per value
    RawValue raw;
    if (driver_->rawValue(i, raw))
        return rawVariant(raw, field.DataType());
    return ToVariant(driver_->value(i), field.DataType());
}

bool TTable::GetFieldNative(const TField &field, const TRecordBuffer &buf, TFieldValue &value) const
{
    if (!driver_ || buf.recNo <= 0) {
        value.type = rtl::VarType::Null;
        return true;
    }
    const int i = field.FieldNo() - 1;
    if (i < 0)
        return false;
    if ((driver_->currentRecNo() != buf.recNo ||
         (followsPlaces_ && driver_->currentNumbering() != buf.numbering)) &&
        ReadBuffer(buf) <= 0) {
        value.type = rtl::VarType::Null;
        return true;
    }
    RawValue raw;
    return driver_->rawValue(i, raw) && ToFieldValue(raw, field.DataType(), value);
}

void TTable::GetRecordNative(const TRecordBuffer &buf, TFieldValue *values, QString *texts) const
{
    const int n = fieldDefs_.Count();
    if (!driver_ || buf.recNo <= 0) {
        for (int i = 0; i < n; ++i)
            values[i].type = rtl::VarType::Null;
        return;
    }
    if (driver_->fields().size() != n) {
        TBDEDataSet::GetRecordNative(buf, values, texts);
        return;
    }
    if ((driver_->currentRecNo() != buf.recNo ||
         (followsPlaces_ && driver_->currentNumbering() != buf.numbering)) &&
        ReadBuffer(buf) <= 0) {
        for (int i = 0; i < n; ++i)
            values[i].type = rtl::VarType::Null;
        return;
    }
    if (rawTypes_.size() != size_t(n)) {
        rawTypes_.resize(size_t(n));
        for (int i = 0; i < n; ++i)
            rawTypes_[size_t(i)] = fieldDefs_[i].DataType;
    }
    if (driver_->fieldValues(rawTypes_.data(), values, texts))
        return;
    rawRecord_.resize(size_t(n));
    driver_->rawValues(rawRecord_.data(), texts);
    const RawValue *raw = rawRecord_.data();
    const TFieldType *types = rawTypes_.data();
    for (int i = 0; i < n; ++i)
        if (raw[i].kind == RawValue::Other || !ToFieldValue(raw[i], types[i], values[i]))
            values[i].type = rtl::VarType::Unassigned;
}

int TTable::CompareToBound(const VariantList &bound) const
{
    const std::vector<int> &nums = IndexFieldNumbers();
    const IndexDesc *d = CurrentIndexDesc();
    const size_t n = std::min(bound.size(), nums.size());
    for (size_t i = 0; i < n; ++i) {
        if (nums[i] < 0)
            continue;
        const FieldKind kind = driver_->fields().at(nums[i]).kind;
        int c = compareKeyValue(driver_->value(nums[i]), bound[i], kind, d && d->caseInsensitive);
        if (c != 0)
            return d && d->descending ? -c : c;
    }
    return 0;
}

bool TTable::InStartRange() const
{
    return !rangeActive_ || rangeStart_.empty() || CompareToBound(rangeStart_) >= 0;
}

bool TTable::InEndRange() const
{
    return !rangeActive_ || rangeEnd_.empty() || CompareToBound(rangeEnd_) <= 0;
}

QVariantList TTable::SeekKey(const VariantList &values) const
{
    QVariantList key;
    const std::vector<int> &nums = IndexFieldNumbers();
    const IndexDesc *d = CurrentIndexDesc();
    for (size_t i = 0; i < values.size() && i < nums.size(); ++i) {
        const FieldKind kind = nums[i] >= 0 ? driver_->fields().at(nums[i]).kind : FieldKind::String;
        QVariant v = ToDriverValue(values[i], kind);
        if (d && d->caseInsensitive && v.typeId() == QMetaType::QString)
            v = v.toString().toUpper();
        key << v;
    }
    return key;
}

void TTable::PositionRangeFirst()
{
    if (!rangeActive_ || rangeStart_.empty() || rangeStart_[0].isEmpty()) {
        idx_->first();
        idxState_ = AtBOF;
        return;
    }
    if (idx_->seek(SeekKey(rangeStart_), false))
        idxState_ = BeforeEntry;
    else
        idxState_ = AtEOF;
}

void TTable::InternalFirst()
{
    if (idx_)
        PositionRangeFirst();
    else
        SetPos(0, QByteArray(), 0, false);
}

void TTable::InternalLast()
{
    if (!idx_) {
        SetPos(driver_->recordCount() + 1, QByteArray(), 0, false);
        return;
    }
    idxState_ = AtEOF;
    if (!rangeActive_ || rangeEnd_.empty()) {
        idx_->last();
        return;
    }
    // Past the last entry within the end bound.
    if (rangeEnd_[0].isEmpty()) {
        idx_->first();
    } else if (!idx_->seek(SeekKey(rangeEnd_), false)) {
        idx_->last();
        return;
    }
    if (idx_->bof() && !idx_->next())
        return;
    while (!idx_->eof()) {
        driver_->readRecord(idx_->recNo());
        if (CompareToBound(rangeEnd_) > 0)
            return;
        if (!idx_->next())
            return;
    }
}

// A record read to be shown may notice another user's delete: the records are numbered anew, and
// a number counted before may run past the end. The move is made again in the numbering read
// then (the cursor's record found again first), never a step already done told refused.
TGetResult TTable::GetRecord(TRecordBuffer &buf, TGetMode mode)
{
    TGetResult result = grError;
    findagain::settle([&](int n) {
        const bool numbersMove = followsPlaces_ && !idx_;
        const quint64 numbering = numbersMove ? driver_->numbering() : 0;
        try {
            result = GetRecordOnce(buf, mode);
        } catch (const EDBEngineError &e) {
            if (!numbersMove || e.errorCode() != dbierr::RECNOTFOUND || n == findagain::kLooks ||
                driver_->numbering() == numbering)
                throw;
            return Look::Again;
        }
        return Look::Confirmed;
    });
    return result;
}

TGetResult TTable::GetRecordOnce(TRecordBuffer &buf, TGetMode mode)
{
    if (!idx_) {
        // another user's writes may have moved the record the cursor is on (Paradox)
        FollowPos();
        const bool gone = posGone_;
        const qint64 count = driver_->recordCount();
        switch (mode) {
        case gmNext: {
            qint64 p = gone ? pos_ : pos_ + 1;
            while (p <= count && !Visible(p))
                ++p;
            if (p > count) {
                SetPos(count + 1, QByteArray(), 0, false);
                return grEOF;
            }
            pos_ = p;
            break;
        }
        case gmPrior: {
            qint64 p = std::min(pos_ - 1, count);
            while (p >= 1 && !Visible(p))
                --p;
            if (p < 1) {
                SetPos(0, QByteArray(), 0, false);
                return grBOF;
            }
            pos_ = p;
            break;
        }
        case gmCurrent:
            if (gone || pos_ < 1 || pos_ > count || !Visible(pos_))
                return grError;
            break;
        }
        Fill(buf, pos_);
        if (followsPlaces_)
            SetPos(pos_, buf.raw, buf.numbering, false);
        else
            posGone_ = false;
        return grOK;
    }

    switch (mode) {
    case gmCurrent: {
        if (idxState_ != OnEntry || idx_->bof() || idx_->eof())
            return grError;
        const qint64 rn = idx_->recNo();
        if (!Visible(rn) || !InStartRange() || !InEndRange())
            return grError;
        Fill(buf, rn);
        return grOK;
    }
    case gmNext:
        for (;;) {
            if (idxState_ == AtEOF)
                return grEOF;
            if (idxState_ == BeforeEntry) {
                idxState_ = OnEntry;
            } else if (!idx_->next()) {
                idxState_ = AtEOF;
                return grEOF;
            }
            idxState_ = OnEntry;
            const qint64 rn = idx_->recNo();
            const bool vis = Visible(rn);
            if (!InEndRange()) {
                idxState_ = AtEOF;
                return grEOF;
            }
            if (!vis || !InStartRange())
                continue;
            Fill(buf, rn);
            return grOK;
        }
    case gmPrior:
        for (;;) {
            if (idxState_ == AtBOF)
                return grBOF;
            if (!idx_->prior()) {
                idxState_ = AtBOF;
                return grBOF;
            }
            idxState_ = OnEntry;
            const qint64 rn = idx_->recNo();
            const bool vis = Visible(rn);
            if (!InStartRange()) {
                // The cursor stays on the entry before the range; the next move enters it.
                idxState_ = AtBOF;
                return grBOF;
            }
            if (!vis || !InEndRange())
                continue;
            Fill(buf, rn);
            return grOK;
        }
    }
    return grError;
}

EDBEngineError TTable::RecordGone() const
{
    return findagain::gone(driver_->fileName());
}

void TTable::GotoRecNo(qint64 rn)
{
    if (rn < 1 || rn > driver_->recordCount())
        throw RecordGone();
    if (!idx_) {
        PosOn(rn);
        return;
    }
    if (!idx_->gotoRecNo(rn))
        throw RecordGone();
    idxState_ = OnEntry;
}

// A bookmark's record, wherever other users' writes and this dataset's own moved it since, or a
// refusal when it went; the cursor stays where it was then.
void TTable::InternalGotoBookmark(const TBookmark &bookmark)
{
    CheckDriver();
    if (!findsAgain(bookmark) || !followsPlaces_) {
        const qint64 rn = BookmarkRecNo(bookmark);
        if (RecordNumbering() == rnDBase && !driver_->isExclusive() && rn >= 1 && rn <= driver_->recordCount()) {
            // another user's delete only marks it: a record that went is no place to stand on
            HoldPos();
            driver_->rereadRecord(rn);
            if (driver_->isDeleted() && !showDeleted_)
                throw RecordGone();
        }
        GotoRecNo(rn);
        return;
    }
    HoldRecords();
    const CursorPos saved = SaveCursor();
    const QByteArray savedImage = posImage_;
    const quint64 savedNumbering = posNumbering_;
    const bool savedGone = posGone_;
    const bool found = findagain::settle([&](int) {
        quint64 in = 0;
        const qint64 rn = MarkedRecord(bookmark, &in);
        if (rn <= 0)
            return Look::Gone;
        GotoRecNo(rn);
        // placed in the numbering it was found in; else another user's write came in between
        return driver_->numbering() == in ? Look::Confirmed : Look::Again;
    });
    if (!found) {
        RestoreCursor(saved);
        SetPos(saved.pos, savedImage, savedNumbering, savedGone);
        throw RecordGone();
    }
}

qint64 TTable::MarkedRecord(const TBookmark &mark, quint64 *in)
{
    const qint64 recNo = BookmarkRecNo(mark);
    const quint64 seen = qFromBigEndian<quint64>(mark.constData() + 8);
    const quint64 wrote = qFromBigEndian<quint64>(mark.constData() + 16);
    const QByteArray identity = mark.mid(kMarkHead);
    const int keySize = driver_->keyImageSize();
    const bool byKey = keySize > 0 && identity.size() == keySize;
    // what this dataset's own edits since made of it
    QByteArray edited = identity;
    for (const OwnEdit &e : ownEdits_)
        if (e.write > wrote && (byKey ? e.before.startsWith(edited) : e.before == edited))
            edited = byKey ? e.after.left(keySize) : e.after;
    // this dataset's own writes since moved it back by as many places at most
    const qint64 back = wrote <= ownWrites_ ? qint64(std::min<quint64>(ownWrites_ - wrote, 64)) : 0;
    const auto holds = [&](qint64 r, quint64 now, const QByteArray &bytes) {
        if (r < 1 || r > driver_->recordCount())
            return false;
        driver_->readRecord(r);
        const QByteArray image = driver_->recordImage();
        return driver_->currentNumbering() == now && (byKey ? image.startsWith(bytes) : image == bytes);
    };
    // Nearest place first; records equal byte for byte are not told apart by their bytes, so at
    // each place what the bookmark was taken on comes before what an own edit of an equal
    // record made of it.
    const auto near = [&](quint64 now) {
        for (qint64 k = 0; k <= back; ++k)
            for (const QByteArray *bytes : {&identity, static_cast<const QByteArray *>(&edited)}) {
                if (bytes == &edited && edited == identity)
                    break;
                bool gone = false;
                const qint64 at = now == seen ? recNo - k : driver_->findRecord(recNo - k, seen, *bytes, &gone);
                if (!gone && holds(at, now, *bytes))
                    return at;
            }
        return qint64(0);
    };
    qint64 found = 0;
    const bool settled = findagain::settle([&](int) {
        const quint64 now = driver_->numbering();
        found = 0;
        if ((now == seen && wrote == ownWrites_) || driver_->numbersHeld()) {
            // nothing moved it, or a batch holds the numbers while it lasts
            if (recNo >= 1 && recNo <= driver_->recordCount())
                found = recNo;
        } else if (byKey) {
            bool gone = false;
            const qint64 at = driver_->findRecord(recNo, kAnyNumbering, edited, &gone);
            if (!gone && holds(at, now, edited))
                found = at;
        } else {
            found = near(now);
        }
        if (driver_->numbering() != now)
            return Look::Again; // numbered anew while it was looked for
        if (in)
            *in = now;
        return found ? Look::Confirmed : Look::Gone;
    });
    return settled ? found : 0;
}

TBookmark TTable::BookmarkOfBuffer(const TRecordBuffer &buf) const
{
    if (!followsPlaces_ || !driver_ || buf.flag != bfCurrent || buf.recNo < 0)
        return buf.bookmark;
    qint64 rn = buf.recNo > 0 ? ReadBuffer(buf) : 0;
    QByteArray image;
    quint64 numbering = 0;
    if (rn > 0) {
        image = driver_->recordImage();
        numbering = driver_->currentNumbering();
    } else {
        // taken out by another user: a bookmark that finds it nowhere
        image = buf.raw;
        numbering = buf.numbering;
        rn = BookmarkRecNo(buf.bookmark);
    }
    if (image.isEmpty())
        return buf.recNo > 0 ? MakeBookmark(rn) : buf.bookmark; // nothing to find it by
    const int keySize = driver_->keyImageSize();
    const qsizetype size = keySize > 0 && keySize <= image.size() ? keySize : image.size();
    TBookmark b(kMarkHead + size, Qt::Uninitialized);
    qToBigEndian<qint64>(rn, b.data());
    qToBigEndian<quint64>(numbering, b.data() + 8);
    qToBigEndian<quint64>(ownWrites_, b.data() + 16);
    std::memcpy(b.data() + kMarkHead, image.constData(), size_t(size));
    return b;
}

TBookmark TTable::BookmarkIdentity(const TBookmark &bookmark) const
{
    return findsAgain(bookmark) ? bookmark.mid(kMarkHead) : bookmark;
}

// A buffer's record found again after other users' writes; one they took out leaves the cursor
// on its place, before the record that follows it.
void TTable::InternalSetToRecord(const TRecordBuffer &buf)
{
    qint64 place = 0;
    if (!followsPlaces_ || buf.flag != bfCurrent || PlaceOf(buf, &place) != 0 || buf.raw.isEmpty()) {
        GotoRecNo(BookmarkRecNo(buf.bookmark));
        return;
    }
    const qint64 count = driver_->recordCount();
    if (!idx_) {
        SetPos(std::min(std::max<qint64>(place, 1), count + 1), buf.raw, driver_->numbering(), true);
        return;
    }
    if (place >= 1 && place <= count && idx_->gotoRecNo(place)) {
        idxState_ = BeforeEntry;
    } else {
        idx_->last();
        idxState_ = AtEOF;
    }
}

TDataSet::TWindowCheck TTable::CheckWindow(TRecordBuffer *buffers, int count, int active)
{
    // only rows that keep their image are found again (a scan's one record is the cursor's)
    if (!followsPlaces_ || count <= 1 || State() != dsBrowse)
        return wcKept;
    const quint64 now = driver_->numbering();
    bool moved = false;
    for (int i = 0; i < count && !moved; ++i)
        moved = buffers[i].flag == bfCurrent && !buffers[i].raw.isEmpty() && buffers[i].numbering != now;
    if (!moved)
        return wcKept;
    qint64 place = 0;
    if (PlaceOf(buffers[active], &place) == 0 && place >= 1 && place <= driver_->recordCount())
        return wcActiveGone;
    return wcMoved;
}

bool TTable::BookmarkValid(const TBookmark &bookmark)
{
    if (!driver_)
        return false;
    const bool again = findsAgain(bookmark) && followsPlaces_;
    const qint64 rn = BookmarkRecNo(bookmark);
    if (!again && (rn < 1 || rn > driver_->recordCount()))
        return false;
    HoldRecords();
    const CursorPos saved = SaveCursor();
    bool ok = true;
    try {
        if (again) {
            ok = MarkedRecord(bookmark) > 0;
        } else {
            // a dBase record as stored now: another user may have deleted it
            if (RecordNumbering() == rnDBase)
                driver_->rereadRecord(rn);
            else
                driver_->readRecord(rn);
            ok = showDeleted_ || !driver_->isDeleted();
        }
    } catch (const EDatabaseError &) {
        ok = false;
    }
    RestoreCursor(saved);
    return ok;
}

int TTable::CompareBookmarks(const TBookmark &a, const TBookmark &b) const
{
    if (a.isEmpty() || b.isEmpty())
        return TDataSet::CompareBookmarks(a, b);
    qint64 x = BookmarkRecNo(a), y = BookmarkRecNo(b);
    const auto sameNumbering = [&] {
        return findsAgain(a) && findsAgain(b) && std::memcmp(a.constData() + 8, b.constData() + 8, 16) == 0;
    };
    if (followsPlaces_ && driver_ && (findsAgain(a) || findsAgain(b)) && !sameNumbering()) {
        // taken in different numberings: each found again where it lies now
        auto *self = const_cast<TTable *>(this);
        self->HoldRecords();
        const CursorPos saved = SaveCursor();
        try {
            if (findsAgain(a))
                x = self->MarkedRecord(a);
            if (findsAgain(b))
                y = self->MarkedRecord(b);
        } catch (...) {
            self->RestoreCursor(saved);
            throw;
        }
        self->RestoreCursor(saved);
        if (x == 0 && y == 0) // both went: the same record when they name the same
            return TDataSet::CompareBookmarks(BookmarkIdentity(a), BookmarkIdentity(b));
    }
    return x < y ? -1 : (x > y ? 1 : 0);
}

TTable::CursorPos TTable::SaveCursor() const
{
    CursorPos p;
    p.pos = pos_;
    p.state = idxState_;
    if (idx_ && !idx_->bof() && !idx_->eof())
        p.recNo = idx_->recNo();
    return p;
}

void TTable::RestoreCursor(const CursorPos &p)
{
    pos_ = p.pos;
    if (!idx_)
        return;
    idxState_ = p.state;
    if (p.recNo > 0 && idx_->gotoRecNo(p.recNo))
        return;
    if (p.state == AtEOF)
        idx_->last();
    else
        idx_->first();
}

// ---------------------------------------------------------------------------------- editing

bool TTable::InternalRefreshRecord(TRecordBuffer &buf)
{
    readGone_ = false;
    if (!driver_ || buf.recNo <= 0)
        return false;
    const qint64 before = buf.recNo;
    bool changed = false;
    const qint64 rn = RereadBuffer(buf, &changed);
    if (rn < 0)
        return false; // not known which record it is now: an edit of it is refused
    if (rn == 0) {
        // taken out by another user: nothing of it is shown
        buf.deleted = false;
        std::fill(buf.assigned.begin(), buf.assigned.end(), 0);
        for (Variant &v : buf.values)
            v = Variant::Null();
        return before > 0;
    }
    if (!changed && rn == before)
        return false;
    readGone_ = !buf.deleted && driver_->isDeleted();
    // the values decoded from the old record go; the fields read the new one
    buf.deleted = driver_->isDeleted();
    std::fill(buf.assigned.begin(), buf.assigned.end(), 0);
    for (Variant &v : buf.values)
        v = Variant::Null();
    return true;
}

// The values decoded from the buffer's record as it was go: the fields read it as it is now.
void TTable::ShowAsStored(TRecordBuffer &b)
{
    b.deleted = driver_->isDeleted();
    std::fill(b.assigned.begin(), b.assigned.end(), 0);
    for (Variant &v : b.values)
        v = Variant::Null();
    b.stamp = TRecordBuffer::NewStamp();
    InvalidateSlots();
}

void TTable::InternalEdit()
{
    CheckDriver();
    editRecNo_ = 0;
    editImage_.clear();
    try {
        EditFrom(const_cast<TRecordBuffer *>(ActiveBuffer()));
    } catch (const EDBEngineError &e) {
        throw findagain::cause(e, driver_->fileName());
    }
}

void TTable::EditFrom(TRecordBuffer *b)
{
    const auto deleted = [this] { return recordDeletedError(driver_->fileName()); };
    if (b && b->recNo == 0 && followsPlaces_ && !b->raw.isEmpty())
        throw deleted();
    if (!b || b->recNo <= 0 || driver_->isExclusive())
        return;
    // what the post must find on disk: the record the user is on, as it is now
    bool changed = false;
    const qint64 rn = RereadBuffer(*b, &changed);
    if (rn < 0)
        throw recordChangedError(driver_->fileName());
    // a dBase record keeps its place when another user deletes it: it is gone all the same,
    // also where deleted records are shown (only one the user saw deleted is edited so)
    const bool wentUnseen = readGone_ || !b->deleted;
    readGone_ = false;
    if (rn == 0 || (driver_->isDeleted() && (!showDeleted_ || wentUnseen)))
        throw deleted();
    if (changed)
        ShowAsStored(*b); // changed again since the dataset read it
    editRecNo_ = rn;
    editImage_ = driver_->recordImage();
}

void TTable::InternalPost(TRecordBuffer &buf, bool inserting, bool append)
{
    (void)append;
    CheckDriver();
    if (openedReadOnly_)
        throw EDBEngineError(dbierr::TABLEREADONLY, QStringLiteral("Table is read only."),
                             driver_->fileName());
    const QList<FieldDesc> &fs = driver_->fields();
    QVariantList values;
    values.reserve(fs.size());
    for (int i = 0; i < fs.size(); ++i) {
        const Variant &v = i < int(buf.values.size()) ? buf.values[size_t(i)] : Variant::Null();
        values << ToDriverValue(v, fs[i].kind);
    }
    TDatabase *db = Database();
    const bool journal = db && db->InTransaction();
    qint64 rn;
    ++ownWrites_;
    if (inserting) {
        rn = driver_->appendRecord(values);
        if (journal) {
            // taken out again only while it holds what this user wrote
            const auto locate = WrittenRecord(rn);
            db->AddUndo(driver_->fileName(), [locate](TableDriver &d) { d.setDeleted(locate(d), true); });
        }
        // A shared table's new record goes to disk now, so that other users see it and
        // their appends do not meet a buffered one.
        if (!driver_->isExclusive())
            driver_->refreshRecordCount();
    } else {
        rn = buf.recNo;
        // the record the edit started from, wherever other users' writes moved it since: the
        // write goes on only where its bytes are still those
        const QByteArray image = editRecNo_ > 0 ? editImage_ : QByteArray();
        if (followsPlaces_ && !image.isEmpty()) {
            if (buf.raw.isEmpty())
                buf.raw = image;
            rn = PlaceOf(buf);
            if (rn == 0)
                throw recordDeletedError(driver_->fileName());
        }
        const quint64 placedIn = buf.numbering;
        QVariantList old;
        if (journal) {
            driver_->rereadRecord(rn);
            old = driver_->values();
        }
        // Refused, with nothing written, when another user changed the record since the edit
        // began: then there is nothing to undo either (and undoing would write over theirs).
        try {
            try {
                writePause();
                driver_->writeRecordIfUnchanged(rn, values, image);
            } catch (const EDBEngineError &e) {
                throw findagain::cause(e, driver_->fileName());
            }
        } catch (const EDBEngineError &e) {
            if (journal && e.errorCode() != dbierr::RECCHANGED && e.errorCode() != dbierr::RECNOTFOUND)
                db->AddUndo(driver_->fileName(), [rn, old](TableDriver &d) { d.writeRecord(rn, old); });
            // the record is left as stored now: one another user deleted says so
            if (e.errorCode() == dbierr::RECCHANGED && !showDeleted_ && driver_->currentRecNo() == rn &&
                driver_->isDeleted())
                throw recordDeletedError(driver_->fileName());
            if (WentSince(e, rn, image, placedIn))
                throw recordDeletedError(driver_->fileName());
            throw;
        }
        editRecNo_ = 0;
        editImage_.clear();
        // Paradox numbers are positions in key order: a changed key moves the record.
        if (RecordNumbering() == rnParadox)
            rn = WrittenPlace(rn, values);
        if (followsPlaces_ && !image.isEmpty())
            NoteOwnEdit(rn, image);
        if (journal)
            AddEditUndo(rn, old);
    }
    try {
        if (!idx_) {
            PosOn(rn);
        } else if (idx_->gotoRecNo(rn)) {
            idxState_ = OnEntry;
        } else {
            // A unique index keeps the first record of a key; stay near the key.
            idx_->seek(driver_->keyOf(activeIndex_, values), false);
            idxState_ = idx_->eof() ? AtEOF : BeforeEntry;
        }
    } catch (const EDBEngineError &e) {
        // The record is written: another user's write that moved it meanwhile is no failure
        // of the post, nor a damaged index that cannot show where it went (the driver builds
        // it again when it next writes it); the cursor stays at its number.
        if (e.errorCode() != dbierr::RECNOTFOUND && e.errorCode() != dbierr::INDEXCORRUPT)
            throw;
        SetPos(rn, QByteArray(), 0, false);
    }
}

// A write refused because the record at rn no longer held image: when the record that held it
// (rn in numbering) is nowhere in the file now, another user took it out.
bool TTable::WentSince(const EDBEngineError &e, qint64 rn, const QByteArray &image, quint64 numbering)
{
    if (e.errorCode() != dbierr::RECCHANGED || !followsPlaces_ || image.isEmpty() || rn < 1)
        return false;
    TRecordBuffer probe;
    probe.flag = bfCurrent;
    probe.recNo = rn;
    probe.bookmark = MakeBookmark(rn);
    probe.raw = image;
    probe.numbering = numbering;
    try {
        return PlaceOf(probe) == 0;
    } catch (const EDBEngineError &) {
        return false;
    }
}

// A bookmark taken before this dataset's own edit of the record finds it by what it holds now.
void TTable::NoteOwnEdit(qint64 rn, const QByteArray &before)
{
    const quint64 in = driver_->numbering();
    if (rn < 1 || rn > driver_->recordCount())
        return;
    driver_->readRecord(rn);
    if (driver_->currentNumbering() != in || driver_->recordImage().isEmpty())
        return; // another user's write came in between: not told which record it is
    ownEdits_.push_back({ownWrites_, before, driver_->recordImage()});
    if (ownEdits_.size() > 64)
        ownEdits_.erase(ownEdits_.begin());
}

qint64 TTable::WrittenPlace(qint64 rn, const QVariantList &values)
{
    try {
        for (const IndexDesc &d : driver_->indexes())
            if (d.primary) {
                auto cur = driver_->openIndex(d.name);
                if (cur->seek(driver_->keyOf(d.name, values), true))
                    rn = cur->recNo();
                break;
            }
    } catch (const EDBEngineError &e) {
        if (e.errorCode() != dbierr::RECNOTFOUND)
            throw;
    }
    return rn;
}

// The undo of a write changes the record back only where it still holds what this user wrote:
// a record another user changed or removed since is refused (RECCHANGED), as their change
// stands. The record is compared by its values as read back (an own later edit that was undone
// first wrote a memo to a new place), and a Paradox record is found again by its key, as other
// users' writes may have moved it. Gives what finds the record (its number) in a driver.
std::function<qint64(TableDriver &)> TTable::WrittenRecord(qint64 rn)
{
    driver_->rereadRecord(rn);
    const QVariantList stored = driver_->values();
    QString primary;
    QVariantList key;
    if (RecordNumbering() == rnParadox)
        for (const IndexDesc &d : driver_->indexes())
            if (d.primary) {
                primary = d.name;
                key = driver_->keyOf(d.name, stored);
            }
    return [rn, stored, primary, key](TableDriver &d) {
        qint64 at = rn;
        if (!key.isEmpty()) {
            auto cur = d.openIndex(primary);
            if (!cur->seek(key, true))
                throw recordChangedError(d.fileName());
            at = cur->recNo();
        }
        d.rereadRecord(at);
        if (d.currentRecNo() != at || d.values() != stored)
            throw recordChangedError(d.fileName());
        return at;
    };
}

void TTable::AddEditUndo(qint64 rn, const QVariantList &old)
{
    const auto locate = WrittenRecord(rn);
    Database()->AddUndo(driver_->fileName(), [locate, old](TableDriver &d) {
        const qint64 at = locate(d);
        // compared again with what was just read, under the writers' lock
        d.writeRecordIfUnchanged(at, old, d.recordImage());
    });
}

void TTable::InternalDelete()
{
    CheckDriver();
    if (openedReadOnly_)
        throw EDBEngineError(dbierr::TABLEREADONLY, QStringLiteral("Table is read only."),
                             driver_->fileName());
    TRecordBuffer *b = const_cast<TRecordBuffer *>(ActiveBuffer());
    if (!b)
        return;
    try {
        DeleteOn(b);
    } catch (const EDBEngineError &e) {
        throw findagain::cause(e, driver_->fileName());
    }
}

void TTable::DeleteOn(TRecordBuffer *b)
{
    qint64 rn = b->recNo;
    TDatabase *db = Database();
    const bool journal = db && db->InTransaction();
    // A Paradox table keeps no deleted records: the undo puts the record back by its values.
    const bool paradox = RecordNumbering() == rnParadox;
    QByteArray image;
    if (followsPlaces_) {
        // The record the user is on, found again as an edit finds it (other users' writes move
        // numbers): refused when it went, or changed since the user saw it.
        if (rn == 0 && !b->raw.isEmpty())
            throw recordDeletedError(driver_->fileName());
        const QByteArray seen = b->raw;
        bool changed = false;
        rn = RereadBuffer(*b, &changed);
        if (rn < 0)
            throw recordChangedError(driver_->fileName());
        if (rn == 0)
            throw recordDeletedError(driver_->fileName());
        image = driver_->recordImage();
        if (seen.isEmpty() ? changed : image != seen) {
            ShowAsStored(*b); // the user decides again
            throw recordChangedError(driver_->fileName());
        }
    }
    QVariantList old;
    if (journal && paradox) {
        if (!followsPlaces_)
            driver_->rereadRecord(rn);
        old = driver_->values();
    }
    writePause();
    ++ownWrites_;
    if (followsPlaces_) {
        const quint64 numbering = b->numbering;
        try {
            driver_->deleteRecordIfUnchanged(rn, image);
        } catch (const EDBEngineError &e) {
            if (WentSince(e, rn, image, numbering))
                throw recordDeletedError(driver_->fileName());
            throw;
        }
    } else {
        driver_->setDeleted(rn, true);
    }
    if (journal && paradox)
        db->AddUndo(driver_->fileName(), [old](TableDriver &d) { d.appendRecord(old); });
    else if (journal)
        db->AddUndo(driver_->fileName(), [rn](TableDriver &d) { d.setDeleted(rn, false); });
}

void TTable::InternalRefresh()
{
    if (driver_)
        driver_->refreshRecordCount();
}

bool TTable::RecordGoneError(const std::exception &e) const
{
    const auto *engine = dynamic_cast<const EDBEngineError *>(&e);
    return engine && engine->errorCode() == dbierr::RECNOTFOUND;
}

// Read again: a Paradox record another user took out keeps only what finds its place; a dBase
// one is marked deleted where deleted records are not shown.
bool TTable::BufferGone(const TRecordBuffer &buf) const
{
    if (buf.flag != bfCurrent)
        return false;
    if (followsPlaces_ && buf.recNo == 0 && !buf.raw.isEmpty())
        return true;
    return buf.recNo > 0 && buf.deleted && !showDeleted_;
}

TRecordBuffer *TTable::StateBuffer()
{
    if (State() == dsSetKey)
        return &keyBuffers_[keyKind_];
    return TDataSet::StateBuffer();
}

// ---------------------------------------------------------------------------------- keys

void TTable::BeginKeyEdit(KeyKind k, bool clear)
{
    CheckBrowseMode();
    TakePrimaryIndexForKeys();
    CheckIndex();
    keyKind_ = k;
    if (clear)
        keyBuffers_[k].reset(fieldDefs_.Count());
    SetState(dsSetKey);
    DataEvent(deDataSetChange);
}

void TTable::SetKey()
{
    BeginKeyEdit(kiLookup, true);
}
void TTable::EditKey()
{
    BeginKeyEdit(kiLookup, false);
}
void TTable::SetRangeStart()
{
    BeginKeyEdit(kiRangeStart, true);
}
void TTable::SetRangeEnd()
{
    BeginKeyEdit(kiRangeEnd, true);
}
void TTable::EditRangeStart()
{
    BeginKeyEdit(kiRangeStart, false);
}
void TTable::EditRangeEnd()
{
    BeginKeyEdit(kiRangeEnd, false);
}

void TTable::KeysFromBuffer(KeyKind k, VariantList &out) const
{
    out.clear();
    const TRecordBuffer &b = keyBuffers_[k];
    // The key is made of the leading index fields that were assigned.
    for (int n : IndexFieldNumbers()) {
        if (n < 0 || size_t(n) >= b.assigned.size() || !b.assigned[size_t(n)])
            break;
        out.push_back(b.values[size_t(n)]);
    }
}

bool TTable::SeekExact(const VariantList &values)
{
    if (values.empty())
        return false;
    const CursorPos saved = SaveCursor();
    bool found = false;
    if (values[0].isEmpty()) {
        idx_->first();
    } else if (!idx_->seek(SeekKey(values), false)) {
        RestoreCursor(saved);
        return false;
    }
    if (idx_->bof())
        idx_->next();
    while (!idx_->eof()) {
        const qint64 rn = idx_->recNo();
        const bool vis = Visible(rn);
        const int c = CompareToBound(values);
        if (c > 0)
            break;
        if (c == 0 && vis && InStartRange() && InEndRange()) {
            found = true;
            break;
        }
        if (!idx_->next())
            break;
    }
    if (found)
        idxState_ = OnEntry;
    else
        RestoreCursor(saved);
    return found;
}

void TTable::SeekNearest(const VariantList &values)
{
    bool onEntry;
    if (values.empty() || values[0].isEmpty()) {
        idx_->first();
        onEntry = idx_->next();
    } else {
        onEntry = idx_->seek(SeekKey(values), false);
    }
    idxState_ = onEntry ? BeforeEntry : AtEOF;
    // Before the range: its first record; after it: its end.
    if (onEntry && rangeActive_) {
        driver_->readRecord(idx_->recNo());
        if (!InStartRange())
            PositionRangeFirst();
        else if (!InEndRange())
            idxState_ = AtEOF;
    }
    if (idxState_ == BeforeEntry) {
        // The dataset's re-reading starts at the current entry.
        idxState_ = OnEntry;
        driver_->readRecord(idx_->recNo());
        if (!(showDeleted_ || !driver_->isDeleted()))
            idxState_ = BeforeEntry;
    }
}

// Ends a key edit in progress, so that the key buffers hold what was typed.
void TTable::PostKeyEdit()
{
    CheckActive();
    if (State() == dsSetKey)
        Post();
    CheckBrowseMode();
    CheckIndex();
}

// Puts values into a key buffer, field by field of the current index.
void TTable::PutKeyValues(TRecordBuffer &b, const VariantList &values)
{
    const std::vector<int> &nums = IndexFieldNumbers();
    for (size_t i = 0; i < values.size() && i < nums.size(); ++i) {
        if (nums[i] < 0)
            continue;
        b.values[size_t(nums[i])] = Fields()[nums[i]]->Coerce(values[i]);
        b.assigned[size_t(nums[i])] = 1;
    }
}

void TTable::SetLookupKey(const VariantList &keyValues)
{
    CheckBrowseMode();
    TakePrimaryIndexForKeys();
    CheckIndex();
    SetKey();
    PutKeyValues(keyBuffers_[kiLookup], keyValues);
}

bool TTable::PlaceFound(qint64 recNo, quint64 seen, const QByteArray &image)
{
    if (auto &pause = searchPauseHook())
        pause();
    qint64 rn = recNo;
    if (followsPlaces_ && !image.isEmpty()) {
        bool gone = false;
        rn = driver_->findRecord(recNo, seen, image, &gone);
        if (gone)
            return false;
    }
    try {
        GotoRecNo(rn);
    } catch (const EDBEngineError &e) {
        if (e.errorCode() != dbierr::RECNOTFOUND)
            throw;
        return false;
    }
    return true;
}

bool TTable::StandsOn(const QByteArray &image)
{
    const TRecordBuffer *b = ActiveBuffer();
    if (!b || b->recNo <= 0 || b->flag != bfCurrent || IsEmpty())
        return false;
    // held alone, or by a batch while it lasts: its number is the record
    const bool moves = followsPlaces_ && !driver_->numbersHeld();
    if (!moves && image.isEmpty())
        return true;
    const QByteArray now = ReadBuffer(*b) > 0 ? driver_->recordImage() : QByteArray();
    return findagain::confirms(moves, image, now) && (moves || now == image);
}

// The bookmark of the record the dataset is on before a search that may place it elsewhere (a
// shared table only: held alone, a search confirms what it compared).
TBookmark TTable::SearchStart()
{
    return followsPlaces_ && !IsEmpty() ? GetBookmark() : TBookmark();
}

// A search that placed the dataset on a record it could not confirm: back where it was.
void TTable::BackTo(const TBookmark &start)
{
    try {
        if (start.isEmpty())
            InternalFirst();
        else
            InternalGotoBookmark(start);
    } catch (const EDatabaseError &) {
        InternalFirst(); // the record it was on went meanwhile
    }
    GotoCursorRecord();
}

// A search compares records through the index, then places the dataset on the one it compared:
// another user's write in between may give its number to a neighbour, so the record is found
// again by its key or bytes and checked once placed, else searched for again; one never
// confirmed is not found.
bool TTable::GotoKey()
{
    PostKeyEdit();
    VariantList key;
    KeysFromBuffer(kiLookup, key);
    Fire(BeforeScroll);
    const TBookmark start = SearchStart();
    bool placed = false;
    const bool found = findagain::settle([&](int) {
        if (!SeekExact(key))
            return Look::Gone;
        const qint64 rn = idx_->recNo();
        const QByteArray image = driver_->currentRecNo() == rn ? driver_->recordImage() : QByteArray();
        if (!PlaceFound(rn, driver_->currentNumbering(), image))
            return Look::Again;
        GotoCursorRecord();
        placed = true;
        return StandsOn(image) ? Look::Confirmed : Look::Again;
    });
    if (!found) {
        if (placed)
            BackTo(start);
        return false;
    }
    Fire(AfterScroll);
    return true;
}

void TTable::GotoNearest()
{
    PostKeyEdit();
    VariantList key;
    KeysFromBuffer(kiLookup, key);
    Fire(BeforeScroll);
    // lands somewhere in any case: on the last record it placed itself on when none confirmed
    findagain::settle([&](int n) {
        SeekNearest(key);
        if (idxState_ == BeforeEntry) {
            // Skip hidden records up to the next shown one.
            TRecordBuffer b;
            if (GetRecord(b, gmNext) != grOK)
                idxState_ = AtEOF;
        }
        QByteArray image;
        if (idxState_ == OnEntry && !idx_->bof() && !idx_->eof()) {
            const qint64 rn = idx_->recNo();
            if (driver_->currentRecNo() == rn)
                image = driver_->recordImage();
            if (!PlaceFound(rn, driver_->currentNumbering(), image) && n < findagain::kLooks)
                return Look::Again;
        }
        GotoCursorRecord();
        return image.isEmpty() || StandsOn(image) ? Look::Confirmed : Look::Again;
    });
    Fire(AfterScroll);
}

bool TTable::FindKey(const VariantList &keyValues)
{
    SetLookupKey(keyValues);
    return GotoKey();
}

void TTable::FindNearest(const VariantList &keyValues)
{
    SetLookupKey(keyValues);
    GotoNearest();
}

void TTable::ApplyRange()
{
    PostKeyEdit();
    KeysFromBuffer(kiRangeStart, rangeStart_);
    KeysFromBuffer(kiRangeEnd, rangeEnd_);
    rangeActive_ = true;
    First();
}

void TTable::SetRange(const VariantList &startValues, const VariantList &endValues)
{
    CheckBrowseMode();
    TakePrimaryIndexForKeys();
    CheckIndex();
    for (KeyKind k : {kiRangeStart, kiRangeEnd}) {
        TRecordBuffer &b = keyBuffers_[k];
        b.reset(fieldDefs_.Count());
        PutKeyValues(b, k == kiRangeStart ? startValues : endValues);
    }
    ApplyRange();
}

void TTable::CancelRange()
{
    CheckBrowseMode();
    if (!rangeActive_)
        return;
    rangeActive_ = false;
    rangeStart_.clear();
    rangeEnd_.clear();
    const TBookmark bm = GetBookmark();
    ReturnToBookmark(bm);
}

// ---------------------------------------------------------------------------------- counts

int TTable::RecNo() const
{
    return TDataSet::RecNo();
}

void TTable::SetRecNo(int value)
{
    CheckBrowseMode();
    CheckDriver();
    if (value < 1 || value > driver_->recordCount())
        return;
    Fire(BeforeScroll);
    GotoRecNo(value);
    GotoCursorRecord();
    Fire(AfterScroll);
}

int TTable::RecordCount() const
{
    if (!driver_)
        return -1;
    if (!rangeActive_ && !FilterActive())
        return int(driver_->recordCount());
    return int(const_cast<TTable *>(this)->ExactRecordCount());
}

bool TTable::IsSequenced() const
{
    // a Paradox record's number is its place in key order: the primary index keeps the numbering
    return driver_ && (!idx_ || idx_->desc().primary) && !rangeActive_ && !FilterActive();
}

int TTable::RecordNumbering() const
{
    if (!driver_)
        return -1;
    return driver_->tableType() == QLatin1String("DBASE") ? rnDBase : rnParadox;
}

RECProps TTable::GetRecordProps()
{
    RECProps p = TBDEDataSet::GetRecordProps();
    if (driver_ && p.iPhyRecNum > 0) {
        driver_->readRecord(p.iPhyRecNum);
        p.bDeleteFlag = driver_->isDeleted();
    }
    return p;
}

qint64 TTable::QuickRecordCount()
{
    CheckDriver();
    return driver_->recordCount();
}

qint64 TTable::ExactRecordCount()
{
    if (!driver_)
        return 0;
    const CursorPos saved = SaveCursor();
    qint64 n = 0;
    TRecordBuffer b;
    try {
        InternalFirst();
        for (;;) {
            b.reset(fieldDefs_.Count());
            if (GetRecord(b, gmNext) != grOK)
                break;
            if (FilterActive() && !RecordPassesFilter(b))
                continue;
            ++n;
        }
    } catch (...) {
        RestoreCursor(saved);
        throw;
    }
    RestoreCursor(saved);
    return n;
}

bool TTable::SoftDeleteSupported() const
{
    return driver_ && driver_->tableType() == QLatin1String("DBASE");
}

void TTable::SetShowDeleted(bool show)
{
    CheckDriver();
    if (!SoftDeleteSupported())
        NotSupported();
    showDeleted_ = show;
}

void TTable::UndeleteRecord()
{
    CheckActive();
    CheckDriver();
    if (!SoftDeleteSupported())
        NotSupported();
    const TRecordBuffer *b = ActiveBuffer();
    if (!b || b->flag != bfCurrent)
        throw EDBEngineError(dbierr::BOF, QStringLiteral("At beginning of table."), driver_->fileName());
    if (openedReadOnly_)
        throw EDBEngineError(dbierr::TABLEREADONLY, QStringLiteral("Table is read only."),
                             driver_->fileName());
    driver_->setDeleted(b->recNo, false);
    // The record's own edit must not take this user's undelete for another user's change: what
    // its post compares against changes with it (a dBase record's first byte is its mark).
    if (editRecNo_ == b->recNo && !editImage_.isEmpty())
        editImage_[0] = ' ';
}

void TTable::PackTable()
{
    CheckActive();
    CheckBrowseMode();
    if (!driver_->isExclusive())
        throw EDBEngineError(dbierr::NEEDEXCLACCESS, QStringLiteral("Table must be opened exclusively."),
                             driver_->fileName());
    driver_->pack(ProgressFunction());
    // Record numbers changed: the index cursor and the window start again.
    if (idx_)
        idx_ = driver_->openIndex(activeIndex_);
    InternalFirst();
    ClearBuffers();
    First();
}

void TTable::RegenerateIndexes()
{
    CheckActive();
    CheckBrowseMode();
    if (!driver_->isExclusive())
        throw EDBEngineError(dbierr::NEEDEXCLACCESS, QStringLiteral("Table must be opened exclusively."),
                             driver_->fileName());
    const TBookmark bm = GetBookmark();
    driver_->rebuildIndexes(ProgressFunction());
    if (idx_)
        idx_ = driver_->openIndex(activeIndex_);
    InternalFirst();
    if (!bm.isEmpty()) {
        try {
            InternalGotoBookmark(bm);
        } catch (const EDatabaseError &) {
            InternalFirst();
        }
    }
    GotoCursorRecord();
}

// ---------------------------------------------------------------------------------- Locate

bool TTable::Locate(const QString &keyFields, const VariantList &keyValues, TLocateOptions options)
{
    // A dBase read window does not notice other users' writes by itself: a search on a shared
    // table reads it as it is now, so that a record deleted before it is not found.
    if (driver_ && !followsPlaces_ && !driver_->isExclusive()) {
        CheckBrowseMode();
        driver_->refreshRecordCount();
    }
    // An index on the key fields finds the record without reading the table; filters and
    // ranges need the record-by-record search of the dataset.
    if (!driver_ || FilterActive() || rangeActive_ || State() != dsBrowse)
        return TDataSet::Locate(keyFields, keyValues, options);
    QStringList names;
    for (const QString &n : keyFields.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        names << n.trimmed();
    if (names.isEmpty() || keyValues.size() < size_t(names.size()))
        return TDataSet::Locate(keyFields, keyValues, options);
    for (size_t i = 0; i < size_t(names.size()); ++i)
        if (keyValues[i].isEmpty())
            return TDataSet::Locate(keyFields, keyValues, options);
    const TIndexDef *def =
        indexDefs_.GetIndexForFields(names.join(QLatin1Char(';')), options & loCaseInsensitive);
    if (!def)
        return TDataSet::Locate(keyFields, keyValues, options);
    std::unique_ptr<IndexCursor> cur;
    try {
        cur = driver_->openIndex(def->Name);
    } catch (const EDatabaseError &) {
        return TDataSet::Locate(keyFields, keyValues, options);
    }
    const IndexDesc &desc = cur->desc();
    std::vector<int> nums;
    std::vector<TField *> fields;
    QVariantList key;
    for (int i = 0; i < names.size(); ++i) {
        TField *f = FieldByName(names[i]);
        fields.push_back(f);
        nums.push_back(f->FieldNo() - 1);
        Variant kv;
        try {
            kv = f->Coerce(keyValues[size_t(i)]);
        } catch (const EDatabaseError &) {
            return false;
        }
        const FieldKind kind = driver_->fields().at(nums.back()).kind;
        // A partial key applies to the last string field only; before it keys must be whole.
        if (isStringKind(kind) && (options & loPartialKey) && i + 1 < names.size())
            return TDataSet::Locate(keyFields, keyValues, options);
        QVariant v = ToDriverValue(kv, kind);
        if (desc.caseInsensitive && v.typeId() == QMetaType::QString)
            v = v.toString().toUpper();
        key << v;
    }
    CheckBrowseMode();
    Fire(BeforeScroll);
    const TBookmark start = SearchStart();
    HoldPos();
    const CursorPos saved = SaveCursor();
    bool placed = false;
    const bool located = findagain::settle([&](int) {
        qint64 found = 0;
        if (cur->seek(key, false)) {
            if (cur->bof())
                cur->next();
            const FieldKind firstKind = driver_->fields().at(nums[0]).kind;
            const Variant firstKey = fields[0]->Coerce(keyValues[0]);
            const Qt::CaseSensitivity indexCase =
                desc.caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
            while (!cur->eof()) {
                const qint64 rn = cur->recNo();
                const bool visible = Visible(rn);
                // Past the entries that can match: stop (the index is in key order from the seek on).
                const QVariant first = driver_->value(nums[0]);
                if (isStringKind(firstKind)) {
                    // Entries that begin with the key follow each other from the seek on, whatever
                    // the code page's order; blanks pad stored keys to the field's width.
                    const int width = driver_->fields().at(nums[0]).size;
                    const QString s = first.toString().leftJustified(width, QLatin1Char(' '));
                    if (!s.startsWith(firstKey.toString(), indexCase))
                        break;
                } else if (compareKeyValue(first, firstKey, firstKind, false) != 0) {
                    break;
                }
                if (visible) {
                    bool match = true;
                    for (size_t i = 0; i < fields.size() && match; ++i) {
                        const Variant v = ToVariant(driver_->value(nums[i]), fields[i]->DataType());
                        const Variant k = fields[i]->Coerce(keyValues[i]);
                        if (v.isEmpty()) {
                            match = false;
                        } else if (IsStringType(fields[i]->DataType()) || fields[i]->DataType() == ftMemo) {
                            const Qt::CaseSensitivity cs =
                                (options & loCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
                            match = (options & loPartialKey) ? v.toString().startsWith(k.toString(), cs)
                                                             : v.toString().compare(k.toString(), cs) == 0;
                        } else {
                            match = v == k;
                        }
                    }
                    if (match) {
                        found = rn;
                        break;
                    }
                }
                if (!cur->next())
                    break;
            }
        }
        if (!found)
            return Look::Gone;
        // the record compared is the driver's current one
        const QByteArray image = driver_->currentRecNo() == found ? driver_->recordImage() : QByteArray();
        if (!PlaceFound(found, driver_->currentNumbering(), image))
            return Look::Again;
        GotoCursorRecord();
        placed = true;
        return StandsOn(image) ? Look::Confirmed : Look::Again;
    });
    if (!located) {
        if (placed)
            BackTo(start);
        else
            RestoreCursor(saved);
        return false;
    }
    Fire(AfterScroll);
    return true;
}

// ---------------------------------------------------------------------------------- maintenance

void TTable::EmptyTable()
{
    if (Active()) {
        CheckBrowseMode();
        ++ownWrites_;
        driver_->emptyTable();
        if (idx_)
            idx_ = driver_->openIndex(activeIndex_);
        First();
        return;
    }
    RunExclusive([](TableDriver &d) { d.emptyTable(); });
}

void TTable::CreateTable(bool replaceExisting)
{
    CheckInactive();
    if (tableName_.isEmpty())
        DatabaseError(QString::fromLatin1(msg::NoTableName), Name);
    const QString path = FullFileName();
    checkTableFileName(path);
    const TTableType type = ResolvedTableType();
    if (fieldDefs_.Count() == 0)
        DatabaseError(QStringLiteral("Missing field definitions"), Name);
    QList<FieldDesc> fields;
    for (int i = 0; i < fieldDefs_.Count(); ++i) {
        const TFieldDef &d = fieldDefs_[i];
        FieldDesc f;
        f.name = d.Name;
        f.required = d.Required;
        if (type == ttDBase) {
            switch (d.DataType) {
            case ftString:
            case ftWideString:
            case ftFixedChar:
            case ftFixedWideChar:
            case ftGuid:
                f.type = 'C', f.size = d.Size > 0 ? d.Size : 20, f.kind = FieldKind::String;
                break;
            case ftSmallint:
            case ftWord:
            case ftShortint:
            case ftByte:
                f.type = 'N', f.size = d.Size > 0 ? d.Size : 6, f.kind = FieldKind::Integer;
                break;
            case ftInteger:
            case ftAutoInc:
            case ftLongWord:
                f.type = 'N', f.size = d.Size > 0 ? d.Size : 11, f.kind = FieldKind::Integer;
                break;
            case ftLargeint:
                f.type = 'N', f.size = d.Size > 0 ? d.Size : 20, f.kind = FieldKind::Integer;
                break;
            case ftFloat:
            case ftExtended:
            case ftSingle:
                f.type = d.NativeType == 'N' ? 'N' : 'F';
                f.size = d.Size > 0 ? d.Size : 20;
                f.decimals = d.Size > 0 ? d.Precision : 4;
                f.kind = f.decimals > 0 || f.type == 'F' ? FieldKind::Float : FieldKind::Integer;
                if (f.type == 'N')
                    f.kind = f.decimals > 0 ? FieldKind::Number : FieldKind::Integer;
                break;
            case ftCurrency:
            case ftBCD:
            case ftFMTBcd:
                f.type = 'N', f.size = d.Size > 0 ? d.Size : 20, f.decimals = d.Size > 0 ? d.Precision : 4;
                f.kind = f.decimals > 0 ? FieldKind::Number : FieldKind::Integer;
                break;
            case ftBoolean:
                f.type = 'L', f.size = 1, f.kind = FieldKind::Boolean;
                break;
            case ftDate:
                f.type = 'D', f.size = 8, f.kind = FieldKind::Date;
                break;
            case ftMemo:
            case ftFmtMemo:
            case ftWideMemo:
                f.type = 'M', f.size = 10, f.kind = FieldKind::Memo;
                break;
            case ftBlob:
            case ftGraphic:
            case ftTypedBinary:
                f.type = 'B', f.size = 10, f.kind = FieldKind::Blob;
                break;
            case ftDBaseOle:
                f.type = 'G', f.size = 10, f.kind = FieldKind::Blob;
                break;
            default:
                throw EDBEngineError(dbierr::INVALIDFLDTYPE, QStringLiteral("Invalid field type."), path)
                    .add(dbierr::INVALIDFLDTYPE, QStringLiteral("Field: %1").arg(d.Name));
            }
        } else {
            switch (d.DataType) {
            case ftString:
            case ftWideString:
            case ftFixedChar:
                f.type = 'A', f.size = d.Size > 0 ? d.Size : 20, f.kind = FieldKind::String;
                break;
            case ftSmallint:
                f.type = 'S', f.size = 2, f.kind = FieldKind::Integer;
                break;
            case ftInteger:
            case ftLargeint:
                f.type = 'I', f.size = 4, f.kind = FieldKind::Integer;
                break;
            case ftAutoInc:
                f.type = '+', f.size = 4, f.kind = FieldKind::AutoInc;
                break;
            case ftFloat:
                f.type = 'N', f.size = 8, f.kind = FieldKind::Float;
                break;
            case ftCurrency:
                f.type = '$', f.size = 8, f.kind = FieldKind::Number;
                break;
            case ftBCD:
                // a BCD field's size is its decimals, as the table gives it back
                f.type = '#', f.size = 17, f.decimals = d.Size > 0 ? d.Size : d.Precision, f.kind = FieldKind::Number;
                break;
            case ftBoolean:
                f.type = 'L', f.size = 1, f.kind = FieldKind::Boolean;
                break;
            case ftDate:
                f.type = 'D', f.size = 4, f.kind = FieldKind::Date;
                break;
            case ftTime:
                f.type = 'T', f.size = 4, f.kind = FieldKind::Time;
                break;
            case ftDateTime:
            case ftTimeStamp:
                f.type = '@', f.size = 8, f.kind = FieldKind::DateTime;
                break;
            case ftMemo:
                f.type = 'M', f.size = d.Size > 0 ? d.Size : 10, f.kind = FieldKind::Memo;
                break;
            case ftFmtMemo:
                f.type = 'F', f.size = d.Size > 0 ? d.Size : 10, f.kind = FieldKind::Memo;
                break;
            case ftBlob:
                f.type = 'B', f.size = d.Size > 0 ? d.Size : 10, f.kind = FieldKind::Blob;
                break;
            case ftGraphic:
                f.type = 'G', f.size = d.Size > 0 ? d.Size : 10, f.kind = FieldKind::Blob;
                break;
            default:
                throw EDBEngineError(dbierr::INVALIDFLDTYPE, QStringLiteral("Invalid field type."), path)
                    .add(dbierr::INVALIDFLDTYPE, QStringLiteral("Field: %1").arg(d.Name));
            }
        }
        fields << f;
    }
    QList<IndexDesc> indexes;
    for (int i = 0; i < indexDefs_.Count(); ++i) {
        const TIndexDef &d = indexDefs_[i];
        IndexDesc x;
        x.name = d.Name;
        x.unique = d.Has(ixUnique);
        x.descending = d.Has(ixDescending);
        x.primary = d.Has(ixPrimary);
        x.caseInsensitive = d.Has(ixCaseInsensitive);
        if (d.Has(ixExpression)) {
            x.expression = d.Expression;
        } else {
            x.fields = d.FieldList();
            x.expression = expressionOf(x.fields, x.caseInsensitive);
        }
        indexes << x;
    }
    if (type == ttDBase) {
        dbase::CreateOptions options;
        options.replace = replaceExisting;
        dbase::createTable(path, fields, indexes, options);
    } else if (type == ttParadox) {
        paradox::CreateOptions options;
        options.replace = replaceExisting;
        paradox::createTable(path, fields, indexes, options);
    }
    else
        throw EDBEngineError(12289, QStringLiteral("Capability not supported."), path);
    indexDefs_.SetUpdated(false);
}

void TTable::DeleteTable()
{
    CheckInactive();
    const QString path = FullFileName();
    if (!QFileInfo(path).isFile())
        throw EDBEngineError(dbierr::OSENOENT, QStringLiteral("Table does not exist."), path);
    const QStringList files =
        ResolvedTableType() == ttDBase ? dbase::tableFiles(path) : paradox::tableFiles(path);
    for (const QString &f : files)
        if (QFileInfo::exists(f) && !QFile::remove(f))
            throw EDBEngineError(dbierr::OSEACCES, QStringLiteral("Permission denied."), f);
}

void TTable::RenameTable(const QString &newName)
{
    CheckInactive();
    const QString path = FullFileName();
    if (!QFileInfo(path).isFile())
        throw EDBEngineError(dbierr::OSENOENT, QStringLiteral("Table does not exist."), path);
    const QString newBase = QFileInfo(newName).completeBaseName();
    checkTableFileName(joinPath(QFileInfo(path).absolutePath(), QFileInfo(newName).fileName()));
    const QStringList files =
        ResolvedTableType() == ttDBase ? dbase::tableFiles(path) : paradox::tableFiles(path);
    // Every companion file follows, keeping its own extension; nothing moves when a target exists.
    QList<QPair<QString, QString>> moves;
    for (const QString &f : files) {
        const QFileInfo fi(f);
        const QString target = joinPath(fi.absolutePath(), newBase + QLatin1Char('.') + fi.suffix());
        if (QFileInfo::exists(target) && target.compare(f, Qt::CaseInsensitive) != 0)
            throw EDBEngineError(dbierr::NAMENOTUNIQUE, QStringLiteral("Table already exists."), target);
        moves << qMakePair(f, target);
    }
    QList<QPair<QString, QString>> done;
    for (const auto &m : moves) {
        if (!QFile::rename(m.first, m.second)) {
            for (const auto &d : done)
                QFile::rename(d.second, d.first);
            throw EDBEngineError(dbierr::OSEACCES, QStringLiteral("Permission denied."), m.first);
        }
        done << m;
    }
    const QString old = fileTableName(tableName_);
    tableName_ =
        QFileInfo(old).isAbsolute()
            ? joinPath(QFileInfo(path).absolutePath(), newBase + QLatin1Char('.') + QFileInfo(path).suffix())
            : newBase + (QFileInfo(old).suffix().isEmpty() ? QString() : QLatin1Char('.') + QFileInfo(old).suffix());
}

} // namespace bde
