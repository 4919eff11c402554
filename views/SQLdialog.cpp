#include "views/SQLdialog.h"

#include "core/db/Dbutils.h"
#include "core/db/wexDBConnect.h"
#include "core/db/wexQuery.h"
#include "core/ui/Language.h"
#include "core/ui/Msgdlg.h"
#include "core/ui/kvrdbForms.h"
#include "platform/ado/AdoErrors.h"
#include "platform/bde/EngineError.h"
#include "platform/gui/FileDialogs.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/gui/Messages.h"
#include "platform/gui/ModalRunner.h"
#include "platform/gui/ScreenCursor.h"
#include "platform/gui/ScreenMetrics.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"
#include "views/wexDBGrid.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOption>
#include <QTabWidget>
#include <QTextStream>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

using namespace db;

namespace
{

TFormGeometry sqlGeometry;

// "Text|*.txt|All|*.*" as the file dialogs spell it.
QString qtFilter(const QString &vcl)
{
    const QStringList parts = vcl.split(QLatin1Char('|'));
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        out << parts[i] + u" ("_qs + QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' ')) +
                   u")"_qs;
    return out.join(u";;"_qs);
}

QToolButton *navButton(QWidget *parent, const char *name, const char *icon, const QString &fallback)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setIcon(QIcon::fromTheme(QLatin1String(icon)));
    if (b->icon().isNull())
        b->setText(fallback);
    b->setAutoRaise(true);
    return b;
}

} // namespace

