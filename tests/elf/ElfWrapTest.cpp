// The debug-information cache over the fixture programs: lifecycle and its log lines, file ids,
// line tables against readelf's decoded line dumps (tests/elf/lines), file spans and ranges, the
// clean-up of mappings outside their file's code, and the symbol-range helpers.

#include "ElfWrapFixture.h"
#include "elf/ELF_Internal.h"
#include "elf/ElfWrapState.h"

#include "app/App.h"
#include "app/Log.h"
#include "app/SrcLoc.h"
#include "files/FileFinder.h"
#include "files/TvFile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <map>
#include <set>
#include <thread>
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

struct LineRow
{
    U32 addr;
    int line; // -1: end of a sequence
    QString file;
};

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

// Whether line record n ends its sequence.
bool IsEndSequenceRec(ELF_FILE* file, U32 n)
{
    return n < file->lineRecs.size() && (file->lineRecs[n].flags & ELF_LINE_REC_END_SEQUENCE);
}

typedef std::tuple<U32, QString, U32> Mapping; // address, file name, line

class ElfWrapTest : public ElfWrapFixture
{
protected:
    void SetUp() override
    {
        DebugLines().clear();
        m_previous = qInstallMessageHandler(&CaptureDebug);
        ElfWrapFixture::SetUp();
    }
    void TearDown() override
    {
        ElfWrapFixture::TearDown();
        qInstallMessageHandler(m_previous);
    }

    // The rows of a fixture's line table as readelf decodes it.
    static QList<LineRow> ReadelfRows(const char* fixture)
    {
        QList<LineRow> rows;
        for (const QString& line :
             DataLines(QStringLiteral("lines/") + QLatin1String(fixture) + QStringLiteral(".txt"))) {
            const QStringList parts = line.split(QLatin1Char(' '));
            if (parts.size() != 3) continue;
            rows.append({parts[0].toUInt(nullptr, 16), parts[1] == QLatin1String("-") ? -1 : parts[1].toInt(),
                         TvFile::GetFileName(parts[2])});
        }
        return rows;
    }

