// The writers of TDBImpRecord: through the dataset interface (dBase and Paradox targets) and
// through prepared statements (SQL-based targets).
#include "impexp/Dbimpexp.h"

#include "core/db/wexDBConnect.h"
#include "core/db/wexQuery.h"
#include "core/db/wexTable.h"
#include "core/ui/Language.h"
#include "core/ui/Msgdlg.h"
#include "platform/ado/AdoErrors.h"
#include "platform/ado/ConnectionString.h"
#include "platform/bde/BDEDataSet.h"
#include "platform/bde/EngineError.h"
#include "platform/bde/Table.h"
#include "platform/rtl/SysUtils.h"

#include <QDateTime>
#include <QMessageBox>

namespace
{
// An engine error asked back with "go on" is retried at most this often.
constexpr int kMaxRetries = 3;

// A string field that reports no size stays out of the length checks, so its values are neither
// asked about nor cut.
bool isTextField(const db::TField *f)
{
    return db::IsStringType(f->DataType()) && f->Size() > 0;
}

// The option name goes second: an unset option such as UpdateRevField or TimeStampField is empty
// and must match no field. Swapping the arguments would lose that guard.
bool sameName(const QString &a, const QString &b)
{
    return !b.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}

// A text into a field. An ISO date (yyyy-mm-dd) goes into a date field as a date: it means the
// same in every locale, and it spares the date parser, which asks the time zone every time.
void assignText(db::TField *f, const QString &v)
{
    const db::TFieldType t = f->DataType();
    // The size test comes before the two character tests, so v[4] and v[7] are read only from a
    // text of ten characters.
    if ((t == db::ftDate || t == db::ftDateTime || t == db::ftTimeStamp) && v.size() == 10 && v[4] == u'-' &&
        v[7] == u'-') {
        bool ok1 = false, ok2 = false, ok3 = false;
        // For "2024-03-09" the pieces are 2024, 03 and 09. "2024-02-30" has the right shape too,
        // but makes an invalid QDate and falls through to SetAsString, which then decides about
        // it.
        const QDate d(QStringView(v).left(4).toInt(&ok1), QStringView(v).mid(5, 2).toInt(&ok2),
                      QStringView(v).mid(8, 2).toInt(&ok3));
        if (ok1 && ok2 && ok3 && d.isValid()) {
            f->SetValue(db::Variant(d));
            return;
        }
    }
    f->SetAsString(v);
}

// Whether a record written or removed may move others (Paradox numbers are places in key order).
bool numbersMove(const db::TDataSet *D)
{
    // A dataset of another kind makes the cast null and the answer false, so the callers keep
    // their key map.
    auto *b = dynamic_cast<const bde::TBDEDataSet *>(D);
    return b && b->RecordNumbering() == bde::rnParadox;
}

// Runs mostly inside catch handlers, so it swallows its own failure: an exception from Cancel must
// not replace the error being reported. In browse state it does nothing.
void cancelEdit(db::TDataSet *D)
{
    try {
        if (D && (D->State() == db::dsEdit || D->State() == db::dsInsert))
            D->Cancel();
    } catch (...) {
    }
}

} // namespace

// Sorts the failures of an assignment. Engine errors pass unchanged, so that the writers can treat
// them as engine errors; other standard exceptions become BadValue with the field and the text,
// which the writers hand to BadValueAnswer.
void TDBImpRecord::AssignValue(db::TField *f, const QString &v) const
{
    try {
        assignText(f, v);
    } catch (const EDBEngineError &) {
        throw;
    } catch (const std::exception &) {
        throw BadValue{f->FieldName(), v};
    }
}

int TDBImpRecord::BadValueAnswer(const QString &field, const QString &value)
{
    // asked once for the record, in the program's own words; the record is not written
    const QString msg = rtl::Format(LangText(1745), value, field);
    // Without a handler the answer is ieBadValue itself. From a handler, "skip", "failed" and 0
    // all come back as ieRecordFailed, because nothing was written; other codes reach the caller
    // unchanged.
    const int ans = errorproc ? errorproc(ieBadValue, msg, EimpRec) : ieBadValue;
    return ans == ieSkipRecord || ans == ieRecordFailed || ans == 0 ? ieRecordFailed : ans;
}

// Gives null when the table is closed or the index is outside its fields. SetSQLParams then leaves
// out its type check and passes the text on.
db::TField *TDBImpRecord::TargetTableField(int i) const
{
    db::TDataSet *d = fTargetTable ? fTargetTable->Dataset() : nullptr;
    return d && d->Active() && i >= 0 && i < d->FieldCount() ? d->Fields()[i] : nullptr;
}

