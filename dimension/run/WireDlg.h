// The conductor dialog: every conductor of the panel in one grid (internal conductors, the
// supply conductor, the outgoing circuits) with its chosen section, length and type. Every
// accepted change goes straight into the symbol list's conductor data.
#pragma once

#include <QDialog>
#include <QStringList>

class QComboBox;
class QPushButton;
class QTableWidget;
class TSymbol;

class TWireDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TWireDialog(QWidget *AOwner = nullptr);

    QTableWidget *LedGrid;
    QComboBox *Cb; // the in-cell editor
    QPushButton *OkBtn, *ResetBtn;

    void InitLedGridValues();
    void AddLedGridValues(TSymbol *ASymbol, int &Row);
    void AddAfgLedGridValues(TSymbol *ASymbol, TSymbol *ATilSym, int &Row);
    bool GridRowIsIntWires(int ARow) const;
    // Opens the editor over a cell, as selecting it does.
    void SelectCell(int ARow, int ACol);
    void CbChangeValue();

protected:
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    QStringList SkinneNames;
    int EditRow = -1;
    QString cellText(int ARow, int ACol) const;
    void setCell(int ARow, int ACol, const QString &AText);
    void hideEditor();
    void placeEditor(int ARow, int ACol, int AExtra);
};
