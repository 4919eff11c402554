#include "menuwizard/MenuConvert.h"

#include "core/Wexutils.h"
#include "core/db/wexDBConnect.h"
#include "menuwizard/LZExpand.h"
#include "menuwizard/RubrixMsgDlg.h"
#include "menuwizard/RubrixTexts.h"
#include "menuwizard/RubrixUtils.h"
#include "menuwizard/TabFile.h"
#include "platform/bde/dbase/DbfTable.h"
#include "platform/bde/dbase/DbfTableSwap.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/Paths.h"
#include "platform/rtl/SysUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

namespace rubrix
{

bool CancelRequested = false;

namespace
{

const QString kMenuIndex = QStringLiteral("MENUINDEX");
const QString kMenuText = QStringLiteral("MENUTEXT");
const QString kMenuLink = QStringLiteral("MENULINK");

// A text of the string table filled with its arguments; a translation whose placeholders do not
// fit still shows its text and the arguments.
template <typename... Args> QString Fmt(int Id, const Args &...args)
{
    const QString text = ResStr(Id);
    try {
        return rtl::Format(text, args...);
    } catch (const std::exception &) {
        QStringList parts{text};
        for (const rtl::FormatArg &a : {rtl::FormatArg(args)...})
            parts << (a.kind() == rtl::FormatArg::Kind::String ? a.stringValue() : QString::number(a.intValue()));
        return parts.join(QStringLiteral("&&"));
    }
}

int engineCode(const EDBEngineError &e)
{
    return e.errorCount() > 0 ? e.errors(0).code : 0;
}

QString engineMessage(const EDBEngineError &e)
{
    return e.errorCount() > 0 ? e.errors(0).message : QString::fromUtf8(e.what());
}

// The file names are the same file: equal without regard to case (as the programs spell their
// table names), or the same file on disk.
bool sameFile(const QString &a, const QString &b)
{
    const QFileInfo fa(a), fb(b);
    if (QDir::cleanPath(fa.absoluteFilePath()).compare(QDir::cleanPath(fb.absoluteFilePath()),
                                                       Qt::CaseInsensitive) == 0)
        return true;
    return fa.exists() && fb.exists() && fa.canonicalFilePath() == fb.canonicalFilePath();
}

bool fileExists(const QString &fileName)
{
    return QFileInfo(fileName).isFile();
}

// Flushes a file's data to the disk (the rebuilt table must be there before it replaces the old).
void syncFile(const QString &fileName)
{
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

// ------------------------------------------------------------------------------------ gauge

void TGauge::SetRange(int min, int max, int position)
{
    Min = min;
    Max = std::max(min, max);
    SetPosition(position);
}

void TGauge::SetPosition(int position)
{
    Position = std::clamp(position, Min, Max);
}

// ------------------------------------------------------------------------------- converter

TMenuConverter::TMenuConverter(TConversionView *View) : fView(View)
{
    TabTable.Name = QStringLiteral("TabTable");
    TabTable.SetTableType(bde::ttDBase);
    MenuTable.Name = QStringLiteral("MenuTable");
    Table.Name = QStringLiteral("Table");
}

TMenuConverter::~TMenuConverter()
{
    for (bde::TTable *t : {&TabTable, &MenuTable, &Table}) {
        try {
            t->Close();
        } catch (...) {
        }
    }
}

void TMenuConverter::ShowError(const QString &Text)
{
    if (fView)
        fView->NormalCursor(true);
    rubrix::InfoMessage(ResStr(26), Text, mtError);
    if (fView)
        fView->NormalCursor(false);
}

void TMenuConverter::ShowGauge()
{
    if (fView)
        fView->ShowGauge(Gauge);
}

void TMenuConverter::ProcessMessages()
{
    if (fView)
        fView->ProcessMessages();
}

QString TMenuConverter::TabFileName() const
{
    const QString name = TabTable.TableName();
    return !fExpandedPath.isEmpty() && name == fExpandedPath ? fExpandedFrom : name;
}

QString TMenuConverter::DataTableDefaultName() const
{
    const QString tab = TabFileName();
    return GetFileNamePart(4, tab) + QFileInfo(tab).completeBaseName() + QStringLiteral(".DBF");
}

QString TMenuConverter::DataTableFileName() const
{
    const QString wanted = DataTableDefaultName();
    if (fileExists(wanted))
        return wanted;
    const QString found = rtl::FindFileNoCase(QFileInfo(wanted).absolutePath(), QFileInfo(wanted).fileName());
    return fileExists(found) ? found : QString();
}

// Opens TabTable on its file, or, when the file is compressed, on its expanded copy.
bool TMenuConverter::OpenTabTable()
{
    const QString fileName = TabFileName();
    QFile file(fileName);
    const bool compressed = file.open(QIODevice::ReadOnly) && IsSzddHeader(file.read(kSzddHeaderSize));
    file.close();
    QString open = fileName;
    if (compressed) {
        fExpandDir = std::make_unique<QTemporaryDir>();
        const QString expanded = fExpandDir->isValid() ? fExpandDir->filePath(QFileInfo(fileName).fileName()) : QString();
        if (expanded.isEmpty() || LZCopyFile(fileName, expanded) < 0)
            throw EDBEngineError(dbierr::READERR, QStringLiteral("The compressed file cannot be expanded."), fileName);
        fExpandedPath = expanded;
        fExpandedFrom = fileName;
        open = expanded;
    }
    TabTable.SetTableType(bde::ttDBase);
    TabTable.SetTableName(open);
    OpenTableSafe(TabTable);
    SetShowDeleted(TabTable, true);
    return true;
}

bool TMenuConverter::CheckTabTable()
{
    const QString fileName = TabFileName();
    if (GetFileNamePart(1, fileName).toUpper() != QLatin1String(".TAB")) {
        ShowError(ResStr(17));
        return false;
    }
    if (!fileExists(fileName)) {
        ShowError(Fmt(33, fileName));
        return false;
    }
    try {
        OpenTabTable();
    } catch (const EDBEngineError &e) {
        ShowError(Fmt(35, fileName, engineCode(e), engineMessage(e)));
        return false;
    }
    QStringList names;
    TabTable.GetFieldNames(names);
    if (!IsDosTabStructure(names)) {
        ShowError(Fmt(36, fileName));
        return false;
    }
    return true;
}

QString TMenuConverter::KeyFieldName()
{
    if (!TabTable.Active())
        OpenTabTable();
    TabTable.First();
    return TabTable.Eof() ? QString() : KeyFieldNameOf(TabTable.Fields()[0]->AsString());
}

bool TMenuConverter::CheckDataTable()
{
    const QString dataFile = DataTableFileName();
    if (dataFile.isEmpty())
        return true;
    QString keyName;
    QList<bde::FieldDesc> fields;
    try {
        keyName = KeyFieldName();
        bde::OpenOptions options;
        options.readOnly = true;
        fields = bde::dbase::openTable(dataFile, options)->fields();
    } catch (const std::exception &) {
        return true;
    }
    const bool found = std::any_of(fields.cbegin(), fields.cend(), [&](const bde::FieldDesc &f) {
        return f.name.compare(keyName, Qt::CaseInsensitive) == 0;
    });
    // An empty name stops the conversion by itself, before any file is made.
    if (found || keyName.isEmpty())
        return true;
    ShowError(Fmt(22, dataFile, keyName));
    return false;
}

bool TMenuConverter::CheckMenuTable()
{
    const QString fileName = MenuTable.TableName();
    if (GetFileNamePart(1, fileName).toUpper() != QLatin1String(".DBF")) {
        ShowError(ResStr(32));
        return false;
    }
    // The menu must never replace the data table it is to be linked to.
    if (sameFile(fileName, DataTableDefaultName()) ||
        (!DataTableFileName().isEmpty() && sameFile(fileName, DataTableFileName()))) {
        ShowError(Fmt(8, fileName));
        return false;
    }
    if (!fileExists(fileName))
        return true;
    if (rubrix::YesNoMessage(ResStr(27), Fmt(34, fileName), mtWarning) != 1)
        return false;
    MenuTable.Close();
    if (rubrix::MakeBackupFile(fileName, true))
        return true;
    return rubrix::YesNoMessage(ResStr(27), Fmt(37, fileName), mtWarning) == 1;
}

void TMenuConverter::SetTabFile(const QString &FileName)
{
    TabTable.Close();
    TabTable.SetTableName(FileName);
    fExpandedPath.clear();
    if (fView)
        fView->ShowTabFile(FileName);
    QString base = GetFileNamePart(0, FileName);
    base = base.size() > 4 ? base.left(4) : base.leftJustified(4, QLatin1Char('_'));
    const QString menuFile = JoinPath(GetFileNamePart(4, FileName), base + QStringLiteral("MENU.DBF"));
    MenuTable.Close();
    MenuTable.SetTableName(menuFile);
    if (fView)
        fView->ShowMenuFile(menuFile);
}

bool TMenuConverter::ConvertTable()
{
    const QString menuFile = MenuTable.TableName();
    QString keyName;
    try {
        if (!TabTable.Active())
            OpenTabTable();
        TabTable.First();
        if (!TabTable.Eof())
            keyName = KeyFieldNameOf(TabTable.Fields()[0]->AsString());
    } catch (const EDBEngineError &e) {
        ShowError(Fmt(35, TabFileName(), engineCode(e), engineMessage(e)));
        return false;
    }
    // The key field's name is checked before anything is touched: a dBase field name has at
    // most 10 characters, and the name must not be one of the menu's own fields.
    if (keyName.size() > kDbfFieldNameMax) {
        ShowError(Fmt(9, keyName, kDbfFieldNameMax));
        return false;
    }
    // A file without a key field name is no DOS table file the menu can come from.
    if (keyName.isEmpty()) {
        ShowError(Fmt(36, TabFileName()));
        return false;
    }
    for (const QString &own : {kMenuIndex, kMenuText, kMenuLink}) {
        if (keyName.compare(own, Qt::CaseInsensitive) == 0) {
            ShowError(Fmt(49, keyName));
            return false;
        }
    }

    MenuTable.Close();
    if (fileExists(menuFile)) {
        try {
            MenuTable.DeleteTable();
        } catch (const std::exception &) {
            return false;
        }
    }
    if (fView) {
        fView->ShowCommand(ResStr(38));
        fView->ShowInfo(menuFile, true);
    }
    Gauge.SetRange(0, int(std::min<qint64>(TabTable.QuickRecordCount(), INT_MAX)), 0);
    ShowGauge();

    bool failed = false;
    try {
        MenuTable.SetTableType(bde::ttDBase);
        MenuTable.SetReadOnly(false);
        MenuTable.FieldDefs().Clear();
        MenuTable.FieldDefs().Add(kMenuIndex, db::ftString, kMenuCodeWidth);
        MenuTable.FieldDefs().Add(kMenuText, db::ftString, kMenuTextWidth);
        MenuTable.FieldDefs().Add(kMenuLink, db::ftString, kMenuCodeWidth);
        MenuTable.FieldDefs().Add(keyName, db::ftString, kMenuCodeWidth);
        MenuTable.IndexDefs().Clear();
        MenuTable.IndexDefs().Add(kMenuIndex, kMenuIndex, db::ixUnique);
        MenuTable.IndexDefs().Add(keyName, keyName, db::ixUnique);
        try {
            MenuTable.CreateTable();
        } catch (const EDBEngineError &e) {
            ShowError(Fmt(39, menuFile, engineCode(e), engineMessage(e)));
            MenuTable.Close();
            return false;
        }
        MenuTable.Open();
        db::TField *index = MenuTable.FieldByName(kMenuIndex);
        db::TField *text = MenuTable.FieldByName(kMenuText);
        db::TField *link = MenuTable.FieldByName(kMenuLink);
        db::TField *key = MenuTable.FieldByName(keyName);
        const bool complete = ForEachTabPoint(TabTable, [&](const TTabMenuPoint &p) {
            try {
                MenuTable.Append();
                index->SetAsString(p.menuIndex);
                text->SetAsString(p.text);
                link->SetAsString(p.menuIndex);
                key->SetAsString(p.key);
                MenuTable.Post();
            } catch (const EDBEngineError &e) {
                ShowError(Fmt(40, menuFile, engineCode(e), engineMessage(e)));
                failed = true;
                return false;
            }
            Gauge.StepBy(1);
            ShowGauge();
            ProcessMessages();
            return !CancelRequested;
        });
        if (complete)
            return true;
        // A cancelled conversion keeps the menu table open with the points written so far.
        if (!failed)
            return false;
    } catch (const EDBEngineError &e) {
        // the DOS table file could not be read on
        ShowError(Fmt(35, TabFileName(), engineCode(e), engineMessage(e)));
    } catch (const std::exception &) {
        // the definitions refused a name: no message
    }
    try {
        MenuTable.Cancel();
        MenuTable.Close();
    } catch (...) {
    }
    return false;
}

bool TMenuConverter::LinkDataTable()
{
    const bool result = FillDataTable();
    // The table stays open, but for everyone again.
    if (Table.Exclusive()) {
        try {
            const bool active = Table.Active();
            Table.Close();
            Table.SetExclusive(false);
            if (active)
                Table.Open();
        } catch (const EDBEngineError &) {
        }
    }
    return result;
}

bool TMenuConverter::FillDataTable()
{
    bool result = true;
    bool rebuilt = false;
    if (fView)
        fView->ShowCommand(ResStr(47));
    const QString dataFile = DataTableFileName().isEmpty() ? DataTableDefaultName() : DataTableFileName();
    try {
        Table.Close();
        Table.SetTableType(bde::ttDBase);
        Table.SetTableName(dataFile);
        if (fView)
            fView->ShowInfo(dataFile, false);
        OpenDataTable();
        Gauge.SetRange(0, Table.RecordCount(), 0);
        ShowGauge();

        // Without the key field nothing could be linked: the table is left as it is.
        const QString keyName = KeyFieldName();
        if (!Table.FindField(keyName)) {
            Table.Close();
            ShowError(Fmt(22, dataFile, keyName));
            return false;
        }

        if (Table.FindField(kMenuLink)) {
            if (fView)
                fView->NormalCursor(true);
            const int answer = rubrix::YesNoMessage(ResStr(27), ResStr(46), mtWarning);
            if (fView)
                fView->NormalCursor(false);
            if (answer != 1)
                return false;
        } else {
            Table.Close();
            // The rebuild starts only from a complete backup of the table, its memos and its
            // index. The memo file's backup takes the whole extension where the short form
            // would be the table's.
            QStringList backups;
            for (const QString &file : bde::dbase::tableFiles(dataFile)) {
                QString backup = rubrix::BackupFileName(file);
                if (backups.contains(backup, Qt::CaseInsensitive))
                    backup = QFileInfo(file).absolutePath() + QLatin1Char('/') + QFileInfo(file).completeBaseName() +
                             QStringLiteral(".~") + QFileInfo(file).suffix();
                backups << backup;
                if (!rubrix::MakeBackupFileAs(file, backup, false)) {
                    ShowError(Fmt(10, file));
                    return false;
                }
            }
            Table.FieldDefs().Update();
            Table.IndexDefs().Update();
            const int keyIndex = Table.FieldDefs().IndexOf(keyName);
            Table.FieldDefs().Add(kMenuLink, db::ftString, kMenuCodeWidth, false);
            Table.IndexDefs().Add(kMenuLink, kMenuLink, 0);
            MenuTable.Close();
            MenuTable.SetIndexName(keyName);
            MenuTable.Open();
            db::TField *menuLink = MenuTable.FieldByName(kMenuLink);
            // The new table gets its codes as it is built, so it takes the table's place only
            // with the whole link: a cancel (or a crash) before that leaves the table as it was.
            const TAddedValues codes = [&](const QVariantList &values) {
                const QString key = keyIndex >= 0 && keyIndex < values.size() ? values[keyIndex].toString() : QString();
                return MenuTable.FindKey({db::Variant(key)}) ? QVariantList{menuLink->AsString()} : QVariantList();
            };
            Converting = true;
            RegisterProgress(nullptr);
            try {
                result = RebuildTable(Table, codes);
            } catch (const EDBEngineError &e) {
                UnregisterProgress(nullptr);
                if (e.errorCode() == dbierr::ABORTED && CancelRequested)
                    return false;
                throw;
            } catch (...) {
                UnregisterProgress(nullptr);
                throw;
            }
            UnregisterProgress(nullptr);
            rebuilt = true;
        }

        if (result && !rebuilt) {
            if (!Table.Active())
                OpenDataTable();
            MenuTable.Close();
            MenuTable.SetIndexName(keyName);
            MenuTable.Open();

            if (fView) {
                fView->ShowCommand(ResStr(48));
                fView->ShowInfo(dataFile, false);
            }
            Gauge.SetRange(0, Table.RecordCount(), 0);
            ShowGauge();
            Table.First();
            Converting = true;
            db::TField *dataKey = Table.FieldByName(keyName);
            db::TField *dataLink = Table.FieldByName(kMenuLink);
            db::TField *menuLink = MenuTable.FieldByName(kMenuLink);
            // What each changed record held, so that a cancel leaves the table as it was.
            QList<QPair<db::TBookmark, QString>> former;
            while (!Table.Eof()) {
                Gauge.StepBy(1);
                ShowGauge();
                if (MenuTable.FindKey({db::Variant(dataKey->AsString())})) {
                    const QString code = menuLink->AsString();
                    if (dataLink->AsString() != code) {
                        former.append({Table.GetBookmark(), dataLink->AsString()});
                        Table.Edit();
                        dataLink->SetAsString(code);
                        Table.Post();
                    }
                }
                Table.Next();
                ProcessMessages();
                if (CancelRequested) {
                    result = false;
                    break;
                }
            }
            if (!result) {
                for (auto it = former.crbegin(); it != former.crend(); ++it) {
                    Table.GotoBookmark(it->first);
                    Table.Edit();
                    dataLink->SetAsString(it->second);
                    Table.Post();
                }
            }
            // the index written once, for all the codes
            if (Table.Driver())
                Table.Driver()->flush();
        }
    } catch (const EDBEngineError &e) {
        ShowError(Fmt(45, dataFile, engineCode(e), engineMessage(e)));
        try {
            Table.Cancel();
        } catch (...) {
        }
        return false;
    }

    if (result) {
        try {
            // The set-up file keeps its encoding and every other section; keys are matched
            // without regard to case, as wexdb reads them.
            TwexDBConnection connection(nullptr, dataFile, ctdBase);
            rtl::MemIniFile ini(connection.GetIDBFileName(QString(), QString(), dataFile));
            ini.WriteString(QStringLiteral("MenuLink"), QStringLiteral("FILE"), MenuTable.TableName());
            ini.WriteString(QStringLiteral("MenuLink"), QStringLiteral("LINK"), kMenuLink);
            ini.UpdateFile();
        } catch (const std::exception &) {
            result = false;
        }
    }
    return result;
}

void TMenuConverter::OpenDataTable()
{
    // Alone with the table, the codes go into the records at once and into its index in one
    // write (a run cut short has the index rebuilt at the next open); a table in use by others
    // is filled record by record, each with its index entries.
    Table.SetExclusive(true);
    try {
        Table.Open();
        return;
    } catch (const EDBEngineError &e) {
        if (e.errorCode() != dbierr::FILEBUSY)
            throw;
    }
    Table.SetExclusive(false);
    Table.Open();
}

// ------------------------------------------------------------------------------- progress

void TMenuConverter::RegisterProgress(bde::TBDEDataSet *DataSet)
{
    Gauge.SetPosition(0);
    bde::Session().RegisterProgressCallback(
        DataSet, [this](int percent, const QString &message) { return BdeProgressCallback(percent, message); });
    ShowGauge();
}

void TMenuConverter::UnregisterProgress(bde::TBDEDataSet *DataSet)
{
    bde::Session().RegisterProgressCallback(DataSet, bde::TProgressCallbackFn());
}

bde::CBRType TMenuConverter::BdeProgressCallback(int Percent, const QString &Message)
{
    if (Percent != -1) {
        Gauge.SetPosition(Percent);
    } else {
        const qsizetype colon = Message.indexOf(QStringLiteral(": "));
        const QString rest = colon >= 0 ? Message.mid(colon + 2) : Message.mid(1);
        bool isNumber = false;
        const int n = rest.toInt(&isNumber);
        if (!rest.isEmpty() && isNumber)
            Gauge.SetPosition(n);
    }
    ShowGauge();
    ProcessMessages();
    return CancelRequested ? bde::cbrABORT : bde::cbrCONTINUE;
}

// ----------------------------------------------------------------------------- the rebuild

bool RebuildTable(bde::TTable &Table, const TAddedValues &Added)
{
    const QString path = Table.FullFileName();
    const QString folder = QFileInfo(path).absolutePath();
    QString tmpBase;
    for (int n = 0; n <= 999 && tmpBase.isEmpty(); ++n) {
        const QString base = QStringLiteral("TMPDB%1").arg(n);
        if (rtl::FindFileNoCase(folder, base + QStringLiteral(".DBF")).isEmpty())
            tmpBase = base;
    }
    if (tmpBase.isEmpty())
        return false;
    const QString tmpPath = folder + QLatin1Char('/') + tmpBase + QStringLiteral(".DBF");
    Table.Close();

    // The new table's files are noted beside the table before they are made: a run cut short
    // at any moment leaves the old table or the new one, and the next open removes the rest.
    bde::FileSwap swap(path);
    bde::dbase::FileStamp copied;
    {
        // The table is held exclusively while it is copied, so nobody changes what is copied.
        bde::OpenOptions readOptions;
        readOptions.exclusive = true;
        readOptions.readOnly = true;
        std::unique_ptr<bde::TableDriver> source = bde::dbase::openTable(path, readOptions);
        bde::dbase::reserveNewTable(swap, tmpPath);

        // The fields and tags of the file as they are, then those the definitions add.
        QList<bde::FieldDesc> fields = source->fields();
        for (int i = int(fields.size()); i < Table.FieldDefs().Count(); ++i) {
            const db::TFieldDef &d = Table.FieldDefs()[i];
            bde::FieldDesc f;
            f.name = d.Name;
            f.type = 'C';
            f.size = d.Size > 0 ? d.Size : 10;
            f.kind = bde::FieldKind::String;
            f.required = d.Required;
            fields << f;
        }
        QList<bde::IndexDesc> indexes = source->indexes();
        for (int i = 0; i < Table.IndexDefs().Count(); ++i) {
            const db::TIndexDef &d = Table.IndexDefs()[i];
            const bool known = std::any_of(indexes.cbegin(), indexes.cend(), [&](const bde::IndexDesc &x) {
                return x.name.compare(d.Name, Qt::CaseInsensitive) == 0;
            });
            if (known)
                continue;
            bde::IndexDesc x;
            x.name = d.Name;
            x.fields = d.FieldList();
            x.expression = x.fields.join(QLatin1Char('+'));
            x.unique = d.Has(db::ixUnique);
            x.descending = d.Has(db::ixDescending);
            indexes << x;
        }
        bde::dbase::CreateOptions createOptions;
        // dBase III has no production index: a table that gets tags becomes dBase IV
        createOptions.level = source->level() == 3 && indexes.isEmpty() ? 3 : 4;
        createOptions.codePage = source->codePage();
        bde::dbase::createTable(tmpPath, fields, indexes, createOptions);

        bde::OpenOptions writeOptions;
        writeOptions.exclusive = true;
        std::unique_ptr<bde::TableDriver> target = bde::dbase::openTable(tmpPath, writeOptions);
        const bde::TProgressCallbackFn progress = bde::Session().ProgressCallbackFor(&Table);
        const qint64 count = source->recordCount();
        const int extra = int(fields.size() - source->fields().size());
        for (qint64 r = 1; r <= count; ++r) {
            source->readRecord(r);
            // Deleted records are not copied: the backups keep them.
            if (!source->isDeleted()) {
                QVariantList values = source->values();
                QVariantList added = Added ? Added(values) : QVariantList();
                added.resize(extra);
                values << added;
                target->appendRecord(values);
            }
            if (progress && (r % 100 == 0 || r == count) &&
                progress(-1, QStringLiteral("Records copied: %1").arg(r)) == bde::cbrABORT)
                throw EDBEngineError(dbierr::ABORTED, QStringLiteral("Operation aborted."), path);
        }
        target->flush();
        target.reset();
        for (const QString &f : bde::dbase::tableFiles(tmpPath))
            syncFile(f);
        copied = bde::dbase::fileStamp(path);
    }

    // The copy let go of the table: the swap takes it alone again, and a change by anyone in
    // that moment stops the rebuild before anything is replaced.
    swap.lockTable();
    if (bde::dbase::fileStamp(path) != copied)
        throw EDBEngineError(dbierr::FILEBUSY, QObject::tr("The table was changed by another user.\nFile: ") + path,
                             path);
    try {
        bde::dbase::swapInTable(swap, path, tmpPath);
        swap.commit();
    } catch (const EDBEngineError &e) {
        // the new files could not take the table's place (nothing was changed then, or the
        // next open finishes what the commit note lists)
        if (e.errorCode() != dbierr::WRITEERR)
            throw;
        return false;
    }
    return true;
}

} // namespace rubrix
