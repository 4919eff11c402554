// The main input dialog: the conditions of the thermal dimensioning (ambient temperature, the
// panel's wanted rated current, the supply conductor, the internal conductors) and the order of
// the outgoing circuits on the branches of each common unit. OK first runs the conductor dialog.
#pragma once

#include <QDialog>
#include <QListWidget>

#include <functional>

class QComboBox;
class QPushButton;
class TSymbol;

// A branch list box: circuits are dragged between the four branches.
class TBranchListBox : public QListWidget
{
    Q_OBJECT
public:
    explicit TBranchListBox(QWidget *AParent = nullptr);
    // Called with the dragged list box when one is dropped here.
    std::function<void(TBranchListBox *)> OnDropFrom;

protected:
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dragMoveEvent(QDragMoveEvent *e) override;
    void dropEvent(QDropEvent *e) override;
};

class TDialog1 : public QDialog
{
    Q_OBJECT
public:
    explicit TDialog1(QWidget *AOwner = nullptr);

    bool Abort = true;

    QComboBox *OTempCb, *InputIeCb, *InputTypeCb, *InputTvCb, *DTypeCb, *DSlTvCb, *CSlTvCb;
    QListWidget *Sllistbox;
    TBranchListBox *Afg1LB, *Afg2LB, *Afg3LB, *Afg4LB;
    QPushButton *Up1Btn, *Down1Btn, *Up2Btn, *Down2Btn, *Up3Btn, *Down3Btn, *Up4Btn, *Down4Btn;
    QPushButton *OkBtn, *CancelBtn, *LedereBtn, *ResetBtn;

    void ResetDialog();
    void SetInputCb();
    void MoveOne(QListWidget *ASource, QListWidget *ATarget);

    // The handlers, callable as the controls call them.
    void OTempCbChange();
    void InputIeCbChange();
    void InputTypeCbChange();
    void InputTvCbChange();
    void DTypeCbChange();
    void DSlTvCbChange();
    void CSlTvCbChange();
    void SllistboxClick();
    void MoveBtnClick(QPushButton *ABtn);
    void LedereBtnClick();
    void ResetBtnClick();
    void OkBtnClick();

    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    int OldSlLbIdx = -1;
    bool fInputRepair = false; // a refused supply conductor is being put back
    bool fUpdating = false;    // the controls are being filled, not changed by the user
    TSymbol *mainDevice() const;
    TSymbol *selectedUnit() const;
    double maxUsableSection() const;
    // A conductor section above the largest usable one is refused with a message.
    bool sectionRefused(double value) const;
    void selectText(QComboBox *ACombo, const QString &AText);
    void refusedInput(const QString &ACaption, const QString &AText);
};
