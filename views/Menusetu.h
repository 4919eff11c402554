// The menu set-up dialog: links a data table to a menu table. The user picks the menu database
// and table, names the menu table's index, link and text fields and the data table's link
// field; OK checks the choice and writes the set-up sections of both table set-up files. With
// msMenuOnly it names only the three fields of a menu table (the menu-table editor's use).
#pragma once

#include <QDialog>

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class TDBTreeViewMenu;

enum TmenuSetupModes { msAll, msMenuOnly };

class TMenuSetup : public QDialog
{
    Q_OBJECT
public:
    explicit TMenuSetup(QWidget *parent = nullptr);
    ~TMenuSetup() override;

    // msAll on a private menu over DBTreeMEnu's data table; DBTreeMEnu itself is not changed.
    bool Execute(TDBTreeViewMenu *DBTreeMEnu);
    // With OnlyMenuProperties, msMenuOnly on DBTreeMEnu itself.
    bool Execute(TDBTreeViewMenu *DBTreeMEnu, bool OnlyMenuProperties);

    TDBTreeViewMenu *TreeMenu() const { return fTreeMenu; }
    TmenuSetupModes SetupMode() const { return setupmode; }

    void OkBtnClick();
    void OpenBtnClick();
    void NoMenuBtnClick();
    void TableComboBoxChange();

    QFrame *Bevel1;
    QLabel *LinkMenuLab;
    QLabel *MenuLab1;
    QLabel *ToLab;
    QLabel *DBlab1;
    QLabel *Menulab2;
    QLabel *DbLab2;
    QLabel *LinkLab;
    QComboBox *LinkComboBox;
    QLabel *TextLab;
    QComboBox *TextComboBox;
    QLabel *IndexLab;
    QComboBox *IndexComboBox;
    QLabel *TableLab;
    QComboBox *TableComboBox;
    QComboBox *DBLinkCombo;
    QPushButton *OkBtn;
    QPushButton *CancelBtn;
    QPushButton *OpenBtn;
    QPushButton *NoMenuBtn;

private:
    void FillDBLinkList();
    void FillMenuLists();
    void SetDataLabels();
    void SetModeControls();
    bool Fail(int Text, QComboBox *Focus);
    bool Fail(const QString &Text, QComboBox *Focus);
    void ShowShortened(QLabel *Label, const QString &Text, int Width);

    TDBTreeViewMenu *fTreeMenu = nullptr;
    TDBTreeViewMenu *fOwnMenu = nullptr;
    TDBTreeViewMenu *fCallerMenu = nullptr;
    TmenuSetupModes setupmode = msAll;
    bool filling_ = false;
};
