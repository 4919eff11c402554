// Building blocks of the check's step dialogs: text lines, the red reference label, a titled
// group of radio buttons and the button column. The dialogs themselves are thin forms that
// keep their answers in variables of their own units.
#pragma once

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QVBoxLayout>

#include <functional>

class QBoxLayout;
class QListWidget;

// A step dialog: its caption, a text column on the left and the buttons on the right.
class TStepDialog : public QDialog
{
public:
    TStepDialog(const QString &AName, const QString &ACaption);

    // The text column (left) and the button column (right).
    QVBoxLayout *Body;
    QVBoxLayout *Buttons;

    // One label per line, added to Body; the last is returned (a buddy for mnemonics).
    QLabel *AddLines(const QStringList &ALines);
    // The red label that carries the failing device's name ("%RefNr%" at design time).
    QLabel *AddRefLabel(QBoxLayout *ALayout);
    // A line of Body: AText followed by the red label.
    QLabel *AddRefLine(const QString &AText);
    // A titled group of radio buttons, ids 0.., the first on; added to ALayout (Body when null).
    QButtonGroup *AddRadioGroup(const QString &AName, const QString &ATitle, const QStringList &AItems,
                                QBoxLayout *ALayout = nullptr);
    // A button of the button column; the first one added is the default button.
    QPushButton *AddButton(const QString &AName, const QString &AText);
    // Finishes the layout: stretch under the buttons, the form's smallest size.
    void Finish();

    // Replaces "%RefNr%" in the red label by the device's name.
    void SetRefNr(const QString &ARefNr);

    QLabel *RefLb = nullptr;
    // Sets the dialog's answers to their defaults each time the form is shown.
    std::function<void()> OnShow;

protected:
    void showEvent(QShowEvent *AEvent) override;
};

// A dialog that picks the device in front of the panel from the device tables: a left column
// (a list, or what the dialog puts there), the list on the right, the breaking-capacity line
// under both, the hidden label of the chosen type code, and Ok / Tilbage.
class TChoiceDialog : public TStepDialog
{
public:
    TChoiceDialog(const QString &AName, const QString &ACaption, const QStringList &ALeftLines,
                  const QStringList &ARightLines, const QString &ACapacityText, bool ALeftList);

    QVBoxLayout *LeftColumn;
    QListWidget *LeftList = nullptr; // null when the dialog has no left list
    QListWidget *RightList;
    QLabel *LbBrydeEv; // the breaking capacity ("###.# kA" at design time)
    QLabel *LbType;    // the chosen type code, hidden
    QPushButton *OkBtn, *BackBtn;
    bool Ok = false;

    // Fills a list and selects its first entry, without reporting the intermediate changes.
    void Fill(QListWidget *AList, const QStringList &AItems);
    // Sets the type label; Ok is possible once a type has been chosen.
    void SetType(const QString &ACode);
    // AClick handles a new selection in AList made by the user (not by Fill).
    void OnSelect(QListWidget *AList, std::function<void()> AClick);
    // The selected entries' texts; empty when nothing is selected.
    QString LeftText() const;
    QString RightText() const;
    // Shows the form; Ok keeps the chosen type as the device in front, any other close clears it.
    bool Run();
    bool Filling = false;
};

// The 1-based number of the radio button that is on; 1 when none is.
int RadioNumber(const QButtonGroup *AGroup);
// Runs the form modally (or through the test seam).
void ShowStepDialog(TStepDialog &ADialog);
