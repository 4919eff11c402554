// New tables, and tables made anew over old ones.

#include "platform/bde/paradox/ParadoxTable.h"
#include "platform/bde/FileSwap.h"
#include "platform/bde/paradox/ParadoxCodec.h"
#include "platform/bde/paradox/ParadoxFormat.h"
#include "platform/bde/paradox/ParadoxRewriteLock.h"

#include <QFileInfo>
#include <QSet>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace bde::paradox
{

namespace
{

struct NewFiles {
    QString db, px, mb; // where the files are written; their names come from the table's path
};

void writeNewTable(const QString &path, const NewFiles &out, const QList<FieldDesc> &fields,
                   const QList<IndexDesc> &indexes, const CreateOptions &options);

// The new table's files are written beside the old ones and take their places in one
// crash-consistent swap, while the table is held alone (its lock file locked exclusively): a
// table that others have open is left alone.
void replaceTable(const QString &path, const QList<FieldDesc> &fields, const QList<IndexDesc> &indexes,
                  const CreateOptions &options)
{
    const QFileInfo fi(path);
    if (!writableDirectory(fi.absolutePath()))
        throw fileError(dbierr::TABLEREADONLY, QStringLiteral("Table is read only"), path);
    const QString lockPath = siblingFile(path, QStringLiteral("LCK"));
    const int lockFd = openLocked(lockPath, O_RDWR | O_CREAT, LOCK_EX);
    if (lockFd == -2)
        throw fileError(dbierr::FILEBUSY, QStringLiteral("Table is busy"), path);
    if (lockFd < 0)
        throw fileError(dbierr::WRITEERR, QStringLiteral("Cannot create table"), path);
    struct Release {
        int fd;
        QString lockPath;
        ~Release()
        {
            // the last user takes the lock file with it
            ::unlink(QFile::encodeName(lockPath).constData());
            ::close(fd);
        }
    } release{lockFd, lockPath};
    RewriteLock held(lockFd, true, path);
    FileSwap::recoverLocked(path);
    FileSwap swap(path);
    const NewFiles finals{path, siblingFile(path, QStringLiteral("PX")), siblingFile(path, QStringLiteral("MB"))};
    const NewFiles out{FileSwap::tempOf(finals.db), FileSwap::tempOf(finals.px), FileSwap::tempOf(finals.mb)};
    for (const QString &f : {out.db, out.px, out.mb})
        swap.scratch(f);
    CreateOptions fresh = options;
    fresh.replace = false;
    writeNewTable(path, out, fields, indexes, fresh);
    rewriteStep();
    QStringList placed;
    for (const QString &f : {finals.px, finals.mb, finals.db}) {
        if (!QFileInfo::exists(FileSwap::tempOf(f)))
            continue;
        swap.replace(f);
        placed << QFileInfo(f).fileName();
    }
    for (const QString &f : tableFiles(path)) {
        const QString name = QFileInfo(f).fileName();
        if (!placed.contains(name) && name != QFileInfo(lockPath).fileName())
            swap.remove(f);
    }
    swap.commit();
}

} // namespace

void createTable(const QString &path, const QList<FieldDesc> &fields, const QList<IndexDesc> &indexes,
                 const CreateOptions &options)
{
    if (QFileInfo::exists(path)) {
        if (!options.replace)
            throw fileError(dbierr::INVALIDFILENAME, QStringLiteral("Table already exists"), path);
        replaceTable(path, fields, indexes, options);
        return;
    }
    writeNewTable(path, {path, siblingFile(path, QStringLiteral("PX")), siblingFile(path, QStringLiteral("MB"))},
                  fields, indexes, options);
}

namespace
{

void writeNewTable(const QString &path, const NewFiles &outFiles, const QList<FieldDesc> &fields,
                   const QList<IndexDesc> &indexes, const CreateOptions &options)
{
    if (fields.isEmpty() || fields.size() > 255)
        throw fileError(dbierr::INVALIDFLDDESC, QStringLiteral("A table needs 1 to 255 fields"), path);
    QSet<QString> names;
    std::vector<Header::Field> hf;
    int recordSize = 0;
    for (const FieldDesc &f : fields) {
        const TypeInfo *t = typeByLetter(f.type);
        if (!t)
            throw fileError(dbierr::INVALIDFLDTYPE,
                                 QStringLiteral("Field type %1 not supported").arg(QChar(f.type)), path);
        const QString upper = f.name.trimmed().toUpper();
        if (upper.isEmpty() || f.name.size() > 25)
            throw fileError(dbierr::INVALIDFLDDESC, QStringLiteral("Invalid field name %1").arg(f.name),
                                 path);
        if (names.contains(upper))
            throw fileError(dbierr::NAMENOTUNIQUE, QStringLiteral("Duplicate field name %1").arg(f.name),
                                 path);
        names.insert(upper);
        int len = t->fixedLen;
        if (t->pxType == pxfAlpha || t->pxType == pxfBytes) {
            if (f.size < 1 || f.size > 255)
                throw fileError(dbierr::INVALIDFLDDESC,
                                     QStringLiteral("Invalid size for field %1").arg(f.name), path);
            len = f.size;
        } else if (isBlobType(t->pxType)) {
            const int leader = f.size <= 0 ? 10 : f.size;
            if (leader > 240)
                throw fileError(dbierr::INVALIDFLDDESC,
                                     QStringLiteral("Invalid size for field %1").arg(f.name), path);
            len = leader + 10;
        } else if (t->pxType == pxfBCD && (f.decimals < 0 || f.decimals > 32)) {
            throw fileError(dbierr::INVALIDFLDDESC,
                                 QStringLiteral("Invalid decimals for field %1").arg(f.name), path);
        }
        hf.push_back({t->pxType, len});
        recordSize += len;
    }
    if (recordSize > 32750)
        throw fileError(dbierr::INVALIDFLDDESC, QStringLiteral("Record too long"), path);
    int pk = 0;
    for (const IndexDesc &d : indexes) {
        if (!d.primary || pk)
            throw fileError(dbierr::INVALIDIDXDESC,
                                 QStringLiteral("Only a primary key can be created on a Paradox table"),
                                 path);
        if (d.fields.isEmpty() || d.fields.size() > fields.size())
            throw fileError(dbierr::INVALIDIDXDESC, QStringLiteral("Invalid primary key"), path);
        for (int i = 0; i < d.fields.size(); ++i) {
            if (d.fields[i].compare(fields[i].name, Qt::CaseInsensitive) != 0)
                throw fileError(dbierr::INVALIDIDXDESC,
                                     QStringLiteral("The primary key must be made of the first fields"),
                                     path);
            if (isBlobType(hf[size_t(i)].pxType) || hf[size_t(i)].pxType == pxfLogical)
                throw fileError(dbierr::INVALIDIDXDESC,
                                     QStringLiteral("Field %1 cannot be indexed").arg(fields[i].name), path);
        }
        pk = int(d.fields.size());
    }

    Codec codec(options.codePage);
    QString pxError;
    pxdoc_t *doc = newDoc(&pxError);
    FILE *fp = std::fopen(QFile::encodeName(outFiles.db).constData(), "w+b");
    if (!doc || !fp) {
        if (doc)
            PX_delete(doc);
        if (fp)
            std::fclose(fp);
        throw fileError(dbierr::WRITEERR, QStringLiteral("Cannot create table"), path);
    }
    const int n = int(fields.size());
    auto *pf = static_cast<pxfield_t *>(std::calloc(size_t(n), sizeof(pxfield_t)));
    for (int i = 0; i < n; ++i) {
        pf[i].px_fname = strdup(codec.encode(fields[i].name).constData());
        pf[i].px_ftype = char(hf[size_t(i)].pxType);
        pf[i].px_flen = hf[size_t(i)].len;
        pf[i].px_fdc = hf[size_t(i)].pxType == pxfBCD ? fields[i].decimals : 0;
    }
    bool ok = PX_create_fp(doc, pf, n, fp, pk ? pxfFileTypIndexDB : pxfFileTypNonIndexDB) == 0;
    if (ok) {
        doc->px_head->px_doscodepage = options.codePage;
        doc->px_head->px_primarykeyfields = pk;
        ok = PX_set_tablename(doc, QFileInfo(path).fileName().toLatin1().constData()) == 0;
    }
    PX_delete(doc);
    ok = std::fflush(fp) == 0 && fsync(fileno(fp)) == 0 && ok;
    std::fclose(fp);
    if (ok && pk) {
        // an empty primary index, written the same way a table rewrite writes it
        QString idxError;
        pxdoc_t *idx = newDoc(&idxError);
        FILE *fpx = std::fopen(QFile::encodeName(outFiles.px).constData(), "w+b");
        if (idx && fpx) {
            auto *kf = static_cast<pxfield_t *>(std::calloc(size_t(pk), sizeof(pxfield_t)));
            for (int i = 0; i < pk; ++i) {
                kf[i].px_fname = strdup(codec.encode(fields[i].name).constData());
                kf[i].px_ftype = char(hf[size_t(i)].pxType);
                kf[i].px_flen = hf[size_t(i)].len;
                kf[i].px_fdc = hf[size_t(i)].pxType == pxfBCD ? fields[i].decimals : 0;
            }
            ok = PX_create_fp(idx, kf, pk, fpx, pxfFileTypPrimIndex) == 0;
        } else {
            ok = false;
        }
        if (idx)
            PX_delete(idx);
        if (fpx) {
            ok = std::fflush(fpx) == 0 && fsync(fileno(fpx)) == 0 && ok;
            std::fclose(fpx);
        }
    }
    bool blobs = false;
    for (const Header::Field &f : hf)
        blobs = blobs || isBlobType(f.pxType);
    if (ok && blobs) {
        try {
            BlobWriter mb(outFiles.mb);
            mb.finish();
            ok = syncFile(outFiles.mb);
        } catch (...) {
            ok = false;
        }
    }
    if (!ok) {
        for (const QString &f : {outFiles.db, outFiles.px, outFiles.mb})
            QFile::remove(f);
        throw fileError(dbierr::WRITEERR, QStringLiteral("Cannot create table: %1").arg(pxError), path);
    }
}

} // namespace

} // namespace bde::paradox
