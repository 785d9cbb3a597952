// main() of the widget test executables: one QApplication, offscreen unless told otherwise, with
// settings in a fresh folder, the Fusion style and DejaVu fonts pinned, and the start-up steps of
// the process entry; a mouse button left down by a test is released after it.
#include "GuiTest.h"
#include "ScriptedPrompter.h"

#include "app/App.h"
#include "gui/framework/Fonts.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QPointer>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Every test starts with an empty script; prompts scripted but never asked fail the test.
class PromptChecker : public testing::EmptyTestEventListener
{
    void OnTestStart(const testing::TestInfo&) override { CScriptedPrompter::Get().Reset(); }
    void OnTestEnd(const testing::TestInfo&) override
    {
        CScriptedPrompter& prompter = CScriptedPrompter::Get();
        EXPECT_EQ(prompter.PendingCount(), 0)
            << "Scripted prompts never asked: " << prompter.PendingDescriptions().join(", ").toStdString();
        prompter.Reset();
    }
};

// A mouse button a test pressed and never released stays down for the application (the tooltips
// and drags of later tests see it) and for QTest's next events: it is released after the test.
class MouseButtonReleaser : public testing::EmptyTestEventListener
{
    void OnTestEnd(const testing::TestInfo&) override
    {
        const Qt::MouseButtons held = QGuiApplication::mouseButtons();
        if (held == Qt::NoButton) return;
        struct CTarget : QWidget
        {
            void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
        } target;
        for (Qt::MouseButton button :
             {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton, Qt::BackButton, Qt::ForwardButton}) {
            if (held.testFlag(button)) QTest::mouseRelease(&target, button);
        }
    }
};

// The application's windows a test made on the way (each kind's single instance, made without a
// parent when first asked for) keep that test's rows, selection and table: they go with the test,
// and the next one that asks gets a new one. The main window's tests close it themselves.
class WindowCloser : public testing::EmptyTestEventListener
{
    void OnTestEnd(const testing::TestInfo&) override
    {
        QList<QPointer<QWidget>> windows;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->inherits("CWindow") && !widget->inherits("CMainWindow")) windows.append(widget);
        for (const QPointer<QWidget>& window : windows)
            delete window.data();
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings written by the tests land here and vanish with the run.
    QTemporaryDir config;
    if (!config.isValid()) return 2;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));

    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
    QApplication::setStartDragDistance(30);
    App::SetGuiThreadId(QThread::currentThreadId());
    Gui::SetFont(Gui::FONT_APP, Gui::GetSmallFont(), false);

    testing::InitGoogleTest(&argc, argv);
    // No widget test ever waits on a real dialog, menu or drag.
    Prompt::Install(&CScriptedPrompter::Get());
    testing::UnitTest::GetInstance()->listeners().Append(new PromptChecker);
    testing::UnitTest::GetInstance()->listeners().Append(new MouseButtonReleaser);
    testing::UnitTest::GetInstance()->listeners().Append(new WindowCloser);
    return RUN_ALL_TESTS();
}
