#include "platform/ado/XlsxReader.h"

#include "platform/ado/AdoErrors.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QXmlStreamReader>

#include <zip.h>

#include <cmath>

namespace ado
{

namespace
{

[[noreturn]] void damaged(const QString &file, const QString &where)
{
    raise(u"External table is not in the expected format: '%1' (%2)."_qs.arg(file, where), E_FAIL_, -1206);
}

class Zip
{
public:
    Zip(const QByteArray &data, const QString &name) : name_(name)
    {
        zip_error_t err;
        zip_error_init(&err);
        zip_source_t *src = zip_source_buffer_create(data.constData(), zip_uint64_t(data.size()), 0, &err);
        if (!src)
            damaged(name_, u"zip container"_qs);
        za_ = zip_open_from_source(src, ZIP_RDONLY, &err);
        if (!za_) {
            zip_source_free(src);
            zip_error_fini(&err);
            damaged(name_, u"zip container"_qs);
        }
        zip_error_fini(&err);
    }
    ~Zip()
    {
        if (za_)
            zip_discard(za_);
    }
    bool has(const QString &entry) const
    {
        return zip_name_locate(za_, entry.toUtf8().constData(), ZIP_FL_NOCASE) >= 0;
    }
    QByteArray read(const QString &entry) const
    {
        const zip_int64_t idx = zip_name_locate(za_, entry.toUtf8().constData(), ZIP_FL_NOCASE);
        if (idx < 0)
            damaged(name_, u"missing part %1"_qs.arg(entry));
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za_, zip_uint64_t(idx), 0, &st) != 0)
            damaged(name_, entry);
        if ((st.valid & ZIP_STAT_SIZE) && st.size > zip_uint64_t(XlsxReader::MaxPartSize))
            damaged(name_, u"part %1 too large"_qs.arg(entry));
        zip_file_t *f = zip_fopen_index(za_, zip_uint64_t(idx), 0);
        if (!f)
            damaged(name_, entry);
        QByteArray out;
        char buf[65536];
        for (;;) {
            const zip_int64_t n = zip_fread(f, buf, sizeof buf);
            if (n < 0) {
                zip_fclose(f);
                damaged(name_, entry);
            }
            if (n == 0)
                break;
            if (out.size() + n > XlsxReader::MaxPartSize) {
                zip_fclose(f);
                damaged(name_, u"part %1 too large"_qs.arg(entry));
            }
            out.append(buf, qsizetype(n));
        }
        if (zip_fclose(f) != 0)
            damaged(name_, u"%1 (bad checksum)"_qs.arg(entry));
        return out;
    }

private:
    QString name_;
    zip_t *za_ = nullptr;
};

QString relAttr(const QXmlStreamAttributes &attrs, const QString &local)
{
    for (const auto &a : attrs)
        if (a.name() == local && !a.namespaceUri().isEmpty())
            return a.value().toString();
    return attrs.value(local).toString();
}

} // namespace

bool isExcelDateFormat(const QString &code)
{
    QString s;
    bool inQuote = false;
    for (int i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (c == u'"') {
            inQuote = !inQuote;
            continue;
        }
        if (inQuote)
            continue;
        if (c == u'\\' || c == u'_' || c == u'*') {
            ++i;
            continue;
        }
        if (c == u'[') {
            const int j = code.indexOf(u']', i);
            if (j < 0)
                break;
            const QString inner = code.mid(i + 1, j - i - 1).toLower();
            if (inner == u"h"_qs || inner == u"hh"_qs || inner == u"m"_qs || inner == u"mm"_qs ||
                inner == u"s"_qs || inner == u"ss"_qs)
                s += u'h';
            i = j;
            continue;
        }
        if (c == u';')
            break; // the first section decides
        s += c.toLower();
    }
    if (s.contains(u"general"_qs))
        return false;
    for (QChar c : s)
        if (c == u'd' || c == u'm' || c == u'y' || c == u'h' || c == u's')
            return true;
    return false;
}

bool isBuiltinExcelDate(int id)
{
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
           (id >= 50 && id <= 58);
}

QVariant excelSerialToDate(double v, bool date1904)
{
    // Excel's own serials start at 1900 (or 1904), but other programs write days before that
    // as negative serials: they count back from the same day zero.
    if (!std::isfinite(v) || v < -693593.0 || v > 2958466.0)
        return v;
    const double days = std::floor(v);
    qint64 ms = qint64(std::llround((v - days) * 86400000.0));
    QDate d;
    if (date1904)
        d = QDate(1904, 1, 1).addDays(qint64(days));
    else if (days >= 1 && days < 61) // Excel counts a 29 February 1900
        d = QDate(1899, 12, 31).addDays(qint64(days) - (days >= 60 ? 1 : 0));
    else
        d = QDate(1899, 12, 30).addDays(qint64(days));
    if (ms >= 86400000) {
        ms -= 86400000;
        d = d.addDays(1);
    }
    return QDateTime(d, QTime::fromMSecsSinceStartOfDay(int(ms)));
}

