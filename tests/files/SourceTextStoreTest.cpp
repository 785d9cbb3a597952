/*
 * Checks that a source location gets its file's text and its own line through the shared store of
 * open files, and that two threads may do this while both keep closing the file. A location holds
 * just a file id, so each test writes a temporary file, puts its path in s_path and installs
 * StubPath as the lookup from id to path. The store is a single instance, so what one test opens
 * or closes is seen by all its users.
 */
#include "files/SourceTextStore.h"
#include "app/SrcLoc.h"
#include "files/TvFile.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <thread>

namespace {

QString s_path;

QString StubPath(U32 file)
{
    // Id 5 is the one known file; any other id gets an empty path, which the first test tries with
    // id 6.
    return file == 5 ? s_path : QString();
}

TEST(SourceTextStore, OpensFilesAndServesLocationTexts)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    s_path = dir.filePath(QStringLiteral("main.c"));
    TvFile::WriteTextFile(s_path, QStringLiteral("int a;\r\nint b;\nint c;"));
    CSrcLoc::SetFileQueries(&StubPath, nullptr);
    CSourceTextStore& store = CSourceTextStore::GetInstance();

    const CSrcLoc loc(5, 2, 1);
    EXPECT_TRUE(loc.GetFileText(false).isEmpty()); // not open yet
    EXPECT_EQ(store.GetIndex(s_path), -1);
    EXPECT_EQ(loc.GetFileText(true), QStringLiteral("int a;\r\nint b;\nint c;"));
    EXPECT_GE(store.GetIndex(s_path), 0);
    EXPECT_EQ(loc.GetLineText(), QStringLiteral("int b;"));
    EXPECT_EQ(CSrcLoc(5, 1, 0).GetLineText(), QStringLiteral("int a;\r"));
    EXPECT_EQ(CSrcLoc(5, 3, 0).GetLineText(), QStringLiteral("int c;"));
    EXPECT_TRUE(CSrcLoc(5, 4, 0).GetLineText().isEmpty());
    EXPECT_TRUE(CSrcLoc(6, 1, 0).GetFileText(true).isEmpty()); // unknown file id

    // The same file by another spelling of its path.
    EXPECT_EQ(store.GetIndex(dir.path() + QStringLiteral("/./main.c")), store.GetIndex(s_path));

    store.Close(s_path);
    EXPECT_EQ(store.GetIndex(s_path), -1);
    EXPECT_TRUE(store.GetFilePlainText(s_path).isEmpty());
    EXPECT_EQ(store.Open(dir.filePath(QStringLiteral("missing.c"))), -1);
    EXPECT_EQ(store.Open(dir.path()), -1);
    CSrcLoc::SetFileQueries(nullptr, nullptr);
}

TEST(SourceTextStore, ConcurrentReadersAgree)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    s_path = dir.filePath(QStringLiteral("shared.c"));
    TvFile::WriteTextFile(s_path, QStringLiteral("one\ntwo\n"));
    CSrcLoc::SetFileQueries(&StubPath, nullptr);
    QString seen[2];
    auto reader = [](QString* out) {
        for (int i = 0; i < 50; ++i) {
            *out = CSrcLoc(5, 2, 0).GetFileText(true);
            // Closing in each round makes later reads open the file again, so opening, reading and
            // closing can overlap between the threads.
            CSourceTextStore::GetInstance().Close(s_path);
        }
    };
    std::thread a(reader, &seen[0]);
    std::thread b(reader, &seen[1]);
    a.join();
    b.join();
    EXPECT_EQ(seen[0], QStringLiteral("one\ntwo\n"));
    EXPECT_EQ(seen[1], QStringLiteral("one\ntwo\n"));
    CSrcLoc::SetFileQueries(nullptr, nullptr);
}

} // namespace
