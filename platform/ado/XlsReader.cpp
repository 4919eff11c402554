#include "platform/ado/XlsReader.h"

#include "platform/ado/AdoErrors.h"
#include "platform/ado/ForeignReader.h"

#include <QHash>
#include <QMap>
#include <QtEndian>

#include <cstring>

namespace ado
{

namespace
{

[[noreturn]] void damaged(const QString &file, const QString &where)
{
    raise(u"External table is not in the expected format: '%1' (%2)."_qs.arg(file, where), E_FAIL_, -1206);
}

quint16 u16(const char *p)
{
    return qFromLittleEndian<quint16>(p);
}
quint32 u32(const char *p)
{
    return qFromLittleEndian<quint32>(p);
}
double f64(const char *p)
{
    return qFromLittleEndian<double>(p);
}

constexpr quint32 EndOfChain = 0xFFFFFFFE;
constexpr quint32 FreeSector = 0xFFFFFFFF;

// The streams of a compound file (the container of .xls workbooks).
class CompoundFile
{
public:
    CompoundFile(const QByteArray &data, const QString &name) : d_(data), name_(name)
    {
        if (d_.size() < 512 || !d_.startsWith(QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)))
            damaged(name_, u"compound file header"_qs);
        const char *h = d_.constData();
        const quint16 shift = u16(h + 30);
        if (shift != 9 && shift != 12)
            damaged(name_, u"compound file sector size"_qs);
        sector_ = 1 << shift;
        if (u16(h + 32) != 6)
            damaged(name_, u"compound file mini sector size"_qs);
        const quint32 fatSectors = u32(h + 44);
        dirStart_ = u32(h + 48);
        miniCutoff_ = u32(h + 56);
        miniFatStart_ = u32(h + 60);
        quint32 difat = u32(h + 68);
        const quint32 difatSectors = u32(h + 72);
        if (fatSectors > quint32(d_.size() / sector_))
            damaged(name_, u"compound file allocation table"_qs);
        QList<quint32> fatIds;
        for (int i = 0; i < 109 && quint32(fatIds.size()) < fatSectors; ++i)
            fatIds << u32(h + 76 + 4 * i);
        for (quint32 n = 0; n < difatSectors && quint32(fatIds.size()) < fatSectors; ++n) {
            const QByteArray s = sector(difat);
            if (s.size() < sector_)
                damaged(name_, u"compound file allocation table"_qs);
            const int per = sector_ / 4 - 1;
            for (int i = 0; i < per && quint32(fatIds.size()) < fatSectors; ++i)
                fatIds << u32(s.constData() + 4 * i);
            difat = u32(s.constData() + 4 * per);
        }
        if (quint32(fatIds.size()) < fatSectors)
            damaged(name_, u"compound file allocation table"_qs);
        for (quint32 id : fatIds) {
            const QByteArray s = sector(id);
            if (s.size() < sector_)
                damaged(name_, u"compound file allocation table"_qs);
            for (int i = 0; i < sector_ / 4; ++i)
                fat_ << u32(s.constData() + 4 * i);
        }
        readDirectory();
    }

    // The stream of that name (any case) at the top of the file; false when there is none.
    bool stream(const QString &name, QByteArray *out) const
    {
        for (const Entry &e : entries_) {
            if (e.type != 2 || e.name.compare(name, Qt::CaseInsensitive) != 0)
                continue;
            // a small stream lies in the mini stream; some writers keep it in whole sectors and
            // leave the mini stream out
            *out = e.size < miniCutoff_ && miniFatStart_ != EndOfChain
                       ? miniStream(e.start, e.size)
                       : chain(fat_, e.start, e.size, sector_, fileSectors(),
                               [this](quint32 id) { return sector(id); });
            return true;
        }
        return false;
    }

private:
    struct Entry {
        QString name;
        int type = 0;
        quint32 start = 0;
        quint32 size = 0;
    };

    QByteArray sector(quint32 id) const
    {
        const qint64 at = (qint64(id) + 1) * sector_;
        if (id >= 0xFFFFFFFA || at >= d_.size())
            damaged(name_, u"compound file sector %1 past the end"_qs.arg(id));
        return d_.mid(at, sector_);
    }

