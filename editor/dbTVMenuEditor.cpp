#include "editor/dbTVMenuEditor.h"
#include "platform/gui/ModalRunner.h"

#include "core/db/Logindlg.h"
#include "core/db/opendb.h"
#include "core/db/opendbwex.h"
#include "core/db/wexQuery.h"
#include "views/Menusetu.h"
#include "editor/DBProperties.h"
#include "editor/NewDBWiz.h"
#include "core/ui/Language.h"
#include "core/ui/Msgdlg.h"
#include "core/ui/kvrdbForms.h"
#include "platform/ado/AdoxCatalog.h"
#include "platform/bde/Table.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/gui/ScreenCursor.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>
#include <QIntValidator>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>

namespace
{

TFormGeometry menuEditorGeometry;

bool isNumeric(db::TFieldType t)
{
    switch (t) {
    case db::ftSmallint:
    case db::ftInteger:
    case db::ftWord:
    case db::ftLargeint:
    case db::ftAutoInc:
    case db::ftFloat:
    case db::ftCurrency:
    case db::ftBCD:
        return true;
    default:
        return false;
    }
}

// A control's text as the value its field takes: nothing typed is Null for every type but text.
db::Variant fieldValue(const TMenuFieldInfo &f, const QVariant &text)
{
    const QString s = text.toString();
    if (s.isEmpty())
        return db::Variant();
    if (f.DataType == db::ftFloat || f.DataType == db::ftCurrency || f.DataType == db::ftBCD)
        return db::Variant(s.toDouble());
    if (isNumeric(f.DataType))
        return db::Variant(s.toLongLong());
    return db::Variant(s);
}

// The link box fills its list with the free codes as it drops down.
class TLinkCombo : public QComboBox
{
public:
    std::function<void()> BeforePopup;
    void showPopup() override
    {
        if (BeforePopup)
            BeforePopup();
        QComboBox::showPopup();
    }
};

bool sameText(const QVariant &a, const QVariant &b)
{
    return a.toString() == b.toString() && a.isNull() == b.isNull();
}

} // namespace

TMenuRecordEditor::TMenuRecordEditor(TwexDBConnection *Connection, const QString &MenuTable)
    : fConnection(Connection), fTable(MenuTable)
{
}

void TMenuRecordEditor::Load()
{
    Fields.clear();
    KeyFields.clear();
    TwexTable t(nullptr, fConnection);
    t.SetTableName(fTable);
    t.FieldDefs()->Update();
    const db::TFieldDefs &defs = *t.FieldDefs();
    for (int i = 0; i < defs.Count(); ++i) {
        if (fConnection->isReplicationField(defs[i].Name))
            continue;
        Fields << TMenuFieldInfo{defs[i].Name, defs[i].DataType, defs[i].Size, defs[i].DataType == db::ftAutoInc};
    }
    UseRecNo = fConnection->DBEngineType() == engBDE;
    if (UseRecNo)
        return;
    adox::Catalog catalog(fConnection->GETADOConnection());
    for (const adox::Index &ix : catalog.Indexes(fTable))
        if (ix.PrimaryKey)
            KeyFields = ix.Columns;
    if (KeyFields.isEmpty())
        for (const TMenuFieldInfo &f : std::as_const(Fields))
            if (f.AutoInc)
                KeyFields << f.Name;
}

