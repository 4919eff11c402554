// Excel workbooks as read-only databases: each sheet a table "Name$", loaded on first use into
// the embedded engine's in-memory database, with the HDR and IMEX properties honoured.
#pragma once

#include "platform/ado/SqliteSession.h"
#include "platform/ado/Workbook.h"

namespace ado
{

struct ExcelOptions {
    bool header = true;      // HDR=Yes: the first row names the columns; No: F1 ... Fn
    bool importMode = false; // IMEX=1: a column of mixed types reads as text
    int typeGuessRows = 8;
};

// Parses "Excel 8.0; HDR=No; IMEX=1" (the Extended Properties of the connection).
ExcelOptions parseExcelProperties(const QString &extendedProperties);

// Reads an .xls workbook in this process (only the child program of ForeignReader.h does):
// Excel 97 and later with XlsReader, older ones through freexl; raises EOleException on
// damaged input.
Workbook readXlsWorkbook(const QString &path);

// A table source over a workbook read from path (.xls or .xlsx, told by the signature).
std::unique_ptr<TableSource> openExcelSource(const QString &path, const ExcelOptions &options);
// path: the workbook's file, named by the errors of its sheets.
std::unique_ptr<TableSource> excelSource(Workbook workbook, const ExcelOptions &options, const QString &path);

} // namespace ado
