#include "tools/cadsim/CadProject.h"

#include "platform/rtl/SysUtils.h"

#include "platform/rtl/CodePage.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QSaveFile>

#include <algorithm>

namespace cadsim
{

QStringList splitDelimited(const QString &line, QChar delimiter)
{
    QStringList fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < line.size() && line[i + 1] == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == delimiter) {
            fields.append(field.trimmed());
            field.clear();
        } else {
            field += c;
        }
    }
    fields.append(field.trimmed());
    return fields;
}

QString joinDelimited(const QStringList &fields, QChar delimiter)
{
    QStringList out;
    for (const QString &f : fields) {
        const bool needs = f.contains(delimiter) || f.contains(QLatin1Char('"')) || f != f.trimmed();
        if (needs)
            out.append(QLatin1Char('"') + QString(f).replace(QLatin1String("\""), QLatin1String("\"\"")) +
                       QLatin1Char('"'));
        else
            out.append(f);
    }
    return out.join(delimiter);
}

void CadProject::clear()
{
    pages.clear();
    symbols.clear();
    lines.clear();
    projectData.clear();
    applicationData.clear();
    nextHandle = 1;
}

namespace
{

// Reads every record of one export file with exactly count fields.
bool readRecords(const QString &folder, const QString &file, QChar delimiter, int count,
                 QList<QStringList> &records, QString *error)
{
    QFile f(QDir(folder).filePath(file));
    if (!f.exists())
        return true;
    if (!f.open(QIODevice::ReadOnly)) {
        *error = file + QStringLiteral(": cannot be opened");
        return false;
    }
    // The CAD program writes its export files in the ANSI code page.
    QStringList lines = rtl::AnsiToString(f.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    int lineNo = 0;
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        ++lineNo;
        const QStringList fields = splitDelimited(line, delimiter);
        if (fields.size() != count) {
            *error = QStringLiteral("%1, line %2: %3 fields, %4 expected")
                         .arg(file)
                         .arg(lineNo)
                         .arg(fields.size())
                         .arg(count);
            return false;
        }
        records.append(fields);
    }
    return true;
}

bool toInt(const QString &text, int &value)
{
    bool ok = false;
    value = text.toInt(&ok);
    return ok;
}

} // namespace

