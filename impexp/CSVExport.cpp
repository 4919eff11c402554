/*
 * Writes records as delimited text lines, to an export file, into a zip or into an in-memory
 * preview. Lines from a dataset or a string list pass through WriteStr, which picks the target by
 * fPreview, and results go through Check, which reports failures to errorproc. The whole-dataset
 * exports create the file, run WriteDataset and then close or abandon it, while Open and Close let
 * a caller write single lines in between. LoadSetup and SaveSetup keep the format settings and
 * field names in an ini section per export file name.
 */
#include "impexp/CSVExport.h"

#include "core/KVRFiles.h"
#include "core/db/Dbutils.h"
#include "core/ui/Language.h"
#include "core/ui/Msgdlg.h"
#include "platform/gui/Messages.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/SysUtils.h"

#include <QElapsedTimer>

namespace
{
// Pending window messages run this often while the export writes (a cancel arrives there).
constexpr qint64 kPumpMs = 20;
} // namespace

// The default handler captures this, so a copied or moved object would still call the one it was
// built in.
TCSVExport::TCSVExport() : fDelimit(StrToDelimit(QString()))
{
    errorproc = [this](int c, const QString &m, TErrorTypes t) { return DefaultExportErrorProc(c, m, t); };
}

TCSVExport::~TCSVExport() = default;

int TCSVExport::DefaultExportErrorProc(int errorcode, const QString &ErrorMsg, TErrorTypes ErrorType)
{
    // Other error types get no message box; their code is just returned.
    if (ErrorType == EExpFile || ErrorType == EMemFile) {
        const QString name = fexpFile ? fexpFile->FileName() : QString();
        InfoMessage(LangText(21), rtl::Format(QStringLiteral("%s (%s)"), ErrorMsg, name), mtError);
    }
    return errorcode;
}

// Zero passes straight through. Otherwise the handler's return value replaces the code, so a
// handler that returns 0 makes the callers carry on as if the step had succeeded.
int TCSVExport::Check(int r)
{
    if (r == 0)
        return 0;
    // The export file's message comes first; the preview file is asked only when no export file
    // exists, which is why GetPreviewRecord resets fexpFile.
    const QString msg = fexpFile ? fexpFile->ErrorMsg() : (fPreviewFile ? fPreviewFile->ErrorMsg() : QString());
    return errorproc ? errorproc(r, msg, EExpFile) : r;
}

// Quotes a value that contains the delimiter, a quote or a line break, or every value when
// AllWaysUsePing is set. Inner quotes are doubled: with ; as delimiter, a;b becomes "a;b" and a"b
// becomes "a""b", while ab stays as it is.
QString TCSVExport::QuoteValue(const QString &Value) const
{
    bool quote = AllWaysUsePing;
    if (!quote) {
        for (const QChar c : Value)
            if (c == fDelimit || c == u'"' || c == u'\r' || c == u'\n') {
                quote = true;
                break;
            }
    }
    if (!quote)
        return Value;
    QString out;
    // Two extra characters cover the enclosing quotes; doubled inner quotes may still make the
    // string grow.
    out.reserve(Value.size() + 2);
    out += u'"';
    for (const QChar c : Value) {
        if (c == u'"')
            out += u'"';
        out += c;
    }
    out += u'"';
    return out;
}

QString TCSVExport::FormatLine(const QStringList &Values) const
{
    QString line;
    for (qsizetype i = 0; i < Values.size(); ++i) {
        if (i > 0)
            line += fDelimit;
        line += QuoteValue(Values[i]);
    }
    return line;
}

int TCSVExport::WriteStr(const QString &s)
{
    // Without an open target object the result is feNotOpen, which Check then reports like a
    // failed write.
    if (fPreview)
        return fPreviewFile ? fPreviewFile->WriteStr(s) : feNotOpen;
    return fexpFile ? fexpFile->WriteStr(s) : feNotOpen;
}

