/*
 * Lets the user edit and run a search, with or without replacing, that is held in a
 * TDBSearchReplaceRec owned elsewhere. Changes in the controls go straight into that record,
 * mostly restarting the search, and the buttons and F3 run it. Progress and results come back
 * through three callbacks of the record, which the dialog wraps to show messages in its status
 * bar. ShowDBFindDialog makes the dialog, sets its mode, binds the record and runs it modally. The
 * destructor restores the callbacks, so the record must outlive the dialog.
 */
#include "views/DBFindDialog.h"

#include "core/ui/Language.h"
#include "core/ui/kvrdbForms.h"
#include "platform/db/DataSet.h"
#include "platform/gui/DBGridModel.h"
#include "platform/gui/ModalRunner.h"
#include "platform/gui/ScreenMetrics.h"
#include "platform/rtl/SysUtils.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QVBoxLayout>

using namespace db;

// Set only while ShowDBFindDialog has its dialog open, and null again once that is deleted.
TDBFindDialog *DBFindDialog = nullptr;

namespace
{
// Lives outside the dialog because every showing makes a new one: the destructor stores the
// position here and the next constructor restores it.
TFormGeometry findGeometry;
}

TDBFindDialog::TDBFindDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(u"DBFindDialog"_qs);
    // Names the widget and returns it with its own type, so creation, naming and assignment fit in
    // one expression.
    auto make = [this](auto *w, const char *name) {
        w->setObjectName(QLatin1String(name));
        return w;
    };
    FindLbl = make(new QLabel(LangText(422), this), "FindLbl");
    FindBox = make(new QLineEdit(this), "FindBox");
    ReplaceLbl = make(new QLabel(LangText(423), this), "ReplaceLbl");
    ReplaceBox = make(new QLineEdit(this), "ReplaceBox");
    FieldsLbl = make(new QLabel(LangText(432), this), "FieldsLbl");
    FieldsBox = make(new QComboBox(this), "FieldsBox");
    SearchDirLbl = make(new QLabel(LangText(425), this), "SearchDirLbl");
    SearchDirBox = make(new QComboBox(this), "SearchDirBox");
    // The item order must match the values of TDBSearchDirection, because the index is cast to
    // that type and back.
    SearchDirBox->addItems({LangText(419), LangText(420), LangText(421)});
    CaseChk = make(new QCheckBox(LangText(426), this), "CaseChk");
    WholeFieldChk = make(new QCheckBox(LangText(427), this), "WholeFieldChk");
    FindNextBtn = make(new QPushButton(LangText(428), this), "FindNextBtn");
    CloseBtn = make(new QPushButton(LangText(429), this), "CloseBtn");
    ReplaceBtn = make(new QPushButton(LangText(430), this), "ReplaceBtn");
    ReplaceAllBtn = make(new QPushButton(LangText(431), this), "ReplaceAllBtn");
    StatusBar = make(new QStatusBar(this), "StatusBar");
    StatusBar->setSizeGripEnabled(false);
    FindLbl->setBuddy(FindBox);
    ReplaceLbl->setBuddy(ReplaceBox);
    FieldsLbl->setBuddy(FieldsBox);
    SearchDirLbl->setBuddy(SearchDirBox);
    FindNextBtn->setDefault(true);
    FindNextBtn->setIcon(QIcon::fromTheme(u"edit-find"_qs));
    CloseBtn->setIcon(QIcon::fromTheme(u"window-close"_qs));
    ReplaceBtn->setIcon(QIcon::fromTheme(u"edit-find-replace"_qs));

    auto *fields = new QGridLayout;
    fields->addWidget(FindLbl, 0, 0);
    fields->addWidget(FindBox, 0, 1, 1, 3);
    fields->addWidget(ReplaceLbl, 1, 0);
    fields->addWidget(ReplaceBox, 1, 1, 1, 3);
    fields->addWidget(FieldsLbl, 2, 0);
    fields->addWidget(FieldsBox, 2, 1);
    fields->addWidget(SearchDirLbl, 2, 2);
    fields->addWidget(SearchDirBox, 2, 3);
    fields->addWidget(CaseChk, 3, 1);
    fields->addWidget(WholeFieldChk, 3, 2, 1, 2);
    fields->setColumnStretch(1, 1);
    fields->setColumnStretch(3, 1);
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(FindNextBtn);
    buttons->addWidget(ReplaceBtn);
    buttons->addWidget(ReplaceAllBtn);
    buttons->addWidget(CloseBtn);
    buttons->addStretch();
    auto *top = new QHBoxLayout;
    top->addLayout(fields, 1);
    top->addLayout(buttons);
    auto *main = new QVBoxLayout(this);
    main->addLayout(top);
    main->addWidget(StatusBar);
    // Ties the window to the layout's size hint: it shrinks or grows when the replace row is
    // hidden or shown, and the user cannot resize it.
    main->setSizeConstraint(QLayout::SetFixedSize);
    FindBox->setMinimumWidth(260);
    LimitEdits();

    // The handlers test for a record because the dialog exists before one is bound.
    connect(FindBox, &QLineEdit::textChanged, this, [this](const QString &t) {
        if (fDBSearchRec) {
            fDBSearchRec->SetFindText(t);
            Restart();
        }
    });
    connect(ReplaceBox, &QLineEdit::textChanged, this, [this](const QString &t) {
        if (fDBSearchRec) {
            fDBSearchRec->SetReplaceText(t);
            Restart();
        }
    });
    connect(FieldsBox, &QComboBox::currentIndexChanged, this, [this](int i) {
        // binding_ marks index changes that come from filling the list, and -1 means no selection;
        // neither is a choice by the user.
        if (fDBSearchRec && !binding_ && i >= 0) {
            fDBSearchRec->SetFieldIndex(i);
            LimitEdits();
            Restart();
        }
    });
    connect(SearchDirBox, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (fDBSearchRec && !binding_ && i >= 0) {
            fDBSearchRec->SetSearchDir(TDBSearchDirection(i));
            fDBSearchRec->SetFirst(true);
        }
    });
    connect(CaseChk, &QCheckBox::toggled, this, [this](bool on) {
        if (fDBSearchRec) {
            fDBSearchRec->SetCaseCheck(on);
            Restart();
        }
    });
    connect(WholeFieldChk, &QCheckBox::toggled, this, [this](bool on) {
        if (fDBSearchRec) {
            fDBSearchRec->SetWholeField(on);
            Restart();
        }
    });
    connect(FindNextBtn, &QPushButton::clicked, this, &TDBFindDialog::RunFindNext);
    connect(ReplaceBtn, &QPushButton::clicked, this, &TDBFindDialog::RunReplace);
    connect(ReplaceAllBtn, &QPushButton::clicked, this, &TDBFindDialog::RunReplaceAll);
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::reject);
    SetReplaceMode(false);
    RestoreDialogPos(this, findGeometry, DialogIniFile);
}

