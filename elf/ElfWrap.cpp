// Program-file lifecycle of ElfWrap: Open builds every cache in timed steps, Close drops them.

#include "elf/CallGraph.h"
#include "elf/ELF_Internal.h"
#include "elf/ElfWrapState.h"

#include "app/App.h"
#include "app/Log.h"
#include "app/ValueText.h"
#include "files/FileWorker.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace ElfWrap {

namespace {

// Set while Open is inside the library's open: a nested Open from a log line gets no file.
bool s_libraryOpening = false;

// The state's loaded and busy flags, readable while another thread holds the lock for an Open.
std::atomic<bool> s_loaded{false};
std::atomic<bool> s_busy{false};

void SetBusy(CElfWrapState& s, bool busy)
{
    s.isElfBusy = busy;
    s_busy = busy;
}

// Open's steps in the order its log lists them.
enum EOpenStep
{
    STEP_SEGMENTS,
    STEP_LINE_NAMES,
    STEP_SRC_NAMES,
    STEP_PATHS,
    STEP_EXISTS,
    STEP_LINES,
    STEP_ADDR_SORT,
    STEP_FILE_RANGES,
    STEP_CLEAN_UP,
    STEP_SYMBOL_LISTS,
    STEP_INLINES,
    STEP_SYMBOL_TABLE,
    STEP_FUNCTIONS,
    STEP_FUNC_TREE,
    STEP_FILE_TREE,
    STEP_FILE_FUNCS,
    STEP_BLOCK_TYPES,
    STEP_FRAMES,
    STEP_COUNT
};

const char* const kOpenStepTexts[STEP_COUNT] = {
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

// What an Open found ahead of the load, answered while it loads the rest: written on the opening
// thread, read on any, each under the record's own lock, which is never held while waiting.
struct CFirstAnswers
{
    bool valid = false;
    QString name;
    ELF_SYM_HANDLE handle = 0;
    CSrcLoc declLoc;
    QString declPath; // the path of declLoc's file
    bool hasRange = false;
    CAddrRange range; // main's extent
    // The line tables of main's unit and of the entry point's, each with the pieces of code
    // where it answers; the pieces of one never overlap another's.
    struct CUnitLines
    {
        std::shared_ptr<const CElfWrapState> lines;
        QAddrRanges region;
    };
    std::vector<CUnitLines> lineUnits;
};

std::mutex s_firstMutex;
CFirstAnswers s_first;
// Whether s_first is valid, so that the questions pass by its lock when no open is loading.
std::atomic<bool> s_firstValid{false};
// Set on the thread running Open: its own questions are answered by the state it builds.
thread_local bool t_opener = false;

void SetFirstAnswers(CFirstAnswers answers)
{
    const std::lock_guard<std::mutex> lock(s_firstMutex);
    s_first = std::move(answers);
    s_firstValid = s_first.valid;
}

// Runs inside the library's open, before the debug information is loaded: main's definition and
// its declared line and that file's path as the loaded state will give them (ResolveSymSrcLoc,
// GetFilePath), then the caller's seam.
void FindFirstAnswers(ELF_FILE* file, void* context)
{
    auto* control = static_cast<COpenControl*>(context);
    ELF_FUNC_AHEAD ahead;
    ELF_FUNC_AHEAD_LINES aheadLines, entryLines;
    if (_FindFuncAheadWithLines(file, "main", &ahead, &aheadLines, &entryLines) < 0) return;
    CFirstAnswers answers;
    answers.valid = true;
    answers.name = QStringLiteral("main");
    answers.handle = ahead.handle;
    // The open names the file by the hash of the path its cleaned name resolves to.
    const QString path = ResolveFileName(QDir::cleanPath(DecodeName(ahead.declFile)));
    answers.declLoc = CSrcLoc(HashFileName(path), U32(ahead.declLine), 0);
    answers.declPath = path;
    for (const ELF_FUNC_AHEAD_LINES* unit : {&aheadLines, &entryLines}) {
        auto lines = std::make_shared<CElfWrapState>();
        QAddrRanges region;
        if (BuildLinesAhead(file, *unit, *lines, region))
            answers.lineUnits.push_back({std::move(lines), region});
    }
    if (!answers.lineUnits.empty()) {
        // Main's extent as ComputeSymAddrRange gives it for a definition of one range.
        const U32 low = ahead.low & ~1u, high = ahead.high & ~1u;
        if (ahead.high != 0 && !IsDiscardedCode(*answers.lineUnits.front().lines, low, high)) {
            answers.hasRange = true;
            if (high - low < 1000000) answers.range = CAddrRange(low, high > low ? high - low : 0);
        }
    }
    SetFirstAnswers(std::move(answers));
    control->firstAnswers = true;
    if (control->afterFirstAnswers) control->afterFirstAnswers();
}

} // namespace

bool FindFirstAnswerByName(const QString& name, ELF_SYM_HANDLE* h)
{
    if (!s_firstValid || t_opener) return false;
    const std::lock_guard<std::mutex> lock(s_firstMutex);
    if (!s_first.valid || name != s_first.name) return false;
    *h = s_first.handle;
    return true;
}

bool FindFirstDeclLoc(ELF_SYM_HANDLE h, CSrcLoc* loc)
{
    if (!s_firstValid || t_opener) return false;
    const std::lock_guard<std::mutex> lock(s_firstMutex);
    if (!s_first.valid || h == 0 || h != s_first.handle) return false;
    *loc = s_first.declLoc;
    return true;
}

bool FindFirstSymAddrRange(ELF_SYM_HANDLE h, CAddrRange* range)
{
    if (!s_firstValid || t_opener) return false;
    const std::lock_guard<std::mutex> lock(s_firstMutex);
    if (!s_first.valid || !s_first.hasRange || h == 0 || h != s_first.handle) return false;
    *range = s_first.range;
    return true;
}

bool AskFirstLines(U32 addr, const std::function<bool(const CElfWrapState&, const CAddrRange&)>& ask)
{
    if (!s_firstValid || t_opener) return false;
    const std::lock_guard<std::mutex> lock(s_firstMutex);
    if (!s_first.valid) return false;
    for (const CFirstAnswers::CUnitLines& unit : s_first.lineUnits) {
        for (const CAddrRange& piece : unit.region) {
            if (piece.start <= addr && U64(addr) < piece.GetEnd()) return ask(*unit.lines, piece);
        }
    }
    return false;
}

QAddrRanges FirstLineRegion()
{
    const std::lock_guard<std::mutex> lock(s_firstMutex);
    QAddrRanges region;
    for (const CFirstAnswers::CUnitLines& unit : s_first.lineUnits)
        region += unit.region;
    return s_first.valid ? region : QAddrRanges();
}

bool FindFirstFilePath(U32 fileId, QString* path)
{
    if (!s_firstValid || t_opener) return false;
    const std::lock_guard<std::mutex> lock(s_firstMutex);
    if (!s_first.valid || fileId != s_first.declLoc.file) return false;
    *path = s_first.declPath;
    return true;
}

CElfWrapState& State()
{
    static CElfWrapState state;
    return state;
}

QString DecodeName(const char* text)
{
    return text ? QFile::decodeName(text) : QString();
}

int FindBlockIndex(const QList<U32>& list, U32 addr)
{
    if (list.isEmpty() || addr > list.last()) return -1;
    const qsizetype i = std::lower_bound(list.cbegin(), list.cend(), addr) - list.cbegin();
    return list[i] == addr ? int(i) : int(i) - 1;
}

U32 HashFileName(const QString& name)
{
    const U32 h = HashText(name.toLower());
    return h == 0 || h == 0xFFFFFFFF ? 1 : h;
}

// ---------------------------------------------------------------------------------------------
// Lifecycle

int Open(const QString& path)
{
    return Open(path, nullptr);
}

int Open(const QString& path, COpenControl* control)
{
    QMutexLocker lock(&ElfWrapMutex());
    struct COpener
    {
        const bool was = t_opener;
        COpener() { t_opener = true; }
        ~COpener() { t_opener = was; }
    } opener;
    CSrcLoc::SetFileQueries(&GetFilePath, &GetFileIndexByName);
    Close();
    CElfWrapState& s = State();
    SetBusy(s, true);
    // The times count from here: the library's own open is the largest part.
    QElapsedTimer timer;
    timer.start();

    const char* logFile = App::GetLogFilePath();
    // The library's lookups trace into the log file only in debug mode: an open makes hundreds
    // of thousands of them.
    if (App::IsDebugMode() || logFile)
        ELF_SetLogCallback(&ElfLibLogCallback, logFile && App::IsDebugMode() ? 1 : 0);

    ELF_FILE* file = nullptr;
    if (!s_libraryOpening) {
        s_libraryOpening = true;
        // Only a caller on a thread of its own lets others ask while the rest loads.
        file = ELF_OpenFileWithHook(QFile::encodeName(path).constData(),
                                    control ? &FindFirstAnswers : nullptr, control);
        s_libraryOpening = false;
    }
    s.file = file;
    if (!file) {
        SetFirstAnswers({});
        SetBusy(s, false);
        return -1;
    }
    s.elfFilePath = path;

    // Step lines reach the log writer through Qt's message hook; they are written only where it
    // has somewhere to put them (debug mode or a log file). Each step notes when it ended, on
    // whichever thread ran it.
    const bool logSteps = App::IsDebugMode() || logFile;
    qint64 stepMs[STEP_COUNT] = {};
    auto ended = [&stepMs, &timer, control](EOpenStep step) {
        stepMs[step] = timer.elapsed();
        if (control) control->stepsDone.fetch_add(1);
    };
    // Whether the caller asked Open to stop; on the opening thread the caller's seam runs first.
    auto cancelled = [control](bool onOpeningThread) {
        if (!control) return false;
        if (onOpeningThread && control->afterStep) control->afterStep(control->stepsDone.load());
        return control->cancel.load();
    };
    if (control) control->stepsDone.fetch_add(1);

    COpenWork work;
    LoadProgramSegments();
    ended(STEP_SEGMENTS);
    bool stopped = cancelled(true);
    // The symbol steps' ranges leave out code the linker dropped: the loaded code is known first.
    if (!stopped) FindLoadedCode();
    // Source files and line tables are built on a helper thread while this one builds the
    // symbol lists; neither side reads what the other writes, and nothing below needs the lines
    // before the join.
    auto buildLines = [&work, &ended, &cancelled] {
        const CElfWrapMutex::CHelperScope helping;
        HashLineFileNames(work);
        ended(STEP_LINE_NAMES);
        if (cancelled(false)) return;
        HashSrcFileNames(work);
        ended(STEP_SRC_NAMES);
        if (cancelled(false)) return;
        ResolveFilePaths(work);
        ended(STEP_PATHS);
        if (cancelled(false)) return;
        InitFileExistsFlags();
        ended(STEP_EXISTS);
        if (cancelled(false)) return;
        BuildLineTables(work);
        ended(STEP_LINES);
        if (cancelled(false)) return;
        SortLineAddrList();
        ended(STEP_ADDR_SORT);
    };
    std::thread lines;
    // A small program's load ran on this thread alone: its lines are built here as well.
    if (!stopped && QThread::idealThreadCount() > 1 && _GetDwarfLoadThreads(file) > 1) {
        try {
            lines = std::thread(buildLines);
        } catch (const std::system_error&) {
            // No thread to be had: the lines are built here.
        }
    }
    if (!stopped && !lines.joinable()) {
        buildLines();
        stopped = cancelled(true);
    }

    // The steps on this thread, each after the one before unless the caller asked to stop.
    auto run = [&](EOpenStep step, const auto& body) {
        if (stopped) return;
        body();
        ended(step);
        stopped = cancelled(true);
    };
    CInlineRanges inlines;
    run(STEP_SYMBOL_LISTS, [] { BuildDebugSymbolLists(); });
    run(STEP_INLINES, [&s] { HashInlineExpansions(s.inlineFuncList); });
    run(STEP_SYMBOL_TABLE, [] { BuildSymbolTable(); });
    run(STEP_FUNCTIONS, [&inlines] {
        inlines = CollectInlineRanges(true);
        BuildFunctionList(inlines);
    });
    run(STEP_FUNC_TREE, [&inlines] { BuildFuncIntervalTree(inlines); });

    if (lines.joinable()) lines.join();
    run(STEP_FILE_RANGES, [] {
        ReportMissingFiles();
        BuildFileRanges();
    });
    run(STEP_CLEAN_UP, [] { CleanUpLineTables(); });
    run(STEP_FILE_TREE, [] { BuildFileIntervalTree(); });
    run(STEP_FILE_FUNCS, [&inlines] { HashFileFunctions(inlines); });
    run(STEP_BLOCK_TYPES, [] { ParseMemoryBlockTypes(); });
    run(STEP_FRAMES, [] { ParseCallFrameInfo(); });
    if (stopped || (control && control->cancel.load())) {
        // Nothing half-built stays: the caller opens something else or nothing.
        Close();
        return -1;
    }

    s.kvtControlBlockSym = FindSymbolByName(QStringLiteral("_HALVIK_KVT"), true, false, false, false);

    if (logSteps) {
        // A step's time is when it and every step listed before it had ended.
        qint64 done = 0;
        for (int step = 0; step < STEP_COUNT; step++) {
            done = std::max(done, stepMs[step]);
            if (step == 0)
                qDebug() << kOpenStepTexts[step] << done << " ms";
            else
                qDebug() << kOpenStepTexts[step] << done;
        }
        qDebug() << "ELF-API wrapper initialized in"
                 << " " << timer.elapsed() << " ms";
        qDebug() << "Function count: " << s.functionList.size();
        qDebug() << "Global variable count: " << s.globalVarList.size();
    }

    // From here on the loaded state answers everything.
    SetFirstAnswers({});
    s.isElfLoaded = true;
    s_loaded = true;
    SetBusy(s, false);
    return 0;
}

void Close()
{
    QMutexLocker lock(&ElfWrapMutex());
    CElfWrapState& s = State();
    SetBusy(s, true);
    s_loaded = false;
    QElapsedTimer timer;
    timer.start();

    SetFirstAnswers({});
    // The call graph points into the file: it lets go before the file does.
    CG_Forget();
    // _IsFileLoaded: in the open-file table, loaded, and the library neither opening nor closing.
    if (s.file && _IsFileLoaded(s.file)) ELF_CloseFile(s.file);
    const qint64 closeMs = timer.elapsed();

    s = CElfWrapState();
    SetBusy(s, true);

    const QChar separator(0x2008);
    qDebug() << QString(QStringLiteral("ELF_Close() after ms: ") +
                        CUtil::FormatInt64(closeMs, true, separator));
    qDebug() << QString(QStringLiteral("ELF-API Wrapper deinitialized after ms: ") +
                        CUtil::FormatInt64(timer.elapsed(), true, separator));
    SetBusy(s, false);
}

// ---------------------------------------------------------------------------------------------
// Current file

QString GetElfFilePath()
{
    QMutexLocker lock(&ElfWrapMutex());
    return State().elfFilePath;
}

ELF_FILE* GetElfFile()
{
    QMutexLocker lock(&ElfWrapMutex());
    return State().file;
}

bool IsElfLoaded()
{
    return s_loaded;
}

bool IsElfBusy()
{
    return s_busy;
}

QMemBlocks GetProgramSegments()
{
    QMutexLocker lock(&ElfWrapMutex());
    return State().programSegments;
}

ELF_SYM_HANDLE GetKvtControlBlockSym()
{
    QMutexLocker lock(&ElfWrapMutex());
    return State().kvtControlBlockSym;
}

U32 GetProgramStart()
{
    QMutexLocker lock(&ElfWrapMutex());
    return State().programStart;
}

U32 GetProgramEnd()
{
    QMutexLocker lock(&ElfWrapMutex());
    return State().programEnd;
}

U32 GetDroppedLineCount()
{
    QMutexLocker lock(&ElfWrapMutex());
    return State().droppedLineCount;
}

int GetSourceLanguage()
{
    QMutexLocker lock(&ElfWrapMutex());
    const CElfWrapState& s = State();
    return s.file ? int(ELF_GetSrcLanguage(s.file)) : 0;
}

int GetDataEncoding()
{
    QMutexLocker lock(&ElfWrapMutex());
    const CElfWrapState& s = State();
    return s.file && _IsFileInTable(s.file) ? ELF_GetDataEncoding(s.file) : ELF_ENC_INVALID;
}

// ---------------------------------------------------------------------------------------------
// Step 1: the loadable segments and the program extent they give

void LoadProgramSegments()
{
    CElfWrapState& s = State();
    // The library's copy of the file's bytes spares a second read; the blocks copy what they keep.
    U32 imageSize = 0;
    const U8* image = ELF_GetFileImage(s.file, &imageSize);
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(image), qsizetype(imageSize));
    s.programSegments =
        TvFile::CFileWorker::GetInstance()->LoadFile(s.elfFilePath, 0, false, image ? &bytes : nullptr);
    for (const CMemBlock& block : s.programSegments) {
        s.programStart = std::min(s.programStart, block.virtAddress);
        const U64 end = U64(block.address) + block.size;
        s.programEnd = std::max(s.programEnd, end > 0xFFFFFFFFull ? 0xFFFFFFFFu : U32(end));
    }
}

} // namespace ElfWrap
