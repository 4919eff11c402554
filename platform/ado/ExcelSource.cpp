#include "platform/ado/ExcelSource.h"

#include "platform/ado/ForeignReader.h"
#include "platform/ado/MdbSource.h"
#include "platform/ado/XlsReader.h"
#include "platform/ado/XlsxReader.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>

#include <freexl.h>
#include <sqlite3.h>

namespace ado
{

ExcelOptions parseExcelProperties(const QString &extendedProperties)
{
    ExcelOptions o;
    for (const QString &part : extendedProperties.split(u';', Qt::SkipEmptyParts)) {
        const QString key = part.section(u'=', 0, 0).trimmed().toUpper();
        const QString value = part.section(u'=', 1).trimmed().toUpper();
        if (key == u"HDR"_qs)
            o.header = !(value == u"NO"_qs || value == u"FALSE"_qs || value == u"0"_qs);
        else if (key == u"IMEX"_qs)
            o.importMode = value == u"1"_qs;
        else if (key == u"MAXSCANROWS"_qs || key == u"TYPEGUESSROWS"_qs)
            o.typeGuessRows = value.toInt() > 0 ? value.toInt() : 16384;
    }
    return o;
}

Workbook readXlsWorkbook(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        raise(u"Could not find file '%1'."_qs.arg(path), E_FAIL_, -1811);
    if (file.size() > XlsReader::MaxFileSize)
        raise(u"External table is not in the expected format: '%1' (the file is too large)."_qs.arg(path), E_FAIL_,
              -1206);
    const QByteArray data = file.readAll();
    file.close();
    noteReadProgress();
    // Excel 97 and later: read here, formulas by their saved results
    if (XlsReader::isBiff8(data, path))
        return XlsReader::readData(data, path);
    // older workbooks (Excel 5.0/95) through freexl
    const void *h = nullptr;
    const int rc = freexl_open(QFile::encodeName(path).constData(), &h);
    if (rc != FREEXL_OK || !h) {
        if (h)
            freexl_close(h);
        raise(u"The workbook '%1' is in the Excel 5.0/95 format and could not be read: save it as an Excel 97-2003 workbook."_qs
                  .arg(path),
              E_FAIL_, -1206);
    }
    struct Close {
        const void *h;
        ~Close() { freexl_close(h); }
    } guard{h};
    noteReadProgress();
    unsigned int count = 0;
    if (freexl_get_info(h, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK)
        raise(u"External table is not in the expected format: '%1'."_qs.arg(path), E_FAIL_, -1206);
    Workbook wb;
    for (unsigned int i = 0; i < count && i < 65535; ++i) {
        const char *name = nullptr;
        if (freexl_get_worksheet_name(h, static_cast<unsigned short>(i), &name) != FREEXL_OK ||
            freexl_select_active_worksheet(h, static_cast<unsigned short>(i)) != FREEXL_OK)
            raise(u"External table is not in the expected format: '%1' (sheet %2)."_qs.arg(path).arg(i),
                  E_FAIL_, -1206);
        Sheet sheet;
        sheet.name = QString::fromUtf8(name ? name : "");
        unsigned int rows = 0;
        unsigned short cols = 0;
        if (freexl_worksheet_dimensions(h, &rows, &cols) != FREEXL_OK)
            raise(u"External table is not in the expected format: '%1' (sheet %2)."_qs.arg(path, sheet.name),
                  E_FAIL_, -1206);
        for (unsigned int r = 0; r < rows; ++r) {
            QList<Cell> cells;
            for (unsigned short c = 0; c < cols; ++c) {
                FreeXL_CellValue v;
                if (freexl_get_cell_value(h, r, c, &v) != FREEXL_OK)
                    continue;
                QVariant value;
                switch (v.type) {
                case FREEXL_CELL_INT:
                    value = double(v.value.int_value);
                    break;
                case FREEXL_CELL_DOUBLE:
                    value = v.value.double_value;
                    break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                    value = QString::fromUtf8(v.value.text_value);
                    break;
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                case FREEXL_CELL_TIME: {
                    const QString t = QString::fromUtf8(v.value.text_value);
                    QDateTime dt = QDateTime::fromString(t, u"yyyy-MM-dd HH:mm:ss"_qs);
                    if (!dt.isValid())
                        dt = QDateTime(QDate::fromString(t, u"yyyy-MM-dd"_qs), QTime(0, 0));
                    if (!dt.isValid()) {
                        const QTime tm = QTime::fromString(t, u"HH:mm:ss"_qs);
                        if (tm.isValid())
                            dt = QDateTime(QDate(1899, 12, 30), tm);
                    }
                    value = dt.isValid() ? QVariant(dt) : QVariant(t);
                    break;
                }
                default:
                    break;
                }
                if (value.isValid())
                    cells.append(Cell{c, value});
            }
            sheet.rows.append(cells);
            noteReadProgress();
        }
        wb.sheets.append(sheet);
    }
    return wb;
}

namespace
{

enum class CellKind { Text, Number, Date, Bool };

CellKind kindOf(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::LongLong:
        return CellKind::Number;
    case QMetaType::QDateTime:
        return CellKind::Date;
    case QMetaType::Bool:
        return CellKind::Bool;
    default:
        return CellKind::Text;
    }
}

QString asText(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Double:
        return QString::number(v.toDouble(), 'g', 15);
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        return dt.time() == QTime(0, 0) ? dt.date().toString(u"yyyy-MM-dd"_qs)
                                        : dt.toString(u"yyyy-MM-dd HH:mm:ss"_qs);
    }
    case QMetaType::Bool:
        return v.toBool() ? u"TRUE"_qs : u"FALSE"_qs;
    default:
        return v.toString();
    }
}

