#include "platform/rtl/IniFile.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using namespace rtl;
using testsupport::readAll;
using testsupport::TempDir;

namespace
{

QByteArray utf16le(const QString &s)
{
    return EncodeText(s, TextEncoding::Utf16LE);
}

} // namespace

TEST(IniFile, SectionsAndKeysIgnoreCaseAndKeepOrder)
{
    TempDir dir;
    QString path = dir.write(
        "a.ini", "; head comment\r\n[Main]\r\nAlpha=1\r\n  Beta = two words \r\n\r\n[Other]\r\nx=y\r\n");
    MemIniFile ini(path);
    EXPECT_EQ(ini.ReadString("MAIN", "alpha", "-"), "1");
    EXPECT_EQ(ini.ReadString("main", "BETA", "-"), "two words");
    EXPECT_EQ(ini.ReadString("main", "gamma", "-"), "-");
    EXPECT_EQ(ini.ReadSections(), QStringList({"Main", "Other"}));
    EXPECT_EQ(ini.ReadSection("main"), QStringList({"Alpha", "Beta"}));
    EXPECT_EQ(ini.ReadSectionValues("MAIN"), QStringList({"Alpha=1", "Beta=two words"}));
    EXPECT_TRUE(ini.SectionExists("OTHER"));
    EXPECT_FALSE(ini.SectionExists("Third"));
    EXPECT_TRUE(ini.ValueExists("other", "X"));
    EXPECT_FALSE(ini.ValueExists("other", "z"));

    // A change keeps every other line as it was, comments and spacing included.
    ini.WriteString("MAIN", "ALPHA", "9");
    ini.WriteString("main", "Gamma", "3");
    ini.WriteString("New", "k", "v");
    ini.UpdateFile();
    EXPECT_EQ(readAll(path),
              QByteArray("; head comment\r\n[Main]\r\nAlpha=9\r\n  Beta = two words \r\nGamma=3\r\n\r\n"
                         "[Other]\r\nx=y\r\n\r\n[New]\r\nk=v\r\n"));
}

TEST(IniFile, UnchangedFileIsWrittenBackByteForByte)
{
    TempDir dir;
    const QByteArray original("[A]\nk = v\n;c=1\nnot a key\n\n[B]\nz=1");
    QString path = dir.write("a.ini", original);
    MemIniFile ini(path);
    ini.UpdateFile();
    EXPECT_EQ(readAll(path), original);
}

TEST(IniFile, RoundTripInEachEncoding)
{
    struct Case {
        TextEncoding encoding;
        QString value;
    };
    const QString greek = QString::fromUtf8("Ελληνικά και 中文 \xF0\x9F\x98\x80");
    const Case cases[] = {
        {TextEncoding::Ansi, QString::fromUtf8("Ærø Øst – €")},
        {TextEncoding::Utf8, greek},
        {TextEncoding::Utf16LE, greek},
        {TextEncoding::Utf16BE, greek},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.encoding));
        TempDir dir;
        QString path = dir.write("t.ini", EncodeText("[Sec]\r\nOld=" + c.value + "\r\n", c.encoding));
        {
            MemIniFile ini(path);
            EXPECT_EQ(ini.Encoding(), c.encoding);
            EXPECT_EQ(ini.ReadString("sec", "old", ""), c.value);
            ini.WriteString("Sec", "New", c.value + "!");
            ini.UpdateFile();
        }
        QByteArray bytes = readAll(path);
        EXPECT_EQ(bytes, EncodeText("[Sec]\r\nOld=" + c.value + "\r\nNew=" + c.value + "!\r\n", c.encoding));
        MemIniFile again(path);
        EXPECT_EQ(again.ReadString("Sec", "New", ""), c.value + "!");
    }
}

TEST(IniFile, AnsiUsesTheCodePageSetting)
{
    TempDir dir;
    // 0xC6 is Æ in 1252 and Ć in 1250.
    QString path = dir.write("a.ini", "[S]\nk=\xC6\n");
    EXPECT_EQ(MemIniFile(path).ReadString("S", "k", ""), QString(QChar(0xC6)));
    SetAnsiCodePage(1250);
    EXPECT_EQ(MemIniFile(path).ReadString("S", "k", ""), QString(QChar(0x106)));
    SetAnsiCodePage(1252);
}

TEST(IniFile, AnsiFileThatCannotHoldTheTextBecomesUtf16)
{
    TempDir dir;
    QString path = dir.write("a.ini", "[S]\nk=1\n");
    MemIniFile ini(path);
    ini.WriteString("S", "name", QString::fromUtf8("Кирилл"));
    ini.UpdateFile();
    EXPECT_TRUE(readAll(path).startsWith("\xFF\xFE"));
    EXPECT_EQ(MemIniFile(path).ReadString("S", "name", ""), QString::fromUtf8("Кирилл"));
    EXPECT_EQ(MemIniFile(path).ReadString("S", "k", ""), "1");
}

