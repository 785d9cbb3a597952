/*
 * Checks how CFileWorker reads ELF, Intel HEX, S-record and raw binary files into memory blocks,
 * and how it saves bytes to a file. Expected blocks come from records built here, from the symbol
 * library or from a second way of reading the same bytes. The fixture redirects progress calls, Qt
 * messages and console lines into lists that the tests inspect. These outlets and the worker
 * itself are shared by the process, so SetUp empties and installs them and TearDown restores them.
 * Both signals are watched with spies that count calls across a whole test.
 */
#include "files/FileWorker.h"

#include "ConsoleLog.h"
#include "app/ConsoleLines.h"
#include "app/MemUtil.h"
#include "app/Progress.h"
#include "elf/ELF.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

// What the worker reported through the progress sink. The sink's callbacks write to the global
// instance below, and a test that wants to see one operation alone replaces it with a fresh one
// first.
struct CProgressLog
{
    QStringList messages;
    QList<int> values;
    // Stays -1 until an operation starts, which cannot be confused with a file of size 0.
    int maximum = -1;
    int ends = 0;
};
CProgressLog g_progress;

QStringList g_qtMessages;
// Qt takes a plain function as message handler, so the texts have to go to a global list.
void CaptureQtMessage(QtMsgType, const QMessageLogContext&, const QString& text)
{
    g_qtMessages.append(text);
}

// Builds records with a correct checksum; tests damage them where they need to.
QByteArray HexRecord(int type, U16 offset, const QByteArray& data)
{
    QByteArray bytes;
    bytes.append(char(data.size()));
    // The offset is stored with its high byte first.
    bytes.append(char(offset >> 8));
    bytes.append(char(offset));
    bytes.append(char(type));
    bytes.append(data);
    U8 sum = 0;
    for (char c : bytes)
        sum += U8(c);
    // Two's complement of the sum, so that the bytes of a record add up to 0 modulo 256.
    // HexRecord(1, 0, {}) sums to 01 and becomes ":00000001FF".
    bytes.append(char(U8(-sum)));
    return ":" + bytes.toHex().toUpper();
}

// Builds an S-record with a correct checksum. For type 1, address 0x100 and data 01020304 the
// count is 2 + 4 + 1 = 7, the sum 0x12 and its complement ED, which gives "S107010001020304ED".
QByteArray SRecord(int type, U32 address, const QByteArray& data)
{
    // The type fixes the address width: three bytes for 2 and 8, four for 3 and 7, two for the
    // others used here. A larger address would lose its upper bytes.
    const int addressBytes = (type == 2 || type == 8) ? 3 : (type == 3 || type == 7) ? 4 : 2;
    QByteArray bytes;
    // The count covers address, data and the checksum byte, but not itself.
    bytes.append(char(addressBytes + data.size() + 1));
    for (int i = addressBytes - 1; i >= 0; --i)
        bytes.append(char(address >> (8 * i)));
    bytes.append(data);
    U8 sum = 0;
    for (char c : bytes)
        sum += U8(c);
    // One's complement here, unlike the two's complement of a HEX record.
    bytes.append(char(U8(~sum)));
    return "S" + QByteArray::number(type) + bytes.toHex().toUpper();
}

// Two bytes, high one first, as data for the HEX address records: 0x0800 is padded to "0800" and
// gives 08 00. The value must fit in 16 bits.
QByteArray Word(U32 value)
{
    return QByteArray::fromHex(QByteArray::number(value, 16).rightJustified(4, '0'));
}

// The blocks of a program's loadable segments as the symbol library shows them.
QMemBlocks LibrarySegments(const QString& path)
{
    QMemBlocks blocks;
    ELF_FILE* file = ELF_OpenFile(path.toUtf8().constData());
    if (!file) return blocks;
    for (U32 i = 0; i < ELF_GetSegCnt(file); ++i) {
        const U8* data = ELF_GetSegData(file, i);
        // Segments that are not loadable or have no bytes in the file give no block.
        if (ELF_GetSegType(file, i) != ELF_PT_LOAD || !data) continue;
        U32 n = ELF_GetSegFileSize(file, i);
        // Number of bytes to leave out at the start of the segment; data, length and both
        // addresses move by the same amount.
        const U32 skip = ELF_GetSegLoadRange(file, i);
        // Must come before the subtraction: the values are unsigned, and a larger skip would wrap
        // to a huge length.
        if (skip > n) continue;
        n -= skip;
        if (n == 0) continue;
        CMemBlock block(ELF_GetSegPAddr(file, i) + skip, n,
                        QByteArray(reinterpret_cast<const char*>(data + skip), n));
        block.virtAddress = ELF_GetSegVAddr(file, i) + skip;
        blocks.append(block);
    }
    // The blocks hold their own copies of the bytes, so they stay valid once the file is closed.
    ELF_CloseFile(file);
    return blocks;
}

