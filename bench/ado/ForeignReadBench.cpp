// Opening a real Jet file and an .xls workbook and reading every table: in this process (as
// the engine did before) and through the child reader program (as it does now).
#include "platform/ado/ExcelSource.h"
#include "platform/ado/ForeignReader.h"
#include "platform/ado/MdbSource.h"

#include "tests/platform/ado/BiffWriter.h"
#include "tests/platform/ado/Jet3Writer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace
{

QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

// A Jet 3 database of one table of 25 rows (the test writer fills one data page).
const QString &jetFile()
{
    static QString path;
    if (path.isEmpty()) {
        QList<QList<QByteArray>> rows;
        for (int i = 0; i < 25; ++i)
            rows << QList<QByteArray>{QByteArray("P") + QByteArray::number(i), QByteArray("Part number ") + QByteArray::number(i * 7),
                                      QByteArray("Note ") + QByteArray::number(i % 97)};
        path = folder().filePath(QStringLiteral("parts.mdb"));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(jet3test::database("Parts", {{"Code", 10}, {"Name", 40}, {"Note", 20}}, rows));
    }
    return path;
}

// A workbook of nine sheets of 40 rows and four columns.
const QString &xlsFile()
{
    static QString path;
    if (path.isEmpty()) {
        QList<testbiff::SheetData> sheets;
        for (int s = 0; s < 9; ++s) {
            testbiff::SheetData sheet;
            sheet.name = QStringLiteral("Sheet%1").arg(s + 1);
            for (int c = 0; c < 4; ++c)
                sheet.cells << testbiff::Cell{0, c, QStringLiteral("Col%1").arg(c)};
            for (int r = 1; r <= 40; ++r) {
                sheet.cells << testbiff::Cell{r, 0, QStringLiteral("Item %1").arg(r)};
                sheet.cells << testbiff::Cell{r, 1, double(r) * 1.5};
                sheet.cells << testbiff::Cell{r, 2, QDate(2020, 1, 1).addDays(r)};
                sheet.cells << testbiff::Cell{r, 3, r % 2 == 0};
            }
            sheets << sheet;
        }
        path = folder().filePath(QStringLiteral("book.xls"));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(testbiff::xlsFile(sheets));
    }
    return path;
}

qint64 readAll(std::unique_ptr<ado::TableSource> source)
{
    auto s = ado::SqliteSession::openSource(std::move(source));
    qint64 n = 0;
    for (const auto &t : s->tables()) {
        auto st = s->prepare(QStringLiteral("SELECT * FROM [%1]").arg(t.name));
        while (st->next())
            ++n;
    }
    return n;
}

void BM_JetInProcess(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(readAll(ado::openMdbSourceInProcess(jetFile())));
}
BENCHMARK(BM_JetInProcess)->Unit(benchmark::kMillisecond);

void BM_JetThroughChild(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(readAll(ado::openMdbSource(jetFile())));
}
BENCHMARK(BM_JetThroughChild)->Unit(benchmark::kMillisecond);

void BM_XlsInProcess(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(
            readAll(ado::excelSource(ado::readXlsWorkbook(xlsFile()), ado::ExcelOptions(), xlsFile())));
}
BENCHMARK(BM_XlsInProcess)->Unit(benchmark::kMillisecond);

void BM_XlsThroughChild(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(readAll(ado::openExcelSource(xlsFile(), ado::ExcelOptions())));
}
BENCHMARK(BM_XlsThroughChild)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