// The find query wins over the table: once it exists, the navigational writers edit, append to and
// delete from its result set.
db::TDataSet *TDBImpRecord::WriteDataset() const
{
    if (SQLFindQuery)
        return SQLFindQuery->Dataset();
    return fTargetTable ? fTargetTable->Dataset() : nullptr;
}

// The message carries the three parts separated by semicolons, for example "NAME;20;27" for 27
// characters in a field of 20. The writers take 0 and ieSkipRecord as leave to cut the value; with
// no handler the answer is ieValueTooLong, which stops the record.
int TDBImpRecord::TooLongAnswer(const QString &fieldName, int size, int length)
{
    const QString msg = rtl::Format(QStringLiteral("%s;%d;%d"), fieldName, size, length);
    return errorproc ? errorproc(ieValueTooLong, msg, EimpRec) : ieValueTooLong;
}

int TDBImpRecord::EngineErrorAnswer(const std::exception &e, TErrorTypes type)
{
    if (auto *be = dynamic_cast<const EDBEngineError *>(&e)) {
        // An engine error without a code is passed on as -1, since 0 is read by the writers as "go
        // on".
        const int code = be->errorCode() != 0 ? be->errorCode() : -1;
        return errorproc ? errorproc(code, be->message(), type) : code;
    }
    // a value the field cannot take (a text for a number field) is an error of the record
    const QString msg = QString::fromUtf8(e.what());
    return errorproc ? errorproc(ieRecordFailed, msg, type) : ieRecordFailed;
}

// ---------------------------------------------------------------- navigational writers

TDBImpRecord::SourceValue TDBImpRecord::ValueOf(bool fromText, int from) const
{
    if (fromText) {
        if (from < 0 || from >= fValues.size())
            throw BadColumn{from};
        // A text column has neither a null flag nor a declared size. The writers therefore test
        // fromText beside isNull and size instead of relying on these two placeholders.
        return {fValues[from], false, 0};
    }
    db::TDataSet *Src = fSourceTable ? fSourceTable->Dataset() : nullptr;
    if (!Src || from < 0 || from >= Src->FieldCount())
        throw BadColumn{from};
    const db::TField *S = Src->Fields()[from];
    return {S->AsString(), S->IsNull(), S->Size()};
}

// True means the field has been filled here and AddCommon must not put a mapped value over it.
// With an empty Revision the revision field is treated like an ordinary mapped field, unless it is
// also the time stamp field.
bool TDBImpRecord::AssignAddSpecial(db::TField *f) const
{
    if (!Revision.isEmpty() && sameName(f->FieldName(), AddRevField)) {
        f->SetAsString(Revision);
        return true;
    }
    if (sameName(f->FieldName(), TimeStampField)) {
        f->SetAsDateTime(QDateTime::currentDateTime());
        return true;
    }
    return false;
}