bool TMenuRecordEditor::isKey(const QString &name) const
{
    for (const QString &k : KeyFields)
        if (k.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QList<QStringList> TMenuRecordEditor::MenuPoints()
{
    QList<QStringList> out;
    if (UseRecNo) {
        TwexTable t(nullptr, fConnection);
        t.SetTableName(fTable);
        t.Open();
        for (t.First(); !t.Eof(); t.Next()) {
            db::TFields *f = t.Fields();
            out << QStringList{f->FieldByName(MenuIndexName)->AsString().trimmed(),
                               f->FieldByName(MenuTextName)->AsString(), f->FieldByName(MenuLinkName)->AsString()};
        }
        std::stable_sort(out.begin(), out.end(), [](const QStringList &a, const QStringList &b) { return a[0] < b[0]; });
        return out;
    }
    TwexQuery q(nullptr, fConnection);
    q.SQLAdd(u"SELECT %1, %2, %3 FROM %4 ORDER BY %1"_qs.arg(fConnection->QuoteFieldName(MenuIndexName),
                                                             fConnection->QuoteFieldName(MenuTextName),
                                                             fConnection->QuoteFieldName(MenuLinkName),
                                                             fConnection->QuoteTableName(fTable)));
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) {
        db::TFields *f = q.Fields();
        out << QStringList{(*f)[0]->AsString(), (*f)[1]->AsString(), (*f)[2]->AsString()};
    }
    return out;
}

bool TMenuRecordEditor::ReadRecord(const QString &MenuIndex, QVariantMap &Values)
{
    Values.clear();
    fOld.clear();
    fRecNo = 0;
    auto take = [&](db::TFields *fields) {
        for (const TMenuFieldInfo &fi : std::as_const(Fields)) {
            db::TField *f = fields->FindField(fi.Name);
            const QVariant v = f && !f->IsNull() ? QVariant(f->AsString()) : QVariant();
            Values[fi.Name] = v;
        }
        fOld = Values;
    };
    if (UseRecNo) {
        TwexTable t(nullptr, fConnection);
        t.SetTableName(fTable);
        t.Open();
        for (t.First(); !t.Eof(); t.Next())
            if (t.Fields()->FieldByName(MenuIndexName)->AsString().trimmed() == MenuIndex) {
                take(t.Fields());
                fRecNo = static_cast<bde::TTable *>(t.Dataset())->GetRecordProps().iPhyRecNum;
                return true;
            }
        return false;
    }
    TwexQuery q(nullptr, fConnection);
    q.SQLAdd(u"Select * from "_qs + fConnection->QuoteTableName(fTable));
    q.SQLAdd(u"Where %1 = :%2"_qs.arg(fConnection->QuoteFieldName(MenuIndexName), FieldToParamName(MenuIndexName)));
    q.SetParamByName(MenuIndexName, db::Variant(MenuIndex));
    q.Open();
    if (q.Eof())
        return false;
    take(q.Fields());
    return true;
}

QString TMenuRecordEditor::BuildModifySQL(const QStringList &FieldNames) const
{
    QStringList set, where;
    for (const QString &name : FieldNames)
        set << u"%1 = :%2"_qs.arg(fConnection->QuoteFieldName(name), FieldToParamName(name));
    const bool byKey = !KeyFields.isEmpty();
    for (const TMenuFieldInfo &f : Fields) {
        if (byKey ? !isKey(f.Name) : f.AutoInc)
            continue;
        if (!byKey && fOld.value(f.Name).isNull())
            where << fConnection->QuoteFieldName(f.Name) + u" is Null"_qs;
        else
            where << u"%1 = :OLD_%2"_qs.arg(fConnection->QuoteFieldName(f.Name), FieldToParamName(f.Name));
    }
    return u"update %1\nset %2\nwhere %3"_qs.arg(fConnection->QuoteTableName(fTable), set.join(u", "_qs),
                                                 where.join(u" and "_qs));
}

QString TMenuRecordEditor::PostRecord(const QVariantMap &Values)
{
    if (fOld.isEmpty())
        return u"No record is selected"_qs;
    QStringList changed;
    for (const TMenuFieldInfo &f : std::as_const(Fields))
        if (!f.AutoInc && Values.contains(f.Name) && !sameText(Values[f.Name], fOld.value(f.Name)))
            changed << f.Name;
    if (changed.isEmpty())
        return QString();
    try {
        if (UseRecNo) {
            TwexTable t(nullptr, fConnection);
            t.SetTableName(fTable);
            t.Open();
            auto *table = static_cast<bde::TTable *>(t.Dataset());
            table->SetRecNo(int(fRecNo));
            if (table->GetRecordProps().iPhyRecNum != fRecNo ||
                t.Fields()->FieldByName(MenuIndexName)->AsString().trimmed() != fOld.value(MenuIndexName).toString().trimmed())
                return u"The record has been changed or deleted by another user; nothing was written."_qs;
            t.Edit();
            try {
                for (const QString &name : std::as_const(changed))
                    for (const TMenuFieldInfo &f : std::as_const(Fields))
                        if (f.Name == name)
                            t.Fields()->FieldByName(name)->SetValue(fieldValue(f, Values[name]));
                t.Post();
            } catch (...) {
                t.Dataset()->Cancel();
                throw;
            }
        } else {
            TwexQuery q(nullptr, fConnection);
            q.SetSQLText(BuildModifySQL(changed));
            for (const QString &name : std::as_const(changed))
                for (const TMenuFieldInfo &f : std::as_const(Fields))
                    if (f.Name == name)
                        q.SetParamByName(name, fieldValue(f, Values[name]));
            for (const TMenuFieldInfo &f : std::as_const(Fields))
                if (q.ParamExists(FieldToParamName(u"OLD_"_qs + f.Name)))
                    q.SetParamByName(u"OLD_"_qs + f.Name, fieldValue(f, fOld.value(f.Name)));
            fConnection->BeginTrans();
            int rows = 0;
            try {
                rows = q.ExecSQL();
            } catch (...) {
                fConnection->RollBackTrans();
                throw;
            }
            if (rows != 1) {
                fConnection->RollBackTrans();
                return rows == 0 ? u"The record has been changed or deleted by another user; nothing was written."_qs
                                 : u"The record cannot be told apart from %1 others with the same values; nothing was written."_qs
                                       .arg(rows - 1);
            }
            fConnection->CommitTrans();
        }
    } catch (const std::exception &e) {
        return rtl::ExceptionMessage(e);
    }
    for (const QString &name : std::as_const(changed))
        fOld[name] = Values[name];
    return QString();
}

// ---- the form

TDBTreeViewMenuEditor::TDBTreeViewMenuEditor(QWidget *parent) : QDialog(parent)
{
    setObjectName(u"DBTreeViewMenuEditor"_qs);
    setWindowTitle(LangText(524));
    cbTableNames = new QComboBox(this);
    cbTableNames->setObjectName(u"cbTableNames"_qs);
    auto *tableLabel = new QLabel(LangText(527), this);
    tableLabel->setBuddy(cbTableNames);
    auto *top = new QHBoxLayout;
    top->addWidget(tableLabel);
    top->addWidget(cbTableNames, 1);

    DBTreeViewMenu = new TDBTreeViewMenu(this);
    DBTreeViewMenu->setObjectName(u"DBTreeViewMenu"_qs);
    DBTreeViewMenu->setMinimumWidth(160);
    DBTreeViewMenu->setIndentation(19);
    DBTreeViewMenu->SetSingleRoot(false);
    DBTreeViewMenu->SetShowLink(false);
    DBTreeViewMenu->SetRootName(u"Blank"_qs);
    DBTreeViewMenu->SetNewItemText(u"New Item"_qs);
    DBTreeViewMenu->SetDBSetupFileExt(u".IDB"_qs);
    DBTreeViewMenu->SetSharedDBCOnnection(true);
    DBTreeViewMenu->setEditTriggers(QAbstractItemView::EditKeyPressed);
    DBTreeViewMenu->setContextMenuPolicy(Qt::CustomContextMenu);
    DBTreeViewMenu->installEventFilter(this);
    RecordEdit = new QScrollArea(this);
    RecordEdit->setObjectName(u"RecordEdit"_qs);
    RecordEdit->setWidgetResizable(true);
    RecordEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *splitter = new QSplitter(this);
    splitter->setObjectName(u"Splitter1"_qs);
    splitter->addWidget(DBTreeViewMenu);
    splitter->addWidget(RecordEdit);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({180, 450});

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(u"StatusBar1"_qs);
    StatusBar1->setSizeGripEnabled(false);
    RecOfLabel = new QLabel(this);
    RecOfLabel->setObjectName(u"RecOfLabel"_qs);
    StatusPanel = new QLabel(this);
    StatusPanel->setObjectName(u"StatusPanel"_qs);
    RegPostBtn = new QPushButton(QIcon::fromTheme(u"document-save"_qs, style()->standardIcon(QStyle::SP_DialogSaveButton)), LangText(6), this);
    RegPostBtn->setObjectName(u"RegPostBtn"_qs);
    RegCancelBtn = new QPushButton(QIcon::fromTheme(u"edit-undo"_qs, style()->standardIcon(QStyle::SP_DialogCancelButton)), LangText(7), this);
    RegCancelBtn->setObjectName(u"RegCancelBtn"_qs);
    RegInsertBtn = new QPushButton(QIcon::fromTheme(u"list-add"_qs), LangText(295), this);
    RegInsertBtn->setObjectName(u"RegInsertBtn"_qs);
    RegDeleteBtn = new QPushButton(QIcon::fromTheme(u"list-remove"_qs), LangText(298), this);
    RegDeleteBtn->setObjectName(u"RegDeleteBtn"_qs);
    for (QPushButton *b : {RegInsertBtn, RegDeleteBtn, RegPostBtn, RegCancelBtn})
        b->setAutoDefault(false);
    StatusBar1->addWidget(StatusPanel, 1);
    for (QPushButton *b : {RegInsertBtn, RegDeleteBtn, RegPostBtn, RegCancelBtn})
        StatusBar1->addPermanentWidget(b);

    EditMenu = new QMenuBar(this);
    EditMenu->setObjectName(u"EditMenu"_qs);
    QMenu *file = EditMenu->addMenu(LangText(148));
    MFileNew = file->addAction(QIcon::fromTheme(u"document-new"_qs), LangText(262), this, &TDBTreeViewMenuEditor::MFileNewClick);
    MFileOpen = file->addAction(QIcon::fromTheme(u"document-open"_qs), LangText(149), this, &TDBTreeViewMenuEditor::MFileOpenClick);
    MFileClose = file->addAction(LangText(261), this, [this] {
        CloseMenuTable();
        cbTableNames->setCurrentIndex(-1);
    });
    MFileProperties = file->addAction(LangText(266), this, &TDBTreeViewMenuEditor::MFilePropertiesClick);
    file->addSeparator();
    MFileExit = file->addAction(QIcon::fromTheme(u"application-exit"_qs), LangText(269), this, [this] {
        Post();
        done(QDialog::Accepted);
    });
    MenuRegInsert = new QAction(LangText(295), this);
    MenuRegInsert->setObjectName(u"MenuRegInsert"_qs);
    MenuRegAdd = new QAction(LangText(296), this);
    MenuRegAdd->setObjectName(u"MenuRegAdd"_qs);
    MenuRegAddSub = new QAction(LangText(297), this);
    MenuRegAddSub->setObjectName(u"MenuRegAddSub"_qs);
    MenuRegDelete = new QAction(QIcon::fromTheme(u"edit-delete"_qs), LangText(298), this);
    MenuRegDelete->setObjectName(u"MenuRegDelete"_qs);
    connect(MenuRegInsert, &QAction::triggered, this, &TDBTreeViewMenuEditor::MenuRegInsertExecute);
    connect(MenuRegAdd, &QAction::triggered, this, &TDBTreeViewMenuEditor::MenuRegAddExecute);
    connect(MenuRegAddSub, &QAction::triggered, this, &TDBTreeViewMenuEditor::MenuRegAddSubExecute);
    connect(MenuRegDelete, &QAction::triggered, this, &TDBTreeViewMenuEditor::MenuRegDeleteExecute);
    QMenu *edit = EditMenu->addMenu(LangText(270));
    edit->addActions({MenuRegInsert, MenuRegAdd, MenuRegAddSub, MenuRegDelete});
    connect(edit, &QMenu::aboutToShow, this, &TDBTreeViewMenuEditor::UpdateEditActions);
    RegMenuPopup = new QMenu(this);
    RegMenuPopup->setObjectName(u"RegMenuPopup"_qs);
    RegMenuPopup->addActions({MenuRegInsert, MenuRegAdd, MenuRegAddSub, MenuRegDelete});
    connect(RegMenuPopup, &QMenu::aboutToShow, this, &TDBTreeViewMenuEditor::UpdateEditActions);
    connect(DBTreeViewMenu, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        // the popup acts on the point under the mouse
        if (QTreeWidgetItem *item = DBTreeViewMenu->itemAt(at))
            DBTreeViewMenu->setCurrentItem(item);
        RegMenuPopup->popup(DBTreeViewMenu->viewport()->mapToGlobal(at));
    });
    connect(RegInsertBtn, &QPushButton::clicked, this, [this] {
        // the button offers the ways of adding only
        MenuRegDelete->setVisible(false);
        RegMenuPopup->exec(RegInsertBtn->mapToGlobal(QPoint(0, 0)));
        MenuRegDelete->setVisible(true);
    });
    connect(RegDeleteBtn, &QPushButton::clicked, this, &TDBTreeViewMenuEditor::MenuRegDeleteExecute);
    QMenu *menu = EditMenu->addMenu(LangText(282));
    Menuproperties = menu->addAction(LangText(287), this, &TDBTreeViewMenuEditor::MenupropertiesClick);
    Menuproperties->setObjectName(u"Menuproperties"_qs);
    MenuReIndex = menu->addAction(LangText(592), this, &TDBTreeViewMenuEditor::MenuReIndexClick);
    MenuReIndex->setObjectName(u"MenuReIndex"_qs);
    connect(menu, &QMenu::aboutToShow, this, [this] { MenuReIndex->setEnabled(fRecord && DBTreeViewMenu->topLevelItemCount() > 0); });
    connect(DBTreeViewMenu, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item) {
        // a caption edited in place is the point's new text, posted like any other change
        if (fShowing || !fRecord || item != DBTreeViewMenu->currentItem() || !MenuTextEdit)
            return;
        if (MenuTextEdit->text() != item->text(0)) {
            MenuTextEdit->setText(item->text(0));
            SetDirty(true);
        }
    });
    QMenu *help = EditMenu->addMenu(LangText(289));
    MhelpManual = help->addAction(QString());
    MHelpAbout = help->addAction(LangText(290));
    Mhelpweb = help->addAction(QString());
    MhelpManual->setObjectName(u"MhelpManual"_qs);
    MHelpAbout->setObjectName(u"MHelpAbout"_qs);
    Mhelpweb->setObjectName(u"Mhelpweb"_qs);

    auto navButton = [this](const char *name, const char *icon, QStyle::StandardPixmap fallback, int hint) {
        auto *b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setIcon(QIcon::fromTheme(QLatin1String(icon), style()->standardIcon(fallback)));
        b->setToolTip(LangText(quint16(hint)));
        b->setAutoRaise(false);
        return b;
    };
    Firstbtn = navButton("Firstbtn", "go-first", QStyle::SP_MediaSkipBackward, TextNo(2));
    PriorBtn = navButton("PriorBtn", "go-previous", QStyle::SP_ArrowLeft, TextNo(5));
    Nextbtn = navButton("Nextbtn", "go-next", QStyle::SP_ArrowRight, TextNo(4));
    LastBtn = navButton("LastBtn", "go-last", QStyle::SP_MediaSkipForward, TextNo(3));
    RecNoEdit = new QLineEdit(u"0"_qs, this);
    RecNoEdit->setObjectName(u"RecNoEdit"_qs);
    RecNoEdit->setValidator(new QIntValidator(0, 999999, RecNoEdit));
    RecNoEdit->setMaximumWidth(fontMetrics().horizontalAdvance(u"000000"_qs) + 12);
    auto *recordNo = new QWidget(this);
    recordNo->setObjectName(u"RecordNoPanel"_qs);
    auto *nav = new QHBoxLayout(recordNo);
    nav->setContentsMargins(0, 0, 0, 0);
    nav->addWidget(new QLabel(LangText(175), recordNo));
    for (QWidget *w : std::initializer_list<QWidget *>{Firstbtn, PriorBtn, RecNoEdit, Nextbtn, LastBtn, RecOfLabel})
        nav->addWidget(w);
    StatusBar1->insertWidget(0, recordNo, 1);
    connect(Firstbtn, &QToolButton::clicked, this, [this] {
        if (!AllItems().isEmpty())
            DBTreeViewMenu->setCurrentItem(AllItems().first());
    });
    connect(LastBtn, &QToolButton::clicked, this, [this] {
        if (!AllItems().isEmpty())
            DBTreeViewMenu->setCurrentItem(AllItems().last());
    });
    connect(Nextbtn, &QToolButton::clicked, this, [this] {
        if (QTreeWidgetItem *i = DBTreeViewMenu->currentItem())
            if (QTreeWidgetItem *n = DBTreeViewMenu->itemBelow(i))
                DBTreeViewMenu->setCurrentItem(n);
    });
    connect(PriorBtn, &QToolButton::clicked, this, [this] {
        if (QTreeWidgetItem *i = DBTreeViewMenu->currentItem())
            if (QTreeWidgetItem *p = DBTreeViewMenu->itemAbove(i))
                DBTreeViewMenu->setCurrentItem(p);
    });
    connect(RecNoEdit, &QLineEdit::returnPressed, this, [this] {
        SelectRecordNumber(RecNoEdit->text().toInt());
        DBTreeViewMenu->setFocus();
    });

    auto *layout = new QVBoxLayout(this);
    layout->setMenuBar(EditMenu);
    layout->addLayout(top);
    layout->addWidget(splitter, 1);
    layout->addWidget(StatusBar1);
    resize(631, 669);

    connect(RegPostBtn, &QPushButton::clicked, this, [this] { Post(); });
    connect(RegCancelBtn, &QPushButton::clicked, this, &TDBTreeViewMenuEditor::CancelEdit);
    connect(DBTreeViewMenu, &QTreeWidget::currentItemChanged, this, &TDBTreeViewMenuEditor::SelectionChanging);
    connect(cbTableNames, &QComboBox::textActivated, this, [this](const QString &t) {
        if (!fIsDirty || Post()) {
            CloseMenuTable();
            OpenMenuTable(t);
        }
    });
    SetDirty(false);
    RestoreFormGeometry(this, menuEditorGeometry, DialogIniFile);
}

