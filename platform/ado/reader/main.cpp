// wexreader: reads a real Jet/ACE database or an .xls workbook into a new SQLite file, for a
// parent that does not let the outside libraries run in its own process.
#include "platform/ado/ForeignReader.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return ado::foreignReaderMain(app.arguments().mid(1));
}
