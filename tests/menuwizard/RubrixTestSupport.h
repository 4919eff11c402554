// Fixtures of the Rubrix tests: DOS table files and data tables made in temporary folders, the
// menu table read back as the tree menu of wexdb reads it, and a conversion view that records.
#pragma once

#include "menuwizard/MenuConvert.h"
#include "support/TestSupport.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace rubrixtest
{

struct TabRow {
    TabRow(const QString &id = {}, const QStringList &its = {}, bool del = false)
        : tableId(id), items(its), deleted(del)
    {
    }
    QString tableId;
    QStringList items; // up to eleven; missing ones stay empty
    bool deleted = false;
};

// A DOS table file (TABLE_ID and ITEM_1 .. ITEM_11, character fields) holding rows.
QString makeTab(const testsupport::TempDir &dir, const QString &name, const QList<TabRow> &rows);

struct DataRow {
    DataRow(const QString &k = {}, const QString &n = {}, bool del = false, const QString &link = {})
        : key(k), name(n), deleted(del), menuLink(link)
    {
    }
    QString key;  // the key field (letter path)
    QString name; // another field
    bool deleted = false;
    QString menuLink; // with MENULINK only
};

// A data table with fields NAME C(20), the key field C(10) and, when asked, MENULINK C(10), and
// a tag on NAME.
QString makeDataTable(const testsupport::TempDir &dir, const QString &name, const QString &keyField,
                      const QList<DataRow> &rows, bool withMenuLink = false);

struct MenuRecord {
    QString menuIndex, text, menuLink, key;
};
// The menu table's records in MENUINDEX order, read through its MENUINDEX tag.
QList<MenuRecord> readMenu(const QString &path, const QString &keyField);

// The tree that the tree menu builds from the menu table: rows in MENUINDEX order, each point at
// level length/2 - 1 placed by the placement rule; one line per point, two blanks per level,
// "text (link)".
QString menuTree(const QString &path);

// Field names, in order, of a table.
QStringList fieldNames(const QString &path);
// "name:unique" of the table's tags, in order.
QStringList tagNames(const QString &path);

// The values of field, in physical order, with "*" before deleted records.
QStringList physicalValues(const QString &path, const QString &field);

// A conversion view that keeps what it was shown; onProcess runs at every ProcessMessages.
class RecordingView : public rubrix::TConversionView
{
public:
    QStringList commands;
    QStringList infos;
    rubrix::TGauge gauge;
    int gaugeUpdates = 0;
    int processed = 0;
    QString tabFile, menuFile;
    std::function<void()> onProcess;

    void ShowCommand(const QString &Text) override { commands << Text; }
    void ShowInfo(const QString &FileName, bool) override { infos << FileName; }
    void ShowGauge(const rubrix::TGauge &G) override
    {
        gauge = G;
        ++gaugeUpdates;
    }
    void ProcessMessages() override
    {
        ++processed;
        if (onProcess)
            onProcess();
    }
    void ShowTabFile(const QString &FileName) override { tabFile = FileName; }
    void ShowMenuFile(const QString &FileName) override { menuFile = FileName; }
    void NormalCursor(bool) override {}
};

// The standard DOS table file of the tests: record 1 a header naming the key field KOMPONENT,
// then points A Motorer (children B Små, C Store), B Kabler (child A Kobber), C Lamper.
QList<TabRow> standardTab();
// Its tree as menuTree shows it.
QString standardTree();

// Loads the Danish string table shipped with the sources (so tests see the texts a user sees).
void useDanishTexts();

} // namespace rubrixtest
