// The writer every saved file goes through: a file appears whole or not at all, an earlier file
// keeps every byte on any failure, and the failure carries the system's reason.
#include "files/FileWriter.h"

#include "FileContents.h"
#include "ScopedTmpfs.h"
#include "ScopedWriteFault.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/stat.h>

namespace {

using TvFile::CFileWriter;
using Stage = TvFile::FileWriteStage;
using FileContents::Entries;
using FileContents::ReadAll;
using FileContents::WriteAll;

QByteArray Content(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char('a' + i % 23);
    return bytes;
}

// In pieces of 1000 bytes, as the exports write their rows.
bool WriteInPieces(CFileWriter& writer, const QByteArray& bytes)
{
    for (qsizetype at = 0; at < bytes.size(); at += 1000)
        if (!writer.Write(bytes.mid(at, 1000))) return false;
    return true;
}

class FileWriterTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString Path(const QString& name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

// Small and large contents, in pieces and in one, over a file and to a new name: the file holds
// exactly the bytes, nothing else is left beside it, and a replaced file keeps its mode.
TEST_F(FileWriterTest, WritesTheWholeFileAndNothingElse)
{
    for (const qsizetype size : {qsizetype(0), qsizetype(100), qsizetype(200 * 1024)}) {
        for (const bool pieces : {false, true}) {
            for (const bool existing : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << size << (pieces ? " in pieces" : "") << (existing ? " over" : " new"));
                const QString path = Path(QStringLiteral("out.bin"));
                QFile::remove(path);
                if (existing) {
                    WriteAll(path, "an earlier file, longer than some of the new ones");
                    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
                }
                const QByteArray bytes = Content(size);
                CFileWriter writer;
                ASSERT_TRUE(writer.Open(path));
                ASSERT_TRUE(pieces ? WriteInPieces(writer, bytes) : writer.Write(bytes));
                ASSERT_TRUE(writer.Commit()) << writer.ErrorString().toStdString();
                EXPECT_FALSE(writer.HasFailed());
                EXPECT_EQ(ReadAll(path), bytes);
                EXPECT_EQ(Entries(m_dir.path()), QStringList({"out.bin"}));
                struct stat st = {};
                ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
                if (existing) {
                    EXPECT_EQ(st.st_mode & 07777, 0640u);
                }
            }
        }
    }
}

// A link is written through: the target changes, the link stays a link; a link to a file not yet
// there makes it.
TEST_F(FileWriterTest, ASymbolicLinkWritesItsTarget)
{
    QDir(m_dir.path()).mkdir(QStringLiteral("real"));
    const QString target = Path(QStringLiteral("real/data.csv"));
    WriteAll(target, "old");
    const QString link = Path(QStringLiteral("link.csv"));
    ASSERT_TRUE(QFile::link(target, link));
    CFileWriter writer;
    ASSERT_TRUE(writer.Open(link) && writer.Write(QByteArray("new")) && writer.Commit());
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(ReadAll(target), "new");
    EXPECT_EQ(Entries(Path(QStringLiteral("real"))), QStringList({"data.csv"}));

    const QString dangling = Path(QStringLiteral("dangling.csv"));
    ASSERT_TRUE(QFile::link(Path(QStringLiteral("real/later.csv")), dangling));
    ASSERT_TRUE(writer.Open(dangling) && writer.Write(QByteArray("made")) && writer.Commit());
    EXPECT_TRUE(QFileInfo(dangling).isSymLink());
    EXPECT_EQ(ReadAll(Path(QStringLiteral("real/later.csv"))), "made");
}

// A device has no entry to replace: it is written in place, and its own write errors report.
TEST_F(FileWriterTest, ADeviceIsWrittenInPlace)
{
    CFileWriter writer;
    ASSERT_TRUE(writer.Open(QStringLiteral("/dev/null")));
    ASSERT_TRUE(writer.Write(Content(1000)));
    EXPECT_TRUE(writer.Commit()) << writer.ErrorString().toStdString();
    EXPECT_TRUE(QFileInfo(QStringLiteral("/dev/null")).exists());
    EXPECT_FALSE(QFileInfo(QStringLiteral("/dev/null")).isFile());
    if (!QFileInfo::exists(QStringLiteral("/dev/full"))) return;
    ASSERT_TRUE(writer.Open(QStringLiteral("/dev/full")));
    writer.Write(Content(100));
    EXPECT_FALSE(writer.Commit());
    EXPECT_EQ(writer.ErrorString(), qt_error_string(ENOSPC));
    EXPECT_FALSE(QFileInfo(QStringLiteral("/dev/full")).isFile());
}

// What is not committed leaves nothing: a discard and a writer that goes out of scope.
TEST_F(FileWriterTest, AnUncommittedFileLeavesNothing)
{
    const QString path = Path(QStringLiteral("kept.txt"));
    WriteAll(path, "kept");
    {
        CFileWriter writer;
        ASSERT_TRUE(writer.Open(path) && writer.Write(Content(100000)));
        EXPECT_EQ(Entries(m_dir.path()).size(), 2);
    }
    CFileWriter writer;
    ASSERT_TRUE(writer.Open(Path(QStringLiteral("new.txt"))) && writer.Write(QByteArray("x")));
    writer.Discard();
    EXPECT_FALSE(writer.Commit());
    EXPECT_EQ(ReadAll(path), "kept");
    EXPECT_EQ(Entries(m_dir.path()), QStringList({"kept.txt"}));
    // A directory and an empty name are refused at the open.
    EXPECT_FALSE(writer.Open(m_dir.path()));
    EXPECT_EQ(writer.ErrorString(), qt_error_string(EISDIR));
    EXPECT_FALSE(writer.Open(QString()));
}

// Each stage at which the system may refuse (the temporary file, a write, the flush to the disk,
// the rename), small contents that fail only at the flush and large ones that fail on their way,
// over a file and to a new name: no success, the system's reason, the old file byte for byte or
// no file, and no temporary file left.
TEST_F(FileWriterTest, AFailureAtAnyStageKeepsTheOldFileAndSaysWhy)
{
    const struct
    {
        Stage stage;
        int error;
    } faults[] = {
        {Stage::Create, EROFS}, {Stage::Create, EACCES}, {Stage::Write, ENOSPC}, {Stage::Write, EIO},
        {Stage::Sync, ENOSPC},  {Stage::Sync, EDQUOT},   {Stage::Rename, EXDEV},
    };
    const QByteArray old = "the old file\n";
    for (const auto& fault : faults) {
        for (const qsizetype size : {qsizetype(10), qsizetype(300 * 1024)}) {
            for (const bool existing : {false, true}) {
                SCOPED_TRACE(testing::Message() << int(fault.stage) << " " << fault.error << " " << size
                                                << (existing ? " over" : " new"));
                const QString path = Path(QStringLiteral("target.dat"));
                QFile::remove(path);
                if (existing) WriteAll(path, old);
                CScopedWriteFault failing(fault.stage, fault.error);
                CFileWriter writer;
                const bool ok = writer.Open(path) && writer.Write(Content(size)) && writer.Commit();
                EXPECT_FALSE(ok);
                EXPECT_TRUE(writer.HasFailed());
                EXPECT_EQ(writer.ErrorString(), qt_error_string(fault.error));
                EXPECT_EQ(CScopedWriteFault::Hits(), 1);
                EXPECT_EQ(ReadAll(path), existing ? old : QByteArray("<missing>"));
                EXPECT_EQ(Entries(m_dir.path()), existing ? QStringList({"target.dat"}) : QStringList());
            }
        }
    }
}

// The directory is moved away while the file is written: the rename fails with the system's
// reason, nothing appears at the old place, and the moved directory holds the old file alone.
TEST_F(FileWriterTest, ADirectoryThatVanishesLeavesNoFile)
{
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "over" : "new");
        const QString directory = Path(QStringLiteral("work"));
        const QString moved = Path(QStringLiteral("gone"));
        QDir(directory).removeRecursively();
        QDir(moved).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(directory));
        const QString path = directory + QStringLiteral("/p.tvdebug");
        if (existing) WriteAll(path, "old");
        CScopedWriteFault vanish(Stage::Rename, 0, [&] { ASSERT_TRUE(QDir().rename(directory, moved)); });
        CFileWriter writer;
        EXPECT_FALSE(writer.Open(path) && writer.Write(Content(5000)) && writer.Commit());
        EXPECT_EQ(writer.ErrorString(), qt_error_string(ENOENT));
        EXPECT_FALSE(QFileInfo::exists(path));
        EXPECT_EQ(Entries(moved), existing ? QStringList({"p.tvdebug"}) : QStringList());
        if (existing) {
            EXPECT_EQ(ReadAll(moved + QStringLiteral("/p.tvdebug")), "old");
        }
    }
}

