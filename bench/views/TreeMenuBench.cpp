// Loading a tree menu of 10,000 points with the "has data" marks over a data table of
// 1,000,000 records: table mode (dBase, link index) and SQL mode (the embedded engine), each as
// the menu does it (one probe of the link index per distinct code, resp. one grouped query,
// then a binary search per point), beside the per-point tests: a partial-key locate per point,
// the nearest key per point alone, the circular scan of the sorted code list, one query per
// point, and one pass over every record's link. Slow per-point tests run on a slice of the
// points; every figure is also given per point.
#include "bench/support/BenchTable.h"
#include "core/db/wexDBConnect.h"
#include "core/db/wexQuery.h"
#include "core/db/wexTable.h"
#include "platform/ado/SqliteSession.h"
#include "platform/bde/Session.h"
#include "platform/bde/dbase/DbfTable.h"
#include "views/DbTVMenu.h"

#include <QApplication>
#include <QFile>

#include <benchmark/benchmark.h>

namespace
{

constexpr int Records = 1000000;
// 16 top-level points, 24 below each, 25 below each of those: 10,000 points.
constexpr int Top = 16, Middle = 24, Leaves = 25;
constexpr int LeafCount = Top * Middle * Leaves;

QString two(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

struct Point {
    QString index, link;
};

const std::vector<Point> &points()
{
    static std::vector<Point> p;
    if (p.empty())
        for (int a = 1; a <= Top; ++a) {
            p.push_back({two(a), two(a)});
            for (int b = 1; b <= Middle; ++b) {
                p.push_back({two(a) + two(b), two(a) + two(b)});
                for (int c = 1; c <= Leaves; ++c)
                    p.push_back({two(a) + two(b) + two(c), two(a) + two(b) + two(c)});
            }
        }
    return p;
}

// The leaf codes in order; the data records use every other one, so half the leaves have none.
QString leafCode(int k)
{
    const int c = k % Leaves, b = k / Leaves % Middle, a = k / (Leaves * Middle);
    return two(a + 1) + two(b + 1) + two(c + 1);
}

QString recordLink(int i)
{
    return leafCode(int(qint64(i) * 7919 % (LeafCount / 2)) * 2);
}

QList<bde::FieldDesc> withKinds(QList<bde::FieldDesc> fields)
{
    for (bde::FieldDesc &d : fields)
        d.kind = bde::dbase::kindOf(d.type, d.size, d.decimals);
    return fields;
}

struct Files {
    QString dir, dataDbf, mdb;
};

const Files &files()
{
    static Files f;
    if (!f.dir.isEmpty())
        return f;
    f.dir = benchsupport::benchDir().path();
    bde::Session().SetAliasFile(f.dir + QStringLiteral("/aliases.ini"));
    // dBase: MENU.DBF and DATA.DBF with an index on its link field
    f.dataDbf = f.dir + QStringLiteral("/DATA.DBF");
    if (!QFile::exists(f.dataDbf)) {
        const QList<bde::FieldDesc> menuFields = withKinds({{QStringLiteral("MENUINDEX"), 'C', 10, 0},
                                                            {QStringLiteral("MENULINK"), 'C', 10, 0},
                                                            {QStringLiteral("MENUTEXT"), 'C', 100, 0}});
        const QString menu = f.dir + QStringLiteral("/MENU.DBF");
        bde::dbase::createTable(menu, menuFields, {{QStringLiteral("MENUINDEX"), QStringLiteral("MENUINDEX"),
                                                    {QStringLiteral("MENUINDEX")}}});
        {
            auto t = bde::dbase::openTable(menu, {.exclusive = true});
            for (const Point &p : points())
                t->appendRecord({p.index, p.link, QStringLiteral("Point ") + p.index});
            t->flush();
        }
        const QList<bde::FieldDesc> dataFields =
            withKinds({{QStringLiteral("ID"), 'N', 10, 0}, {QStringLiteral("MENULINK"), 'C', 10, 0}});
        const QString tmp = f.dir + QStringLiteral("/DATA_TMP.DBF");
        bde::dbase::createTable(tmp, dataFields, {{QStringLiteral("MENULINK"), QStringLiteral("MENULINK"),
                                                   {QStringLiteral("MENULINK")}}});
        {
            auto t = bde::dbase::openTable(tmp, {.exclusive = true});
            for (int i = 1; i <= Records; ++i)
                t->appendRecord({i, recordLink(i)});
            t->flush();
        }
        QFile::rename(tmp, f.dataDbf);
        QFile::rename(f.dir + QStringLiteral("/DATA_TMP.MDX"), f.dir + QStringLiteral("/DATA.MDX"));
        QFile idb(f.dir + QStringLiteral("/DATA.IDB"));
        idb.open(QIODevice::WriteOnly);
        idb.write("[MenuLink]\nFile=MENU.DBF\nLink=MENULINK\n");
    }
    // the embedded engine: MENU and DATA in one file
    f.mdb = f.dir + QStringLiteral("/menu.mdb");
    if (!QFile::exists(f.mdb)) {
        ado::SqliteSession::createFile(f.mdb, 5);
        auto s = ado::SqliteSession::openFile(f.mdb, {});
        s->execute(QStringLiteral("CREATE TABLE MENU (ID COUNTER PRIMARY KEY, MENUINDEX TEXT(10), MENULINK TEXT(10), "
                                  "MENUTEXT TEXT(100))"));
        s->execute(QStringLiteral("CREATE TABLE DATA (ID COUNTER PRIMARY KEY, MENULINK TEXT(10))"));
        s->beginTransaction();
        auto m = s->prepare(QStringLiteral("INSERT INTO MENU (MENUINDEX, MENULINK, MENUTEXT) VALUES (?, ?, ?)"));
        for (const Point &p : points()) {
            m->bind(0, p.index);
            m->bind(1, p.link);
            m->bind(2, QStringLiteral("Point ") + p.index);
            m->execute();
        }
        auto d = s->prepare(QStringLiteral("INSERT INTO DATA (MENULINK) VALUES (?)"));
        for (int i = 1; i <= Records; ++i) {
            d->bind(0, recordLink(i));
            d->execute();
        }
        s->commit();
        s->execute(QStringLiteral("CREATE INDEX MENULINK ON DATA (MENULINK)"));
        QFile idb(f.dir + QStringLiteral("/menu_DATA.IDB"));
        idb.open(QIODevice::WriteOnly);
        idb.write("[MenuLink]\nFile=menu.mdb\nLink=MENULINK\nDBTable=MENU\n");
    }
    return f;
}

struct OpenMenu {
    std::unique_ptr<TwexDBConnection> conn;
    std::unique_ptr<TwexTable> table;
    std::unique_ptr<TDBTreeViewMenu> menu;

    OpenMenu(const QString &file, const QString &tableName)
    {
        conn = std::make_unique<TwexDBConnection>(nullptr, file);
        conn->Open();
        table = std::make_unique<TwexTable>(nullptr, conn.get());
        table->SetTableName(tableName);
        table->Open();
        menu = std::make_unique<TDBTreeViewMenu>();
        if (menu->OpenMenu(files().dir + u'/', QString(), table.get()) != 0)
            throw std::runtime_error("the menu does not open");
    }
};

int countNodes(TDBTreeViewMenu &menu)
{
    int n = 0;
    for (QTreeWidgetItemIterator it(&menu); *it; ++it)
        ++n;
    return n;
}

void loadMenu(benchmark::State &state, const QString &file, const QString &tableName, bool sql)
{
    OpenMenu m(file, tableName);
    if (m.menu->UseSQL() != sql)
        state.SkipWithError("unexpected mode");
    int nodes = 0;
    for (auto _ : state) {
        if (!m.menu->UpdateMenu(false, QString()))
            state.SkipWithError("load failed");
        nodes = countNodes(*m.menu);
    }
    state.counters["nodes"] = nodes;
    state.counters["per_point"] =
        benchmark::Counter(double(points().size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_LoadMenuTableModeIndexProbes(benchmark::State &state)
{
    loadMenu(state, files().dataDbf, QStringLiteral("DATA.DBF"), false);
}
BENCHMARK(BM_LoadMenuTableModeIndexProbes)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LoadMenuSQLModeGroupedQuery(benchmark::State &state)
{
    loadMenu(state, files().mdb, QStringLiteral("DATA"), true);
}
BENCHMARK(BM_LoadMenuSQLModeGroupedQuery)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- the per-point tests, on the first `slice` points

void perPointCounters(benchmark::State &state, int slice)
{
    state.counters["points"] = slice;
    state.counters["per_point"] =
        benchmark::Counter(double(slice), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A locate with partial-key matching per point, on the data table.
void BM_NaiveTableLocatePerPoint(benchmark::State &state)
{
    const int slice = int(state.range(0));
    OpenMenu m(files().dataDbf, QStringLiteral("DATA.DBF"));
    db::TDataSet *ds = m.table->Dataset();
    int found = 0;
    for (auto _ : state)
        for (int i = 0; i < slice; ++i)
            found += ds->Locate(QStringLiteral("MENULINK"), db::Variant(points()[size_t(i) * 37 % points().size()].link),
                                db::loPartialKey)
                         ? 1
                         : 0;
    benchmark::DoNotOptimize(found);
    perPointCounters(state, slice);
}
BENCHMARK(BM_NaiveTableLocatePerPoint)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(1);

// The nearest key on the link index per point.
void BM_TableFindNearestPerPoint(benchmark::State &state)
{
    OpenMenu m(files().dataDbf, QStringLiteral("DATA.DBF"));
    m.table->SetIndexName(m.menu->DBLinkIndex());
    db::TDataSet *ds = m.table->Dataset();
    db::TField *f = ds->FieldByName(QStringLiteral("MENULINK"));
    int found = 0;
    const int slice = int(points().size());
    for (auto _ : state)
        for (const Point &p : points()) {
            m.table->FindNearest({db::Variant(p.link)});
            found += !ds->Eof() && f->AsString().startsWith(p.link) ? 1 : 0;
        }
    benchmark::DoNotOptimize(found);
    perPointCounters(state, slice);
}
BENCHMARK(BM_TableFindNearestPerPoint)->Unit(benchmark::kMillisecond)->Iterations(1);

// One pass over every record's link value (what a dataset without an index allows).
void BM_TableOnePassOverRecords(benchmark::State &state)
{
    OpenMenu m(files().dataDbf, QStringLiteral("DATA.DBF"));
    m.table->SetIndexName(m.menu->DBLinkIndex());
    db::TDataSet *ds = m.table->Dataset();
    db::TField *f = ds->FieldByName(QStringLiteral("MENULINK"));
    TLinkCodeSet codes;
    for (auto _ : state) {
        QString last;
        for (ds->First(); !ds->Eof(); ds->Next())
            if (f->AsString() != last) {
                last = f->AsString();
                codes.Add(last);
            }
        codes.Seal();
    }
    benchmark::DoNotOptimize(codes.Count());
    perPointCounters(state, int(points().size()));
}
BENCHMARK(BM_TableOnePassOverRecords)->Unit(benchmark::kMillisecond)->Iterations(1);

// The sorted distinct codes scanned circularly from the last match, per point.
void BM_NaiveSQLCircularScan(benchmark::State &state)
{
    OpenMenu m(files().mdb, QStringLiteral("DATA"));
    std::vector<QString> codes;
    {
        TwexQuery q(nullptr, m.conn.get());
        q.SQLAdd(QStringLiteral("SELECT distinct MENULINK FROM DATA Order by 1"));
        q.Open();
        for (q.First(); !q.Eof(); q.Next())
            codes.push_back(q.Dataset()->Fields()[0]->AsString());
    }
    int found = 0;
    const int slice = int(points().size());
    for (auto _ : state) {
        size_t at = 0;
        for (const Point &p : points()) {
            const size_t start = at;
            for (;;) {
                if (codes[at].startsWith(p.link)) {
                    ++found;
                    break;
                }
                at = (at + 1) % codes.size();
                if (at == start)
                    break;
            }
        }
    }
    benchmark::DoNotOptimize(found);
    perPointCounters(state, slice);
}
BENCHMARK(BM_NaiveSQLCircularScan)->Unit(benchmark::kMillisecond)->Iterations(1);

// One query per point (for reference).
void BM_NaiveSQLQueryPerPoint(benchmark::State &state)
{
    const int slice = int(state.range(0));
    OpenMenu m(files().mdb, QStringLiteral("DATA"));
    int found = 0;
    TwexQuery q(nullptr, m.conn.get());
    q.SQLAdd(QStringLiteral("SELECT COUNT(*) FROM DATA WHERE MENULINK LIKE :Value ESCAPE '!'"));
    for (auto _ : state)
        for (int i = 0; i < slice; ++i) {
            q.Close();
            q.SetParam(0, LikePrefixPattern(points()[size_t(i) * 37 % points().size()].link, QStringLiteral("%")));
            q.Open();
            found += q.Dataset()->Fields()[0]->AsInteger() > 0 ? 1 : 0;
        }
    benchmark::DoNotOptimize(found);
    perPointCounters(state, slice);
}
BENCHMARK(BM_NaiveSQLQueryPerPoint)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    files();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