// Writes the mapped values into the record found before. It returns ieSkipRecord when no mapped
// value differs, -1 when a needed object is absent, and otherwise the outcome of the post or the
// answer to an error.
int TDBImpRecord::UpdateCommon(bool fromText)
{
    db::TDataSet *D = WriteDataset();
    if (!D || !fimpRecord || (!fromText && !fSourceTable))
        return -1;
    // The bulk path gets the first chance; when it takes the record, its result is final and
    // nothing below runs.
    if (int result = 0; BulkUpdate(fromText, result))
        return result;
    try {
        // Done once, ahead of the retry loop: each later attempt edits the record that is already
        // current.
        PlaceFoundRecord();
    } catch (const std::exception &e) {
        const int ans = EngineErrorAnswer(e, ETable);
        return ans == 0 ? ieRecordFailed : ans;
    }
    const int k = SearchField();
    const bool keyed = k >= 0 && k < D->FieldCount();
    // The key's text is kept before any edit, to tell after the assignments whether this update
    // changes the key.
    const QString keyBefore = keyed ? D->Fields()[k]->AsString() : QString();
    // Each round assigns all fields again, because cancelEdit has thrown away what the failed
    // round had set.
    for (int attempt = 0;; ++attempt) {
        int result = 0;
        bool modified = false;
        bool stopped = false;
        try {
            // A map shorter than the field list leaves the remaining fields alone; a longer one is
            // read only as far as there are fields.
            const int nf = std::min<int>(D->FieldCount(), int(fimpRecord->MapList.size()));
            for (int i = 0; i < nf; ++i) {
                db::TField *f = D->Fields()[i];
                const QString &name = f->FieldName();
                // These two are set after the loop and only if something else changed. Counting
                // them as differences would post each record just for its new time stamp.
                if (sameName(name, UpdateRevField) || sameName(name, TimeStampField))
                    continue;
                const int from = fimpRecord->MapList[size_t(i)]->impFromfield;
                if (from == -1)
                    continue;
                const SourceValue sv = ValueOf(fromText, from);
                // a table source's value is compared and written without blanks around it
                const QString v = fromText ? sv.text : rtl::Trim(sv.text);
                // The comparison is made on texts, so a value that reads the same does not count
                // as a change and is not assigned.
                if (f->AsString() == v)
                    continue;
                const bool empty = v.isEmpty() || sv.isNull;
                if (empty && IgnoreNullValues)
                    continue;
                // Edit mode starts at the first difference. A record without one never leaves
                // browse state, and later fields find the edit already open.
                if (D->State() == db::dsBrowse)
                    D->Edit();
                // For a table source the question comes only if the source field is declared wider
                // than the target. With a target of 20 and a source of 30, a value of 25
                // characters is asked about and cut to 20 on "go on"; one of 18 is written as it
                // is.
                const bool tooLong = isTextField(f) && v.size() > f->Size() && (fromText || f->Size() < sv.size);
                result = tooLong ? TooLongAnswer(name, f->Size(), int(v.size())) : 0;
                if (result == 0 || result == ieSkipRecord) {
                    // Only a real null clears the field when the source is a table; a source text
                    // of nothing but blanks was trimmed and is written as an empty text. From a
                    // text source, empty always means clear.
                    if (empty && (fromText || sv.isNull))
                        f->Clear();
                    else
                        AssignValue(f, tooLong ? v.left(f->Size()) : v);
                    modified = true;
                    result = 0;
                } else if (result == ieValueTooLong) {
                    stopped = true;
                    break;
                }
            }
            if (stopped) {
                // a stopped record is not half written
                cancelEdit(D);
                return ieValueTooLong;
            }
            if (!modified) {
                cancelEdit(D);
                return ieSkipRecord;
            }
            if (db::TField *r = D->FindField(UpdateRevField); r && !UpdateRevField.isEmpty())
                r->SetAsString(Revision);
            if (db::TField *t = D->FindField(TimeStampField); t && !TimeStampField.isEmpty())
                t->SetAsDateTime(QDateTime::currentDateTime());
            const bool keyChanged = keyed && D->Fields()[k]->AsString() != keyBefore;
            // The number is read before Post, since a changed key can give the record another
            // place. Without an active buffer 0 is passed on.
            const db::TRecordBuffer *at = D->ActiveBuffer();
            const qint64 recNo = at ? at->recNo : 0;
            D->Post();
            NoteUnsaved(false, recNo);
            // A new key under moving numbers shifts other records as well, so single entries
            // cannot be mended: the whole map is dropped and marked as not built.
            if (fKeyMapBuilt && keyChanged && numbersMove(D)) {
                fKeyMapBuilt = false;
                fKeyMap.clear();
            }
            return result;
        } catch (const BadColumn &b) {
            cancelEdit(D);
            return CallErrorProc(EList, ieBadColumn, QString::number(b.column));
        } catch (const BadValue &b) {
            cancelEdit(D);
            return BadValueAnswer(b.field, b.value);
        } catch (const EOleException &e) {
            cancelEdit(D);
            QString key;
            // The edit was cancelled first, so the "field=value" text added after "&&" names the
            // stored key and not the one that was about to be written.
            if (SearchField() >= 0 && SearchField() < D->FieldCount())
                key = D->Fields()[SearchField()]->FieldName() + u'=' + D->Fields()[SearchField()]->AsString();
            // The first entry of the provider's error list is preferred; the exception's own code
            // serves only when that list is empty.
            const int code = e.AllErrors().isEmpty() ? e.ErrorCode() : e.AllErrors().first().Number;
            const int ans = errorproc ? errorproc(code, e.Message() + QStringLiteral("&&") + key, EADODB) : -1;
            return ans == 0 ? ieRecordFailed : ans;
        } catch (const std::exception &e) {
            cancelEdit(D);
            NoteLost(e, false);
            // only the engine may succeed on a second attempt; a line is asked about once, and
            // its "go on" stands for the attempts after it (a full disk fails each of them)
            const bool again = attempt < kMaxRetries && dynamic_cast<const EDBEngineError *>(&e);
            const int ans = attempt == 0 ? EngineErrorAnswer(e, ETable) : 0;
            if (ans == 0 && again)
                continue;
            return ans == 0 ? ieRecordFailed : ans;
        }
    }
}

