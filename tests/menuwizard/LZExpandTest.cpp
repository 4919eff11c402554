// The file copy: SZDD sources made by an independent compressor are expanded, plain files copied,
// damaged streams refused without leaving a destination behind.
#include "menuwizard/LZExpand.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace rubrix;
using testsupport::TempDir;

namespace
{

// Compresses a file with the system's COMPRESS-compatible tool; the result is "<name>_".
QString mscompress(const QString &file)
{
    QFile::remove(file + QLatin1Char('_')); // the tool does not replace an existing result
    QProcess p;
    p.start(QStringLiteral("mscompress"), {file});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QString();
    return file + QLatin1Char('_');
}

QByteArray sampleText()
{
    QByteArray out;
    for (int i = 0; i < 400; ++i)
        out += "Motorer;Kabler;Lamper " + QByteArray::number(i % 17) + " \xe6\xf8\xe5\n";
    return out;
}

QByteArray randomBytes(int n)
{
    QByteArray b(n, '\0');
    for (char &c : b)
        c = char(QRandomGenerator::global()->bounded(256));
    return b;
}

// An SZDD header for a declared length.
QByteArray szddHeader(quint32 length, char method = 'A')
{
    QByteArray h("SZDD\x88\xf0\x27\x33", 8);
    h += method;
    h += '\0';
    for (int i = 0; i < 4; ++i)
        h += char((length >> (8 * i)) & 0xFF);
    return h;
}

qint64 expandBytes(const QByteArray &in, QByteArray &out)
{
    QBuffer src;
    src.setData(in);
    src.open(QIODevice::ReadOnly);
    QBuffer dst(&out);
    dst.open(QIODevice::WriteOnly);
    return LZCopyStream(src, dst);
}

} // namespace

TEST(LZCopyFile, ExpandsWhatTheIndependentCompressorWrote)
{
    TempDir dir;
    // (the tool garbles inputs of a few bytes, so the cases start at some hundred bytes)
    for (const QByteArray &content : {sampleText(), randomBytes(70000), randomBytes(300), QByteArray(5000, ' ')}) {
        const QString plain = dir.write(QStringLiteral("KOMP.TAB"), content);
        const QString packed = mscompress(plain);
        ASSERT_FALSE(packed.isEmpty()) << "mscompress (scripts/debian-packages.txt) is missing";
        const QByteArray compressed = testsupport::readAll(packed);
        ASSERT_TRUE(IsSzddHeader(compressed));
        const QString out = dir.file(QStringLiteral("OUT.TAB"));
        EXPECT_EQ(LZCopyFile(packed, out), content.size());
        EXPECT_EQ(testsupport::readAll(out), content);
    }
}

TEST(LZCopyFile, CopiesPlainFilesByteForByte)
{
    TempDir dir;
    const QByteArray content = randomBytes(200000);
    const QString src = dir.write(QStringLiteral("KOMP.DBF"), content);
    const QString out = dir.file(QStringLiteral("KOMP.~DB"));
    EXPECT_EQ(LZCopyFile(src, out), content.size());
    EXPECT_EQ(testsupport::readAll(out), content);
    // an empty source gives an empty copy of 0 bytes
    const QString empty = dir.write(QStringLiteral("EMPTY.DBF"), QByteArray());
    EXPECT_EQ(LZCopyFile(empty, dir.file(QStringLiteral("EMPTY.~DB"))), 0);
}

TEST(LZCopyFile, HandlesNamesFarLongerThanEightyCharacters)
{
    TempDir dir;
    QString folder = dir.path();
    for (int i = 0; i < 6; ++i)
        folder += QStringLiteral("/a folder with a rather long name number %1").arg(i);
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_GT(folder.size(), 255);
    // the compressor itself takes only short names: its result is moved into the deep folder
    const QString shortPacked = mscompress(dir.write(QStringLiteral("S.TAB"), sampleText()));
    ASSERT_FALSE(shortPacked.isEmpty());
    const QString packed = folder + QStringLiteral("/KOMPONENTER MED LANGT NAVN.TA_");
    ASSERT_TRUE(QFile::rename(shortPacked, packed));
    const QString out = folder + QStringLiteral("/expanded copy.TAB");
    EXPECT_EQ(LZCopyFile(packed, out), sampleText().size());
    EXPECT_EQ(testsupport::readAll(out), sampleText());
}

