// The documentation pages of the panel written back into the CAD project after an accepted
// short-circuit check: declaration, label, loss tables, the short-circuit tables of switchgear
// and internal conductors and the miscellaneous data sheet; then the run's settings as the
// project's application data.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class TKVRSkema;
class TSymbol;

// Raised by one for each continuation page of the two short-circuit tables.
extern int PageOffset;

// Rows of each table symbol stack.
constexpr int ComponentTableRows = 51;
constexpr int ConductorTableRows = 57;
constexpr int ShortCircuitTableRows = 35;

// 0 when everything is written. A call the CAD program refuses ends the write-back at once with
// ERR_WRITE_BACK and the refusal in ErrorText; the application data is then left as it was. A
// page holding symbols of the user's where the write-back removes or writes a page in front of
// the documentation gives ERR_WRITE_BACK naming the page before anything is changed.
// Rows a fixed table cannot hold are named to the user in one message at the end. A call made
// while a write-back (or the check's working window) lets the event queue run returns 0 at once
// and touches nothing.
int WriteBackToDrawing();
int WritePanelDocumentation();
// Writes ASymbol into row ARowNo - 1 and advances ARowNo.
void WriteComponentRow(TKVRSkema &ASkema, TSymbol *ASymbol, int &ARowNo);

// The short-circuit table pages: for each page the first schema row and the number of schema
// rows on it. ATableRows holds the table rows each schema row needs (2 for a device in a
// holder); a row's table rows never split across pages. An empty schema gives one empty page.
struct TSchemaPage {
    int First = 0;
    int Count = 0;
};
QList<TSchemaPage> SplitIntoPages(const QList<int> &ATableRows, int ACapacity);

// The titles the write-back gives its pages; a page with one of them is the program's own.
QStringList DocumentationPageTitles();

// Lines of the rows that did not fit the last write-back (empty when all fitted).
extern QStringList DroppedRowsReport;