    // Every mapping of the address table, each once.
    static std::set<Mapping> Mappings()
    {
        std::set<Mapping> all;
        const ElfWrap::CElfWrapState& s = ElfWrap::State();
        for (const auto& e : s.srcLocsByAddr)
            all.insert({e.key, TvFile::GetFileName(ElfWrap::GetFilePath(e.value.file)), e.value.line});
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

TEST_F(ElfWrapTest, OpenLogsItsStepsInOrderAndCloseEmptiesEverything)
{
    // Without debug mode or a log file the steps write nothing.
    ASSERT_FALSE(App::IsDebugMode());
    ASSERT_EQ(ElfWrap::Open(FixturePath("cm4_o0_dw4")), 0);
    for (const QString& line : DebugLines())
        EXPECT_FALSE(line.startsWith(QLatin1String(kStepTexts[0]))) << line.toStdString();
    DebugLines().clear();

    App::SetDebugMode(true);
    const int opened = ElfWrap::Open(FixturePath("cm4_o0_dw4"));
    App::SetDebugMode(false);
    ASSERT_EQ(opened, 0);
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
    EXPECT_EQ(ElfWrap::GetElfFilePath(), FixturePath("cm4_o0_dw4"));
    EXPECT_EQ(ElfWrap::GetDataEncoding(), ELF_ENC_LITTLE);
    EXPECT_EQ(ElfWrap::GetSourceLanguage(), int(ELF_SRC_LANG_C));
    EXPECT_FALSE(ElfWrap::GetProgramSegments().isEmpty());
    EXPECT_EQ(ElfWrap::GetProgramStart(), 0u); // the vector table's segment
    EXPECT_GT(ElfWrap::GetProgramEnd(), 0x800u);
    EXPECT_FALSE(ElfWrap::GetFilePaths().isEmpty());
    ElfWrap::GetSymAddrRanges(ElfSym("main")); // fills a lazy cache

    // Opening the same path again runs a full Close first.
    DebugLines().clear();
    App::SetDebugMode(true);
    const int reopened = ElfWrap::Open(FixturePath("cm4_o0_dw4"));
    App::SetDebugMode(false);
    ASSERT_EQ(reopened, 0);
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

// The library traces its handle and DIE lookups into the log file only in debug mode: an open of
// a large program makes hundreds of thousands of them. Without it an open writes a few lines.
TEST_F(ElfWrapTest, LookupTracesReachTheLogFileOnlyInDebugMode)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("z.log"));
    App::SetProcessArguments({QStringLiteral("zelvo"), QStringLiteral("--logfile"), path});
    ASSERT_TRUE(App::OpenLogFile(App::GetLogFilePath()));
    auto traceLines = [&path](bool debug) {
        App::SetDebugMode(debug);
        const int opened = ElfWrap::Open(FixturePath("cpp_dw4_types"));
        ElfWrap::GetFuncAtAddr(ElfWrap::GetEntryPoint(), false);
        App::SetDebugMode(false);
        EXPECT_EQ(opened, 0);
        App::FlushLogFile();
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        file.close();
        file.resize(0);
        return std::make_pair(lines.size(), int(lines.filter(QStringLiteral(", die_off: 0x")).size() +
                                                lines.filter(QStringLiteral(", hSym: 0x")).size()));
    };
    const auto [plainLines, plainTraces] = traceLines(false);
    const auto [debugLines, debugTraces] = traceLines(true);
    App::CloseLogFile();
    App::SetProcessArguments({QStringLiteral("zelvo")});
    EXPECT_EQ(plainTraces, 0);
    EXPECT_LT(plainLines, 100);
    EXPECT_GT(debugTraces, 0);
}

TEST_F(ElfWrapTest, CloseWithNothingOpenStillLogsAndChangesNothing)
{
    ElfWrap::Close();
    ASSERT_EQ(DebugLines().size(), 2);
    // One quoted text each: the words and the milliseconds.
    const QRegularExpression closeLine(QStringLiteral("^\"ELF_Close\\(\\) after ms: [0-9\u2008]+\"$"));
    const QRegularExpression doneLine(
        QStringLiteral("^\"ELF-API Wrapper deinitialized after ms: [0-9\u2008]+\"$"));
    EXPECT_TRUE(closeLine.match(DebugLines()[0]).hasMatch()) << DebugLines()[0].toStdString();
    EXPECT_TRUE(doneLine.match(DebugLines()[1]).hasMatch()) << DebugLines()[1].toStdString();
    EXPECT_TRUE(IsEmptyState());
}

TEST_F(ElfWrapTest, FailedOpenLeavesNoHalfState)
{
    for (const QString& bad :
         {FixturePath("does_not_exist"), QStringLiteral(ZELVO_FIRMWARE_DIR "/malformed/text.elf"),
          QStringLiteral(ZELVO_FIRMWARE_DIR "/malformed/empty.elf")}) {
        ASSERT_EQ(ElfWrap::Open(FixturePath("cm4_o2_dw4")), 0);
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
        EXPECT_EQ(ElfWrap::Open(FixturePath("arm7_le")), 0);
}

TEST_F(ElfWrapTest, FileIdsAreOneHashOfTheLowerCasePath)
{
    // FNV-1a, 32 bits: the same in every run, whatever QHash's seed.
    EXPECT_EQ(ElfWrap::HashText(QStringLiteral("a")), 0xE40C292Cu);
    EXPECT_EQ(ElfWrap::HashFileName(QStringLiteral("Main.C")), ElfWrap::HashText(QStringLiteral("main.c")));

    ASSERT_EQ(ElfWrap::Open(FixturePath("cm4_o2_dw4")), 0);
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
    ASSERT_EQ(ElfWrap::Open(FixturePath(fixture)), 0);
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
    if (strcmp(fixture, "arm7_le") == 0) {
        EXPECT_EQ(dropped, 9u); // start-up code before the lowest function
    }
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

// The line tables by their plain definition: every row in record order adds its address and line
// to both tables unless the address already has that line; the newest entry of a key comes first,
// and an address's last row is its last location where every row is a statement of a line
// (LineOfAnAddressIsItsLastStatementRow has the other cases).
struct LineTablesModel
{
    typedef QPair<U32, U32> Line;
    std::map<U32, QSrcLocs> locsByAddr;
    std::map<Line, QList<U32>> addrsByLine;
    std::map<U32, CSrcLoc> lastByAddr;
    QList<U32> addrList;
    bool allStatements = true;

    void Add(const QList<ElfWrap::CLineRow>& rows)
    {
        for (const ElfWrap::CLineRow& row : rows) {
            allStatements = allStatements && row.stmt && row.loc.line != 0;
            QSrcLocs& locs = locsByAddr[row.addr];
            if (locs.isEmpty()) addrList.append(row.addr);
            const bool has = std::any_of(locs.cbegin(), locs.cend(), [&row](const CSrcLoc& l) {
                return l.file == row.loc.file && l.line == row.loc.line;
            });
            if (!has) {
                locs.prepend(row.loc);
                addrsByLine[Line(row.loc.file, row.loc.line)].prepend(row.addr);
            }
            lastByAddr[row.addr] = row.loc;
        }
    }

    void ExpectState() const
    {
        const ElfWrap::CElfWrapState& s = ElfWrap::State();
        // (Qt compares two empty lists through a null pointer: sizes first.)
        ASSERT_EQ(s.lineAddrList.size(), addrList.size());
        if (!addrList.isEmpty()) {
            EXPECT_EQ(s.lineAddrList, addrList);
        }
        EXPECT_EQ(s.srcLocsByAddr.uniqueKeys().size(), qsizetype(locsByAddr.size()));
        for (const auto& [addr, locs] : locsByAddr)
            EXPECT_EQ(s.srcLocsByAddr.values(addr), locs) << std::hex << addr;
        EXPECT_EQ(s.addrsBySrcLine.uniqueKeys().size(), qsizetype(addrsByLine.size()));
        for (const auto& [line, addrs] : addrsByLine)
            EXPECT_EQ(s.addrsBySrcLine.values(ElfWrap::CSrcLineKey(CSrcLoc(line.first, line.second))), addrs)
                << line.first << ":" << line.second;
        EXPECT_EQ(s.lastLocByAddr.size(), qsizetype(lastByAddr.size()));
        if (!allStatements) return;
        for (const auto& [addr, loc] : lastByAddr)
            EXPECT_EQ(s.lastLocByAddr.value(addr), loc) << std::hex << addr;
    }
};

void ClearLineTables()
{
    ElfWrap::CElfWrapState& s = ElfWrap::State();
    s.srcLocsByAddr.clear();
    s.addrsBySrcLine.clear();
    s.lastLocByAddr.clear();
    s.lineAddrList.clear();
    s.nonStmtLineAddrs.clear();
    s.prologueEndAddrs.clear();
}

// The kept rows of the open file read one at a time through the library's accessors.
QList<ElfWrap::CLineRow> KeptRowsByAccessors()
{
    const ElfWrap::CElfWrapState& s = ElfWrap::State();
    QList<ElfWrap::CLineRow> rows;
    const U32 n = ELF_GetCurFileLineCnt();
    U32 first = 0;
    while (first < n) {
        U32 stop = first;
        while (stop < n && !IsEndSequenceRec(s.file, stop))
            stop++;
        const bool ended = stop < n;
        const U32 seqStart = ELF_GetLineAddr(first);
        const U32 seqEnd =
            ended ? ELF_GetLineAddr(stop) : (stop > first ? ELF_GetLineAddr(stop - 1) : seqStart);
        for (U32 i = first; s.codeFound && !ElfWrap::IsDiscardedCode(seqStart, seqEnd) && i < stop; i++) {
            const U32 addr = ELF_GetLineAddr(i);
            if (ended && addr == seqEnd) continue;
            const U32 fileId = s.fileIdByNameHash.value(
                ElfWrap::HashFileName(ElfWrap::DecodeName(ELF_GetLineSrcName(s.file, i))), 0);
            rows.append({addr,
                         CSrcLoc(fileId, U32(ELF_GetLineRecLine(s.file, i)), ELF_GetLineRecColumn(s.file, i)),
                         (s.file->lineRecs[i].flags & ELF_LINE_REC_IS_STMT) != 0,
                         (s.file->lineRecs[i].flags & ELF_LINE_REC_PROLOGUE_END) != 0});
        }
        first = ended ? stop + 1 : stop;
    }
    return rows;
}

TEST_P(ElfWrapLines, BuildTakesRowsInRecordOrder)
{
    ASSERT_EQ(ElfWrap::Open(FixturePath(GetParam())), 0);
    QMutexLocker lock(&ElfWrapMutex());
    ElfWrap::CElfWrapState& s = ElfWrap::State();
    ElfWrap::COpenWork work;
    ElfWrap::HashLineFileNames(work);
    const QList<ElfWrap::CLineRow> rows = KeptRowsByAccessors();
    ASSERT_FALSE(rows.isEmpty());
    LineTablesModel model;
    model.Add(rows);
    std::map<U32, QPair<U32, U32>> extentByFile;
    for (const ElfWrap::CLineRow& row : rows) {
        auto extent = extentByFile.try_emplace(row.loc.file, row.addr, row.addr).first;
        extent->second.first = std::min(extent->second.first, row.addr);
        extent->second.second = std::max(extent->second.second, row.addr);
    }

    ClearLineTables();
    s.fileLowAddrById.clear();
    s.fileHighAddrById.clear();
    ElfWrap::BuildLineTables(work);

    model.ExpectState();
    EXPECT_EQ(s.fileLowAddrById.size(), qsizetype(extentByFile.size()));
    for (const auto& [file, extent] : extentByFile) {
        EXPECT_EQ(s.fileLowAddrById.value(file), extent.first) << file;
        EXPECT_EQ(s.fileHighAddrById.value(file), extent.second) << file;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ElfWrapLines,
                         ::testing::Values("cm4_o2_dw4", "cm4_o0_dw5", "clang_cm4", "arm7_le",
                                           "cpp_dw4_types", "cm4_gc_relocs"));

TEST(ElfWrapLineRows, TablesFollowRecordOrderWhateverTheAddressOrder)
{
    typedef QList<ElfWrap::CLineRow> Rows;
    const Rows cases[] = {
        // Ascending, with repeated rows and two lines at one address
        {{0x10, {1, 5, 1}}, {0x10, {1, 5, 2}}, {0x10, {2, 7}}, {0x12, {1, 6}}, {0x14, {1, 5}}},
        // An address comes back after others, with a line it has and one it lacks
        {{0x10, {1, 5}}, {0x20, {1, 8}}, {0x10, {1, 5, 3}}, {0x10, {1, 9}}, {0x20, {2, 8}}},
        // Descending, then the highest address again
        {{0x30, {1, 3}}, {0x20, {1, 2}}, {0x10, {1, 1}}, {0x30, {1, 4}}, {0x30, {1, 3}}},
        // Address 0 first, then back to 0 in a later run
        {{0, {1, 1}}, {0x4, {1, 2}}, {0, {1, 2}}, {0, {1, 1}}},
        {},
    };
    for (const Rows& rows : cases) {
        QMutexLocker lock(&ElfWrapMutex());
        ClearLineTables();
        ElfWrap::AddLineRows(rows);
        LineTablesModel model;
        model.Add(rows);
        model.ExpectState();

        // Rows entered in two batches give the tables of one batch.
        for (qsizetype cut = 0; cut <= rows.size(); cut++) {
            Rows head, tail;
            for (qsizetype i = 0; i < rows.size(); i++)
                (i < cut ? head : tail).append(rows[i]);
            ClearLineTables();
            ElfWrap::AddLineRows(head);
            ElfWrap::AddLineRows(tail);
            model.ExpectState();
        }
    }
    QMutexLocker lock(&ElfWrapMutex());
    ClearLineTables();
}

// The line of an address with several rows, as gdb reads them: the last statement row.
TEST(ElfWrapLineRows, LineOfAnAddressIsItsLastStatementRow)
{
    typedef QList<ElfWrap::CLineRow> Rows;
    const bool stmt = true, other = false;
    const struct
    {
        Rows rows;
        CSrcLoc line;
    } cases[] = {
        // A zero-length row of line 31 before the call on line 52
        {{{0x10, {1, 31}, stmt}, {0x10, {1, 52}, stmt}}, {1, 52}},
        // A function's first instruction after a non-statement row of the line before it
        {{{0x10, {1, 40}, other}, {0x10, {1, 42}, stmt}}, {1, 42}},
        // A non-statement row after the statement
        {{{0x10, {1, 20}, stmt}, {0x10, {1, 22, 5}, other}}, {1, 20}},
        // Without statements the last row, of another file too
        {{{0x10, {1, 3}, other}, {0x10, {1, 4}, other}}, {1, 4}},
        {{{0x10, {1, 5}, other}, {0x10, {2, 9}, other}}, {2, 9}},
        // A non-statement row of another file after a statement is dropped
        {{{0x10, {1, 5}, stmt}, {0x10, {2, 9}, other}}, {1, 5}},
        {{{0x10, {1, 5}, stmt}, {0x10, {1, 6}, other}, {0x10, {2, 9}, other}}, {1, 5}},
        // A row of line 0 is no line
        {{{0x10, {1, 7}, stmt}, {0x10, {1, 0}, stmt}}, {1, 7}},
    };
    for (const auto& c : cases) {
        QMutexLocker lock(&ElfWrapMutex());
        ClearLineTables();
        ElfWrap::AddLineRows(c.rows);
        EXPECT_EQ(ElfWrap::State().lastLocByAddr.value(0x10), c.line) << c.line.line;
    }
    QMutexLocker lock(&ElfWrapMutex());
    ClearLineTables();
}

// The lines an address has only by rows that are no statements: a statement row of the line at
// the address in the same batch takes it out, as does one repeating it right after it.
TEST(ElfWrapLineRows, NonStatementLinesAreThoseNoStatementRowOfTheBatchGives)
{
    typedef QList<ElfWrap::CLineRow> Rows;
    typedef std::array<U32, 3> Key; // address, file, line
    const bool stmt = true, other = false;
    const struct
    {
        QList<Rows> batches;
        std::vector<Key> nonStmt;
        std::vector<U32> prologueEnds;
    } cases[] = {
        {{{{0x14, {1, 7}, other},
           {0x14, {2, 7}, stmt},
           {0x10, {1, 5}, other},
           {0x10, {1, 5}, stmt},
           {0x12, {1, 6}, other, true},
           {0x12, {1, 6, 3}, other},
           {0x40, {1, 4}, other},
           {0x40, {1, 4, 2}, stmt},
           {0x8, {1, 3}, other, true}}},
         {{0x8, 1, 3}, {0x12, 1, 6}, {0x14, 1, 7}},
         {0x8, 0x12}},
        // A later batch's statement takes out an earlier batch's line; its own lines join.
        {{{{0x10, {1, 5}, other}, {0x20, {1, 8}, other}}, {{0x10, {1, 5}, stmt}, {0x30, {1, 9}, other}}},
         {{0x20, 1, 8}, {0x30, 1, 9}},
         {}},
    };
    for (const auto& c : cases) {
        QMutexLocker lock(&ElfWrapMutex());
        ClearLineTables();
        for (const Rows& rows : c.batches)
            ElfWrap::AddLineRows(rows);
        EXPECT_EQ(ElfWrap::State().nonStmtLineAddrs, c.nonStmt);
        EXPECT_EQ(ElfWrap::State().prologueEndAddrs, c.prologueEnds);
    }
    QMutexLocker lock(&ElfWrapMutex());
    ClearLineTables();
}

struct FileRangesCase
{
    const char* fixture;
    const char* file;
    QAddrRanges ranges; // from readelf's address ranges of the unit
};

TEST_F(ElfWrapTest, FileRangesAreTheUnitRangesMergedAndTheSpanCoversThem)
{
    const FileRangesCase cases[] = {
        {"cm4_o2_dw4", "main.c", {{0x40, 0x134}}},
        {"cm4_o2_dw4", "util.c", {{0x174, 0x98}}},
        // Function sections: eight ranges, one gap of two bytes between 0xC2 and 0xC4.
        {"cm4_gc_relocs", "main.c", {{0x40, 0x82}, {0xC4, 0xD0}}},
        {"cm4_gc_relocs", "util.c", {{0x194, 0x98}}},
        {"cm4_gc_relocs", "common.h", {}}, // listed by three units, but no line of its own
    };
    for (const FileRangesCase& c : cases) {
        ASSERT_EQ(ElfWrap::Open(FixturePath(c.fixture)), 0);
        const U32 id = ElfWrap::GetFileIndexByName(QLatin1String(c.file));
        ASSERT_NE(id, 0xFFFFFFFFu) << c.file;
        EXPECT_EQ(ElfWrap::GetFileRangesOfFile(id), c.ranges) << c.fixture << " " << c.file;
        const CAddrRange span =
            c.ranges.isEmpty()
                ? CAddrRange()
                : CAddrRange(c.ranges.first().start, c.ranges.last().GetEnd() - c.ranges.first().start);
        EXPECT_EQ(ElfWrap::GetFileSpan(id), span) << c.fixture << " " << c.file;
        EXPECT_FALSE(ElfWrap::RangeTouchesFileLines(id, CAddrRange(span.GetEnd(), 0x10)));
    }
    EXPECT_EQ(ElfWrap::GetFileSpan(0x12345), CAddrRange());
    EXPECT_TRUE(ElfWrap::GetFileRangesOfFile(0x12345).isEmpty());

    // Emptied tables are built again by the first query.
    const U32 id = ElfWrap::GetFileIndexByName(QStringLiteral("util.c"));
    {
        QMutexLocker lock(&ElfWrapMutex());
        ElfWrap::State().fileSpanById.clear();
        ElfWrap::State().fileRangesById.clear();
    }
    EXPECT_EQ(ElfWrap::GetFileSpan(id), CAddrRange(0x194, 0x98));
}

TEST_F(ElfWrapTest, CleanUpRemovesMappingsOutsideTheirFilesSpan)
{
    // Emptied, the span table is built again by the clean-up, as by any span query.
    for (const bool spansEmptied : {false, true}) {
        SCOPED_TRACE(spansEmptied);
        ASSERT_EQ(ElfWrap::Open(FixturePath("cm4_o2_dw4")), 0);
        const U32 mainId = ElfWrap::GetFileIndexByName(QStringLiteral("main.c"));
        const U32 utilId = ElfWrap::GetFileIndexByName(QStringLiteral("util.c"));
        const U32 shared = 0x174; // util.c's first line, outside main.c's span {0x40, 0x134}
        const U32 lonely = 0x2000;
        const U32 inside = 0x70;
        ElfWrap::CElfWrapState& s = ElfWrap::State();
        {
            QMutexLocker lock(&ElfWrapMutex());
            ASSERT_TRUE(s.srcLocsByAddr.contains(shared));
            for (const CSrcLoc& loc : {CSrcLoc(mainId, 997, 1), CSrcLoc(mainId, 996, 2)})
                AddMapping(shared, loc);
            const CSrcLoc far(mainId, 998, 0);
            AddMapping(lonely, far);
            s.addrsBySrcLine.insert(ElfWrap::CSrcLineKey(far), inside); // line 998 also has code inside
            ASSERT_TRUE(s.lineAddrList.contains(inside));
            AddMapping(inside, CSrcLoc(mainId, 999, 0));
            if (spansEmptied) s.fileSpanById.clear();
            ElfWrap::CleanUpLineTables();
        }
        for (const CSrcLoc& loc : ElfWrap::GetSrcLocsAtAddr(shared))
            EXPECT_EQ(loc.file, utilId);
        EXPECT_FALSE(ElfWrap::GetSrcLocsAtAddr(shared).isEmpty());
        EXPECT_TRUE(s.lineAddrList.contains(shared));
        EXPECT_TRUE(ElfWrap::GetSrcLineAddrs(CSrcLoc(mainId, 997)).isEmpty());
        EXPECT_TRUE(ElfWrap::GetSrcLineAddrs(CSrcLoc(mainId, 996)).isEmpty());

        EXPECT_FALSE(s.srcLocsByAddr.contains(lonely));
        EXPECT_FALSE(s.lineAddrList.contains(lonely));
        EXPECT_EQ(ElfWrap::GetSrcLineAddrs(CSrcLoc(mainId, 998)), QList<U32>({inside}));

        EXPECT_EQ(ElfWrap::GetSrcLineAddrs(CSrcLoc(mainId, 999)), QList<U32>({inside}));
        EXPECT_TRUE(s.srcLocsByAddr.values(inside).contains(CSrcLoc(mainId, 999, 0)));
    }
}

TEST_F(ElfWrapTest, SymbolRanges)
{
    ASSERT_EQ(ElfWrap::Open(FixturePath("cm4_gc_relocs")), 0);
    const ELF_SYM_HANDLE add = ElfSym("Add"); // Thumb function 0x41, 4 bytes
    ASSERT_NE(add, 0u);
    EXPECT_EQ(ElfWrap::ComputeSymAddrRange(add), CAddrRange(0x40, 4));
    EXPECT_EQ(ElfWrap::ComputeSymAddrRanges(add), QAddrRanges({{0x40, 4}}));
    EXPECT_EQ(ElfWrap::ComputeSymAddrRange(DebugFuncByName("Add")), CAddrRange(0x40, 4));
    EXPECT_EQ(ElfWrap::ComputeSymAddrRange(0), CAddrRange());
    EXPECT_TRUE(ElfWrap::ComputeSymAddrRanges(0).isEmpty());

    // The unit of main.c: eight ranges as a list, their hull as the single range.
    ELF_FILE* file = ElfWrap::State().file;
    ELF_SYM_HANDLE unit = 0;
    for (U32 i = 0; i < ELF_GetCurFileSrcFileCnt() && !unit; i++) {
        if (QString::fromUtf8(ELF_GetCurFileSrcFileName(i)).endsWith(QLatin1String("/main.c")))
            unit = ELF_GetSrcFileUnit(file, i, 0);
    }
    ASSERT_NE(unit, 0u);
    const QAddrRanges ranges = ElfWrap::GetSymAddrRanges(unit);
    EXPECT_EQ(ranges, QAddrRanges({{0x40, 4},
                                   {0x44, 4},
                                   {0x48, 0xC},
                                   {0x54, 0x18},
                                   {0x6C, 0x18},
                                   {0x84, 0x3E},
                                   {0xC4, 0x1C},
                                   {0xE0, 0xB4}}));
    EXPECT_EQ(ElfWrap::ComputeSymAddrRange(unit), CAddrRange(0x40, 0x154));
    EXPECT_TRUE(ElfWrap::State().symAddrRangeListCache.contains(unit));
}

TEST_F(ElfWrapTest, SourceLocationsOfSymbols)
{
    ASSERT_EQ(ElfWrap::Open(FixturePath("cm4_o2_dw4")), 0);
    const U32 mainId = ElfWrap::GetFileIndexByName(QStringLiteral("main.c"));
    ASSERT_NE(mainId, 0xFFFFFFFFu);

    // A debug symbol has its own declaration line.
    const ELF_SYM_HANDLE add = DebugFuncByName("Add");
    const CSrcLoc decl = ElfWrap::ResolveSymSrcLoc(add, ElfWrap::kDeclLine);
    EXPECT_EQ(decl, CSrcLoc(mainId, U32(ELF_GetSymDeclLine(add)), 0));
    EXPECT_EQ(decl.line, 11u);

    // A symbol-table symbol has none: the line just above the one stored at its address, in the
    // file of that line.
    EXPECT_EQ(ElfWrap::LookupSrcLocAtAddr(0x40).line, 11u);
    EXPECT_EQ(ElfWrap::ResolveSymSrcLoc(ElfSym("Add"), ElfWrap::kDeclLine), CSrcLoc(mainId, 10, 0));
    // ... and no call site.
    EXPECT_EQ(ElfWrap::ResolveSymSrcLoc(ElfSym("Add"), ElfWrap::kCallLine), CSrcLoc());
    EXPECT_EQ(ElfWrap::ResolveSymSrcLoc(0, ElfWrap::kDeclLine), CSrcLoc());

    // An inlined instance carries its call site.
    ELF_FILE* file = ElfWrap::State().file;
    ASSERT_GT(ELF_GetInlineFuncCnt(file), 0u);
    for (U32 i = 0; i < ELF_GetInlineFuncCnt(file); i++) {
        const ELF_SYM_HANDLE inl = ELF_GetInlineFuncSym(file, i);
        const int line = ELF_GetSymCallLine(inl);
        if (line < 0) continue;
        const U32 id = ElfWrap::GetFileIndexByName(QString::fromUtf8(ELF_GetSymCallFileName(inl)));
        EXPECT_EQ(ElfWrap::ResolveSymSrcLoc(inl, ElfWrap::kCallLine), CSrcLoc(id, U32(line), 0));
    }
}

// A row covers the addresses after it up to the next row or the end of its line sequence,
// whatever function they belong to; outside every sequence nothing does.
TEST_F(ElfWrapTest, LocationsBeforeAnAddressComeFromTheRowBeforeItInItsSequence)
{
    ASSERT_EQ(ElfWrap::Open(FixturePath("cm4_o2_dw4")), 0);
    const ElfWrap::CElfWrapState& s = ElfWrap::State();
    ASSERT_FALSE(s.lineSequences.isEmpty());
    int gaps = 0;
    for (const CAddrRange& seq : s.lineSequences) {
        for (U32 a = seq.start; a < seq.GetEnd(); a += 2) {
            if (s.srcLocsByAddr.contains(a)) continue;
            const I64 row = ElfWrap::GetPrevLineAddr(a);
            ASSERT_GE(row, I64(seq.start));
            EXPECT_EQ(ElfWrap::GetSrcLocsAtOrBeforeAddr(a), ElfWrap::GetSrcLocsAtAddr(U32(row)))
                << std::hex << a;
            gaps++;
        }
    }
    EXPECT_GT(gaps, 20);
    const U32 end = s.lineSequences.last().GetEnd();
    EXPECT_TRUE(ElfWrap::GetSrcLocsAtOrBeforeAddr(end).isEmpty());
    EXPECT_TRUE(ElfWrap::GetSrcLocsAtOrBeforeAddr(end + 0x100).isEmpty());
    EXPECT_TRUE(ElfWrap::GetSrcLocsAtOrBeforeAddr(0).isEmpty());
    EXPECT_TRUE(ElfWrap::GetSrcLocsAtAddr(0xFFFFFFFF).isEmpty());
}

TEST_F(ElfWrapTest, CodeLinesOfARange)
{
    ASSERT_EQ(ElfWrap::Open(FixturePath("cm4_o2_dw4")), 0);
    // 0x70: lines 25 then 26 (the newest counts), 0x74 and 0x76: line 28.
    EXPECT_EQ(ElfWrap::CountRangeCodeLines({0x70, 0xC}), 2);
    EXPECT_EQ(ElfWrap::CountRangeCodeLines({0x70, 0}), 1);
    EXPECT_EQ(ElfWrap::CountRangeCodeLines({0x72, 0}), 0);
    EXPECT_EQ(ElfWrap::CountRangeCodeLines({0, 0}), 0);
    EXPECT_EQ(ElfWrap::CountRangeCodeLines({0xFFFFFFFF, 4}), 0);
    EXPECT_EQ(ElfWrap::CountRangeCodeLines({0x40, 1000001}), 0);
    EXPECT_EQ(ElfWrap::CountRangesCodeLines({{0x70, 0xC}, {0x7C, 0}}), 3);
    EXPECT_EQ(ElfWrap::CountRangesCodeLines({}), 0);
}

TEST_F(ElfWrapTest, QueriesFromAnotherThreadWhileFilesOpenAndClose)
{
    // A std::thread: its join is one ThreadSanitizer sees, so the flag's stack slot is free
    // again for the next test (Debian's Qt hides QThread::wait from it).
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load()) {
            ElfWrap::GetSrcLocsAtAddr(0x70);
            ElfWrap::GetFilePaths();
            ElfWrap::GetFileIndexByName(QStringLiteral("main.c"));
            ElfWrap::GetSrcLineAddrs(CSrcLoc(ElfWrap::GetFileIndexByName(QStringLiteral("main.c")), 26));
            ElfWrap::IsElfLoaded();
        }
    });
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(ElfWrap::Open(FixturePath(i % 2 ? "cm4_o0_dw4" : "cm4_o2_dw4")), 0);
        ElfWrap::Close();
    }
    done = true;
    reader.join();
}

