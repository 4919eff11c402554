// A modal memo window with a heading: the run's report of conductor sections that cannot be
// used, or the contents of a text file.
#pragma once

#include <QDialog>

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

class THeaderMemoDialog : public QDialog
{
    Q_OBJECT
public:
    explicit THeaderMemoDialog(QWidget *AOwner = nullptr);

    QGroupBox *GroupBox1;
    QLabel *Label1;
    QPlainTextEdit *Memo1;
    QPushButton *CloseBtn;
    QLabel *WaitLabel, *LogoLabel1, *LogoLabel2; // never shown
};

// Shows AText, or the file AFileName when given, under the heading.
void ShowHeaderMemoDialog(const QString &ACaption, const QString &AGroupCaption, const QString &AHeading,
                          const QString &AFileName, const QString &AText, const QString &ACloseCaption);