TDBFindDialog::~TDBFindDialog()
{
    // The installed callbacks capture this dialog, so leaving them in the record would make its
    // next search call into a destroyed object.
    if (fDBSearchRec) {
        fDBSearchRec->OnFindNext = SavedOnFindNext;
        fDBSearchRec->OnFound = SavedOnFound;
        fDBSearchRec->OnNotFound = SavedOnNotFound;
    }
    SaveDialogPos(this, findGeometry, DialogIniFile);
}

// Changes only the title and what is visible. The hidden replace box still takes over the record's
// replace text.
void TDBFindDialog::SetReplaceMode(bool on)
{
    Replace = on;
    setWindowTitle(on ? LangText(418) : LangText(417));
    ReplaceLbl->setVisible(on);
    ReplaceBox->setVisible(on);
    ReplaceBtn->setVisible(on);
    ReplaceAllBtn->setVisible(on);
}

// Makes the next run a first search and drops the earlier hit, which belonged to the old terms.
void TDBFindDialog::Restart()
{
    if (!fDBSearchRec || binding_)
        return;
    fDBSearchRec->SetFirst(true);
    fDBSearchRec->SetFound(false);
}

void TDBFindDialog::LimitEdits()
{
    TField *f = fDBSearchRec ? fDBSearchRec->GetSearchField() : nullptr;
    // A string field of size 20 limits both boxes to 20 characters; another type, a size of 0 or
    // no field at all gives 255.
    const int limit = f && f->DataType() == ftString && f->Size() > 0 ? f->Size() : 255;
    FindBox->setMaxLength(limit);
    ReplaceBox->setMaxLength(limit);
}

void TDBFindDialog::SetDBSearchRec(TDBSearchReplaceRec *rec)
{
    fDBSearchRec = rec;
    if (!rec)
        return;
    // Clearing and filling the list emits index changes. Without the flag, adding the first item
    // would write index 0 into the record before its real field index is read below.
    binding_ = true;
    FieldsBox->clear();
    TDataSet *ds = rec->Datasource() ? rec->Datasource()->DataSet() : nullptr;
    if (ds) {
        QStringList names;
        ds->GetFieldNames(names);
        FieldsBox->addItems(names);
    }
    FieldsBox->setCurrentIndex(rec->FieldIndex());
    SearchDirBox->setCurrentIndex(int(rec->SearchDir()));
    binding_ = false;
    // The index handler was held back during binding, so the limit is set here, before the texts
    // go in and are cut to it.
    LimitEdits();
    // Putting the search's values in runs the change handlers: the search starts afresh.
    if (!rec->FindText().isEmpty())
        FindBox->setText(rec->FindText());
    if (!rec->ReplaceText().isEmpty())
        ReplaceBox->setText(rec->ReplaceText());
    // Only the checked state needs setting, as the boxes of a new dialog start unchecked.
    if (rec->CaseCheck())
        CaseChk->setChecked(true);
    if (rec->WholeField())
        WholeFieldChk->setChecked(true);

    // Kept both to call the earlier handlers from the new ones and to put them back in the
    // destructor.
    SavedOnFindNext = rec->OnFindNext;
    SavedOnFound = rec->OnFound;
    SavedOnNotFound = rec->OnNotFound;
    rec->OnFindNext = [this](TDBSearchReplaceRec *s) {
        StatusBar->showMessage(LangText(437));
        // Draws the message now; showMessage alone only schedules a repaint, which would wait
        // until the search lets the event loop run again.
        StatusBar->repaint();
        if (SavedOnFindNext)
            SavedOnFindNext(s);
    };
    rec->OnFound = [this](TDBSearchReplaceRec *s) {
        StatusBar->showMessage(rtl::Format(LangText(438), s->FieldText()));
        if (SavedOnFound)
            SavedOnFound(s);
    };
    // The dialog leaves cont alone: an earlier handler may decide on it, otherwise the caller's
    // value stands.
    rec->OnNotFound = [this](TDBSearchReplaceRec *s, bool &cont) {
        StatusBar->showMessage(rtl::Format(LangText(s->WholeField() ? 448 : 439), s->FindText()));
        if (SavedOnNotFound)
            SavedOnNotFound(s, cont);
    };
}

