// What the two short-circuit reports share: a resizable window with the grid SG (heading row
// with drawn pictures), the note memo and the OK / Tilbage buttons centred in the bottom panel.
#pragma once

#include "dimension/shortcircuit/SkeUnt.h"
#include "platform/gui/StringGrid.h"

#include <QDialog>
#include <QPixmap>

class QFrame;
class QPlainTextEdit;
class QPushButton;
class QStyleOptionViewItem;

class TBReportDlg : public QDialog
{
public:
    explicit TBReportDlg(QWidget *AOwner = nullptr);

    QFrame *Panel1; // top: the grid and the memo
    wex::gui::TStringGrid *SG;
    QPlainTextEdit *NoteMemo;
    QFrame *Panel2; // bottom: the buttons
    QPushButton *OkBtn;
    QPushButton *CancelBtn;

    // Report column ACol's heading: a text, or a picture file when APicture is set.
    void SetHeading(int ACol, const QString &AText, int AWidth, const QString &APicture = {});
    // The picture heading column ACol shows (null when a text heading).
    QPixmap HeadingPicture(int ACol) const;
    // Rows whose column 12 reads "c)" or "d)" get a red line along the bottom (report 3.02).
    bool MarkNoteRows = false;

    virtual void FormShow() = 0;
    virtual void OkBtnClick() = 0;
    virtual void CancelBtnClick() = 0;
    void Panel2Resize();
    void SGDrawCell(QPainter *APainter, const QStyleOptionViewItem &AOption, int ACol, int ARow) const;
    void FormResize() {}

protected:
    void showEvent(QShowEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;
    bool eventFilter(QObject *AObject, QEvent *AEvent) override;
    // Shows the form (modally or through the test's script) and answers the back flag's value.
    int RunModal();

private:
    QVector<QPixmap> pictures_;
};

// The picture a report heading file stands for: the installation's file from ImgDir when it
// loads, else one drawn here; never null.
QPixmap ReportHeadingPicture(const QString &AFileName, const QFont &AFont);
