// Test main: a headless application object exists for every test, as widgets, local sockets
// and event loops need one.
#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace
{

// QTest's release of a modifier key still carries the modifier, so after keyClick(.., Ctrl) the
// application believes Ctrl is held until the next key event. Every test starts with the keys up.
class ReleaseModifiers : public ::testing::EmptyTestEventListener
{
    void OnTestStart(const ::testing::TestInfo &) override
    {
        if (QGuiApplication::keyboardModifiers() == Qt::NoModifier)
            return;
        struct Sink : QWidget {
            void keyReleaseEvent(QKeyEvent *e) override { e->accept(); }
        } sink;
        QTest::keyRelease(&sink, Qt::Key_Control, Qt::NoModifier);
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ReleaseModifiers);
    return RUN_ALL_TESTS();
}