bool CadProject::loadExportFiles(const QString &folder, QChar delimiter, QString *error)
{
    QString err;
    QList<QStringList> pageRecs, lineRecs, symRecs, connRecs, pointRecs, proRecs, fieldRecs;
    if (!readRecords(folder, QStringLiteral("pagedl.csv"), delimiter, 3, pageRecs, &err) ||
        !readRecords(folder, QStringLiteral("linedl.csv"), delimiter, 5, lineRecs, &err) ||
        !readRecords(folder, QStringLiteral("symbolDl.csv"), delimiter, 22, symRecs, &err) ||
        !readRecords(folder, QStringLiteral("condl.csv"), delimiter, 9, connRecs, &err) ||
        !readRecords(folder, QStringLiteral("pointdl.csv"), delimiter, 7, pointRecs, &err) ||
        !readRecords(folder, QStringLiteral("prodatDl.csv"), delimiter, 2, proRecs, &err) ||
        !readRecords(folder, QStringLiteral("datafields.csv"), delimiter, 4, fieldRecs, &err)) {
        if (error)
            *error = err;
        return false;
    }
    CadProject p;
    p.name = QDir(folder).dirName();
    auto bad = [&](const QString &file, int rec) {
        if (error)
            *error = QStringLiteral("%1, line %2: bad number").arg(file).arg(rec + 1);
        return false;
    };
    // a record naming a symbol or line that is not there
    auto missing = [&](const QString &file, int rec, const QString &what, int index, int page) {
        if (error)
            *error = QStringLiteral("%1, line %2: no %3 %4 on page %5")
                         .arg(file)
                         .arg(rec + 1)
                         .arg(what)
                         .arg(index)
                         .arg(page);
        return false;
    };
    for (int r = 0; r < pageRecs.size(); ++r) {
        const QStringList &f = pageRecs[r];
        int idx, type, func;
        if (!toInt(f[0], idx) || !toInt(f[1], type) || !toInt(f[2], func) || idx < 0 || idx > 9999)
            return bad(QStringLiteral("pagedl.csv"), r);
        while (p.pages.size() <= idx)
            p.pages.append(CadPage());
        p.pages[idx].type = type;
        p.pages[idx].function = func;
    }
    for (int r = 0; r < symRecs.size(); ++r) {
        const QStringList &f = symRecs[r];
        CadSymbol s;
        bool ok = toInt(f[0], s.page) && toInt(f[1], s.symbolIndex) && toInt(f[6], s.x) && toInt(f[7], s.y) &&
                  toInt(f[8], s.z) && toInt(f[9], s.symbolType) && toInt(f[10], s.boxLeft) &&
                  toInt(f[11], s.boxTop) && toInt(f[12], s.boxRight) && toInt(f[13], s.boxBottom);
        if (!ok || s.page < 0 || s.page > 9999)
            return bad(QStringLiteral("symbolDl.csv"), r);
        s.name = f[2];
        s.typeText = f[3];
        s.article = f[4];
        s.functionText = f[5];
        s.quantity = f[14];
        s.remark = f[15];
        s.weight = f[16];
        s.manufacturer = f[17];
        s.modules = f[18];
        s.dataText = f[19];
        s.componentTypeText = f[20];
        s.heatData = f[21];
        s.handle = p.nextHandle++;
        while (p.pages.size() <= s.page)
            p.pages.append(CadPage());
        p.symbols.append(s);
    }
    for (int r = 0; r < connRecs.size(); ++r) {
        const QStringList &f = connRecs[r];
        int page, symIdx;
        CadConnection c;
        if (!toInt(f[0], page) || !toInt(f[1], symIdx) || !toInt(f[2], c.pinIndex) ||
            !toInt(f[3], c.joinIndex) || !toInt(f[6], c.x) || !toInt(f[7], c.y) || !toInt(f[8], c.z))
            return bad(QStringLiteral("condl.csv"), r);
        c.name = f[4];
        c.labelText = f[5];
        auto it = std::find_if(p.symbols.begin(), p.symbols.end(),
                               [&](const CadSymbol &s) { return s.page == page && s.symbolIndex == symIdx; });
        if (it == p.symbols.end()) {
            return missing(QStringLiteral("condl.csv"), r, QStringLiteral("symbol"), symIdx, page);
        }
        it->connections.append(c);
    }
    // The symbols' data fields (kept by the drawing, not in the six export files).
    for (int r = 0; r < fieldRecs.size(); ++r) {
        const QStringList &f = fieldRecs[r];
        int page, symIdx;
        if (!toInt(f[0], page) || !toInt(f[1], symIdx))
            return bad(QStringLiteral("datafields.csv"), r);
        auto it = std::find_if(p.symbols.begin(), p.symbols.end(),
                               [&](const CadSymbol &s) { return s.page == page && s.symbolIndex == symIdx; });
        if (it == p.symbols.end())
            return missing(QStringLiteral("datafields.csv"), r, QStringLiteral("symbol"), symIdx, page);
        it->dataFields.append({f[2], f[3]});
    }
    for (CadSymbol &s : p.symbols)
        std::stable_sort(
            s.connections.begin(), s.connections.end(),
            [](const CadConnection &a, const CadConnection &b) { return a.pinIndex < b.pinIndex; });
    for (int r = 0; r < lineRecs.size(); ++r) {
        const QStringList &f = lineRecs[r];
        CadLine l;
        if (!toInt(f[0], l.page) || !toInt(f[1], l.lineIndex))
            return bad(QStringLiteral("linedl.csv"), r);
        l.name = f[2];
        l.articleNo = f[3];
        l.electrical = f[4];
        p.lines.append(l);
    }
    for (int r = 0; r < pointRecs.size(); ++r) {
        const QStringList &f = pointRecs[r];
        int page, lineIdx;
        CadLinePoint pt;
        if (!toInt(f[0], page) || !toInt(f[1], lineIdx) || !toInt(f[2], pt.pointIndex) ||
            !toInt(f[3], pt.joinIndex))
            return bad(QStringLiteral("pointdl.csv"), r);
        toInt(f[4], pt.x);
        toInt(f[5], pt.y);
        toInt(f[6], pt.z);
        auto it = std::find_if(p.lines.begin(), p.lines.end(),
                               [&](const CadLine &l) { return l.page == page && l.lineIndex == lineIdx; });
        if (it == p.lines.end()) {
            return missing(QStringLiteral("pointdl.csv"), r, QStringLiteral("line"), lineIdx, page);
        }
        it->points.append(pt);
    }
    for (const QStringList &f : proRecs)
        p.projectData.append({f[0], f[1]});
    *this = p;
    return true;
}