// Compares addresses, sizes and bytes, but not virtual addresses; callers that care check those
// themselves.
void ExpectSameBlocks(const QMemBlocks& actual, const QMemBlocks& expected, const QString& what)
{
    // This ends the helper alone, before the loop could index past the shorter list. The calling
    // test goes on, which is why loops after this call often bound the index by both sizes.
    ASSERT_EQ(actual.size(), expected.size()) << what.toStdString();
    for (qsizetype i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].address, expected[i].address) << what.toStdString() << " block " << i;
        // Checked against the bytes and not the expected size field, so a block must state the
        // length it really holds.
        EXPECT_EQ(actual[i].size, U32(expected[i].data.size())) << what.toStdString();
        EXPECT_EQ(actual[i].data, expected[i].data) << what.toStdString() << " block " << i;
    }
}

class FileWorkerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        g_progress = CProgressLog();
        App::ProgressSink sink;
        sink.setMessage = [](const QString& text) { g_progress.messages.append(text); };
        sink.start = [](int, int maximum) { g_progress.maximum = maximum; };
        sink.setValue = [](int value) { g_progress.values.append(value); };
        sink.end = [] { ++g_progress.ends; };
        App::SetProgressSink(sink);
        g_qtMessages.clear();
        // Kept so that TearDown can put back the handler that was active before.
        m_previousHandler = qInstallMessageHandler(CaptureQtMessage);
        CConsoleLines::SetWindowConstructed(true);
        CConsoleLines::Take();
    }

    void TearDown() override
    {
        qInstallMessageHandler(m_previousHandler);
        App::SetProgressSink(App::ProgressSink());
        CConsoleLines::SetWindowConstructed(false);
        CConsoleLines::Take();
    }

    // Writes a file into the temporary directory, replacing an existing one, and returns its path.
    // Directories in the name must exist already. The file is closed, and so flushed, on return.
    QString Write(const QString& name, const QByteArray& content)
    {
        const QString path = m_tmp.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

    static QStringList LogLines() { return TakeConsoleTexts(); }

    static QMemBlocks Read(const QString& path)
    {
        return TvFile::CFileWorker::GetInstance()->ReadDataFile(path);
    }

    QTemporaryDir m_tmp;
    QtMessageHandler m_previousHandler = nullptr;
};

TEST_F(FileWorkerTest, ObjcopyHexAndSRecordFilesHoldTheElfSegments)
{
    // Made from the fixture programs by tests/files/data/make_data.sh.
    const QString data = QStringLiteral(ZELVO_SOURCE_DIR "/tests/files/data/");
    const QString firmware = QStringLiteral(ZELVO_FIRMWARE_DIR "/");
    const std::pair<const char*, const char*> cases[] = {
        {"cm4_o2_dw4.hex", "cm4_o2_dw4.elf"}, {"cm4_o2_dw4.srec", "cm4_o2_dw4.elf"},
        {"cm4_o2_dw4.mot", "cm4_o2_dw4.elf"}, {"cr4_be8.hex", "cr4_be8.elf"},
        {"arm7_le.srec", "arm7_le.elf"},
    };
    for (const auto& [text, elf] : cases) {
        // The ELF file itself is the reference, so the text files need no list of expected bytes
        // here.
        QMemBlocks segments = Read(firmware + elf);
        ASSERT_FALSE(segments.isEmpty()) << elf;
        CUtil::NormalizeMemBlocks(segments); // the text files hold the same bytes, merged
        ExpectSameBlocks(Read(data + text), segments, text);
    }
    EXPECT_TRUE(LogLines().isEmpty());
}

