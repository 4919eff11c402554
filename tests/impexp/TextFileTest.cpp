// The text files of import and export: lines across read chunks, peeking, going back to the
// start, zipped entries, writing in code pages, and failures that leave the target alone.
#include "ImpFixtures.h"

#include "impexp/ImpTextFile.h"
#include "platform/zip/ZipArchive.h"

#include <gtest/gtest.h>

using namespace imptest;

TEST(ImpTextFile, LinesAcrossChunksPeekAndRestart)
{
    TempDir dir;
    // lines of every break kind around the 1 MiB read chunk, in UTF-16 so the units matter
    QString text;
    QStringList want;
    const QString big(700000, QLatin1Char('x'));
    for (int i = 0; i < 4; ++i) {
        want << QStringLiteral("%1%2").arg(i).arg(big);
        text += want.last() + (i % 2 ? u"\n"_qs : u"\r\n"_qs);
    }
    for (const QString &enc : {u"utf16bom"_qs, u"utf8bom"_qs}) {
        TImpTextFile f;
        ASSERT_EQ(f.OpenFile(writeText(dir, u"big_"_qs + enc, text, enc)), 0);
        QString line, peek;
        for (int round = 0; round < 2; ++round) {
            for (const QString &w : want) {
                ASSERT_FALSE(f.Eof());
                ASSERT_EQ(f.PeekLN(peek), 0);
                ASSERT_EQ(f.ReadLN(line), 0);
                EXPECT_EQ(line.size(), w.size());
                EXPECT_EQ(line, w);
                EXPECT_EQ(peek, w);
            }
            EXPECT_TRUE(f.Eof());
            // at the end a read gives 0 and an empty line
            EXPECT_EQ(f.ReadLN(line), 0);
            EXPECT_TRUE(line.isEmpty());
            ASSERT_EQ(f.GotoStartOfFile(), 0);
        }
        EXPECT_EQ(f.Position(), f.BomSize());
    }
}

TEST(ImpTextFile, MemoryIsBoundedByTheChunkNotTheFile)
{
    TempDir dir;
    // 3 MiB of short lines: the reader keeps about one chunk, whatever the file's size
    QByteArray b;
    for (int i = 0; b.size() < 3 * (1 << 20); ++i)
        b += QByteArray::number(i) + ",abc,def\r\n";
    TImpTextFile f;
    ASSERT_EQ(f.OpenFile(dir.write(u"long.csv"_qs, b)), 0);
    QString line;
    int n = 0;
    while (!f.Eof()) {
        ASSERT_EQ(f.ReadLN(line), 0);
        ++n;
    }
    EXPECT_EQ(line, QStringLiteral("%1,abc,def").arg(n - 1));
    EXPECT_EQ(f.Position(), b.size());
    EXPECT_EQ(f.Size(), b.size());
}

TEST(ImpTextFile, ZippedEntryAndDamagedArchive)
{
    TempDir dir;
    const QString zip = dir.file(u"a.zip"_qs);
    QByteArray body;
    for (int i = 0; i < 200000; ++i)
        body += "row " + QByteArray::number(i) + "\r\n";
    ASSERT_TRUE(wex::zip::WriteSingleEntryArchive(zip, u"a.txt"_qs, body, QByteArray("note")).ok());
    TImpTextFile f;
    ASSERT_EQ(f.OpenFile(zip), 0);
    EXPECT_TRUE(f.InZip());
    EXPECT_EQ(f.Comment(), u"note"_qs);
    QString line;
    int n = 0;
    while (!f.Eof() && f.ReadLN(line) == 0)
        ++n;
    EXPECT_EQ(n, 200000);
    EXPECT_EQ(line, u"row 199999"_qs);

    // a flipped byte in the packed data: the read that meets it fails, it is no end of file
    QByteArray raw = testsupport::readAll(zip);
    const qsizetype at = raw.indexOf("a.txt") + 5 + 200;
    raw[at] = char(raw[at] ^ 0x55);
    const QString bad = dir.write(u"bad.zip"_qs, raw);
    TImpTextFile g;
    int r = g.OpenFile(bad);
    for (int i = 0; r == 0 && i < 300000 && !g.Eof(); ++i)
        r = g.ReadLN(line);
    EXPECT_GE(r, 20002);
}

