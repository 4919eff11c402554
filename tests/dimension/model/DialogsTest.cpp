#include "dimension/model/EnterPowerDlg.h"
#include "support/TestSupport.h"
#include "dimension/model/FaseDlg.h"
#include "dimension/model/NetDlg.h"
#include "dimension/model/SikringsDlg.h"
#include "dimension/model/SymUnt.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/gui/ModalRunner.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

namespace
{

// Keeps a picture of the form for a look at its layout (only when WEX_RENDER_DIR is set).
void snapshot(QWidget &w, const QString &name)
{
    testsupport::keepRender(w, QStringLiteral("torvelin-%1").arg(name));
}

} // namespace

TEST(SikringsDialog, FirstRatingIsSelectedAndClosingGivesNone)
{
    QString rating = "x";
    {
        wex::gui::ScopedModalScript script([](QDialog &d) -> std::optional<int> {
            auto &dlg = dynamic_cast<TSikringsDialog &>(d);
            EXPECT_EQ(dlg.ComboBox1->currentText(), QStringLiteral("10"));
            EXPECT_FALSE(dlg.ComboBox1->isEditable());
            snapshot(d, "sikring");
            dlg.OkBtn->click();
            return std::nullopt;
        });
        SelectFuseRating("F4", {"10", "16", "20"}, rating);
    }
    EXPECT_EQ(rating, QStringLiteral("10"));
    wex::gui::ScopedModalScript close([](QDialog &d) -> std::optional<int> {
        d.reject();
        return std::nullopt;
    });
    SelectFuseRating("F4", {"10"}, rating);
    EXPECT_EQ(rating, QString());
    // no ratings: OK says so and stays
    wex::gui::ScriptedAnswers answers;
    wex::gui::ScopedModalScript empty([](QDialog &d) -> std::optional<int> {
        dynamic_cast<TSikringsDialog &>(d).OkBtn->click();
        EXPECT_TRUE(d.isVisible());
        d.reject();
        return std::nullopt;
    });
    SelectFuseRating("F4", {}, rating);
    EXPECT_EQ(answers.last().text, QStringLiteral("Ingen sikring valgt!"));
}

TEST(EnterPowerdialog, OnlyAPositiveNumberLeaves)
{
    wex::gui::ScriptedAnswers answers;
    for (const char *good : {"12,5", " 12.5 "}) {
        int refused = 0;
        wex::gui::ScopedModalScript script([&](QDialog &d) -> std::optional<int> {
            auto &dlg = dynamic_cast<TEnterPowerdialog &>(d);
            EXPECT_EQ(d.windowTitle(), QStringLiteral("Torvelin"));
            EXPECT_EQ(dlg.Label1->text(), QStringLiteral("første"));
            for (const char *bad : {"0", "-5", "", "abc"}) {
                dlg.Edit1->setText(QString::fromLatin1(bad));
                dlg.OkBtn->click();
                refused += d.isVisible() ? 1 : 0;
            }
            d.reject(); // Esc does not leave either
            EXPECT_TRUE(d.isVisible());
            snapshot(d, "enterpower");
            dlg.Edit1->setText(QString::fromLatin1(good));
            dlg.OkBtn->click();
            return std::nullopt;
        });
        EXPECT_DOUBLE_EQ(AskMaxLoad("Torvelin", "første", "anden"), 12.5);
        EXPECT_EQ(refused, 4);
    }
    EXPECT_EQ(answers.last().text,
              QStringLiteral("Fejl i indtastningen. Enten er det indtastede ikke et tal eller tallet er <= 0"));
}

TEST(FaseDialog, ChoiceWithNeutralAndAllowedPhases)
{
    TSymbolWire all;
    all.InitNames("L1 L2 L3 N");
    TSymbolWire wire;
    wire.InitNames("L");
    {
        wex::gui::ScopedModalScript script([](QDialog &d) -> std::optional<int> {
            auto &f = dynamic_cast<TFaseDialog &>(d);
            EXPECT_TRUE(f.RgNul->isVisible());
            EXPECT_TRUE(f.RbNul->isChecked());
            f.RbNulP->click();
            EXPECT_FALSE(f.OkBtn->isEnabled()); // a neutral alone is no distribution
            f.RbL1L3->click();
            EXPECT_EQ(f.LbNew->text(), QStringLiteral("Ny fasefordeling : L1 L3 N+"));
            snapshot(d, "fase");
            f.OkBtn->click();
            return std::nullopt;
        });
        EXPECT_TRUE(AskPhaseDistribution("c", "h", "d", "1", "2", true, wire, all));
    }
    EXPECT_EQ(wire.WireNames, QStringLiteral("L1 L3 N+"));
    EXPECT_TRUE(wire.NP);

    TSymbolWire onlyL1;
    onlyL1.InitNames("L1");
    wex::gui::ScopedModalScript script([](QDialog &d) -> std::optional<int> {
        auto &f = dynamic_cast<TFaseDialog &>(d);
        QStringList enabled;
        for (QRadioButton *b : {f.RbL1, f.RbL2, f.RbL3, f.RbL1L2, f.RbL1L3, f.RbL2L3, f.RbL1L2L3})
            if (b->isEnabled())
                enabled << b->objectName();
        EXPECT_EQ(enabled, QStringList({"RbL1"}));
        EXPECT_FALSE(f.RgNul->isVisible());
        f.RbL1->click();
        EXPECT_EQ(f.LbNew->text(), QStringLiteral("Ny fasefordeling : L1"));
        f.CancelBtn->click();
        return std::nullopt;
    });
    EXPECT_FALSE(AskPhaseDistribution("c", "h", "d", "1", "2", false, wire, onlyL1));
    EXPECT_EQ(wire.WireNames, QStringLiteral("L1 L3 N+"));
}

TEST(NetNameDialog, Layout)
{
    TNetNameDialog d;
    d.RB1->setText("K1 IN. Side 1");
    d.RB2->setText("K1 in. Side 1");
    d.LbFunc1->setText("Besk. : Hovedafbryder for tavlen");
    d.EdName->setText("IN1");
    d.show();
    snapshot(d, "netname");
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Net fejl"));
    EXPECT_TRUE(d.RB1->isChecked());
    EXPECT_TRUE(d.OkBtn->isDefault());
}