// Appends one record and returns 0 once it is posted. A failure before that cancels the append, so
// no partly filled record stays open in the dataset.
int TDBImpRecord::AddCommon(bool fromText)
{
    db::TDataSet *D = WriteDataset();
    if (!D || !fimpRecord || (!fromText && !fSourceTable))
        return -1;
    int result = 0;
    if (BulkAdd(fromText, result))
        return result;
    try {
        // Bulk writes still under way are finished before the single append. The call stands
        // inside the try, so its failure is reported like one of the append itself.
        FinishBulkWrites();
        D->Append();
        const int nf = std::min<int>(D->FieldCount(), int(fimpRecord->MapList.size()));
        // The loop covers all fields and not just the mapped ones, because the revision and time
        // stamp fields may lie beyond the end of the map.
        for (int i = 0; i < D->FieldCount(); ++i) {
            db::TField *f = D->Fields()[i];
            if (AssignAddSpecial(f) || i >= nf)
                continue;
            const int from = fimpRecord->MapList[size_t(i)]->impFromfield;
            if (from == -1)
                continue;
            const SourceValue sv = ValueOf(fromText, from);
            const bool tooLong =
                isTextField(f) && sv.text.size() > f->Size() && (fromText || f->Size() < sv.size);
            if (tooLong)
                result = TooLongAnswer(f->FieldName(), f->Size(), int(sv.text.size()));
            // Only 0 and ieSkipRecord let the value be cut; any other answer ends the record here
            // and goes back to the caller.
            if (result != 0 && result != ieSkipRecord) {
                // a stopped record is dropped, not posted half written
                cancelEdit(D);
                return result;
            }
            // an empty text is no value; a table source's null leaves the field as it is
            if (fromText && sv.text.isEmpty())
                f->Clear();
            else if (!sv.isNull)
                AssignValue(f, tooLong ? sv.text.left(f->Size()) : sv.text);
            // The answer belonged to this field alone. Left standing, it would be taken for the
            // answer to the next field, which sets result only when its own value is too long.
            result = 0;
        }
        D->Post();
        // Comes after Post, so the key of a record that failed to post is not noted.
        NoteWrittenKey();
        if (auto *t = dynamic_cast<bde::TTable *>(D); t && t->Driver())
            NoteUnsaved(true, t->Driver()->recordCount());
        return 0;
    } catch (const BadColumn &b) {
        cancelEdit(D);
        return CallErrorProc(EList, ieBadColumn, QString::number(b.column));
    } catch (const BadValue &b) {
        cancelEdit(D);
        return BadValueAnswer(b.field, b.value);
    } catch (const std::exception &e) {
        cancelEdit(D);
        NoteLost(e, false);
        // An append is not repeated, unlike an update: "go on" counts the record as failed, and
        // every other answer becomes -1.
        const int ans = EngineErrorAnswer(e, ETable);
        return ans == 0 ? ieRecordFailed : -1;
    }
}

int TDBImpRecord::UpdateTableFromText()
{
    return UpdateCommon(true);
}

int TDBImpRecord::UpdateTableFromSourceTable()
{
    return UpdateCommon(false);
}

int TDBImpRecord::AddToTableFromText()
{
    return AddCommon(true);
}

int TDBImpRecord::AddToTableFromSourceTable()
{
    return AddCommon(false);
}