TEST(LZCopyFile, FailuresGiveNegativeAnswersAndLeaveTheDestinationAsItWas)
{
    TempDir dir;
    const QString dest = dir.write(QStringLiteral("DEST.TAB"), "old contents");
    // missing source, and a destination folder that does not exist
    EXPECT_EQ(LZCopyFile(dir.file(QStringLiteral("NONE.TAB")), dest), -1);
    const QString src = dir.write(QStringLiteral("SRC.TAB"), "abc");
    EXPECT_EQ(LZCopyFile(src, dir.file(QStringLiteral("no/such/folder/X.TAB"))), -1);

    // a compressed stream cut short of its declared length is damaged, not a shorter file
    const QString plain = dir.write(QStringLiteral("P.TXT"), sampleText());
    const QByteArray packed = testsupport::readAll(mscompress(plain));
    ASSERT_FALSE(packed.isEmpty());
    const QString cut = dir.write(QStringLiteral("CUT.TA_"), packed.left(packed.size() / 2));
    EXPECT_EQ(LZCopyFile(cut, dest), LZERROR_READ);
    // an unknown method
    QByteArray other = packed;
    other[8] = 'B';
    const QString unknown = dir.write(QStringLiteral("OTHER.TA_"), other);
    EXPECT_EQ(LZCopyFile(unknown, dest), LZERROR_UNKNOWNALG);
    EXPECT_EQ(testsupport::readAll(dest), QByteArray("old contents"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Hidden | QDir::Files).filter(QStringLiteral(".tmp")).size(), 0);
}

TEST(LZExpandStream, DecodesLiteralsAndMatchesAsTheFormatSays)
{
    struct Case {
        const char *what;
        QByteArray stream;
        QByteArray expected;
    };
    // control 0xFF: eight literals
    const QByteArray literals = szddHeader(8) + QByteArray("\xff" "ABCDEFGH", 9);
    // the window starts as blanks: a match at 0 of length 3 gives three blanks
    const QByteArray blanks = szddHeader(3) + QByteArray("\x00\x00\x00", 3);
    // "AB" at window 4080, then a match of 6 from 4080 repeats it ("ABABAB")
    const QByteArray repeat = szddHeader(8) + QByteArray("\x03" "AB" "\xf0\xf3", 5);
    // a match that runs past the declared length stops there
    const QByteArray capped = szddHeader(2) + QByteArray("\x00\x00\x0f", 3);
    const Case cases[] = {
        {"literals", literals, "ABCDEFGH"},
        {"initial blanks", blanks, "   "},
        {"overlapping match", repeat, "ABABABAB"},
        {"declared length caps a match", capped, "  "},
        {"empty file", szddHeader(0), ""},
    };
    for (const Case &c : cases) {
        QByteArray out;
        EXPECT_EQ(expandBytes(c.stream, out), c.expected.size()) << c.what;
        EXPECT_EQ(out, c.expected) << c.what;
    }
}

TEST(LZExpandStream, RefusesBadHeadersAndShortStreams)
{
    struct Case {
        const char *what;
        QByteArray stream;
        qint64 result;
    };
    const Case cases[] = {
        {"header cut short", szddHeader(10).left(12), LZERROR_BADVALUE},
        {"unknown method", szddHeader(3, 'Q') + QByteArray("\xff" "abc", 4), LZERROR_UNKNOWNALG},
        {"literal missing", szddHeader(3) + QByteArray("\xff" "ab", 3), LZERROR_READ},
        {"match cut after one byte", szddHeader(3) + QByteArray("\x00\x00", 2), LZERROR_READ},
        {"stream ends early", szddHeader(100000) + QByteArray("\x00\x00\x0f", 3), LZERROR_READ},
    };
    for (const Case &c : cases) {
        QByteArray out;
        EXPECT_EQ(expandBytes(c.stream, out), c.result) << c.what;
        EXPECT_LE(out.size(), 18) << c.what;
    }
}