namespace
{

// "AB12" → column 27 (0-based 27), row 11 (0-based); false when malformed.
bool parseRef(QStringView ref, int *col, int *row)
{
    int i = 0, c = 0, r = 0;
    while (i < ref.size() && ref[i].isLetter()) {
        const char16_t ch = ref[i].toUpper().unicode();
        if (ch < u'A' || ch > u'Z')
            return false;
        c = c * 26 + (ch - u'A' + 1);
        if (c > XlsxReader::MaxColumns)
            return false;
        ++i;
    }
    const int digits = i;
    while (i < ref.size() && ref[i].isDigit()) {
        r = r * 10 + (ref[i].unicode() - u'0');
        if (r > XlsxReader::MaxRows)
            return false;
        ++i;
    }
    if (i != ref.size() || c == 0 || (i > digits && r == 0))
        return false;
    *col = c - 1;
    *row = i > digits ? r - 1 : -1;
    return true;
}

QString textOf(QXmlStreamReader &x, const QString &file, const QString &part)
{
    // the text of the <t> children of the current element, phonetic runs left out
    QString out;
    int depth = 1;
    bool inPhonetic = false;
    while (depth > 0 && !x.atEnd()) {
        x.readNext();
        if (x.isStartElement()) {
            ++depth;
            if (x.name() == u"rPh"_qs)
                inPhonetic = true;
            else if (x.name() == u"t"_qs && !inPhonetic) {
                out += x.readElementText(QXmlStreamReader::IncludeChildElements);
                --depth;
            }
        } else if (x.isEndElement()) {
            --depth;
            if (x.name() == u"rPh"_qs)
                inPhonetic = false;
        }
    }
    if (x.hasError())
        damaged(file, part);
    return out;
}

} // namespace

Workbook XlsxReader::readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        raise(u"Could not find file '%1'."_qs.arg(path), E_FAIL_, -1811);
    return readData(f.readAll(), path);
}

