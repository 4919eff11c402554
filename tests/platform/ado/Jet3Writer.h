// A minimal Access 97 (Jet 3) database for the tests, laid out as the published description of
// the format has it: 2 KB pages; the definition page with its RC4-scrambled header; the
// catalog table MSysObjects on page 2; one user table with its rows; long values on pages the
// test lays out. No indexes. Text columns hold their declared size in characters (code page
// 1252), which is what sets Jet 3 apart from Jet 4.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace jet3test
{

constexpr int PageSize = 2048;

struct Column {
    QByteArray name;
    quint8 type;                   // 4 long, 3 short, 10 text, 11 long binary
    quint16 size;                  // declared size: characters for text
    std::optional<quint16> fixedAt; // offset among the fixed columns; none for variable ones
};

inline void put16(QByteArray &b, int at, quint16 v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}

inline void put32(QByteArray &b, int at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

inline QByteArray definitionPage()
{
    QByteArray p(PageSize, '\0');
    p[1] = 1;
    p.replace(4, 15, "Standard Jet DB");
    p[0x14] = 0; // Jet 3
    put16(p, 0x3A, 0x409); // sort order
    put16(p, 0x3C, 1252);  // code page
    put32(p, 0x3E, 0);     // no page encryption
    // 126 bytes from 0x18 are scrambled with RC4 under a fixed key
    std::array<quint8, 256> s{};
    for (int i = 0; i < 256; ++i)
        s[size_t(i)] = quint8(i);
    const quint8 key[4] = {0xC7, 0xDA, 0x39, 0x6B};
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[size_t(i)] + key[i % 4]) % 256;
        std::swap(s[size_t(i)], s[size_t(j)]);
    }
    for (int n = 0, i = 0, j = 0; n < 126; ++n) {
        i = (i + 1) % 256;
        j = (j + s[size_t(i)]) % 256;
        std::swap(s[size_t(i)], s[size_t(j)]);
        p[0x18 + n] = char(quint8(p[0x18 + n]) ^ s[size_t((s[size_t(i)] + s[size_t(j)]) % 256)]);
    }
    return p;
}

// A data page of table tdefPage; rows are stored from the end of the page.
inline QByteArray dataPage(quint32 tdefPage, const QList<QByteArray> &rows)
{
    QByteArray p(PageSize, '\0');
    p[0] = 1;
    p[1] = 1;
    put32(p, 4, tdefPage);
    put16(p, 8, quint16(rows.size()));
    int end = PageSize;
    for (int i = 0; i < rows.size(); ++i) {
        const int start = end - int(rows[i].size());
        p.replace(start, rows[i].size(), rows[i]);
        put16(p, 10 + 2 * i, quint16(start));
        end = start;
    }
    put16(p, 2, quint16(end - (10 + 2 * rows.size())));
    return p;
}

// A table definition page; usage and free maps are (page << 8 | row) of their records.
inline QByteArray tablePage(quint32 rowCount, bool system, const QList<Column> &cols, quint32 usage, quint32 free)
{
    QByteArray p(PageSize, '\0');
    p[0] = 2;
    p[1] = 1;
    p[2] = 'V';
    p[3] = 'C';
    int variable = 0;
    for (const Column &c : cols)
        variable += !c.fixedAt;
    put32(p, 12, rowCount);
    p[20] = char(system ? 0x53 : 0x4E);
    put16(p, 21, quint16(cols.size()));
    put16(p, 23, quint16(variable));
    put16(p, 25, quint16(cols.size()));
    put32(p, 27, 0); // logical indexes
    put32(p, 31, 0); // index entries
    put32(p, 35, usage);
    put32(p, 39, free);
    int pos = 43;
    int var = 0;
    for (int n = 0; n < cols.size(); ++n) {
        const Column &c = cols[n];
        p[pos] = char(c.type);
        p[pos + 1] = char(n);
        put16(p, pos + 3, quint16(c.fixedAt ? 0 : var));
        put16(p, pos + 5, quint16(n));
        put16(p, pos + 9, 0x409);
        if (c.type == 10)
            put16(p, pos + 11, 1252);
        p[pos + 13] = char(c.fixedAt ? 1 : 0);
        put16(p, pos + 14, c.fixedAt.value_or(0));
        put16(p, pos + 16, c.size);
        var += !c.fixedAt;
        pos += 18;
    }
    for (const Column &c : cols) {
        p[pos] = char(c.name.size());
        p.replace(pos + 1, c.name.size(), c.name);
        pos += 1 + int(c.name.size());
    }
    put32(p, 8, quint32(pos));
    return p;
}

