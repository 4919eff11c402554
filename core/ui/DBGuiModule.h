// The shared images and tool-bar looks of wexdb: one data module, created by the program before
// the main window and reached as Gui. Images come from the program's own icon theme (built in,
// so that they mean the same on every desktop) or are drawn here; the disabled (greyed) lists
// are derived at start.
#pragma once

#include "core/ui/WeXPanel.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QSize>

class QAbstractButton;
class QToolBar;
class TCoolBar;

// Positions of the shared images; every list holds them in this order.
enum TGuiImage : int {
    giOpen,
    giSave,
    giClose,
    giPrint,
    giCut,
    giCopy,
    giPaste,
    giFind,
    giFindNext,
    giReplace,
    giFilter,
    giSortAscending,
    giSortDescending,
    giTreeMenu,
    giGrid,
    giRecordView,
    giSql,
    giImport,
    giExport,
    giNavFirst,
    giNavPrior,
    giNavNext,
    giNavLast,
    giNavEdit,
    giNavCancel,
    giNavPost,
    giNavRefresh,
    giNavInsert,
    giNavDelete,
    giHelp,
    giProperties,
    giFilterRun,
    giCaseSensitive,
    giImageCount
};

// An image list: images of one size, by position.
struct TImageList {
    QSize size;
    QList<QPixmap> images;
    int Count() const { return int(images.size()); }
};

// The disabled copy of every image of the source list, in order.
TImageList BuildDisabledImages(const TImageList &source);

class TGui : public QObject
{
    Q_OBJECT
public:
    explicit TGui(QObject *parent = nullptr);

    TImageList SmallImages32bit; // 16 x 16
    TImageList LargeImages32bit; // 24 x 24
    TImageList SmallDisabledImages;
    TImageList LargeDisabledImages;
    const TImageList &SmallImageList() const { return *fSmallImageList; }
    const TImageList &LargeImageList() const { return *fLargeImageList; }

    QColor GradientStartColor;
    QColor GradientEndColor;
    QColor GradientHotTrackColor;
    bool GradientEnable = true;
    bool FlatButtons = true;
    bool UseLargeIcons = true;

    // Small images, the gradient look when enabled and themes are on, hot-track and gradient
    // colours, flat buttons. An action shows image k when its property "ImageIndex" is k.
    void ThemeToolBar(QToolBar *AToolBar);
    // Large or small images by UseLargeIcons, button sizes and font, flat buttons, margins of
    // the controls inside; without ForceUpdate a tool bar that already shows the wanted list
    // gets only its disabled images again.
    void UpdateToolBarTheme(QToolBar *AToolBar, bool ForceUpdate);
    // The ten navigator buttons (children named nbFirst ... nbDelete) get images 19 to 28.
    void UpdateDBNavigatorImages(QWidget *aDBNavigator);
    // The button shows the small image aIndex and, disabled, its disabled copy; an index
    // outside the small list leaves the button alone.
    void UpdateSpeedButtonImage(QAbstractButton *Sender, int aIndex);
    // Gradient backgrounds of a cool bar and its bands (when enabled and themes are on).
    void CreateBitmapGradient(TCoolBar *AComp);
    void CreateBandGradient(TCoolBar *ACoolBar, int ABand);

    // The icon of image aIndex of a list with its disabled copy.
    QIcon IconOf(const TImageList &list, const TImageList &disabled, int aIndex) const;

private:
    void setToolBarImages(QToolBar *bar, const TImageList &list, const TImageList &disabled);
    const TImageList *fSmallImageList;
    const TImageList *fLargeImageList;
};

// The one instance; the program makes it before the main window.
extern TGui *Gui;

// The shared image at a position in a size, from the program's icon theme or drawn.
QPixmap SharedImage(int aIndex, const QSize &size);

// Makes the built-in icon theme the one every icon of the program is taken from.
void UseProgramIconTheme();
// The name of that theme.
QString ProgramIconThemeName();
