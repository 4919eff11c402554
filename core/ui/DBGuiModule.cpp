#include "core/ui/DBGuiModule.h"

#include "core/ui/CoolBar.h"
#include "core/ui/WeXToolBar.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QToolBar>
#include <QToolButton>

TGui *Gui = nullptr;

namespace
{
// Pictures the icon theme has no colour icon for, drawn here.
enum class Drawn { None, Filter, RecordForm, CaseSensitive };

struct ImageSource {
    const char *themeName;
    QStyle::StandardPixmap fallback;
    Drawn drawn = Drawn::None;
};

// Theme names after the freedesktop icon naming rules, all of them in the built-in theme.
const ImageSource kImages[giImageCount] = {
    {"document-open", QStyle::SP_DialogOpenButton},
    {"document-save", QStyle::SP_DialogSaveButton},
    {"window-close", QStyle::SP_DialogCloseButton},
    {"document-print", QStyle::SP_FileIcon},
    {"edit-cut", QStyle::SP_DialogDiscardButton},
    {"edit-copy", QStyle::SP_FileLinkIcon},
    {"edit-paste", QStyle::SP_DialogApplyButton},
    {"edit-find", QStyle::SP_FileDialogContentsView},
    {"go-down", QStyle::SP_ArrowDown},
    {"edit-find-replace", QStyle::SP_BrowserReload},
    {"", QStyle::SP_FileDialogListView, Drawn::Filter},
    {"view-sort-ascending", QStyle::SP_TitleBarShadeButton},
    {"view-sort-descending", QStyle::SP_TitleBarUnshadeButton},
    {"go-jump", QStyle::SP_DirOpenIcon},
    {"document-properties", QStyle::SP_FileDialogDetailedView},
    {"", QStyle::SP_FileDialogInfoView, Drawn::RecordForm},
    {"system-run", QStyle::SP_CommandLink},
    {"document-open", QStyle::SP_ArrowRight},
    {"document-save-as", QStyle::SP_ArrowLeft},
    {"go-first", QStyle::SP_MediaSkipBackward},
    {"go-previous", QStyle::SP_MediaSeekBackward},
    {"go-next", QStyle::SP_MediaSeekForward},
    {"go-last", QStyle::SP_MediaSkipForward},
    {"accessories-text-editor", QStyle::SP_FileDialogDetailedView},
    {"process-stop", QStyle::SP_DialogCancelButton},
    {"emblem-default", QStyle::SP_DialogApplyButton},
    {"view-refresh", QStyle::SP_BrowserReload},
    {"list-add", QStyle::SP_FileDialogNewFolder},
    {"list-remove", QStyle::SP_TrashIcon},
    {"help-contents", QStyle::SP_DialogHelpButton},
    {"document-properties", QStyle::SP_FileDialogInfoView},
    {"system-search", QStyle::SP_FileDialogContentsView},
    {"", QStyle::SP_FileDialogContentsView, Drawn::CaseSensitive},
};

// The drawn pictures, in the colours of the theme's icons.
QPixmap drawImage(Drawn what, const QSize &size)
{
    QPixmap pm(size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = size.width(), h = size.height();
    const QColor outline(0x20, 0x4a, 0x87), fill(0x72, 0x9f, 0xcf);
    switch (what) {
    case Drawn::Filter: {
        // a funnel
        QPolygonF funnel;
        funnel << QPointF(w * 0.08, h * 0.12) << QPointF(w * 0.92, h * 0.12) << QPointF(w * 0.58, h * 0.52)
               << QPointF(w * 0.58, h * 0.90) << QPointF(w * 0.42, h * 0.78) << QPointF(w * 0.42, h * 0.52);
        p.setPen(QPen(outline, std::max(1.0, w / 16)));
        p.setBrush(fill);
        p.drawPolygon(funnel);
        break;
    }
    case Drawn::RecordForm: {
        // a sheet with labelled fields, one record on one page
        p.setPen(QPen(QColor(0x55, 0x57, 0x53), std::max(1.0, w / 24)));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(w * 0.12, h * 0.06, w * 0.76, h * 0.88));
        for (int i = 0; i < 3; ++i) {
            const qreal y = h * (0.22 + 0.24 * i);
            p.fillRect(QRectF(w * 0.22, y, w * 0.18, h * 0.1), QColor(0x55, 0x57, 0x53));
            p.setBrush(fill);
            p.setPen(QPen(outline, std::max(1.0, w / 24)));
            p.drawRect(QRectF(w * 0.46, y - h * 0.02, w * 0.32, h * 0.14));
        }
        break;
    }
    case Drawn::CaseSensitive: {
        // "Aa": capitals and small letters told apart
        QFont f = QApplication::font();
        f.setBold(true);
        f.setPixelSize(std::max(6, int(h * 0.62)));
        p.setFont(f);
        p.setPen(outline);
        p.drawText(QRectF(0, 0, w, h), Qt::AlignCenter, QStringLiteral("Aa"));
        break;
    }
    case Drawn::None:
        break;
    }
    return pm;
}

const char *const kNavigatorButtons[] = {"nbFirst",  "nbPrior", "nbNext",    "nbLast",   "nbEdit",
                                         "nbCancel", "nbPost",  "nbRefresh", "nbInsert", "nbDelete"};

TImageList buildList(const QSize &size)
{
    TImageList list;
    list.size = size;
    for (int i = 0; i < giImageCount; ++i)
        list.images.append(SharedImage(i, size));
    return list;
}
} // namespace