TSQLdialog::TSQLdialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(u"SQLdialog"_qs);
    setSizeGripEnabled(true);
    RecofText = LangText(172);
    FileNAme = LangText(548);

    auto action = [this](const char *name, int caption, int hint, const char *icon) {
        auto *a = new QAction(QIcon::fromTheme(QLatin1String(icon)), LangText(quint16(caption)), this);
        a->setObjectName(QLatin1String(name));
        if (hint)
            a->setToolTip(LangText(quint16(hint)));
        return a;
    };
    RunSQL = action("RunSQL", TextNo(546), TextNo(554), "media-playback-start");
    RunSQL->setShortcut(Qt::Key_F9);
    NewSQL = action("NewSQL", TextNo(544), TextNo(556), "document-new");
    OpenSQL = action("OpenSQL", TextNo(149), TextNo(557), "document-open");
    SaveSQL = action("SaveSQL", TextNo(291), TextNo(555), "document-save");
    SaveAsSQL = action("SaveAsSQL", TextNo(292), TextNo(555), "document-save-as");
    SQLPrev = action("SQLPrev", TextNo(552), TextNo(560), "go-previous");
    SQLNext = action("SQLNext", TextNo(553), TextNo(561), "go-next");
    ReturnSQL = action("ReturnSQL", TextNo(545), TextNo(558), "go-jump");
    ExitSQL = action("ExitSQL", TextNo(269), TextNo(559), "application-exit");
    Tablename = action("Tablename", TextNo(551), 0, "");

    auto *menuBar = new QMenuBar(this);
    menuBar->setObjectName(u"MainMenu1"_qs);
    QMenu *sqlMenu = menuBar->addMenu(LangText(549));
    sqlMenu->setObjectName(u"SQLMenu"_qs);
    sqlMenu->addActions({NewSQL, SQLPrev, SQLNext});
    sqlMenu->addSeparator();
    sqlMenu->addActions({OpenSQL, SaveSQL, SaveAsSQL});
    sqlMenu->addSeparator();
    sqlMenu->addActions({RunSQL, ReturnSQL});
    sqlMenu->addSeparator();
    sqlMenu->addAction(ExitSQL);
    QMenu *editMenu = menuBar->addMenu(LangText(270));
    editMenu->setObjectName(u"EditMenu"_qs);
    InsertMenu = menuBar->addMenu(LangText(550));
    InsertMenu->setObjectName(u"InsertMenu"_qs);

    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(u"ToolBar1"_qs);
    ToolBar1->addActions({ReturnSQL, OpenSQL, SaveSQL, NewSQL, RunSQL, SQLPrev, SQLNext});

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(u"Memo1"_qs);
    Memo1->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto *cut = new QAction(QIcon::fromTheme(u"edit-cut"_qs), LangText(271), this);
    auto *copy = new QAction(QIcon::fromTheme(u"edit-copy"_qs), LangText(272), this);
    auto *paste = new QAction(QIcon::fromTheme(u"edit-paste"_qs), LangText(273), this);
    cut->setShortcut(QKeySequence::Cut);
    copy->setShortcut(QKeySequence::Copy);
    paste->setShortcut(QKeySequence::Paste);
    connect(cut, &QAction::triggered, Memo1, &QPlainTextEdit::cut);
    connect(copy, &QAction::triggered, Memo1, &QPlainTextEdit::copy);
    connect(paste, &QAction::triggered, Memo1, &QPlainTextEdit::paste);
    editMenu->addActions({cut, copy, paste});

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(u"PageControl1"_qs);
    PageControl1->setMinimumHeight(80);
    TabDBGrid = new QWidget;
    TabDBGrid->setObjectName(u"TabDBGrid"_qs);
    TabMessage = new QWidget;
    TabMessage->setObjectName(u"TabMessage"_qs);
    DBGrid = new TwexDBGrid(TabDBGrid);
    DBGrid->setObjectName(u"DBGrid"_qs);
    DBGrid->SetAutoRowSelect(false);
    MessageMemo = new QPlainTextEdit(TabMessage);
    MessageMemo->setObjectName(u"MessageMemo"_qs);
    MessageMemo->setReadOnly(true);
    (new QVBoxLayout(TabDBGrid))->addWidget(DBGrid);
    (new QVBoxLayout(TabMessage))->addWidget(MessageMemo);
    TabDBGrid->layout()->setContentsMargins(0, 0, 0, 0);
    TabMessage->layout()->setContentsMargins(0, 0, 0, 0);
    PageControl1->addTab(TabDBGrid, LangText(562));
    PageControl1->addTab(TabMessage, LangText(563));

    Splitter1 = new QSplitter(Qt::Vertical, this);
    Splitter1->setObjectName(u"Splitter1"_qs);
    Splitter1->addWidget(Memo1);
    Splitter1->addWidget(PageControl1);
    Splitter1->setChildrenCollapsible(false);
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 2);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(u"StatusBar1"_qs);
    RecordNoPanel = new QWidget(StatusBar1);
    RecordNoPanel->setObjectName(u"RecordNoPanel"_qs);
    auto *rec = new QHBoxLayout(RecordNoPanel);
    rec->setContentsMargins(3, 0, 3, 0);
    auto *recLabel = new QLabel(LangText(173), RecordNoPanel);
    QToolButton *first = navButton(RecordNoPanel, "NavFirst", "go-first", u"|<"_qs);
    QToolButton *prior = navButton(RecordNoPanel, "NavPrior", "go-previous", u"<"_qs);
    QToolButton *next = navButton(RecordNoPanel, "NavNext", "go-next", u">"_qs);
    QToolButton *last = navButton(RecordNoPanel, "NavLast", "go-last", u">|"_qs);
    RecNoEdit = new QLineEdit(u"0"_qs, RecordNoPanel);
    RecNoEdit->setObjectName(u"RecNoEdit"_qs);
    RecNoEdit->setReadOnly(true);
    RecNoEdit->setAlignment(Qt::AlignRight);
    RecNoEdit->setFixedWidth(fontMetrics().horizontalAdvance(u"00000000"_qs) + 8);
    RecOfLabel = new QLabel(rtl::Format(RecofText, 0), RecordNoPanel);
    RecOfLabel->setObjectName(u"RecOfLabel"_qs);
    for (QWidget *w :
         std::initializer_list<QWidget *>{recLabel, first, prior, RecNoEdit, next, last, RecOfLabel})
        rec->addWidget(w);
    StatusPanel2 = new QLabel(StatusBar1);
    StatusPanel2->setObjectName(u"StatusPanel2"_qs);
    StatusBar1->addWidget(RecordNoPanel);
    StatusBar1->addWidget(StatusPanel2, 1);
    auto move = [this](void (TDataSet::*op)()) {
        TDataSet *ds = DataSource.DataSet();
        if (ds && ds->Active())
            wex::gui::RunDataAction([&] { (ds->*op)(); });
    };
    connect(first, &QToolButton::clicked, this, [move] { move(&TDataSet::First); });
    connect(prior, &QToolButton::clicked, this, [move] { move(&TDataSet::Prior); });
    connect(next, &QToolButton::clicked, this, [move] { move(&TDataSet::Next); });
    connect(last, &QToolButton::clicked, this, [move] { move(&TDataSet::Last); });

    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    main->setMenuBar(menuBar);
    main->addWidget(ToolBar1);
    main->addWidget(Splitter1, 1);
    main->addWidget(StatusBar1);
    resize(720, 520);

    DataSource.OnDataChange = [this](TDataSource *, TField *) { UpdateRecordPanel(); };
    DBGrid->OnTitleClick = [this](TwexDBGrid *, int col) { TitleClick(col); };
    DBGrid->OnDrawColumnCell = [this](TwexDBGrid *g, QPainter *p, const QRect &r, int, TField *f,
                                      TGridDrawState st) {
        if (!(st & gdFixed) || !f || !IsADO() || !Query)
            return;
        const QString sort = Query->Sort();
        const int cap = g->fontMetrics().horizontalAdvance(f->DisplayLabel());
        const int arrow = 8;
        if (cap + 4 + arrow > r.width() || !sort.contains(f->FieldName(), Qt::CaseInsensitive))
            return;
        QStyleOption o;
        o.rect = QRect(r.left() + cap + 4, r.top() + 4, arrow, arrow);
        o.palette = g->palette();
        if (sort.compare(f->FieldName() + u" ASC"_qs, Qt::CaseInsensitive) == 0)
            g->style()->drawPrimitive(QStyle::PE_IndicatorArrowUp, &o, p, g);
        else if (sort.compare(f->FieldName() + u" DESC"_qs, Qt::CaseInsensitive) == 0)
            g->style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &o, p, g);
    };

    connect(RunSQL, &QAction::triggered, this, &TSQLdialog::RunSQLExecute);
    connect(NewSQL, &QAction::triggered, this, &TSQLdialog::NewExecute);
    connect(SQLPrev, &QAction::triggered, this, &TSQLdialog::PrevExecute);
    connect(SQLNext, &QAction::triggered, this, &TSQLdialog::NextExecute);
    connect(ReturnSQL, &QAction::triggered, this, &TSQLdialog::ReturnSQLExecute);
    connect(OpenSQL, &QAction::triggered, this, &TSQLdialog::OpenExecute);
    connect(SaveSQL, &QAction::triggered, this, &TSQLdialog::SaveExecute);
    connect(SaveAsSQL, &QAction::triggered, this, &TSQLdialog::SaveAsExecute);
    connect(ExitSQL, &QAction::triggered, this, &QDialog::reject);
    connect(Memo1, &QPlainTextEdit::textChanged, this, &TSQLdialog::EditorChanged);

    SQLPrev->setEnabled(false);
    SQLNext->setEnabled(false);
    RunSQL->setEnabled(false);
    ReturnSQL->setEnabled(false);
    RestoreFormGeometry(this, sqlGeometry, DialogIniFile);
}