class ExcelSource : public TableSource
{
public:
    ExcelSource(Workbook wb, const ExcelOptions &o, const QString &path)
        : wb_(std::move(wb)), o_(o), path_(path)
    {
        // a cell whose text is empty shows nothing: it is an empty cell, not a text value
        for (Sheet &s : wb_.sheets)
            for (QList<Cell> &cells : s.rows)
                cells.removeIf([](const Cell &c) {
                    return c.value.typeId() == QMetaType::QString && c.value.toString().isEmpty();
                });
    }

    QStringList tableNames() override
    {
        QStringList out;
        for (const Sheet &s : wb_.sheets)
            out << tableName(s);
        return out;
    }

    void load(SqliteSession &session, const QString &table) override
    {
        const Sheet *sheet = nullptr;
        for (const Sheet &s : wb_.sheets)
            if (tableName(s).compare(table, Qt::CaseInsensitive) == 0)
                sheet = &s;
        if (!sheet)
            raise(u"'%1' is not a valid name."_qs.arg(table), DB_E_NOTABLE, -1305);
        // the used range
        int firstRow = -1, lastRow = -1, firstCol = INT_MAX, lastCol = -1;
        for (int r = 0; r < sheet->rows.size(); ++r) {
            const auto &cells = sheet->rows[r];
            if (cells.isEmpty())
                continue;
            if (firstRow < 0)
                firstRow = r;
            lastRow = r;
            firstCol = qMin(firstCol, cells.first().column);
            lastCol = qMax(lastCol, cells.last().column);
        }
        auto cellAt = [&](int r, int c) -> QVariant {
            for (const Cell &cell : sheet->rows[r])
                if (cell.column == c)
                    return cell.value;
            return QVariant();
        };
        if (firstRow < 0) {
            // an empty sheet still is a table with one column
            session.createAndFill(table, {{u"F1"_qs, u"TEXT(255)"_qs}}, [](QVariantList &) { return false; });
            return;
        }
        const int ncols = lastCol - firstCol + 1;
        if (ncols > sqlite3_limit(session.handle(), SQLITE_LIMIT_COLUMN, -1))
            raise(
                u"External table is not in the expected format: '%1' (%2: %3 columns, more than a table holds)."_qs
                    .arg(path_, table)
                    .arg(ncols),
                E_FAIL_, -1206);
        QStringList names;
        int dataRow = firstRow;
        if (o_.header) {
            for (int c = 0; c < ncols; ++c) {
                QString n = cellAt(firstRow, firstCol + c).isValid()
                                ? asText(cellAt(firstRow, firstCol + c)).trimmed()
                                : QString();
                n.replace(u'.', u'#'); // Jet does not allow "." in a column name
                if (n.isEmpty() || names.contains(n, Qt::CaseInsensitive))
                    n = u"F%1"_qs.arg(c + 1);
                names << n;
            }
            ++dataRow;
        } else {
            for (int c = 0; c < ncols; ++c)
                names << u"F%1"_qs.arg(c + 1);
        }
        // the type of each column from the first rows
        QList<CellKind> kinds;
        QList<bool> mixed;
        QList<bool> longText;
        for (int c = 0; c < ncols; ++c) {
            int counts[4] = {0, 0, 0, 0};
            for (int r = dataRow, seen = 0; r <= lastRow && seen < o_.typeGuessRows; ++r, ++seen) {
                const QVariant v = cellAt(r, firstCol + c);
                if (v.isValid())
                    ++counts[int(kindOf(v))];
            }
            int best = 0;
            int kindsSeen = 0;
            for (int k = 0; k < 4; ++k) {
                if (counts[k])
                    ++kindsSeen;
                // a tie goes to numbers over text, as Jet does
                if (counts[k] > counts[best] || (counts[k] == counts[best] && k == 1 && counts[k]))
                    best = k;
            }
            CellKind kind = kindsSeen == 0 ? CellKind::Text : CellKind(best);
            if (kindsSeen > 1 && o_.importMode)
                kind = CellKind::Text;
            kinds << kind;
            mixed << (kindsSeen > 1);
            bool isLong = false;
            for (int r = dataRow; r <= lastRow && !isLong; ++r) {
                const QVariant v = cellAt(r, firstCol + c);
                if (v.isValid() && kindOf(v) == CellKind::Text && v.toString().size() > 255)
                    isLong = true;
            }
            longText << isLong;
        }
        QList<QPair<QString, QString>> cols;
        for (int c = 0; c < ncols; ++c) {
            QString type;
            switch (kinds[c]) {
            case CellKind::Number:
                type = u"DOUBLE"_qs;
                break;
            case CellKind::Date:
                type = u"DATETIME"_qs;
                break;
            case CellKind::Bool:
                type = u"YESNO"_qs;
                break;
            case CellKind::Text:
                type = longText[c] ? u"MEMO"_qs : u"TEXT(255)"_qs;
                break;
            }
            cols.append({names[c], type});
        }
        int r = dataRow;
        session.createAndFill(table, cols, [&](QVariantList &row) {
            if (r > lastRow)
                return false;
            noteReadProgress();
            QVariantList values(ncols);
            for (const Cell &cell : sheet->rows[r]) {
                const int c = cell.column - firstCol;
                if (c < 0 || c >= ncols)
                    continue;
                const CellKind k = kindOf(cell.value);
                if (k == kinds[c])
                    values[c] = cell.value;
                else if (kinds[c] == CellKind::Text && o_.importMode)
                    values[c] = asText(cell.value);
                // a value of another type reads as Null, as Jet gives it
            }
            row = values;
            ++r;
            return true;
        });
    }