// Deletes the record found before and returns 0. On an error, the handler's 0 makes it a failed
// record; any other answer, or no handler, gives -1.
int TDBImpRecord::DeleteFromTable()
{
    db::TDataSet *D = WriteDataset();
    if (!D)
        return -1;
    try {
        PlaceFoundRecord();
        QString key;
        // The key has to be read before Delete, as afterwards the dataset no longer stands on this
        // record. It is normalized so that the removal from the map looks for the same form.
        if (fKeyMapBuilt && SearchField() >= 0 && SearchField() < D->FieldCount())
            key = NormalizedKey(D->Fields()[SearchField()], D->Fields()[SearchField()]->AsString());
        D->Delete();
        if (fKeyMapBuilt)
            fKeyMap.remove(key);
        // a batch keeps the numbers until it ends; the map is read again then
        if (fKeyMapBuilt && numbersMove(D)) {
            if (BulkBatchOpen()) {
                fKeyMapAcrossDeletes = true;
            } else {
                fKeyMapBuilt = false;
                fKeyMap.clear();
            }
        }
        return 0;
    } catch (const EDBEngineError &e) {
        cancelEdit(D);
        const int ans = errorproc ? errorproc(e.errorCode(), e.message(), ETable) : -1;
        return ans == 0 ? ieRecordFailed : -1;
    } catch (const std::exception &e) {
        cancelEdit(D);
        const int ans = errorproc ? errorproc(ieUnknownDBError, QString::fromUtf8(e.what()), ETable) : -1;
        return ans == 0 ? ieRecordFailed : -1;
    }
}

// ---------------------------------------------------------------- SQL writers

TwexQuery *TDBImpRecord::NewQuery()
{
    // Ownership passes to the caller; the SQL writers put the result straight into their query
    // members with reset. They check fTargetTable before calling, as it is used here without a
    // test.
    return new TwexQuery(nullptr, fTargetTable->DBConnection());
}

// Common end of the SQL writers when an exception arrives. With a handler, only the answer
// ieSQLError is returned as such and anything else, 0 included, becomes ieRecordFailed; without
// one the message is shown and ieSQLError returned.
int TDBImpRecord::SQLFailure(const std::exception &e)
{
    QString msg = QString::fromUtf8(e.what());
    // the engine says only "database or disk is full": the user is told which file could not
    // grow, as for a table file
    constexpr int kEngineFull = 13;
    const auto *ole = dynamic_cast<const EOleException *>(&e);
    const TwexDBConnection *c = fTargetTable ? fTargetTable->DBConnection() : nullptr;
    // Extended codes keep the basic code in their low byte, so 269 counts as well: 269 & 0xff is
    // 13.
    if (ole && (ole->NativeError() & 0xff) == kEngineFull && c) {
        const QString file = ado::ConnectionString::parse(c->ConnectString()).value(u"Data Source"_qs, c->ConnectString());
        msg = u"Write failure. The disk is full.\n"_qs + msg + u"\nFile: "_qs + file;
    }
    if (errorproc) {
        const int ans = errorproc(ieSQLError, msg, ESQLimp);
        // the record is not written: it counts as failed when the run goes on
        return ans == ieSQLError ? ieSQLError : ieRecordFailed;
    }
    InfoMessage(QString(), msg, mtError);
    return ieSQLError;
}

void TDBImpRecord::SetSQLParam(TwexQuery *q, int field, const QString &name, const db::Variant &value) const
{
    // the INSERT knows where each field's parameter is; null values go by name, as the engines
    // want them
    const int k = field < int(fInsertParams.size()) && q == SQLAddQuery.get() ? fInsertParams[size_t(field)] : -1;
    if (k >= 0 && !value.isNull())
        q->SetParam(k, value);
    else
        q->SetParamByName(name, value);
}

