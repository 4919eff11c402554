// Small fixtures of the import and export tests: text files in every encoding, engines with a
// map, dBase, Paradox and embedded-engine targets, and a callback that records what it was asked.
#pragma once

#include "core/db/WrapFixtures.h"
#include "core/db/wexQuery.h"
#include "core/db/wexTable.h"
#include "impexp/Dbimpexp.h"
#include "platform/rtl/CodePage.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

#include <ostream>

// Readable texts in failure messages.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace imptest
{

using testsupport::TempDir;

// Writes text in an encoding: "ansi" (1252), "oem" (850), "utf8", "utf8bom", "utf16", "utf16bom",
// "utf16be".
inline QString writeText(const TempDir &dir, const QString &name, const QString &text,
                         const QString &enc = QStringLiteral("ansi"))
{
    QByteArray b;
    if (enc == u"ansi")
        b = rtl::EncodeCodePage(text, 1252);
    else if (enc == u"oem")
        b = rtl::EncodeCodePage(text, 850);
    else if (enc == u"utf8")
        b = text.toUtf8();
    else if (enc == u"utf8bom")
        b = QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    else if (enc == u"utf16" || enc == u"utf16bom" || enc == u"utf16be") {
        const bool be = enc == u"utf16be";
        if (enc != u"utf16")
            b = be ? QByteArray("\xFE\xFF", 2) : QByteArray("\xFF\xFE", 2);
        for (QChar c : text) {
            const char lo = char(c.unicode() & 0xFF), hi = char(c.unicode() >> 8);
            b.append(be ? hi : lo);
            b.append(be ? lo : hi);
        }
    }
    return dir.write(name, b);
}

// Every answer of the error callback, and the calls it saw.
struct Calls {
    struct Call {
        int code;
        QString msg;
        TErrorTypes type;
    };
    QList<Call> seen;
    std::function<int(int, const QString &, TErrorTypes)> answer = [](int c, const QString &, TErrorTypes) {
        return c;
    };
    TErrorProc proc()
    {
        return [this](int c, const QString &m, TErrorTypes t) {
            seen.append({c, m, t});
            return answer(c, m, t);
        };
    }
};

// A map for the current layout: target field i fed from column from[i] (-1 not fed).
inline void setMap(TDBImpRecord &rec, const QList<int> &from, int keyField = 0)
{
    TImpRecord *r = rec.ImpRecord();
    r->ClearMapList();
    for (int f : from) {
        auto e = std::make_unique<TimpFieldno>();
        e->impFromfield = f;
        r->MapList.push_back(std::move(e));
    }
    r->SetSearchField(keyField);
}

inline void addField(TImpRecord *r, const QString &name, int len, TFieldTypes t = fString, int dec = 0)
{
    auto f = std::make_unique<TimpField>();
    f->name = name;
    f->Length = len;
    f->fType = t;
    f->Decimals = dec;
    r->impFields.push_back(std::move(f));
}

// All records of a text source as "a|b|c" lines; a non-zero, non -1 result is added as "#code".
inline QStringList readAll(TDBImpRecord &rec)
{
    QStringList out;
    bool first = true;
    for (int guard = 0; guard < 1000; ++guard) {
        const int r = rec.GetNextRecord(first);
        if (r == -1)
            break;
        if (r != 0) {
            out << QStringLiteral("#%1").arg(r);
            if (r != ieSkipRecord)
                break;
            continue;
        }
        out << rec.Values().join(u'|');
    }
    return out;
}

// The rows of a dataset as "v1|v2|..." lines in its order.
inline QStringList rowsOf(db::TDataSet *d)
{
    QStringList out;
    for (d->First(); !d->Eof(); d->Next()) {
        QStringList v;
        for (int i = 0; i < d->FieldCount(); ++i)
            v << (d->Fields()[i]->IsNull() ? QStringLiteral("<null>") : d->Fields()[i]->AsString());
        out << v.join(u'|');
    }
    return out;
}

} // namespace imptest