TEST_F(FileWorkerTest, ElfSegmentsMatchTheSymbolLibrary)
{
    const QStringList elfs = QDir(ZELVO_FIRMWARE_DIR).entryList({"*.elf"}, QDir::Files);
    // An empty directory would let the loop pass without checking anything.
    ASSERT_GE(elfs.size(), 5);
    for (const QString& name : elfs) {
        const QString path = QStringLiteral(ZELVO_FIRMWARE_DIR "/") + name;
        const QMemBlocks blocks = Read(path);
        const QMemBlocks expected = LibrarySegments(path);
        ExpectSameBlocks(blocks, expected, name);
        for (qsizetype i = 0; i < blocks.size() && i < expected.size(); ++i)
            EXPECT_EQ(blocks[i].virtAddress, expected[i].virtAddress) << name.toStdString();
    }
    // The initialised data of this program runs in RAM but is loaded behind the code.
    const QMemBlocks cm4 = Read(ZELVO_FIRMWARE_DIR "/cm4_o2_dw4.elf");
    ASSERT_EQ(cm4.size(), 2);
    EXPECT_EQ(cm4[1].address, 0xAACu);
    EXPECT_EQ(cm4[1].virtAddress, 0x20000000u);
    // The difference is 0x20000000 - 0xAAC = 0x1FFFF554, printed in hexadecimal without a prefix.
    EXPECT_TRUE(
        g_qtMessages.contains("Virtual segment address differs from physical address by  1ffff554  bytes"))
        << g_qtMessages.join('\n').toStdString();
}

TEST_F(FileWorkerTest, MalformedElfFilesAreRefusedWithoutHarm)
{
    const QString dir = QStringLiteral(ZELVO_FIRMWARE_DIR "/malformed/");
    for (const QString& name : QDir(dir).entryList({"*.elf"}, QDir::Files))
        Read(dir + name); // must neither crash nor read outside the file
    // Drops what the loop logged, so that the exact lists below hold the lines of one file each.
    CConsoleLines::Take();
    EXPECT_TRUE(Read(dir + "phoff_past_end.elf").isEmpty());
    EXPECT_EQ(LogLines(), QStringList({"could not open file \"phoff_past_end.elf\": segment headers lie "
                                       "outside the file."}));
    EXPECT_TRUE(Read(dir + "class64.elf").isEmpty());
    EXPECT_EQ(LogLines(), QStringList({"could not open file \"class64.elf\": not a 32-bit ELF file."}));
}

