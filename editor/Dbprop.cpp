/*
 * Keeps an editable list of a table's columns and applies the rules for changing it. LoadFromTable
 * fills a TDBFieldList from the table's field and index definitions, storing each name and type
 * twice: as stored, and as edited. TStructureEdit's methods then change the entries, return a
 * message when a value is refused with a reason, and note in IsStructureChanged and
 * IsIndexDefsChanged what kind of change was made. CountCutValues compares the edited widths with
 * the stored data, to tell how many texts would lose characters. The list owns its fields, so a
 * pointer taken from it ends with Delete or Clear.
 */
#include "editor/Dbprop.h"

#include "core/ui/Language.h"
#include "platform/ado/AdoxCatalog.h"
#include "platform/bde/Table.h"
#include "platform/db/DBError.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/rtl/SysUtils.h"

#include <optional>

// A null source changes nothing. The cast is needed because oldName and DoCopy belong to TDBField;
// a source of just the base type leaves both as they were.
void TDBField::Assign(const TwexDBField *AField)
{
    if (!AField)
        return;
    IsIndex = AField->IsIndex;
    IsPKey = AField->IsPKey;
    Name = AField->Name;
    Width = AField->Width;
    datatype = AField->datatype;
    if (const auto *f = dynamic_cast<const TDBField *>(AField)) {
        oldName = f->oldName;
        DoCopy = f->DoCopy;
    }
}

// Takes ownership. The returned pointer stays valid while the list grows, since the list moves the
// owning pointers and not the fields.
TDBField *TDBFieldList::Add(std::unique_ptr<TDBField> f)
{
    items_.push_back(std::move(f));
    return items_.back().get();
}

// An index below 0, or at or past the end, appends instead.
TDBField *TDBFieldList::Insert(int i, std::unique_ptr<TDBField> f)
{
    if (i < 0 || i >= Count())
        return Add(std::move(f));
    return items_.insert(items_.begin() + i, std::move(f))->get();
}

// The index is not tested here, so the caller must pass a valid one, as DeleteField does.
void TDBFieldList::Delete(int i)
{
    items_.erase(items_.begin() + i);
}

// Swaps the owners, so pointers to both fields stay valid. at() throws for an index out of range;
// a negative one becomes a huge size_t and throws too.
void TDBFieldList::Exchange(int i, int j)
{
    std::swap(items_.at(size_t(i)), items_.at(size_t(j)));
}

void TDBFieldList::Clear()
{
    items_.clear();
}

