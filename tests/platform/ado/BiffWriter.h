// A minimal Excel 97-2003 (.xls) writer for the tests: one compound file holding a BIFF8
// workbook stream with numbers, shared strings, Booleans, dates and formulas with their saved
// results, as Excel and LibreOffice write them.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>
#include <QtEndian>

namespace testbiff
{

struct Cell {
    int row, col;
    QVariant value; // double, QString, bool, QDate
    // a formula (=1+1) saved with value as its result; no value: an error result (#DIV/0!), an
    // empty text: Excel's empty-text result
    bool formula = false;
};

struct SheetData {
    QString name;
    QList<Cell> cells;
};

inline void put16(QByteArray &b, quint16 v)
{
    char c[2];
    qToLittleEndian(v, c);
    b.append(c, 2);
}
inline void put32(QByteArray &b, quint32 v)
{
    char c[4];
    qToLittleEndian(v, c);
    b.append(c, 4);
}
inline void record(QByteArray &b, quint16 type, const QByteArray &data)
{
    put16(b, type);
    put16(b, quint16(data.size()));
    b.append(data);
}

inline QByteArray bof(quint16 kind)
{
    QByteArray d;
    put16(d, 0x0600);
    put16(d, kind);
    put16(d, 0x0DBB);
    put16(d, 0x07CC);
    put32(d, 0);
    put32(d, 6);
    return d;
}

inline QByteArray workbookStream(const QList<SheetData> &sheets)
{
    QStringList sst;
    for (const auto &s : sheets)
        for (const auto &c : s.cells)
            if (!c.formula && c.value.typeId() == QMetaType::QString && !sst.contains(c.value.toString()))
                sst << c.value.toString();
    // globals, with placeholders for the sheet offsets
    QByteArray g;
    record(g, 0x0809, bof(0x0005));
    {
        QByteArray d;
        put16(d, 1252);
        record(g, 0x0042, d);
    }
    for (int i = 0; i < 2; ++i) { // XF 0 general, XF 1 a date format
        QByteArray d;
        put16(d, 0);
        put16(d, i == 0 ? 0 : 14);
        put16(d, 0xFFF5 & (i == 0 ? 0xFFF5 : 0x0001));
        d.append(QByteArray(14, '\0'));
        record(g, 0x00E0, d);
    }
    QList<int> offsetPos;
    for (const auto &s : sheets) {
        QByteArray d;
        offsetPos << int(g.size() + 4);
        put32(d, 0);
        put16(d, 0);
        const QByteArray name = s.name.toLatin1();
        d.append(char(name.size()));
        d.append('\0');
        d.append(name);
        record(g, 0x0085, d);
    }
    {
        QByteArray d;
        put32(d, quint32(sst.size()));
        put32(d, quint32(sst.size()));
        for (const QString &s : sst) {
            const QByteArray l = s.toLatin1();
            put16(d, quint16(l.size()));
            d.append('\0');
            d.append(l);
        }
        record(g, 0x00FC, d);
    }
    record(g, 0x000A, {});
    QByteArray stream = g;
    for (int si = 0; si < sheets.size(); ++si) {
        qToLittleEndian(quint32(stream.size()), stream.data() + offsetPos[si]);
        const SheetData &s = sheets[si];
        QByteArray w;
        record(w, 0x0809, bof(0x0010));
        int maxRow = 0, maxCol = 0;
        for (const auto &c : s.cells)
            maxRow = qMax(maxRow, c.row + 1), maxCol = qMax(maxCol, c.col + 1);
        {
            QByteArray d;
            put32(d, 0);
            put32(d, quint32(maxRow));
            put16(d, 0);
            put16(d, quint16(maxCol));
            put16(d, 0);
            record(w, 0x0200, d);
        }
        for (const auto &c : s.cells) {
            QByteArray d;
            put16(d, quint16(c.row));
            put16(d, quint16(c.col));
            if (c.formula) {
                const bool date = c.value.typeId() == QMetaType::QDate;
                put16(d, date ? 1 : 0);
                QByteArray result(8, '\0');
                QByteArray text;
                result[6] = result[7] = char(0xFF);
                switch (c.value.typeId()) {
                case QMetaType::UnknownType:
                    result[0] = 2;
                    result[2] = 0x07; // #DIV/0!
                    break;
                case QMetaType::Bool:
                    result[0] = 1;
                    result[2] = char(c.value.toBool() ? 1 : 0);
                    break;
                case QMetaType::QString:
                    if (c.value.toString().isEmpty()) {
                        result[0] = 3;
                    } else {
                        // the text follows in a STRING record
                        const QByteArray l = c.value.toString().toLatin1();
                        put16(text, quint16(l.size()));
                        text.append('\0');
                        text.append(l);
                    }
                    break;
                default: {
                    const double v = date ? double(QDate(1899, 12, 30).daysTo(c.value.toDate())) : c.value.toDouble();
                    qToLittleEndian(v, result.data());
                    break;
                }
                }
                d.append(result);
                put16(d, 0x0002); // calculate on load
                put32(d, 0);
                // =1+1: the tokens do not matter to a reader of saved results
                const QByteArray rgce("\x1E\x01\x00\x1E\x01\x00\x03", 7);
                put16(d, quint16(rgce.size()));
                d.append(rgce);
                record(w, 0x0006, d);
                if (!text.isEmpty())
                    record(w, 0x0207, text);
                continue;
            }
            switch (c.value.typeId()) {
            case QMetaType::QString:
                put16(d, 0);
                put32(d, quint32(sst.indexOf(c.value.toString())));
                record(w, 0x00FD, d);
                break;
            case QMetaType::Bool:
                put16(d, 0);
                d.append(char(c.value.toBool() ? 1 : 0));
                d.append('\0');
                record(w, 0x0205, d);
                break;
            case QMetaType::QDate: {
                put16(d, 1);
                const double serial = double(QDate(1899, 12, 30).daysTo(c.value.toDate()));
                char x[8];
                qToLittleEndian(serial, x);
                d.append(x, 8);
                record(w, 0x0203, d);
                break;
            }
            default: {
                put16(d, 0);
                char x[8];
                qToLittleEndian(c.value.toDouble(), x);
                d.append(x, 8);
                record(w, 0x0203, d);
                break;
            }
            }
        }
        record(w, 0x000A, {});
        stream += w;
    }
    return stream;
}

// The compound file around the stream (512-byte sectors; the stream is padded to 4096 bytes so
// that it needs no mini stream).
inline QByteArray compoundFile(QByteArray stream)
{
    const quint32 size = quint32(stream.size());
    if (stream.size() < 4096)
        stream.append(QByteArray(4096 - stream.size(), '\0'));
    stream.append(QByteArray((512 - stream.size() % 512) % 512, '\0'));
    const int streamSectors = int(stream.size() / 512);
    QByteArray h;
    h.append("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    h.append(QByteArray(16, '\0'));
    put16(h, 0x003E);
    put16(h, 0x0003);
    put16(h, 0xFFFE);
    put16(h, 9);
    put16(h, 6);
    h.append(QByteArray(6, '\0'));
    put32(h, 0); // directory sectors (v3)
    put32(h, 1); // FAT sectors
    put32(h, 1); // first directory sector
    put32(h, 0);
    put32(h, 4096);       // mini stream cutoff
    put32(h, 0xFFFFFFFE); // no mini FAT
    put32(h, 0);
    put32(h, 0xFFFFFFFE); // no DIFAT sectors
    put32(h, 0);
    put32(h, 0); // DIFAT[0]: the FAT is sector 0
    for (int i = 1; i < 109; ++i)
        put32(h, 0xFFFFFFFF);
    QByteArray fat;
    put32(fat, 0xFFFFFFFD);
    put32(fat, 0xFFFFFFFE);
    for (int i = 0; i < streamSectors; ++i)
        put32(fat, i == streamSectors - 1 ? 0xFFFFFFFE : quint32(3 + i));
    while (fat.size() < 512)
        put32(fat, 0xFFFFFFFF);
    auto entry = [](const QString &name, quint8 type, quint32 child, quint32 start, quint32 sz) {
        QByteArray e;
        for (QChar c : name)
            put16(e, c.unicode());
        put16(e, 0);
        e.append(QByteArray(64 - e.size(), '\0'));
        put16(e, quint16(name.isEmpty() ? 0 : (name.size() + 1) * 2));
        e.append(char(type));
        e.append(char(1));
        put32(e, 0xFFFFFFFF);
        put32(e, 0xFFFFFFFF);
        put32(e, child);
        e.append(QByteArray(16 + 4 + 16, '\0'));
        put32(e, start);
        put32(e, sz);
        put32(e, 0);
        return e;
    };
    QByteArray dir = entry(QStringLiteral("Root Entry"), 5, 1, 0xFFFFFFFE, 0) +
                     entry(QStringLiteral("Workbook"), 2, 0xFFFFFFFF, 2, size) +
                     entry(QString(), 0, 0xFFFFFFFF, 0, 0) + entry(QString(), 0, 0xFFFFFFFF, 0, 0);
    return h + fat + dir + stream;
}

// A small stream kept in the mini stream of the compound file, as writers other than Excel do.
inline QByteArray compoundFileWithMiniStream(const QByteArray &stream)
{
    const quint32 size = quint32(stream.size());
    QByteArray mini = stream;
    mini.append(QByteArray((64 - mini.size() % 64) % 64, '\0'));
    const int miniSectors = int(mini.size() / 64);
    QByteArray container = mini;
    container.append(QByteArray((512 - container.size() % 512) % 512, '\0'));
    const int containerSectors = int(container.size() / 512);
    QByteArray h;
    h.append("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    h.append(QByteArray(16, '\0'));
    put16(h, 0x003E);
    put16(h, 0x0003);
    put16(h, 0xFFFE);
    put16(h, 9);
    put16(h, 6);
    h.append(QByteArray(6, '\0'));
    put32(h, 0);
    put32(h, 1); // FAT sectors
    put32(h, 1); // first directory sector
    put32(h, 0);
    put32(h, 4096);
    put32(h, 2); // the mini FAT in sector 2
    put32(h, 1);
    put32(h, 0xFFFFFFFE);
    put32(h, 0);
    put32(h, 0);
    for (int i = 1; i < 109; ++i)
        put32(h, 0xFFFFFFFF);
    QByteArray fat;
    put32(fat, 0xFFFFFFFD);
    put32(fat, 0xFFFFFFFE);
    put32(fat, 0xFFFFFFFE);
    for (int i = 0; i < containerSectors; ++i)
        put32(fat, i == containerSectors - 1 ? 0xFFFFFFFE : quint32(4 + i));
    while (fat.size() < 512)
        put32(fat, 0xFFFFFFFF);
    QByteArray miniFat;
    for (int i = 0; i < miniSectors; ++i)
        put32(miniFat, i == miniSectors - 1 ? 0xFFFFFFFE : quint32(i + 1));
    while (miniFat.size() < 512)
        put32(miniFat, 0xFFFFFFFF);
    auto entry = [](const QString &name, quint8 type, quint32 child, quint32 start, quint32 sz) {
        QByteArray e;
        for (QChar c : name)
            put16(e, c.unicode());
        put16(e, 0);
        e.append(QByteArray(64 - e.size(), '\0'));
        put16(e, quint16(name.isEmpty() ? 0 : (name.size() + 1) * 2));
        e.append(char(type));
        e.append(char(1));
        put32(e, 0xFFFFFFFF);
        put32(e, 0xFFFFFFFF);
        put32(e, child);
        e.append(QByteArray(16 + 4 + 16, '\0'));
        put32(e, start);
        put32(e, sz);
        put32(e, 0);
        return e;
    };
    QByteArray dir = entry(QStringLiteral("Root Entry"), 5, 1, 3, quint32(mini.size())) +
                     entry(QStringLiteral("Workbook"), 2, 0xFFFFFFFF, 0, size) +
                     entry(QString(), 0, 0xFFFFFFFF, 0, 0) + entry(QString(), 0, 0xFFFFFFFF, 0, 0);
    return h + fat + dir + miniFat + container;
}

inline QByteArray xlsFile(const QList<SheetData> &sheets)
{
    return compoundFile(workbookStream(sheets));
}

} // namespace testbiff
