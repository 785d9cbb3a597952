/*
 * Pins down the helpers for paths, file kinds and file access. The path and kind tests work on
 * strings alone, largely through tables of input and expected output that print the input when a
 * row fails. The later tests need real files, so they share a fixture that gives each of them its
 * own temporary directory and a helper to fill it.
 */
#include "files/TvFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

struct TextCase
{
    const char* in;
    const char* out;
};

TEST(TvFilePaths, NormalizeSeparators)
{
    // Backslashes count as slashes, a doubled separator at the front disappears, and one further
    // on shrinks to a single slash. In "a///b" the first two slashes become one and the third is
    // kept, which gives "a//b".
    const TextCase cases[] = {
        {"\\\\server\\share\\dir\\f.c", "server/share/dir/f.c"},
        {"//server/share/f.c", "server/share/f.c"},
        {"C:\\\\src\\main.c", "C:/src/main.c"},
        {"/home/u/src/main.c", "/home/u/src/main.c"},
        {"/", "/"},
        {"src\\main.c", "src/main.c"},
        {"a///b", "a//b"}, // one pass over doubled separators
        {"", ""},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(TvFile::NormalizeSeparators(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
    }
}

TEST(TvFilePaths, CleanPath)
{
    // Dot segments are resolved on the normalized form: the network path reads as
    // server/share/../x, and the ".." takes away "share" to leave server/x. A separator at the end
    // is dropped.
    const TextCase cases[] = {
        {"/home/u/../v/./x.c", "/home/v/x.c"},
        {"C:\\a\\..\\b\\", "C:/b"},
        {"\\\\server\\share\\..\\x", "server/x"},
        {"dir/", "dir"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(TvFile::CleanPath(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
    }
}

TEST(TvFilePaths, DriveLettersAndRelativePaths)
{
    // The letter is the one character before the colon, so "ab:c" gives "b"; a digit there, or
    // nothing at all, gives an empty result.
    const TextCase drives[] = {{"C:/x", "C"}, {"1:x", ""}, {"ab:c", "b"}, {":x", ""}, {"main.c", ""}};
    for (const TextCase& c : drives) {
        EXPECT_EQ(TvFile::GetDriveLetter(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
    }
    EXPECT_FALSE(TvFile::IsRelativePath(QStringLiteral("C:/x")));
    // A drive prefix alone makes a path not relative, even with no slash after the colon.
    EXPECT_FALSE(TvFile::IsRelativePath(QStringLiteral("d:x")));
    EXPECT_FALSE(TvFile::IsRelativePath(QStringLiteral("/home/u")));
    EXPECT_TRUE(TvFile::IsRelativePath(QStringLiteral("src/x.c")));
}

TEST(TvFilePaths, ExtensionsAndNames)
{
    // The extension is all that follows the last dot of the whole string, slashes included, so
    // "dir.d/file" gives "d/file". A dot at the very end gives an empty extension.
    const TextCase extensions[] = {
        {"archive.tar.gz", "gz"}, {"dir.d/file", "d/file"}, {"noext", ""}, {"a.B", "B"}, {"a.", ""}};
    for (const TextCase& c : extensions) {
        EXPECT_EQ(TvFile::GetExtension(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
    }
    EXPECT_EQ(TvFile::GetFileName(QStringLiteral("/src/dir/main.c")), QStringLiteral("main.c"));
    EXPECT_EQ(TvFile::GetFileName(QStringLiteral("main.c")), QStringLiteral("main.c"));
}

TEST(TvFileKinds, ByExtension)
{
    // None of these files exist: the kind is judged from the name alone, and upper or lower case
    // makes no difference.
    EXPECT_TRUE(TvFile::IsSvdFile(QStringLiteral("STM32.SVD")));
    EXPECT_TRUE(TvFile::IsSvdFile(QStringLiteral("cpu.xml")));
    EXPECT_TRUE(TvFile::IsDataFile(QStringLiteral("/x/app.HEX")));
    EXPECT_TRUE(TvFile::IsDataFile(QStringLiteral("app.axf")));
    EXPECT_FALSE(TvFile::IsDataFile(QStringLiteral("app.c")));
    EXPECT_TRUE(TvFile::IsTextDataFile(QStringLiteral("app.srec")));
    EXPECT_FALSE(TvFile::IsTextDataFile(QStringLiteral("app.bin")));
    EXPECT_TRUE(TvFile::IsDocFile(QStringLiteral("Guide.PDF")));
    EXPECT_TRUE(TvFile::IsPluginFile(QStringLiteral("libos.so")));
    EXPECT_TRUE(TvFile::IsPluginFile(QStringLiteral("os.dylib")));
    EXPECT_FALSE(TvFile::IsPluginFile(QStringLiteral("os")));
    EXPECT_TRUE(TvFile::IsBinFile(QStringLiteral("X.BIN")));
    EXPECT_FALSE(TvFile::IsBinFile(QStringLiteral("x.hex")));
    EXPECT_TRUE(TvFile::MatchesPatterns(QStringLiteral("a.Tvdebug"), QStringLiteral("*.tvdebug")));

    // The argument is the bare extension without its dot, in either case; 0 means it is not a
    // source extension.
    EXPECT_EQ(TvFile::GetSourceKind(QStringLiteral("C")), 1);
    EXPECT_EQ(TvFile::GetSourceKind(QStringLiteral("hpp")), 2);
    EXPECT_EQ(TvFile::GetSourceKind(QStringLiteral("s")), 3);
    EXPECT_EQ(TvFile::GetSourceKind(QStringLiteral("ASM")), 4);
    EXPECT_EQ(TvFile::GetSourceKind(QStringLiteral("txt")), 0);

    EXPECT_EQ(TvFile::GetFileTypeText(QStringLiteral("AXF")),
              QStringLiteral("Executable and Linkable Format File"));
    EXPECT_EQ(TvFile::GetFileTypeText(QStringLiteral("bin")), QStringLiteral("Binary Data FIle"));
    EXPECT_EQ(TvFile::GetFileTypeText(QStringLiteral("tarvo")), QStringLiteral("Tarvo Script file"));
    EXPECT_EQ(TvFile::GetFileTypeText(QStringLiteral("zip")), QString());
}

TEST(TvFileKinds, DialogFilters)
{
    // Qt separates the filters of a file dialog with ";;". The strings are compared whole, so the
    // order of the groups and the separator at the end matter too.
    EXPECT_EQ(TvFile::GetOpenFileFilter(),
              QStringLiteral("All Files (*.*);;Source Files (*.h *.c *.hpp *.cpp *.s);;"
                             "Data Files (*.bin *.mot *.srec *.hex *.elf *.out *.axf);;"
                             "Project Files (*.tvdebug);;"));
    // The load filter leaves out *.bin, which the open filter lists among the data files.
    EXPECT_EQ(TvFile::GetLoadFileFilter(),
              QStringLiteral("Data Files (*.mot *.srec *.hex *.elf *.out *.axf)"));
    EXPECT_EQ(TvFile::GetProjectFileFilter(), QStringLiteral("Project Files (*.tvdebug)"));
}

class TvFileDirTest : public ::testing::Test
{
protected:
    QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    // Parent directories are made first, so a name like "sub/deeper/b.c" works in an empty
    // directory. The file is closed when the helper returns, so the bytes are there for the next
    // call. A failed assertion ends this helper but not the test that called it.
    void Write(const char* name, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(Path(name)).absolutePath());
        QFile file(Path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir dir;
};

TEST_F(TvFileDirTest, ElfByHeaderWhenNameHasNoExtension)
{
    // The length is given because the zero bytes would otherwise end the string early. The literal
    // is split after \x7F because the E of ELF is a hex digit and would be taken into the escape.
    const QByteArray header("\x7F"
                            "ELF\x01\x01\x01\0\0\0\0\0\x02\0",
                            14);
    Write("prog", header);
    // Byte 4 of an ELF header is the class, where 2 means 64-bit, and byte 5 is the byte order,
    // where 2 means big-endian. Both variants are refused, so the header check accepts 32-bit
    // little-endian files. Each replacement works on a copy and leaves the header as it was.
    Write("prog64", QByteArray(header).replace(4, 1, "\x02"));
    Write("progbe", QByteArray(header).replace(5, 1, "\x02"));
    // The first 11 bytes still hold the signature, class and byte order, so the refusal comes from
    // the missing rest.
    Write("short", header.left(11));
    // The dot belongs to the directory, so this file still counts as having no extension and its
    // header decides.
    Write("build.d/firmware", header);
    Write("notes.txt", header);
    EXPECT_TRUE(TvFile::IsElfFile(Path("prog")));
    EXPECT_FALSE(TvFile::IsElfFile(Path("prog64")));
    EXPECT_FALSE(TvFile::IsElfFile(Path("progbe")));
    EXPECT_FALSE(TvFile::IsElfFile(Path("short")));
    EXPECT_FALSE(TvFile::IsElfFile(Path("missing")));
    EXPECT_TRUE(TvFile::IsElfFile(Path("build.d/firmware")));
    // Another extension settles the matter, even over a valid header.
    EXPECT_FALSE(TvFile::IsElfFile(Path("notes.txt")));
    EXPECT_TRUE(TvFile::IsElfFile(QStringLiteral("not/there/app.ELF"))); // by name alone
    EXPECT_FALSE(TvFile::IsElfFile(QString()));
}

TEST_F(TvFileDirTest, ReadsAndWrites)
{
    Write("four.bin", "abcd");
    // The size is an upper limit: asking for 12 bytes of a four-byte file gives the four, without
    // padding.
    EXPECT_EQ(TvFile::ReadBinaryFile(Path("four.bin"), 12), QByteArray("abcd"));
    EXPECT_EQ(TvFile::ReadBinaryFile(Path("four.bin"), 2), QByteArray("ab"));
    EXPECT_EQ(TvFile::ReadBinaryFile(Path("four.bin")), QByteArray("abcd"));
    EXPECT_TRUE(TvFile::ReadBinaryFile(Path("missing")).isEmpty());
    EXPECT_TRUE(TvFile::ReadTextFile(Path("missing")).isEmpty());

    const QString text = QStringLiteral("Grüße µC\nline 2");
    // The longer text goes first, so any bytes left over from it would show after the second
    // write.
    TvFile::WriteTextFile(Path("t.txt"), QStringLiteral("a much longer text that must be replaced entirely"));
    TvFile::WriteTextFile(Path("t.txt"), text);
    EXPECT_EQ(TvFile::ReadBinaryFile(Path("t.txt")), text.toUtf8()); // UTF-8 without byte order mark
    // Without a byte order mark the bytes are decoded in the local 8-bit encoding. The expected
    // text is built the same way, so the check does not depend on the machine's locale.
    EXPECT_EQ(TvFile::ReadTextFile(Path("t.txt")), QString::fromLocal8Bit(text.toUtf8()));

    // FF FE marks little-endian UTF-16: two bytes of mark and two for each letter make 6, given
    // explicitly because of the zeros. The mark is not part of the returned text.
    Write("bom16.txt", QByteArray("\xFF\xFEh\0i\0", 6));
    EXPECT_EQ(TvFile::ReadTextFile(Path("bom16.txt")), QStringLiteral("hi"));
    Write("bom8.txt", QByteArray("\xEF\xBB\xBFok"));
    EXPECT_EQ(TvFile::ReadTextFile(Path("bom8.txt")), QStringLiteral("ok"));

    TvFile::WriteTextFile(Path("no/such/dir/x.txt"), text); // silently left alone
    EXPECT_FALSE(TvFile::IsFile(Path("no/such/dir/x.txt")));
}

TEST_F(TvFileDirTest, FileStateQueries)
{
    Write("f.c", "x");
    EXPECT_TRUE(TvFile::IsFile(Path("f.c")));
    EXPECT_FALSE(TvFile::IsFile(dir.path()));
    EXPECT_FALSE(TvFile::IsFile(Path("missing")));
    EXPECT_TRUE(TvFile::GetModifiedTime(Path("f.c")).isValid());
    EXPECT_FALSE(TvFile::GetModifiedTime(dir.path()).isValid());
    EXPECT_FALSE(TvFile::GetModifiedTime(Path("missing")).isValid());
    // The result is the directory that holds the file, not the file's own path. Both sides are
    // canonical, so a temporary directory reached through a link still compares equal.
    EXPECT_EQ(TvFile::GetCanonicalPath(Path("f.c")), QDir(dir.path()).canonicalPath());
    EXPECT_TRUE(TvFile::GetCanonicalPath(Path("missing")).isEmpty());

    // Asking must change nothing: a new name leaves no file behind, and an existing file keeps its
    // contents.
    EXPECT_TRUE(TvFile::CanWriteFile(Path("new.txt")));
    EXPECT_FALSE(QFile::exists(Path("new.txt")));
    EXPECT_TRUE(TvFile::CanWriteFile(Path("f.c")));
    EXPECT_EQ(TvFile::ReadBinaryFile(Path("f.c")), QByteArray("x"));
    EXPECT_FALSE(TvFile::CanWriteFile(Path("no/such/dir/new.txt")));
}

TEST_F(TvFileDirTest, FindFiles)
{
    Write("top.c", "");
    Write("top.h", "");
    Write("sub/a.c", "");
    Write("sub/deeper/b.c", "");
    Write("sub/deeper/c.txt", "");
    // A link back up must not make the search run forever.
    ASSERT_TRUE(QFile::link(dir.path(), Path("sub/loop")));
    const QStringList filters = {QStringLiteral("*.c")};

    QStringList flat = TvFile::FindFiles(dir.path(), filters, false);
    EXPECT_EQ(flat, QStringList{QFileInfo(Path("top.c")).absoluteFilePath()});

    QStringList all = TvFile::FindFiles(dir.path(), filters, true);
    // Sorting both lists keeps the check independent of the order in which the search visits
    // directories. Comparing whole lists also shows that the link adds no second path to a file.
    all.sort();
    QStringList expected = {QFileInfo(Path("sub/a.c")).absoluteFilePath(),
                            QFileInfo(Path("sub/deeper/b.c")).absoluteFilePath(),
                            QFileInfo(Path("top.c")).absoluteFilePath()};
    expected.sort();
    EXPECT_EQ(all, expected);
    EXPECT_TRUE(TvFile::FindFiles(Path("missing"), filters, true).isEmpty());
}

} // namespace
