#include "dimension/model/ModelFixture.h"
#include "support/TestSupport.h"

#include "dimension/cadlink/NetErrDlg.h"
#include "dimension/cadlink/TextUtils.h"
#include "dimension/run/CheckStages.h"
#include "dimension/run/Dialog1.h"
#include "dimension/run/CheckStages.h"
#include "dimension/run/Dialog2.h"
#include "dimension/run/DocWriteBack.h"
#include "dimension/run/HeaderMemoDlg.h"
#include "dimension/run/MainRun.h"
#include "dimension/run/RunStages.h"
#include "dimension/run/WireDlg.h"
#include "dimension/shortcircuit/KortMain.h"
#include "dimension/shortcircuit/Kort6Unt.h"
#include "dimension/shortcircuit/ProgUnt.h"
#include "platform/automation/IApp.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/gui/ModalRunner.h"
#include "platform/gui/ScreenCursor.h"

#include <QApplication>
#include <QComboBox>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>

namespace
{

// A symbol list whose temperature rise is exactly ARise (one enclosure, K2 1, loss ARise).
void riseOf(TSymbolList &L, double ARise)
{
    if (L.TavleList.Count() == 0) {
        auto *e = new TSymbol;
        e->Name = "SKAB1";
        e->Mdl = 1;
        e->VarmeRecord.K2 = 1;
        e->VarmeRecord.K3 = 1;
        L.TavleList.Add(e);
        L.MaxTavle = e;
    }
    L.DPAll = ARise;
}

} // namespace

// Puts the demo busbar's circuits one per branch (the first stays on branch 1).
void spreadBranches(TDialog1 &d1)
{
    for (QListWidget *to : {static_cast<QListWidget *>(d1.Afg2LB), static_cast<QListWidget *>(d1.Afg3LB),
                            static_cast<QListWidget *>(d1.Afg4LB)}) {
        d1.Afg1LB->setCurrentRow(1);
        d1.MoveOne(d1.Afg1LB, to);
    }
}

// The main dialog with one circuit per branch and OK, then the conductor dialog with OK; True
// when ADialog was one of them (AResult is then the script's answer).
bool answerInputDialogs(QDialog &ADialog, std::optional<int> &AResult)
{
    if (auto *d1 = qobject_cast<TDialog1 *>(&ADialog)) {
        spreadBranches(*d1);
        d1->OkBtn->click();
        AResult = std::nullopt;
        return true;
    }
    if (qobject_cast<TWireDialog *>(&ADialog)) {
        AResult = 1;
        return true;
    }
    return false;
}

class RunTest : public ModelTest
{
};

TEST_F(RunTest, TemperatureIterationSteps)
{
    struct Case {
        double dtemp, rise;
        int pass;
        bool converged;
        double next;
    } cases[] = {
        {45, 19.5, 1, true, 45},    // T = 44.5: exactly 0.5 below converges
        {45, 19.46, 1, true, 45},   // the rise is rounded first: 19.5
        {45, 20, 1, true, 45},      // T equal to DTemp
        {45, 19.3, 1, false, 44.9}, // 0.7 below: down by 0.1
        {45, 20.1, 1, false, 46},   // above by 0.1: up by a whole degree
        {45, 60, 1, false, 46},     // far above: still one degree
        {45, 60, 10001, true, 46},  // the pass limit ends the iteration, DTemp still moves
    };
    OTemp = 25;
    for (const Case &c : cases) {
        riseOf(*symbols, c.rise);
        DTemp = c.dtemp;
        const double T = RoundTo1Dec(c.rise) + OTemp;
        const bool expected = T > c.dtemp ? c.pass > 10000 : (T + 0.5 >= c.dtemp || c.pass > 10000);
        EXPECT_EQ(expected, c.converged) << c.rise; // the table agrees with the rule
        EXPECT_EQ(TempConverged(c.pass), c.converged) << c.rise;
        EXPECT_NEAR(DTemp, c.next, 1e-9) << c.rise;
    }
}

TEST_F(RunTest, IterationConvergesOnAFixedRiseAndStopsAtTheLimitOtherwise)
{
    // A rise of 3 °C over 25 °C: DTemp walks down by 0.1 from 45 until T + 0.5 >= DTemp, i.e. to
    // 28.5 (165 steps; floating sums of 0.1 may stop one step either side).
    OTemp = 25;
    DTemp = 45;
    riseOf(*symbols, 3);
    int pass = 0;
    while (!TempConverged(++pass)) {
    }
    EXPECT_NEAR(DTemp, 28.5, 0.11);
    EXPECT_NEAR(pass, 166, 1);
    // A rise that grows with the temperature never converges: the limit of 10 000 passes ends it.
    DTemp = 45;
    pass = 0;
    do {
        riseOf(*symbols, DTemp); // T = DTemp + 25 > DTemp always
        ++pass;
    } while (!TempConverged(pass));
    EXPECT_EQ(pass, 10001);
}

TEST_F(RunTest, IniSettings)
{
    struct Case {
        QByteArray text;
        bool show;
    } cases[] = {
        {"[SYSTEM]\r\nVERSION=7\r\nBK_TYPE_SHOW=yes\r\n", true},
        {"[SYSTEM]\r\nBK_TYPE_SHOW=YES\r\n", true},
        {"[SYSTEM]\r\nBK_TYPE_SHOW=ja\r\n", false},
        {"", false},
    };
    for (const Case &c : cases) {
        work.write("TORVELIN.INI", c.text);
        ShowBackupType = !c.show;
        ReadIniSettings(work.file("TORVELIN.INI"));
        EXPECT_EQ(ShowBackupType, c.show) << c.text.constData();
        QFile f(work.file("TORVELIN.INI"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        EXPECT_TRUE(text.contains("VERSION=3")) << text.constData();
        EXPECT_FALSE(text.contains("VERSION=7"));
    }
}

TEST_F(RunTest, CleanUpFreesTheModel)
{
    CreateErrorList();
    // The run's own objects (not the fixture's).
    SymbolList = new TSymbolList;
    Net = new TNet;
    PageList = new TPageList;
    LineList = new TLineList;
    PointList = new TPointList;
    ConnList = new TConnList;
    ProDataList = new TProDataList;
    EXPECT_EQ(CleanUp(), 0);
    EXPECT_EQ(SymbolList, nullptr);
    EXPECT_EQ(Net, nullptr);
    EXPECT_EQ(PageList, nullptr);
    EXPECT_EQ(ProDataList, nullptr);
    EXPECT_FALSE(ErrorList);
}

namespace
{
// Records the headline of a working window as it is painted, and the cursor then.
class SearchWatch : public QObject
{
public:
    SearchWatch() { qApp->installEventFilter(this); }
    ~SearchWatch() override { qApp->removeEventFilter(this); }
    QStringList headlines;
    Qt::CursorShape cursor = Qt::ArrowCursor;

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && o->objectName() == "Panel2") {
            const QString t = static_cast<QLabel *>(o)->text();
            if (headlines.isEmpty() || headlines.last() != t)
                headlines << t;
            cursor = wex::gui::currentCursorShape();
        }
        return false;
    }
};
} // namespace

