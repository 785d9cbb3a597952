// The debug-information cache over the fixture programs: lifecycle and its log lines, file ids,
// line tables against readelf's decoded line dumps (tests/elf/lines), file spans and ranges, the
// clean-up of mappings outside their file's code, and the symbol-range helpers.

#include "elf/ElfWrapState.h"

#include "app/SrcLoc.h"
#include "files/FileFinder.h"
#include "files/TvFile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <map>
#include <set>
#include <tuple>

namespace {

QStringList& DebugLines()
{
    static QStringList lines;
    return lines;
}

void CaptureDebug(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    // The data-file reader has notes of its own about the segments.
    if (type == QtDebugMsg && !text.startsWith(QLatin1String("Virtual segment"))) DebugLines().append(text);
}

QString Fixture(const char* name)
{
    return QStringLiteral(ZELVO_FIRMWARE_DIR "/") + QLatin1String(name) + QStringLiteral(".elf");
}

struct LineRow
{
    U32 addr;
    int line; // -1: end of a sequence
    QString file;
};

QList<LineRow> ReadelfRows(const char* fixture)
{
    QList<LineRow> rows;
    QFile file(QStringLiteral(ZELVO_SOURCE_DIR "/tests/elf/lines/") + QLatin1String(fixture) +
               QStringLiteral(".txt"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << fixture;
    while (!file.atEnd()) {
        const QStringList parts = QString::fromUtf8(file.readLine()).split(QLatin1Char(' '));
        if (parts.size() != 3) continue;
        rows.append({parts[0].toUInt(nullptr, 16), parts[1] == QLatin1String("-") ? -1 : parts[1].toInt(),
                     TvFile::GetFileName(parts[2].trimmed())});
    }
    return rows;
}

ELF_SYM_HANDLE ElfSymByName(const char* name)
{
    ELF_FILE* file = ElfWrap::State().file;
    for (U32 i = 0; i < ELF_GetSymCnt(file); i++) {
        const char* n = ELF_GetSymStrName(file, i);
        if (n && strcmp(n, name) == 0) return ELF_GetSymHandle(file, i);
    }
    return 0;
}

ELF_SYM_HANDLE DebugFuncByName(const char* name)
{
    ELF_FILE* file = ElfWrap::State().file;
    for (U32 i = 0; i < ELF_GetDebugFuncCnt(file); i++) {
        const ELF_SYM_HANDLE h = ELF_GetDebugFuncSym(file, i);
        const char* n = ELF_GetSymName(h);
        if (n && strcmp(n, name) == 0) return h;
    }
    return 0;
}

typedef std::tuple<U32, QString, U32> Mapping; // address, file name, line

class ElfWrapTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DebugLines().clear();
        m_previous = qInstallMessageHandler(&CaptureDebug);
        TvFile::ClearFileFinder();
        TvFile::AddRootPath(QStringLiteral(ZELVO_SOURCE_DIR));
    }
    void TearDown() override
    {
        ElfWrap::Close();
        qInstallMessageHandler(m_previous);
        TvFile::ClearFileFinder();
    }

    // Every mapping of the address table, each once.
    static std::set<Mapping> Mappings()
    {
        std::set<Mapping> all;
        const ElfWrap::CElfWrapState& s = ElfWrap::State();
        for (auto it = s.srcLocsByAddr.cbegin(); it != s.srcLocsByAddr.cend(); ++it)
            all.insert(
                {it.key(), TvFile::GetFileName(ElfWrap::GetFilePath(it.value().file)), it.value().line});
        return all;
    }

    QtMessageHandler m_previous = nullptr;
};

const char* const kStepTexts[] = {
    "Program data segments loaded in: ",
    "Hashed file names found in address mapping table: ",
    "Hashed file names in src file table: ",
    "Resolved file paths: ",
    "Initialized file exists flags: ",
    "Parsed source to address mapping table: ",
    "Sorted address list: ",
    "parsed file address ranges: ",
    "Cleaned up address mapping table: ",
    "Build debug symbol lists: ",
    "Hashed function inline expansions: ",
    "Build symbol table: ",
    "Build functions list: ",
    "build function interval tree: ",
    "build file interval tree: ",
    "hashed file functions: ",
    "parsed memory block types: ",
    "parsed call frame information: ",
};

// The milliseconds after a line's text (the Qt debug stream puts a blank after every item).
qint64 StepMs(const QString& line, const char* text)
{
    return line.mid(int(strlen(text))).trimmed().section(QLatin1Char(' '), 0, 0).toLongLong();
}

bool IsEmptyState()
{
    const ElfWrap::CElfWrapState& s = ElfWrap::State();
    return s.file == nullptr && s.elfFilePath.isEmpty() && !s.isElfLoaded && !s.isElfBusy &&
           s.programStart == 0xFFFFFFFF && s.programEnd == 0 && s.programSegments.isEmpty() &&
           s.filePathById.isEmpty() && s.fileIdByNameHash.isEmpty() && s.srcLocsByAddr.isEmpty() &&
           s.addrsBySrcLine.isEmpty() && s.lineAddrList.isEmpty() && s.fileSpanById.isEmpty() &&
           s.fileRangesById.isEmpty() && s.symAddrRangeListCache.isEmpty() && s.symAddrRangeCache.isEmpty();
}

} // namespace