// A file cut short anywhere: the headers it still holds decide, segments past its end are left
// out, and a read of the file itself gives what the same bytes in memory give.
TEST_F(FileWorkerTest, TruncatedElfFilesGiveTheSegmentsTheyHold)
{
    QFile program(ZELVO_FIRMWARE_DIR "/cm4_o2_dw4.elf");
    ASSERT_TRUE(program.open(QIODevice::ReadOnly));
    // Kept whole, so that each case can cut its own length from it and compare the blocks with the
    // original bytes.
    const QByteArray whole = program.readAll();
    // Segments at 0x1000 (0xAAC bytes) and 0x2000 (0x60 bytes); section headers at the end.
    ASSERT_EQ(whole.size(), 30404);
    // The same program with its section headers moved into the padding before the first segment.
    QByteArray sectionsFirst = whole;
    // The 52-byte ELF header and two program headers of 32 bytes end at 116. The section headers
    // are 20 * 40 = 800 bytes, the last of the file: 30404 - 800 = 29604.
    sectionsFirst.replace(116, 800, whole.mid(29604, 800));
    // Offset 32 of a 32-bit ELF header holds the position of the section headers, here 0x74 = 116
    // in little-endian order. The explicit length keeps the zero bytes of the literal.
    sectionsFirst.replace(32, 4, QByteArray("\x74\0\0\0", 4));
    const QString badSegments = "could not open file \"cut.elf\": segment headers lie outside the file.";
    const QString badSections = "could not open file \"cut.elf\": section headers lie outside the file.";
    const QString notElf = "could not open file \"cut.elf\": not an ELF file.";
    struct Case
    {
        // Picks the original layout, or the one with the section headers in front. In the original
        // a cut into the segments also loses the section headers and the file is refused, so the
        // segment cuts need the other layout.
        bool sectionsLast;
        qsizetype length;
        QStringList log;
        int blocks;
    };
    // Lengths lie at the edges: 51 is one byte short of the ELF header, 52 + 63 one short of the
    // program headers, 115 + 800 one short of the moved section headers. 0x1000 + 0xAAB lacks the
    // last byte of the first segment, which drops it whole; 0x2000 + 0x5F does the same to the
    // second.
    const Case cases[] = {
        {true, 0, {notElf}, 0},          {true, 51, {notElf}, 0},        {true, 52 + 63, {badSegments}, 0},
        {true, 30403, {badSections}, 0}, {true, 30404, {}, 2},           {false, 115 + 800, {badSections}, 0},
        {false, 116 + 800, {}, 0},       {false, 0x1000 + 0xAAB, {}, 0}, {false, 0x2000, {}, 1},
        {false, 0x2000 + 0x5F, {}, 1},   {false, 0x2000 + 0x60, {}, 2},
    };
    TvFile::CFileWorker* worker = TvFile::CFileWorker::GetInstance();
    for (const Case& c : cases) {
        const QByteArray bytes = (c.sectionsLast ? whole : sectionsFirst).left(c.length);
        const QString what =
            QString("%1 bytes%2").arg(c.length).arg(c.sectionsLast ? "" : " with section headers first");
        const QString path = Write("cut.elf", bytes);
        CConsoleLines::Take();
        const QMemBlocks blocks = worker->LoadFile(path, -1, false);
        EXPECT_EQ(LogLines(), c.log) << what.toStdString();
        EXPECT_EQ(blocks.size(), c.blocks) << what.toStdString();
        // The same cut bytes passed in memory must give the same blocks and the same log line.
        const QMemBlocks fromMemory = worker->LoadFile(path, -1, false, &bytes);
        EXPECT_EQ(LogLines(), c.log) << what.toStdString();
        ExpectSameBlocks(blocks, fromMemory, what);
        for (qsizetype i = 0; i < blocks.size(); ++i) {
            EXPECT_EQ(blocks[i].virtAddress, fromMemory[i].virtAddress) << what.toStdString();
            // Against the untouched program: the block must hold the segment's full bytes, at
            // 0x1000 or 0x2000.
            EXPECT_EQ(blocks[i].data, whole.mid(i == 0 ? 0x1000 : 0x2000, i == 0 ? 0xAAC : 0x60))
                << what.toStdString();
        }
    }
}

// Bytes already in memory stand for the file: the same blocks and the same refusals as a read,
// and a file that is no ELF file by its name is still read by its kind.
TEST_F(FileWorkerTest, ElfBytesInMemoryGiveWhatAReadGives)
{
    TvFile::CFileWorker* worker = TvFile::CFileWorker::GetInstance();
    QStringList paths;
    for (const QString& name : QDir(ZELVO_FIRMWARE_DIR).entryList({"*.elf"}, QDir::Files))
        paths.append(QStringLiteral(ZELVO_FIRMWARE_DIR "/") + name);
    const QString bad = QStringLiteral(ZELVO_FIRMWARE_DIR "/malformed/");
    for (const QString& name : QDir(bad).entryList({"*.elf"}, QDir::Files))
        paths.append(bad + name);
    ASSERT_GE(paths.size(), 6);
    // An ELF program under the name of a raw binary, to show that the name decides here and not
    // the content.
    const QString bin = m_tmp.filePath("program.bin");
    ASSERT_TRUE(QFile::copy(paths.first(), bin));
    paths.append(bin);
    for (const QString& path : paths) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QByteArray bytes = file.readAll();
        // Empties the log first, so that the two lists compared below hold one load each.
        CConsoleLines::Take();
        const QMemBlocks expected = worker->LoadFile(path, 0, false);
        const QStringList expectedLog = LogLines();
        const QMemBlocks blocks = worker->LoadFile(path, 0, false, &bytes);
        ExpectSameBlocks(blocks, expected, path);
        for (qsizetype i = 0; i < blocks.size() && i < expected.size(); ++i)
            EXPECT_EQ(blocks[i].virtAddress, expected[i].virtAddress) << path.toStdString();
        EXPECT_EQ(LogLines(), expectedLog) << path.toStdString();
    }
    // The raw binary holds the whole file, not its segments.
    QFile file(bin);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const QMemBlocks raw = worker->LoadFile(bin, 0, false, &bytes);
    ASSERT_EQ(raw.size(), 1);
    EXPECT_EQ(raw[0].data, bytes);
}