TDBTreeViewMenuEditor::~TDBTreeViewMenuEditor()
{
    try {
        CloseMenuTable();
    } catch (...) {
        // going anyway
    }
    DBTreeViewMenu->disconnect(this);
    SaveFormGeometry(this, menuEditorGeometry, DialogIniFile);
}

void TDBTreeViewMenuEditor::SetFlatBtn(bool Value)
{
    for (QToolButton *b : {Firstbtn, PriorBtn, Nextbtn, LastBtn})
        b->setAutoRaise(Value);
    for (QPushButton *b : {RegInsertBtn, RegDeleteBtn, RegPostBtn, RegCancelBtn})
        b->setFlat(Value);
}

void TDBTreeViewMenuEditor::Prepare(const QString &MenuTableName, TwexDBConnection *DBConn, bool istornu)
{
    fIsTornu = istornu;
    DBTreeViewMenu->SetIsTornu(istornu);
    DBTreeViewMenu->SetSharedDBCOnnection(true);
    fDBConnection = savedDBConnection = DBConn;
    MFileProperties->setEnabled(false);
    if (!DBConn)
        return;
    ListTables();
    if (!MenuTableName.isEmpty() && OpenMenuTable(MenuTableName))
        cbTableNames->setCurrentText(MenuTableName);
}

