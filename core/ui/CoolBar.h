// A cool bar: rows of bands, each holding one control (as a rule a tool bar). A band with a
// break starts a new row. Bands can carry their own background bitmap or use the bar's.
#pragma once

#include <QList>
#include <QPixmap>
#include <QWidget>

struct TCoolBand {
    QWidget *Control = nullptr;
    bool Visible = true;
    bool Break = false;
    QPixmap Bitmap;           // the band's own background
    bool ParentBitmap = true; // draw the bar's bitmap behind the band instead
    QRect Rect;               // place in the bar, set by the layout
};

class TCoolBar : public QWidget
{
    Q_OBJECT
public:
    explicit TCoolBar(QWidget *parent = nullptr);

    // Adds a band holding Control (reparented into the bar).
    TCoolBand &AddBand(QWidget *Control, bool Break = false);
    int BandCount() const { return int(bands_.size()); }
    TCoolBand &Band(int i) { return bands_[i]; }
    const TCoolBand &Band(int i) const { return bands_[i]; }

    void SetBandVisible(int i, bool visible);
    void SetBandBreak(int i, bool brk);
    // Width of the band's control.
    void SetControlWidth(int i, int width);

    QPixmap Bitmap; // the bar's background
    // Places the bands again (after a change made directly on a band).
    void Relayout();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QList<TCoolBand> bands_;
};
