// Field definitions of the table-structure editor: one TDBField per column as the editor shows
// it, remembering the name and type the column has in the stored table, so that the
// restructuring jobs can tell renamed, retyped, new and deleted columns apart. TDBFieldList is
// the ordered list of them, filled from an open table or built by hand for a new table.
// TStructureEdit is the editor's logic without its window: the checks of names and sizes, the
// type, index and key choices, adding, inserting, deleting and moving columns, and the change
// flags that decide whether OK restructures anything.
#pragma once

#include "core/db/wexDBConnect.h"
#include "core/db/wexTable.h"
#include "views/wexGrid.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class TDBField : public TwexDBField
{
public:
    TDBField() = default;
    // Copies IsIndex, IsPKey, Name, Width and datatype; from a TDBField also oldName and DoCopy
    // (oldDatatype stays the copy's own).
    void Assign(const TwexDBField *AField) override;

    QString oldName;                        // name in the stored table; empty for a new column
    db::TFieldType oldDatatype = db::ftUnknown; // type in the stored table; ftUnknown when new
    bool DoCopy = false;
};

class TDBFieldList
{
public:
    TDBFieldList() = default;
    TDBFieldList(const TDBFieldList &) = delete;
    TDBFieldList &operator=(const TDBFieldList &) = delete;

    int Count() const { return int(items_.size()); }
    TDBField *Items(int i) const { return items_.at(size_t(i)).get(); }
    TDBField *operator[](int i) const { return Items(i); }
    // The list owns what it is given.
    TDBField *Add(std::unique_ptr<TDBField> f);
    TDBField *Insert(int i, std::unique_ptr<TDBField> f);
    // Removes and frees item i.
    void Delete(int i);
    void Exchange(int i, int j);
    void Clear();

    // Replaces the contents by the columns of the open table, with their index flags and, on
    // SQL databases, the primary key. A column that cannot be described raises: leaving it out
    // would later offer to delete it with its data.
    void LoadFromTable(TwexTable *aTable);
    // Position of the first field whose stored name is Aname (by the engine's case rule); -1.
    int IndexOfFieldName(const QString &Aname) const;
    // Current type of the stored column Aname; ftUnknown when none.
    db::TFieldType FieldType(const QString &Aname) const;
    // Appends copies of alist's fields.
    void Assign(const TDBFieldList &alist);

    bool SupportInsert = false;
    // How stored names compare: dBase, Jet and the other engines here ignore case.
    Qt::CaseSensitivity NameCase = Qt::CaseInsensitive;

private:
    std::vector<std::unique_ptr<TDBField>> items_;
};

// Whether the table engine has an index whose first field is FieldName (as the editor marks
// indexed columns on dBase).
bool HasIndexForField(TwexTable *aTable, const QString &FieldName);

// The columns of a new menu table: MENUINDEX (text 10, indexed), MENULINK (text 10) and
// MENUTEXT (text 100), appended to list.
void MenuTableFields(TDBFieldList &list);

// A column of the stored table as the restructuring puts it back when its deletion is declined.
std::unique_ptr<TDBField> StoredField(TwexTable *aTable, const db::TFieldDef &def);

// The editor's logic. Rows are 0-based here (grid row r shows field r - 1).
class TStructureEdit
{
public:
    TStructureEdit(TDBFieldList &list, TwexDBConnectionType type, bool jetNames)
        : fFieldList(list), ConnectionType(type), JetNames(jetNames)
    {
    }

    // The type names the type box offers for the connection type.
    static QStringList FieldTypeChoices(TwexDBConnectionType type);
    int MaxNameLength() const { return JetNames ? 64 : 10; }
    // The key rules of the grid's editor (TwexGrid): names by the engine, sizes digits only.
    TEditAcceptKeyTypes NameAccept() const { return JetNames ? eaAccess : eaAlfaNumUnderscore; }
    static constexpr TEditAcceptKeyTypes SizeAccept = eaNum;
    static constexpr int MaxSizeLength = 3;

    // A cell editor was opened: counts as a change only once its value differs (see below).
    // Checks the name typed for field i; on success it is stored (dBase upper-cased) and the
    // result is empty, else the message to show. A new value marks the structure changed.
    QString ValidateName(int i, const QString &s);
    QString ValidateSize(int i, const QString &cell);

    // The type box: text as FieldTypeName gives it. Returns a plain message to show, or empty.
    QString ChooseType(int i, const QString &text);
    // The index box: item 0 = indexed. Returns the error message (text 446), or empty; the box
    // shows IsIndex afterwards.
    QString ChooseIndex(int i, bool indexed);
    void TogglePKey(int i);

    bool isDBase() const { return ConnectionType == ctdBase; }
    bool isAccess() const { return ConnectionType == ctAccess || ConnectionType == ctAccess2007; }
    // The stored values that the narrower text columns of the list would cut, counted over the
    // open table (trailing blanks are no value): per column its name, new size and count.
    struct TCutValues {
        QString Name;
        int Width = 0;
        qint64 Count = 0;
    };
    QList<TCutValues> CountCutValues(TwexTable *aTable) const;
    // The question asked before a restructuring that cuts values (text 1740), or empty when
    // nothing would be cut.
    QString CutValuesQuestion(TwexTable *aTable) const;

    // A new field: name empty, size 1, not indexed, String on dBase, else WideString.
    std::unique_ptr<TDBField> NewField() const;
    void AddField();
    void InsertField(int i);
    // Deleting the only field blanks it instead.
    void DeleteField(int i);
    void MoveField(int from, int to);

    TDBFieldList &fFieldList;
    TwexDBConnectionType ConnectionType;
    bool JetNames;
    bool IsStructureChanged = false;
    bool IsIndexDefsChanged = false;
};

// The text a cell of the grid shows: column 1 name, 2 type, 3 size, 4 index flag.
QString FieldCellText(const TDBField &f, int col);

// Each step of a restructuring announces itself here before it runs, so that a test can make
// any one of them fail; nothing is hooked in the program.
using TRestructureStepHook = std::function<void(const QString &step)>;
void SetRestructureStepHook(const TRestructureStepHook &hook);
void RestructureStep(const QString &step);