// Visible fields named in FieldOrder come first, in that order; the remaining visible ones follow
// in dataset order. Unknown, hidden and repeated names are skipped. With fields A, B, C, D, B
// hidden and FieldOrder C, A, C, the result is C, A, D.
QList<db::TField *> TCSVExport::ExportFieldList() const
{
    QList<db::TField *> out;
    if (!fDataset)
        return out;
    const db::TFields &fs = fDataset->Fields();
    for (const QString &n : FieldOrder)
        if (db::TField *f = fs.FindField(n); f && f->Visible() && !out.contains(f))
            out << f;
    for (int i = 0; i < fs.Count(); ++i)
        if (fs[i]->Visible() && !out.contains(fs[i]))
            out << fs[i];
    return out;
}

int TCSVExport::WriteFieldNamesRecord()
{
    if (!fDataset)
        return 0;
    QStringList v;
    for (const db::TField *f : ExportFieldList())
        v << f->FieldName();
    return Check(WriteStr(FormatLine(v) + QStringLiteral("\r\n")));
}

// Writes the current record without moving the dataset. It must quote exactly as FormatLine does,
// or header and data lines would follow different rules.
int TCSVExport::WriteRecordFromDataset()
{
    if (!fDataset)
        return 0;
    QString &line = fLine;
    // The line buffer is a member emptied by resize(0), which keeps its capacity for the next
    // record, where clear() would release it.
    line.resize(0);
    bool first = true;
    // During WriteDataset the list computed once at the start is used; otherwise it is built anew
    // for each record.
    const QList<db::TField *> fields = fFieldsFixed ? fFields : ExportFieldList();
    for (const db::TField *f : fields) {
        if (!first)
            line += fDelimit;
        first = false;
        // the value is written in place and quoted there when it must be
        const qsizetype at = line.size();
        f->AppendAsString(line);
        bool quote = AllWaysUsePing;
        for (qsizetype i = at; !quote && i < line.size(); ++i) {
            const QChar c = line.at(i);
            quote = c == fDelimit || c == u'"' || c == u'\r' || c == u'\n';
        }
        if (quote) {
            const QString value = line.mid(at);
            line.truncate(at);
            line += QuoteValue(value);
        }
    }
    line += QLatin1String("\r\n");
    return Check(WriteStr(line));
}

int TCSVExport::WriteRecordFromStringList(const QStringList &AStringList)
{
    return Check(WriteStr(FormatLine(AStringList) + QStringLiteral("\r\n")));
}

// Writes the optional header and all records, then returns the dataset to its starting record. It
// needs fDataset set and the target file created. A nonzero result stops the loop and is handed
// back for the caller to decide on the file.
int TCSVExport::WriteDataset(QProgressBar *ProgressBar)
{
    int r = 0;
    fDataset->DisableControls();
    fFields = ExportFieldList();
    fFieldsFixed = true;
    // The destructor clears fFieldsFixed on return and on an exception alike, so a later
    // single-record write does not use a stale field list.
    struct Unfix {
        bool &fixed;
        ~Unfix() { fixed = false; }
    } unfix{fFieldsFixed};
    fBookmark = fDataset->GetBookmark();
    int count = 0;
    try {
        int step = 1;
        if (ProgressBar) {
            const int max = std::max(0, GetPhysRecCount(fDataset));
            ProgressBar->setMaximum(max);
            // Limits the bar to roughly a hundred updates: 2500 records give a step of 25, while
            // 100 or fewer update it on every record.
            if (max > 100)
                step = max / 100;
            ProgressBar->setMinimum(0);
            ProgressBar->setValue(0);
        }
        if (FieldNamesInFirstRecord)
            r = WriteFieldNamesRecord();
        QElapsedTimer pump;
        pump.start();
        if (r == 0) {
            for (fDataset->First(); !fDataset->Eof(); fDataset->Next()) {
                r = WriteRecordFromDataset();
                if (r != 0)
                    break;
                ++count;
                if (ProgressBar && count % step == 0)
                    ProgressBar->setValue(count);
                if (pump.elapsed() >= kPumpMs) {
                    wex::gui::processMessages();
                    pump.restart();
                }
                // Asked after each record. UserAbort does not leave the loop by itself; the loop
                // ends at Eof or when a later write returns a nonzero result.
                if (OnCheckAbort && OnCheckAbort() && fexpFile)
                    fexpFile->UserAbort();
            }
        }
        if (ProgressBar)
            ProgressBar->setValue(count);
    } catch (...) {
        // Position and controls are restored before rethrowing, because the code after the try
        // block is not reached then.
        if (!fBookmark.isEmpty() && fDataset->BookmarkValid(fBookmark))
            fDataset->GotoBookmark(fBookmark);
        fBookmark.clear();
        fDataset->EnableControls();
        throw;
    }
    if (!fBookmark.isEmpty() && fDataset->BookmarkValid(fBookmark))
        fDataset->GotoBookmark(fBookmark);
    fBookmark.clear();
    fDataset->EnableControls();
    return r;
}