Workbook XlsxReader::readData(const QByteArray &data, const QString &displayName)
{
    const QString file = displayName.isEmpty() ? u"workbook"_qs : displayName;
    Zip zip(data, file);

    // workbook: sheet names and their relationship ids
    struct SheetRef {
        QString name, rid;
    };
    QList<SheetRef> refs;
    bool date1904 = false;
    {
        QXmlStreamReader x(zip.read(u"xl/workbook.xml"_qs));
        while (!x.atEnd()) {
            x.readNext();
            if (!x.isStartElement())
                continue;
            if (x.name() == u"workbookPr"_qs) {
                const QString v = x.attributes().value(u"date1904"_qs).toString();
                date1904 = v == u"1"_qs || v.compare(u"true"_qs, Qt::CaseInsensitive) == 0;
            } else if (x.name() == u"sheet"_qs) {
                refs.append({x.attributes().value(u"name"_qs).toString(), relAttr(x.attributes(), u"id"_qs)});
            }
        }
        if (x.hasError())
            damaged(file, u"xl/workbook.xml: %1"_qs.arg(x.errorString()));
    }
    QHash<QString, QString> targets;
    if (zip.has(u"xl/_rels/workbook.xml.rels"_qs)) {
        QXmlStreamReader x(zip.read(u"xl/_rels/workbook.xml.rels"_qs));
        while (!x.atEnd()) {
            x.readNext();
            if (x.isStartElement() && x.name() == u"Relationship"_qs) {
                QString t = x.attributes().value(u"Target"_qs).toString();
                t = t.startsWith(u'/') ? t.mid(1) : u"xl/"_qs + t;
                targets.insert(x.attributes().value(u"Id"_qs).toString(), t);
            }
        }
        if (x.hasError())
            damaged(file, u"xl/_rels/workbook.xml.rels"_qs);
    }
    QStringList shared;
    if (zip.has(u"xl/sharedStrings.xml"_qs)) {
        QXmlStreamReader x(zip.read(u"xl/sharedStrings.xml"_qs));
        while (!x.atEnd()) {
            x.readNext();
            if (x.isStartElement() && x.name() == u"si"_qs)
                shared << textOf(x, file, u"xl/sharedStrings.xml"_qs);
        }
        if (x.hasError())
            damaged(file, u"xl/sharedStrings.xml"_qs);
    }
    QList<bool> dateStyle;
    if (zip.has(u"xl/styles.xml"_qs)) {
        QXmlStreamReader x(zip.read(u"xl/styles.xml"_qs));
        QSet<int> customDates;
        bool inCellXfs = false;
        while (!x.atEnd()) {
            x.readNext();
            if (x.isStartElement()) {
                if (x.name() == u"numFmt"_qs) {
                    if (isExcelDateFormat(x.attributes().value(u"formatCode"_qs).toString()))
                        customDates.insert(x.attributes().value(u"numFmtId"_qs).toInt());
                } else if (x.name() == u"cellXfs"_qs) {
                    inCellXfs = true;
                } else if (inCellXfs && x.name() == u"xf"_qs) {
                    const int id = x.attributes().value(u"numFmtId"_qs).toInt();
                    dateStyle << (isBuiltinExcelDate(id) || customDates.contains(id));
                }
            } else if (x.isEndElement() && x.name() == u"cellXfs"_qs) {
                inCellXfs = false;
            }
        }
        if (x.hasError())
            damaged(file, u"xl/styles.xml"_qs);
    }

    Workbook wb;
    qint64 cells = 0;
    for (const SheetRef &ref : refs) {
        QString part = targets.value(ref.rid);
        if (part.isEmpty())
            continue; // a chart sheet or a broken link: not a table
        if (!zip.has(part))
            damaged(file, u"missing sheet %1"_qs.arg(ref.name));
        const QString where = part;
        Sheet sheet;
        sheet.name = ref.name;
        QXmlStreamReader x(zip.read(part));
        int row = -1, col = -1;
        while (!x.atEnd()) {
            x.readNext();
            if (!x.isStartElement())
                continue;
            if (x.name() == u"row"_qs) {
                const QString r = x.attributes().value(u"r"_qs).toString();
                bool ok = false;
                const int rn = r.toInt(&ok);
                if (!r.isEmpty() && (!ok || rn < 1 || rn > MaxRows || rn - 1 <= row))
                    damaged(file, u"%1: row %2"_qs.arg(where, r));
                row = r.isEmpty() ? row + 1 : rn - 1;
                if (row >= MaxRows)
                    damaged(file, u"%1: too many rows"_qs.arg(where));
                col = -1;
                continue;
            }
            if (x.name() != u"c"_qs)
                continue;
            if (row < 0)
                damaged(file, u"%1: cell outside a row"_qs.arg(where));
            const auto attrs = x.attributes();
            const QString r = attrs.value(u"r"_qs).toString();
            if (r.isEmpty()) {
                ++col;
            } else {
                int c = 0, rr = 0;
                if (!parseRef(r, &c, &rr) || (rr >= 0 && rr != row))
                    damaged(file, u"%1: cell %2"_qs.arg(where, r));
                col = c;
            }
            if (col >= MaxColumns)
                damaged(file, u"%1: too many columns"_qs.arg(where));
            const QString t = attrs.value(u"t"_qs).toString();
            const int style = attrs.value(u"s"_qs).toInt();
            QString v;
            bool haveV = false;
            QString inlineText;
            bool haveInline = false;
            int depth = 1;
            while (depth > 0 && !x.atEnd()) {
                x.readNext();
                if (x.isStartElement()) {
                    if (x.name() == u"v"_qs) {
                        v = x.readElementText();
                        haveV = true;
                    } else if (x.name() == u"is"_qs) {
                        inlineText = textOf(x, file, where);
                        haveInline = true;
                    } else {
                        ++depth;
                    }
                } else if (x.isEndElement()) {
                    --depth;
                }
            }
            QVariant value;
            if (t == u"s"_qs) {
                bool ok = false;
                const int i = v.trimmed().toInt(&ok);
                if (haveV && (!ok || i < 0 || i >= shared.size()))
                    damaged(file, u"%1: cell %2 shared string"_qs.arg(where, r));
                if (haveV)
                    value = shared[i];
            } else if (t == u"inlineStr"_qs) {
                if (haveInline)
                    value = inlineText;
            } else if (t == u"str"_qs) {
                if (haveV)
                    value = v;
            } else if (t == u"b"_qs) {
                if (haveV)
                    value = v.trimmed() == u"1"_qs || v.trimmed() == u"true"_qs;
            } else if (t == u"e"_qs) {
                // error values read as empty
            } else if (t == u"d"_qs) {
                if (haveV) {
                    QDateTime dt = QDateTime::fromString(v.trimmed(), Qt::ISODateWithMs);
                    value = dt.isValid() ? QVariant(dt) : QVariant(v);
                }
            } else if (haveV && !v.trimmed().isEmpty()) {
                bool ok = false;
                const double d = v.trimmed().toDouble(&ok);
                if (!ok)
                    damaged(file, u"%1: cell %2 number"_qs.arg(where, r));
                value = style >= 0 && style < dateStyle.size() && dateStyle[style] ? excelSerialToDate(d, date1904)
                                                                                   : QVariant(d);
            }
            if (!value.isValid())
                continue;
            if (++cells > MaxCells)
                damaged(file, u"too many cells"_qs);
            while (sheet.rows.size() <= row)
                sheet.rows.append(QList<Cell>());
            QList<Cell> &cellsOfRow = sheet.rows[row];
            if (!cellsOfRow.isEmpty() && cellsOfRow.last().column >= col)
                damaged(file, u"%1: cell %2 out of order"_qs.arg(where, r));
            cellsOfRow.append(Cell{col, value});
        }
        if (x.hasError())
            damaged(file, u"%1: %2 at line %3"_qs.arg(where, x.errorString()).arg(x.lineNumber()));
        wb.sheets.append(sheet);
    }
    return wb;
}

} // namespace ado
