// A workbook as the Excel loaders see it: sheets of cells (text, number, date, Boolean).
#pragma once

#include <QList>
#include <QString>
#include <QVariant>

namespace ado
{

struct Cell {
    int column; // from 0
    QVariant value;
};

struct Sheet {
    QString name;
    // rows[r]: the cells of row r that hold something, in column order
    QList<QList<Cell>> rows;
};

struct Workbook {
    QList<Sheet> sheets;
};

// A number format code ("dd-mm-yyyy", "[h]:mm") that shows a date or a time.
bool isExcelDateFormat(const QString &code);
// Excel's built-in number formats that show dates or times.
bool isBuiltinExcelDate(int id);
// A date serial as a date and time (1900 or 1904 system); a value outside the calendar stays a number.
QVariant excelSerialToDate(double serial, bool date1904);

} // namespace ado