bool TDBTreeViewMenuEditor::Execute(const QString &MenuTableName, TwexDBConnection *DBConn, bool istornu)
{
    Prepare(MenuTableName, DBConn, istornu);
    return wex::gui::execModal(*this) == wex::gui::mrOk;
}

void TDBTreeViewMenuEditor::ListTables()
{
    setWindowTitle(fDBConnection ? LangText(524) + u" - "_qs + fDBConnection->GetDBName() : LangText(524));
    cbTableNames->clear();
    if (fDBConnection) {
        QStringList tables;
        fDBConnection->GetTableNames(tables);
        tables.sort(Qt::CaseInsensitive);
        cbTableNames->addItems(tables);
    }
    cbTableNames->setCurrentIndex(-1);
}

void TDBTreeViewMenuEditor::TakeConnection(TwexDBConnection *c)
{
    if (c == fDBConnection)
        return;
    // a connection the editor opened goes; the caller's stays the caller's
    std::unique_ptr<TwexDBConnection> previous = std::move(fOwnConnection);
    fDBConnection = c;
    if (c != savedDBConnection)
        fOwnConnection.reset(c);
}

QList<QTreeWidgetItem *> TDBTreeViewMenuEditor::AllItems() const
{
    QList<QTreeWidgetItem *> out;
    for (QTreeWidgetItemIterator it(DBTreeViewMenu); *it; ++it)
        out << *it;
    return out;
}