TEST_F(FileWorkerTest, TextRecordsGiveBlocksOrTheFirstBadLine)
{
    const QByteArray d4 = QByteArray::fromHex("01020304");
    const QByteArray d8 = QByteArray::fromHex("A0A1A2A3A4A5A6A7");
    QByteArray badChecksum = SRecord(1, 0x100, d4);
    // Replaces the last hex digit by a different one, whatever it was, so the record is well
    // formed apart from its checksum.
    badChecksum[badChecksum.size() - 1] = badChecksum.endsWith('0') ? '1' : '0';
    // One text file and its outcome. In "short.srec" the count 2 has no room for a two-byte
    // address and a checksum, and "count.hex" claims five data bytes but holds four.
    struct Case
    {
        const char* name;
        QByteArray text;
        // Counted from 0, blank lines included: in "s4.srec" the S4 record follows one record and
        // a blank line, so it is 2.
        int badLine; // -1: read
        // Full addresses after the extended records: 0x0800 << 16 plus 0x0010 is 0x08000010 in
        // "linear.hex", and 0x1000 * 16 plus 0x0020 is 0x10020 in "segment.hex". Empty for the
        // files that are refused.
        QList<std::pair<U32, QByteArray>> blocks;
    } cases[] = {
        {"crlf.srec",
         "\r\n" + SRecord(0, 0, "hdr") + "\r\n" + SRecord(1, 0x100, d4) + "\r\n\r\n" +
             SRecord(3, 0x08000000, d8) + "\r\n" + SRecord(5, 2, {}) + "\r\n" + SRecord(7, 0x08000000, {}),
         -1,
         {{0x100, d4}, {0x08000000, d8}}},
        {"s2.mot", SRecord(2, 0x123456, d4) + "\n" + SRecord(8, 0x123456, {}), -1, {{0x123456, d4}}},
        {"s4.srec", SRecord(1, 0, d4) + "\n\n" + SRecord(1, 4, d4) + "\n" + SRecord(4, 0, d4), 2, {}},
        {"s6.srec", SRecord(6, 0, d4), 0, {}},
        {"checksum.srec", SRecord(1, 0, d4) + "\n" + badChecksum, 1, {}},
        {"short.srec", "S1020000FD\n", 0, {}},
        {"notrecord.srec", "hello world\n", 0, {}},
        {"linear.hex",
         HexRecord(4, 0, Word(0x0800)) + "\n" + HexRecord(0, 0x0010, d4) + "\n" +
             HexRecord(5, 0, QByteArray(4, 0)) + "\n" + HexRecord(1, 0, {}),
         -1,
         {{0x08000010, d4}}},
        {"segment.hex",
         HexRecord(2, 0, Word(0x1000)) + "\n" + HexRecord(0, 0x0020, d4) + "\n" + HexRecord(3, 0, d4),
         -1,
         {{0x10020, d4}}},
        {"eofdata.hex", HexRecord(0, 0, d4) + "\n" + HexRecord(1, 0, d4), 1, {}},
        {"offset04.hex", HexRecord(4, 0x0010, Word(0x0800)), 0, {}},
        {"type6.hex", HexRecord(6, 0, {}), 0, {}},
        {"count.hex", ":0500000001020304F2", 0, {}},
        // Later data wins where records overlap; touching records join.
        {"overlap.hex",
         HexRecord(0, 0x100, d8) + "\n" + HexRecord(0, 0x104, d4) + "\n" + HexRecord(0, 0x108, d4) + "\n" +
             HexRecord(0, 0x200, d4),
         -1,
         {{0x100, QByteArray::fromHex("A0A1A2A30102030401020304")}, {0x200, d4}}},
        {"UPPER.HEX", HexRecord(0, 0x40, d4), -1, {{0x40, d4}}},
        {"Upper.SREC", SRecord(1, 0x40, d4), -1, {{0x40, d4}}},
        {"empty.hex", "", -1, {}},
    };
    for (const Case& c : cases) {
        const QString path = Write(c.name, c.text);
        QMemBlocks blocks;
        // Neither a line number nor -1, so the check below also shows that the reader has set it.
        int badLine = -2;
        const int result = TvFile::CFileWorker::ReadTextDataFile(path, blocks, &badLine);
        EXPECT_EQ(badLine, c.badLine) << c.name;
        EXPECT_EQ(result, c.badLine < 0 ? 0 : -1) << c.name;
        // Stays empty for a refused file, even where good records come before the bad one.
        QMemBlocks expected;
        for (const auto& [address, bytes] : c.blocks)
            expected.append(CMemBlock(address, U32(bytes.size()), bytes));
        ExpectSameBlocks(Read(path), expected, c.name);
        const QStringList log = LogLines();
        if (c.badLine < 0) {
            EXPECT_TRUE(log.isEmpty()) << c.name;
        } else {
            // One bad record rejects the whole file.
            EXPECT_EQ(log.size(), 2) << c.name;
            EXPECT_EQ(log.value(0),
                      QString("could not open file \"%1\": file contains corrupt data record at line %2.")
                          .arg(c.name)
                          .arg(c.badLine));
        }
    }
    // The notice goes through Qt's message handler, not to the console lines checked above.
    EXPECT_TRUE(g_qtMessages.contains("Discarded invalid record in s-record file"));
}

