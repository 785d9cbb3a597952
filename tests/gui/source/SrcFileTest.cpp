/*
 * These tests check the record that describes one source file: its name parts, its number in the
 * debug information, the address range and instruction count of its code, and the status and tool
 * tip made from them. Constructing a record from a path looks those figures up in the program that
 * is open, so the fixture needs one loaded. Text and line count stay empty in such a record; the
 * number of lines is asked from the source window each time and is 0 unless that very path is open
 * there.
 */
#include "gui/source/SrcFile.h"

#include "ProgramScope.h"

#include "elf/ElfWrap.h"
#include "elf/ICacheTestUtil.h"
#include "files/TvFile.h"
#include "gui/source/SourceWindow.h"

#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The name-value lines of a tool-tip text, by name; the title under "". White space inside the
// values is simplified, as the tip's layout does.
QMap<QString, QString> Pairs(const QString& text)
{
    QMap<QString, QString> pairs;
    const QStringList lines = text.split(QLatin1Char('\n'));
    pairs.insert(QString(), lines.value(0));
    for (const QString& line : lines.mid(1)) {
        // Splits at the first colon only, so a value may contain more of them. Lines without a
        // name before a colon are dropped. "Bytes: 0x16C (364)" is stored as "Bytes" with the
        // value "0x16C (364)".
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon > 0) pairs.insert(line.left(colon).trimmed(), line.mid(colon + 1).simplified());
    }
    return pairs;
}

// The members are constructed before SetUp runs, program before cache, and destroyed in reverse
// order. If the program did not open, the assertion in SetUp keeps the test body from running.
class SrcFileTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(program.opened); }
    static QString PathOf(const char* name) { return CProgramScope::PathOf(name); }
    CProgramScope program;
    CICacheScope cache;
};

TEST_F(SrcFileTest, CompiledFilesCarryTheirCodeFigures)
{
    const QString path = PathOf("util.c");
    ASSERT_FALSE(path.isEmpty());
    const CSrcFile file(path);
    EXPECT_EQ(file.path, path);
    EXPECT_EQ(file.fileName, QStringLiteral("util.c"));
    EXPECT_EQ(file.originName, QStringLiteral("util.c"));
    EXPECT_EQ(file.suffix, QStringLiteral("c"));
    EXPECT_EQ(file.typeText, TvFile::GetFileTypeText(QStringLiteral("c")).toLower());
    EXPECT_TRUE(file.exists);
    // readelf: util.c's unit (with its copy of Clamp) starts at 0x2E8 and is 0x16C bytes long;
    // objdump: 144 items there, three of them literal words.
    EXPECT_EQ(file.startAddr, 0x2E8u);
    // The end address is exclusive: 0x2E8 + 0x16C = 0x454. The instruction count leaves out the
    // literal words: 144 - 3 = 141.
    EXPECT_EQ(file.endAddr, 0x454u);
    EXPECT_EQ(file.instCount, 141u);
    EXPECT_EQ(file.codeLineCount, U32(ElfWrap::GetFileCodeLineCount(file.fileNo)));
    EXPECT_GT(file.codeLineCount, 0u);
    // The constructor does not load the text, which is also why the tip below has no "Lines"
    // entry.
    EXPECT_EQ(file.lineCount, 0u);
    EXPECT_TRUE(file.text.isEmpty());

    const QMap<QString, QString> tip = Pairs(file.GetToolTipText());
    EXPECT_EQ(tip.value(QString()), QStringLiteral("util.c"));
    EXPECT_EQ(tip.value(QStringLiteral("Type")), file.typeText);
    EXPECT_EQ(tip.value(QStringLiteral("Status")), QStringLiteral("compiled"));
    EXPECT_EQ(tip.value(QStringLiteral("Address")), QStringLiteral("0x2E8"));
    EXPECT_EQ(tip.value(QStringLiteral("Bytes")), QStringLiteral("0x16C (364)"));
    EXPECT_EQ(tip.value(QStringLiteral("Instructions")), QStringLiteral("141"));
    EXPECT_FALSE(tip.contains(QStringLiteral("Lines")));
}