int TCSVExport::ExportDatasetToFile(const QString &Afile, db::TDataSet *ADataset, QProgressBar *ProgressBar)
{
    fDataset = ADataset;
    fPreview = false;
    fPreviewFile.reset();
    fexpFile = std::make_unique<TExpTextFile>();
    int r = Check(fexpFile->CreateFile(Afile, CodePage));
    if (r == 0)
        r = WriteDataset(ProgressBar);
    // a file that cannot be closed is not exported
    if (r == 0)
        r = Check(fexpFile->CloseFile());
    else
        fexpFile->Abandon();
    fexpFile.reset();
    return r;
}

int TCSVExport::ExportDatasetToZipFile(const QString &AZipFile, const QString &Afile, db::TDataSet *ADataset,
                                       QProgressBar *Progressbar)
{
    if (setUpUserInfo)
        setUpUserInfo(iMakeMemFile, Afile, QString());
    fDataset = ADataset;
    fPreview = false;
    fPreviewFile.reset();
    fexpFile = std::make_unique<TExpTextFile>();
    // The archive name is set before CreateFile, so the file object knows its target from the
    // start.
    fexpFile->SetZip(AZipFile);
    int r = fexpFile->CreateFile(Afile, CodePage);
    if (r == 0)
        r = WriteDataset(Progressbar);
    if (r == 0) {
        if (setUpUserInfo)
            setUpUserInfo(iAddToZipfile, Afile, AZipFile);
        r = Check(fexpFile->CloseFile());
    } else {
        fexpFile->Abandon();
    }
    fexpFile.reset();
    return r;
}

// Returns up to five records from the current one on, preceded by the field names if selected, as
// text. Any exception yields an empty string, and the dataset goes back to the record it was on.
QString TCSVExport::GetPreviewRecord(db::TDataSet *ADataset)
{
    fDataset = ADataset;
    if (!fDataset)
        return QString();
    const db::TBookmark mark = fDataset->GetBookmark();
    fexpFile.reset();
    fPreviewFile = std::make_unique<TKvrFile>();
    QString result;
    try {
        fPreview = true;
        int r = Check(fPreviewFile->CreateFile(QStringLiteral("PREVIEW"), CodePage));
        if (r == 0 && FieldNamesInFirstRecord)
            r = WriteFieldNamesRecord();
        // from the current record on, also when it is the last one (Eof is set there)
        for (int n = 0; r == 0 && n < 5 && !fDataset->IsEmpty(); ++n) {
            r = WriteRecordFromDataset();
            // Comparing the bookmarks before and after Next catches a cursor that did not move;
            // without it the last record could be repeated in the preview.
            const db::TBookmark before = fDataset->GetBookmark();
            fDataset->Next();
            if (fDataset->Eof() || fDataset->CompareBookmarks(fDataset->GetBookmark(), before) == 0)
                break;
        }
        if (r == 0)
            r = Check(fPreviewFile->Flush()) == 0 ? 0 : int(feWriteError);
        if (r == 0) {
            fPreviewFile->Flush();
            result = fPreviewFile->asString();
        }
    } catch (...) {
        result.clear();
    }
    // Reset on failure too, so that later writes go to the export file again.
    fPreview = false;
    if (!mark.isEmpty() && fDataset->BookmarkValid(mark))
        fDataset->GotoBookmark(mark);
    return result;
}

