// Dialog 4.02 "Samlede kortslutningsdata" and the record it shows, which the miscellaneous
// panel data reads afterwards.
#pragma once

#include "dimension/shortcircuit/Kort4Unt.h"

#include <QDialog>
#include <QString>

class QFrame;
class QLabel;
class QPushButton;

// One text per label of dialog 4.02: the letter is the line (A to I), the number the column.
struct TKort4 {
    TTypeKode AType = TK_NONE;
    QString ATypeSymbol;
    QString A1, A2, A3, A4;
    QString B1, B2, B3, B4;
    QString C1, C2, C3, C4;
    QString D1;
    QString E1, E2, E3;
    QString F1, F2, F3;
    QString G1, G2, G3;
    QString H1, H2, H3;
    QString I1, I2, I3;

    // The text field named like "A1" .. "I3"; null for any other name.
    QString *Field(const QString &AName);
    // The 27 names in the record's order.
    static const QStringList &FieldNames();
};

// The data of the last run of part 4.
extern TKort4 Kort4Data;

// Shows dialog 4.02; always 0.
int ShowDialog4_02();

class TDialog4_02 : public QDialog
{
public:
    explicit TDialog4_02(QWidget *AOwner = nullptr);

    QFrame *Panel1;
    QFrame *Panel2;
    QFrame *Panel3;
    QLabel *LbHead;
    QPushButton *OkBtn;
    QPushButton *BackBtn;
    // The label named "Lb" + AName ("A1" .. "I3").
    QLabel *Label(const QString &AName) const;

    void FormShow();
    void OkBtnClick();
    void BackBtnClick();

protected:
    void showEvent(QShowEvent *AEvent) override;
};

extern TDialog4_02 *Dialog4_02;