namespace
{

bool writeLines(const QString &folder, const QString &file, const QList<QStringList> &records,
                QChar delimiter, QString *error)
{
    QSaveFile f(QDir(folder).filePath(file));
    if (!f.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file + QStringLiteral(": cannot be written");
        return false;
    }
    QByteArray bytes;
    for (const QStringList &r : records)
        bytes += rtl::StringToAnsi(joinDelimited(r, delimiter)) + "\r\n";
    f.write(bytes);
    if (!f.commit()) {
        if (error)
            *error = file + QStringLiteral(": cannot be written");
        return false;
    }
    return true;
}

QString num(int v)
{
    return QString::number(v);
}

} // namespace

QChar exportDelimiter()
{
    return rtl::DefaultFormatSettings().ListSeparator;
}

bool CadProject::writeExportFiles(const QString &folder, QChar delimiter, QString *error) const
{
    QList<QStringList> pageRecs, lineRecs, symRecs, connRecs, pointRecs, proRecs, fieldRecs;
    for (int i = 0; i < pages.size(); ++i)
        pageRecs.append({num(i), num(pages[i].type), num(pages[i].function)});
    for (const CadLine &l : lines) {
        lineRecs.append({num(l.page), num(l.lineIndex), l.name, l.articleNo, l.electrical});
        for (const CadLinePoint &pt : l.points)
            pointRecs.append({num(l.page), num(l.lineIndex), num(pt.pointIndex), num(pt.joinIndex), num(pt.x),
                              num(pt.y), num(pt.z)});
    }
    for (const CadSymbol &s : symbols) {
        symRecs.append({num(s.page),       num(s.symbolIndex), s.name,
                        s.typeText,        s.article,          s.functionText,
                        num(s.x),          num(s.y),           num(s.z),
                        num(s.symbolType), num(s.boxLeft),     num(s.boxTop),
                        num(s.boxRight),   num(s.boxBottom),   s.quantity,
                        s.remark,          s.weight,           s.manufacturer,
                        s.modules,         s.dataText,         s.componentTypeText,
                        s.heatData});
        for (const CadDataField &d : s.dataFields)
            fieldRecs.append({num(s.page), num(s.symbolIndex), d.name, d.text});
        for (const CadConnection &c : s.connections)
            connRecs.append({num(s.page), num(s.symbolIndex), num(c.pinIndex), num(c.joinIndex), c.name,
                             c.labelText, num(c.x), num(c.y), num(c.z)});
    }
    for (const auto &d : projectData)
        proRecs.append({d.first, d.second});
    QDir().mkpath(folder);
    return writeLines(folder, QStringLiteral("pagedl.csv"), pageRecs, delimiter, error) &&
           writeLines(folder, QStringLiteral("linedl.csv"), lineRecs, delimiter, error) &&
           writeLines(folder, QStringLiteral("symbolDl.csv"), symRecs, delimiter, error) &&
           writeLines(folder, QStringLiteral("condl.csv"), connRecs, delimiter, error) &&
           writeLines(folder, QStringLiteral("pointdl.csv"), pointRecs, delimiter, error) &&
           writeLines(folder, QStringLiteral("prodatDl.csv"), proRecs, delimiter, error) &&
           (fieldRecs.isEmpty() || writeLines(folder, QStringLiteral("datafields.csv"), fieldRecs, delimiter, error));
}

