// The preliminary result of the thermal iteration: the user accepts it, goes back to the input
// dialog or cancels the run; the intermediate results open from here.
#pragma once

#include <QDialog>
#include <QPixmap>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

class TDialog2 : public QDialog
{
    Q_OBJECT
public:
    explicit TDialog2(QWidget *AOwner = nullptr);

    bool Back = false;
    bool Abort = true;

    QLineEdit *DTempEd, *Edit2, *TavleIexSfEd, *TavleIeEd, *SfEd;
    QLabel *Label5;
    QLabel *SfReasonLb; // what limits the panel when the factor is below 1
    QTableWidget *ComGrid;
    QPushButton *OkBtn, *CancelBtn, *BackBtn, *MellemResBtn;

    void InitComGridText();
    void InitComGridValues();
    void ShowComGridValues(const QString &AMrk, const QString &AType, const QString &AFuncText, const QString &AIn,
                           const QString &ALen, const QString &AIexSf, int Row);

protected:
    void showEvent(QShowEvent *e) override;
};

// Gives the grid a header that draws the pictures of SetHeaderPicture at their own size.
void UsePictureHeader(QTableWidget *AGrid);
// A grid header cell with a picture of the installation's picture folder, drawn by the grid;
// a picture that cannot be loaded leaves the title text.
void SetHeaderPicture(QTableWidget *AGrid, int ACol, const QString &AFileName);
// The picture a header cell shows; null when it shows its title.
QPixmap HeaderPicture(const QTableWidget *AGrid, int ACol);
// Sizes the columns to their texts and header pictures, never below the designed widths.
void FitGridColumns(QTableWidget *AGrid, const QList<int> &AWidths);
