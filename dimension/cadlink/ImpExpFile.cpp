#include "dimension/cadlink/ImpExpFile.h"

#include "dimension/cadlink/TextUtils.h"
#include "platform/rtl/Exceptions.h"

#include <QFileInfo>

TImpExpFile::TImpExpFile() = default;
TImpExpFile::~TImpExpFile() = default;

int TImpExpFile::OpenFile()
{
    FCurIdx = 0;
    if (!QFileInfo(FFileName).isFile())
        return -1;
    if (!FFile.LoadFromFile(FFileName))
        throw rtl::EInOutError(QStringLiteral("Cannot open file \"%1\"").arg(FFileName));
    return 0;
}

int TImpExpFile::ReadNextCSVRecord(bool &AFirst)
{
    if (AFirst)
        FCurIdx = 0;
    AFirst = false;
    if (FCurIdx >= FFile.Count())
        return -1;
    Clear();
    QString line = FFile[FCurIdx] + Delimit;
    while (!line.isEmpty()) {
        QString field;
        NextCsvField(line, Delimit, field);
        Add(field);
    }
    ++FCurIdx;
    return 0;
}

int TImpExpFile::CloseFile() { return 0; }

void NextCsvField(QString &Line, QChar Delim, QString &Field)
{
    qsizetype p = 0;
    int quotes = 0;
    for (; p < Line.size(); ++p) {
        if (Line[p] == u'"')
            ++quotes;
        else if (Line[p] == Delim && quotes % 2 == 0)
            break;
    }
    Field = TrimCtl(Line.left(p));
    Line = TrimCtl(Line.mid(p + 1));
    // Only enclosing quotes go: a quote that is never closed, or one inside the text, takes no
    // character of the field with it.
    if (quotes > 0 && Field.startsWith(u'"')) {
        const bool closed = Field.size() >= 2 && Field.endsWith(u'"') && quotes % 2 == 0;
        Field = closed ? Field.mid(1, Field.size() - 2) : Field.mid(1);
        for (qsizetype i = 0; i + 1 < Field.size(); ++i)
            if (Field[i] == u'"' && Field[i + 1] == u'"')
                Field.remove(i + 1, 1);
    }
}