void TDBTreeViewMenuEditor::SelectRecordNumber(int n)
{
    const QList<QTreeWidgetItem *> items = AllItems();
    if (n > items.size()) {
        InfoMessage(LangText(21), rtl::Format(LangText(47), n, int(items.size())), mtError);
        return;
    }
    if (n >= 1)
        DBTreeViewMenu->setCurrentItem(items[n - 1]);
}

void TDBTreeViewMenuEditor::MFileNewClick()
{
    TDBFieldList list;
    MenuTableFields(list);
    TNewDBWizard wizard(this);
    wizard.DefaultDBConnection = fDBConnection;
    if (!wizard.Execute(&list))
        return;
    OpenNewTable(wizard);
}

void TDBTreeViewMenuEditor::OpenNewTable(TNewDBWizard &wizard)
{
    if ((wizard.ResultType() != resNewAccessTable && wizard.ResultType() != resNewDBase) || !wizard.ResultDBConnection())
        return;
    wizard.SharedResultDBCOnnection = true;
    CloseMenuTable();
    TakeConnection(wizard.ResultDBConnection());
    ListTables();
    const QString table = wizard.ResulttableName();
    cbTableNames->setCurrentText(table);
    if (!OpenMenuTable(table) || DBTreeViewMenu->topLevelItemCount() > 0)
        return;
    // a new menu starts with one point, added as Add adds one (its link code follows Tornu)
    MenuRegAddExecute();
}

void TDBTreeViewMenuEditor::MFileOpenClick()
{
    InstallWexOpenDBServices();
    TOpenDBDialog dialog(this);
    dialog.filter = BDEInstalled ? LangText(456) : LangText(585);
    dialog.filterIndex = BDEInstalled ? 5 : 3;
    if (!dialog.Execute(dlgOpenDatabase, false))
        return;
    TwexDBConnection *c = TakeDialogConnection(dialog);
    if (!c)
        return;
    CloseMenuTable();
    TakeConnection(c);
    ListTables();
    if (!dialog.TableName.isEmpty() && OpenMenuTable(dialog.TableName))
        cbTableNames->setCurrentText(dialog.TableName);
}

void TDBTreeViewMenuEditor::MFilePropertiesClick()
{
    const QString table = cbTableNames->currentText();
    if (table.isEmpty() || !fDBConnection)
        return;
    CloseMenuTable();
    const bool access = fDBConnection->ConnectionType() == ctAccess;
    const TConnectMode mode = fDBConnection->ADOConnectionMode();
    try {
        TwexTable t(nullptr, fDBConnection);
        t.SetTableName(table);
        t.Open();
        TDBProperties properties(this);
        properties.Execute(&t);
        t.Close();
        if (access) {
            fDBConnection->Close();
            fDBConnection->SetADOConnectionMode(mode);
            LoginDBConnection(fDBConnection);
        }
    } catch (const std::exception &e) {
        InfoMessage(LangText(21), rtl::ExceptionMessage(e), mtError);
    }
    OpenMenuTable(table);
}

void TDBTreeViewMenuEditor::SetDirty(bool Value)
{
    fIsDirty = Value;
    if (QTreeWidgetItem *item = DBTreeViewMenu->currentItem())
        RecNoEdit->setText(QString::number(AllItems().indexOf(item) + 1));
    RegPostBtn->setEnabled(Value);
    RegCancelBtn->setEnabled(Value);
    // a pending change is posted or cancelled before the menu's structure changes
    const bool open = fRecord != nullptr;
    MenuRegAdd->setEnabled(open && !Value);
    RegInsertBtn->setEnabled(open && !Value);
    RegDeleteBtn->setEnabled(open && !Value && DBTreeViewMenu->currentItem());
    UpdateEditActions();
    StatusPanel->setText(Value ? LangText(319) : LangText(320));
}

void TDBTreeViewMenuEditor::UpdateEditActions()
{
    QTreeWidgetItem *node = DBTreeViewMenu->currentItem();
    const bool can = fRecord && !fIsDirty;
    const int limit = DBTreeViewMenu->SingleRoot() ? MaxMenuDepth : MaxMenuDepth - 1;
    MenuRegAdd->setEnabled(can);
    MenuRegInsert->setEnabled(can && node);
    MenuRegDelete->setEnabled(can && node);
    MenuRegAddSub->setEnabled(can && node && TDBTreeViewMenu::NodeLevel(node) < limit);
}