TEST_F(ElfWrapTest, OpenLogsItsStepsInOrderAndCloseEmptiesEverything)
{
    ASSERT_EQ(ElfWrap::Open(Fixture("cm4_o0_dw4")), 0);
    const QStringList lines = DebugLines();
    ASSERT_EQ(lines.size(), 2 + 18 + 3) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines[0].startsWith(QLatin1String("\"ELF_Close() after ms: "))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(QLatin1String("\"ELF-API Wrapper deinitialized after ms: ")));
    qint64 last = 0;
    for (int i = 0; i < 18; i++) {
        const QString& line = lines[2 + i];
        ASSERT_TRUE(line.startsWith(QLatin1String(kStepTexts[i]))) << i << ": " << line.toStdString();
        const qint64 ms = StepMs(line, kStepTexts[i]);
        EXPECT_GE(ms, last) << line.toStdString();
        last = ms;
    }
    EXPECT_TRUE(lines[2].endsWith(QLatin1String(" ms")));
    EXPECT_FALSE(lines[3].endsWith(QLatin1String("ms")));
    EXPECT_TRUE(lines[20].startsWith(QLatin1String("ELF-API wrapper initialized in ")));
    EXPECT_GE(StepMs(lines[20], "ELF-API wrapper initialized in"), last);
    EXPECT_TRUE(lines[21].startsWith(QLatin1String("Function count: ")));
    EXPECT_TRUE(lines[22].startsWith(QLatin1String("Global variable count: ")));

    EXPECT_TRUE(ElfWrap::IsElfLoaded());
    EXPECT_FALSE(ElfWrap::IsElfBusy());
    EXPECT_EQ(ElfWrap::GetElfFilePath(), Fixture("cm4_o0_dw4"));
    EXPECT_EQ(ElfWrap::GetDataEncoding(), ELF_ENC_LITTLE);
    EXPECT_EQ(ElfWrap::GetSourceLanguage(), int(ELF_SRC_LANG_C));
    EXPECT_FALSE(ElfWrap::GetProgramSegments().isEmpty());
    EXPECT_EQ(ElfWrap::GetProgramStart(), 0u); // the vector table's segment
    EXPECT_GT(ElfWrap::GetProgramEnd(), 0x800u);
    EXPECT_FALSE(ElfWrap::GetFilePaths().isEmpty());
    ElfWrap::GetSymAddrRanges(ElfSymByName("main")); // fills a lazy cache

    // Opening the same path again runs a full Close first.
    DebugLines().clear();
    ASSERT_EQ(ElfWrap::Open(Fixture("cm4_o0_dw4")), 0);
    EXPECT_TRUE(DebugLines().value(0).startsWith(QLatin1String("\"ELF_Close() after ms: ")));
    EXPECT_EQ(DebugLines().size(), 23);

    DebugLines().clear();
    ElfWrap::Close();
    EXPECT_EQ(DebugLines().size(), 2);
    EXPECT_TRUE(IsEmptyState());
    EXPECT_TRUE(ElfWrap::GetFilePaths().isEmpty());
    EXPECT_TRUE(ElfWrap::GetSrcLocsAtAddr(0x40).isEmpty());
    EXPECT_EQ(ElfWrap::GetKvtControlBlockSym(), 0u);
}