    QString dbmsName() const override { return u"MS Jet"_qs; }

private:
    // A sheet's table: its name and "$". A "." would make the name read as owner and table in
    // SQL text, so it becomes "#", as Jet shows such sheets; the name stays one name.
    static QString tableName(const Sheet &s)
    {
        QString name = s.name + u'$';
        name.replace(u'.', u'#');
        return name;
    }

    Workbook wb_;
    ExcelOptions o_;
    QString path_; // the workbook's file, named by its errors
};

} // namespace

std::unique_ptr<TableSource> excelSource(Workbook workbook, const ExcelOptions &options, const QString &path)
{
    return std::make_unique<ExcelSource>(std::move(workbook), options, path);
}

std::unique_ptr<TableSource> openExcelSource(const QString &path, const ExcelOptions &options)
{
    switch (detectFileFormat(path)) {
    case FileFormat::Missing:
        raise(u"Could not find file '%1'."_qs.arg(path), E_FAIL_, -1811);
    case FileFormat::Zip:
        return excelSource(XlsxReader::readFile(path), options, path);
    case FileFormat::Ole2:
        return readInChild(ForeignKind::Xls, path, options); // parsed in the child program
    default:
        raise(u"External table is not in the expected format: '%1'."_qs.arg(path), E_FAIL_, -1206);
    }
}

} // namespace ado