void TDBTreeViewMenuEditor::ShowOpenMenuError(int Code)
{
    const TDBTreeViewMenu *m = DBTreeViewMenu;
    QString text;
    switch (Code) {
    case mrNoMenuLinkField:
        text = rtl::Format(LangText(529), LangText(134), m->MenuLinkName(), m->MenuTableName());
        break;
    case mrNoMenuTextField:
        text = rtl::Format(LangText(529), LangText(135), m->MenuTextName(), m->MenuTableName());
        break;
    case mrNoMenuIndexField:
        text = rtl::Format(LangText(529), LangText(133), m->MenuIndexFieldName(), m->MenuTableName());
        break;
    case mrNoMenuTable:
        text = rtl::Format(LangText(530), m->MenuTableName());
        break;
    case mrNoMenuTableName:
        text = LangText(531);
        break;
    default:
        return;
    }
    InfoMessage(LangText(21), text, mtError);
}

bool TDBTreeViewMenuEditor::OpenMenuTable(const QString &Table)
{
    CloseMenuTable();
    if (!fDBConnection)
        return false;
    DBTreeViewMenu->SetShowRoot(false);
    DBTreeViewMenu->SetSharedDBCOnnection(true); // the connection stays the editor's
    const int r = DBTreeViewMenu->OpenMenuTable(Table, fDBConnection);
    if (r != 0) {
        ShowOpenMenuError(r);
        DBTreeViewMenu->CloseMenu();
        return false;
    }
    try {
        auto record = std::make_unique<TMenuRecordEditor>(fDBConnection, Table);
        // the field names the menu's set-up gives
        record->MenuIndexName = DBTreeViewMenu->MenuIndexFieldName();
        record->MenuLinkName = DBTreeViewMenu->MenuLinkName();
        record->MenuTextName = DBTreeViewMenu->MenuTextName();
        record->Load();
        fRecord = std::move(record);
        BuildRecordEditor();
        LoadMenuTree();
    } catch (const std::exception &e) {
        InfoMessage(LangText(21), LangText(528) + u"&&"_qs + rtl::ExceptionMessage(e), mtError);
        CloseMenuTable();
        return false;
    }
    SetDirty(false);
    MFileProperties->setEnabled(fDBConnection && fDBConnection->Connected());
    Menuproperties->setEnabled(MFileProperties->isEnabled());
    DBTreeViewMenu->setFocus();
    return true;
}

void TDBTreeViewMenuEditor::CloseMenuTable()
{
    if (fIsDirty)
        Post();
    SetDirty(false);
    ClearRecordEditor();
    fShowing = true;
    DBTreeViewMenu->CloseMenu();
    fShowing = false;
    fRecord.reset();
    SetDirty(false);
    RecOfLabel->setText(rtl::Format(LangText(172), 0));
    RecNoEdit->setText(u"0"_qs);
    MFileProperties->setEnabled(false);
    Menuproperties->setEnabled(false);
}

void TDBTreeViewMenuEditor::LoadMenuTree()
{
    fShowing = true;
    try {
        DBTreeViewMenu->LoadMenu(true, QString());
    } catch (...) {
        fShowing = false;
        throw;
    }
    DBTreeViewMenu->expandAll();
    QPalette p = DBTreeViewMenu->palette();
    p.setColor(QPalette::Text, Qt::black);
    DBTreeViewMenu->setPalette(p);
    fShowing = false;
    if (!DBTreeViewMenu->currentItem() && DBTreeViewMenu->topLevelItemCount() > 0)
        DBTreeViewMenu->setCurrentItem(DBTreeViewMenu->topLevelItem(0));
    else
        ShowRecord();
    RecOfLabel->setText(rtl::Format(LangText(172), int(AllItems().size())));
}

void TDBTreeViewMenuEditor::ClearRecordEditor()
{
    if (QWidget *w = RecordEdit->takeWidget())
        delete w;
    fControls.clear();
    MenuIndexEdit = MenuTextEdit = nullptr;
    MenuLinkCombo = nullptr;
}

void TDBTreeViewMenuEditor::BuildRecordEditor()
{
    ClearRecordEditor();
    auto *panel = new QWidget;
    auto *form = new QFormLayout(panel);
    form->setLabelAlignment(Qt::AlignRight);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    const QFontMetrics fm(font());
    for (int i = 0; i < fRecord->Fields.size(); ++i) {
        const TMenuFieldInfo &f = fRecord->Fields[i];
        QWidget *control = nullptr;
        if (f.Name.compare(fRecord->MenuLinkName, Qt::CaseInsensitive) == 0) {
            auto *combo = new TLinkCombo;
            combo->BeforePopup = [this] { FillLinkCodes(); };
            MenuLinkCombo = combo;
            MenuLinkCombo->setEditable(true);
            MenuLinkCombo->setInsertPolicy(QComboBox::NoInsert);
            MenuLinkCombo->lineEdit()->installEventFilter(this);
            MenuLinkCombo->setValidator(
                new QRegularExpressionValidator(QRegularExpression(u"[0-9A-Za-z]{0,%1}"_qs.arg(f.Size > 0 ? f.Size : 10)),
                                                MenuLinkCombo));
            MenuLinkCombo->setToolTip(LangText(134));
            connect(MenuLinkCombo, &QComboBox::editTextChanged, this, [this] {
                if (!fShowing)
                    SetDirty(true);
            });
            control = MenuLinkCombo;
        } else {
            auto *edit = new QLineEdit;
            if (f.Size > 0)
                edit->setMaxLength(f.Size);
            const bool index = f.Name.compare(fRecord->MenuIndexName, Qt::CaseInsensitive) == 0;
            const bool text = f.Name.compare(fRecord->MenuTextName, Qt::CaseInsensitive) == 0;
            if (index || f.AutoInc) {
                edit->setReadOnly(true);
                edit->setFocusPolicy(Qt::ClickFocus);
                QPalette grey = edit->palette();
                grey.setColor(QPalette::Base, grey.color(QPalette::Button));
                edit->setPalette(grey);
            }
            if (index) {
                MenuIndexEdit = edit;
                edit->setToolTip(LangText(133));
            }
            if (text) {
                MenuTextEdit = edit;
                edit->setToolTip(LangText(135));
            }
            connect(edit, &QLineEdit::textEdited, this, [this, edit](const QString &t) {
                SetDirty(true);
                if (edit == MenuTextEdit && DBTreeViewMenu->currentItem())
                    DBTreeViewMenu->currentItem()->setText(0, t);
            });
            control = edit;
        }
        control->setObjectName(u"Field_%1"_qs.arg(i));
        control->installEventFilter(this);
        control->setProperty("fieldName", f.Name);
        control->setWhatsThis(f.Name);
        control->setMinimumWidth(60);
        if (f.Size > 0)
            control->setMaximumWidth(qMax(60, fm.averageCharWidth() * (f.Size + 2)));
        auto *label = new QLabel(f.Name);
        label->setObjectName(u"Lab"_qs + control->objectName());
        label->setBuddy(control);
        form->addRow(label, control);
        fControls << control;
    }
    RecordEdit->setWidget(panel);
}

