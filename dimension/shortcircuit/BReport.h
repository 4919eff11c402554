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

// One report column: its heading text, width (0: hidden) and picture file (null: text only).
struct TReportHeading {
    const char *Text;
    int Width;
    const char *Picture;
};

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
    // All 13 headings, as SetHeading.
    void SetHeadings(const TReportHeading (&AHeadings)[13]);
    // Widens the columns to their texts and lets them share a wider window (done on showing).
    void FitColumnsToContents();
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

// Runs the form modally (or through the tests' seam).
void ExecReport(QDialog &AForm);

// The show routine of a report kept in AForm while it is up: makes it, lets AFill fill it, shows
// it modally and frees it. A call while it is up (an event that lands here again) returns at once.
template <class TForm, class TFill> void RunReport(TForm *&AForm, TFill AFill)
{
    if (AForm)
        return;
    struct Reset {
        TForm *&form;
        ~Reset()
        {
            delete form;
            form = nullptr;
        }
    } reset{AForm};
    AForm = new TForm;
    AFill(*AForm);
    ExecReport(*AForm);
}

// The picture a report heading file stands for: the installation's file from ImgDir when it
// loads, else one drawn here AWidth pixels wide; never null.
QPixmap ReportHeadingPicture(const QString &AFileName, const QFont &AFont, int AWidth);