TSQLdialog::~TSQLdialog()
{
    DBGrid->SetDataSource(nullptr);
    DataSource.SetDataSet(nullptr);
    try {
        Query.reset();
    } catch (...) {
    }
    SaveFormGeometry(this, sqlGeometry, DialogIniFile);
}

bool TSQLdialog::IsADO() const
{
    return connection_ && connection_->isADO();
}

QString TSQLdialog::SQL() const
{
    return Query ? Query->SQLText() : QString();
}

bool TSQLdialog::Execute(TwexDBConnection *aDBConnection, bool FlatBtn)
{
    fsort.clear();
    dataChanged_ = false;
    if (!aDBConnection || !aDBConnection->Connected())
        return false;
    setWindowTitle(LangText(538) + u" - "_qs + aDBConnection->GetDBName());
    for (QToolButton *b : findChildren<QToolButton *>())
        b->setAutoRaise(FlatBtn);
    if (Query && connection_ != aDBConnection) {
        DBGrid->SetDataSource(nullptr);
        DataSource.SetDataSet(nullptr);
        Query.reset();
    }
    connection_ = aDBConnection;
    if (!Query) {
        Query = std::make_unique<TwexQuery>(this, aDBConnection);
        if (IsADO() && Query->Dataset()) {
            TADOConnection *ado = aDBConnection->GETADOConnection();
            Query->Dataset()->OnPostError = [ado](TDataSet *ds, EDatabaseError &error, TDataAction &action) {
                // The provider's first error; a failure of the dataset itself speaks for itself.
                QString text = error.Message();
                if (ado && ado->Errors().Count() > 0) {
                    const TADOError e = ado->Errors().Item(0);
                    text = rtl::Format(LangText(482), e.Description(), e.Number(), e.Number(),
                                       e.NativeError(), e.NativeError(), e.SQLState());
                }
                if (ds->State() == dsEdit || ds->State() == dsInsert) {
                    const bool editing = ds->State() == dsEdit;
                    text += u"&&&&"_qs + LangText(editing ? 593 : 594);
                    if (YesNoMessage(LangText(21), text, mtError) == 1)
                        ds->Cancel();
                } else {
                    InfoMessage(LangText(21), text, mtError);
                }
                action = daAbort;
            };
        }
    }
    DBGrid->SetDataSource(&DataSource);
    FillInsertMenu();
    const int result = wex::gui::execModal(*this);
    if (Query && Query->Active())
        Query->Close();
    return result == wex::gui::mrOk || result == QDialog::Accepted;
}

