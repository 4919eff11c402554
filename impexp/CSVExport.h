// TCSVExport: writes the visible fields of a dataset as delimited text, one line per record,
// into a text file or as the single entry of a zip archive, in a chosen code page, with an
// optional header line of field names. The text goes to the file as it is made (memory does not
// grow with the table); the file replaces an older one only once it is complete. Its settings
// are kept in an "Export_" section of the table set-up file.
#pragma once

#include "impexp/Dbimpexp.h"

#include "platform/db/DataSet.h"

#include <QPointer>
#include <QProgressBar>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TKvrFile;

enum TInfotypes { iMakeMemFile, iAddToZipfile };
using TSetUpUserInfo = std::function<void(TInfotypes InfoType, const QString &filename, const QString &zipname)>;

class TCSVExport
{
public:
    TCSVExport();
    ~TCSVExport();
    TCSVExport(const TCSVExport &) = delete;
    TCSVExport &operator=(const TCSVExport &) = delete;

    QChar Delimit() const { return fDelimit; }
    void SetDelimit(QChar c) { fDelimit = c; }
    db::TDataSet *Dataset() const { return fDataset; }
    void SetDataset(db::TDataSet *d) { fDataset = d; }
    TExpTextFile *Expfile() const { return fexpFile.get(); }
    bool AllWaysUsePing = true;
    bool FieldNamesInFirstRecord = false;
    int CodePage = 0;
    TErrorProc errorproc;
    TSetUpUserInfo setUpUserInfo;
    QString IDBFileName;
    bool InZipFIle = false;
    // Asked after every record; true stops the export as the user's abort (20099).
    std::function<bool()> OnCheckAbort;
    // The order in which visible fields are written (names); fields it does not name follow in
    // the dataset's order. The dataset's own field order cannot be changed here.
    QStringList FieldOrder;
    // The visible fields in export order.
    QList<db::TField *> ExportFieldList() const;

    int ExportDatasetToFile(const QString &Afile, db::TDataSet *ADataset, QProgressBar *ProgressBar = nullptr);
    int ExportDatasetToZipFile(const QString &AZipFile, const QString &Afile, db::TDataSet *ADataset,
                               QProgressBar *Progressbar = nullptr);
    QString GetPreviewRecord(db::TDataSet *ADataset);
    // The saved field names (none when there is no set-up file name).
    std::unique_ptr<QStringList> LoadSetup(const QString &ExpFileName);
    // False when the set-up file could not be written.
    bool SaveSetup(const QString &ExpFileName);
    int WriteFieldNamesRecord();
    int WriteRecordFromDataset();
    int Open(const QString &AExpFile, bool inMemFile = false);
    int Close();
    int WriteRecordFromStringList(const QStringList &AStringList);
    bool IsOpen() const;
    // The line's text for the values (without the line break), quoted by the export's rules.
    QString FormatLine(const QStringList &Values) const;
    // One value by the quoting rule: in double quotes when AllWaysUsePing is set or the value
    // holds the delimiter, a double quote or a line break; quotes inside are doubled.
    QString QuoteValue(const QString &Value) const;

    int DefaultExportErrorProc(int errorcode, const QString &ErrorMsg, TErrorTypes ErrorType);

private:
    int Check(int r);
    int WriteDataset(QProgressBar *ProgressBar);
    int WriteStr(const QString &s);

    QChar fDelimit;
    // the record being written, kept so that its room is reused from record to record
    QString fLine;
    // the fields of the running export, found once for all its records
    QList<db::TField *> fFields;
    bool fFieldsFixed = false;
    db::TDataSet *fDataset = nullptr;
    std::unique_ptr<TExpTextFile> fexpFile;
    std::unique_ptr<TKvrFile> fPreviewFile;
    db::TBookmark fBookmark;
    bool fPreview = false;
};