    // The sectors the file has after its header: no chain that ends can be longer.
    qint64 fileSectors() const { return (qint64(d_.size()) + sector_ - 1) / sector_ - 1; }

    // The bytes along a chain of sectors; size < 0: the whole chain. units: how many sectors
    // the chain's container holds; a chain longer than that runs round in a loop (the table
    // may list far more entries than the file has sectors).
    template<class Read>
    QByteArray chain(const QList<quint32> &table, quint32 start, qint64 size, int unit, qint64 units,
                     Read read) const
    {
        QByteArray out;
        quint32 id = start;
        qint64 steps = 0;
        const qint64 most = qMin<qint64>(table.size(), units);
        while (id != EndOfChain && (size < 0 || out.size() < size)) {
            if (id >= quint32(table.size()) || ++steps > most)
                damaged(name_, u"compound file chain"_qs);
            const QByteArray s = read(id);
            if (s.size() < unit && (size < 0 || out.size() + s.size() < size))
                damaged(name_, u"compound file cut short"_qs);
            out += s;
            id = table[id];
        }
        if (size >= 0) {
            if (out.size() < size)
                damaged(name_, u"compound file stream cut short"_qs);
            out.truncate(size);
        }
        return out;
    }

    QByteArray miniStream(quint32 start, quint32 size) const
    {
        if (size == 0)
            return {};
        if (entries_.isEmpty() || entries_[0].type != 5)
            damaged(name_, u"compound file root"_qs);
        const QByteArray container = chain(fat_, entries_[0].start, entries_[0].size, sector_, fileSectors(),
                                           [this](quint32 id) { return sector(id); });
        const QByteArray mf =
            chain(fat_, miniFatStart_, -1, sector_, fileSectors(), [this](quint32 id) { return sector(id); });
        QList<quint32> miniFat;
        for (qsizetype i = 0; i + 4 <= mf.size(); i += 4)
            miniFat << u32(mf.constData() + i);
        return chain(miniFat, start, size, 64, (container.size() + 63) / 64, [&](quint32 id) {
            if (qint64(id) * 64 >= container.size())
                damaged(name_, u"compound file mini sector %1 past the end"_qs.arg(id));
            return container.mid(qint64(id) * 64, 64);
        });
    }

    void readDirectory()
    {
        const QByteArray dir =
            chain(fat_, dirStart_, -1, sector_, fileSectors(), [this](quint32 id) { return sector(id); });
        for (qsizetype at = 0; at + 128 <= dir.size(); at += 128) {
            const char *e = dir.constData() + at;
            Entry entry;
            const int len = qBound(0, int(u16(e + 64)) / 2 - 1, 31);
            for (int i = 0; i < len; ++i)
                entry.name += QChar(u16(e + 2 * i));
            entry.type = quint8(e[66]);
            entry.start = u32(e + 116);
            entry.size = u32(e + 120);
            entries_ << entry;
        }
    }

    const QByteArray &d_;
    QString name_;
    int sector_ = 512;
    quint32 dirStart_ = 0;
    quint32 miniCutoff_ = 4096;
    quint32 miniFatStart_ = EndOfChain;
    QList<quint32> fat_;
    QList<Entry> entries_;
};

// The bytes of a record and the CONTINUE records after it, read across their seams. Text that
// runs on into the next record starts there with a new flags byte.
class Pieces
{
public:
    Pieces(QList<QByteArrayView> pieces, const QString &name, const QString &what)
        : pieces_(std::move(pieces)), name_(name), what_(what)
    {
    }