// One row (shorter than 256 bytes): the column count, the fixed columns, the variable ones,
// the end offset, the variable columns' offsets last to first, their count, the null mask.
inline QByteArray row(const QList<Column> &cols, const QList<std::optional<QByteArray>> &values)
{
    QByteArray out(1, char(cols.size()));
    for (int i = 0; i < cols.size(); ++i)
        if (cols[i].fixedAt)
            out += values[i].value_or(QByteArray(cols[i].size, '\0'));
    QList<int> offsets(cols.size(), 0);
    int variable = 0;
    for (int i = 0; i < cols.size(); ++i)
        if (!cols[i].fixedAt) {
            offsets[i] = int(out.size());
            out += values[i].value_or(QByteArray());
            ++variable;
        }
    out += char(out.size());
    for (int i = int(cols.size()) - 1; i >= 0; --i)
        if (!cols[i].fixedAt)
            out += char(offsets[i]);
    out += char(variable);
    QByteArray mask((cols.size() + 7) / 8, '\0');
    for (int i = 0; i < cols.size(); ++i)
        if (values[i])
            mask[i / 8] = char(quint8(mask[i / 8]) | (1 << (i % 8)));
    return out + mask;
}

inline QByteArray le(qint64 v, int bytes)
{
    QByteArray b(bytes, '\0');
    for (int i = 0; i < bytes; ++i)
        b[i] = char((v >> (8 * i)) & 0xFF);
    return b;
}

// The whole file: one user table `name` with its columns, its rows (already laid out by row())
// on page 5, the usage map record of its data pages, and pages appended from page 6 on.
inline QByteArray database(const QByteArray &name, const QList<Column> &user, const QList<QByteArray> &userRows,
                           const QByteArray &userUsage, const QList<QByteArray> &morePages = {})
{
    const QList<Column> catalog = {{"Id", 4, 4, 0},
                                   {"Type", 3, 2, 4},
                                   {"Flags", 4, 4, 6},
                                   {"Name", 10, 255, std::nullopt},
                                   {"LvProp", 11, 0, std::nullopt}};
    // page 1 holds the usage maps: the catalog's data on page 3, the table's as given
    const QByteArray maps =
        dataPage(0, {QByteArray("\x00\x00\x00\x00\x00\x08", 6), QByteArray(6, '\0'), userUsage, QByteArray(6, '\0')});
    const QByteArray entry = row(catalog, {le(4, 4), le(1, 2), le(0, 4), name, std::nullopt});
    QByteArray file = definitionPage() + maps + tablePage(1, true, catalog, 0x100, 0x101) + dataPage(2, {entry}) +
                      tablePage(quint32(userRows.size()), false, user, 0x102, 0x103) + dataPage(4, userRows);
    for (const QByteArray &p : morePages)
        file += p;
    return file;
}

// The data pages of the user table: the usage map record naming page 5 alone.
inline QByteArray pageFiveUsage()
{
    return QByteArray("\x00\x00\x00\x00\x00\x20", 6);
}

// One table `name` with text columns (name, declared size) and rows of values (Latin-1 texts).
inline QByteArray database(const QByteArray &name, const QList<QPair<QByteArray, int>> &textColumns,
                           const QList<QList<QByteArray>> &rows)
{
    QList<Column> user;
    for (const auto &c : textColumns)
        user.append({c.first, 10, quint16(c.second), std::nullopt});
    QList<QByteArray> userRows;
    for (const QList<QByteArray> &r : rows) {
        QList<std::optional<QByteArray>> values;
        for (const QByteArray &v : r)
            values.append(v);
        userRows << row(user, values);
    }
    return database(name, user, userRows, pageFiveUsage());
}

// The row of a long value kept on other pages: its length (no flags: a chain of long-value
// rows) and the first row of the chain (page << 8 | row).
inline QByteArray longValueRef(quint32 length, quint32 pageRow)
{
    return le(length, 4) + le(pageRow, 4) + le(0, 4);
}

// One row of a long-value chain: the next row (0 at the end), then this row's part of the value.
inline QByteArray longValuePart(quint32 next, const QByteArray &part)
{
    return le(next, 4) + part;
}

} // namespace jet3test