QJsonObject CadProject::toJson() const
{
    QJsonObject o;
    o[QStringLiteral("name")] = name;
    QJsonArray pa;
    for (int i = 0; i < pages.size(); ++i) {
        const CadPage &p = pages[i];
        pa.append(QJsonObject{{"index", i},
                              {"type", p.type},
                              {"function", p.function},
                              {"size", p.size},
                              {"scale", p.scale},
                              {"title", p.title},
                              {"excludeFromIndex", p.excludeFromIndex},
                              {"headers", QJsonArray::fromStringList(p.headers)}});
    }
    o[QStringLiteral("pages")] = pa;
    QJsonArray sa;
    for (const CadSymbol &s : symbols) {
        QJsonArray conns;
        for (const CadConnection &c : s.connections)
            conns.append(QJsonObject{{"pin", c.pinIndex},
                                     {"join", c.joinIndex},
                                     {"name", c.name},
                                     {"function", c.functionText},
                                     {"label", c.labelText},
                                     {"description", c.description},
                                     {"x", c.x},
                                     {"y", c.y},
                                     {"z", c.z}});
        QJsonArray fields;
        for (const CadDataField &f : s.dataFields)
            fields.append(QJsonObject{{"name", f.name}, {"text", f.text}});
        sa.append(QJsonObject{{"handle", s.handle},
                              {"page", s.page},
                              {"index", s.symbolIndex},
                              {"library", s.libraryName},
                              {"name", s.name},
                              {"typeText", s.typeText},
                              {"article", s.article},
                              {"functionText", s.functionText},
                              {"x", s.x},
                              {"y", s.y},
                              {"z", s.z},
                              {"layer", s.layer},
                              {"symbolType", s.symbolType},
                              {"box", QJsonArray{s.boxLeft, s.boxTop, s.boxRight, s.boxBottom}},
                              {"quantity", s.quantity},
                              {"remark", s.remark},
                              {"weight", s.weight},
                              {"manufacturer", s.manufacturer},
                              {"modules", s.modules},
                              {"dataText", s.dataText},
                              {"componentTypeText", s.componentTypeText},
                              {"heatData", s.heatData},
                              {"connections", conns},
                              {"dataFields", fields}});
    }
    o[QStringLiteral("symbols")] = sa;
    QJsonArray la;
    for (const CadLine &l : lines) {
        QJsonArray pts;
        for (const CadLinePoint &pt : l.points)
            pts.append(QJsonObject{
                {"point", pt.pointIndex}, {"join", pt.joinIndex}, {"x", pt.x}, {"y", pt.y}, {"z", pt.z}});
        la.append(QJsonObject{{"page", l.page},
                              {"index", l.lineIndex},
                              {"name", l.name},
                              {"articleNo", l.articleNo},
                              {"electrical", l.electrical},
                              {"layer", l.layer},
                              {"points", pts}});
    }
    o[QStringLiteral("lines")] = la;
    QJsonArray pd;
    for (const auto &d : projectData)
        pd.append(QJsonArray{d.first, d.second});
    o[QStringLiteral("projectData")] = pd;
    o[QStringLiteral("applicationData")] = QJsonArray::fromStringList(applicationData);
    o[QStringLiteral("updateDrawingCount")] = updateDrawingCount;
    QJsonArray ul;
    for (int t : updateListCalls)
        ul.append(t);
    o[QStringLiteral("updateListCalls")] = ul;
    return o;
}