// Sets the parameters of one record for the INSERT or the UPDATE. A result other than 0 means that
// some parameters were not set, and the caller must not run the statement.
int TDBImpRecord::SetSQLParams(TwexQuery *q, bool fromText, bool isUpdate)
{
    db::TDataSet *Src = fSourceTable ? fSourceTable->Dataset() : nullptr;
    const QString &revField = isUpdate ? UpdateRevField : AddRevField;
    for (int i = 0; i < int(fTargetFields.size()); ++i) {
        const TargetField &tf = fTargetFields[size_t(i)];
        if (!Revision.isEmpty() && sameName(tf.name, revField)) {
            SetSQLParam(q, i, tf.name, db::Variant(Revision));
            continue;
        }
        if (sameName(tf.name, TimeStampField)) {
            SetSQLParam(q, i, tf.name, db::Variant(QDateTime::currentDateTime()));
            continue;
        }
        const int from = i < int(fimpRecord->MapList.size()) ? fimpRecord->MapList[size_t(i)]->impFromfield : -1;
        if (from == -1)
            continue;
        // The UPDATE lists only the columns that differ, so a mapped column that is unchanged has
        // no parameter to set.
        if (isUpdate && !q->ParamExists(FieldToParamName(tf.name)))
            continue;
        int result = 0;
        const bool stringType = db::IsStringType(tf.type);
        if (fromText) {
            if (from < 0 || from >= fValues.size())
                return CallErrorProc(EList, ieBadColumn, QString::number(from));
            const QString &v = fValues[from];
            if (stringType) {
                if (tf.size > 0 && v.size() > tf.size) {
                    result = TooLongAnswer(tf.name, tf.size, int(v.size()));
                    // cut to the column's size as the table writers do; with no value set
                    // the statement would take the previous record's
                    if (result == ieSkipRecord || result == 0)
                        SetSQLParam(q, i, tf.name, db::Variant(v.left(tf.size)));
                } else {
                    SetSQLParam(q, i, tf.name, db::Variant(v));
                }
            } else if (v.isEmpty() || (IgnoreNullValues && rtl::Trim(v).isEmpty())) {
                // an empty text is no number and no date: the column gets no value
                SetSQLParam(q, i, tf.name, db::Variant::Null());
            } else {
                // a text the column's type cannot take is refused here: the engine would keep
                // it as it is
                if (db::TField *f = TargetTableField(i)) {
                    try {
                        // Called only to see whether it throws. The converted value is dropped and
                        // the text itself is bound afterwards.
                        f->Coerce(db::Variant(v));
                    } catch (const std::exception &) {
                        return BadValueAnswer(tf.name, v);
                    }
                }
                SetSQLParam(q, i, tf.name, db::Variant(v));
            }
        } else {
            if (!Src || from < 0 || from >= Src->FieldCount())
                return CallErrorProc(EList, ieBadColumn, QString::number(from));
            db::TField *S = Src->Fields()[from];
            if (stringType) {
                const QString sv = S->AsString();
                if (tf.size > 0 && sv.size() > tf.size) {
                    result = TooLongAnswer(tf.name, tf.size, int(sv.size()));
                    if (result == ieSkipRecord || result == 0)
                        SetSQLParam(q, i, tf.name, db::Variant(sv.left(tf.size)));
                } else {
                    SetSQLParam(q, i, tf.name, S->IsNull() ? db::Variant::Null() : db::Variant(sv));
                }
            } else if (tf.type == db::ftBoolean) {
                if (S->IsNull())
                    SetSQLParam(q, i, tf.name, db::Variant::Null());
                else if (db::IsFloatType(S->DataType()))
                    SetSQLParam(q, i, tf.name, db::Variant(S->AsFloat() > 0));
                else
                    SetSQLParam(q, i, tf.name, db::Variant(S->AsBoolean()));
            } else {
                // The value goes over in its own type, without a detour through text.
                SetSQLParam(q, i, tf.name, S->Value());
            }
        }
        if (result != 0 && result != ieSkipRecord)
            return result;
    }
    return 0;
}

// Adds one record by a prepared INSERT that is kept between records. It returns what ExecSQL or
// the bulk path gives, the code of a refused value, or the answer of SQLFailure.
int TDBImpRecord::SQLAddCommon(bool fromText)
{
    if (!fTargetTable || !fimpRecord)
        return -1;
    try {
        // the columns that take part; the statement is made again only when they change
        const int n = int(fTargetFields.size());
        // A column takes part if the map feeds it, or if it is the time stamp or a revision column
        // with a Revision set. Setting or emptying Revision between records can therefore change
        // the layout.
        const auto takesPart = [&](int i) -> char {
            const TargetField &tf = fTargetFields[size_t(i)];
            const bool fed = i < int(fimpRecord->MapList.size()) && fimpRecord->MapList[size_t(i)]->impFromfield != -1;
            return fed || sameName(tf.name, TimeStampField) || (!Revision.isEmpty() && sameName(tf.name, AddRevField));
        };
        // Without a query yet, or with a different number of columns, the comparison is settled at
        // once and the statement is built.
        bool same = SQLAddQuery && int(fInsertColumns.size()) == n;
        for (int i = 0; same && i < n; ++i)
            same = fInsertColumns[size_t(i)] == takesPart(i);
        // the statement covers the columns of the current map; another layout gets its own
        if (!same) {
            std::vector<char> part(size_t(n), 0);
            for (int i = 0; i < n; ++i)
                part[size_t(i)] = takesPart(i);
            TwexDBConnection *c = fTargetTable->DBConnection();
            QStringList cols, params;
            fInsertParams.assign(fTargetFields.size(), -1);
            for (int i = 0; i < int(fTargetFields.size()); ++i)
                if (part[size_t(i)]) {
                    // The position is the count of columns listed so far, taken before this one is
                    // added. With fields A, B and C and B unmapped, fInsertParams becomes 0, -1,
                    // 1.
                    fInsertParams[size_t(i)] = int(cols.size());
                    cols << c->QuoteFieldName(fTargetFields[size_t(i)].name);
                    params << u':' + FieldToParamName(fTargetFields[size_t(i)].name);
                }
            SQLAddQuery.reset(NewQuery());
            SQLAddQuery->SQLAdd(QStringLiteral("INSERT INTO ") + c->QuoteTableName(fTargetTable->TableName()));
            SQLAddQuery->SQLAdd(u'(' + cols.join(QStringLiteral(", ")) + u')');
            SQLAddQuery->SQLAdd(QStringLiteral("Values(") + params.join(QStringLiteral(", ")) + u')');
            SQLAddQuery->PrePare();
            fInsertColumns = part;
            PrepareBulkInsert();
        }
        // In bulk mode SQLBulkAdd takes over the record; the parameters are not set here and the
        // statement is not run here.
        if (fBulkSql)
            return SQLBulkAdd(fromText);
        const int r = SetSQLParams(SQLAddQuery.get(), fromText, false);
        if (r != 0 && r != ieSkipRecord)
            return r;
        return SQLAddQuery->ExecSQL();
    } catch (const std::exception &e) {
        return SQLFailure(e);
    }
}