TEST_F(ElfWrapTest, CloseWithNothingOpenStillLogsAndChangesNothing)
{
    ElfWrap::Close();
    ASSERT_EQ(DebugLines().size(), 2);
    EXPECT_EQ(DebugLines()[0], QStringLiteral("\"ELF_Close() after ms: 0\""));
    EXPECT_EQ(DebugLines()[1], QStringLiteral("\"ELF-API Wrapper deinitialized after ms: 0\""));
    EXPECT_TRUE(IsEmptyState());
}

TEST_F(ElfWrapTest, FailedOpenLeavesNoHalfState)
{
    for (const QString& bad :
         {Fixture("does_not_exist"), QStringLiteral(ZELVO_FIRMWARE_DIR "/malformed/text.elf"),
          QStringLiteral(ZELVO_FIRMWARE_DIR "/malformed/empty.elf")}) {
        ASSERT_EQ(ElfWrap::Open(Fixture("cm4_o2_dw4")), 0);
        EXPECT_EQ(ElfWrap::Open(bad), -1) << bad.toStdString();
        EXPECT_TRUE(IsEmptyState()) << bad.toStdString();
        EXPECT_EQ(ElfWrap::GetElfFilePath(), QString());
        EXPECT_FALSE(ElfWrap::IsElfLoaded());
        EXPECT_EQ(ElfWrap::GetDataEncoding(), ELF_ENC_INVALID);
        EXPECT_EQ(ElfWrap::GetSourceLanguage(), 0);
        EXPECT_EQ(ElfWrap::GetFileIndexByName(QStringLiteral("main.c")), 0xFFFFFFFFu);
    }
    // No slot of the library stays taken: three more opens still work.
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(ElfWrap::Open(Fixture("arm7_le")), 0);
}

TEST_F(ElfWrapTest, FileIdsAreOneHashOfTheLowerCasePath)
{
    // FNV-1a, 32 bits: the same in every run, whatever QHash's seed.
    EXPECT_EQ(ElfWrap::HashText(QStringLiteral("a")), 0xE40C292Cu);
    EXPECT_EQ(ElfWrap::HashFileName(QStringLiteral("Main.C")), ElfWrap::HashText(QStringLiteral("main.c")));

    ASSERT_EQ(ElfWrap::Open(Fixture("cm4_o2_dw4")), 0);
    const QStringList paths = ElfWrap::GetFilePaths();
    const QList<U32> ids = ElfWrap::GetFileIndexList();
    ASSERT_EQ(paths.size(), ids.size());
    QStringList sorted = paths;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(paths, sorted);
    for (qsizetype i = 0; i < ids.size(); i++) {
        EXPECT_EQ(ids[i], ElfWrap::HashFileName(paths[i]));
        EXPECT_EQ(ElfWrap::GetFilePath(ids[i]), paths[i]);
        EXPECT_EQ(ElfWrap::GetFileIndexByName(paths[i].toUpper()), ids[i]);
    }

    // The source files were found (below the repository root); a name as the debug information
    // writes it and a bare file name find the same file, and a name hash stands for its file.
    const QString written = QString::fromUtf8(ELF_GetLineSrcName(ElfWrap::State().file, 0));
    ASSERT_EQ(written, QStringLiteral("././tests/firmware/src/main.c"));
    const U32 mainId = ElfWrap::GetFileIndexByName(written);
    ASSERT_NE(mainId, 0xFFFFFFFFu);
    EXPECT_TRUE(ElfWrap::GetFilePath(mainId).endsWith(QLatin1String("tests/firmware/src/main.c")));
    EXPECT_TRUE(ElfWrap::State().fileExistsById.value(mainId));
    EXPECT_EQ(ElfWrap::GetFileIndexByName(QStringLiteral("MAIN.c")), mainId);
    EXPECT_EQ(ElfWrap::GetFilePath(ElfWrap::HashFileName(written)), ElfWrap::GetFilePath(mainId));
    EXPECT_EQ(ElfWrap::GetFileIndexByName(QString()), 0xFFFFFFFFu);
    EXPECT_EQ(ElfWrap::GetFileIndexByName(QStringLiteral("nothing.c")), 0xFFFFFFFFu);
    EXPECT_EQ(ElfWrap::GetFilePath(12345), QString());

    // CSrcLoc reaches the files through the queries Open registered.
    EXPECT_EQ(CSrcLoc(mainId, 12).GetFilePath(), ElfWrap::GetFilePath(mainId));
    EXPECT_EQ(CSrcLoc::FromString(QStringLiteral("main.c:12")), CSrcLoc(mainId, 12));

    // A file that cannot be found keeps its written name, and is recorded as missing.
    const U32 libgcc = ElfWrap::GetFileIndexByName(QStringLiteral("libgcc2.c"));
    ASSERT_NE(libgcc, 0xFFFFFFFFu);
    EXPECT_TRUE(ElfWrap::GetFilePath(libgcc).endsWith(QLatin1String("libgcc/libgcc2.c")));
    EXPECT_FALSE(ElfWrap::State().fileExistsById.value(libgcc, true));
}