void TSQLdialog::FillInsertMenu()
{
    InsertMenu->clear();
    QMenu *tables = InsertMenu->addMenu(Tablename->text());
    tables->setObjectName(u"Tablename"_qs);
    TableList.clear();
    if (connection_) {
        try {
            connection_->GetTableNames(TableList);
        } catch (const std::exception &) {
        }
    }
    for (int i = 0; i < TableList.size(); ++i) {
        QString caption = TableList[i];
        QAction *a = tables->addAction(caption.replace(u"&"_qs, u"&&"_qs));
        a->setObjectName(u"TABLENAME%1"_qs.arg(i));
        a->setData(i);
        connect(a, &QAction::triggered, this, [this, i] { InsertTableName(i); });
    }
}

void TSQLdialog::InsertTableName(int i)
{
    if (i < 0 || i >= TableList.size() || !connection_)
        return;
    const QString quoted = connection_->QuoteTableName(TableList[i]);
    if (Memo1->toPlainText().trimmed().isEmpty()) {
        Memo1->setPlainText(u"Select * from "_qs + quoted);
    } else {
        QApplication::clipboard()->setText(quoted);
        Memo1->paste();
    }
}

void TSQLdialog::EditorChanged()
{
    const bool hasText = !Memo1->toPlainText().isEmpty();
    RunSQL->setEnabled(hasText);
    ReturnSQL->setEnabled(hasText);
}

void TSQLdialog::UpdateHistoryActions()
{
    SQLPrev->setEnabled(!SQLList.isEmpty() && SQLListIndex > 0);
    SQLNext->setEnabled(!SQLList.isEmpty() && SQLListIndex < SQLList.size() - 1);
}

void TSQLdialog::PrevExecute()
{
    if (SQLListIndex > 0) {
        --SQLListIndex;
        Memo1->setPlainText(SQLList[SQLListIndex]);
    }
    UpdateHistoryActions();
}

