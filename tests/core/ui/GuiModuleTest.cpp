#include "core/ui/CoolBar.h"
#include "core/ui/DBGuiModule.h"
#include "core/ui/WeXPanel.h"
#include "core/ui/WeXToolBar.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMap>
#include <QStyle>
#include <QComboBox>
#include <QPainter>
#include <QToolButton>

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{

QImage render(QWidget &w)
{
    QImage img(w.size(), QImage::Format_ARGB32);
    img.fill(Qt::magenta);
    w.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

class GuiModule : public ::testing::Test
{
protected:
    void SetUp() override { SetVisualThemesActive(true); }
    void TearDown() override { SetVisualThemesActive(true); }
    TGui gui;
};

TEST_F(GuiModule, ListsHoldEveryImageAndTheirDisabledCopies)
{
    EXPECT_EQ(gui.objectName(), "Gui");
    for (const TImageList *l :
         std::initializer_list<const TImageList *>{&gui.SmallImageList(), &gui.LargeImageList(),
                                                   &gui.SmallDisabledImages, &gui.LargeDisabledImages}) {
        EXPECT_EQ(l->Count(), giImageCount);
        for (const QPixmap &pm : l->images)
            EXPECT_EQ(pm.size(), l->size);
    }
    EXPECT_EQ(gui.SmallImageList().size, QSize(16, 16));
    EXPECT_EQ(gui.LargeImageList().size, QSize(24, 24));
    // every image is drawn (theme or standard icon), and greyed copies differ from it
    int differing = 0;
    for (int i = 0; i < giImageCount; ++i) {
        const QImage img = gui.SmallImageList().images[i].toImage();
        bool any = false;
        for (int y = 0; y < img.height() && !any; ++y)
            for (int x = 0; x < img.width() && !any; ++x)
                any = qAlpha(img.pixel(x, y)) != 0;
        EXPECT_TRUE(any) << "image " << i << " is empty";
        differing += gui.SmallDisabledImages.images[i].toImage() != img;
    }
    EXPECT_GT(differing, giImageCount / 2);
}

// The tool bars show the program's own pictures whatever icon theme the desktop has chosen (a
// plain install has none, and Qt's stand-ins mean other things: a waste bin for cut).
TEST_F(GuiModule, ToolBarPicturesAreTheBuiltInOnesOnEveryDesktop)
{
    const struct {
        int image;
        const char *file;
    } cases[] = {{giOpen, "document-open"}, {giCut, "edit-cut"},        {giCopy, "edit-copy"},
                 {giPaste, "edit-paste"},   {giFind, "edit-find"},      {giPrint, "document-print"},
                 {giFilterRun, "system-search"}, {giNavRefresh, "view-refresh"}, {giNavDelete, "list-remove"}};
    const auto pixels = [](const QPixmap &pm) { return pm.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied); };
    // mean difference per channel of two pictures of one size
    const auto distance = [](const QImage &a, const QImage &b) {
        qint64 sum = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                       std::abs(qBlue(p) - qBlue(q)) + std::abs(qAlpha(p) - qAlpha(q));
            }
        return double(sum) / (4.0 * a.width() * a.height());
    };
    QMap<int, QImage> first;
    for (const char *desktop : {"", "hicolor", "Adwaita", "breeze"}) {
        QIcon::setThemeName(QString::fromLatin1(desktop));
        TGui module;
        for (const auto &c : cases) {
            const QImage shipped =
                QImage(QStringLiteral(":/wexicons/wexdb/24x24/actions/%1.png").arg(QLatin1String(c.file)))
                    .convertToFormat(QImage::Format_ARGB32_Premultiplied);
            ASSERT_FALSE(shipped.isNull()) << c.file;
            const QImage shown = pixels(module.LargeImageList().images[c.image]);
            ASSERT_EQ(shown.size(), shipped.size());
            // the shipped picture (Qt may draw it from its larger size)
            EXPECT_LT(distance(shown, shipped), 12.0) << desktop << " " << c.file;
            // and the same picture on every desktop
            if (!first.contains(c.image))
                first[c.image] = shown;
            EXPECT_EQ(shown, first[c.image]) << desktop << " " << c.file;
        }
    }
    EXPECT_EQ(QIcon::themeName(), ProgramIconThemeName());
    // Qt's stand-ins are not what cut and paste show
    const QSize size(24, 24);
    EXPECT_GT(distance(pixels(SharedImage(giCut, size)),
                       pixels(QApplication::style()->standardIcon(QStyle::SP_DialogDiscardButton).pixmap(size))),
              12.0);
    EXPECT_GT(distance(pixels(SharedImage(giPaste, size)),
                       pixels(QApplication::style()->standardIcon(QStyle::SP_DialogApplyButton).pixmap(size))),
              12.0);
}

