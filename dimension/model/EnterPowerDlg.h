// The expected-load dialog: equipment that must not be connected still loads the panel; the
// user gives its largest expected load. The only way out is a positive number.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TEnterPowerdialog : public QDialog
{
    Q_OBJECT
public:
    explicit TEnterPowerdialog(QWidget *AOwner = nullptr);

    double Value = 0; // the entered load

    QLabel *Label1, *Label2;
    QLineEdit *Edit1;
    QPushButton *OkBtn;

    void OkBtnClick();
    // Esc and the close box do not leave: a load must be given.
    void reject() override {}
};

double AskMaxLoad(const QString &ACaption, const QString &ALine1, const QString &ALine2);