TEST_F(SrcFileTest, StatusFollowsCodeAndExistence)
{
    const struct
    {
        const char* name;
        const char* status;
    } cases[] = {
        {"KvtLayout.h", "included"}, // in main.c's file table, without line rows
        {"common.h", "compiled"},    // holds the -O0 copy of Clamp
        {"main.c", "compiled"},
    };
    for (const auto& c : cases) {
        const QString path = PathOf(c.name);
        ASSERT_FALSE(path.isEmpty()) << c.name;
        const CSrcFile file(path);
        EXPECT_EQ(file.GetStatusText(), QLatin1String(c.status)) << c.name;
        const QMap<QString, QString> tip = Pairs(file.GetToolTipText());
        EXPECT_EQ(tip.value(QStringLiteral("Status")), QLatin1String(c.status)) << c.name;
        // The three code entries appear together, and exactly for files that have code; a merely
        // included header shows its status without them.
        for (const char* name : {"Address", "Bytes", "Instructions"})
            EXPECT_EQ(tip.contains(QLatin1String(name)), file.HasCode()) << c.name << " " << name;
    }
    // With neither code nor a file on disk the status is "missing", whereas KvtLayout.h above
    // exists without code and counts as "included".
    const CSrcFile gone(QStringLiteral("/nowhere/gone.c"));
    EXPECT_FALSE(gone.exists);
    EXPECT_EQ(gone.GetStatusText(), QStringLiteral("missing"));
    EXPECT_FALSE(gone.HasCode());
}

TEST_F(SrcFileTest, FileNumbersIgnoreLetterCaseAndMatchTheDebugInformation)
{
    const QString path = PathOf("util.c");
    const U32 id = ElfWrap::GetFileIndexByName(path);
    EXPECT_EQ(CSrcFile(path).fileNo, id);
    // Only the number is compared here, because on a file system that respects case the changed
    // path need not exist.
    EXPECT_EQ(CSrcFile(path.toUpper()).fileNo, id);
    EXPECT_EQ(CSrcFile(path.toLower()).fileNo, id);
    EXPECT_NE(CSrcFile(PathOf("main.c")).fileNo, id);
}

TEST_F(SrcFileTest, LinesCountOnlyWhileThePathIsOpenInTheSourceWindow)
{
    // Built before any file is opened and never changed. Its line count still follows the window
    // below, since GetOpenLineCount looks the path up at each call.
    const CSrcFile file(PathOf("util.c"));
    CSourceWindow* window = CSourceWindow::GetInstance();
    window->CloseAll();
    EXPECT_EQ(file.GetOpenLineCount(), 0u);

    // A file of the same name in another folder is another file.
    QTemporaryDir dir;
    const QString other = dir.filePath(QStringLiteral("util.c"));
    QFile out(other);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // Two newlines and a last line without one make 3 lines. The file is closed before the window
    // opens it, so that buffered bytes have reached the disk.
    out.write("int a;\nint b;\nint c;");
    out.close();
    window->Open(other);
    EXPECT_EQ(CSrcFile(other).GetOpenLineCount(), 3u);
    EXPECT_EQ(Pairs(CSrcFile(other).GetToolTipText()).value(QStringLiteral("Lines")), QStringLiteral("3"));
    EXPECT_EQ(file.GetOpenLineCount(), 0u);
    EXPECT_FALSE(Pairs(file.GetToolTipText()).contains(QStringLiteral("Lines")));

    window->Open(file.path);
    EXPECT_GT(file.GetOpenLineCount(), 3u);
    EXPECT_EQ(file.GetOpenLineCount(), window->GetFile(file.path).lineCount);
    window->CloseAll();
    EXPECT_EQ(file.GetOpenLineCount(), 0u);
    EXPECT_EQ(CSrcFile(other).GetOpenLineCount(), 0u);
}

TEST(SrcFile, DefaultAndCopiedRecords)
{
    for (const CSrcFile& file : {CSrcFile(), CSrcFile(QString())}) {
        // The start lies above the end, so a record without code describes an empty range. An
        // empty path gives the same values as no path at all.
        EXPECT_EQ(file.startAddr, 0xFFFFFFFFu);
        EXPECT_EQ(file.endAddr, 0u);
        EXPECT_EQ(file.fileNo, 0u);
        EXPECT_EQ(file.cursor, QPoint(0, 0));
        EXPECT_FALSE(file.exists);
        EXPECT_TRUE(file.path.isEmpty());
    }
    CSrcFile file;
    file.exists = true;
    file.fileName = QStringLiteral("big.c");
    file.startAddr = 0x100;
    file.endAddr = 0x200;
    file.instCount = 12345;
    // The tip is built from the record's own fields, so a copy filled by hand is enough: 0x200 -
    // 0x100 gives 0x100, or 256 bytes.
    const CSrcFile copy = file;
    const QMap<QString, QString> tip = Pairs(copy.GetToolTipText());
    EXPECT_EQ(tip.value(QString()), QStringLiteral("big.c"));
    EXPECT_EQ(tip.value(QStringLiteral("Bytes")), QStringLiteral("0x100 (256)"));
    // The shared tip folds the punctuation space of the grouping into a blank when it lays out.
    EXPECT_EQ(tip.value(QStringLiteral("Instructions")), QStringLiteral("12 345"));
    // Three digits form a single group, so no separator is put in.
    file.instCount = 999;
    EXPECT_EQ(Pairs(file.GetToolTipText()).value(QStringLiteral("Instructions")), QStringLiteral("999"));
}

} // namespace
