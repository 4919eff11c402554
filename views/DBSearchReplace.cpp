/*
 * Searches one field of a data set record by record and replaces what it finds, reporting through
 * callbacks. FindNext moves the data set to the next match, or back to where it began. Replace
 * works on the record FindNext left current, with the text from NewText, and then searches on.
 * ReplaceAll repeats Replace until nothing is found or fReplaceAll is cleared, and lends visited_
 * a list of the records dealt with, so that Matches passes over them.
 */
#include "views/DBSearchReplace.h"

#include "platform/gui/ScreenCursor.h"
#include "platform/rtl/Exceptions.h"

using namespace db;

namespace
{

// QString's case-insensitive search folds each UTF-16 unit by itself. Texts of the Latin-1
// range are folded here through a table, which a search over many records feels; any other
// text goes to QString.
struct Latin1Fold {
    // Entries need 16 bits because folding can leave Latin-1: U+00B5 folds to U+03BC.
    char16_t map[256];
    Latin1Fold()
    {
        for (int c = 0; c < 256; ++c)
            map[c] = QChar(char16_t(c)).toCaseFolded().unicode();
    }
};

// Folds the sought text once, then compares through the table. Looking for "aB" in "xAb", position
// 0 fails on its first character and position 1 matches both. An empty or overlong text, or a
// character from 256 up, which would index past the table, goes to QString.
bool ContainsIgnoringCase(QStringView text, QStringView find)
{
    static const Latin1Fold fold;
    const qsizetype n = find.size(), m = text.size();
    constexpr qsizetype kMaxFind = 128;
    if (n == 0 || n > kMaxFind)
        return text.contains(find, Qt::CaseInsensitive);
    char16_t folded[kMaxFind];
    for (qsizetype j = 0; j < n; ++j) {
        const char16_t c = find[j].unicode();
        if (c >= 256)
            return text.contains(find, Qt::CaseInsensitive);
        folded[j] = fold.map[c];
    }
    const char16_t *t = text.utf16();
    for (qsizetype i = 0; i < m; ++i)
        if (t[i] >= 256)
            return text.contains(find, Qt::CaseInsensitive);
    for (qsizetype i = 0; i + n <= m; ++i) {
        if (fold.map[t[i]] != folded[0])
            continue;
        qsizetype j = 1;
        while (j < n && fold.map[t[i + j]] == folded[j])
            ++j;
        if (j == n)
            return true;
    }
    return false;
}

} // namespace

void TDBSearchReplaceRec::SetFieldIndex(int v)
{
    fFieldIndex = v;
    if (OnChangeField)
        OnChangeField(this);
}

// The index is checked at each use, not when it is set, so one that does not fit the present data
// set gives null here.
TField *TDBSearchReplaceRec::GetSearchField() const
{
    try {
        TDataSet *ds = fDatasource ? fDatasource->DataSet() : nullptr;
        if (!ds || fFieldIndex < 0 || fFieldIndex >= ds->FieldCount())
            return nullptr;
        return ds->Fields()[fFieldIndex];
    } catch (...) {
        return nullptr;
    }
}

QString TDBSearchReplaceRec::FieldText() const
{
    try {
        TField *f = GetSearchField();
        return f ? f->DisplayText() : QString();
    } catch (const std::exception &e) {
        return rtl::ExceptionMessage(e);
    }
}

bool TDBSearchReplaceRec::Visited(TDataSet *ds) const
{
    if (!visited_)
        return false;
    // Records equal byte for byte share what tells them: each is told by its own bookmark.
    const TBookmark here = ds->GetBookmark();
    const auto [from, to] = visited_->equal_range(ds->BookmarkIdentity(here));
    for (auto it = from; it != to; ++it)
        if (it->second == here || ds->CompareBookmarks(here, it->second) == 0)
            return true;
    return false;
}

// Passing over visited records lets ReplaceAll end even when the new text contains the sought one,
// such as "a" replaced by "aa".
bool TDBSearchReplaceRec::Matches(TDataSet *ds, TField *field) const
{
    if (Visited(ds))
        return false;
    const QString text = field->Text();
    const Qt::CaseSensitivity cs = fCaseCheck ? Qt::CaseSensitive : Qt::CaseInsensitive;
    if (fWholeField)
        return QString::compare(fFindText, text, cs) == 0;
    return fCaseCheck ? text.contains(fFindText) : ContainsIgnoringCase(text, fFindText);
}