QString ProgramIconThemeName()
{
    return QStringLiteral("wexdb");
}

void UseProgramIconTheme()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(wexicons);
        QStringList paths = QIcon::themeSearchPaths();
        if (!paths.contains(QLatin1String(":/wexicons")))
            paths.prepend(QStringLiteral(":/wexicons"));
        QIcon::setThemeSearchPaths(paths);
        return true;
    }();
    (void)done;
    if (QIcon::themeName() != ProgramIconThemeName())
        QIcon::setThemeName(ProgramIconThemeName());
}

QPixmap SharedImage(int aIndex, const QSize &size)
{
    if (aIndex < 0 || aIndex >= giImageCount)
        return QPixmap();
    if (kImages[aIndex].drawn != Drawn::None)
        return drawImage(kImages[aIndex].drawn, size);
    UseProgramIconTheme();
    QIcon icon = QIcon::fromTheme(QString::fromLatin1(kImages[aIndex].themeName));
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(kImages[aIndex].fallback);
    QPixmap pm = icon.pixmap(size);
    if (pm.size() != size) {
        QPixmap sized(size);
        sized.fill(Qt::transparent);
        QPainter p(&sized);
        if (!pm.isNull())
            p.drawPixmap(QRect(QPoint(0, 0), size), pm);
        pm = sized;
    }
    return pm;
}

TImageList BuildDisabledImages(const TImageList &source)
{
    TImageList target;
    target.size = source.size;
    QStyleOption opt;
    opt.palette = QApplication::palette();
    for (const QPixmap &pm : source.images)
        target.images.append(QApplication::style()->generatedIconPixmap(QIcon::Disabled, pm, &opt));
    return target;
}

TGui::TGui(QObject *parent) : QObject(parent)
{
    UseProgramIconTheme();
    setObjectName(QStringLiteral("Gui"));
    SmallImages32bit = buildList(QSize(16, 16));
    LargeImages32bit = buildList(QSize(24, 24));
    // 32-bit lists everywhere here
    fSmallImageList = &SmallImages32bit;
    fLargeImageList = &LargeImages32bit;
    SmallDisabledImages = BuildDisabledImages(*fSmallImageList);
    LargeDisabledImages = BuildDisabledImages(*fLargeImageList);
    GradientStartColor = QApplication::palette().color(QPalette::Base);
    GradientEndColor = ColorFromColorRef(13354944);
    GradientHotTrackColor = ColorFromColorRef(9561042);
    GradientEnable = true;
    FlatButtons = true;
    UseLargeIcons = true;
}

QIcon TGui::IconOf(const TImageList &list, const TImageList &disabled, int aIndex) const
{
    QIcon icon;
    if (aIndex < 0 || aIndex >= list.Count())
        return icon;
    icon.addPixmap(list.images[aIndex], QIcon::Normal);
    if (aIndex < disabled.Count())
        icon.addPixmap(disabled.images[aIndex], QIcon::Disabled);
    return icon;
}

void TGui::setToolBarImages(QToolBar *bar, const TImageList &list, const TImageList &disabled)
{
    bar->setIconSize(list.size);
    for (QAction *a : bar->actions()) {
        bool ok = false;
        const int index = a->property("ImageIndex").toInt(&ok);
        if (ok)
            a->setIcon(IconOf(list, disabled, index));
    }
    bar->setProperty("wexImageList", list.size.width());
    bar->setProperty("wexDisabledList", disabled.size.width());
}

