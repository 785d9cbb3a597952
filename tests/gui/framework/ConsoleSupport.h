#pragma once

// The test host with its demo windows and the docked console, whose drain the test runs tick by
// tick, and the output read back line by line with its colour.
#include "GuiTest.h"
#include "ScriptedPrompter.h"
#include "TestHost.h"

#include "app/App.h"
#include "app/ConsoleLines.h"
#include "app/Log.h"
#include "gui/framework/Colors.h"
#include "gui/framework/ConsoleWindow.h"
#include "gui/framework/Look.h"
#include "gui/framework/LookPrefs.h"
#include "script/Action.h"
#include "script/Project.h"
#include "ui_ConsoleWindow.h"

#include <QAction>
#include <QApplication>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

struct OutputLine
{
    QString text;
    QRgb colour;
    bool operator==(const OutputLine&) const = default;
};

inline void PrintTo(const OutputLine& line, std::ostream* os)
{
    *os << '"' << line.text.toStdString() << "\" #" << std::hex << line.colour;
}

// Runs the drain until the ring is empty; the lines each tick added.
inline std::vector<int> DrainConsole(CConsoleWindow* console)
{
    QTextDocument* document = console->ui->textEditor->document();
    std::vector<int> added;
    for (;;) {
        const int before = document->isEmpty() ? 0 : document->blockCount();
        console->OnUpdateTimerTimeout();
        const int count = (document->isEmpty() ? 0 : document->blockCount()) - before;
        if (count == 0) return added;
        added.push_back(count);
    }
}

// Every line of the output area with the colour it is drawn in; the drain runs first.
inline std::vector<OutputLine> ReadConsole(CConsoleWindow* console)
{
    DrainConsole(console);
    std::vector<OutputLine> lines;
    const QTextDocument* document = console->ui->textEditor->document();
    if (document->isEmpty()) return lines;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QTextCharFormat format =
            block.begin().atEnd() ? block.charFormat() : block.begin().fragment().charFormat();
        lines.push_back({block.text(), format.foreground().color().rgba()});
    }
    return lines;
}

class ConsoleHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (unsigned id = 0; id < unsigned(Gui::COLOR_COUNT); ++id)
            Gui::ResetColor(id);
        CConsoleLines::Reset();
        host = std::make_unique<CTestMainWindow>();
        host->CreateDemoWindows();
        console = host->CreateConsole();
        console->findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly)->stop();
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        QCoreApplication::processEvents();
        Drain();
        console->Clear();
    }
    void TearDown() override
    {
        host.reset();
        CConsoleLines::Reset();
    }

    std::vector<int> Drain() { return DrainConsole(console); }
    std::vector<OutputLine> Output() { return ReadConsole(console); }
    std::vector<OutputLine> TakeOutput()
    {
        std::vector<OutputLine> lines = Output();
        console->Clear();
        return lines;
    }

    // A command of the host whose slot is the function: it runs between the echo and the error.
    QAction* AddCommand(const char* name, int id, std::function<void()> slot)
    {
        QAction* action = new QAction(host.get());
        action->setObjectName(QLatin1String(name));
        Action::LinkAction(action, id);
        host->Connect(action, SIGNAL(triggered()), host.get(), SLOT(Repaint()));
        QObject::connect(host.get(), &CWindow::ActionTriggered, action, [action, slot](QAction* fired) {
            if (fired == action) slot();
        });
        return action;
    }

    void Type(const QString& line)
    {
        console->ui->lineEdit->setText(line);
        QTest::keyClick(console->ui->lineEdit, Qt::Key_Return);
    }

    static QRgb User() { return Gui::GetColor(Gui::COLOR_LOGGING_USER).rgba(); }
    static QRgb Error() { return Gui::GetColor(Gui::COLOR_LOGGING_ERROR).rgba(); }

    std::unique_ptr<CTestMainWindow> host;
    CConsoleWindow* console = nullptr;
};