// fFirst and examineCurrent_ both have the current record tested before any step; with fFirst a
// search in direction sdirAll also goes to the first record. If nothing is found, OnNotFound may
// ask to continue, and the search wraps to the other end. Controls stay disabled through all this,
// including OnNotFound, and are enabled again before OnFound.
bool TDBSearchReplaceRec::FindNext()
{
    wex::gui::ScopedCursor wait;
    fFound = false;
    if (fFindText.isEmpty()) {
        examineCurrent_ = false;
        return false;
    }
    if (OnFindNext)
        OnFindNext(this);
    TDataSet *ds = fDatasource ? fDatasource->DataSet() : nullptr;
    TField *field = GetSearchField();
    if (!ds || !field || !ds->Active()) {
        examineCurrent_ = false;
        fReplaceFindNext = false;
        return false;
    }
    const bool back = fSearchDir == sdirBack;
    TBookmark start = ds->GetBookmark();
    ds->DisableControls();
    try {
        if (fFirst && fSearchDir == sdirAll && !examineCurrent_)
            ds->First();
        for (;;) {
            while (back ? !ds->Bof() || fFirst || examineCurrent_ : !ds->Eof() || fFirst || examineCurrent_) {
                if (ds->IsEmpty())
                    break;
                if (fFirst || examineCurrent_) {
                    fFirst = false;
                    examineCurrent_ = false;
                } else {
                    if (back)
                        ds->Prior();
                    else
                        ds->Next();
                    // Reaching the end here means the step found no further record, so the current
                    // one is not tested twice.
                    if (back ? ds->Bof() : ds->Eof())
                        break;
                }
                if (Matches(ds, field)) {
                    fFound = true;
                    break;
                }
            }
            if (fFound || !OnNotFound)
                break;
            bool cont = false;
            OnNotFound(this, cont);
            if (cont) {
                if (back)
                    ds->Last();
                else
                    ds->First();
            }
            fFirst = cont;
            if (!cont)
                break;
        }
        if (!fFound)
            ds->GotoBookmark(start);
    } catch (...) {
        ds->EnableControls();
        examineCurrent_ = false;
        fReplaceFindNext = false;
        throw;
    }
    ds->EnableControls();
    examineCurrent_ = false;
    fReplaceFindNext = false;
    if (fFound && OnFound)
        OnFound(this);
    return fFound;
}

// Replacing "aa" by "a" in "aaa" gives "aa": one match at 0, then the remaining "a" is copied.
QString TDBSearchReplaceRec::NewText() const
{
    if (fWholeField)
        return fReplaceText;
    TField *field = GetSearchField();
    const QString text = field ? field->Text() : QString();
    const Qt::CaseSensitivity cs = fCaseCheck ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // An empty search text would be found at the same position forever, as from would not advance.
    if (fFindText.isEmpty())
        return text;
    // Left to right, going on after each replacement: replaced text is not searched again.
    QString result;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(fFindText, from, cs);
        if (at < 0)
            break;
        result += text.mid(from, at - from) + fReplaceText;
        from = at + fFindText.size();
    }
    return result + text.mid(from);
}

// Without a found record it searches first and gives up if that fails. BeforeReplace can refuse
// the change, and the search still goes on. The edit is posted here only during ReplaceAll.
void TDBSearchReplaceRec::Replace()
{
    if (!fFound) {
        FindNext();
        if (!fFound)
            return;
    }
    TDataSet *ds = fDatasource->DataSet();
    TField *field = GetSearchField();
    bool canReplace = true;
    const QString replacement = NewText();
    if (BeforeReplace)
        BeforeReplace(this, field->Text(), replacement, canReplace);
    TBookmark next;
    bool hasNext = false;
    if (visited_) {
        // The record may move in the order when its value changes; the search goes on from
        // the record that followed it.
        const TBookmark here = ds->GetBookmark();
        visited_->emplace(ds->BookmarkIdentity(here), here);
        if (canReplace) {
            ds->DisableControls();
            try {
                if (fSearchDir == sdirBack)
                    ds->Prior();
                else
                    ds->Next();
                // In a data set ordered by name, changing "Ann" to "Zoe" may send the record to
                // the end; going on from there would skip those between, so the neighbour is noted
                // before the edit.
                hasNext = !(fSearchDir == sdirBack ? ds->Bof() : ds->Eof()) &&
                          ds->CompareBookmarks(ds->GetBookmark(), here) != 0;
                if (hasNext)
                    next = ds->GetBookmark();
                ds->GotoBookmark(here);
            } catch (...) {
                ds->EnableControls();
                throw;
            }
            ds->EnableControls();
        }
    }
    if (canReplace) {
        ds->Edit();
        field->SetText(replacement);
        if (visited_) {
            ds->CheckBrowseMode();
            // a record told by what it holds is another one to its bookmark once replaced
            const TBookmark written = ds->GetBookmark();
            if (TBookmark identity = ds->BookmarkIdentity(written); identity != written)
                visited_->emplace(std::move(identity), written);
            if (hasNext) {
                ds->GotoBookmark(next);
                examineCurrent_ = true;
            }
        }
    }
    fReplaceFindNext = true;
    FindNext();
}

// Replace ends with a search, so fFound tells whether another round is due. visited_ points to a
// local list and must be reset on both ways out, or later searches would use a dead object.
void TDBSearchReplaceRec::ReplaceAll()
{
    fReplaceAll = true;
    std::multimap<TBookmark, TBookmark> visited;
    visited_ = &visited;
    try {
        do {
            Replace();
        } while (fFound && fReplaceAll);
    } catch (...) {
        visited_ = nullptr;
        examineCurrent_ = false;
        fReplaceAll = false;
        throw;
    }
    visited_ = nullptr;
    examineCurrent_ = false;
    // only while it runs: a later single replacement is not part of it
    fReplaceAll = false;
}
