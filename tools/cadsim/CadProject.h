// The simulator's in-memory project: pages, symbols with their connections and data fields,
// lines with their points, project data, application data. It reads and writes the six
// drawing export files and dumps itself as JSON.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace cadsim
{

struct CadConnection {
    int pinIndex = 0;
    int joinIndex = -1;
    QString name, functionText, labelText, description;
    int x = 0, y = 0, z = 0;
};

struct CadDataField {
    QString name, text;
};

struct CadSymbol {
    int handle = 0;
    int page = 0;
    int symbolIndex = 0;
    QString libraryName;
    QString name, typeText, article, functionText;
    int x = 0, y = 0, z = 0, layer = 2;
    int symbolType = 0;
    int boxLeft = 0, boxTop = 0, boxRight = 0, boxBottom = 0;
    // Export fields kept as text so that they are written back as read.
    QString quantity = QStringLiteral("1"), remark, weight = QStringLiteral("0"), manufacturer,
            modules = QStringLiteral("0"), dataText, componentTypeText, heatData;
    QList<CadConnection> connections;
    QList<CadDataField> dataFields;
};

struct CadLinePoint {
    int pointIndex = 0;
    int joinIndex = -1;
    int x = 0, y = 0, z = 0;
};

struct CadLine {
    int page = 0;
    int lineIndex = 0;
    QString name, articleNo, electrical = QStringLiteral("TRUE");
    int layer = 2;
    QList<CadLinePoint> points;
};

struct CadPage {
    int type = 0;
    int function = 0;
    int size = 4;
    double scale = 1.0;
    QString title;
    bool excludeFromIndex = false;
    QStringList headers;
};

// A library symbol: its box relative to the insertion point, its data fields and pins.
struct LibrarySymbol {
    int x1 = 0, y1 = -5000, x2 = 20000, y2 = 0;
    QStringList fields;
    QStringList pins;
};

class CadProject
{
public:
    QString name = QStringLiteral("Projekt1");
    QList<CadPage> pages;
    QList<CadSymbol> symbols;
    QList<CadLine> lines;
    QList<QPair<QString, QString>> projectData;
    QStringList applicationData;
    int nextHandle = 1;
    int updateDrawingCount = 0;
    QList<int> updateListCalls;

    void clear();
    // Reads pagedl.csv, linedl.csv, symbolDl.csv, condl.csv, pointdl.csv and prodatDl.csv
    // from folder, and the symbols' data fields from datafields.csv (page, symbol index, field
    // name, text), which the simulator keeps beside them; a missing file is empty. False with *error naming file and line on a bad
    // record (the project is then unchanged).
    bool loadExportFiles(const QString &folder, QChar delimiter, QString *error);
    bool writeExportFiles(const QString &folder, QChar delimiter, QString *error) const;
    QJsonObject toJson() const;
    bool fromJson(const QJsonObject &o, QString *error);

    CadSymbol *symbol(int page, int handle);
    int symbolHandle(int page, int symbolIndex) const;
    // Places a symbol; returns its handle.
    int placeSymbol(const QString &libName, const LibrarySymbol *lib, int page, int x, int y, int z,
                    int layer);
    void moveSymbol(CadSymbol &s, int newPage, int x, int y, int z, int layer);
    void insertPage(int pageNo);
    void removePage(int pageNo);
    int removeLayer(int page, int layer);
};

// The field delimiter of the drawing export files the CAD program writes: the list separator
// of the user's locale, by the rule the programs that read them follow.
QChar exportDelimiter();

// Splits one line of a delimited file: a delimiter inside double quotes does not split,
// enclosing quotes go, a doubled quote is one, fields are trimmed.
QStringList splitDelimited(const QString &line, QChar delimiter);
// Joins fields, quoting those that need it.
QString joinDelimited(const QStringList &fields, QChar delimiter);

} // namespace cadsim