    bool atEnd()
    {
        while (piece_ < pieces_.size() && at_ >= pieces_[piece_].size()) {
            ++piece_;
            at_ = 0;
        }
        return piece_ >= pieces_.size();
    }
    quint8 byte()
    {
        if (atEnd())
            damaged(name_, what_);
        return quint8(pieces_[piece_][at_++]);
    }
    quint16 word()
    {
        const quint16 lo = byte();
        return quint16(lo | (quint16(byte()) << 8));
    }
    quint32 dword()
    {
        const quint32 lo = word();
        return lo | (quint32(word()) << 16);
    }
    void skip(qint64 n)
    {
        while (n > 0) {
            if (atEnd())
                damaged(name_, what_);
            const qint64 step = qMin<qint64>(n, pieces_[piece_].size() - at_);
            at_ += step;
            n -= step;
        }
    }
    QString chars(int count, bool wide)
    {
        QString out;
        out.reserve(count);
        while (out.size() < count) {
            if (piece_ >= pieces_.size() || at_ >= pieces_[piece_].size()) {
                // the text goes on in the next record, which tells its width again
                if (atEnd())
                    damaged(name_, what_);
                wide = byte() & 1;
            }
            if (wide)
                out += QChar(word());
            else
                out += QChar(byte()); // Latin-1: the high bytes of UTF-16 left out
        }
        return out;
    }
    // An XLUnicodeRichExtendedString (shared strings, STRING records).
    QString richString()
    {
        const quint16 cch = word();
        const quint8 flags = byte();
        const quint16 runs = (flags & 0x08) ? word() : 0;
        const quint32 ext = (flags & 0x04) ? dword() : 0;
        const QString s = chars(cch, flags & 1);
        skip(qint64(runs) * 4);
        skip(ext);
        return s;
    }

private:
    QList<QByteArrayView> pieces_;
    int piece_ = 0;
    qsizetype at_ = 0;
    QString name_;
    QString what_;
};

struct Record {
    quint16 type = 0;
    QByteArrayView data;
};

class Records
{
public:
    Records(const QByteArray &stream, qint64 at, const QString &name) : s_(stream), at_(at), name_(name) {}
    bool next(Record &r)
    {
        if (at_ + 4 > s_.size())
            return false;
        r.type = u16(s_.constData() + at_);
        const quint16 len = u16(s_.constData() + at_ + 2);
        if (at_ + 4 + len > s_.size())
            damaged(name_, u"record cut short at %1"_qs.arg(at_));
        r.data = QByteArrayView(s_.constData() + at_ + 4, len);
        at_ += 4 + len;
        return true;
    }
    // The next record, without moving on.
    bool peek(Record &r)
    {
        const qint64 keep = at_;
        const bool ok = next(r);
        at_ = keep;
        return ok;
    }

private:
    const QByteArray &s_;
    qint64 at_;
    QString name_;
};

enum : quint16 {
    rtFormula = 0x0006,
    rtEof = 0x000A,
    rtDateMode = 0x0022,
    rtFilePass = 0x002F,
    rtContinue = 0x003C,
    rtBoundSheet = 0x0085,
    rtMulRk = 0x00BD,
    rtRString = 0x00D6,
    rtXf = 0x00E0,
    rtSst = 0x00FC,
    rtLabelSst = 0x00FD,
    rtNumber = 0x0203,
    rtLabel = 0x0204,
    rtBoolErr = 0x0205,
    rtString = 0x0207,
    rtArray = 0x0221,
    rtTable = 0x0236,
    rtRk = 0x027E,
    rtShrFmla = 0x04BC,
    rtFormat = 0x041E,
    rtBof = 0x0809,
};

double rkValue(quint32 rk)
{
    double d;
    if (rk & 2) {
        d = double(qint32(rk) >> 2);
    } else {
        const quint64 bits = quint64(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&d, &bits, sizeof d);
    }
    return (rk & 1) ? d / 100 : d;
}

QByteArray workbookStream(const QByteArray &file, const QString &name, bool *biff8)
{
    const CompoundFile cf(file, name);
    QByteArray stream;
    if (cf.stream(u"Workbook"_qs, &stream)) {
        Records records(stream, 0, name);
        Record bof;
        if (!records.next(bof) || bof.type != rtBof || bof.data.size() < 4)
            damaged(name, u"no workbook at the start of the stream"_qs);
        *biff8 = u16(bof.data.data()) == 0x0600;
        return stream;
    }
    if (cf.stream(u"Book"_qs, &stream)) { // Excel 5.0/95
        *biff8 = false;
        return stream;
    }
    damaged(name, u"no workbook in the compound file"_qs);
}

class Biff8
{
public:
    Biff8(const QByteArray &stream, const QString &name) : s_(stream), name_(name) {}

