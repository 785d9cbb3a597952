/*
 * Checks the directory proposed for a file: its own where the file exists, otherwise one below the
 * application directory chosen by extension in either letter case.
 */
#include "app/App.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(DefaultDirOfFile, ExistingFileThenKindByExtension)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    App::SetAppDir("/opt/zelvo");
    const QString existing = dir.filePath("board.svd");
    {
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const std::pair<QString, QString> cases[] = {
        {existing, QDir(dir.path()).canonicalPath()},
        {"/nowhere/STM32.SVD", "/opt/zelvo/Config/Peripherals/"},
        {"/nowhere/regs.xml", "/opt/zelvo/Config/Peripherals/"},
        {"/nowhere/manual.PDF", "/opt/zelvo/Doc/"},
        {"/nowhere/rtos.so", "/opt/zelvo/Plugins/"},
        {"/nowhere/main.c", "/opt/zelvo"},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(App::GetDefaultDirOfFile(path), expected) << path.toStdString();
    // The application directory is shared by the whole process, so it is cleared for the tests
    // that follow.
    App::SetAppDir(QString());
}

} // namespace
