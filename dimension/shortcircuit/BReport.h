// What the two short-circuit reports share: a resizable window with the grid SG (its row 0 the
// heading row, some headings drawn as pictures), the note memo and OK / Tilbage centred in the
// bottom panel.
#pragma once

#include "dimension/shortcircuit/SkeUnt.h"
#include "platform/gui/StringGrid.h"

#include <QDialog>
#include <QPixmap>
#include <QVector>

class QFrame;
class QPlainTextEdit;
class QPushButton;
class QStyleOptionViewItem;

// Row 0 of a report grid is the heading row, this high.
constexpr int kReportHeadingHeight = 76;

class TBReportDlg : public QDialog
{
public:
    // ABackFlag: the report's back flag, which FormShow clears and CancelBtnClick sets.
    TBReportDlg(bool *ABackFlag, QWidget *AOwner = nullptr);

    QFrame *Panel1; // top: the grid and the memo
    wex::gui::TStringGrid *SG;
    QPlainTextEdit *NoteMemo;
    QFrame *Panel2; // bottom: the buttons
    QPushButton *OkBtn;
    QPushButton *CancelBtn;

    // Report column ACol's heading: its text, or the picture of file APicture when given (the
    // text then stays as the tool tip).
    void SetHeading(int ACol, const QString &AText, int AWidth, const QString &APicture = {});
    // The picture heading column ACol shows (null for a text heading).
    QPixmap HeadingPicture(int ACol) const;
    // Data rows whose column 12 reads "c)" or "d)" get a red line along the bottom (report 3.02).
    bool MarkNoteRows = false;

    virtual void FormShow();
    void OkBtnClick();
    void CancelBtnClick();
    void Panel2Resize();
    void SGDrawCell(QPainter *APainter, const QStyleOptionViewItem &AOption, int ACol, int ARow) const;
    void FormResize() {}

protected:
    void showEvent(QShowEvent *AEvent) override;
    bool eventFilter(QObject *AObject, QEvent *AEvent) override;

private:
    bool *backFlag_;
    QVector<QPixmap> pictures_;
};

// The picture a report heading file stands for: the installation's file from ImgDir when it
// loads, else one drawn here AWidth pixels wide; never null.
QPixmap ReportHeadingPicture(const QString &AFileName, const QFont &AFont, int AWidth);