void TDBFindDialog::RunFindNext()
{
    if (fDBSearchRec)
        wex::gui::RunDataAction([&] { fDBSearchRec->FindNext(); });
}

void TDBFindDialog::RunReplace()
{
    if (fDBSearchRec)
        wex::gui::RunDataAction([&] { fDBSearchRec->Replace(); });
}

void TDBFindDialog::RunReplaceAll()
{
    if (!fDBSearchRec)
        return;
    wex::gui::RunDataAction([&] { fDBSearchRec->ReplaceAll(); });
    // Replacing all closes the dialog, while finding and single replacing leave it open for the
    // next step.
    done(wex::gui::mrOk);
}

void TDBFindDialog::keyPressEvent(QKeyEvent *event)
{
    // F3 works like the find button and is not passed on; other keys keep the QDialog handling,
    // such as Escape to close.
    if (event->key() == Qt::Key_F3) {
        RunFindNext();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Works on numbers alone and moves nothing itself. D is the dialog's frame, R the area to keep
// clear and H the title bar height; the size of D never changes.
QRect TDBFindDialog::PlaceOutOfRect(const QRect &D, const QRect &R, const QSize &screen, int H)
{
    // Bounds as the rule states them: right = left + width, bottom = top + height.
    const int dl = D.x(), dt = D.y(), dr = D.x() + D.width(), db = D.y() + D.height();
    const int rl = R.x(), rt = R.y(), rr = R.x() + R.width(), rb = R.y() + R.height();
    // Both ends count as inside, so rectangles that merely touch are treated as overlapping.
    auto in = [](int v, int lo, int hi) { return v >= lo && v <= hi; };
    auto inR = [&](int x, int y) { return in(x, rl, rr) && in(y, rt, rb); };
    // Corners alone are not enough. With D from 0 to 100 and R from 40 to 60 on both axes, no
    // corner of D lies in R, and only the last term finds the overlap. The two middle terms catch
    // D crossing R with one side inside it.
    const bool overlap = inR(dl, dt) || inR(dr, dt) || inR(dl, db) || inR(dr, db) ||
                         (dt <= rt && db >= rb && (in(dl, rl, rr) || in(dr, rl, rr))) ||
                         (dl <= rl && dr >= rr && (in(dt, rt, rb) || in(db, rt, rb))) ||
                         (dl <= rl && dr >= rr && dt <= rt && db >= rb);
    if (!overlap)
        return D;
    QRect m = D;
    // The first test that holds decides, and only one coordinate changes. In the second branch, R
    // ending at 500 and a dialog 300 wide on a 1280 screen give 805 < 1280, so the left edge
    // becomes 505. If no test holds, D stays where it is.
    if (rb - D.height() - 5 - H >= 0)
        m.moveTop(rb - D.height() - 5 - H);
    else if (rr + D.width() + 5 < screen.width())
        m.moveLeft(rr + 5);
    else if (rb + D.height() + 5 < screen.height())
        m.moveTop(rb + 5);
    else if (rl - D.width() - 5 > -1)
        m.moveLeft(rl - D.width() - 5);
    return m;
}

void TDBFindDialog::MoveOutofRect(const QRect &ARect)
{
    // The frame is used because move() also places a window by its frame's corner. ARect must
    // therefore be in screen coordinates too.
    const QRect d = frameGeometry();
    const int h = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    const QRect m = PlaceOutOfRect(d, ARect, wex::gui::desktopRect().size(), h);
    if (m != d)
        move(m.topLeft());
}

void ShowDBFindDialog(bool ReplaceMode, TDBSearchReplaceRec *ASearchRec)
{
    auto *dialog = new TDBFindDialog(QApplication::activeWindow());
    DBFindDialog = dialog;
    try {
        dialog->SetReplaceMode(ReplaceMode);
        dialog->SetDBSearchRec(ASearchRec);
        wex::gui::execModal(*dialog);
    } catch (...) {
        // Deleting before rethrowing gives the record its callbacks back before the caller sees
        // the exception.
        delete dialog;
        DBFindDialog = nullptr;
        throw;
    }
    // Deleted here and not left to the parent window, so the record is released when this function
    // returns.
    delete dialog;
    DBFindDialog = nullptr;
}