TEST_F(FileWorkerTest, LargeTextFilesReadAcrossChunksAndOverlongLinesAreCorrupt)
{
    // About 3.4 MB of records: lines straddle the 1,000,000-byte chunks.
    QByteArray text;
    QByteArray expected;
    for (int i = 0; i < 65536; ++i) {
        QByteArray data(16, char(i));
        // With the low byte of i in the other places and the high byte here, the 65536 rows all
        // differ, so a lost or swapped row shows.
        data[0] = char(i >> 8);
        // 4096 rows of 16 bytes are 64 KiB, the reach of a 16-bit offset; the upper half of the
        // address then has to grow by one.
        if (i % 4096 == 0) text += HexRecord(4, 0, Word(U16(i / 4096))) + "\r\n";
        // The offset wraps to 0 at row 4096, just where the new upper half takes over.
        text += HexRecord(0, U16(i * 16), data) + "\r\n";
        expected += data;
    }
    const QString big = Write("big.hex", text);
    // Starts from a clean record, so that the checks below describe this one read.
    g_progress = CProgressLog();
    const QMemBlocks blocks = Read(big);
    // The data runs on across the 64 KiB borders, so it must be joined into one block of 1 MiB.
    ASSERT_EQ(blocks.size(), 1);
    EXPECT_EQ(blocks[0].address, 0u);
    EXPECT_TRUE(blocks[0].data == expected); // each 04 record starts the next 64 KiB
    EXPECT_EQ(g_progress.messages, QStringList({"Reading File..."}));
    // Progress is measured in characters of the file, not in decoded data bytes.
    EXPECT_EQ(g_progress.maximum, int(text.size()));
    EXPECT_EQ(g_progress.values.last(), int(text.size()));
    EXPECT_EQ(g_progress.ends, 1);

    // The third line alone is longer than a whole 1,000,000-byte chunk. It must be reported by its
    // number, 2, and the two good records before it are given up as well.
    const QString overlong =
        Write("overlong.hex", HexRecord(0, 0, "ab") + "\n" + HexRecord(0, 2, "cd") + "\n" +
                                  QByteArray(1500000, 'A') + "\n" + HexRecord(1, 0, {}));
    int badLine = -2;
    QMemBlocks none;
    EXPECT_EQ(TvFile::CFileWorker::ReadTextDataFile(overlong, none, &badLine), -1);
    EXPECT_EQ(badLine, 2);
    EXPECT_TRUE(none.isEmpty());
}