    Workbook read()
    {
        struct SheetRef {
            QString name;
            quint32 at;
        };
        QList<SheetRef> refs;
        Records records(s_, 0, name_);
        Record r;
        records.next(r); // the workbook's BOF
        while (records.next(r) && r.type != rtEof) {
            const char *p = r.data.data();
            const qsizetype n = r.data.size();
            switch (r.type) {
            case rtFilePass:
                raise(u"The workbook '%1' is protected by a password and cannot be read: encrypted workbooks are not supported."_qs
                          .arg(name_),
                      E_FAIL_, -1206);
            case rtDateMode:
                if (n >= 2)
                    date1904_ = u16(p) != 0;
                break;
            case rtFormat:
                if (n >= 5) {
                    Pieces text({r.data.sliced(2)}, name_, u"number format"_qs);
                    const quint16 cch = text.word();
                    const quint8 flags = text.byte();
                    formats_.insert(u16(p), text.chars(cch, flags & 1));
                }
                break;
            case rtXf:
                if (n >= 4)
                    xfFormats_ << u16(p + 2);
                break;
            case rtBoundSheet: {
                if (n < 8)
                    damaged(name_, u"sheet list"_qs);
                const quint8 kind = quint8(p[5]);
                Pieces text({r.data.sliced(6)}, name_, u"sheet name"_qs);
                const quint8 cch = text.byte();
                const quint8 flags = text.byte();
                const QString sheetName = text.chars(cch, flags & 1);
                if (kind == 0) // worksheets; charts and modules hold no cells
                    refs << SheetRef{sheetName, u32(p)};
                break;
            }
            case rtSst: {
                QList<QByteArrayView> pieces{r.data};
                Record c;
                while (records.peek(c) && c.type == rtContinue) {
                    records.next(c);
                    pieces << c.data;
                }
                readSst(pieces);
                break;
            }
            default:
                break;
            }
        }
        Workbook wb;
        for (const SheetRef &ref : refs)
            wb.sheets << readSheet(ref.name, ref.at);
        return wb;
    }

private:
    void readSst(const QList<QByteArrayView> &pieces)
    {
        Pieces in(pieces, name_, u"shared strings"_qs);
        in.dword();
        const quint32 unique = in.dword();
        qint64 bytes = 0;
        for (const auto &p : pieces)
            bytes += p.size();
        if (unique > bytes / 3 + 1)
            damaged(name_, u"shared strings"_qs);
        sst_.reserve(unique);
        for (quint32 i = 0; i < unique; ++i) {
            if (in.atEnd())
                break; // fewer strings than announced: the cells that use the rest are damaged
            sst_ << in.richString();
            if ((i & 1023) == 0)
                noteReadProgress();
        }
    }

    bool isDateXf(quint16 xf)
    {
        if (xf >= xfFormats_.size())
            return false;
        const auto known = dateXf_.constFind(xf);
        if (known != dateXf_.constEnd())
            return *known;
        const quint16 format = xfFormats_[xf];
        const bool date = isBuiltinExcelDate(format) ||
                          (formats_.contains(format) && isExcelDateFormat(formats_.value(format)));
        dateXf_.insert(xf, date);
        return date;
    }

    QVariant number(double v, quint16 xf) { return isDateXf(xf) ? excelSerialToDate(v, date1904_) : QVariant(v); }

