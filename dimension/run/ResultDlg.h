// The intermediate results: the losses of every component and conductor of the panel.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QTableWidget;

class TResultDlg : public QDialog
{
    Q_OBJECT
public:
    explicit TResultDlg(QWidget *AOwner = nullptr);

    QLabel *LbKompTotal, *LbLedTotal, *LbCalcDeltaP, *LbDeltaP, *LbCalcDeltaTemp, *LbDeltaTemp;
    QTableWidget *StringGrid2; // components
    QTableWidget *StringGrid1; // conductors
    QPushButton *CloseBtn;

protected:
    void showEvent(QShowEvent *e) override;

private:
    void fill();
};