// On a real file system that is full, and one that is read-only, where one can be mounted.
TEST_F(FileWriterTest, OnAFullOrReadOnlyFileSystem)
{
    for (const bool readOnly : {false, true}) {
        for (const qsizetype size : {qsizetype(10), qsizetype(300 * 1024)}) {
            for (const bool existing : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << (readOnly ? "read-only " : "full ") << size << (existing ? " over" : " new"));
                CScopedTmpfs tmpfs(Path(QStringLiteral("mnt")));
                if (!tmpfs.IsMounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
                const QString path = tmpfs.Path() + QStringLiteral("/target.dat");
                if (existing) WriteAll(path, "the old file\n");
                ASSERT_TRUE(readOnly ? tmpfs.MakeReadOnly() : tmpfs.Fill());
                const QStringList before = Entries(tmpfs.Path());
                CFileWriter writer;
                EXPECT_FALSE(writer.Open(path) && writer.Write(Content(size)) && writer.Commit());
                EXPECT_EQ(writer.ErrorString(), qt_error_string(readOnly ? EROFS : ENOSPC));
                EXPECT_EQ(ReadAll(path), existing ? QByteArray("the old file\n") : QByteArray("<missing>"));
                EXPECT_EQ(Entries(tmpfs.Path()), before);
            }
        }
    }
}

} // namespace