bool CadProject::fromJson(const QJsonObject &o, QString *error)
{
    CadProject p;
    p.name = o.value(QStringLiteral("name")).toString(p.name);
    for (const QJsonValue &v : o.value(QStringLiteral("pages")).toArray()) {
        const QJsonObject j = v.toObject();
        CadPage pg;
        pg.type = j.value("type").toInt();
        pg.function = j.value("function").toInt();
        pg.size = j.value("size").toInt(4);
        pg.scale = j.value("scale").toDouble(1.0);
        pg.title = j.value("title").toString();
        pg.excludeFromIndex = j.value("excludeFromIndex").toBool();
        for (const QJsonValue &h : j.value("headers").toArray())
            pg.headers.append(h.toString());
        p.pages.append(pg);
    }
    for (const QJsonValue &v : o.value(QStringLiteral("symbols")).toArray()) {
        const QJsonObject j = v.toObject();
        CadSymbol s;
        s.page = j.value("page").toInt();
        if (s.page < 0 || s.page >= p.pages.size()) {
            if (error)
                *error = QStringLiteral("symbol on a page that does not exist");
            return false;
        }
        s.symbolIndex = j.value("index").toInt();
        s.libraryName = j.value("library").toString();
        s.name = j.value("name").toString();
        s.typeText = j.value("typeText").toString();
        s.article = j.value("article").toString();
        s.functionText = j.value("functionText").toString();
        s.x = j.value("x").toInt();
        s.y = j.value("y").toInt();
        s.z = j.value("z").toInt();
        s.layer = j.value("layer").toInt(2);
        s.symbolType = j.value("symbolType").toInt();
        const QJsonArray box = j.value("box").toArray();
        if (box.size() == 4) {
            s.boxLeft = box[0].toInt();
            s.boxTop = box[1].toInt();
            s.boxRight = box[2].toInt();
            s.boxBottom = box[3].toInt();
        }
        s.quantity = j.value("quantity").toString(s.quantity);
        s.remark = j.value("remark").toString();
        s.weight = j.value("weight").toString(s.weight);
        s.manufacturer = j.value("manufacturer").toString();
        s.modules = j.value("modules").toString(s.modules);
        s.dataText = j.value("dataText").toString();
        s.componentTypeText = j.value("componentTypeText").toString();
        s.heatData = j.value("heatData").toString();
        for (const QJsonValue &cv : j.value("connections").toArray()) {
            const QJsonObject c = cv.toObject();
            CadConnection cn;
            cn.pinIndex = c.value("pin").toInt();
            cn.joinIndex = c.value("join").toInt(-1);
            cn.name = c.value("name").toString();
            cn.functionText = c.value("function").toString();
            cn.labelText = c.value("label").toString();
            cn.description = c.value("description").toString();
            cn.x = c.value("x").toInt();
            cn.y = c.value("y").toInt();
            cn.z = c.value("z").toInt();
            s.connections.append(cn);
        }
        for (const QJsonValue &fv : j.value("dataFields").toArray())
            s.dataFields.append(
                {fv.toObject().value("name").toString(), fv.toObject().value("text").toString()});
        s.handle = j.value("handle").toInt(0);
        p.symbols.append(s);
    }
    // Handles are kept when given, unique and small enough that the next new one still fits;
    // otherwise new ones are made.
    constexpr int kMaxGivenHandle = 1 << 30;
    QSet<int> used;
    for (CadSymbol &s : p.symbols)
        if (s.handle > 0 && s.handle <= kMaxGivenHandle && !used.contains(s.handle))
            used.insert(s.handle);
        else
            s.handle = 0;
    p.nextHandle = used.isEmpty() ? 1 : *std::max_element(used.begin(), used.end()) + 1;
    for (CadSymbol &s : p.symbols)
        if (s.handle == 0)
            s.handle = p.nextHandle++;
    for (const QJsonValue &v : o.value(QStringLiteral("lines")).toArray()) {
        const QJsonObject j = v.toObject();
        CadLine l;
        l.page = j.value("page").toInt();
        l.lineIndex = j.value("index").toInt();
        l.name = j.value("name").toString();
        l.articleNo = j.value("articleNo").toString();
        l.electrical = j.value("electrical").toString(l.electrical);
        l.layer = j.value("layer").toInt(2);
        for (const QJsonValue &pv : j.value("points").toArray()) {
            const QJsonObject pt = pv.toObject();
            l.points.append({pt.value("point").toInt(), pt.value("join").toInt(-1), pt.value("x").toInt(),
                             pt.value("y").toInt(), pt.value("z").toInt()});
        }
        p.lines.append(l);
    }
    for (const QJsonValue &v : o.value(QStringLiteral("projectData")).toArray()) {
        const QJsonArray pair = v.toArray();
        p.projectData.append({pair.at(0).toString(), pair.at(1).toString()});
    }
    for (const QJsonValue &v : o.value(QStringLiteral("applicationData")).toArray())
        p.applicationData.append(v.toString());
    *this = p;
    return true;
}

