#include "impexp/ImportForm.h"

#include "core/Wexutils.h"
#include "core/db/wexDBConnect.h"
#include "core/db/wexTable.h"
#include "core/ui/Language.h"
#include "core/ui/Msgdlg.h"
#include "platform/gui/KeyState.h"
#include "platform/gui/ModalRunner.h"
#include "platform/gui/ScreenCursor.h"
#include "platform/rtl/SysUtils.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

bool ShowImportTimes = false;

namespace
{
QLabel *label(QWidget *parent, const char *name, const QString &text = QString())
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

using WaitCursor = wex::gui::ScopedCursor;
} // namespace

TImportForm::TImportForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ImportForm"));
    setWindowTitle(QStringLiteral("Import"));
    auto *top = new QVBoxLayout(this);
    FromFileLabel = label(this, "FromFileLabel");
    ToFileLabel = label(this, "ToFileLabel");
    SearchLabel = label(this, "SearchLabel");
    for (QLabel *l : {FromFileLabel, ToFileLabel, SearchLabel}) {
        l->setMinimumWidth(390);
        top->addWidget(l);
    }
    auto *counts = new QGridLayout;
    TotalLabel = label(this, "TotalLabel", LangText(117));
    UpDateLabel = label(this, "UpDateLabel", LangText(116));
    ADDLabel = label(this, "ADDLabel", LangText(115));
    SkipLabel = label(this, "SkipLabel", LangText(118));
    DelLabel = label(this, "DelLabel", LangText(119));
    TotalNrLabel = label(this, "TotalNrLabel", QStringLiteral("0"));
    UpdateNrLabel = label(this, "UpdateNrLabel", QStringLiteral("0"));
    AddNrLabel = label(this, "AddNrLabel", QStringLiteral("0"));
    SkipNrLabel = label(this, "SkipNrLabel", QStringLiteral("0"));
    DeleteNrLabel = label(this, "DeleteNrLabel", QStringLiteral("0"));
    QLabel *caps[] = {TotalLabel, UpDateLabel, ADDLabel, SkipLabel, DelLabel};
    QLabel *nrs[] = {TotalNrLabel, UpdateNrLabel, AddNrLabel, SkipNrLabel, DeleteNrLabel};
    for (int i = 0; i < 5; ++i) {
        nrs[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        nrs[i]->setFrameShape(QFrame::StyledPanel);
        nrs[i]->setMinimumWidth(60);
        counts->addWidget(caps[i], 0, i, Qt::AlignHCenter);
        counts->addWidget(nrs[i], 1, i);
    }
    top->addLayout(counts);
    StartLabel = label(this, "StartLabel");
    SlutLabel = label(this, "SlutLabel");
    top->addWidget(StartLabel);
    top->addWidget(SlutLabel);
    StartLabel->setVisible(ShowImportTimes);
    SlutLabel->setVisible(ShowImportTimes);
    LogMemo = new QPlainTextEdit(this);
    LogMemo->setObjectName(QStringLiteral("LogMemo"));
    LogMemo->setReadOnly(true);
    LogMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    LogMemo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    LogMemo->setMinimumSize(414, 157);
    LogMemo->hide();
    top->addWidget(LogMemo, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    StartBtn = new QPushButton(LangText(37), this);
    StartBtn->setObjectName(QStringLiteral("StartBtn"));
    StartBtn->setDefault(true);
    CancelBtn = new QPushButton(LangText(223), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    buttons->addWidget(StartBtn);
    buttons->addWidget(CancelBtn);
    top->addLayout(buttons);
    connect(StartBtn, &QPushButton::clicked, this, &TImportForm::StartBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &TImportForm::CancelBtnClick);
    RestoreDialogPos(this, geometry_, DialogIniFile);
}

TImportForm::~TImportForm()
{
    SaveDialogPos(this, geometry_, DialogIniFile);
}

QString TImportForm::ShortText(QLabel *l, const QString &prefix, const QString &name) const
{
    const QFontMetrics fm(l->font());
    const int w = std::max(40, l->minimumWidth() - fm.horizontalAdvance(prefix));
    return prefix + ShortenPath(name, fm, w);
}

int TImportForm::Import(TDBImpRecord *AImpRecord, TwexTable *ATable)
{
    ImpRec = AImpRecord;
    ImpTable = ATable;
    FromFileLabel->setText(ShortText(FromFileLabel, LangText(112), ImpRec->ImportSourceName()));
    ToFileLabel->setText(ShortText(ToFileLabel, LangText(113), ATable->GetDBAndTableName()));
    QString key;
    if (ImpRec->SearchField() >= 0 && ATable->Dataset() && ImpRec->SearchField() < ATable->Dataset()->FieldCount())
        key = ATable->Dataset()->Fields()[ImpRec->SearchField()]->FieldName();
    SearchLabel->setText(rtl::Format(LangText(114), key));
    if (ImpRec->RevisionControl) {
        StartLabel->setVisible(true);
        StartLabel->setText(QStringLiteral("Revision: ") + ImpRec->Revision);
        SlutLabel->setVisible(true);
        SlutLabel->setText(QStringLiteral("Revisionfields: ") + ImpRec->AddRevField + u' ' + ImpRec->UpdateRevField +
                           u' ' + ImpRec->TimeStampField);
    }
    wex::gui::execModal(*this);
    return 0;
}

void TImportForm::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // the first idle moment after showing: an automatic import starts by itself
    if (AutoImport && !startQueued) {
        startQueued = true;
        QTimer::singleShot(0, this, [this] {
            if (StartBtn->isEnabled())
                StartBtnClick();
        });
    }
}

void TImportForm::KeepCounts(const TImportCounts &c)
{
    TotalNr = c.Total;
    UpDateNr = c.Updated;
    AddNr = c.Added;
    SkipNr = c.Skipped;
    FailNr = c.Failed;
    DeleteNr = c.Deleted;
}

void TImportForm::ShowCounts(const TImportCounts &c)
{
    KeepCounts(c);
    TotalNrLabel->setText(QString::number(TotalNr));
    UpdateNrLabel->setText(QString::number(UpDateNr));
    AddNrLabel->setText(QString::number(AddNr));
    // failures are shown with the skipped records: neither was written
    SkipNrLabel->setText(QString::number(SkipNr + FailNr));
    DeleteNrLabel->setText(QString::number(DeleteNr));
}

void TImportForm::StartBtnClick()
{
    const bool ctrl = wex::gui::IsCtrlDown();
    if (ctrl) {
        StartLabel->setVisible(true);
        SlutLabel->setVisible(true);
    }
    ImpRec->AddAll = ctrl && wex::gui::IsAltDown();
    if (ImpRec->OpenImportFileEx() != 0) {
        InfoMessage(LangText(21), rtl::Format(LangText(31), ImpRec->ImportSourceName()), mtError);
        done(2);
        return;
    }
    StartBtn->hide();
    StartBtn->setEnabled(false);
    RunImport();
}

void TImportForm::RunImport()
{
    TImportRun run(ImpRec, ImpTable);
    // The counts are kept for every record; the labels, the log and the window's own events
    // are served a few times a second, so that drawing does not set the pace of the run.
    QElapsedTimer drawn;
    drawn.start();
    QStringList pendingLog;
    auto flushLog = [this, &pendingLog] {
        for (const QString &l : std::as_const(pendingLog))
            LogMemo->appendPlainText(l);
        pendingLog.clear();
    };
    run.OnLog = [&pendingLog](const QString &l) { pendingLog << l; };
    run.OnLayoutChange = [this](TImpRecord *layout) {
        if (layout->SearchField >= 0 && ImpTable->Dataset() && layout->SearchField < ImpTable->Dataset()->FieldCount())
            SearchLabel->setText(
                rtl::Format(LangText(114), ImpTable->Dataset()->Fields()[layout->SearchField]->FieldName()));
    };
    run.OnRecord = [this, &run, &drawn, &flushLog] {
        KeepCounts(run.Counts);
        if (drawn.elapsed() >= DrawIntervalMs) {
            ShowCounts(run.Counts);
            flushLog();
            QCoreApplication::processEvents();
            drawn.restart();
        }
        if (OnRecordHook)
            OnRecordHook();
        return IsImporting;
    };
    db::TDataSet *d = ImpTable->Dataset();
    const QString oldIndex = ImpTable->IndexName();
    db::TBookmark mark;
    try {
        if (d && d->Active())
            mark = d->GetBookmark();
    } catch (...) {
    }
    IsImporting = true;
    Finish = true;
    const QDateTime start = QDateTime::currentDateTime();
    StartLabel->setText(rtl::Format(LangText(402), start.toString(QStringLiteral("HH:mm:ss"))));
    ImpRec->SetErrorProc([this](int c, const QString &m, TErrorTypes t) { return ImportErrorProc(c, m, t); });
    int result = 0;
    QString failure;
    {
        WaitCursor wait;
        try {
            result = run.Run();
            failure = run.Failure;
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
    }
    ImpRec->RestoreErrorProc();
    if (!failure.isEmpty() && !pendingLog.isEmpty() && pendingLog.last() == failure)
        pendingLog.removeLast(); // said once below
    flushLog();
    // the clean-up: index, position and controls back whatever ended the run
    try {
        if (ImpTable->Active() && ImpTable->IndexName() != oldIndex)
            ImpTable->SetIndexName(oldIndex);
    } catch (...) {
    }
    try {
        if (d && d->Active() && !mark.isEmpty() && d->BookmarkValid(mark))
            d->GotoBookmark(mark);
    } catch (...) {
        // the bookmarked record may be gone (a delete record of the import): stay where we are
    }
    try {
        if (d && d->Active())
            d->Refresh();
    } catch (...) {
    }
    ShowCounts(run.Counts);
    const QDateTime end = QDateTime::currentDateTime();
    const QTime took = QTime(0, 0).addMSecs(int(start.msecsTo(end)));
    SlutLabel->setText(rtl::Format(LangText(403), end.toString(QStringLiteral("HH:mm:ss")),
                                   took.toString(QStringLiteral("HH:mm:ss"))));
    CancelBtn->setText(LangText(26));
    IsImporting = false;
    if (!failure.isEmpty()) {
        LogMemo->appendPlainText(failure);
        InfoMessage(LangText(21), failure, mtError);
    } else if (result != 0) {
        LogMemo->appendPlainText(QStringLiteral("Stopped at record %1 (code %2)").arg(ImpRec->RecordNo()).arg(result));
    }
    if (!LogMemo->toPlainText().isEmpty())
        LogMemo->show();
}

int TImportForm::ImportErrorProc(int errorcode, const QString &ErrorMsg, TErrorTypes ErrorType)
{
    wex::gui::ScopedCursor arrow(Qt::ArrowCursor);
    switch (ErrorType) {
    case EExpFile:
    case EZipFile:
    case EMemFile:
    case EDiskFile:
        return errorcode;
    case ETable:
        return YesNoMessage(LangText(21), rtl::Format(LangText(127), errorcode, ErrorMsg), mtError) == 1 ? 0
                                                                                                      : errorcode;
    case EList:
        if (errorcode == ieBadColumn)
            return YesNoMessage(LangText(65), rtl::Format(LangText(126), ErrorMsg), mtWarning) == 1 ? ieSkipRecord
                                                                                                   : ieBadColumn;
        return errorcode;
    case EimpRec: {
        const int fields = ImpRec->ImpRecord() ? int(ImpRec->ImpRecord()->impFields.size()) : 0;
        if (errorcode == ieValueTooLong) {
            if (IgnoreDataLengthError)
                return ieSkipRecord;
            const QString p1 = ErrorMsg.section(u';', 0, 0), p2 = ErrorMsg.section(u';', 1, 1),
                          p3 = ErrorMsg.section(u';', 2);
            bool checked = false;
            const int a =
                ShowMessageDialog(LangText(65), rtl::Format(LangText(243), p3, p1, p2), mtWarning, 3, LangText(26),
                                  LangText(454), LangText(223), QString(), false, QString(), checked);
            if (a == 2)
                IgnoreDataLengthError = true;
            return a == 1 || a == 2 ? ieSkipRecord : ieValueTooLong;
        }
        if (errorcode == ieBadValue) {
            // one question per record; "skip all" answers the rest of the run
            if (IgnoreBadValues)
                return ieSkipRecord;
            bool checked = false;
            const int a = ShowMessageDialog(LangText(65), ErrorMsg, mtWarning, 3, LangText(164), LangText(454),
                                            LangText(223), QString(), false, QString(), checked);
            if (a == 2)
                IgnoreBadValues = true;
            return a == 1 || a == 2 ? ieSkipRecord : ieBadValue;
        }
        if (errorcode == ieTooManyFields) {
            InfoMessage(LangText(21), rtl::Format(LangText(125), ImpRec->Count(), ImpRec->RecordNo(), fields), mtError);
            return errorcode;
        }
        if (errorcode == ieTooFewFields) {
            InfoMessage(LangText(21), rtl::Format(LangText(124), ImpRec->Count(), fields, ImpRec->RecordNo()), mtError);
            return errorcode;
        }
        return errorcode;
    }
    case EADODB:
        return YesNoMessage(LangText(21), rtl::Format(LangText(481), errorcode, ErrorMsg), mtError) == 1 ? errorcode
                                                                                                       : 0;
    case ESQLimp:
        return YesNoMessage(LangText(21), rtl::Format(LangText(580), ErrorMsg), mtError) == 1 ? errorcode : 0;
    }
    return errorcode;
}

void TImportForm::CancelBtnClick()
{
    if (IsImporting) {
        if (YesNoMessage(LangText(24), LangText(29), mtInformation) == 1) {
            IsImporting = false;
            Finish = false;
        }
        return;
    }
    if (!Finish) {
        done(2);
        return;
    }
    if (wex::gui::IsCtrlDown()) {
        LogMemo->setVisible(!LogMemo->isVisible());
        return;
    }
    done(1);
}

void TImportForm::done(int r)
{
    if (IsImporting)
        return; // the run ends first: Cancel asks
    if (ImpRec)
        ImpRec->CloseImportFile();
    QDialog::done(r);
}