// True if a plain ascending index starts with the field. An index on NAME and CITY counts for NAME
// but not for CITY; descending and expression indexes are passed over. A null table gives false.
bool HasIndexForField(TwexTable *aTable, const QString &FieldName)
{
    db::TIndexDefs *defs = aTable ? aTable->IndexDefs() : nullptr;
    if (!defs)
        return false;
    for (int k = 0; k < defs->Count(); ++k) {
        const db::TIndexDef &d = (*defs)[k];
        if (d.Has(db::ixDescending) || d.Has(db::ixExpression))
            continue;
        const QStringList fields = d.FieldList();
        if (!fields.isEmpty() && fields.first().compare(FieldName, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Appends to the list without clearing it. oldName stays empty, which marks the three as new
// columns rather than stored ones.
void MenuTableFields(TDBFieldList &list)
{
    for (const auto &[name, width, index] : {std::tuple{u"MENUINDEX"_qs, 10, true}, std::tuple{u"MENULINK"_qs, 10, false},
                                             std::tuple{u"MENUTEXT"_qs, 100, false}}) {
        auto f = std::make_unique<TDBField>();
        f->Name = name;
        f->datatype = db::ftString;
        f->Width = width;
        f->IsIndex = index;
        list.Add(std::move(f));
    }
}

// Equal names and types in the old and current members mark the column as stored and unchanged.
// The index definitions are used as they stand, without an update.
std::unique_ptr<TDBField> StoredField(TwexTable *aTable, const db::TFieldDef &def)
{
    auto f = std::make_unique<TDBField>();
    f->Name = f->oldName = def.Name;
    f->datatype = f->oldDatatype = def.DataType;
    f->Width = def.Size;
    f->IsIndex = HasIndexForField(aTable, def.Name);
    return f;
}

void TDBFieldList::LoadFromTable(TwexTable *aTable)
{
    Clear();
    // Assumed true, until the loop below meets an ADO column of an unsuitable type.
    SupportInsert = true;
    if (!aTable || !aTable->FieldDefs())
        return;
    TwexDBConnection *c = aTable->DBConnection();
    // A table without a connection counts as an engine table, so c is not null wherever bdeEngine
    // is false.
    const bool bdeEngine = !c || c->DBEngineType() == engBDE;
    // Kept for later, as IndexOfFieldName compares with the same setting.
    NameCase = (bdeEngine || c->isAceOrJetOLEDB() || c->ConnectionType() == ctAccess ||
                c->ConnectionType() == ctAccess2007)
                   ? Qt::CaseInsensitive
                   : Qt::CaseSensitive;
    aTable->FieldDefs()->Update();
    db::TFieldDefs &defs = *aTable->FieldDefs();
    // Stays without a value if the catalog does not find the table; the columns are then loaded
    // with no index marks.
    std::optional<QList<adox::Index>> indexes;
    if (bdeEngine) {
        if (aTable->IndexDefs())
            aTable->IndexDefs()->Update();
    } else if (defs.Count() > 0) {
        adox::Catalog catalog(c->GETADOConnection());
        if (catalog.FindTable(aTable->TableName()))
            indexes = catalog.Indexes(aTable->TableName());
    }
    for (int i = 0; i < defs.Count(); ++i) {
        const db::TFieldDef &d = defs[i];
        // Columns are numbered from 1 in the message. The throw leaves the columns before it in
        // the list.
        if (d.Name.isEmpty())
            throw db::EDatabaseError(u"Column %1 of table \"%2\" has no name"_qs.arg(i + 1).arg(aTable->TableName()));
        auto f = std::make_unique<TDBField>();
        f->Name = f->oldName = d.Name;
        f->Width = d.Size;
        f->datatype = f->oldDatatype = d.DataType;
        if (bdeEngine) {
            f->IsIndex = HasIndexForField(aTable, d.Name);
        } else {
            if (indexes) {
                bool found = false;
                // A column counts as indexed at whatever position it has in an index, unlike
                // HasIndexForField. The first index that contains it decides IsPKey.
                for (const adox::Index &ix : *indexes) {
                    for (const QString &col : ix.Columns)
                        if (col.compare(f->Name, NameCase) == 0) {
                            f->IsIndex = true;
                            f->IsPKey = ix.PrimaryKey;
                            found = true;
                            break;
                        }
                    if (found)
                        break;
                }
            }
            // One column of another type turns SupportInsert off for the whole list, though the
            // column itself is still listed.
            if (f->datatype != db::ftString && f->datatype != db::ftBoolean && f->datatype != db::ftAutoInc &&
                f->datatype != db::ftWideString)
                SupportInsert = false;
        }
        Add(std::move(f));
    }
}

// Searches the stored names, not the edited ones: a column renamed from CITY to TOWN is still
// found as CITY. New columns have no stored name and are skipped.
int TDBFieldList::IndexOfFieldName(const QString &Aname) const
{
    if (Aname.isEmpty())
        return -1;
    for (int i = 0; i < Count(); ++i)
        if (!items_[size_t(i)]->oldName.isEmpty() && items_[size_t(i)]->oldName.compare(Aname, NameCase) == 0)
            return i;
    return -1;
}

// Gives the type as edited, which may differ from the stored one, or ftUnknown if the name is not
// found.
db::TFieldType TDBFieldList::FieldType(const QString &Aname) const
{
    const int i = IndexOfFieldName(Aname);
    return i < 0 ? db::ftUnknown : items_[size_t(i)]->datatype;
}

// Appends copies to what is already there; a caller wanting a replacement clears the list first.
void TDBFieldList::Assign(const TDBFieldList &alist)
{
    for (int i = 0; i < alist.Count(); ++i) {
        auto f = std::make_unique<TDBField>();
        f->Assign(alist[i]);
        Add(std::move(f));
    }
}

// ---- the editor's logic

QStringList TStructureEdit::FieldTypeChoices(TwexDBConnectionType type)
{
    // For other connection types the list is empty, so there is no type to choose.
    switch (type) {
    case ctAccess:
    case ctAccess2007:
        return {::FieldTypeName(db::ftAutoInc), ::FieldTypeName(db::ftBoolean), ::FieldTypeName(db::ftWideString)};
    case ctdBase:
        return {::FieldTypeName(db::ftBoolean), ::FieldTypeName(db::ftString)};
    default:
        return {};
    }
}

// Tests the name and, if it passes, stores it at once. An empty result means accepted.
QString TStructureEdit::ValidateName(int i, const QString &s)
{
    if (s.isEmpty())
        return LangText(199);
    if (s.size() > MaxNameLength())
        return LangText(416);
    const QChar first = s[0];
    if (first == u' ' || (first >= u'0' && first <= u'9') || first == u'_')
        return rtl::Format(LangText(197), s);
    // A nonzero result refuses the name and goes into the message along with it.
    if (const int p = TwexGrid::ValidateText(s, NameAccept()))
        return rtl::Format(LangText(332), p, s);
    TDBField *f = fFieldList[i];
    // dBase names are kept in capitals before comparing, so typing "city" over CITY is not a
    // change.
    const QString name = isDBase() ? s.toUpper() : s;
    if (f->Name != name) {
        f->Name = name;
        IsStructureChanged = true;
    }
    return QString();
}

QString TStructureEdit::ValidateSize(int i, const QString &cell)
{
    TDBField *f = fFieldList[i];
    // Other types take no size from the user, so the cell is accepted without being read.
    if (f->datatype != db::ftString && f->datatype != db::ftWideString)
        return QString();
    bool ok = false;
    const int n = cell.trimmed().toInt(&ok);
    // Sizes run from 1 to 255, and an indexed column stops at 100: 120 passes for an unindexed
    // column and is refused for an indexed one.
    if (!ok || n < 1 || n > 255)
        return rtl::Format(LangText(196), cell);
    if (f->IsIndex && n > 100)
        return rtl::Format(LangText(446), cell);
    if (f->Width != n) {
        f->Width = n;
        IsStructureChanged = true;
    }
    return QString();
}

QList<TStructureEdit::TCutValues> TStructureEdit::CountCutValues(TwexTable *aTable) const
{
    QList<TCutValues> out;
    db::TDataSet *ds = aTable ? aTable->Dataset() : nullptr;
    if (!ds || !ds->Active())
        return out;
    const auto isText = [](db::TFieldType t) { return t == db::ftString || t == db::ftWideString; };
    QList<db::TField *> stored;
    for (int i = 0; i < fFieldList.Count(); ++i) {
        const TDBField *f = fFieldList[i];
        // Skips new columns, which hold no data yet, and those that are not text both before and
        // after.
        if (f->oldName.isEmpty() || !isText(f->oldDatatype) || !isText(f->datatype))
            continue;
        db::TField *field = ds->FindField(f->oldName);
        // Narrowing alone can cut text: 30 to 20 is examined, 20 to 30 is not.
        if (!field || field->Size() <= f->Width)
            continue;
        // Both lists grow together, so index k means the same column in each; entries with no cut
        // values are therefore removed after the counting.
        out << TCutValues{f->Name, f->Width, 0};
        stored << field;
    }
    if (out.isEmpty())
        return out;
    // A dBase table's restructure copies its deleted records too, and the dataset hides them
    // (and any filtered ones): the values are counted from every stored record.
    auto *engine = dynamic_cast<bde::TTable *>(ds);
    if (bde::TableDriver *d = engine ? engine->Driver() : nullptr) {
        QList<int> at;
        for (const db::TField *f : std::as_const(stored))
            at << d->fieldIndex(f->FieldName());
        // If the driver does not know one of the columns, the scan through the dataset below is
        // used instead.
        if (!at.contains(-1)) {
            const qint64 n = d->recordCount();
            // Record numbers start at 1.
            for (qint64 r = 1; r <= n; ++r) {
                d->readRecord(r);
                for (int k = 0; k < at.size(); ++k) {
                    QString v = d->value(at[k]).toString();
                    // Trailing blanks do not count as lost text: "ABC  " still fits a width of 3.
                    while (!v.isEmpty() && v.back() == u' ')
                        v.chop(1);
                    if (v.size() > out[k].Width)
                        ++out[k].Count;
                }
            }
            out.removeIf([](const TCutValues &c) { return c.Count == 0; });
            return out;
        }
    }
    // Keeps the views from following the scan; the bookmark takes the dataset back to its record
    // afterwards.
    ds->DisableControls();
    db::TBookmark mark = ds->GetBookmark();
    try {
        for (ds->First(); !ds->Eof(); ds->Next())
            for (int k = 0; k < stored.size(); ++k) {
                QString v = stored[k]->AsString();
                while (!v.isEmpty() && v.back() == u' ')
                    v.chop(1);
                if (v.size() > out[k].Width)
                    ++out[k].Count;
            }
    } catch (...) {
        ds->EnableControls();
        throw;
    }
    if (!mark.isEmpty()) {
        // Failing to return to the record is ignored, so the counts are still delivered and the
        // controls come back on.
        try {
            ds->GotoBookmark(mark);
        } catch (...) {
        }
        ds->FreeBookmark(mark);
    }
    ds->EnableControls();
    out.removeIf([](const TCutValues &c) { return c.Count == 0; });
    return out;
}

// Empty when nothing would be cut, so there is nothing to ask.
QString TStructureEdit::CutValuesQuestion(TwexTable *aTable) const
{
    const QList<TCutValues> cut = CountCutValues(aTable);
    if (cut.isEmpty())
        return QString();
    qint64 total = 0;
    QStringList parts;
    for (const TCutValues &c : cut) {
        // Counts values, not records: a record cut in two columns adds 2. A part reads like "NAME
        // (20): 3".
        total += c.Count;
        parts << u"%1 (%2): %3"_qs.arg(c.Name).arg(c.Width).arg(c.Count);
    }
    return rtl::Format(LangText(1740), total, parts.join(u", "_qs));
}

QString TStructureEdit::ChooseType(int i, const QString &text)
{
    TDBField *f = fFieldList[i];
    const db::TFieldType old = f->datatype;
    if (text == ::FieldTypeName(old))
        return QString();
    if (text == ::FieldTypeName(db::ftAutoInc)) {
        // Field i is not AutoInc itself, as the test above has returned in that case, so a match
        // is another field.
        for (int k = 0; k < fFieldList.Count(); ++k)
            if (fFieldList[k]->datatype == db::ftAutoInc)
                return u"Only one AutoInc field allowed!!"_qs;
        f->datatype = db::ftAutoInc;
        f->Width = 0;
    } else if (text == ::FieldTypeName(db::ftWideString)) {
        f->datatype = db::ftWideString;
    } else if (text == ::FieldTypeName(db::ftBoolean)) {
        f->datatype = db::ftBoolean;
        f->Width = 0;
        // dBase logical columns carry no index here; ChooseIndex keeps the same rule when the
        // index is chosen later.
        if (isDBase() && f->IsIndex) {
            f->IsIndex = false;
            IsIndexDefsChanged = true;
        }
    } else {
        f->datatype = db::ftString;
    }
    if (f->datatype != old)
        IsStructureChanged = true;
    return QString();
}

QString TStructureEdit::ChooseIndex(int i, bool indexed)
{
    TDBField *f = fFieldList[i];
    if (indexed && f->Width > 100)
        return rtl::Format(LangText(446), QString::number(f->Width));
    // Refused without a message: the field simply stays unindexed.
    if (indexed && f->datatype == db::ftBoolean && isDBase())
        return QString();
    if (indexed != f->IsIndex)
        IsIndexDefsChanged = true;
    f->IsIndex = indexed;
    // A primary key needs its index, so losing the index ends the key as well.
    if (!indexed)
        f->IsPKey = false;
    return QString();
}

// Keeps at most one primary key, by clearing the mark on the other fields. Setting it also sets
// IsIndex; removing it leaves the index in place.
void TStructureEdit::TogglePKey(int i)
{
    if (i < 0 || i >= fFieldList.Count())
        return;
    TDBField *f = fFieldList[i];
    f->IsPKey = !f->IsPKey;
    if (f->IsPKey)
        f->IsIndex = true;
    for (int k = 0; k < fFieldList.Count(); ++k)
        if (k != i)
            fFieldList[k]->IsPKey = false;
    IsIndexDefsChanged = true;
}

// An empty oldName marks the column as new. Its text type is the one FieldTypeChoices offers:
// ftString for dBase, ftWideString for Access.
std::unique_ptr<TDBField> TStructureEdit::NewField() const
{
    auto f = std::make_unique<TDBField>();
    f->Width = 1;
    f->datatype = isDBase() ? db::ftString : db::ftWideString;
    return f;
}

void TStructureEdit::AddField()
{
    fFieldList.Add(NewField());
    IsStructureChanged = true;
}

void TStructureEdit::InsertField(int i)
{
    fFieldList.Insert(i, NewField());
    IsStructureChanged = true;
}

void TStructureEdit::DeleteField(int i)
{
    if (i < 0 || i >= fFieldList.Count())
        return;
    IsStructureChanged = true;
    // The last remaining field is emptied instead of removed, so deleting does not leave the list
    // without a row.
    if (fFieldList.Count() == 1) {
        TDBField *f = fFieldList[0];
        f->Name.clear();
        f->Width = 1;
        f->IsIndex = false;
        return;
    }
    fFieldList.Delete(i);
}

void TStructureEdit::MoveField(int from, int to)
{
    if (from == to || from < 0 || to < 0 || from >= fFieldList.Count() || to >= fFieldList.Count())
        return;
    // The two fields change places and those between stay: moving 0 to 2 in A, B, C gives C, B, A.
    fFieldList.Exchange(from, to);
    IsStructureChanged = true;
}

// Text for grid columns 1 to 4; other columns, such as 0, give an empty string.
QString FieldCellText(const TDBField &f, int col)
{
    switch (col) {
    case 1:
        return f.Name;
    case 2:
        return ::FieldTypeName(f.datatype);
    case 3:
        return QString::number(f.Width);
    case 4:
        return f.IsIndex ? LangText(194) : LangText(195);
    default:
        return QString();
    }
}

namespace
{
TRestructureStepHook &stepHook()
{
    // A local static is built on first use, so the hook exists however early it is asked for.
    static TRestructureStepHook hook;
    return hook;
}
} // namespace

// Replaces the hook set before; an empty one turns the reports off.
void SetRestructureStepHook(const TRestructureStepHook &hook)
{
    stepHook() = hook;
}

void RestructureStep(const QString &step)
{
    // Without a hook the step passes unreported.
    if (stepHook())
        stepHook()(step);
}