class ElfWrapLines : public ElfWrapTest, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(ElfWrapLines, TablesMatchReadelf)
{
    const char* fixture = GetParam();
    ASSERT_EQ(ElfWrap::Open(Fixture(fixture)), 0);
    const ElfWrap::CElfWrapState& s = ElfWrap::State();
    const QList<LineRow> rows = ReadelfRows(fixture);
    ASSERT_EQ(ELF_GetCurFileLineCnt(), U32(rows.size()));

    const U32 threshold = ElfWrap::GetLowestFuncSymAddr();
    U32 dropped = 0;
    std::set<Mapping> want;
    for (const LineRow& row : rows) {
        if (row.line < 0) continue; // end of a sequence: no line
        if (row.addr < threshold)
            dropped++;
        else
            want.insert({row.addr, row.file, U32(row.line)});
    }
    EXPECT_EQ(s.droppedLineCount, dropped);
    if (strcmp(fixture, "arm7_le") == 0) EXPECT_EQ(dropped, 9u); // start-up code before the lowest function
    const std::set<Mapping> got = Mappings();
    for (const Mapping& m : want) {
        EXPECT_TRUE(got.count(m)) << fixture << ": missing 0x" << std::hex << std::get<0>(m) << " "
                                  << std::get<1>(m).toStdString() << ":" << std::dec << std::get<2>(m);
    }
    for (const Mapping& m : got) {
        EXPECT_TRUE(want.count(m)) << fixture << ": extra 0x" << std::hex << std::get<0>(m) << " "
                                   << std::get<1>(m).toStdString() << ":" << std::dec << std::get<2>(m);
    }

    // One mapping per address and line; the address list holds each key once, ascending; the
    // line table is the exact inverse of the address table.
    QList<U32> keys = s.srcLocsByAddr.uniqueKeys();
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(s.lineAddrList, keys);
    qsizetype pairs = 0;
    for (U32 addr : keys) {
        const QSrcLocs locs = s.srcLocsByAddr.values(addr);
        QSet<QPair<U32, U32>> lines;
        for (const CSrcLoc& loc : locs) {
            lines.insert({loc.file, loc.line});
            EXPECT_TRUE(s.addrsBySrcLine.contains(ElfWrap::CSrcLineKey(loc), addr));
        }
        EXPECT_EQ(lines.size(), locs.size()) << std::hex << addr;
        pairs += locs.size();
    }
    EXPECT_EQ(s.addrsBySrcLine.size(), pairs);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ElfWrapLines,
                         ::testing::Values("cm4_o2_dw4", "cm4_o0_dw5", "clang_cm4", "arm7_le",
                                           "cpp_dw4_types", "cm4_gc_relocs"));
