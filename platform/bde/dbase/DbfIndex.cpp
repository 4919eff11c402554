// The dBase table driver: the index tags (add, delete, rebuild, build) and the key search of
// the bulk writers.
#include "platform/bde/dbase/DbfTableDriver.h"

namespace bde::dbase
{

// Returns a record number, 0 when no undeleted record has the key, and -1 when this search cannot
// answer, so -1 must not be taken for "not there". It needs a tag over one plain field, ascending
// and case sensitive: the walk ends at the first greater value, which means nothing in a
// descending tag.
qint64 DbfTable::bulkFind(const QString &index, const QVariant &key)
{
    std::shared_ptr<MdxTag> tag = mdx_ ? mdx_->tag(index) : nullptr;
    if (!tag || tag->desc.fields.size() != 1 || !tag->expr.onlyField || tag->desc.caseInsensitive ||
        tag->desc.descending || !key.isValid() || key.isNull())
        return -1;
    const int field = fieldIndex(tag->desc.fields[0]);
    if (field < 0)
        return -1;
    const RawField &f = raw_[size_t(field)];
    const FieldKind kind = fields_[field].kind;
    const bool text = f.type == 'C' && kind == FieldKind::String;
    const bool number = (f.type == 'N' || f.type == 'F') &&
                        (kind == FieldKind::Integer || kind == FieldKind::Float || kind == FieldKind::Number);
    if (!text && !number)
        return -1;
    QString keyText;
    double keyNumber = 0;
    if (text) {
        keyText = key.toString();
        // A blank field compares as -1 in the loop below, so an empty key would never match and
        // the answer would be a false 0.
        if (keyText.isEmpty())
            return -1;
    } else {
        bool ok = false;
        keyNumber = key.toDouble(&ok);
        if (!ok)
            return -1;
    }
    // The cursor is kept from call to call while the tag stays the same, which spares the refresh
    // and the limit check here. It shares ownership of its tag, so another tag cannot turn up at
    // the address held in findTag_ while the cursor lives.
    if (!findCursor_ || findTag_ != tag.get()) {
        findCursor_.reset();
        refreshSharedIndex();
        syncIndexLimit();
        findCursor_ = std::make_unique<DbfIndexCursor>(*this, mdx_, tag);
        findTag_ = tag.get();
    }
    // The table's key search: from the first entry not before the key, the records in index
    // order whose values compare equal (a null or blank one before every key), up to the first
    // that compares greater; a deleted record is passed over.
    findKey_.resize(1);
    findKey_[0] = key;
    DbfIndexCursor &c = *findCursor_;
    // The seek fails only when no entry is at or after the key. Otherwise it may stand on a
    // greater key, which the comparison below finds out.
    if (!c.seek(findKey_, false))
        return 0;
    for (;;) {
        const qint64 rn = c.recNo();
        // The record becomes the table's current one, and stays so even when the search ends with
        // 0.
        readRecord(rn);
        int cmp;
        if (text) {
            const char *p = curData_ + f.offset;
            const int len = trimmedLength(p, f.length);
            // Text of bytes below 0x80 is compared where it lies, without building a string,
            // provided the codec maps ASCII to itself. One higher byte sends the field through
            // decode().
            bool ascii = codec_->asciiIdentity();
            for (int i = 0; ascii && i < len; ++i)
                ascii = quint8(p[i]) < 0x80;
            if (len == 0)
                cmp = -1;
            else if (ascii)
                cmp = QtPrivate::compareStrings(QLatin1StringView(p, len), QStringView(keyText), Qt::CaseSensitive);
            else
                cmp = decode(field, curData_).toString().compare(keyText, Qt::CaseSensitive);
        } else {
            RawValue v;
            decodeScalar(field, curData_, v);
            if (v.kind == RawValue::Integer || v.kind == RawValue::Float) {
                const double x = v.kind == RawValue::Integer ? double(v.i) : v.d;
                cmp = x < keyNumber ? -1 : (x > keyNumber ? 1 : 0);
            } else {
                cmp = -1; // no number
            }
        }
        if (cmp > 0)
            return 0;
        // A deleted record with the right key does not end the search: a later entry may hold the
        // same key in a live record.
        if (cmp == 0 && !isDeleted())
            return rn;
        if (!c.next())
            return 0;
    }
}

// The limit is set before the tags are read, so that loadAll() works with the present record
// count.
void DbfTable::ensureIndexesLoaded()
{
    if (mdx_) {
        syncIndexLimit();
        mdx_->loadAll();
    }
}

// The larger of the two counts wins: with 100 records known here and 120 found through the header,
// the index gets 120. When the header cannot be read, our own count serves. Callers must have mdx_
// set. diskCount_ does not change here; refreshRecordCount() is what moves it.
void DbfTable::syncIndexLimit()
{
    // Another user may have appended records (and indexed them) since we opened the table.
    quint32 n = quint32(recordCount());
    uchar c[4];
    if (!exclusive_ && preadAll(fd_, c, 4, 4)) {
        const quint32 counted = le32(c);
        n = std::max(n, recordsInFile(counted, std::min(counted, diskCount_)));
    }
    mdx_->setRecordCount(n);
}

QList<IndexDesc> DbfTable::indexes() const
{
    QList<IndexDesc> out;
    if (mdx_)
        for (const auto &t : mdx_->tags())
            out << t->desc;
    return out;
}

// Held appends go out first, since records in the append buffer are numbered past diskCount_ and
// would otherwise get no entry. The argument diskCount_ is read after that.
void DbfTable::buildTags(const std::vector<std::shared_ptr<MdxTag>> &tags, const ProgressCallback &progress)
{
    flushAppends();
    buildTags(tags, diskCount_, [this](qint64 r, char *buf) { rawRecord(r, buf); }, progress);
}

// One pass over the records gathers the keys of all given tags, then each tag is sorted and filled
// by itself. The keys stand in memory meanwhile: 1,000,000 records with a 20-byte key take 20 MB
// for that tag. A failed read or an abort comes before the first store is cleared, so the tags
// then keep their entries. mdx_ must be set, as it is marked dirty at the end.
void DbfTable::buildTags(const std::vector<std::shared_ptr<MdxTag>> &tags, qint64 n, const RecordReader &read,
                         const ProgressCallback &progress)
{
    std::vector<char> rec(static_cast<size_t>(recordLen_));
    struct Work {
        MdxTag *tag;
        std::vector<char> keys;
    };
    std::vector<Work> work;
    for (const auto &t : tags)
        work.push_back({t.get(), std::vector<char>(size_t(n) * size_t(t->expr.keyLength))});
    int lastPercent = -1;
    for (qint64 r = 1; r <= n; ++r) {
        read(r, rec.data());
        for (Work &w : work)
            w.tag->expr.keyOfRecord(rec.data(), *codec_,
                                    w.keys.data() + size_t(r - 1) * size_t(w.tag->expr.keyLength));
        // Progress is told at steps of five percent: with 1000 records at record 1 (0 percent),
        // then at 50, 100 and so on. A callback that returns false aborts the build.
        const int percent = int(r * 100 / std::max<qint64>(1, n));
        if (progress && percent != lastPercent && percent % 5 == 0) {
            lastPercent = percent;
            if (!progress(-1, QObject::tr("Records: %1").arg(r)))
                fail(dbierr::ABORTED, QObject::tr("Operation aborted."));
        }
    }
    for (Work &w : work) {
        MdxTag &tag = *w.tag;
        const int kl = tag.expr.keyLength;
        std::vector<quint32> order(static_cast<size_t>(n));
        std::iota(order.begin(), order.end(), 0u);
        const char *keys = w.keys.data();
        // The sort must be stable: equal keys then stay in record order, which the cursor's
        // searches and checkOrder() count on. With keys B, A, B in records 1 to 3 the order
        // becomes 1, 0, 2 and the entries A/2, B/1, B/3; a unique tag leaves out B/3.
        std::stable_sort(order.begin(), order.end(), [&](quint32 a, quint32 b) {
            return tag.store.compareKeys(keys + size_t(a) * size_t(kl), keys + size_t(b) * size_t(kl), kl) <
                   0;
        });
        tag.store.clear();
        const char *prev = nullptr;
        for (quint32 i : order) {
            const char *k = keys + size_t(i) * size_t(kl);
            if (tag.desc.unique && prev && std::memcmp(prev, k, size_t(kl)) == 0)
                continue; // the first record of a key stays
            tag.store.appendSorted(k, i + 1);
            prev = k;
        }
        // An open cursor that was walking this tag on disk sees the flag in its next sync() and
        // goes on in memory.
        tag.loaded = true;
    }
    mdx_->dirty = true;
}

void DbfTable::writeFieldFlags()
{
    // Production index flag in the header, and per field in dBase IV descriptors.
    const bool has = mdx_ && !mdx_->tags().empty();
    // Only the lowest bit is changed; the other bits of the byte are kept.
    header_[28] = char(has ? (quint8(header_[28]) | 0x01) : (quint8(header_[28]) & ~0x01));
    if (level_ != 7) {
        for (int i = 0; i < fields_.size(); ++i) {
            bool indexed = false;
            // A field counts as indexed when a tag is that plain field. A tag over a longer
            // expression marks none of the fields it uses.
            if (mdx_)
                for (const auto &t : mdx_->tags())
                    indexed = indexed ||
                              (t->expr.onlyField &&
                               t->desc.fields.value(0).compare(fields_[i].name, Qt::CaseInsensitive) == 0);
            const int at = descStart_ + i * descSize_ + 31;
            if (at < headerLen_)
                header_[at] = indexed ? 1 : 0;
        }
    }
    if (!pwriteAll(fd_, header_.constData(), size_t(headerLen_), 0))
        fail(dbierr::WRITEERR, writeFailureText());
    // The next flush() then writes the date and syncs the file.
    dirty_ = true;
}

// The tag is made and its name checked before the table's index is touched, so a bad description
// or a duplicate name changes nothing there. A new index file stays in a local pointer until its
// tag is ready to be built.
void DbfTable::addIndex(const IndexDesc &desc)
{
    requireWritable();
    flushAppends();
    std::shared_ptr<MdxFile> mdx = mdx_;
    if (!mdx) {
        if (level_ == 7 || isFoxPro(version_))
            fail(dbierr::TABLEREADONLY, QObject::tr("Table is read only."));
        mdx = std::make_shared<MdxFile>(siblingPath(path_, QStringLiteral("mdx")), fields_, raw_, *codec_);
    }
    std::shared_ptr<MdxTag> tag;
    try {
        tag = mdx->makeTag(desc);
    } catch (EDBEngineError &e) {
        throw EDBEngineError(e.entries(), path_);
    }
    if (mdx->tag(tag->desc.name))
        fail(dbierr::NAMENOTUNIQUE, QObject::tr("Index already exists: %1.").arg(tag->desc.name));
    if (mdx->tags().size() >= 47)
        fail(dbierr::INVALIDIDXDESC, QObject::tr("Too many index tags."));
    if (mdx_ && !exclusive_) {
        // A shared index: the new tag joins what other users have written meanwhile.
        updateSharedIndex([&] {
            // The name is looked up again inside the update, since another user may have added the
            // same one after the first check.
            if (mdx_->tag(tag->desc.name))
                fail(dbierr::NAMENOTUNIQUE, QObject::tr("Index already exists: %1.").arg(tag->desc.name));
            mdx_->tags().push_back(tag);
            buildTags({tag}, ProgressCallback());
        });
        writeFieldFlags();
        return;
    }
    mdx->setRecordCount(quint32(recordCount()));
    mdx->loadAll();
    mdx->tags().push_back(tag);
    // buildTags() marks mdx_ dirty, so a new index must be in place before the build. The new tag
    // is the last in the list, and pop_back() takes out just that one on a failure.
    mdx_ = mdx;
    try {
        buildTags({tag}, ProgressCallback());
        mdx_->save(path_, diskCount_);
    } catch (...) {
        mdx_->tags().pop_back();
        throw;
    }
    // The header is marked after the save, so a failed save does not leave it naming a tag that
    // was not written.
    writeFieldFlags();
}

void DbfTable::deleteIndex(const QString &name)
{
    requireWritable();
    findCursor_.reset(); // (it may hold the tag or the file)
    findTag_ = nullptr;
    if (!mdx_ || !mdx_->tag(name))
        fail(dbierr::NOSUCHINDEX, QObject::tr("Index does not exist: %1.").arg(name));
    flushAppends();
    // The list is fetched when the lambda runs, not here, so a shared update drops the tag from
    // the list as it is at that time.
    auto drop = [&] {
        auto &tags = mdx_->tags();
        tags.erase(std::remove_if(tags.begin(), tags.end(),
                                  [&](const std::shared_ptr<MdxTag> &t) {
                                      return t->desc.name.compare(name, Qt::CaseInsensitive) == 0;
                                  }),
                   tags.end());
    };
    // With its last tag the whole file goes. The path is taken from mdx_ before the reset, and
    // writeFieldFlags() then finds no index and clears the flags.
    if (mdx_->tags().size() == 1) {
        ::unlink(QFile::encodeName(mdx_->path()).constData());
        mdx_.reset();
    } else if (exclusive_) {
        // The remaining tags are read into memory before the save that writes the index without
        // the dropped one.
        ensureIndexesLoaded();
        drop();
        saveIndex();
    } else {
        updateSharedIndex(drop);
    }
    writeFieldFlags();
}

// When the save fails, the stores already hold the new entries while the file has the old ones;
// the reload brings both together again. An abort from the callback takes the same way out.
void DbfTable::rebuildIndexes(const ProgressCallback &progress)
{
    requireExclusive();
    if (!mdx_)
        return;
    try {
        buildTags(mdx_->tags(), progress);
        saveIndex();
    } catch (...) {
        mdx_->reload(); // the file was not replaced: its entries are the ones to use
        throw;
    }
}

// The cursor shares ownership of the tag and the index, but refers to the table, which must
// outlive it.
std::unique_ptr<IndexCursor> DbfTable::openIndex(const QString &name)
{
    std::shared_ptr<MdxTag> tag = mdx_ ? mdx_->tag(name) : nullptr;
    if (!tag)
        fail(dbierr::NOSUCHINDEX, QObject::tr("Index does not exist: %1.").arg(name));
    refreshSharedIndex();
    syncIndexLimit(); // the tag is read from disk as the cursor moves, until the table changes
    return std::make_unique<DbfIndexCursor>(*this, mdx_, tag);
}

// The key comes from the values handed in, without reading a record. An unknown tag is an error
// here, where bulkFind() returns -1.
QVariantList DbfTable::keyOf(const QString &name, const QVariantList &recordValues) const
{
    std::shared_ptr<MdxTag> tag = mdx_ ? mdx_->tag(name) : nullptr;
    if (!tag)
        fail(dbierr::NOSUCHINDEX, QObject::tr("Index does not exist: %1.").arg(name));
    return tag->expr.valuesOfRecord(recordValues);
}

} // namespace bde::dbase
