#include "platform/rtl/IniFile.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/SysUtils.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <sys/stat.h>

namespace rtl
{

namespace
{

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

QString trimBlanks(QStringView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.mid(b, e - b).toString();
}

QString oneLine(const QString &s)
{
    QString r = s;
    return r.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
}

} // namespace

// ---------------------------------------------------------------- IniDocument

namespace
{

// Where lines appended from a shell to a UTF-16 file (printf '[System]\n...' >> wexdb.INI) start:
// single-byte text behind the last zero byte, at a character boundary, on a line of its own;
// -1 when there are none.
qsizetype appendedSingleByteText(const QByteArray &bytes)
{
    const qsizetype zero = bytes.lastIndexOf('\0');
    const qsizetype start = zero + 1;
    if (zero < 2 || start >= bytes.size() || start % 2 != 0)
        return -1;
    const bool afterBreak = bytes[start - 2] == '\n' || bytes[start - 2] == '\r';
    const char first = bytes[start];
    if (!afterBreak && first != '\n' && first != '\r' && first != '[')
        return -1;
    QStringDecoder utf8(QStringDecoder::Utf8);
    (void)utf8.decode(QByteArrayView(bytes).sliced(start));
    return utf8.hasError() ? -1 : start;
}

} // namespace

IniDocument IniDocument::Parse(const QByteArray &bytes, int ansiCodePage)
{
    TextEncoding enc = TextEncoding::Ansi;
    int bom = 0;
    const qsizetype appended = DetectTextEncoding(bytes, &bom) == TextEncoding::Utf16LE && bom == 2
                                   ? appendedSingleByteText(bytes)
                                   : -1;
    QString text = DecodeText(appended < 0 ? bytes : bytes.left(appended), &enc, ansiCodePage);
    IniDocument doc = ParseText(text);
    doc.encoding_ = enc;
    if (appended >= 0) {
        // Read as if written here: each key into its section, so that it counts and is kept in
        // the file's own encoding at the next write.
        const IniDocument tail = ParseText(QString::fromUtf8(bytes.mid(appended)));
        for (const Section &section : tail.sections_)
            for (const Entry &e : section.entries)
                if (section.hasHeader && e.isKey)
                    doc.Write(section.name, e.key, e.value);
    }
    return doc;
}

IniDocument IniDocument::ParseText(const QString &text)
{
    IniDocument doc;
    // The line break of the file is kept: that of its first line, else LF.
    qsizetype lf = text.indexOf(QLatin1Char('\n'));
    qsizetype cr = text.indexOf(QLatin1Char('\r'));
    if (cr >= 0 && (lf < 0 || cr < lf))
        doc.lineBreak_ = (cr + 1 < text.size() && text[cr + 1] == QLatin1Char('\n')) ? QStringLiteral("\r\n")
                                                                                     : QStringLiteral("\r");
    doc.finalBreak_ = text.isEmpty() || text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r'));

    Section current; // lines before the first header
    qsizetype start = 0;
    const qsizetype n = text.size();
    auto addLine = [&](QStringView line) {
        QString t = trimBlanks(line);
        if (t.startsWith(QLatin1Char('['))) {
            doc.sections_.append(std::move(current));
            current = Section();
            qsizetype close = t.indexOf(QLatin1Char(']'));
            current.name = trimBlanks(QStringView(t).mid(1, close < 0 ? -1 : close - 1));
            current.header = line.toString();
            current.hasHeader = true;
            return;
        }
        Entry e;
        e.raw = line.toString();
        qsizetype eq = t.indexOf(QLatin1Char('='));
        if (eq >= 0 && !t.startsWith(QLatin1Char(';'))) {
            e.isKey = true;
            e.key = trimBlanks(QStringView(t).left(eq));
            e.value = trimBlanks(QStringView(t).mid(eq + 1));
        }
        current.entries.append(std::move(e));
    };
    for (qsizetype i = 0; i < n; ++i) {
        QChar c = text[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            addLine(QStringView(text).mid(start, i - start));
            if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n'))
                ++i;
            start = i + 1;
        }
    }
    if (start < n)
        addLine(QStringView(text).mid(start));
    doc.sections_.append(std::move(current));
    return doc;
}

QString IniDocument::ToText() const
{
    QStringList lines;
    for (const Section &s : sections_) {
        if (s.hasHeader)
            lines.append(s.header);
        for (const Entry &e : s.entries)
            lines.append(e.isKey && e.dirty ? e.key + QLatin1Char('=') + e.value : e.raw);
    }
    QString text = lines.join(lineBreak_);
    if (finalBreak_ && !lines.isEmpty())
        text += lineBreak_;
    return text;
}

QByteArray IniDocument::Serialize(int ansiCodePage)
{
    QString text = ToText();
    bool lossless = true;
    QByteArray bytes = EncodeText(text, encoding_, &lossless, ansiCodePage);
    if (!lossless && encoding_ == TextEncoding::Ansi) {
        encoding_ = TextEncoding::Utf16LE;
        bytes = EncodeText(text, encoding_, nullptr);
    }
    return bytes;
}

bool IniDocument::same(const QString &a, const QString &b) const
{
    return QString::compare(a, b, CaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive) == 0;
}

int IniDocument::findSection(const QString &name) const
{
    const QString wanted = trimBlanks(oneLine(name));
    for (int i = 0; i < sections_.size(); ++i)
        if (sections_[i].hasHeader && same(sections_[i].name, wanted))
            return i;
    return -1;
}

int IniDocument::findKey(const Section &s, const QString &key) const
{
    const QString wanted = trimBlanks(oneLine(key));
    for (int i = 0; i < s.entries.size(); ++i)
        if (s.entries[i].isKey && same(s.entries[i].key, wanted))
            return i;
    return -1;
}

QString IniDocument::Read(const QString &section, const QString &key, bool *found) const
{
    int si = findSection(section);
    if (si >= 0) {
        int ki = findKey(sections_[si], key);
        if (ki >= 0) {
            if (found)
                *found = true;
            return sections_[si].entries[ki].value;
        }
    }
    if (found)
        *found = false;
    return QString();
}

void IniDocument::Write(const QString &section, const QString &key, const QString &value)
{
    // Sections, keys and values are one line each: line breaks inside would make new lines of
    // the file.
    const QString v = oneLine(value);
    int si = findSection(section);
    if (si < 0) {
        // A new section goes at the end, after a blank line.
        bool hasContent = false;
        for (const Section &x : sections_)
            hasContent = hasContent || x.hasHeader || !x.entries.isEmpty();
        if (hasContent) {
            Section &last = sections_.last();
            bool lastBlank = !last.entries.isEmpty() && !last.entries.last().isKey &&
                             last.entries.last().raw.trimmed().isEmpty();
            if (!lastBlank)
                last.entries.append(Entry());
        }
        Section s;
        s.name = trimBlanks(oneLine(section));
        s.header = QLatin1Char('[') + s.name + QLatin1Char(']');
        s.hasHeader = true;
        sections_.append(s);
        si = int(sections_.size()) - 1;
        finalBreak_ = true;
    }
    Section &s = sections_[si];
    int ki = findKey(s, key);
    if (ki >= 0) {
        Entry &e = s.entries[ki];
        if (e.value == trimBlanks(v))
            return;
        e.value = trimBlanks(v);
        e.dirty = true;
        return;
    }
    Entry e;
    e.isKey = true;
    e.dirty = true;
    e.key = trimBlanks(oneLine(key));
    e.value = trimBlanks(v);
    int at = 0;
    for (int i = 0; i < s.entries.size(); ++i)
        if (s.entries[i].isKey)
            at = i + 1;
    s.entries.insert(at, e);
    if (si == sections_.size() - 1)
        finalBreak_ = true;
}

QStringList IniDocument::Keys(const QString &section) const
{
    QStringList keys;
    int si = findSection(section);
    if (si >= 0)
        for (const Entry &e : sections_[si].entries)
            if (e.isKey)
                keys.append(e.key);
    return keys;
}

QStringList IniDocument::SectionNames() const
{
    QStringList names;
    for (const Section &s : sections_) {
        if (!s.hasHeader)
            continue;
        bool seen = false;
        for (const QString &n : names)
            if (same(n, s.name))
                seen = true;
        if (!seen)
            names.append(s.name);
    }
    return names;
}

QStringList IniDocument::SectionValues(const QString &section) const
{
    QStringList lines;
    int si = findSection(section);
    if (si >= 0)
        for (const Entry &e : sections_[si].entries)
            if (e.isKey)
                lines.append(e.key + QLatin1Char('=') + e.value);
    return lines;
}

bool IniDocument::HasSection(const QString &section) const
{
    return findSection(section) >= 0;
}

bool IniDocument::HasKey(const QString &section, const QString &key) const
{
    int si = findSection(section);
    return si >= 0 && findKey(sections_[si], key) >= 0;
}

void IniDocument::EraseSection(const QString &section)
{
    for (int si = findSection(section); si >= 0; si = findSection(section))
        sections_.removeAt(si);
}

void IniDocument::DeleteKey(const QString &section, const QString &key)
{
    int si = findSection(section);
    if (si < 0)
        return;
    Section &s = sections_[si];
    for (int ki = findKey(s, key); ki >= 0; ki = findKey(s, key))
        s.entries.removeAt(ki);
}

void IniDocument::Clear()
{
    sections_.clear();
    sections_.append(Section());
    finalBreak_ = true;
}

// ---------------------------------------------------------------- CustomIniFile

CustomIniFile::CustomIniFile(const QString &fileName) : CustomIniFile(fileName, false, false) {}

CustomIniFile::CustomIniFile(const QString &fileName, bool writeThrough, bool stripQuotes)
    : fileName_(fileName), writeThrough_(writeThrough), stripQuotes_(stripQuotes)
{
    doc_.Clear();
    Load();
}

CustomIniFile::~CustomIniFile() = default;

QByteArray CustomIniFile::FileStamp() const
{
    struct stat st;
    if (::stat(QFile::encodeName(fileName_).constData(), &st) != 0)
        return QByteArray("missing");
    return QByteArray::number(qulonglong(st.st_ino)) + ':' + QByteArray::number(qlonglong(st.st_size)) + ':' +
           QByteArray::number(qlonglong(st.st_mtim.tv_sec)) + '.' +
           QByteArray::number(qlonglong(st.st_mtim.tv_nsec));
}

void CustomIniFile::Load() const
{
    bool cs = doc_.CaseSensitive;
    loadFailed_ = false;
    stamp_ = FileStamp();
    QFile f(fileName_);
    if (!f.exists()) {
        doc_ = IniDocument();
        doc_.Clear();
    } else if (!f.open(QIODevice::ReadOnly)) {
        // Never overwrite a file we could not read.
        loadFailed_ = true;
        doc_ = IniDocument();
        doc_.Clear();
    } else {
        doc_ = IniDocument::Parse(f.readAll());
    }
    doc_.CaseSensitive = cs;
}

void CustomIniFile::Refresh() const
{
    if (writeThrough_ && FileStamp() != stamp_)
        Load();
}

void CustomIniFile::Changed()
{
    if (writeThrough_)
        UpdateFile();
}

void CustomIniFile::UpdateFile()
{
    if (loadFailed_)
        throw EIniFileException(QStringLiteral("Unable to write to %1").arg(fileName_));
    QString error;
    if (!AtomicWriteFile(fileName_, doc_.Serialize(), &error)) {
        // What is in memory was not stored: read the file again at the next access.
        stamp_ = QByteArray("unsaved");
        throw EIniFileException(QStringLiteral("Unable to write to %1").arg(fileName_) + QLatin1String(": ") +
                                error);
    }
    stamp_ = FileStamp();
}

TextEncoding CustomIniFile::Encoding() const
{
    Refresh();
    return doc_.Encoding();
}

void CustomIniFile::SetEncoding(TextEncoding encoding)
{
    Refresh();
    doc_.SetEncoding(encoding);
}

QString CustomIniFile::ReadString(const QString &section, const QString &ident,
                                  const QString &defaultValue) const
{
    Refresh();
    bool found = false;
    QString v = doc_.Read(section, ident, &found);
    if (!found)
        return defaultValue;
    if (stripQuotes_ && v.size() >= 2) {
        QChar q = v.front();
        if ((q == QLatin1Char('"') || q == QLatin1Char('\'')) && v.back() == q)
            v = v.mid(1, v.size() - 2);
    }
    return v;
}

void CustomIniFile::WriteString(const QString &section, const QString &ident, const QString &value)
{
    Refresh();
    doc_.Write(section, ident, value);
    Changed();
}

int CustomIniFile::ReadInteger(const QString &section, const QString &ident, int defaultValue) const
{
    QString s = ReadString(section, ident, QString());
    if (s.size() > 2 && s[0] == QLatin1Char('0') && (s[1] == QLatin1Char('x') || s[1] == QLatin1Char('X')))
        s = QLatin1Char('$') + s.mid(2);
    return StrToIntDef(s, defaultValue);
}

void CustomIniFile::WriteInteger(const QString &section, const QString &ident, int value)
{
    WriteString(section, ident, QString::number(value));
}

bool CustomIniFile::ReadBool(const QString &section, const QString &ident, bool defaultValue) const
{
    return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

void CustomIniFile::WriteBool(const QString &section, const QString &ident, bool value)
{
    WriteString(section, ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}

double CustomIniFile::ReadFloat(const QString &section, const QString &ident, double defaultValue) const
{
    QString s = ReadString(section, ident, QString());
    double v = defaultValue;
    if (!s.isEmpty() && !TryStrToFloat(s, v))
        v = defaultValue;
    return v;
}

void CustomIniFile::WriteFloat(const QString &section, const QString &ident, double value)
{
    WriteString(section, ident, FloatToStr(value));
}

void CustomIniFile::ReadSection(const QString &section, StringList &strings) const
{
    Refresh();
    strings.Clear();
    strings.AddStrings(doc_.Keys(section));
}

QStringList CustomIniFile::ReadSection(const QString &section) const
{
    Refresh();
    return doc_.Keys(section);
}

void CustomIniFile::ReadSections(StringList &strings) const
{
    Refresh();
    strings.Clear();
    strings.AddStrings(doc_.SectionNames());
}

QStringList CustomIniFile::ReadSections() const
{
    Refresh();
    return doc_.SectionNames();
}

void CustomIniFile::ReadSectionValues(const QString &section, StringList &strings) const
{
    strings.Clear();
    strings.AddStrings(ReadSectionValues(section));
}

QStringList CustomIniFile::ReadSectionValues(const QString &section) const
{
    Refresh();
    if (!stripQuotes_)
        return doc_.SectionValues(section);
    QStringList lines;
    for (const QString &key : doc_.Keys(section))
        lines.append(key + QLatin1Char('=') + ReadString(section, key, QString()));
    return lines;
}

bool CustomIniFile::SectionExists(const QString &section) const
{
    Refresh();
    return doc_.HasSection(section);
}

bool CustomIniFile::ValueExists(const QString &section, const QString &ident) const
{
    Refresh();
    return doc_.HasKey(section, ident);
}

void CustomIniFile::EraseSection(const QString &section)
{
    Refresh();
    if (!doc_.HasSection(section))
        return;
    doc_.EraseSection(section);
    Changed();
}

void CustomIniFile::DeleteKey(const QString &section, const QString &ident)
{
    Refresh();
    if (!doc_.HasKey(section, ident))
        return;
    doc_.DeleteKey(section, ident);
    Changed();
}

// ---------------------------------------------------------------- IniFile, MemIniFile

IniFile::IniFile(const QString &fileName) : CustomIniFile(fileName, true, true) {}

MemIniFile::MemIniFile(const QString &fileName) : CustomIniFile(fileName, false, false) {}

void MemIniFile::Clear()
{
    doc_.Clear();
}

void MemIniFile::GetStrings(StringList &list) const
{
    list.SetText(doc_.ToText());
}

void MemIniFile::SetStrings(const StringList &list)
{
    TextEncoding enc = doc_.Encoding();
    bool cs = doc_.CaseSensitive;
    doc_ = IniDocument::ParseText(list.Text());
    doc_.SetEncoding(enc);
    doc_.CaseSensitive = cs;
}

void MemIniFile::Rename(const QString &fileName, bool reload)
{
    fileName_ = fileName;
    if (reload)
        Load();
}

} // namespace rtl