    Sheet readSheet(const QString &sheetName, quint32 at)
    {
        Sheet sheet;
        sheet.name = sheetName;
        if (qint64(at) + 4 > s_.size())
            damaged(name_, u"sheet %1 past the end"_qs.arg(sheetName));
        Records records(s_, at, name_);
        Record r;
        if (!records.next(r) || r.type != rtBof)
            damaged(name_, u"sheet %1"_qs.arg(sheetName));
        QMap<int, QMap<int, QVariant>> cells;
        const QString where = u"sheet %1"_qs.arg(sheetName);
        auto need = [&](qsizetype size) {
            if (r.data.size() < size)
                damaged(name_, where);
        };
        // a formula whose text result follows in the next STRING record
        int pendingRow = -1, pendingCol = -1;
        qint64 count = 0;
        int nested = 0; // the substreams of charts drawn on the sheet
        while (records.next(r)) {
            if (r.type == rtBof) {
                ++nested;
                continue;
            }
            if (r.type == rtEof) {
                if (nested-- == 0)
                    break;
                continue;
            }
            if (nested > 0)
                continue;
            const char *p = r.data.data();
            if ((++count & 1023) == 0)
                noteReadProgress();
            if (r.type != rtString && r.type != rtShrFmla && r.type != rtArray && r.type != rtTable &&
                r.type != rtContinue)
                pendingRow = -1;
            switch (r.type) {
            case rtNumber:
                need(14);
                cells[u16(p)][u16(p + 2)] = number(f64(p + 6), u16(p + 4));
                break;
            case rtRk:
                need(10);
                cells[u16(p)][u16(p + 2)] = number(rkValue(u32(p + 6)), u16(p + 4));
                break;
            case rtMulRk: {
                need(6);
                const int row = u16(p);
                int col = u16(p + 2);
                for (qsizetype at = 4; at + 6 <= r.data.size() - 2; at += 6, ++col)
                    cells[row][col] = number(rkValue(u32(p + at + 2)), u16(p + at));
                break;
            }
            case rtLabelSst: {
                need(10);
                const quint32 i = u32(p + 6);
                if (i >= quint32(sst_.size()))
                    damaged(name_, u"%1: shared string %2"_qs.arg(where).arg(i));
                cells[u16(p)][u16(p + 2)] = sst_[i];
                break;
            }
            case rtLabel:
            case rtRString: {
                need(9);
                Pieces text({r.data.sliced(6)}, name_, where);
                const quint16 cch = text.word();
                const quint8 flags = text.byte();
                cells[u16(p)][u16(p + 2)] = text.chars(cch, flags & 1);
                break;
            }
            case rtBoolErr:
                need(8);
                if (p[7] == 0) // an error value reads as empty
                    cells[u16(p)][u16(p + 2)] = QVariant(p[6] != 0);
                break;
            case rtFormula: {
                // the result the maker saved with the formula
                need(20);
                const int row = u16(p), col = u16(p + 2);
                const char *v = p + 6;
                if (u16(v + 6) != 0xFFFF) {
                    cells[row][col] = number(f64(v), u16(p + 4));
                } else if (v[0] == 0) {
                    pendingRow = row;
                    pendingCol = col;
                } else if (v[0] == 1) {
                    cells[row][col] = QVariant(v[2] != 0);
                }
                // 2: an error, 3: an empty text; both read as empty
                break;
            }
            case rtString: {
                if (pendingRow < 0)
                    break;
                QList<QByteArrayView> pieces{r.data};
                Record c;
                while (records.peek(c) && c.type == rtContinue) {
                    records.next(c);
                    pieces << c.data;
                }
                Pieces text(pieces, name_, where);
                const quint16 cch = text.word();
                const quint8 flags = text.byte();
                const QString s = text.chars(cch, flags & 1);
                if (!s.isEmpty())
                    cells[pendingRow][pendingCol] = s;
                pendingRow = -1;
                break;
            }
            default:
                break;
            }
        }
        if (!cells.isEmpty()) {
            sheet.rows.resize(cells.lastKey() + 1);
            for (auto row = cells.cbegin(); row != cells.cend(); ++row) {
                QList<Cell> &out = sheet.rows[row.key()];
                for (auto c = row->cbegin(); c != row->cend(); ++c)
                    out.append(Cell{c.key(), c.value()});
            }
        }
        noteReadProgress();
        return sheet;
    }

    const QByteArray &s_;
    QString name_;
    bool date1904_ = false;
    QStringList sst_;
    QHash<quint16, QString> formats_;
    QList<quint16> xfFormats_;
    QHash<quint16, bool> dateXf_;
};

} // namespace

bool XlsReader::isBiff8(const QByteArray &file, const QString &displayName)
{
    bool biff8 = false;
    workbookStream(file, displayName, &biff8);
    return biff8;
}

Workbook XlsReader::readData(const QByteArray &file, const QString &displayName)
{
    bool biff8 = false;
    const QByteArray stream = workbookStream(file, displayName, &biff8);
    if (!biff8)
        raise(u"The workbook '%1' is in the Excel 5.0/95 format, which is not supported: save it as an Excel 97-2003 workbook."_qs
                  .arg(displayName),
              E_FAIL_, -1206);
    noteReadProgress();
    return Biff8(stream, displayName).read();
}

} // namespace ado