// The filter, its case switch, its run button, the search and the record view each have a
// picture of their own.
TEST_F(GuiModule, FilterCaseRunSearchAndRecordViewLookDifferent)
{
    const int images[] = {giFilter, giCaseSensitive, giFilterRun, giFind, giRecordView};
    QList<QImage> seen;
    for (int i : images) {
        const QImage img = gui.LargeImageList().images[i].toImage().convertToFormat(QImage::Format_ARGB32);
        int inked = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                inked += qAlpha(img.pixel(x, y)) > 128;
        EXPECT_GT(inked, 24) << "image " << i << " is (almost) empty";
        for (const QImage &other : seen)
            EXPECT_NE(img, other) << "image " << i;
        seen << img;
        testsupport::keepRender(gui.LargeImageList().images[i].scaled(96, 96), QStringLiteral("gui-image-%1").arg(i));
    }
}

TEST_F(GuiModule, DefaultLookOptions)
{
    EXPECT_EQ(ColorToColorRef(gui.GradientEndColor), 13354944);
    EXPECT_EQ(gui.GradientEndColor, QColor(192, 199, 203));
    EXPECT_EQ(gui.GradientHotTrackColor, QColor(210, 227, 145));
    EXPECT_EQ(gui.GradientStartColor, QApplication::palette().color(QPalette::Base));
    EXPECT_TRUE(gui.GradientEnable && gui.FlatButtons && gui.UseLargeIcons);
}

TEST_F(GuiModule, ThemeToolBarFollowsThemesAndOptions)
{
    TWeXToolBar bar;
    QAction *open = bar.addAction("Open");
    open->setProperty("ImageIndex", int(giOpen));
    gui.ThemeToolBar(&bar);
    EXPECT_EQ(bar.DrawingStyle(), dsGradient);
    EXPECT_EQ(bar.iconSize(), QSize(16, 16));
    EXPECT_EQ(bar.HotTrackColor(), gui.GradientHotTrackColor);
    EXPECT_EQ(bar.GradientEndColor(), gui.GradientEndColor);
    EXPECT_TRUE(bar.Flat());
    EXPECT_EQ(open->icon().pixmap(16, 16, QIcon::Disabled).toImage(),
              gui.SmallDisabledImages.images[giOpen].toImage());

    SetVisualThemesActive(false);
    gui.FlatButtons = false;
    gui.ThemeToolBar(&bar);
    EXPECT_EQ(bar.DrawingStyle(), dsNormal);
    EXPECT_FALSE(bar.Flat());
}

TEST_F(GuiModule, UpdateToolBarThemeSizesAndOnlyFixesDisabledWithoutForce)
{
    TWeXToolBar bar;
    QAction *a = bar.addAction("x");
    a->setProperty("ImageIndex", int(giSave));
    auto *combo = new QComboBox;
    bar.addWidget(combo);
    bar.resize(400, 40);
    gui.UpdateToolBarTheme(&bar, true);
    EXPECT_EQ(bar.iconSize(), QSize(24, 24));
    auto *button = qobject_cast<QToolButton *>(bar.widgetForAction(a));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->size(), QSize(31, 30));
    EXPECT_EQ(bar.font().pointSize(), 10);
    EXPECT_EQ(combo->contentsMargins().left(), 3);

    // already showing the large list: without force the sizes stay even though they were changed
    button->setFixedSize(50, 50);
    gui.UpdateToolBarTheme(&bar, false);
    EXPECT_EQ(button->size(), QSize(50, 50));

    gui.UseLargeIcons = false;
    gui.UpdateToolBarTheme(&bar, false);
    EXPECT_EQ(bar.iconSize(), QSize(16, 16));
    EXPECT_EQ(button->size(), QSize(23, 22));
    EXPECT_EQ(bar.font().pointSize(), 8);
    EXPECT_EQ(combo->contentsMargins().left(), 0);
}

TEST_F(GuiModule, SpeedButtonAndNavigatorImages)
{
    QToolButton b;
    gui.UpdateSpeedButtonImage(&b, giImageCount); // beyond the list: unchanged
    EXPECT_TRUE(b.icon().isNull());
    gui.UpdateSpeedButtonImage(&b, giNavNext);
    EXPECT_EQ(b.icon().pixmap(16, 16).toImage(), gui.SmallImageList().images[giNavNext].toImage());
    EXPECT_EQ(b.icon().pixmap(16, 16, QIcon::Disabled).toImage(),
              gui.SmallDisabledImages.images[giNavNext].toImage());

    QWidget nav;
    const char *names[] = {"nbFirst",  "nbPrior", "nbNext",    "nbLast",   "nbEdit",
                           "nbCancel", "nbPost",  "nbRefresh", "nbInsert", "nbDelete"};
    for (const char *n : names)
        (new QToolButton(&nav))->setObjectName(n);
    gui.UpdateDBNavigatorImages(&nav);
    for (int i = 0; i < 10; ++i) {
        auto *btn = nav.findChild<QToolButton *>(names[i]);
        EXPECT_EQ(btn->icon().pixmap(16, 16).toImage(), gui.SmallImageList().images[19 + i].toImage())
            << names[i];
    }
}