int TDBImpRecord::SQLAddToTableFromText()
{
    return SQLAddCommon(true);
}

int TDBImpRecord::SQLAddToTableFromSourceTable()
{
    return SQLAddCommon(false);
}

// Finds the row, compares it with the incoming values and updates only the columns that differ. It
// returns the number of rows written, ieSkipRecord if nothing differs, or ieNotFound if there is
// no such row.
int TDBImpRecord::SQLUpdateCommon(bool fromText)
{
    if (!fTargetTable || !fimpRecord || !SQLFindQuery)
        return -1;
    try {
        if (!FindRecordBySQL()) {
            // A false result has two meanings: with fFindError set the search itself failed,
            // otherwise the row simply does not exist.
            if (fFindError != 0)
                return SQLFailure(std::runtime_error(fFindErrorMsg.toStdString()));
            return ieNotFound;
        }
        TwexDBConnection *c = fTargetTable->DBConnection();
        db::TDataSet *found = SQLFindQuery->Dataset();
        db::TDataSet *Src = fSourceTable ? fSourceTable->Dataset() : nullptr;
        QStringList lines;
        lines << QStringLiteral("UPDATE ") + c->QuoteTableName(fTargetTable->TableName()) << QStringLiteral("SET");
        bool changed = false;
        int assigned = 0;
        // Only the first assignment goes without a leading comma, so the counter must be shared by
        // all calls for this statement.
        auto assign = [&](const QString &name) {
            lines << (assigned++ == 0 ? QString() : QStringLiteral(",")) + c->QuoteFieldName(name) +
                         QStringLiteral("= :") + FieldToParamName(name);
        };
        for (int i = 0; i < int(fTargetFields.size()); ++i) {
            const TargetField &tf = fTargetFields[size_t(i)];
            // The revision and time stamp columns join the statement without setting changed;
            // alone they do not cause an update.
            if (!Revision.isEmpty() && sameName(tf.name, UpdateRevField)) {
                assign(tf.name);
                continue;
            }
            if (sameName(tf.name, TimeStampField)) {
                assign(tf.name);
                continue;
            }
            const int from = i < int(fimpRecord->MapList.size()) ? fimpRecord->MapList[size_t(i)]->impFromfield : -1;
            if (from == -1)
                continue;
            db::TField *cur = found->FindField(tf.name);
            // A column absent from the found row compares as an empty text.
            const QString old = cur ? cur->AsString() : QString();
            bool diff = false;
            if (fromText) {
                if (from < 0 || from >= fValues.size())
                    return CallErrorProc(EList, ieBadColumn, QString::number(from));
                const QString &v = fValues[from];
                // Under IgnoreNullValues a blank incoming text never replaces what the row holds.
                diff = v != old && !(IgnoreNullValues && rtl::Trim(v).isEmpty());
                // an empty text for a column that holds no value changes nothing
                if (diff && v.isEmpty() && cur && cur->IsNull())
                    diff = false;
            } else {
                if (!Src || from < 0 || from >= Src->FieldCount())
                    return CallErrorProc(EList, ieBadColumn, QString::number(from));
                db::TField *S = Src->Fields()[from];
                const QString sv = S->AsString();
                diff = sv != old;
                if (IgnoreNullValues && (S->IsNull() || rtl::Trim(sv).isEmpty()))
                    diff = false;
            }
            if (diff) {
                assign(tf.name);
                changed = true;
            }
        }
        if (!changed)
            return ieSkipRecord;
        QString keyName;
        if (const TargetField *k = TargetFieldAt(SearchField()))
            keyName = k->name;
        lines << QStringLiteral("WHERE ") + c->QuoteFieldName(keyName) + QStringLiteral("= :SearchStr");
        const QString sql = lines.join(u'\n');
        if (!SQLUpdateQuery)
            SQLUpdateQuery.reset(NewQuery());
        // Records that change the same columns produce the same text and share the prepared
        // statement; another set of columns has it rebuilt and prepared anew.
        if (SQLUpdateQuery->SQLText() != sql) {
            SQLUpdateQuery->SQLClear();
            for (const QString &l : lines)
                SQLUpdateQuery->SQLAdd(l);
            SQLUpdateQuery->PrePare();
            if (!fromText) {
                // Types are declared right after preparing and only for parameters this statement
                // has, since the unchanged columns are not in it.
                for (const TargetField &tf : fTargetFields)
                    if (SQLUpdateQuery->ParamExists(FieldToParamName(tf.name)))
                        SQLUpdateQuery->SetParamDataType(FieldToParamName(tf.name), tf.type);
                if (const TargetField *k = TargetFieldAt(SearchField()))
                    SQLUpdateQuery->SetParamDataType(QStringLiteral("SearchStr"), k->type);
            }
        }
        db::Variant key(SearchStr());
        // A key that is not a string is taken from the found row, so it is bound in the column's
        // own type and not as the search text.
        if (const TargetField *k = TargetFieldAt(SearchField()); k && !db::IsStringType(k->type)) {
            if (db::TField *kf = found->FindField(k->name))
                key = kf->Value();
        }
        // The key has a parameter name of its own, so the key column can also stand in the SET
        // list with a different value.
        SQLUpdateQuery->SetParamByName(QStringLiteral("SearchStr"), key);
        const int r = SetSQLParams(SQLUpdateQuery.get(), fromText, true);
        if (r != 0 && r != ieSkipRecord)
            return r;
        const int rows = SQLUpdateQuery->ExecSQL();
        // The row can be gone between the search and the update; no row touched is then reported
        // as not found.
        return rows == 0 ? ieNotFound : rows;
    } catch (const std::exception &e) {
        return SQLFailure(e);
    }
}