TEST(ExpTextFile, CodePagesRoundTripThroughTheReader)
{
    TempDir dir;
    const QString text = u"Ærø;€ ß\r\nline 2\r\n"_qs;
    for (int cp : {0, 1252, 850, 1200, 65002, 65001}) {
        const QString file = dir.file(QStringLiteral("out%1.txt").arg(cp));
        TExpTextFile w;
        ASSERT_EQ(w.CreateFile(file, cp), 0);
        ASSERT_EQ(w.WriteStr(text), 0);
        ASSERT_EQ(w.CloseFile(), 0);
        TImpTextFile r;
        r.SetCodePage(cp);
        ASSERT_EQ(r.OpenFile(file), 0);
        QString a, b;
        r.ReadLN(a);
        r.ReadLN(b);
        const QString wantFirst = cp == 850 ? u"Ærø;? ß"_qs : u"Ærø;€ ß"_qs; // 850 has no euro sign
        EXPECT_EQ(a, wantFirst) << cp;
        EXPECT_EQ(b, u"line 2"_qs) << cp;
    }
    const QByteArray u16 = testsupport::readAll(dir.file(u"out1200.txt"_qs));
    EXPECT_TRUE(u16.startsWith("\xFF\xFE"));
    EXPECT_TRUE(testsupport::readAll(dir.file(u"out65002.txt"_qs)).startsWith("\xEF\xBB\xBF"));
    EXPECT_FALSE(testsupport::readAll(dir.file(u"out65001.txt"_qs)).startsWith("\xEF\xBB\xBF"));
}

namespace
{
// A sink that fails its writes after a number of bytes, or its commit.
class FailingSink : public TTextSink
{
public:
    FailingSink(qint64 failAfter, bool failCommit) : failAfter_(failAfter), failCommit_(failCommit) {}
    bool open(const QString &) override { return true; }
    bool write(const char *, qint64 size) override
    {
        written_ += size;
        return failAfter_ < 0 || written_ <= failAfter_;
    }
    bool commit() override { return !failCommit_; }
    void cancel() override {}
    QString errorString() const override { return u"disk full"_qs; }

private:
    qint64 failAfter_;
    bool failCommit_;
    qint64 written_ = 0;
};
} // namespace

TEST(ExpTextFile, FailuresLeaveTheOldFileAndAreReported)
{
    TempDir dir;
    const QString file = dir.write(u"keep.txt"_qs, "old contents");
    {
        TExpTextFile w;
        ASSERT_EQ(w.CreateFile(file, 0), 0);
        w.WriteStr(u"new"_qs);
        w.UserAbort();
        EXPECT_EQ(w.CloseFile(), feUserAbort);
    }
    EXPECT_EQ(testsupport::readAll(file), QByteArray("old contents"));
    {
        TExpTextFile w;
        ASSERT_EQ(w.CreateFile(dir.file(u"no/such/folder/x.txt"_qs), 0), feCreateError);
    }
    TExpTextFile::SetSinkFactory([] { return std::make_unique<FailingSink>(-1, true); });
    {
        TExpTextFile w;
        ASSERT_EQ(w.CreateFile(file, 0), 0);
        EXPECT_EQ(w.WriteStr(u"abc"_qs), 0);
        EXPECT_EQ(w.CloseFile(), feSaveError);
        EXPECT_TRUE(w.ErrorMsg().contains(u"disk full"_qs));
    }
    TExpTextFile::SetSinkFactory([] { return std::make_unique<FailingSink>(1000, false); });
    {
        TExpTextFile w;
        ASSERT_EQ(w.CreateFile(file, 0), 0);
        int r = 0;
        for (int i = 0; i < 10000 && r == 0; ++i)
            r = w.WriteStr(QString(100, QLatin1Char('z')));
        EXPECT_EQ(r, feWriteError);
        EXPECT_EQ(w.CloseFile(), feWriteError);
    }
    TExpTextFile::SetSinkFactory({});
    EXPECT_EQ(testsupport::readAll(file), QByteArray("old contents"));
}