TEST_F(GuiModule, CoolBarGradientsAndBandHeights)
{
    TCoolBar bar;
    bar.resize(600, 80);
    auto *tall = new TWeXToolBar;
    tall->setFixedHeight(40);
    tall->resize(200, 40);
    auto *low = new QWidget;
    low->setFixedHeight(22);
    low->resize(150, 22);
    bar.AddBand(tall);
    bar.AddBand(low, true);

    SetVisualThemesActive(false);
    gui.CreateBitmapGradient(&bar);
    EXPECT_TRUE(bar.Bitmap.isNull());
    EXPECT_TRUE(bar.Band(0).ParentBitmap);

    SetVisualThemesActive(true);
    gui.CreateBitmapGradient(&bar);
    EXPECT_EQ(bar.Bitmap.size(), bar.size());
    EXPECT_EQ(bar.Band(0).Bitmap.height(), 30);
    EXPECT_EQ(bar.Band(1).Bitmap.height(), 23);
    EXPECT_EQ(bar.Band(1).Bitmap.width(), 150);
    EXPECT_FALSE(bar.Band(0).ParentBitmap);
    EXPECT_EQ(tall->HotTrackColor(), gui.GradientHotTrackColor);
    // top of the gradient is the start colour, bottom the end colour
    const QImage img = bar.Bitmap.toImage();
    EXPECT_EQ(QColor(img.pixel(5, 0)), gui.GradientStartColor);
    EXPECT_LT(std::abs(QColor(img.pixel(5, img.height() - 1)).red() - gui.GradientEndColor.red()), 4);
}

TEST(WeXPanel, DefaultsSettersAndGradientPainting)
{
    SetVisualThemesActive(true);
    TWeXPanel panel;
    panel.resize(100, 60);
    EXPECT_EQ(panel.DrawingStyle(), dsNormal);
    EXPECT_EQ(panel.GradientDirection(), gdVertical);
    EXPECT_TRUE(panel.Transparent());
    EXPECT_EQ(panel.GradientStartColor(), QApplication::palette().color(QPalette::Base));
    EXPECT_EQ(panel.GradientEndColor(), DefaultGradientEndColor());
    EXPECT_LT(DefaultGradientEndColor().lightness(),
              QApplication::palette().color(QPalette::Button).lightness());

    // transparent and normal: the parent's background shows through
    EXPECT_EQ(QColor(render(panel).pixel(50, 30)), QColor(Qt::magenta));

    panel.SetGradientStartColor(Qt::white);
    panel.SetGradientEndColor(Qt::black);
    panel.SetDrawingStyle(dsGradient);
    QImage img = render(panel);
    EXPECT_GT(QColor(img.pixel(50, 1)).lightness(), 240);
    EXPECT_LT(QColor(img.pixel(50, 58)).lightness(), 15);
    EXPECT_NEAR(QColor(img.pixel(2, 30)).lightness(), QColor(img.pixel(97, 30)).lightness(), 2);

    panel.SetGradientDirection(gdHorizontal);
    img = render(panel);
    EXPECT_GT(QColor(img.pixel(1, 30)).lightness(), 240);
    EXPECT_LT(QColor(img.pixel(98, 30)).lightness(), 15);

    // without themes the normal painting comes back
    SetVisualThemesActive(false);
    EXPECT_EQ(QColor(render(panel).pixel(50, 30)), QColor(Qt::magenta));
    panel.SetTransparent(false);
    EXPECT_NE(QColor(render(panel).pixel(50, 30)), QColor(Qt::magenta));
    SetVisualThemesActive(true);
}

TEST(WeXToolBar, GradientLookIsDrawnByTheBar)
{
    SetVisualThemesActive(true);
    TWeXToolBar bar;
    bar.resize(120, 30);
    bar.SetGradientStartColor(Qt::white);
    bar.SetGradientEndColor(Qt::black);
    bar.SetDrawingStyle(dsGradient);
    const QImage img = render(bar);
    EXPECT_GT(QColor(img.pixel(60, 0)).lightness(), 230);
    EXPECT_LT(QColor(img.pixel(60, 29)).lightness(), 25);
}

} // namespace
