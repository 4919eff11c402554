// Search and replace over one field of a data source's records. The search object outlives the
// dialog, so a search can be continued without it; its owner hears of it through hooks.
//
// Texts are compared and replaced in the field's own text value (its edit text), so a number
// or date with a display format is written back in a form the field reads again.
#pragma once

#include "platform/db/DataSource.h"

#include <QString>

#include <functional>
#include <map>
#include <set>

enum TDBSearchDirection { sdirAll, sdirForward, sdirBack };

class TDBSearchReplaceRec;
using TSearchNotifyEvent = std::function<void(TDBSearchReplaceRec *Sender)>;
using TNotFoundNotifyEvent = std::function<void(TDBSearchReplaceRec *Sender, bool &Continue)>;
using TBeforeReplaceEvent = std::function<void(TDBSearchReplaceRec *Sender, const QString &OldText,
                                               const QString &NewText, bool &CanReplace)>;

class TDBSearchReplaceRec
{
public:
    TDBSearchReplaceRec() = default;

    db::TDataSource *Datasource() const { return fDatasource; }
    void SetDatasource(db::TDataSource *v) { fDatasource = v; }
    QString FindText() const { return fFindText; }
    void SetFindText(const QString &v) { fFindText = v; }
    QString ReplaceText() const { return fReplaceText; }
    void SetReplaceText(const QString &v) { fReplaceText = v; }
    bool WholeField() const { return fWholeField; }
    void SetWholeField(bool v) { fWholeField = v; }
    bool CaseCheck() const { return fCaseCheck; }
    void SetCaseCheck(bool v) { fCaseCheck = v; }
    int FieldIndex() const { return fFieldIndex; }
    // Fires OnChangeField.
    void SetFieldIndex(int v);
    TDBSearchDirection SearchDir() const { return fSearchDir; }
    void SetSearchDir(TDBSearchDirection v) { fSearchDir = v; }
    bool First() const { return fFirst; }
    void SetFirst(bool v) { fFirst = v; }
    bool Found() const { return fFound; }
    void SetFound(bool v) { fFound = v; }
    bool ReplaceFindNext() const { return fReplaceFindNext; }
    bool ReplaceAllContinue() const { return fReplaceAll; }
    void SetReplaceAllContinue(bool v) { fReplaceAll = v; }
    // The searched field's display text in the current record, or the message of the error
    // raised while reading it.
    QString FieldText() const;

    TSearchNotifyEvent OnFindNext;
    TSearchNotifyEvent OnFound;
    TNotFoundNotifyEvent OnNotFound;
    TSearchNotifyEvent OnChangeField;
    TBeforeReplaceEvent BeforeReplace;

    bool FindNext();
    void Replace();
    void ReplaceAll();
    QString NewText() const;
    db::TField *GetSearchField() const;

private:
    bool Matches(db::TDataSet *ds, db::TField *field) const;
    // A record moved by its replacement is met again further on; replace-all passes it by.
    bool Visited(db::TDataSet *ds) const;

    db::TDataSource *fDatasource = nullptr;
    QString fFindText;
    QString fReplaceText;
    bool fWholeField = false;
    bool fCaseCheck = false;
    int fFieldIndex = -1;
    TDBSearchDirection fSearchDir = sdirAll;
    bool fFirst = true;
    bool fFound = false;
    bool fReplaceFindNext = false;
    bool fReplaceAll = false;
    // Replace-all: the records replaced so far (what tells each, and its bookmark), and whether
    // the next search examines the record it stands on (the one that followed the replaced
    // record in the order).
    std::multimap<db::TBookmark, db::TBookmark> *visited_ = nullptr;
    bool examineCurrent_ = false;
};
