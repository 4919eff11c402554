// The dBase table driver: opening a table and reading its header, settling what a killed
// writer left, and making new tables.
#include "platform/bde/dbase/DbfTableDriver.h"

namespace bde::dbase
{

FieldKind kindOf(char type, int size, int decimals)
{
    switch (type) {
    case 'C':
        return FieldKind::String;
    case 'N':
        if (decimals > 0)
            return FieldKind::Number;
        return size <= 9 ? FieldKind::Integer : FieldKind::Float;
    case 'F':
    case 'O':
        return FieldKind::Float;
    case 'B':
        return size == 8 ? FieldKind::Float : FieldKind::Blob;
    case 'L':
        return FieldKind::Boolean;
    case 'D':
        return FieldKind::Date;
    case 'M':
        return FieldKind::Memo;
    case 'G':
    case 'P':
    case 'W':
        return FieldKind::Blob;
    case 'I':
        return FieldKind::Integer;
    case '+':
        return FieldKind::AutoInc;
    case '@':
    case 'T':
        return FieldKind::DateTime;
    case 'Y':
        return FieldKind::Number;
    default:
        return FieldKind::Unknown;
    }
}

// ---------------------------------------------------------------------------------------------

DbfTable::DbfTable(const QString &path, const OpenOptions &options)
    : path_(path), readOnly_(options.readOnly), exclusive_(options.exclusive)
{
    FileSwap::recover(path_); // a rewrite that a crash cut short
    openFile(!readOnly_);
    try {
        init(options);
    } catch (...) {
        ::close(fd_); // no destructor runs for a half-built table
        fd_ = -1;
        throw;
    }
}

void DbfTable::init(const OpenOptions &options)
{
    readHeader();
    cutUncommittedRecords();
    cur_.assign(size_t(recordLen_), ' ');
    curData_ = cur_.data();

    const bool hasMemo = std::any_of(raw_.begin(), raw_.end(),
                                     [](const RawField &f) { return isMemoField(f.type, f.length); });
    if (hasMemo) {
        // FoxPro keeps its memos in an .fpt file of its own layout
        const bool fox = isFoxPro(version_);
        const QString ext = fox ? QStringLiteral("fpt") : QStringLiteral("dbt");
        const QString memo = findSibling(path_, ext);
        if (memo.isEmpty()) {
            const QString want = siblingPath(path_, ext);
            throw EDBEngineError(dbierr::BLOBFILEMISSING,
                                 QObject::tr("Memo file %1 of table %2 is missing.\nFile: %3")
                                     .arg(QFileInfo(want).fileName(), QFileInfo(path_).fileName(), want),
                                 want);
        }
        const DbtMemo::Format format = fox           ? DbtMemo::Format::FoxPro
                                       : level_ == 3 ? DbtMemo::Format::DBase3
                                                     : DbtMemo::Format::DBase4;
        memo_ = std::make_unique<DbtMemo>(memo, !readOnly_ && !fox, format, !exclusive_);
    }
    if (!isFoxPro(version_) && (quint8(header_[28]) & 0x01)) {
        const QString mdx = findSibling(path_, QStringLiteral("mdx"));
        if (mdx.isEmpty()) {
            const QString want = siblingPath(path_, QStringLiteral("mdx"));
            const MissingIndexAnswer answer =
                options.missingIndex ? options.missingIndex(want) : MissingIndexAnswer::Fail;
            if (answer == MissingIndexAnswer::Fail)
                fail(dbierr::NOSUCHINDEX, QObject::tr("Index does not exist."));
            if (answer == MissingIndexAnswer::OpenReadOnly || readOnly_) {
                readOnly_ = true;
            } else {
                header_[28] = char(quint8(header_[28]) & ~0x01);
                if (!pwriteAll(fd_, header_.constData() + 28, 1, 28))
                    fail(dbierr::WRITEERR, writeFailureText());
            }
        } else {
            try {
                mdx_ = std::make_shared<MdxFile>(mdx, fields_, raw_, *codec_, diskCount_);
            } catch (const EDBEngineError &) {
                // dBase 7 index files differ in places we do not follow; such a table (read
                // only here anyway) opens without its index rather than not at all.
                if (level_ != 7)
                    throw;
            }
            coveredAtOpen_ = diskCount_;
            if (IndexJournal::exists(path_))
                settleJournalAtOpen();
            if (!memRebuilt_)
                checkIndexCoverage();
        }
    }
    if (!mdx_ && IndexJournal::exists(path_))
        settleJournalAtOpen();
}

bool DbfTable::orphanedJournal() const
{
    // A note whose writer still holds the index lock is being acted on right now.
    if (!IndexJournal::exists(path_))
        return false;
    struct flock l = {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    l.l_start = kIndexLockAt;
    l.l_len = 1;
    return ::fcntl(fd_, F_OFD_GETLK, &l) == 0 && l.l_type == F_UNLCK;
}

void DbfTable::settleJournalAtOpen()
{
    if (!readOnly_) {
        if (exclusive_) {
            recoverJournal();
        } else {
            ByteLock lock(fd_, path_);
            recoverJournal();
        }
        return;
    }
    if (mdx_ && orphanedJournal()) {
        // Nothing can be written here: the index is built in memory from the records as they are.
        rebuildFromRecords(diskCount_);
        memRebuilt_ = true;
    }
}

void DbfTable::rebuildFromRecords(quint32 count)
{
    cacheCount_ = 0;
    mdx_->setRecordCount(count);
    buildTags(mdx_->tags(), count, [this](qint64 r, char *buf) { rawRecord(r, buf); }, ProgressCallback());
    memCovered_ = count;
}

bool DbfTable::recoverJournal()
{
    // Under the index lock (or alone with the table): a note here is one whose writer was killed.
    const IndexJournal::Note note = IndexJournal::read(path_);
    if (note.state == IndexJournal::State::None)
        return false;
    if (note.state == IndexJournal::State::Complete) {
        std::vector<IndexJournal::Patch> patches;
        for (const IndexJournal::Patch &p : note.patches)
            if (p.target == IndexJournal::TableFile || mdx_)
                patches.push_back(p);
        IndexJournal::apply(patches, fd_, mdx_ ? mdx_->path() : QString());
        cacheCount_ = 0;
        if (mdx_) {
            mdx_->reload();
            if (note.rebuild) {
                const quint32 n = exclusive_ ? diskCount_ : sharedCountOnDisk();
                rebuildFromRecords(n);
                mdx_->save(path_, n);
            }
        }
    }
    IndexJournal::remove(path_);
    return true;
}

void DbfTable::checkIndexCoverage()
{
    // An index we wrote says how many records it covers. Fewer than the table has: records
    // appended by shared users since the index was last written (or before a crash); they are
    // indexed when the index is used, and written into it by the next writer. More: the index
    // belongs to other records, and is built again. So is one of another program, which does
    // not say what it covers, when counted records were left out: it may point at them.
    const bool foreignAfterCut = mdx_ && !mdx_->stamped() && leftOutAtOpen_;
    if (!mdx_ || (!foreignAfterCut && (!mdx_->stamped() || mdx_->indexedCount() == diskCount_)))
        return;
    const bool ahead = foreignAfterCut || mdx_->indexedCount() > diskCount_;
    if (!exclusive_ && !readOnly_) {
        if (ahead)
            updateSharedIndex({});
        return;
    }
    if (!exclusive_ && !ahead)
        return; // a shared reader catches up as it reads
    syncIndexLimit();
    bool rebuild = ahead;
    if (!rebuild) {
        try {
            mdx_->loadAll();
            indexRecords(mdx_->indexedCount() + 1, diskCount_);
        } catch (const EDBEngineError &) {
            rebuild = true;
        }
    }
    if (rebuild)
        buildTags(mdx_->tags(), ProgressCallback());
    memCovered_ = diskCount_;
    if (readOnly_)
        return; // mended in memory only
    mdx_->save(path_, diskCount_);
}

bool DbfTable::tagsLoaded() const
{
    return std::all_of(mdx_->tags().begin(), mdx_->tags().end(), [](const auto &t) { return t->loaded; });
}

void DbfTable::indexRecords(quint32 from, quint32 to)
{
    std::vector<char> rec(static_cast<size_t>(recordLen_));
    std::vector<char> k;
    for (quint32 r = from; r <= to && r >= 1; ++r) {
        rawRecord(r, rec.data());
        for (auto &tag : mdx_->tags()) {
            k.resize(size_t(tag->expr.keyLength));
            tag->expr.keyOfRecord(rec.data(), *codec_, k.data());
            tag->store.insert(k.data(), r, tag->desc.unique);
        }
    }
}

DbfTable::~DbfTable()
{
    try {
        flush();
    } catch (...) {
        // Closing must not throw; the caller flushes first to see errors.
    }
    if (fd_ >= 0)
        ::close(fd_);
}

void DbfTable::fail(int code, const QString &what) const
{
    throw EDBEngineError(code, what + QLatin1String("\nFile: ") + path_, path_);
}

void DbfTable::openFile(bool writable)
{
    // The lock is taken on the file that has the table's name when it is held: one a rewrite
    // has just replaced is no longer the table.
    const int kind = exclusive_ ? LOCK_EX : LOCK_SH;
    fd_ = openLocked(path_, writable ? O_RDWR : O_RDONLY, kind);
    if (fd_ == -1 && writable && (errno == EACCES || errno == EROFS)) {
        readOnly_ = true;
        fd_ = openLocked(path_, O_RDONLY, kind);
    }
    if (fd_ == -2) {
        fd_ = -1;
        fail(dbierr::FILEBUSY, QObject::tr("Table is busy."));
    }
    if (fd_ < 0) {
        if (errno == ENOENT)
            fail(dbierr::OSENOENT, QObject::tr("Table does not exist."));
        fail(dbierr::OSEACCES,
             QObject::tr("Cannot open table: %1").arg(QString::fromLocal8Bit(strerror(errno))));
    }
}

void DbfTable::readHeader()
{
    const qint64 fileSize = ::lseek(fd_, 0, SEEK_END);
    uchar h[32];
    if (fileSize < 32 || !preadAll(fd_, h, 32, 0))
        fail(dbierr::HEADERCORRUPT, QObject::tr("Corrupt table header: file too short."));
    version_ = h[0];
    level_ = levelOf(version_);
    if (version_ == 0x03 && (h[28] & 0x01))
        level_ = 4; // dBase IV without memos shares the III version byte; its MDX tells them apart
    diskCount_ = le32(h + 4);
    headerLen_ = le16(h + 8);
    recordLen_ = le16(h + 10);
    if (headerLen_ < 33 || headerLen_ > fileSize) {
        // dBase II files have a header of their own, which begins with this version byte
        if (version_ == 0x02)
            fail(dbierr::NOTSUPPORTED, QObject::tr("dBase II tables are not supported."));
        fail(dbierr::HEADERCORRUPT, QObject::tr("Corrupt table header: bad header length."));
    }
    if (recordLen_ < 2 || recordLen_ > kMaxRecordLength)
        fail(dbierr::HEADERCORRUPT, QObject::tr("Corrupt table header: bad record length."));
    header_.resize(headerLen_);
    if (!preadAll(fd_, header_.data(), size_t(headerLen_), 0))
        fail(dbierr::READERR, QObject::tr("Read failure."));
    const uchar *hd = reinterpret_cast<const uchar *>(header_.constData());
    codePage_ = codePageOfLanguageDriver(hd[29]);
    codec_ = std::make_unique<DbfCodec>(codePage_);

    descSize_ = level_ == 7 ? 48 : 32;
    descStart_ = level_ == 7 ? 68 : 32;
    int offset = 1;
    bool writableTypes = level_ != 7 && !isFoxPro(version_);
    for (int at = descStart_;; at += descSize_) {
        if (at >= headerLen_)
            fail(dbierr::HEADERCORRUPT, QObject::tr("Corrupt table header: field list not terminated."));
        if (hd[at] == 0x0D)
            break;
        if (at + descSize_ > headerLen_)
            fail(dbierr::HEADERCORRUPT, QObject::tr("Corrupt table header: field list not terminated."));
        const uchar *d = hd + at;
        const int nameLen = level_ == 7 ? 32 : 11;
        int n = 0;
        while (n < nameLen && d[n] != 0)
            ++n;
        RawField rf;
        const int typeAt = level_ == 7 ? 32 : 11;
        const int lenAt = level_ == 7 ? 33 : 16;
        rf.type = char(d[typeAt]);
        rf.length = d[lenAt];
        rf.decimals = d[lenAt + 1];
        if (rf.type == 'C' && !isFoxPro(version_) && level_ != 7 && rf.decimals > 0 && version_ != 0x03 &&
            version_ != 0x83)
            rf.length += rf.decimals << 8; // wide character fields (Clipper style)
        if (rf.length <= 0)
            fail(dbierr::HEADERCORRUPT,
                 QObject::tr("Corrupt table header: field %1 has no width.").arg(fields_.size() + 1));
        rf.offset = offset;
        offset += rf.length;
        if (rf.type == '0')
            continue; // FoxPro null flags: not a user field
        FieldDesc fd;
        fd.name = codec_->decode(reinterpret_cast<const char *>(d), n).trimmed();
        fd.type = rf.type;
        fd.size = rf.length;
        fd.decimals = rf.type == 'C' ? 0 : rf.decimals;
        fd.kind = kindOf(rf.type, rf.length, rf.decimals);
        if (!QByteArrayView("CNFLDM").contains(rf.type))
            writableTypes = false;
        fields_.append(fd);
        raw_.push_back(rf);
    }
    if (offset != recordLen_)
        fail(dbierr::HEADERCORRUPT,
             QObject::tr("Corrupt table header: record length %1 does not match the fields (%2).")
                 .arg(recordLen_)
                 .arg(offset));
    if (fields_.isEmpty())
        fail(dbierr::HEADERCORRUPT, QObject::tr("Corrupt table header: no fields."));
    const quint32 counted = diskCount_;
    bool damaged = false;
    diskCount_ = recordsInFile(counted, 0, &damaged);
    leftOutAtOpen_ = diskCount_ < counted;
    if (damaged)
        fail(dbierr::FILECORRUPT, QObject::tr("Table is truncated: %1 records expected, %2 present.")
                                      .arg(counted)
                                      .arg((::lseek(fd_, 0, SEEK_END) - headerLen_) / recordLen_));
    if (!writableTypes)
        readOnly_ = true;
}

namespace
{
// The most a power cut can take from the end of a table: the single posts written since the
// system last wrote its cache back (within seconds; batches are synced before their count). A
// header counting more is damaged, whatever the machine.
constexpr qint64 kMostLostByACut = qint64(1) << 30;

bool allZero(const char *p, qint64 n)
{
    return std::all_of(p, p + n, [](char b) { return b == 0; });
}
} // namespace

quint32 DbfTable::recordsInFile(quint32 counted, quint32 known, bool *damaged)
{
    if (damaged)
        *damaged = false;
    known = std::min(known, counted);
    // Another user writes a record before raising the count, so the size taken after the count
    // was read covers every record a live writer counted; the size from before may not.
    const qint64 size = ::lseek(fd_, 0, SEEK_END);
    const qint64 whole = std::max<qint64>(0, size - headerLen_) / recordLen_;
    auto zeros = [&](qint64 at, qint64 length) {
        std::vector<char> bytes(size_t(std::max<qint64>(0, length)));
        return bytes.empty() || (preadAll(fd_, bytes.data(), bytes.size(), at) && allZero(bytes.data(), length));
    };
    if (counted == tailSeen_.counted && size == tailSeen_.size) {
        // A reader that looks again at a cut nobody has set right yet: the records left out are
        // as they were while the first of them is still zeros (a writer appends there first).
        const quint32 kept = tailSeen_.kept;
        if (kept == counted || qint64(kept) >= whole ||
            zeros(headerLen_ + qint64(kept) * recordLen_, recordLen_))
            return std::max(kept, known);
    }
    quint32 n = counted;
    bool bad = false;
    if (qint64(counted) > whole) {
        // What a cut leaves ends after a record, its end mark there or not, or in zeros where the
        // file grew. Part of a real record is damage; so is a count short by more than a cut
        // can lose.
        qint64 at = headerLen_ + whole * recordLen_;
        char mark = 0;
        if (at < size && preadAll(fd_, &mark, 1, at) && mark == '\x1A')
            ++at;
        bad = !zeros(at, size - at) || (qint64(counted) - whole) * recordLen_ > kMostLostByACut;
        n = quint32(whole);
    }
    if (n > known)
        n = backOverZeros(n, known);
    if (bad && damaged)
        *damaged = true;
    tailSeen_ = {counted, bad ? -1 : size, n};
    return n;
}

quint32 DbfTable::backOverZeros(quint32 count, quint32 known)
{
    // The last record alone first: at the end of a sound table it is the only one read.
    const qint64 most = std::max(1, kCacheBytes / recordLen_);
    qint64 per = 1;
    std::vector<char> buf;
    while (count > known) {
        const qint64 n = std::min<qint64>(per, count - known);
        buf.resize(size_t(n * recordLen_));
        if (!preadAll(fd_, buf.data(), buf.size(), headerLen_ + (qint64(count) - n) * recordLen_))
            return count; // (a read that fails is told where the record is read)
        for (qint64 i = n - 1; i >= 0; --i) {
            if (!allZero(buf.data() + i * recordLen_, recordLen_))
                return count;
            --count;
        }
        per = most;
    }
    return count;
}

int DbfTable::fieldIndex(const QString &name) const
{
    for (int i = 0; i < fields_.size(); ++i)
        if (fields_[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void DbfTable::requireWritable() const
{
    if (readOnly_)
        fail(dbierr::TABLEREADONLY, QObject::tr("Table is read only."));
}

void DbfTable::requireExclusive() const
{
    requireWritable();
    if (!exclusive_)
        fail(dbierr::NEEDEXCLACCESS, QObject::tr("Exclusive access is required for this operation."));
}

void DbfTable::checkRecNo(qint64 recNo) const
{
    if (recNo < 1 || recNo > recordCount())
        fail(dbierr::RECNOTFOUND, QObject::tr("Record not found: %1.").arg(recNo));
}

// ---------------------------------------------------------------------------------------------
// Free functions

std::unique_ptr<TableDriver> openTable(const QString &path, const OpenOptions &options)
{
    return std::make_unique<DbfTable>(path, options);
}

void setRecordWritePause(std::function<void(qint64 recNo)> pause)
{
    recordWritePause() = std::move(pause);
}

void setIndexRefreshPause(std::function<void()> pause)
{
    indexRefreshPause() = std::move(pause);
}

QStringList tableFiles(const QString &path)
{
    QStringList out;
    if (QFileInfo::exists(path))
        out << path;
    for (const char *ext : {"dbt", "mdx"}) {
        const QString f = findSibling(path, QLatin1String(ext));
        if (!f.isEmpty())
            out << f;
    }
    return out;
}

void createTable(const QString &path, const QList<FieldDesc> &fields, const QList<IndexDesc> &indexes,
                 const CreateOptions &options)
{
    auto bad = [&](int code, const QString &what) {
        throw EDBEngineError(code, what + QLatin1String("\nFile: ") + path, path);
    };
    if (options.level != 3 && options.level != 4)
        bad(dbierr::INVALIDPARAM, QObject::tr("Only dBase III and IV tables can be created."));
    if (fields.isEmpty() || fields.size() > 255)
        bad(dbierr::INVALIDFLDDESC, QObject::tr("Invalid number of fields."));
    if (QFileInfo(path).completeBaseName().isEmpty())
        bad(dbierr::INVALIDFILENAME, QObject::tr("Invalid file name."));
    if (QFileInfo::exists(path) && !options.replace)
        bad(dbierr::INVALIDFILENAME, QObject::tr("Table already exists."));
    // A table that is open elsewhere cannot be replaced; one that is not stays ours until the
    // new one is in place.
    FileSwap swap(path);
    if (QFileInfo::exists(path))
        swap.lockTable();
    // the table carries the page its texts are written in, so that other readers know it
    const int codePage = options.codePage ? options.codePage : rtl::AnsiCodePage();
    DbfCodec codec(codePage);
    QByteArray header(32 + 32 * fields.size() + 1, '\0');
    uchar *h = reinterpret_cast<uchar *>(header.data());
    int offset = 1;
    bool hasMemo = false;
    QStringList names;
    std::vector<RawField> raw;
    QList<FieldDesc> descs;
    for (int i = 0; i < fields.size(); ++i) {
        FieldDesc f = fields[i];
        const QString name = f.name.trimmed().toUpper();
        if (name.isEmpty() || name.size() > 10 || !name[0].isLetter() || name[0].unicode() > 127)
            bad(dbierr::INVALIDFLDDESC, QObject::tr("Invalid field name: %1").arg(f.name));
        for (QChar c : name)
            if (c.unicode() > 127 || !(c.isLetterOrNumber() || c == QLatin1Char('_')))
                bad(dbierr::INVALIDFLDDESC, QObject::tr("Invalid field name: %1").arg(f.name));
        if (names.contains(name))
            bad(dbierr::NAMENOTUNIQUE, QObject::tr("Duplicate field name: %1").arg(f.name));
        names << name;
        int size = f.size, dec = f.decimals;
        switch (f.type) {
        case 'C':
            if (size < 1 || size > 254)
                bad(dbierr::INVALIDFLDDESC, QObject::tr("Invalid width for field %1").arg(f.name));
            dec = 0;
            break;
        case 'N':
        case 'F':
            if (size < 1 || size > 20 || dec < 0 || dec > 18 || (dec > 0 && dec > size - 2))
                bad(dbierr::INVALIDFLDDESC, QObject::tr("Invalid width for field %1").arg(f.name));
            if (f.type == 'F' && options.level == 3)
                bad(dbierr::INVALIDFLDTYPE, QObject::tr("Invalid field type for field %1").arg(f.name));
            break;
        case 'L':
            size = 1;
            dec = 0;
            break;
        case 'D':
            size = 8;
            dec = 0;
            break;
        case 'M':
            size = 10;
            dec = 0;
            hasMemo = true;
            break;
        default:
            bad(dbierr::INVALIDFLDTYPE, QObject::tr("Invalid field type for field %1").arg(f.name));
        }
        uchar *d = h + 32 + 32 * i;
        const QByteArray n = name.toLatin1();
        std::memcpy(d, n.constData(), size_t(n.size()));
        d[11] = uchar(f.type);
        d[16] = uchar(size);
        d[17] = uchar(dec);
        raw.push_back({offset, size, f.type, dec});
        f.name = name;
        f.size = size;
        f.decimals = dec;
        f.kind = kindOf(f.type, size, dec);
        descs << f;
        offset += size;
    }
    if (offset > 4000)
        bad(dbierr::INVALIDFLDDESC, QObject::tr("Record too long."));
    header[header.size() - 1] = '\x0D';
    h[0] = options.level == 3 ? (hasMemo ? 0x83 : 0x03) : (hasMemo ? 0x8B : 0x03);
    const QDate today = todayCached();
    h[1] = uchar(today.year() - 1900);
    h[2] = uchar(today.month());
    h[3] = uchar(today.day());
    h[8] = uchar(header.size());
    h[9] = uchar(header.size() >> 8);
    h[10] = uchar(offset);
    h[11] = uchar(offset >> 8);
    h[29] = languageDriverOfCodePage(codePage);

    // Index tags first, so that a bad descriptor leaves nothing behind.
    std::shared_ptr<MdxFile> mdx;
    const QString mdxPath = siblingPath(path, QStringLiteral("mdx"));
    if (!indexes.isEmpty()) {
        if (options.level == 3)
            bad(dbierr::INVALIDIDXDESC, QObject::tr("dBase III tables have no production index."));
        mdx = std::make_shared<MdxFile>(mdxPath, descs, raw, codec);
        for (const IndexDesc &d : indexes) {
            std::shared_ptr<MdxTag> tag;
            try {
                tag = mdx->makeTag(d);
            } catch (const EDBEngineError &e) {
                throw EDBEngineError(e.entries(), path);
            }
            if (mdx->tag(tag->desc.name))
                bad(dbierr::NAMENOTUNIQUE, QObject::tr("Index already exists: %1.").arg(tag->desc.name));
            if (tag->expr.onlyField)
                for (int i = 0; i < descs.size(); ++i)
                    if (descs[i].name.compare(tag->desc.fields.value(0), Qt::CaseInsensitive) == 0)
                        h[32 + 32 * i + 31] = 1;
            mdx->tags().push_back(tag);
        }
        if (mdx->tags().size() > 47)
            bad(dbierr::INVALIDIDXDESC, QObject::tr("Too many index tags."));
        h[28] = 0x01;
    }

    // Every new file is complete before any of them (and so a replaced table's) changes.
    struct Discard {
        FileSwap &swap;
        bool done = false;
        ~Discard()
        {
            if (!done)
                swap.discard();
        }
    } discard{swap};
    swap.replace(path);
    if (!writeFileSynced(FileSwap::tempOf(path), header + '\x1A'))
        bad(dbierr::WRITEERR,
            QObject::tr("Cannot create table: %1").arg(QString::fromLocal8Bit(strerror(errno))));
    rewriteStep();
    const QString dbt = siblingPath(path, QStringLiteral("dbt"));
    if (hasMemo) {
        swap.replace(dbt);
        DbtMemo::create(FileSwap::tempOf(dbt), options.level == 3 ? DbtMemo::Format::DBase3 : DbtMemo::Format::DBase4,
                        path);
        rewriteStep();
    }
    if (mdx) {
        swap.replace(mdx->path());
        mdx->save(path, 0, MdxFile::SaveMode::Beside);
        rewriteStep();
    }
    // Companions of a replaced table that the new one does not have (or spells differently) go.
    for (const char *ext : {"dbt", "mdx"}) {
        const QString old = findSibling(path, QLatin1String(ext));
        const QString kept = QLatin1String(ext) == QLatin1String("dbt") ? (hasMemo ? dbt : QString())
                                                                         : (mdx ? mdx->path() : QString());
        if (!old.isEmpty() && QFileInfo(old).fileName() != QFileInfo(kept).fileName())
            swap.remove(old);
    }
    swap.commit();
    discard.done = true;
}

} // namespace bde::dbase