int TDBImpRecord::SQLUpdateTableFromText()
{
    return SQLUpdateCommon(true);
}

int TDBImpRecord::SQLUpdateTableFromSourceTable()
{
    return SQLUpdateCommon(false);
}

// Deletes by key directly, without looking for the row first, and returns the number of rows; 0 is
// passed on as it is and not turned into ieNotFound.
int TDBImpRecord::SQLDeleteFromTable()
{
    if (!fTargetTable)
        return -1;
    try {
        TwexDBConnection *c = fTargetTable->DBConnection();
        QString keyName;
        db::TFieldType keyType = db::ftString;
        if (const TargetField *k = TargetFieldAt(SearchField())) {
            keyName = k->name;
            keyType = k->type;
        }
        // The statement depends on table and key column only, so it is prepared once and later
        // calls just bind another key.
        if (!SQLDeleteQuery) {
            SQLDeleteQuery.reset(NewQuery());
            SQLDeleteQuery->SQLAdd(QStringLiteral("DELETE FROM ") + c->QuoteTableName(fTargetTable->TableName()));
            SQLDeleteQuery->SQLAdd(QStringLiteral("Where %1=:%2").arg(c->QuoteFieldName(keyName),
                                                                      FieldToParamName(keyName)));
            SQLDeleteQuery->PrePare();
        }
        db::Variant key(SearchStr());
        // The conversion needs the field object of an open table. With the table closed, the
        // search text is bound unchanged.
        if (!db::IsStringType(keyType) && fTargetTable->Active()) {
            if (db::TField *kf = fTargetTable->Dataset()->FindField(keyName)) {
                try {
                    key = kf->Coerce(key);
                } catch (...) {
                    return 0; // no row can have such a key
                }
            }
        }
        // The key is the statement's only parameter, hence position 0.
        SQLDeleteQuery->SetParam(0, key);
        return SQLDeleteQuery->ExecSQL();
    } catch (const std::exception &e) {
        return SQLFailure(e);
    }
}