void TGui::ThemeToolBar(QToolBar *AToolBar)
{
    setToolBarImages(AToolBar, SmallImageList(), SmallDisabledImages);
    if (auto *wex = qobject_cast<TWeXToolBar *>(AToolBar)) {
        wex->SetDrawingStyle(GradientEnable && VisualThemesActive() ? dsGradient : dsNormal);
        wex->SetHotTrackColor(GradientHotTrackColor);
        wex->SetGradientEndColor(GradientEndColor);
        wex->SetGradientStartColor(GradientStartColor);
        wex->SetFlat(FlatButtons);
    } else {
        for (QToolButton *b : AToolBar->findChildren<QToolButton *>())
            b->setAutoRaise(FlatButtons);
    }
}

void TGui::UpdateToolBarTheme(QToolBar *AToolBar, bool ForceUpdate)
{
    const TImageList &wanted = UseLargeIcons ? LargeImageList() : SmallImageList();
    const TImageList &disabled = UseLargeIcons ? LargeDisabledImages : SmallDisabledImages;
    if (!ForceUpdate && AToolBar->property("wexImageList").toInt() == wanted.size.width()) {
        if (AToolBar->property("wexDisabledList").toInt() != disabled.size.width())
            setToolBarImages(AToolBar, wanted, disabled);
        return;
    }
    setToolBarImages(AToolBar, wanted, disabled);
    const QSize button = UseLargeIcons ? QSize(31, 30) : QSize(23, 22);
    QFont f = AToolBar->font();
    f.setPointSize(UseLargeIcons ? 10 : 8);
    AToolBar->setFont(f);
    for (QToolButton *b : AToolBar->findChildren<QToolButton *>()) {
        if (b->objectName() == QLatin1String("qt_toolbar_ext_button"))
            continue;
        b->setFixedSize(button);
        b->setAutoRaise(FlatButtons);
    }
    if (auto *wex = qobject_cast<TWeXToolBar *>(AToolBar))
        wex->SetFlat(FlatButtons);
    // controls inside the bar (combo boxes, edits) keep a margin with large icons
    const int margin = UseLargeIcons ? 3 : 0;
    for (QWidget *w : AToolBar->findChildren<QWidget *>()) {
        // the bar's own parts (buttons, separators, handle) are not controls placed on it
        if (qobject_cast<QToolButton *>(w) || QByteArray(w->metaObject()->className()).startsWith("QToolBar"))
            continue;
        w->setContentsMargins(margin, margin, margin, margin);
    }
}

void TGui::UpdateDBNavigatorImages(QWidget *aDBNavigator)
{
    for (int i = 0; i < 10; ++i) {
        if (auto *b = aDBNavigator->findChild<QAbstractButton *>(QString::fromLatin1(kNavigatorButtons[i])))
            UpdateSpeedButtonImage(b, giNavFirst + i);
    }
}

void TGui::UpdateSpeedButtonImage(QAbstractButton *Sender, int aIndex)
{
    if (!Sender || aIndex < 0 || aIndex >= SmallImageList().Count())
        return;
    Sender->setIcon(IconOf(SmallImageList(), SmallDisabledImages, aIndex));
    Sender->setIconSize(SmallImageList().size);
}

void TGui::CreateBandGradient(TCoolBar *ACoolBar, int ABand)
{
    if (!(GradientEnable && VisualThemesActive()))
        return;
    TCoolBand &band = ACoolBar->Band(ABand);
    const int controlHeight = band.Control ? band.Control->height() : 0;
    const QSize size(std::max(1, band.Rect.width()), std::min(controlHeight + 1, 30));
    band.Bitmap = GradientBitmap(size, GradientStartColor, GradientEndColor);
    band.ParentBitmap = false;
    ACoolBar->update();
}

void TGui::CreateBitmapGradient(TCoolBar *AComp)
{
    if (!(GradientEnable && VisualThemesActive()))
        return;
    AComp->Bitmap = GradientBitmap(AComp->size(), GradientStartColor, GradientEndColor);
    for (int i = 0; i < AComp->BandCount(); ++i) {
        CreateBandGradient(AComp, i);
        if (auto *bar = qobject_cast<TWeXToolBar *>(AComp->Band(i).Control)) {
            bar->SetGradientEndColor(GradientEndColor);
            bar->SetHotTrackColor(GradientHotTrackColor);
        }
    }
    AComp->update();
}
