// The application object of wexdb: an error that a menu, button or key handler lets through is
// shown as a message and the program goes on with the user's typing in place. This program has
// its own main, as the guard is the application object itself.
#include "platform/db/DBError.h"
#include "platform/gui/GuardedApplication.h"
#include "platform/gui/MessageAnswerer.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace
{

using wex::gui::TGuardedApplication;

// A window with a typing field, a button and a Ctrl+U command, each of whose handlers throws.
class GuardedApplicationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto *layout = new QVBoxLayout(&window);
        field = new QLineEdit(&window);
        button = new QPushButton(u"Run"_qs, &window);
        layout->addWidget(field);
        layout->addWidget(button);
        command = new QAction(u"Undelete"_qs, &window);
        command->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_U));
        window.addAction(command);
        QObject::connect(command, &QAction::triggered, [this] { throwIt(); });
        QObject::connect(button, &QPushButton::clicked, [this] { throwIt(); });
        window.show();
        QApplication::setActiveWindow(&window);
        field->setFocus();
        QApplication::processEvents();
    }
    void TearDown() override { TGuardedApplication::SetErrorHandler(nullptr); }
    void throwIt()
    {
        ++runs;
        if (abort)
            throw db::EAbort();
        throw db::EDatabaseError(u"Couldn't perform the edit because another user changed the record."_qs);
    }

    QWidget window;
    QLineEdit *field = nullptr;
    QPushButton *button = nullptr;
    QAction *command = nullptr;
    int runs = 0;
    bool abort = false;
};

TEST_F(GuardedApplicationTest, AnErrorFromAKeyOrAButtonIsShownAndTheTypingStays)
{
    wex::gui::ScriptedAnswers answers;
    QTest::keyClicks(field, u"typed"_qs);
    QTest::keyClick(&window, Qt::Key_U, Qt::ControlModifier);
    ASSERT_EQ(runs, 1) << "the shortcut did not reach its command";
    ASSERT_EQ(answers.asked().size(), 1);
    EXPECT_EQ(answers.last().text, u"Couldn't perform the edit because another user changed the record."_qs);
    EXPECT_EQ(field->text(), u"typed"_qs);
    EXPECT_TRUE(window.isVisible());

    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(runs, 2);
    ASSERT_EQ(answers.asked().size(), 2);
    EXPECT_EQ(field->text(), u"typed"_qs);
    // the program goes on: typing still reaches the field
    QTest::keyClicks(field, u" on"_qs);
    EXPECT_EQ(field->text(), u"typed on"_qs);
}

TEST_F(GuardedApplicationTest, ASilentAbortShowsNothing)
{
    wex::gui::ScriptedAnswers answers;
    abort = true;
    QTest::keyClick(&window, Qt::Key_U, Qt::ControlModifier);
    ASSERT_EQ(runs, 1);
    EXPECT_TRUE(answers.asked().isEmpty());
}

TEST_F(GuardedApplicationTest, TheProgramsOwnHandlerShowsTheError)
{
    QStringList shown;
    TGuardedApplication::SetErrorHandler([&](const QString &text) { shown << text; });
    wex::gui::ScriptedAnswers answers;
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(shown, QStringList{u"Couldn't perform the edit because another user changed the record."_qs});
    EXPECT_TRUE(answers.asked().isEmpty());
}

// An error that comes while the message of another is up (the window behind it repainting, a
// click on it) adds no second message on top.
TEST_F(GuardedApplicationTest, AnErrorWhileAMessageIsUpAddsNoSecondOne)
{
    QStringList shown;
    TGuardedApplication::SetErrorHandler([&](const QString &text) {
        shown << text;
        if (shown.size() == 1)
            QTest::mouseClick(button, Qt::LeftButton);
    });
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(shown.size(), 1);
    // once it is closed, the next error is shown again
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(shown.size(), 2);
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)
// These tests throw through Qt's event delivery on purpose, as the program's handlers do. Qt is
// built without unwind cleanups, so the frames the error passes keep what they hold: the QPointer
// guards of QAction and QAbstractButton and the event copies of QApplication::notify. Those few
// bytes are Qt's, and only this program is told to leave them; the full stacks are needed to
// tell them from any other.
extern "C" const char *__asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:QtSharedPointer::ExternalRefCountData::getAndRef\n"
           "leak:QSinglePointEvent::QSinglePointEvent\n";
}
#endif

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TGuardedApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
