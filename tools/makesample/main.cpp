// Makes the sample database that run.sh opens: a small dBase parts table with memos and
// indexes, and the tree menu over it (a menu table and the parts table's set-up file), in the
// folder given as the one argument. One part carries a code no menu point has, so the hidden
// records have something to show, and two carry none, so the menu's root shows them.
#include "platform/bde/dbase/DbfTable.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <stdexcept>

using namespace bde;

namespace {

struct SamplePart {
    const char *no;
    const char *name;
    double price;
    bool inStock;
    const char *link;
};

const SamplePart kParts[] = {
    {"A-1001", "Circuit breaker 1-pole 10 A", 38.50, true, "01.01"},
    {"A-1002", "Circuit breaker 1-pole 16 A", 39.75, true, "01.01"},
    {"A-1003", "Circuit breaker 3-pole 25 A", 142.00, false, "01.02"},
    {"A-1004", "Residual current device 40 A 30 mA", 312.40, true, "01.03"},
    {"B-2001", "Fuse base D02 3-pole", 96.10, true, "02.01"},
    {"B-2002", "Fuse link D02 35 A", 12.35, true, "02.02"},
    {"B-2003", "Fuse link D02 63 A", 14.80, false, "02.02"},
    {"C-3001", "Cable PVIKJ 3G1.5", 6.20, true, "03.01"},
    {"C-3002", "Cable PVIKJ 5G2.5", 11.90, true, "03.01"},
    {"C-3003", "Busbar Cu 12x5 mm", 88.00, true, "03.02"},
    {"D-4001", "Enclosure 24 modules IP40", 455.00, true, "04.01"},
    {"D-4002", "DIN rail 35 mm, 1 m", 21.25, true, "04.02"},
    {"E-5001", "Surge arrester type 2", 268.00, false, "05.01"},
    // not sorted in yet: they stand under the menu's root, which the tree shows first
    {"Z-9001", "Cable ties 200 mm, 100 pcs", 24.90, true, ""},
    {"Z-9002", "Marking strips, 10 sheets", 58.00, true, ""},
};

struct SamplePoint {
    const char *index; // two characters per level
    const char *link;
    const char *text;
};

const SamplePoint kMenu[] = {
    {"01", "01", "Protection"},
    {"0101", "01.01", "Circuit breakers 1-pole"},
    {"0102", "01.02", "Circuit breakers 3-pole"},
    {"0103", "01.03", "Residual current devices"},
    {"02", "02", "Fuses"},
    {"0201", "02.01", "Fuse bases"},
    {"0202", "02.02", "Fuse links"},
    {"03", "03", "Cables and busbars"},
    {"0301", "03.01", "Cables"},
    {"0302", "03.02", "Busbars"},
    {"04", "04", "Enclosures and rails"},
    {"0401", "04.01", "Enclosures"},
    {"0402", "04.02", "DIN rails"},
};

// An index tag on one field, by the field's name.
IndexDesc indexOn(const char *field, const char *expression = nullptr)
{
    IndexDesc d;
    d.name = field;
    d.expression = expression ? expression : field;
    d.fields = {field};
    return d;
}

void makeMenu(const QString &folder)
{
    const QString table = QDir(folder).filePath("menu.dbf");
    const QList<FieldDesc> fields = {
        {"MENUINDEX", 'C', 10, 0, FieldKind::String, false},
        {"MENULINK", 'C', 20, 0, FieldKind::String, false},
        {"MENUTEXT", 'C', 60, 0, FieldKind::String, false},
    };
    dbase::createTable(table, fields, {indexOn("MENUINDEX")});
    auto t = dbase::openTable(table);
    for (const SamplePoint &p : kMenu)
        t->appendRecord({QString::fromUtf8(p.index), QString::fromUtf8(p.link), QString::fromUtf8(p.text)});
    t->flush();
    // the parts table's set-up file names its menu
    QFile setup(QDir(folder).filePath("parts.IDB"));
    if (!setup.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + setup.fileName().toStdString());
    setup.write("[MenuLink]\r\nFile=menu.dbf\r\nLink=MENULINK\r\n");
}

} // namespace

const char kUsage[] = "usage: wexsample FOLDER\n"
                      "Makes the sample database (parts.dbf with its memos, indexes and tree menu) in FOLDER,\n"
                      "which is made when it is not there; a FOLDER that holds parts.dbf is left as it is.\n";

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "%s", kUsage);
        return 2;
    }
    const QString arg = QString::fromLocal8Bit(argv[1]);
    // a switch is no folder to make; a folder that is there keeps its name whatever it starts with
    if ((arg.startsWith(u'-') || arg == QLatin1String("/?")) && !QFileInfo::exists(arg)) {
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h") || arg == QLatin1String("-?") ||
            arg == QLatin1String("/?")) {
            std::printf("%s", kUsage);
            return 0;
        }
        std::fprintf(stderr, "wexsample: unknown switch %s\n%s", argv[1], kUsage);
        return 2;
    }
    const QString folder = QFileInfo(arg).absoluteFilePath();
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "wexsample: cannot make %s\n", qPrintable(folder));
        return 1;
    }
    const QString table = QDir(folder).filePath("parts.dbf");
    if (QFileInfo::exists(table)) {
        std::printf("%s exists; left as it is\n", qPrintable(table));
        return 0;
    }
    try {
        const QList<FieldDesc> fields = {
            {"PARTNO", 'C', 10, 0, FieldKind::String, false},
            {"NAME", 'C', 40, 0, FieldKind::String, false},
            {"PRICE", 'N', 10, 2, FieldKind::Number, false},
            {"INSTOCK", 'L', 1, 0, FieldKind::Boolean, false},
            {"ADDED", 'D', 8, 0, FieldKind::Date, false},
            {"NOTE", 'M', 10, 0, FieldKind::Memo, false},
            {"MENULINK", 'C', 20, 0, FieldKind::String, false},
        };
        IndexDesc byName = indexOn("NAME", "UPPER(NAME)");
        byName.caseInsensitive = true;
        dbase::createTable(table, fields, {indexOn("PARTNO"), byName, indexOn("MENULINK")});
        auto t = dbase::openTable(table);
        QDate added(2024, 3, 1);
        for (const SamplePart &p : kParts) {
            t->appendRecord({QString::fromUtf8(p.no), QString::fromUtf8(p.name), p.price, p.inStock, added,
                             QStringLiteral("Sample part %1.").arg(QString::fromUtf8(p.no)),
                             QString::fromUtf8(p.link)});
            added = added.addDays(9);
        }
        t->flush();
        makeMenu(folder);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "wexsample: %s\n", e.what());
        return 1;
    }
    std::printf("made %s\n", qPrintable(table));
    return 0;
}
