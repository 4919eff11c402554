// libFuzzer target over the CAD simulator's inputs: a project dump (JSON), a symbol library
// (JSON) and a set of drawing export files. The first byte chooses; for export files the rest
// holds the six files separated by zero bytes.
#include "tools/cadsim/CadProject.h"
#include "tools/cadsim/CadSimServer.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    if (size == 0)
        return 0;
    const QByteArray rest(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    QString error;
    switch (data[0] % 3) {
    case 0: {
        cadsim::CadProject p;
        const QJsonDocument doc = QJsonDocument::fromJson(rest);
        if (p.fromJson(doc.object(), &error)) {
            cadsim::CadProject again;
            (void)again.fromJson(p.toJson(), &error);
            p.placeSymbol(QStringLiteral("LIB"), nullptr, 0, 1, 2, 3, 2);
        }
        break;
    }
    case 1: {
        cadsim::CadSimServer server(cadsim::CadSimOptions{});
        (void)server.loadLibraryJson(rest, &error);
        break;
    }
    default: {
        static const char *const names[] = {"pagedl.csv",  "linedl.csv",  "symbolDl.csv",
                                            "condl.csv",   "pointdl.csv", "prodatDl.csv"};
        const QList<QByteArray> parts = rest.split('\0');
        for (int i = 0; i < 6; ++i) {
            QFile f(dir.filePath(QString::fromLatin1(names[i])));
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return 0;
            f.write(parts.value(i));
        }
        cadsim::CadProject p;
        if (p.loadExportFiles(dir.path(), (data[0] & 0x80) ? QLatin1Char(',') : QLatin1Char(';'), &error))
            (void)p.writeExportFiles(dir.path(), QLatin1Char(';'), &error);
        break;
    }
    }
    return 0;
}