QWidget *TDBTreeViewMenuEditor::FieldControl(const QString &FieldName) const
{
    for (QWidget *w : fControls)
        if (w->property("fieldName").toString() == FieldName)
            return w;
    return nullptr;
}

QVariantMap TDBTreeViewMenuEditor::ControlValues() const
{
    QVariantMap out;
    for (QWidget *w : fControls) {
        const QString name = w->property("fieldName").toString();
        if (auto *e = qobject_cast<QLineEdit *>(w)) {
            if (!e->isReadOnly())
                out[name] = e->text();
        } else if (auto *c = qobject_cast<QComboBox *>(w)) {
            out[name] = c->currentText();
        }
    }
    return out;
}

void TDBTreeViewMenuEditor::ShowRecord()
{
    QTreeWidgetItem *item = DBTreeViewMenu->currentItem();
    QVariantMap values;
    fShowing = true;
    TMenuPoint *point = TDBTreeViewMenu::PointOf(item);
    if (point && fRecord && fRecord->ReadRecord(point->menuindex, values)) {
        for (QWidget *w : std::as_const(fControls)) {
            const QString text = values.value(w->property("fieldName").toString()).toString();
            if (auto *e = qobject_cast<QLineEdit *>(w))
                e->setText(text);
            else if (auto *c = qobject_cast<QComboBox *>(w))
                c->setEditText(text);
        }
    }
    fShowing = false;
    SetDirty(false);
}

bool TDBTreeViewMenuEditor::Post()
{
    if (!fIsDirty || !fRecord)
        return true;
    const QString message = fRecord->PostRecord(ControlValues());
    if (!message.isEmpty()) {
        // the user's change stays on screen, with what went wrong
        InfoMessage(LangText(21), message, mtError);
        return false;
    }
    if (QTreeWidgetItem *item = DBTreeViewMenu->currentItem()) {
        TMenuPoint *point = TDBTreeViewMenu::PointOf(item);
        if (point && MenuTextEdit)
            point->Text = MenuTextEdit->text();
        if (point && MenuLinkCombo)
            point->link = MenuLinkCombo->currentText();
        fShowing = true;
        if (MenuTextEdit)
            item->setText(0, MenuTextEdit->text());
        fShowing = false;
    }
    SetDirty(false);
    return true;
}

void TDBTreeViewMenuEditor::CancelEdit()
{
    ShowRecord();
    if (QTreeWidgetItem *item = DBTreeViewMenu->currentItem(); item && MenuTextEdit)
        item->setText(0, MenuTextEdit->text());
}

void TDBTreeViewMenuEditor::SelectionChanging(QTreeWidgetItem *current, QTreeWidgetItem *previous)
{
    if (fShowing || fReverting)
        return;
    if (fIsDirty && previous) {
        // the pending change belongs to the point being left
        fReverting = true;
        DBTreeViewMenu->setCurrentItem(previous);
        const bool posted = Post();
        if (posted)
            DBTreeViewMenu->setCurrentItem(current);
        fReverting = false;
        if (!posted)
            return;
    }
    ShowRecord();
}

void TDBTreeViewMenuEditor::closeEvent(QCloseEvent *event)
{
    Post();
    event->accept();
}

void TDBTreeViewMenuEditor::AfterTreeEdit()
{
    fShowing = true;
    for (QTreeWidgetItem *item : AllItems())
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    DBTreeViewMenu->expandAll();
    fShowing = false;
    RecOfLabel->setText(rtl::Format(LangText(172), int(AllItems().size())));
    ShowRecord();
}

namespace
{
// The menu index of Node, or '' without one.
QString indexOf(QTreeWidgetItem *Node)
{
    const TMenuPoint *p = TDBTreeViewMenu::PointOf(Node);
    return p ? p->menuindex : QString();
}

// Runs one editing step of the tree menu and reports what went wrong.
template <typename F>
void runEdit(F &&step)
{
    try {
        step();
    } catch (const ERangeError &) {
        InfoMessage(LangText(21), LangText(525), mtError);
    } catch (const std::exception &e) {
        InfoMessage(LangText(21), rtl::ExceptionMessage(e), mtError);
    }
}
} // namespace

void TDBTreeViewMenuEditor::MenuRegAddExecute()
{
    if (!fRecord || !Post())
        return;
    runEdit([this] {
        QTreeWidgetItem *sel = DBTreeViewMenu->currentItem();
        const QString index = DBTreeViewMenu->GetNextFreeMenuIndex(sel ? indexOf(sel->parent()) : QString());
        DBTreeViewMenu->AddMenuPoint(index);
    });
    AfterTreeEdit();
}

void TDBTreeViewMenuEditor::MenuRegAddSubExecute()
{
    if (!fRecord || !Post())
        return;
    runEdit([this] {
        const QString index = DBTreeViewMenu->GetNextFreeMenuIndex(indexOf(DBTreeViewMenu->currentItem()));
        DBTreeViewMenu->AddSubMenuPoint(index);
    });
    AfterTreeEdit();
}

