// The fuse dialog: a switching device on the drawing needs fuses; the user picks their rating.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QComboBox;
class QLabel;
class QPushButton;

class TSikringsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TSikringsDialog(QWidget *AOwner = nullptr);

    QString SikValue; // the chosen rating

    QLabel *Label1, *Label2;
    QComboBox *ComboBox1;
    QPushButton *OkBtn;

    void OkBtnClick();
};

// Offers ARatings for the device; ARating is empty when the window was closed without OK.
void SelectFuseRating(const QString &ADeviceName, const QStringList &ARatings, QString &ARating);