void TSQLdialog::NextExecute()
{
    if (SQLListIndex < SQLList.size() - 1) {
        ++SQLListIndex;
        Memo1->setPlainText(SQLList[SQLListIndex]);
    }
    UpdateHistoryActions();
}

void TSQLdialog::NewExecute()
{
    Memo1->clear();
}

void TSQLdialog::UpdateRecordPanel()
{
    TDataSet *ds = DataSource.DataSet();
    if (!ds || !ds->Active())
        return;
    RecNoEdit->setText(QString::number(std::max(0, GetPhysRecNo(ds))));
    RecOfLabel->setText(rtl::Format(RecofText, recordCount_));
}

void TSQLdialog::ShowFailure(const std::exception *e)
{
    QString message;
    if (const auto *be = dynamic_cast<const EDBEngineError *>(e)) {
        for (const auto &entry : be->entries())
            MessageMemo->appendPlainText(rtl::Format(LangText(542), entry.code, entry.message));
        message = rtl::ExceptionMessage(*e);
    } else if (const auto *oe = dynamic_cast<const EOleException *>(e)) {
        ado::AdoErrors errors;
        if (TADOConnection *ado = connection_ ? connection_->GETADOConnection() : nullptr)
            for (int i = 0; i < ado->Errors().Count(); ++i)
                errors << ado::AdoError{ado->Errors().Item(i).Number(), ado->Errors().Item(i).NativeError(),
                                        ado->Errors().Item(i).Description(), QString(), QString()};
        if (errors.isEmpty())
            errors = oe->AllErrors().isEmpty() ? ado::AdoErrors{oe->toError()} : oe->AllErrors();
        for (const ado::AdoError &err : errors)
            MessageMemo->appendPlainText(rtl::Format(LangText(543), err.Number, err.Description));
        message = rtl::ExceptionMessage(*e);
    } else {
        message = e ? rtl::ExceptionMessage(*e) : QString();
        MessageMemo->appendPlainText(message);
    }
    wex::gui::showPlainMessage(message);
    PageControl1->setCurrentWidget(TabMessage);
}

void TSQLdialog::RunSQLExecute()
{
    wex::gui::processMessages();
    PageControl1->show();
    Splitter1->handle(1)->show();
    StatusPanel2->clear();
    MessageMemo->clear();
    MessageMemo->appendPlainText(QString());
    if (Memo1->toPlainText().isEmpty() || !Query)
        return;
    wex::gui::ScopedCursor wait(Qt::BusyCursor);
    try {
        if (Query->Active())
            Query->Close();
        Query->SQLClear();
        bool isQuery = false, decided = false;
        const QStringList lines = Memo1->toPlainText().split(QLatin1Char('\n'));
        for (const QString &line : lines) {
            Query->SQLAdd(line);
            if (decided)
                continue;
            const QString t = line.trimmed();
            if (t.startsWith(u"select"_qs, Qt::CaseInsensitive)) {
                isQuery = decided = true;
            } else if (t.startsWith(u"update"_qs, Qt::CaseInsensitive) ||
                       t.startsWith(u"delete"_qs, Qt::CaseInsensitive) ||
                       t.startsWith(u"insert"_qs, Qt::CaseInsensitive)) {
                decided = true;
            }
        }
        if (isQuery) {
            Query->Open();
            DataSource.SetDataSet(Query->Dataset());
            // The first screen comes before the count.
            wex::gui::processMessages();
            recordCount_ = std::max(0, GetPhysRecCount(Query->Dataset()));
            const QString found = rtl::Format(LangText(539), recordCount_);
            MessageMemo->appendPlainText(found);
            StatusPanel2->setText(found);
            UpdateRecordPanel();
        } else {
            DataSource.SetDataSet(nullptr);
            recordCount_ = 0;
            RecNoEdit->setText(u"0"_qs);
            RecOfLabel->setText(rtl::Format(RecofText, 0));
            // even a failing command may have changed rows before it stopped
            dataChanged_ = true;
            const int rows = Query->ExecSQL();
            MessageMemo->appendPlainText(rtl::Format(LangText(541), rows));
            MessageMemo->appendPlainText(rtl::Format(LangText(540), rows));
            StatusPanel2->setText(rtl::Format(LangText(540), rows));
        }
        const QString text = Memo1->toPlainText();
        if (!SQLList.contains(text)) {
            SQLList << text;
            SQLListIndex = int(SQLList.size()) - 1;
        }
        UpdateHistoryActions();
        PageControl1->setCurrentWidget(TabDBGrid);
    } catch (const std::exception &e) {
        ShowFailure(&e);
    }
    wait.restore();
    FillInsertMenu();
}