TEST(ElfWrapSearch, BlockIndexAndNeighbouringLineAddresses)
{
    const QList<U32> blocks = {0x100, 0x200};
    const struct
    {
        U32 addr;
        int index;
    } cases[] = {{0x80, -1}, {0x100, 0}, {0x1FF, 0}, {0x200, 1}, {0x300, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(ElfWrap::FindBlockIndex(blocks, c.addr), c.index) << std::hex << c.addr;
    EXPECT_EQ(ElfWrap::FindBlockIndex({}, 0x100), -1);

    QMutexLocker lock(&ElfWrapMutex());
    ElfWrap::State().lineAddrList = {0x100, 0x108, 0x110};
    EXPECT_EQ(ElfWrap::GetNextLineAddr(0xFF), 0x100);
    EXPECT_EQ(ElfWrap::GetNextLineAddr(0x100), 0x108);
    EXPECT_EQ(ElfWrap::GetNextLineAddr(0x104), 0x108);
    EXPECT_EQ(ElfWrap::GetNextLineAddr(0x110), -1);
    EXPECT_EQ(ElfWrap::GetPrevLineAddr(0x108), 0x100);
    EXPECT_EQ(ElfWrap::GetPrevLineAddr(0x100), -1);
    ElfWrap::State().lineAddrList.clear();
}

TEST_F(ElfWrapTest, FilesWithoutDebugInformationOpenWithEmptyTables)
{
    for (const char* name : {"stripped_debug", "stripped_all"}) {
        ASSERT_EQ(ElfWrap::Open(FixturePath(name)), 0) << name;
        EXPECT_TRUE(ElfWrap::IsElfLoaded());
        EXPECT_TRUE(ElfWrap::GetFilePaths().isEmpty()) << name;
        EXPECT_TRUE(ElfWrap::State().srcLocsByAddr.isEmpty()) << name;
        EXPECT_EQ(ElfWrap::GetDroppedLineCount(), 0u);
        EXPECT_FALSE(ElfWrap::GetProgramSegments().isEmpty()) << name;
        EXPECT_EQ(ElfWrap::GetKvtControlBlockSym(), 0u);
    }
}

} // namespace
