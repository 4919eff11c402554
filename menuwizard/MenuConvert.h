// The engine of Rubrix: checks a DOS table file, converts it into a dBase menu table and links
// that menu to the dBase data table of the same base name (a MENULINK field filled with each
// record's menu code, and the MenuLink section of the data table's set-up file). These are the
// conversion operations of the wizard form; the form shows their progress through a
// TConversionView, so they run and are tested without a window.
#pragma once

#include "platform/bde/Session.h"
#include "platform/bde/Table.h"

#include <QString>
#include <QVariantList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace rubrix
{

// Set by the Cancel button while a conversion runs; the loops stop when they see it.
extern bool CancelRequested;

// The progress gauge: a position outside the range is clamped to it.
struct TGauge {
    int Min = 0;
    int Max = 100;
    int Position = 0;
    void SetRange(int min, int max, int position);
    void SetPosition(int position);
    void StepBy(int delta) { SetPosition(Position + delta); }
};

// What the conversion shows on the wizard form.
class TConversionView
{
public:
    virtual ~TConversionView() = default;
    // CmdLab: what is being done.
    virtual void ShowCommand(const QString &Text) = 0;
    // infolab: the file being worked on, shortened to the label's width when Shorten is set.
    virtual void ShowInfo(const QString &FileName, bool Shorten) = 0;
    // The gauge changed and the form repaints.
    virtual void ShowGauge(const TGauge &Gauge) = 0;
    // Pending events run (the Cancel button among them).
    virtual void ProcessMessages() = 0;
    // TabFileEdit and MenuFileEdit show these names (the menu file's box takes the focus when
    // it is on screen).
    virtual void ShowTabFile(const QString &FileName) = 0;
    virtual void ShowMenuFile(const QString &FileName) = 0;
    // The normal mouse cursor while a question or an error is shown during the work.
    virtual void NormalCursor(bool On) = 0;
};

class TMenuConverter
{
public:
    explicit TMenuConverter(TConversionView *View = nullptr);
    ~TMenuConverter();
    TMenuConverter(const TMenuConverter &) = delete;
    TMenuConverter &operator=(const TMenuConverter &) = delete;

    bde::TTable TabTable;  // the DOS table file
    bde::TTable MenuTable; // the menu table; its table name is the menu file path
    bde::TTable Table;     // the data table
    TGauge Gauge;
    bool Converting = false;

    // Opens TabTable and checks that it is a DOS table file; reports every failure itself.
    bool CheckTabTable();
    // Checks the menu file name held by MenuTable, asks before an existing file is replaced and
    // moves it to its backup. A menu file that is the data table itself is refused.
    bool CheckMenuTable();
    // When a data table lies beside the DOS table file, checks that it has the key field that the
    // menu is linked by, before any file is touched; reports a missing one itself. A table that
    // cannot be read here passes: the link reports it.
    bool CheckDataTable();
    // Takes a DOS table file name, shows it and derives the default menu file name.
    void SetTabFile(const QString &FileName);
    // Writes the menu table; True when every record was converted.
    bool ConvertTable();
    // Adds and fills MENULINK in the data table and writes the MenuLink section; True when all of
    // it was done.
    bool LinkDataTable();
    // The DOS table file as the user named it (TabTable may stand on its expanded copy when the
    // file was compressed).
    QString TabFileName() const;
    // The data table beside the DOS table file (its path with ".DBF", found without regard to
    // case), or empty when there is none.
    QString DataTableFileName() const;
    // The DOS table file's name with ".DBF": where the data table is looked for.
    QString DataTableDefaultName() const;

    // The engine's progress callback for every cursor (DataSet null) or one cursor.
    void RegisterProgress(bde::TBDEDataSet *DataSet);
    void UnregisterProgress(bde::TBDEDataSet *DataSet);
    // Moves the gauge by the engine's report (a percent, or -1 with "label: n"), lets events run,
    // and answers abort when a cancel was requested.
    bde::CBRType BdeProgressCallback(int Percent, const QString &Message);

private:
    bool OpenTabTable();
    // Opens Table, alone when nobody else has it open.
    void OpenDataTable();
    // LinkDataTable's work, with Table opened by OpenDataTable.
    bool FillDataTable();
    // The key field's name from the DOS table file's first record (opened when closed); empty
    // when the file has no records.
    QString KeyFieldName();
    void ShowError(const QString &Text);
    void ShowGauge();
    void ProcessMessages();
    TConversionView *fView;
    // A compressed DOS table file is read from its expanded copy in a folder of its own.
    std::unique_ptr<QTemporaryDir> fExpandDir;
    QString fExpandedPath;
    QString fExpandedFrom;
};

// The values of the fields that the definitions add, for one record of the table (its values in
// the table's field order).
using TAddedValues = std::function<QVariantList(const QVariantList &Values)>;

// Recreates the dBase table that Table names with Table's field and index definitions (the
// fields and tags the file has, followed by those added to the definitions), keeping every record
// that is not marked as deleted (the backups keep the old table whole); Added fills the added
// fields of each record, else they stay empty. The new table is built beside it as TMPDB<n>.DBF
// (n from 0 to 999) and takes the table's place only once it is complete; when any step fails or
// the progress callback answers abort, the table stays as it was. False when no temporary name is
// free or the new files cannot take the table's place; engine errors of the copy pass on (an
// abort as ABORTED). Table must be closed.
bool RebuildTable(bde::TTable &Table, const TAddedValues &Added = {});

} // namespace rubrix