// Sets the format members from the ini section and returns the saved field names, leaving
// FieldOrder untouched; null when no ini file is named. The section uses the bare file name, so
// /a/x.csv and /b/x.csv share Export_x.csv.
std::unique_ptr<QStringList> TCSVExport::LoadSetup(const QString &ExpFileName)
{
    if (IDBFileName.isEmpty())
        return nullptr;
    rtl::MemIniFile ini(IDBFileName);
    const QString sec = QStringLiteral("Export_") + rtl::ExtractFileName(ExpFileName);
    fDelimit = StrToDelimit(ini.ReadString(sec, QStringLiteral("$Delimit"), QString()));
    AllWaysUsePing = ini.ReadBool(sec, QStringLiteral("$UsePing"), true);
    FieldNamesInFirstRecord = ini.ReadBool(sec, QStringLiteral("$FieldNamesRecord"), false);
    InZipFIle = ini.ReadBool(sec, QStringLiteral("$InZipFile"), false);
    // The OEM flag only supplies the default; a stored $CodePage takes precedence.
    const int def = ini.ReadBool(sec, QStringLiteral("$OEMConvert"), false) ? rtl::OemCodePage() : rtl::AnsiCodePage();
    CodePage = ini.ReadInteger(sec, QStringLiteral("$CodePage"), def);
    auto list = std::make_unique<QStringList>();
    for (const QString &k : ini.ReadSection(sec))
        if (!k.startsWith(u'$'))
            list->append(SetupKeyToFieldName(k));
    return list;
}

bool TCSVExport::SaveSetup(const QString &ExpFileName)
{
    // With no ini file named there is nothing to store, and that counts as success.
    if (IDBFileName.isEmpty())
        return true;
    rtl::MemIniFile ini(IDBFileName);
    const QString sec = QStringLiteral("Export_") + rtl::ExtractFileName(ExpFileName);
    // Erasing first drops keys of fields that are no longer exported, which LoadSetup would
    // otherwise return.
    ini.EraseSection(sec);
    ini.WriteString(sec, QStringLiteral("$Delimit"), DelimitToStr(fDelimit));
    ini.WriteInteger(sec, QStringLiteral("$CodePage"), CodePage);
    ini.WriteBool(sec, QStringLiteral("$FieldNamesRecord"), FieldNamesInFirstRecord);
    ini.WriteBool(sec, QStringLiteral("$UsePing"), AllWaysUsePing);
    ini.WriteBool(sec, QStringLiteral("$InZipFile"), InZipFIle);
    if (fDataset)
        for (const db::TField *f : ExportFieldList())
            ini.WriteString(sec, FieldNameToSetupKey(f->FieldName()), QString());
    try {
        ini.UpdateFile();
        return true;
    } catch (...) {
        return false;
    }
}

int TCSVExport::Open(const QString &AExpFile, bool)
{
    fPreview = false;
    fexpFile = std::make_unique<TExpTextFile>();
    return Check(fexpFile->CreateFile(AExpFile, CodePage));
}

int TCSVExport::Close()
{
    // Closing when nothing is open succeeds, so a second call does no harm.
    if (!fexpFile)
        return 0;
    const int r = Check(fexpFile->CloseFile());
    fexpFile.reset();
    return r;
}

bool TCSVExport::IsOpen() const
{
    // The object also exists after a failed Open, so its own state must be asked as well.
    return fexpFile && fexpFile->ISOpen();
}