TEST_F(RunTest, NoCadProgramIsAnUnexpectedErrorAndTheRunStillCleansUp)
{
    testsupport::CadSimRunner names; // its own instance table and folder; no simulator runs
    testsupport::TempDir ini;
    ini.write("DIRIVU.INI", "[SystemData]\r\nProgramOLEServerType=ORVAL\r\nOleServerFilename=\r\n");
    SetConnectRetryDelay(5);
    SetComClientArguments({"/N" + ini.path(), "/SERVERPATH:" + names.serverDir()});
    // The run's own objects must not be the fixture's: clear the globals first.
    SymbolList = nullptr;
    PageList = nullptr;
    LineList = nullptr;
    PointList = nullptr;
    ConnList = nullptr;
    ProDataList = nullptr;
    Net = nullptr;
    wex::gui::ScriptedAnswers answers;
    // While the CAD program is looked for, the working window shows under the wait cursor;
    // both are gone when the message comes.
    SearchWatch watch;
    Qt::CursorShape cursorAtMessage = Qt::BusyCursor;
    bool windowAtMessage = true;
    answers.setFallback([&](const wex::gui::MessageRequest &) {
        cursorAtMessage = wex::gui::currentCursorShape();
        windowAtMessage = false;
        for (QWidget *w : QApplication::topLevelWidgets())
            windowAtMessage = windowAtMessage || (dynamic_cast<TProgDlg *>(w) && w->isVisible());
        return wex::gui::MessageAnswer{};
    });
    MainRun();
    EXPECT_EQ(watch.headlines, QStringList{"Søger efter CAD-programmet"});
    EXPECT_EQ(watch.cursor, Qt::WaitCursor);
    EXPECT_NE(cursorAtMessage, Qt::WaitCursor);
    EXPECT_FALSE(windowAtMessage);
    ASSERT_EQ(answers.asked().size(), 1);
    EXPECT_EQ(answers.last().caption, QStringLiteral("TORVELIN, Fejl dialog!"));
    EXPECT_TRUE(answers.last().text.startsWith("Uventet fejl i program :\r\n")) << answers.last().text.toStdString();
    EXPECT_EQ(OleClient, nullptr);
    EXPECT_EQ(CrossSectionList, nullptr);
    EXPECT_FALSE(ErrorList);
    ResetComClientArguments();
    SetConnectRetryDelay(200);
    FinalizeComClient();
}

class RunCadTest : public ModelCadTest
{
protected:
    void SetUp() override
    {
        ModelCadTest::SetUp();
        program = sim.serverDir();
        SetRunProgramDir(program);
    }
    void TearDown() override
    {
        SetRunProgramDir(QString());
        RunStages = TRunStages();
        ModelCadTest::TearDown();
    }
    // The demo's drawing files and the data tables into the program folder.
    void installDemo()
    {
        QDir demo(demoDir());
        for (const QString &f : demo.entryList({"*.csv"}, QDir::Files)) {
            QFile::remove(program + f);
            ASSERT_TRUE(QFile::copy(demo.filePath(f), program + f));
        }
        QDir().mkpath(program + "DATA/DATA_FILES");
        QDir data(QStringLiteral(WEX_SOURCE_DIR "/dimension/data/DATA/DATA_FILES"));
        for (const QString &f : data.entryList({"*.csv"}, QDir::Files))
            QFile::copy(data.filePath(f), program + "DATA/DATA_FILES/" + f);
    }
    // The demo with every component limit (60 °C as drawn) set to ALimit.
    void setEveryLimit(const QByteArray &ALimit)
    {
        QFile f(program + "symbolDl.csv");
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QByteArray text = f.readAll();
        f.close();
        ASSERT_GE(int(text.count("/60/-25/")), 8);
        text.replace("/60/-25/", "/" + ALimit + "/-25/");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        f.close();
    }
    QString program;
};

// What a user meets running the demo with an ambient typed into the main dialog: the dialogs in
// order, the messages, and the preliminary result as shown.
struct TLimitRun {
    QStringList shown, messages;
    double maxD = 0, dTemp = 0, shownT = 0;
    bool red = false, okEnabled = false;
    QString limitText;
};

TLimitRun runDemoAtAmbient(const QString &AAmbient)
{
    TLimitRun out;
    wex::gui::ScriptedAnswers answers;
    TDialog1 dialog;
    Dialog1 = &dialog;
    wex::gui::ScopedModalScript script([&](QDialog &d) -> std::optional<int> {
        out.shown << d.objectName();
        if (auto *m = qobject_cast<THeaderMemoDialog *>(&d)) {
            out.messages << m->Memo1->toPlainText();
            return 2;
        }
        if (auto *d1 = qobject_cast<TDialog1 *>(&d)) {
            if (out.shown.count("Dialog1") > 1) {
                d1->reject();
                return std::nullopt;
            }
            // Typed over the field's text and taken with Enter.
            d1->OTempCb->setFocus();
            d1->OTempCb->lineEdit()->selectAll();
            QTest::keyClicks(d1->OTempCb->lineEdit(), AAmbient);
            QTest::keyClick(d1->OTempCb->lineEdit(), Qt::Key_Return);
            spreadBranches(*d1);
            d1->OkBtn->click();
            return std::nullopt;
        }
        if (qobject_cast<TWireDialog *>(&d))
            return 1;
        if (auto *d2 = qobject_cast<TDialog2 *>(&d)) {
            out.maxD = MaxDTemp;
            out.dTemp = DTemp;
            out.shownT = StrToFloatAny(d2->Edit2->text());
            out.red = d2->Edit2->styleSheet().contains("red");
            out.okEnabled = d2->OkBtn->isEnabled();
            out.limitText = d2->Label5->isVisibleTo(d2) ? d2->Label5->text() : QString();
            d2->reject();
            return std::nullopt;
        }
        ADD_FAILURE() << "unexpected " << d.metaObject()->className();
        return 2;
    });
    MainRun();
    Dialog1 = nullptr;
    for (const auto &a : answers.asked())
        out.messages << a.caption + " / " + a.text;
    return out;
}