TEST(IniFile, TypedValues)
{
    TempDir dir;
    QString path =
        dir.write("a.ini", "[N]\nint=42\nneg= -7\nhex=0x1F\ndollar=$10\nbad=12abc\nempty=\n"
                           "big=99999999999\nbool=1\nboolfalse=0\nbooltext=Yes\nfloat=1.5\nbadfloat=1,5x\n");
    IniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("N", "int", 0), 42);
    EXPECT_EQ(ini.ReadInteger("N", "neg", 0), -7);
    EXPECT_EQ(ini.ReadInteger("N", "hex", 0), 31);
    EXPECT_EQ(ini.ReadInteger("N", "dollar", 0), 16);
    EXPECT_EQ(ini.ReadInteger("N", "bad", 5), 5);
    EXPECT_EQ(ini.ReadInteger("N", "empty", 6), 6);
    EXPECT_EQ(ini.ReadInteger("N", "big", 8), 8);
    EXPECT_EQ(ini.ReadInteger("N", "missing", -1), -1);
    EXPECT_TRUE(ini.ReadBool("N", "bool", false));
    EXPECT_FALSE(ini.ReadBool("N", "boolfalse", true));
    EXPECT_TRUE(ini.ReadBool("N", "booltext", true)); // not a number: the default
    EXPECT_FALSE(ini.ReadBool("N", "booltext", false));
    FormatSettings fs;
    SetDefaultFormatSettings(fs);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("N", "float", 0), 1.5);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("N", "badfloat", 2.5), 2.5);
    ini.WriteBool("N", "w1", true);
    ini.WriteBool("N", "w0", false);
    ini.WriteInteger("N", "wi", -12);
    ini.WriteFloat("N", "wf", 0.1 + 0.2);
    MemIniFile check(path);
    EXPECT_EQ(check.ReadString("N", "w1", ""), "1");
    EXPECT_EQ(check.ReadString("N", "w0", ""), "0");
    EXPECT_EQ(check.ReadString("N", "wi", ""), "-12");
    EXPECT_EQ(check.ReadString("N", "wf", ""), "0.3");
}

TEST(IniFile, WritesGoToDiskAtOnceAndOtherWritersAreSeen)
{
    TempDir dir;
    QString path = dir.file("new.ini");
    IniFile a(path);
    IniFile b(path);
    EXPECT_EQ(a.ReadString("S", "k", "none"), "none");
    a.WriteString("S", "k", "from a");
    EXPECT_EQ(readAll(path), QByteArray("[S]\nk=from a\n"));
    EXPECT_EQ(b.ReadString("s", "K", "none"), "from a");
    b.WriteString("S", "k2", "from b");
    EXPECT_EQ(a.ReadString("S", "k2", ""), "from b");
    a.DeleteKey("S", "K");
    EXPECT_FALSE(b.ValueExists("S", "k"));
    b.EraseSection("s");
    EXPECT_FALSE(a.SectionExists("S"));
}

TEST(IniFile, IniFileDropsQuotesMemIniFileKeepsThem)
{
    TempDir dir;
    QString path = dir.write("q.ini", "[S]\na=\"quoted text\"\nb='x'\nc=\"half\n");
    EXPECT_EQ(IniFile(path).ReadString("S", "a", ""), "quoted text");
    EXPECT_EQ(IniFile(path).ReadString("S", "b", ""), "x");
    EXPECT_EQ(IniFile(path).ReadString("S", "c", ""), "\"half");
    EXPECT_EQ(MemIniFile(path).ReadString("S", "a", ""), "\"quoted text\"");
}

TEST(IniFile, EraseAndDelete)
{
    TempDir dir;
    QString path = dir.write("e.ini", "[A]\nx=1\ny=2\n[B]\nz=3\n[a]\nw=4\n");
    MemIniFile ini(path);
    ini.DeleteKey("A", "X");
    EXPECT_EQ(ini.ReadSection("A"), QStringList({"y"}));
    ini.EraseSection("a");
    EXPECT_EQ(ini.ReadSections(), QStringList({"B"}));
    ini.UpdateFile();
    EXPECT_EQ(readAll(path), QByteArray("[B]\nz=3\n"));
}

TEST(IniFile, ValuesCannotBreakIntoNewLines)
{
    TempDir dir;
    MemIniFile ini(dir.file("n.ini"));
    ini.WriteString("S", "k", "line1\r\n[Evil]\nx=1");
    ini.WriteString("S", "key\n[Evil2]\ny", "v");
    ini.WriteString("Sec\n[Evil3]", "k", "v");
    ini.UpdateFile();
    MemIniFile again(dir.file("n.ini"));
    EXPECT_EQ(again.ReadSections().size(), 2);
    EXPECT_FALSE(again.SectionExists("Evil"));
    EXPECT_FALSE(again.SectionExists("Evil2"));
    EXPECT_EQ(again.ReadSection("S").size(), 2);
    EXPECT_EQ(again.ReadString(" s ", " K ", ""), "line1  [Evil] x=1") << "names are looked up trimmed";
}

