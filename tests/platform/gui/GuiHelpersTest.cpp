#include "platform/gui/FileDialogs.h"
#include "platform/gui/KeyState.h"
#include "platform/gui/Messages.h"
#include "platform/gui/ModalRunner.h"
#include "platform/gui/ScreenCursor.h"
#include "platform/gui/ScreenMetrics.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace wex::gui;

TEST(ScreenCursor, HourglassIsRestoredAlsoOnExceptions)
{
    EXPECT_EQ(currentCursorShape(), Qt::ArrowCursor);
    {
        ScopedCursor outer(Qt::CrossCursor);
        try {
            ScopedCursor wait;
            EXPECT_EQ(currentCursorShape(), Qt::WaitCursor);
            throw std::runtime_error("engine failed");
        } catch (const std::runtime_error &) {
        }
        EXPECT_EQ(currentCursorShape(), Qt::CrossCursor);
        ScopedCursor arrow(Qt::ArrowCursor);
        arrow.restore();
        arrow.restore(); // a second restore must not pop the outer cursor
        EXPECT_EQ(currentCursorShape(), Qt::CrossCursor);
    }
    EXPECT_EQ(currentCursorShape(), Qt::ArrowCursor);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(PostedClick, RunsOnlyWhenTheEventLoopGetsControl)
{
    QPushButton button;
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] { ++clicks; });
    postClick(&button);
    EXPECT_EQ(clicks, 0);
    processMessages();
    EXPECT_EQ(clicks, 1);
}

TEST(PostedClick, IsDroppedWhenTheButtonIsGone)
{
    int clicks = 0;
    {
        QPushButton button;
        QObject::connect(&button, &QPushButton::clicked, [&] { ++clicks; });
        postClick(&button);
    }
    processMessages();
    EXPECT_EQ(clicks, 0);
}

TEST(ModalRunner, ScriptAnswersWithoutBlocking)
{
    QDialog dialog;
    QPushButton *ok = new QPushButton("OK", &dialog);
    ok->setObjectName("OkBtn");
    QObject::connect(ok, &QPushButton::clicked, &dialog, [&] { dialog.done(mrOk); });
    ScopedModalScript script([](QDialog &d) -> std::optional<int> {
        EXPECT_TRUE(d.isVisible());
        d.findChild<QPushButton *>("OkBtn")->click();
        return d.result();
    });
    EXPECT_EQ(execModal(dialog), mrOk);
    EXPECT_EQ(script.runs(), 1);
    EXPECT_FALSE(dialog.isVisible());
}

TEST(ModalRunner, NoAnswerRunsTheFormForReal)
{
    QDialog dialog;
    ScopedModalScript script([](QDialog &) -> std::optional<int> { return std::nullopt; });
    // The form ends itself from its own event loop through a queued call.
    postCall(&dialog, [&] { dialog.done(mrRetry); });
    EXPECT_EQ(execModal(dialog), mrRetry);
}

TEST(KeyState, OverrideReplacesTheKeyboard)
{
    setKeyStateOverride(Qt::ShiftModifier | Qt::AltModifier);
    EXPECT_TRUE(IsShiftDown());
    EXPECT_FALSE(IsCtrlDown());
    EXPECT_TRUE(IsAltDown());
    setKeyStateOverride(Qt::ControlModifier);
    EXPECT_FALSE(IsShiftDown());
    EXPECT_TRUE(IsCtrlDown());
    setKeyStateOverride(std::nullopt);
}

TEST(ScreenMetrics, DesktopCoversEveryScreenAndDpiFactorIsRelativeTo96)
{
    const QRect desk = desktopRect();
    for (QScreen *s : QGuiApplication::screens())
        EXPECT_TRUE(desk.contains(s->geometry())) << s->name().toStdString();
    EXPECT_DOUBLE_EQ(GetDPIFactor(), QGuiApplication::primaryScreen()->logicalDotsPerInchX() / 96.0);
    EXPECT_TRUE(desk.contains(workAreaRect()));
}

TEST(FileDialogs, ScriptNamesTheFileAndTheFilterIndex)
{
    FileDialogRequest seen;
    setFileDialogScript([&](const FileDialogRequest &r) {
        seen = r;
        return FileDialogAnswer{"/tmp/a.dbf", 2};
    });
    int index = 1;
    EXPECT_EQ(askOpenFileName(nullptr, "Open", "/tmp", "All (*);;dBase (*.dbf)", index), "/tmp/a.dbf");
    EXPECT_EQ(index, 2);
    EXPECT_FALSE(seen.save);
    EXPECT_EQ(seen.title, "Open");
    EXPECT_EQ(seen.filterIndex, 1);

    setFileDialogScript([](const FileDialogRequest &) { return FileDialogAnswer{}; });
    EXPECT_TRUE(askSaveFileName(nullptr, "Save", "", "", index).isEmpty());
    EXPECT_EQ(index, 2);
    clearFileDialogScript();
}

// Form renders kept for a look go only into the folder WEX_RENDER_DIR names, never to a fixed
// file that parallel test runs would share.
TEST(RenderKeeping, WritesOnlyIntoTheFolderWexRenderDirNames)
{
    QLabel label(QStringLiteral("render"));
    label.resize(60, 20);
    const QString name = QStringLiteral("keep-render-%1").arg(QCoreApplication::applicationPid());
    const QByteArray saved = qgetenv("WEX_RENDER_DIR");
    const bool wasSet = qEnvironmentVariableIsSet("WEX_RENDER_DIR");

    qunsetenv("WEX_RENDER_DIR");
    EXPECT_TRUE(testsupport::keepRender(label, name));
    EXPECT_FALSE(QFile::exists(QDir::temp().filePath(name + QStringLiteral(".png"))));

    testsupport::TempDir dir;
    qputenv("WEX_RENDER_DIR", QFile::encodeName(dir.path()));
    EXPECT_TRUE(testsupport::keepRender(label, name));
    const QImage kept(dir.file(name + QStringLiteral(".png")));
    EXPECT_EQ(kept.size(), label.grab().size());
    // A folder that is not there: the failed save is reported.
    qputenv("WEX_RENDER_DIR", QFile::encodeName(dir.file(QStringLiteral("missing"))));
    EXPECT_FALSE(testsupport::keepRender(label, name));

    if (wasSet)
        qputenv("WEX_RENDER_DIR", saved);
    else
        qunsetenv("WEX_RENDER_DIR");
}
