/*
 * Opens two temporary files in the source window and closes them by two routes, a tab's close
 * request and the triggered command, until no tab is left.
 */
#include "MainWindowSupport.h"
#include "gui/source/SourceWindow.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString WriteSource(const QTemporaryDir& dir, const QString& name)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("int value;\n");
    return path;
}

// A tab's close button and the command without an argument.
TEST_F(MainWindowTest, FileCloseClosesSourceTabsThroughTheCommand)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString a = WriteSource(dir, QStringLiteral("a.c"));
    // The space in the name puts a path with a blank through the tab's close.
    const QString b = WriteSource(dir, QStringLiteral("b c.c"));
    CSourceWindow* source = window->GetSourceWindow();
    ASSERT_NE(source, nullptr);
    source->Open(a);
    source->Open(b);
    // The file opened last sits at index 0, so the close request below hits b and must leave a
    // open.
    ASSERT_EQ(source->GetTabIndex(b), 0);

    source->OnTabCloseRequested(0);
    EXPECT_FALSE(source->IsOpen(b));
    EXPECT_TRUE(source->IsOpen(a));
    EXPECT_TRUE(Action::GetError(Action::CMD_FileClose).isEmpty());

    // With its arguments cleared, the command has to close the remaining a.c unnamed.
    Action::ClearArgs(Action::CMD_FileClose);
    Action::Trigger(Action::CMD_FileClose);
    EXPECT_TRUE(source->IsEmpty());
}

} // namespace