TEST(IniFile, FailedSaveLeavesTheOldFile)
{
    TempDir dir;
    const QByteArray original("[S]\nk=old\n");
    QString path = dir.write("f.ini", original);
    MemIniFile ini(path);
    ini.WriteString("S", "k", QString(100000, QLatin1Char('x')));

    // Files may not grow beyond 64 bytes: the write of the new content fails.
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 64;
    setrlimit(RLIMIT_FSIZE, &small);
    bool threw = false;
    try {
        ini.UpdateFile();
    } catch (const EIniFileException &e) {
        threw = true;
        EXPECT_TRUE(e.Message().contains("f.ini"));
    }
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(threw);
    EXPECT_EQ(readAll(path), original);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"f.ini"}));
}

TEST(IniFile, SaveIntoMissingFolderThrows)
{
    TempDir dir;
    IniFile ini(dir.file("missing/x.ini"));
    EXPECT_THROW(ini.WriteString("S", "k", "v"), EIniFileException);
}

TEST(IniFile, EmptyAndMarkOnlyFiles)
{
    TempDir dir;
    QString path = dir.write("u.ini", "\xFF\xFE");
    MemIniFile ini(path);
    EXPECT_EQ(ini.Encoding(), TextEncoding::Utf16LE);
    EXPECT_TRUE(ini.ReadSections().isEmpty());
    ini.WriteString("S", "k", "v");
    ini.UpdateFile();
    EXPECT_EQ(readAll(path), utf16le("[S]\nk=v\n"));
}

// Lines appended from a shell to a UTF-16 file (the README's step to make wexdb the full editor)
// are read as the keys they are, in their sections, and the next write keeps them in the file's
// own encoding. Text that only looks like such lines is read as written.
TEST(IniFile, LinesAppendedFromAShellToAUtf16FileAreRead)
{
    const struct {
        const char *what;
        QString file;        // the UTF-16 text as the program wrote it
        QByteArray appended; // the shell's bytes
        QString programType; // what [System] ProgramType then reads
        QString flatButton;  // [System] FlatButton, which was there before
    } cases[] = {
        {"after the last line", "[System]\r\nFlatButton=0\r\n[Filter]\r\nField=NAME\r\n",
         "[System]\nProgramType=KVRDB\n", "KVRDB", "0"},
        {"after a last line without a break", "[System]\r\nFlatButton=0\r\nProgramType=VIEW",
         "\n[System]\nProgramType=KVRDB\n", "KVRDB", "0"},
        {"a section the file lacks", "[Filter]\r\nField=NAME\r\n", "[System]\r\nProgramType=KVRDB\r\n",
         "KVRDB", "-"},
        {"no break and no section: not appended lines", QString::fromUtf8("[System]\r\nFlatButton=\u4e2d"),
         "", "-", QString::fromUtf8("\u4e2d")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const QString path = dir.write("wexdb.INI", utf16le(c.file));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(c.appended);
        f.close();
        {
            IniFile ini(path);
            EXPECT_EQ(ini.ReadString("System", "ProgramType", "-"), c.programType);
            EXPECT_EQ(ini.ReadString("System", "FlatButton", "-"), c.flatButton);
            EXPECT_EQ(ini.ReadString("Filter", "Field", "-"), c.file.contains("Filter") ? "NAME" : "-");
            ini.WriteString("System", "IsTornu", "1");
        }
        QByteArray bytes = readAll(path);
        EXPECT_EQ(DetectTextEncoding(bytes), TextEncoding::Utf16LE);
        EXPECT_EQ(bytes.size() % 2, 0);
        const QString text = DecodeText(bytes);
        EXPECT_EQ(text.count("[System]", Qt::CaseInsensitive), 1) << text.toStdString();
        IniFile again(path);
        EXPECT_EQ(again.ReadString("System", "ProgramType", "-"), c.programType);
        EXPECT_EQ(again.ReadString("System", "IsTornu", "-"), "1");
    }
    // The README's command, as a user runs it.
    TempDir dir;
    const QString path = dir.write("wexdb.INI", utf16le("[System]\r\nFlatButton=1\r\n"));
    QProcess shell;
    shell.setWorkingDirectory(dir.path());
    shell.start("sh", {"-c", "printf '[System]\\nProgramType=KVRDB\\n' >> wexdb.INI"});
    ASSERT_TRUE(shell.waitForFinished(10000));
    ASSERT_EQ(shell.exitCode(), 0);
    EXPECT_EQ(IniFile(path).ReadString("System", "ProgramType", "-"), "KVRDB");
}