TEST_F(FileWorkerTest, RawBinaryFilesAndLoadAddresses)
{
    TvFile::CFileWorker* worker = TvFile::CFileWorker::GetInstance();
    QSignalSpy loaded(worker, &TvFile::CFileWorker::FileLoaded);

    const QString empty = Write("empty.bin", {});
    QMemBlocks blocks = worker->LoadFile(empty, 0x08000000, true);
    // An empty file still gives one block. It has no bytes and carries the requested address,
    // unlike the filled file below.
    ASSERT_EQ(blocks.size(), 1);
    EXPECT_EQ(blocks[0].address, 0x08000000u);
    EXPECT_EQ(blocks[0].size, 0u);
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0][0].toString(), empty);
    EXPECT_EQ(loaded[0][1].value<I64>(), 0x08000000);

    QByteArray bytes(2500000, 0);
    // The second term changes the pattern every 64 KiB, so pieces put together in the wrong order
    // or at a wrong place would differ.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 + (i >> 16));
    const QString image = Write("Image.BIN", bytes);
    blocks = worker->LoadFile(image, 0x20000000, true);
    ASSERT_EQ(blocks.size(), 1);
    // The caller places a raw binary file: it carries the address through the signal.
    EXPECT_EQ(blocks[0].address, 0u);
    EXPECT_EQ(blocks[0].size, U32(bytes.size()));
    EXPECT_TRUE(blocks[0].data == bytes);
    ASSERT_EQ(loaded.size(), 2);
    EXPECT_EQ(loaded[1][1].value<I64>(), 0x20000000);
    EXPECT_EQ(loaded[1][2].value<QMemBlocks>().size(), 1);

    // A text file's single block keeps its own address.
    const QString hex = Write("one.hex", HexRecord(0, 0x10, "ab"));
    // The address passed in does not shift the records. Asking for value(0) gives a default block
    // instead of a crash if the list is empty.
    EXPECT_EQ(worker->LoadFile(hex, 0x1000, false).value(0).address, 0x10u);
    // The last argument was false, so no signal was added to the two before.
    EXPECT_EQ(loaded.size(), 2);
    EXPECT_TRUE(LogLines().isEmpty());
}

TEST_F(FileWorkerTest, MissingAndUnknownFiles)
{
    TvFile::CFileWorker* worker = TvFile::CFileWorker::GetInstance();
    QSignalSpy loaded(worker, &TvFile::CFileWorker::FileLoaded);
    EXPECT_TRUE(worker->LoadFile(m_tmp.filePath("gone.hex"), -1, true).isEmpty());
    // Listeners are told about a failed load too, with an empty list of blocks.
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_TRUE(loaded[0][2].value<QMemBlocks>().isEmpty());
    EXPECT_EQ(LogLines(), QStringList({"could not open file \"gone.hex\": file not found."}));

    // The content is a valid S-record, yet the extension is not a known one, so the file is
    // ignored without a log line.
    EXPECT_TRUE(Read(Write("notes.txt", "S1030000FC")).isEmpty());
    EXPECT_TRUE(Read(Write("noext", "x")).isEmpty());
    EXPECT_TRUE(LogLines().isEmpty());
}