void TDBTreeViewMenuEditor::MenuRegInsertExecute()
{
    if (!fRecord || !Post())
        return;
    QTreeWidgetItem *sel = DBTreeViewMenu->currentItem();
    if (!sel) {
        MenuRegAddExecute();
        return;
    }
    if (isVisible())
        DBTreeViewMenu->setUpdatesEnabled(false);
    runEdit([this, sel] { DBTreeViewMenu->InsertMenuPoint(sel); });
    DBTreeViewMenu->setUpdatesEnabled(true);
    AfterTreeEdit();
}

void TDBTreeViewMenuEditor::MenuRegDeleteExecute()
{
    QTreeWidgetItem *sel = DBTreeViewMenu->currentItem();
    if (!fRecord || !sel)
        return;
    QString text = LangText(161) + u"&&"_qs + sel->text(0);
    if (sel->childCount() > 0)
        text += u"&&"_qs + LangText(162);
    if (YesNoMessage(LangText(24), text, mtConfirmation) != 1)
        return;
    // the change of a point about to go is dropped with it
    SetDirty(false);
    runEdit([this, sel] { DBTreeViewMenu->DeleteMenuPoint(sel); });
    AfterTreeEdit();
}

void TDBTreeViewMenuEditor::MenuReIndexClick()
{
    if (!fRecord || !Post())
        return;
    try {
        wex::gui::ScopedCursor cursor;
        DBTreeViewMenu->ReIndexMenuIndex();
    } catch (const std::exception &e) {
        wex::gui::showPlainMessage(rtl::ExceptionMessage(e));
    }
    AfterTreeEdit();
}

void TDBTreeViewMenuEditor::MenupropertiesClick()
{
    if (!fRecord || !Post())
        return;
    TMenuSetup setup(this);
    if (!setup.Execute(DBTreeViewMenu, true))
        return;
    const QString table = DBTreeViewMenu->MenuTableName();
    CloseMenuTable();
    OpenMenuTable(table);
}

void TDBTreeViewMenuEditor::FillLinkCodes()
{
    if (!MenuLinkCombo || !fRecord)
        return;
    QTreeWidgetItem *node = DBTreeViewMenu->currentItem();
    QStringList codes;
    try {
        codes = DBTreeViewMenu->GetFreeLinkCodes(node);
    } catch (const std::exception &e) {
        InfoMessage(LangText(21), rtl::ExceptionMessage(e), mtError);
    }
    if (const TMenuPoint *p = TDBTreeViewMenu::PointOf(node); p && !p->link.isEmpty() && !codes.contains(p->link))
        codes << p->link;
    codes.sort();
    const QString text = MenuLinkCombo->currentText();
    const bool wasShowing = fShowing;
    fShowing = true;
    MenuLinkCombo->clear();
    MenuLinkCombo->addItems(codes);
    MenuLinkCombo->setEditText(text);
    fShowing = wasShowing;
}

void TDBTreeViewMenuEditor::FocusFieldControl(QWidget *From, bool Forward)
{
    const int at = int(fControls.indexOf(From));
    if (at < 0)
        return;
    // the first or the last control keeps the focus
    for (int i = Forward ? at + 1 : at - 1; i >= 0 && i < fControls.size(); i += Forward ? 1 : -1) {
        QWidget *w = fControls[i];
        if (w->isEnabled() && w->focusPolicy() != Qt::NoFocus) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

bool TDBTreeViewMenuEditor::FieldControlKeyDown(QWidget *Control, QKeyEvent *Event)
{
    auto *combo = qobject_cast<QComboBox *>(Control);
    auto *edit = qobject_cast<QLineEdit *>(Control);
    const bool dropped = combo && combo->view()->isVisible();
    const Qt::KeyboardModifiers mods = Event->modifiers() & ~Qt::KeypadModifier;
    switch (Event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (mods == Qt::ControlModifier && fIsDirty) {
            Post();
            return true;
        }
        if (combo) {
            if (dropped)
                combo->hidePopup();
            else
                combo->showPopup();
        } else {
            FocusFieldControl(Control, true);
        }
        return true;
    case Qt::Key_Escape:
        if (edit && edit->isUndoAvailable()) {
            edit->undo();
            // once undone the text stays: a second Esc cancels the record
            const QString text = edit->text();
            edit->setText(text);
            edit->selectAll();
            return false;
        }
        if (dropped) {
            combo->hidePopup();
            return true;
        }
        if (RegCancelBtn->isEnabled())
            CancelEdit();
        return false;
    case Qt::Key_Up:
        if (dropped)
            return false;
        FocusFieldControl(Control, false);
        return true;
    case Qt::Key_Down:
        if (dropped)
            return false;
        FocusFieldControl(Control, true);
        return true;
    case Qt::Key_Delete:
        if (mods == Qt::ControlModifier && !fIsDirty)
            MenuRegDeleteExecute();
        return false;
    default:
        return false;
    }
}

bool TDBTreeViewMenuEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // (a caption being edited in place has keys of its own editor)
        if (watched == DBTreeViewMenu) {
            if (key->key() == Qt::Key_Insert) {
                MenuRegInsertExecute();
                return true;
            }
            if (key->key() == Qt::Key_Delete) {
                MenuRegDeleteExecute();
                return true;
            }
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && fIsDirty) {
                Post();
                return true;
            }
        }
        if (auto *w = qobject_cast<QWidget *>(watched); w && fControls.contains(w))
            return FieldControlKeyDown(w, key);
        // the line edit inside the link box
        if (MenuLinkCombo && watched == MenuLinkCombo->lineEdit())
            return FieldControlKeyDown(MenuLinkCombo, key);
    }
    return QDialog::eventFilter(watched, event);
}

void TDBTreeViewMenuEditor::keyPressEvent(QKeyEvent *event)
{
    // Enter and Esc belong to the editor, not to the dialog's default buttons
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