void TSQLdialog::ReturnSQLExecute()
{
    fsort.clear();
    if (!Query || !Query->Active() || Query->ISEmpty()) {
        done(wex::gui::mrCancel);
        return;
    }
    fsort = Query->Sort();
    done(wex::gui::mrOk);
}

void TSQLdialog::TitleClick(int dataCol)
{
    TField *f = DBGrid->ColumnField(dataCol);
    if (!f || !IsADO() || !Query || !Query->Active())
        return;
    const QString asc = f->FieldName() + u" ASC"_qs;
    wex::gui::RunDataAction(
        [&] { Query->SetSort(Query->Sort() == asc ? f->FieldName() + u" DESC"_qs : asc); });
    QFont font = DBGrid->horizontalHeader()->font();
    font.setBold(false);
    DBGrid->horizontalHeader()->setFont(font);
    DBGrid->horizontalHeader()->viewport()->update();
}

namespace
{
// A menu caption as a window title: without its mnemonic marks ("&&" stays one "&").
QString plainCaption(const QString &caption)
{
    QString out;
    for (int i = 0; i < caption.size(); ++i) {
        if (caption[i] == u'&' && ++i >= caption.size())
            break;
        out += caption[i];
    }
    return out;
}
} // namespace

void TSQLdialog::OpenExecute()
{
    int index = 1;
    const QString file = wex::gui::askOpenFileName(this, plainCaption(OpenSQL->text()), QString(),
                                                   qtFilter(u"SQL Query filer|*.sql"_qs), index);
    if (file.isEmpty())
        return;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        wex::gui::showPlainMessage(f.errorString());
        return;
    }
    Memo1->clear();
    Memo1->setPlainText(QString::fromUtf8(f.readAll()));
}

namespace
{
bool writeLines(const QString &file, const QString &text)
{
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate)) {
        wex::gui::showPlainMessage(f.errorString());
        return false;
    }
    QTextStream(&f) << text << '\n';
    return true;
}
} // namespace

// A name typed without an extension gets ".sql"; the file dialog's own overwrite question
// never saw that name, so it is asked here.
QString TSQLdialog::AskSqlSaveFile(const QString &Title, const QString &Start)
{
    int index = 1;
    QString file = wex::gui::askSaveFileName(this, Title, Start, qtFilter(LangText(547)), index, u"sql"_qs);
    if (file.isEmpty())
        return QString();
    if (QFileInfo(file).suffix().isEmpty()) {
        file += u".sql"_qs;
        if (QFileInfo::exists(file) && YesNoMessage(LangText(65), rtl::Format(LangText(207), file), mtWarning) != 1)
            return QString();
    }
    return file;
}

void TSQLdialog::SaveExecute()
{
    const QString file = AskSqlSaveFile(plainCaption(SaveSQL->text()), FileNAme);
    if (!file.isEmpty())
        writeLines(file, Memo1->toPlainText());
}

void TSQLdialog::SaveAsExecute()
{
    const QString file = AskSqlSaveFile(plainCaption(SaveAsSQL->text()), LangText(548));
    if (!file.isEmpty() && writeLines(file, Memo1->toPlainText()))
        FileNAme = file;
}