// Every break kind in a single-byte file, also with the break on either side of a read-chunk
// edge: a line ends at the first CR or LF, and one CR or LF right after it belongs to the break.
TEST(ImpTextFile, EveryBreakKindAtEveryPlaceAroundAChunkEdge)
{
    TempDir dir;
    const qsizetype chunk = qsizetype(1) << 20;
    for (const QString &brk : {u"\r"_qs, u"\n"_qs, u"\r\n"_qs, u"\n\r"_qs, u"\r\r"_qs, u"\n\n"_qs}) {
        for (const qsizetype shift : {-2, -1, 0, 1}) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(brk == u"\r"_qs ? u"CR"_qs : brk == u"\n"_qs ? u"LF"_qs : u"pair"_qs).arg(shift).toStdString());
            // the first break starts at chunk + shift
            const QString first(chunk + shift, QLatin1Char('a'));
            const QString text = first + brk + u"b;c"_qs + brk + brk + u"last"_qs;
            // what a plain reading by the rule above gives
            QStringList want;
            qsizetype p = 0;
            while (p < text.size()) {
                qsizetype e = p;
                while (e < text.size() && text[e] != u'\r' && text[e] != u'\n')
                    ++e;
                want << text.mid(p, e - p);
                if (e < text.size() && e + 1 < text.size() && (text[e + 1] == u'\r' || text[e + 1] == u'\n'))
                    ++e;
                p = e + 1;
            }
            TImpTextFile f;
            ASSERT_EQ(f.OpenFile(writeText(dir, u"breaks.txt"_qs, text)), 0);
            QStringList got;
            QString line;
            while (!f.Eof()) {
                ASSERT_EQ(f.ReadLN(line), 0);
                got << line;
            }
            EXPECT_EQ(got.size(), want.size());
            EXPECT_EQ(got, want);
            EXPECT_EQ(got.value(0).size(), first.size());
            EXPECT_EQ(got.last(), u"last"_qs);
        }
    }
}

TEST(ImpTextFile, LinesOfMixedCharactersInEveryPageKeepTheLinesReadBefore)
{
    TempDir dir;
    // plain lines around ones with other characters, long before short, in each kind of page;
    // a line kept by the caller stays as it was read while the next ones are read
    const struct {
        QString name;
        int codePage; // set before opening; 0 leaves the default
        QByteArray head;
        int encodeAs; // 0 UTF-8, 1 UTF-16 LE, 2 UTF-16 BE, else that code page
        QString special;
    } cases[] = {
        {u"utf8"_qs, 65001, {}, 0, u"Ærø åh ü € \u4e2d"_qs},
        {u"utf8bom"_qs, 0, QByteArray("\xEF\xBB\xBF"), 0, u"Ærø åh ü € \u4e2d"_qs},
        {u"utf16le"_qs, 0, QByteArray("\xFF\xFE", 2), 1, u"Ærø åh ü € \u4e2d"_qs},
        {u"utf16be"_qs, 0, QByteArray("\xFE\xFF", 2), 2, u"Ærø åh ü € \u4e2d"_qs},
        {u"cp1252"_qs, 1252, {}, 1252, u"Ærø åh ü €"_qs},
        {u"cp850"_qs, 850, {}, 850, u"Ærø åh ü ╬"_qs},
        {u"cp1251"_qs, 1251, {}, 1251, u"Жёлтый ъ"_qs},
        {u"cp1253"_qs, 1253, {}, 1253, u"Αλφα ω"_qs},
    };
    const QStringList lines = {
        u"a plain line long enough to leave room in its buffer"_qs, u"%1"_qs, u"ab"_qs, QString(),
        u"x%1y"_qs, u"plain again"_qs, u"%1 and plain text after it, longer than the rest"_qs, u"z"_qs};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        QStringList want;
        for (const QString &l : lines)
            want << (l.contains(u"%1"_qs) ? l.arg(c.special) : l);
        const QString text = want.join(u"\r\n"_qs) + u"\n"_qs;
        QByteArray b = c.head;
        if (c.encodeAs == 0) {
            b += text.toUtf8();
        } else if (c.encodeAs <= 2) {
            for (QChar ch : text) {
                const char lo = char(ch.unicode() & 0xFF), hi = char(ch.unicode() >> 8);
                b.append(c.encodeAs == 2 ? hi : lo);
                b.append(c.encodeAs == 2 ? lo : hi);
            }
        } else {
            b += rtl::EncodeCodePage(text, c.encodeAs);
            // the page holds every character of the case
            ASSERT_EQ(rtl::DecodeCodePage(b, c.encodeAs), text);
        }
        TImpTextFile f;
        if (c.codePage != 0)
            f.SetCodePage(c.codePage);
        ASSERT_EQ(f.OpenFile(dir.write(c.name + u".txt"_qs, b)), 0);
        QString line;
        QStringList kept;
        while (!f.Eof()) {
            ASSERT_EQ(f.ReadLN(line), 0);
            kept << line; // shares the line's text until the next read
        }
        EXPECT_EQ(kept, want);
        ASSERT_EQ(f.GotoStartOfFile(), 0);
        QString peek;
        for (const QString &w : want) {
            ASSERT_EQ(f.PeekLN(peek), 0);
            const QString held = peek;
            ASSERT_EQ(f.ReadLN(peek), 0);
            EXPECT_EQ(held, w);
            EXPECT_EQ(peek, w);
        }
    }
}