CadSymbol *CadProject::symbol(int page, int handle)
{
    for (CadSymbol &s : symbols)
        if (s.handle == handle && s.page == page)
            return &s;
    return nullptr;
}

int CadProject::symbolHandle(int page, int symbolIndex) const
{
    for (const CadSymbol &s : symbols)
        if (s.page == page && s.symbolIndex == symbolIndex)
            return s.handle;
    return 0;
}

int CadProject::placeSymbol(const QString &libName, const LibrarySymbol *lib, int page, int x, int y, int z,
                            int layer)
{
    const LibrarySymbol generic;
    const LibrarySymbol &l = lib ? *lib : generic;
    CadSymbol s;
    s.handle = nextHandle++;
    s.page = page;
    int maxIndex = -1;
    for (const CadSymbol &o : symbols)
        if (o.page == page)
            maxIndex = std::max(maxIndex, o.symbolIndex);
    s.symbolIndex = maxIndex + 1;
    s.libraryName = libName;
    s.x = x;
    s.y = y;
    s.z = z;
    s.layer = layer;
    s.boxLeft = x + l.x1;
    s.boxTop = y + l.y1;
    s.boxRight = x + l.x2;
    s.boxBottom = y + l.y2;
    for (const QString &f : l.fields)
        s.dataFields.append({f, QString()});
    for (int i = 0; i < l.pins.size(); ++i) {
        CadConnection c;
        c.pinIndex = i;
        c.name = l.pins[i];
        c.x = x;
        c.y = y;
        c.z = z;
        s.connections.append(c);
    }
    symbols.append(s);
    return s.handle;
}

void CadProject::moveSymbol(CadSymbol &s, int newPage, int x, int y, int z, int layer)
{
    const int dx = x - s.x, dy = y - s.y;
    s.boxLeft += dx;
    s.boxRight += dx;
    s.boxTop += dy;
    s.boxBottom += dy;
    for (CadConnection &c : s.connections) {
        c.x += dx;
        c.y += dy;
    }
    s.page = newPage;
    s.x = x;
    s.y = y;
    s.z = z;
    s.layer = layer;
}

void CadProject::insertPage(int pageNo)
{
    pages.insert(pageNo, CadPage());
    for (CadSymbol &s : symbols)
        if (s.page >= pageNo)
            ++s.page;
    for (CadLine &l : lines)
        if (l.page >= pageNo)
            ++l.page;
}

void CadProject::removePage(int pageNo)
{
    pages.removeAt(pageNo);
    symbols.removeIf([&](const CadSymbol &s) { return s.page == pageNo; });
    lines.removeIf([&](const CadLine &l) { return l.page == pageNo; });
    for (CadSymbol &s : symbols)
        if (s.page > pageNo)
            --s.page;
    for (CadLine &l : lines)
        if (l.page > pageNo)
            --l.page;
}

int CadProject::removeLayer(int page, int layer)
{
    const qsizetype before = symbols.size() + lines.size();
    symbols.removeIf([&](const CadSymbol &s) { return s.page == page && s.layer == layer; });
    lines.removeIf([&](const CadLine &l) { return l.page == page && l.layer == layer; });
    return int(before - symbols.size() - lines.size());
}

} // namespace cadsim