// The kind comes from the whole extension of the file name, in either letter case; a name
// without one is read only as an ELF file by its header, wherever its directory has a dot.
TEST_F(FileWorkerTest, KindsFollowWholeExtensions)
{
    QFile program(ZELVO_FIRMWARE_DIR "/demo_cm3.elf");
    ASSERT_TRUE(program.open(QIODevice::ReadOnly));
    const QByteArray elf = program.readAll();
    const QByteArray raw("\x01\x02\x03\x04", 4);
    const QByteArray hex = HexRecord(0, 0x40, raw);
    const QMemBlocks elfBlocks = Read(program.fileName());
    ASSERT_FALSE(elfBlocks.isEmpty());
    // Directories whose own names look like extensions: the dot in "out.hex/notes" must not make
    // the file a HEX file.
    ASSERT_TRUE(QDir(m_tmp.path()).mkpath("build.b"));
    ASSERT_TRUE(QDir(m_tmp.path()).mkpath("out.hex"));
    enum Kind
    {
        kNone,
        kRaw,
        kHex,
        kElf
    };
    const struct
    {
        const char* name;
        // What the file holds, against what the reader is expected to make of it; kNone means no
        // blocks. Shortened endings such as ".bi", ".he" and ".lf" catch a match on part of an
        // extension.
        Kind content;
        Kind read;
    } cases[] = {
        {"image.bin", kRaw, kRaw},   {"image.Bin", kRaw, kRaw},      {"image.b", kRaw, kNone},
        {"image.in", kRaw, kNone},   {"image.bi", kRaw, kNone},      {"image.bin.x", kRaw, kNone},
        {"records.HEX", kHex, kHex}, {"records.ex", kHex, kNone},    {"records.he", kHex, kNone},
        {"records.mo", kHex, kNone}, {"records.s", kHex, kNone},     {"program.Elf", kElf, kElf},
        {"program.axf", kElf, kElf}, {"program.el", kElf, kNone},    {"program.lf", kElf, kNone},
        {"program.ou", kElf, kNone}, {"program", kElf, kElf},        {"build.b/program", kElf, kElf},
        {"notes", kHex, kNone},      {"out.hex/notes", kHex, kNone},
    };
    for (const auto& c : cases) {
        const QByteArray content = c.content == kRaw ? raw : c.content == kHex ? hex : elf;
        QMemBlocks expected;
        if (c.read == kRaw) expected.append(CMemBlock(0, U32(raw.size()), raw));
        if (c.read == kHex) expected.append(CMemBlock(0x40, U32(raw.size()), raw));
        // The blocks read under the program's own name serve as reference for the copies.
        if (c.read == kElf) expected = elfBlocks;
        ExpectSameBlocks(Read(Write(c.name, content)), expected, c.name);
    }
}

TEST_F(FileWorkerTest, SaveWritesPiecesAndReportsFailure)
{
    TvFile::CFileWorker* worker = TvFile::CFileWorker::GetInstance();
    QSignalSpy saved(worker, &TvFile::CFileWorker::FileSaved);
    QByteArray bytes(2500000, 'z');
    // A single odd byte inside the second piece, so that a piece written from the wrong offset is
    // noticed.
    bytes[1999999] = 'y';
    const QString path = m_tmp.filePath("dump.bin");
    // The file exists beforehand; its old content must be gone after saving.
    Write("dump.bin", "old content that is longer than nothing");
    EXPECT_EQ(worker->SaveFile(path, bytes.constData(), U32(bytes.size())), 0);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == bytes);
    // Two pieces: 1,000,000 bytes, then the rest of 1,500,000.
    EXPECT_EQ(g_progress.values, QList<int>({0, 1000000}));
    EXPECT_EQ(g_progress.messages, QStringList({"Saving File..."}));
    EXPECT_EQ(g_progress.ends, 1);
    ASSERT_EQ(saved.size(), 1);
    // The signal carries the path, the number of bytes and the result, in this order.
    EXPECT_EQ(saved[0][1].value<U32>(), 2500000u);
    EXPECT_EQ(saved[0][2].toInt(), 0);

    // With size 0 a null pointer is accepted, and an empty file is created.
    EXPECT_EQ(worker->SaveFile(m_tmp.filePath("zero.bin"), nullptr, 0), 0);
    EXPECT_EQ(QFileInfo(m_tmp.filePath("zero.bin")).size(), 0);

    // A regular file in place of the directory cannot be written into, not even by root.
    const QString blocked = Write("notadir", "x") + "/dump.bin";
    QString reason;
    EXPECT_EQ(worker->SaveFile(blocked, bytes.constData(), 16, &reason), -1);
    EXPECT_EQ(reason, "Not a directory");
    // Three signals by now: the dump, the empty file and this failure, which is reported with the
    // size that was asked for.
    ASSERT_EQ(saved.size(), 3);
    EXPECT_EQ(saved[2][0].toString(), blocked);
    EXPECT_EQ(saved[2][1].value<U32>(), 16u);
    EXPECT_EQ(saved[2][2].toInt(), -1);
    // The caller says why in the console; only the log file keeps the line.
    EXPECT_TRUE(LogLines().isEmpty());
    // Missing directories are an error; saving does not create them, as the next check shows.
    EXPECT_EQ(worker->SaveFile(m_tmp.filePath("missing/dir/x.bin"), bytes.constData(), 16), -1);
    EXPECT_FALSE(QFileInfo::exists(m_tmp.filePath("missing")));
}

} // namespace