// The lowest component limit around 70 °C, with an ambient typed into the main dialog that puts
// the panel just within its limit and one that puts it just above: within, the preliminary
// result accepts it; above, it shows the temperature in red with the limit and one decimal, OK
// off. A limit of exactly 70 stays 70; only one above 70 becomes 69. No run ends in a message.
TEST_F(RunCadTest, PanelAtTheTemperatureLimitEndsInThePreliminaryResult)
{
    const struct {
        const char *limit, *ambient;
        double maxD, shownT;
        bool tooHot;
        const char *limitText;
    } cases[] = {
        {"69,9", "69,4", 69.9, 69.9, false, ""},
        {"69,9", "69,5", 69.9, 70.0, true, "Max. tavle temperatur er 69,9 [°C]"},
        {"70", "68,5", 70, 69.0, false, ""},
        {"70", "69,6", 70, 70.1, true, "Max. tavle temperatur er 70,0 [°C]"},
        {"70,1", "68,5", 69, 69.0, false, ""}, // exactly at the limit: accepted
        {"70,1", "69", 69, 69.5, true, "Max. tavle temperatur er 69,0 [°C]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "limit " << c.limit << ", ambient " << c.ambient);
        installDemo();
        setEveryLimit(c.limit);
        const TLimitRun r = runDemoAtAmbient(QString::fromLatin1(c.ambient));
        EXPECT_EQ(r.messages, QStringList());
        EXPECT_EQ(r.shown, QStringList({"Dialog1", "WireDialog", "Dialog2"}));
        EXPECT_DOUBLE_EQ(r.maxD, c.maxD);
        EXPECT_DOUBLE_EQ(OTemp, StrToFloatAny(QString::fromLatin1(c.ambient)));
        EXPECT_NEAR(r.shownT, c.shownT, 1e-9);
        EXPECT_EQ(r.red, c.tooHot);
        EXPECT_EQ(r.okEnabled, !c.tooHot);
        EXPECT_EQ(r.limitText, QString::fromUtf8(c.limitText));
    }
}

// Around 70 °C, where the conductors' current formulas end: every component limit at 69.9, 70.0
// and 70.1 (above 70, so 69.0) against ambients from 68.5 to 69.7. No run ends in the conductor
// report: each shows the preliminary result with the temperature the panel reaches, accepted
// within the limit and red above it; an ambient above the limit is refused by the main dialog.
// A higher limit never refuses a panel that a lower one accepts.
TEST_F(RunCadTest, AHigherLimitNeverRefusesWhatALowerAccepts)
{
    enum Outcome { Accepted, TooHot, SizeReport, AmbientRefused };
    const struct {
        const char *limit;
        double effective;
    } limits[] = {{"69,9", 69.9}, {"70", 70.0}, {"70,1", 69.0}};
    // This close to 70 °C the components carry almost nothing: the demo panel's constant losses
    // raise it 0.5 K.
    const double rise = 0.5;
    for (int a = 685; a <= 697; ++a) {
        const double ambient = a / 10.0;
        QList<Outcome> byLimit;
        for (const auto &l : limits) {
            SCOPED_TRACE(testing::Message() << "limit " << l.limit << ", ambient " << ambient);
            installDemo();
            setEveryLimit(l.limit);
            const TLimitRun r = runDemoAtAmbient(FloatToStrTrim(1, ambient));
            Outcome got = AmbientRefused;
            if (r.shown.contains("HeaderMemoDialog"))
                got = SizeReport;
            else if (!r.messages.isEmpty())
                got = AmbientRefused;
            else if (r.shown == QStringList({"Dialog1", "WireDialog", "Dialog2"}))
                got = r.okEnabled ? Accepted : TooHot;
            byLimit << got;
            if (ambient > l.effective + 1e-9) {
                EXPECT_EQ(got, AmbientRefused) << r.messages.join(" | ").toStdString();
                ASSERT_FALSE(r.messages.isEmpty());
                EXPECT_TRUE(r.messages.first().startsWith("TORVELIN, temperaturfejl / ")) << r.messages.first().toStdString();
                continue;
            }
            const double shown = RoundTo1Dec(ambient + rise);
            const bool within = shown <= l.effective + 1e-9;
            EXPECT_EQ(got, within ? Accepted : TooHot) << r.messages.join(" | ").toStdString();
            EXPECT_DOUBLE_EQ(r.maxD, l.effective);
            EXPECT_NEAR(r.shownT, shown, 1e-9);
            EXPECT_EQ(r.red, !within);
            EXPECT_EQ(r.limitText, within ? QString()
                                          : QStringLiteral("Max. tavle temperatur er ") +
                                                QString::number(l.effective, 'f', 1).replace('.', ',') +
                                                QStringLiteral(" [°C]"));
        }
        // Ordered by the limit in use: 69.0 (from 70.1), 69.9, 70.0.
        const Outcome ordered[] = {byLimit[2], byLimit[0], byLimit[1]};
        for (int lower = 0; lower < 3; ++lower)
            for (int higher = lower + 1; higher < 3; ++higher)
                if (ordered[lower] == Accepted)
                    EXPECT_EQ(ordered[higher], Accepted) << "ambient " << ambient;
    }
}

TEST_F(RunCadTest, ServerConflict)
{
    QString title;
    // The CAD program's system folder is the program folder: no conflict, letter case aside.
    EXPECT_TRUE(CheckOleServerConflict(OleClient, title));
    SetRunProgramDir(program.toUpper());
    EXPECT_TRUE(CheckOleServerConflict(OleClient, title));
    // Another folder: both folders are shown, and the CAD window's title without its project.
    wex::gui::ScriptedAnswers answers;
    SetRunProgramDir(work.path());
    EXPECT_FALSE(CheckOleServerConflict(OleClient, title));
    ASSERT_EQ(answers.asked().size(), 1);
    EXPECT_EQ(answers.last().caption, QStringLiteral("TORVELIN, OLE Server konflikt!"));
    EXPECT_TRUE(answers.last().text.startsWith("KLIENT = " + QDir::cleanPath(work.path()).toUpper() + "\r\nSERVER = "));
    EXPECT_EQ(title, QStringLiteral("Kanvaro CAD"));
    // A failing client gives "***".
    EXPECT_FALSE(CheckOleServerConflict(nullptr, title));
    EXPECT_EQ(title, QStringLiteral("***"));
}

TEST_F(RunCadTest, StartUpStopsOnABadEpautdatBeforeAnyModelObject)
{
    installDemo();
    QFile f(program + "epautdat.csv");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("1;2;x\r\n");
    f.close();
    PageList = nullptr;
    SymbolList = nullptr;
    const int r = StartUp();
    EXPECT_LT(r, 0);
    EXPECT_NE(r, -1);
    EXPECT_EQ(SymbolList, nullptr);
    EXPECT_EQ(PageList, nullptr);
    EXPECT_EQ(QDir::cleanPath(QDir::currentPath()), QDir::cleanPath(program));
    EXPECT_EQ(WorkDir, QDir::cleanPath(program) + "/");
    FreeEpautdat();
    ErrorList.reset();
}

// The whole run of the demo panel against cadsim: start-up, model, checks, main dialog,
// conductor dialog, iteration and the preliminary result; the run then ends (no check yet).
TEST_F(RunCadTest, DemoPanelRunsToTheThermalResult)
{
    installDemo();
    wex::gui::ScriptedAnswers answers;
    TDialog1 dialog;
    Dialog1 = &dialog;
    QStringList shown;
    double converged = 0, tempShown = 0, maxD = 0, sfShown = 0;
    int rows = 0;
    bool okEnabled = false;
    wex::gui::ScopedModalScript script([&](QDialog &d) -> std::optional<int> {
        shown << d.objectName();
        if (auto *m = qobject_cast<THeaderMemoDialog *>(&d)) {
            ADD_FAILURE() << "conductor report: " << m->Memo1->toPlainText().toStdString();
            return 2;
        }
        if (auto *d1 = qobject_cast<TDialog1 *>(&d)) {
            if (shown.size() > 1) {
                d1->reject(); // never round again
                return std::nullopt;
            }
            EXPECT_EQ(d1->OTempCb->currentText(), QStringLiteral("25"));
            EXPECT_EQ(d1->InputTvCb->currentText(), QStringLiteral("6"));
            // Looped from one breaker to the next, the busbar's four outlet conductors would not
            // fit the breakers' terminals: one circuit per branch, as the user places them.
            EXPECT_EQ(d1->Sllistbox->item(0)->text(), QStringLiteral("SKINNE1"));
            EXPECT_EQ(d1->Afg1LB->count(), 4);
            spreadBranches(*d1);
            EXPECT_EQ(d1->Afg1LB->count(), 1);
            d1->OkBtn->click(); // runs the conductor dialog first
            return std::nullopt;
        }
        if (qobject_cast<TWireDialog *>(&d))
            return 1;
        if (auto *d2 = qobject_cast<TDialog2 *>(&d)) {
            converged = DTemp;
            maxD = MaxDTemp;
            tempShown = StrToFloatAny(d2->Edit2->text());
            sfShown = StrToFloatAny(d2->SfEd->text());
            okEnabled = d2->OkBtn->isEnabled();
            for (int r = 0; r < d2->ComGrid->rowCount(); ++r)
                if (d2->ComGrid->item(r, 0) && !d2->ComGrid->item(r, 0)->text().isEmpty())
                    ++rows;
            // The rise as the dialog computes it must meet the convergence rule.
            const double T = RoundTo1Dec(SymbolList->GetDeltaTempTavle()) + OTemp;
            EXPECT_LE(T, DTemp + 1e-9);
            EXPECT_GE(T + 0.5, DTemp - 1e-9);
            d2->OkBtn->click();
            return std::nullopt;
        }
        ADD_FAILURE() << "unexpected " << d.metaObject()->className();
        return 2;
    });
    MainRun();
    Dialog1 = nullptr;
    for (const auto &a : answers.asked())
        ADD_FAILURE() << "message: " << a.caption.toStdString() << " / " << a.text.toStdString();
    EXPECT_EQ(shown, QStringList({"Dialog1", "WireDialog", "Dialog2"}));
    // The demo's smallest component limit is 60 °C; the panel converges well below it.
    EXPECT_DOUBLE_EQ(maxD, 60);
    EXPECT_GT(converged, 25);
    EXPECT_LT(converged, 60);
    EXPECT_GT(tempShown, 25);
    EXPECT_TRUE(okEnabled);
    EXPECT_DOUBLE_EQ(sfShown, 1);
    EXPECT_EQ(rows, 5); // the supply and the four outgoing circuits
    // The run read and wrote its ini and freed its model.
    EXPECT_TRUE(QFile::exists(program + "TORVELIN.INI"));
    EXPECT_EQ(SymbolList, nullptr);
}

// Components rated 70 °C are common: the demo panel with every component limit at 70 °C is
// dimensioned at 70 °C, its limit, instead of stopping where the conductors' current formulas
// have no value.
TEST_F(RunCadTest, DemoPanelWithEveryLimitAtSeventyDegreesIsDimensioned)
{
    installDemo();
    QFile f(program + "symbolDl.csv");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray text = f.readAll();
    f.close();
    // The heat data's second temperature is the component's limit (60 °C in the demo).
    const int limits = int(text.count("/60/-25/"));
    ASSERT_GE(limits, 8);
    text.replace("/60/-25/", "/70/-25/");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
    f.close();
    wex::gui::ScriptedAnswers answers;
    TDialog1 dialog;
    Dialog1 = &dialog;
    QStringList shown;
    double converged = 0, maxD = 0, dAtInput = 0;
    wex::gui::ScopedModalScript script([&](QDialog &d) -> std::optional<int> {
        shown << d.objectName();
        if (auto *m = qobject_cast<THeaderMemoDialog *>(&d)) {
            ADD_FAILURE() << "conductor report: " << m->Memo1->toPlainText().toStdString();
            return 2;
        }
        if (auto *d1 = qobject_cast<TDialog1 *>(&d)) {
            if (shown.count("Dialog1") > 1) {
                d1->reject();
                return std::nullopt;
            }
            dAtInput = DTemp;
            spreadBranches(*d1);
            d1->OkBtn->click();
            return std::nullopt;
        }
        if (qobject_cast<TWireDialog *>(&d))
            return 1;
        if (auto *d2 = qobject_cast<TDialog2 *>(&d)) {
            converged = DTemp;
            maxD = MaxDTemp;
            d2->reject();
            return std::nullopt;
        }
        ADD_FAILURE() << "unexpected " << d.metaObject()->className();
        return 2;
    });
    MainRun();
    Dialog1 = nullptr;
    for (const auto &a : answers.asked())
        ADD_FAILURE() << "message: " << a.caption.toStdString() << " / " << a.text.toStdString();
    EXPECT_EQ(shown, QStringList({"Dialog1", "WireDialog", "Dialog2"}));
    EXPECT_DOUBLE_EQ(maxD, 70);
    EXPECT_DOUBLE_EQ(dAtInput, 70);
    EXPECT_GT(converged, 25);
    EXPECT_LE(converged, 70);
}

// As drawn, the demo busbar's four breakers are looped on one branch: 10 + 10 mm² on a 16 mm²
// terminal. The run shows the report and returns to the main dialog.
TEST_F(RunCadTest, ConductorSizeReportReturnsToTheMainDialog)
{
    installDemo();
    wex::gui::ScriptedAnswers answers;
    TDialog1 dialog;
    Dialog1 = &dialog;
    QStringList shown;
    QString report, heading;
    wex::gui::ScopedModalScript script([&](QDialog &d) -> std::optional<int> {
        shown << d.objectName();
        if (auto *m = qobject_cast<THeaderMemoDialog *>(&d)) {
            report = m->Memo1->toPlainText();
            heading = m->Label1->text();
            EXPECT_EQ(m->windowTitle(), QStringLiteral("Torvelin"));
            m->CloseBtn->click();
            return std::nullopt;
        }
        if (auto *d1 = qobject_cast<TDialog1 *>(&d)) {
            if (shown.count("Dialog1") > 1) {
                d1->CancelBtn->click();
                return std::nullopt;
            }
            d1->OkBtn->click();
            return std::nullopt;
        }
        return 1; // the conductor dialog
    });
    MainRun();
    Dialog1 = nullptr;
    EXPECT_EQ(shown, QStringList({"Dialog1", "WireDialog", "HeaderMemoDialog", "Dialog1"}));
    EXPECT_EQ(heading, QStringLiteral("Ledertværsnit fejl"));
    EXPECT_TRUE(report.startsWith("Leder(e) til F1 er for stor(e) : 20 mm2.\nStørste anvendelige ledertværsnit er 16 "
                                  "mm2.\n\n"))
        << report.toStdString();
}

TEST_F(RunCadTest, CancellingTheMainDialogEndsWithoutCalculation)
{
    installDemo();
    wex::gui::ScriptedAnswers answers;
    TDialog1 dialog;
    Dialog1 = &dialog;
    int runs = 0;
    bool checked = false;
    RunStages.RunShortCircuitCheck = [&] {
        checked = true;
        return false;
    };
    wex::gui::ScopedModalScript script([&](QDialog &d) -> std::optional<int> {
        ++runs;
        EXPECT_TRUE(qobject_cast<TDialog1 *>(&d));
        d.reject();
        return std::nullopt;
    });
    MainRun();
    Dialog1 = nullptr;
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(checked);
}

TEST_F(RunCadTest, BackReturnsToTheMainDialogAndTheCheckCanSendTheRunBack)
{
    installDemo();
    wex::gui::ScriptedAnswers answers;
    TDialog1 dialog;
    Dialog1 = &dialog;
    QStringList order;
    int checks = 0, writes = 0, prelim = 0;
    RunStages.ResetCheckState = [&] { order << "reset"; };
    RunStages.RunShortCircuitCheck = [&] {
        order << "check";
        return ++checks == 1; // the first check sends the run back to the iteration
    };
    RunStages.FreeProgDlg = [&] { order << "free"; };
    RunStages.DivDataAccepted = [&] { return checks == 2; };
    RunStages.WriteBackToDrawing = [&] {
        order << "write";
        ++writes;
        return 0;
    };
    wex::gui::ScopedModalScript script([&](QDialog &d) -> std::optional<int> {
        order << d.objectName();
        if (std::optional<int> r; answerInputDialogs(d, r))
            return r;
        if (auto *d2 = qobject_cast<TDialog2 *>(&d)) {
            // Back first, then OK.
            (++prelim == 1 ? d2->BackBtn : d2->OkBtn)->click();
            return std::nullopt;
        }
        return 2;
    });
    MainRun();
    Dialog1 = nullptr;
    EXPECT_EQ(order, QStringList({"Dialog1", "WireDialog", "Dialog2", "Dialog1", "WireDialog", "Dialog2", "reset",
                                  "check", "free", "Dialog2", "reset", "check", "free", "write"}));
    EXPECT_EQ(writes, 1);
}

// The whole run of the demo panel against cadsim through the short-circuit check: a compact
// breaker in front of the panel, parts 1 to 4 with their reports, and the miscellaneous data
// accepted; the write-back then finds the schemas and lines of the check and writes them.
TEST_F(RunCadTest, DemoPanelRunsThroughTheCheckToTheReports)
{
    installDemo();
    InstallCheckStages();
    wex::gui::ScriptedAnswers answers;
    TDialog1 dialog;
    Dialog1 = &dialog;
    QStringList shown, viewers;
    QStringList rows202, rows302;
    QString extType, norm, impulse, weight;
    bool wrote = false;
    RunStages.WriteBackToDrawing = [&] {
        wrote = true;
        for (const TRekke *r : *Skema202)
            rows202 << r->Cells.join('|');
        for (const TRekke *r : *Skema302)
            rows302 << r->Cells.join('|');
        norm = DivDataLines.First(1);
        impulse = DivDataLines.First(6);
        weight = DivDataLines.First(14);
        return WriteBackToDrawing();
    };
    wex::gui::ScopedModalScript script([&](QDialog &d) -> std::optional<int> {
        const QString name = d.objectName();
        shown << name;
        // Saves each form as it opens when WEX_RENDER_DIR names a folder (for looking at them).
        testsupport::keepRender(d, QStringLiteral("run-%1-%2").arg(shown.size(), 2, 10, QChar(u'0')).arg(name));
        if (auto *d1 = qobject_cast<TDialog1 *>(&d)) {
            spreadBranches(*d1);
            d1->OkBtn->click();
        } else if (qobject_cast<TWireDialog *>(&d)) {
            return 1;
        } else if (auto *d2 = qobject_cast<TDialog2 *>(&d)) {
            // A check that sends the run back to the iteration would come here again: stop.
            if (shown.count(name) > 1)
                d2->reject();
            else
                d2->OkBtn->click();
        } else if (name == "Dialog1_11") {
            d.findChild<QPushButton *>("YesBtn")->click();
        } else if (name == "Dialog1_51") {
            // Short-circuit-proof laid conductors in front of the outgoing circuits' devices: the
            // 4 mm² busbar conductors are then protected by the breakers behind them.
            d.findChild<QRadioButton *>("RadioGroup1Item4")->click();
            d.findChild<QPushButton *>("OkBtn")->click();
        } else if (name == "Dialog1_12") {
            d.findChild<QPushButton *>("OkBtn")->click(); // compact breaker
        } else if (name == "Dialog1_13") {
            d.findChild<QListWidget *>("ListBox1")->setCurrentRow(2); // TK-250
            auto *ratings = d.findChild<QListWidget *>("ListBox2");
            ratings->setCurrentRow(ratings->count() - 1); // 250 A
            extType = KortSymList->ExtSym->TypeText;
            d.findChild<QPushButton *>("OkBtn")->click();
        } else if (name == "SkemaDialog") {
            viewers << d.windowTitle();
        } else if (name == "DivDataDialog") {
            d.findChild<QPushButton *>("CloseBtn")->click();
        } else if (auto *ok = d.findChild<QPushButton *>("OkBtn")) {
            ok->click(); // the reports, part 4 and the questions of part 3 with their defaults
        }
        if (d.isVisible())
            d.close();
        return std::nullopt;
    });
    MainRun();
    Dialog1 = nullptr;
    for (const auto &a : answers.asked())
        ADD_FAILURE() << "message: " << a.caption.toStdString() << " / " << a.text.toStdString();
    EXPECT_TRUE(viewers.isEmpty()) << viewers.join(", ").toStdString();
    EXPECT_EQ(extType, "TK-250-250");
    EXPECT_EQ(shown, QStringList({"Dialog1", "WireDialog", "Dialog2", "Dialog1_11", "Dialog1_12", "Dialog1_13",
                                  "Dialog1_51", "Dialog3_66", "B3_02Dlg", "B2_02Dlg", "Dialog4_02",
                                  "DivDataDialog"}));
    EXPECT_TRUE(wrote);
    // Every device of the panel and the end points of the four paths in schema 2.02; the
    // contactor K2 (class 21) backed up by the breaker in front.
    EXPECT_EQ(rows202.size(), 12) << rows202.join("\n").toStdString();
    EXPECT_TRUE(rows202.contains(
        "K2||KON-25|Ventilation kontaktor|400||||15|EXT|TK-250-250|Kompaktafbryder 250 A, justerbar||"))
        << rows202.join("\n").toStdString();
    // Every internal conductor protected.
    ASSERT_FALSE(rows302.isEmpty());
    for (const QString &r : rows302)
        EXPECT_TRUE(r.endsWith("|OK")) << r.toStdString();
    EXPECT_EQ(norm, "EN 60439-3");
    EXPECT_EQ(impulse, "4 kV"); // the breakers' 4 kV is the smallest impulse voltage
    // Components in grams: Q1 1200 + SKINNE1 2400 + F1 380 + F2 380 + F3 250 + the fuse of F4 30
    // (not its holder) + K2 350 + V3 60 = 5050, enclosure 18500; 23550 x 1.1 = 25905 g, up to 26 kg.
    EXPECT_EQ(weight, "26 kg");
    // The data sheet in the drawing carries the same lines, none of them a search's start value.
    QMap<QString, QStringList> sheet;
    for (const QJsonValue &v : sim.project()["symbols"].toArray())
        for (const QJsonValue &f : v.toObject()["dataFields"].toArray())
            sheet[f.toObject()["name"].toString()] << f.toObject()["text"].toString();
    EXPECT_TRUE(sheet["Maerkeimpulsholdespaending"].contains("4 kV"));
    EXPECT_TRUE(sheet["Vaegt"].contains("26 kg"));
    for (const QString &field : {"Isolationsmaerkespaending", "Maerkeimpulsholdespaending", "Omgivelsestemperatur"}) {
        ASSERT_FALSE(sheet[field].isEmpty()) << field.toStdString();
        for (const QString &text : sheet[field])
            EXPECT_FALSE(text.contains("999999")) << field.toStdString() << ": " << text.toStdString();
    }
    // Everything of the check but the reports' schemas is gone.
    EXPECT_EQ(KortSymList, nullptr);
    EXPECT_EQ(Skema121, nullptr);
    EXPECT_EQ(ProgDlg, nullptr);
}

namespace
{

// The demo panel's run through the thermal result to an accepted check (a stand-in that leaves
// one switchgear row) and the real write-back; AErrors gets the error dialog's text.
void runDemoToWriteBack(QString &AErrors)
{
    TDialog1 dialog;
    Dialog1 = &dialog;
    RunStages.RunShortCircuitCheck = [] {
        CreateWorkingSchemas();
        FreeWorkingSchemas();
        Skema202->AddRekke()->Cells = QStringList{"Q1", "", "T-Q1", "Maksimalafbryder", "400"};
        return false;
    };
    RunStages.DivDataAccepted = [] { return true; };
    RunStages.WriteBackToDrawing = WriteBackToDrawing;
    wex::gui::ScopedModalScript script([&](QDialog &d) -> std::optional<int> {
        if (std::optional<int> r; answerInputDialogs(d, r))
            return r;
        if (auto *d2 = qobject_cast<TDialog2 *>(&d)) {
            d2->OkBtn->click();
            return std::nullopt;
        }
        if (auto *e = qobject_cast<TNetErrDlg *>(&d)) {
            AErrors = e->ErrMemo->toPlainText();
            return 1;
        }
        ADD_FAILURE() << "unexpected " << d.metaObject()->className();
        return 2;
    });
    MainRun();
    Dialog1 = nullptr;
}

} // namespace

namespace
{
// The project as the user sees it: the simulator's call records left out, symbols without their
// handles (every placing gets a new one) and in a fixed order.
QJsonObject projectContents(QJsonObject dump)
{
    dump.remove("updateListCalls");
    dump.remove("updateDrawingCount");
    QStringList symbols;
    for (const QJsonValue &v : dump["symbols"].toArray()) {
        QJsonObject o = v.toObject();
        o.remove("handle");
        symbols << QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
    }
    symbols.sort();
    dump["symbols"] = QJsonArray::fromStringList(symbols);
    return dump;
}
} // namespace

// In a locale whose list separator is "," (a decimal point, as under C.UTF-8) the CAD program
// writes its export files with ","; the demo read from such files runs through to the
// documentation pages.
TEST_F(RunCadTest, DemoPanelFromExportFilesSplitAtCommas)
{
    installDemo();
    ASSERT_TRUE(sim.writeExportFiles(program, ","));
    QFile pages(program + "pagedl.csv");
    ASSERT_TRUE(pages.open(QIODevice::ReadOnly));
    ASSERT_EQ(pages.readLine().trimmed(), QByteArray("0,1,0"));
    rtl::FormatSettings fs = rtl::DefaultFormatSettings();
    fs.DecimalSeparator = QLatin1Char('.');
    fs.ListSeparator = QLatin1Char(',');
    rtl::SetDefaultFormatSettings(fs);
    wex::gui::ScriptedAnswers answers;
    QString errors;
    runDemoToWriteBack(errors);
    EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
    for (const auto &a : answers.asked())
        ADD_FAILURE() << "message: " << a.caption.toStdString() << " / " << a.text.toStdString();
    const QJsonArray written = sim.project()["pages"].toArray();
    ASSERT_EQ(written.size(), 15);
    EXPECT_EQ(written[8].toObject()["title"].toString(), DocumentationPageTitles().value(0));
}

// Repeated runs leave the same project: the earlier documentation pages with their label,
// tables and component page go, and the earlier declaration, nothing accumulates. (The demo's ground plan is page 0, so the
// page the first run inserts at 2 is never taken back and the second run's pages sit one
// further on; from then on every run leaves exactly the same project.)
TEST_F(RunCadTest, RepeatedWriteBacksLeaveTheSameProject)
{
    installDemo();
    wex::gui::ScriptedAnswers answers;
    QList<QJsonObject> dumps;
    for (int run = 1; run <= 4; ++run) {
        QString errors;
        runDemoToWriteBack(errors);
        ASSERT_TRUE(errors.isEmpty()) << run << ": " << errors.toStdString();
        dumps << projectContents(sim.project());
        EXPECT_EQ(dumps.last()["pages"].toArray().size(), 15) << run;
    }
    for (const auto &a : answers.asked())
        ADD_FAILURE() << "message: " << a.caption.toStdString() << " / " << a.text.toStdString();
    // What differs, for the failure message.
    auto difference = [](const QJsonObject &a, const QJsonObject &b) {
        QStringList out;
        for (const QString &key : a.keys())
            if (a[key] != b[key] && key != "symbols")
                out << key;
        const QJsonArray sa = a["symbols"].toArray(), sb = b["symbols"].toArray();
        for (qsizetype i = 0; i < std::max(sa.size(), sb.size()) && out.size() < 6; ++i)
            if (sa.at(i) != sb.at(i))
                out << sa.at(i).toString().left(300) + "\n   <> " + sb.at(i).toString().left(300);
        return out.join("\n").toStdString();
    };
    for (int run = 3; run <= 4; ++run)
        EXPECT_TRUE(dumps[run - 1] == dumps[1]) << "run " << run << " differs from run 2:\n"
                                                 << difference(dumps[run - 1], dumps[1]);
    // One label, one data sheet, one component page.
    auto count = [](const QJsonObject &dump, const QString &library) {
        int n = 0;
        for (const QJsonValue &v : dump["symbols"].toArray())
            n += QJsonDocument::fromJson(v.toString().toUtf8()).object()["library"].toString() == library ? 1 : 0;
        return n;
    };
    for (const QJsonObject &d : dumps) {
        EXPECT_EQ(count(d, "BLT6_101") + count(d, "BIL6_101"), 1);
        EXPECT_EQ(count(d, "BIL6_02"), 1);
        EXPECT_EQ(count(d, "HEADER3"), 1);
        EXPECT_EQ(count(d, "EF_ERKL"), 1);
        int componentPages = 0;
        for (const QJsonValue &p : d["pages"].toArray())
            componentPages += p.toObject()["headers"].toArray().contains(QJsonValue("TOR_KOMP")) ? 1 : 0;
        EXPECT_EQ(componentPages, 1);
    }
}

// An accepted check ends in the write-back: the demo's components in the drawing's tables and
// the run's settings in the project.
TEST_F(RunCadTest, AcceptedCheckWritesTheDocumentationIntoTheDrawing)
{
    installDemo();
    wex::gui::ScriptedAnswers answers;
    QString errors;
    runDemoToWriteBack(errors);
    EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
    for (const auto &a : answers.asked())
        ADD_FAILURE() << "message: " << a.caption.toStdString() << " / " << a.text.toStdString();
    const QJsonObject dump = sim.project();
    QStringList components, switchgear;
    for (const QJsonValue &v : dump["symbols"].toArray()) {
        const QJsonObject s = v.toObject();
        for (const QJsonValue &f : s["dataFields"].toArray()) {
            const QJsonObject fo = f.toObject();
            if (s["library"].toString() == "RE_KOMP" && fo["name"].toString() == "Mrk" && !fo["text"].toString().isEmpty())
                components << fo["text"].toString();
            if (s["library"].toString() == "R2_02" && fo["name"].toString() == "KOL1" && !fo["text"].toString().isEmpty())
                switchgear << fo["text"].toString();
        }
    }
    EXPECT_TRUE(components.contains("Q1")) << components.join(",").toStdString();
    EXPECT_TRUE(components.contains("F1"));
    EXPECT_FALSE(components.contains("TILGANG"));
    EXPECT_EQ(switchgear, QStringList{"Q1"});
    EXPECT_EQ(dump["applicationData"].toArray().first().toString(), "[APPDATA]");
    EXPECT_EQ(dump["updateListCalls"].toArray(), QJsonArray{-1});
    EXPECT_FALSE(Skema202);
}

// A call the CAD program refuses during the write-back ends the run with the write-back's code:
// its text and the CAD program's reason in the error dialog; the settings are not stored.
TEST_F(RunCadTest, RefusedCallDuringTheWriteBackIsReportedNotSwallowed)
{
    installDemo();
    sim.failCall(wex::automation::iapp::SetPageTitle, 1, "Siden er låst");
    wex::gui::ScriptedAnswers answers;
    QString errors;
    runDemoToWriteBack(errors);
    EXPECT_TRUE(errors.startsWith("Dokumentationen blev ikke skrevet færdig i tegningen:\n")) << errors.toStdString();
    EXPECT_TRUE(errors.endsWith("Siden er låst")) << errors.toStdString();
    const QJsonObject dump = sim.project();
    EXPECT_TRUE(dump["applicationData"].toArray().isEmpty());
    EXPECT_TRUE(dump["updateListCalls"].toArray().isEmpty());
    EXPECT_EQ(OleClient, nullptr); // the run ended and freed its client
}

// The whole run of the demo panel against cadsim, from start-up through the thermal result and
// the short-circuit check (every question answered to go on) to the documentation pages in the
// drawing.
TEST_F(RunCadTest, DemoPanelRunsFromStartUpToTheDocumentationPages)
{
    installDemo();
    InstallCheckStages();
    RunStages.WriteBackToDrawing = WriteBackToDrawing;
    wex::gui::ScriptedAnswers answers;
    TDialog1 dialog;
    Dialog1 = &dialog;
    QStringList shown;
    auto click = [](QDialog &d, const char *name) {
        auto *b = d.findChild<QPushButton *>(QString::fromLatin1(name));
        if (!b)
            return false;
        b->click();
        return true;
    };
    wex::gui::ScopedModalScript script([&](QDialog &d) -> std::optional<int> {
        shown << d.objectName();
        if (shown.size() > 40) {
            ADD_FAILURE() << "the run does not end: " << shown.join(",").toStdString();
            d.reject();
            return std::nullopt;
        }
        if (std::optional<int> r; answerInputDialogs(d, r))
            return r;
        if (auto *d2 = qobject_cast<TDialog2 *>(&d)) {
            d2->OkBtn->click();
            return std::nullopt;
        }
        if (d.objectName() == "Dialog1_11") { // no device in front of the panel
            click(d, "NoBtn");
            return std::nullopt;
        }
        if (d.objectName() == "Dialog3_66") { // one PE terminal row
            click(d, "NejBtn");
            return std::nullopt;
        }
        if (d.objectName() == "Dialog3_82") { // conductors not protected at the panel's current: reduce it
            d.findChild<QRadioButton *>("Item5")->click();
            d.findChild<QLineEdit *>("IkEd")->setText("1");
            click(d, "OkBtn");
            return std::nullopt;
        }
        if (d.objectName() == "DivDataDialog") {
            click(d, "CloseBtn");
            return std::nullopt;
        }
        if (click(d, "OkBtn"))
            return std::nullopt;
        ADD_FAILURE() << "unexpected " << d.metaObject()->className() << " " << d.objectName().toStdString();
        return 0;
    });
    MainRun();
    Dialog1 = nullptr;
    for (const auto &a : answers.asked())
        ADD_FAILURE() << "message: " << a.caption.toStdString() << " / " << a.text.toStdString();
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.last(), "DivDataDialog") << shown.join(",").toStdString();
    EXPECT_TRUE(shown.contains("B2_02Dlg"));
    EXPECT_FALSE(Skema202 || Notes202 || Skema302 || Notes302);

    const QJsonObject dump = sim.project();
    const QJsonArray pages = dump["pages"].toArray();
    // The demo's 7 pages, one inserted at 5, the six documentation pages from 7 on and, last,
    // one inserted at 2: the documentation pages end on 8 to 13, the component page behind.
    ASSERT_EQ(pages.size(), 15);
    QStringList titles;
    for (int p = 8; p <= 13; ++p)
        titles << pages[p].toObject()["title"].toString();
    EXPECT_EQ(titles, DocumentationPageTitles());
    EXPECT_EQ(pages[14].toObject()["headers"].toArray(), QJsonArray{"TOR_KOMP"});

    // Field texts of the rows of a table on a page, top to bottom.
    auto rows = [&](const QString &library, int page, const QStringList &fields) {
        QList<QJsonObject> found;
        for (const QJsonValue &v : dump["symbols"].toArray())
            if (v.toObject()["library"].toString() == library && v.toObject()["page"].toInt() == page)
                found << v.toObject();
        std::sort(found.begin(), found.end(),
                  [](const QJsonObject &a, const QJsonObject &b) { return a["y"].toInt() > b["y"].toInt(); });
        QStringList out;
        for (const QJsonObject &s : found) {
            QStringList texts;
            for (const QString &f : fields)
                for (const QJsonValue &df : s["dataFields"].toArray())
                    if (df.toObject()["name"].toString() == f)
                        texts << df.toObject()["text"].toString();
            if (!texts.join(QString()).isEmpty())
                out << texts.join('/');
        }
        return out;
    };
    // Components in supply order, each fuse switch followed by its fuse.
    EXPECT_EQ(rows("RE_KOMP", 8, {"Mrk"}), QStringList({"Q1", "SKINNE1", "F1", "F2", "K2", "F3", "V3", "F4", "F4"}));
    // The internal conductors from the main breaker on, the supply conductor and the outgoing
    // circuits outside.
    EXPECT_EQ(rows("RE_ILED", 9, {"Fra", "Til"}), QStringList({"Q1/SKINNE1", "SKINNE1/F1", "SKINNE1/F2", "F2/K2",
                                                               "SKINNE1/F3", "F3/V3", "SKINNE1/F4"}));
    EXPECT_EQ(rows("RE_YLED", 10, {"Fra", "Til"}), QStringList({"TILGANG/Q1", "F1/W1", "K2/W2", "V3/W3", "F4/W4"}));
    // The panel's total loss is the components' and the conductors' totals together.
    const QStringList totals = rows("FE_KOMP", 8, {"Delta P ialt"}) + rows("FE_ILED", 9, {"Delta P ialt"}) +
                               rows("FE_YLED", 10, {"Delta P ialt"});
    ASSERT_EQ(totals.size(), 3);
    const QStringList header3 = rows("HEADER3", 8, {"Delta Ptavle", "In tavle"}).value(0).split('/');
    ASSERT_EQ(header3.size(), 2);
    EXPECT_NEAR(StrToFloatAny(header3[0]),
                StrToFloatAny(totals[0]) + StrToFloatAny(totals[1]) + StrToFloatAny(totals[2]), 0.011);
    // Switchgear: the fuse F4 with its holder's row right below it, the holder's kbdat01 data.
    const QStringList sw = rows("R2_02", 11, {"KOL1", "KOL2"});
    const int fuse = int(sw.indexOf("F4/D02-20"));
    ASSERT_GE(fuse, 0) << sw.join(",").toStdString();
    EXPECT_EQ(sw.value(fuse + 1), "F4/SI-D02");
    EXPECT_EQ(rows("F2_02", 11, {"MaxKort"}), QStringList{"1 kA"}); // as reduced in dialog 3.82
    EXPECT_EQ(rows("R3_02", 12, {"KOL1", "KOL2"}), rows("RE_ILED", 9, {"Fra", "Til"}));
    // Label and data sheet from the miscellaneous data, the rated current as in the header.
    EXPECT_EQ(rows("BLT6_101", 7, {"Maerkestroem"}), QStringList{header3[1] + " A"});
    EXPECT_EQ(rows("BIL6_02", 13, {"Maerkestroem"}), QStringList{header3[1] + " A"});
    // The run's settings in the project.
    const QJsonArray app = dump["applicationData"].toArray();
    EXPECT_EQ(app.first().toString(), "[APPDATA]");
    EXPECT_TRUE(app.contains("SKINNE1#F1#"));
    EXPECT_EQ(dump["updateListCalls"].toArray(), QJsonArray{-1});
}
