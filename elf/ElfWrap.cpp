// Program-file lifecycle of ElfWrap: Open builds every cache in timed steps, Close drops them.

#include "elf/CallGraph.h"
#include "elf/ELF_Internal.h"
#include "elf/ElfWrapState.h"

#include "app/App.h"
#include "app/Log.h"
#include "app/ValueText.h"
#include "files/FileWorker.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>

namespace ElfWrap {

namespace {

// Set while Open is inside the library's open: a nested Open from a log line gets no file.
bool s_libraryOpening = false;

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

} // namespace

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
    QMutexLocker lock(&ElfWrapMutex());
    CSrcLoc::SetFileQueries(&GetFilePath, &GetFileIndexByName);
    Close();
    CElfWrapState& s = State();
    s.isElfBusy = true;
    // The times count from here: the library's own open is the largest part.
    QElapsedTimer timer;
    timer.start();

    // Open's work (the library's load and the tables here) runs under the load's heap setting.
    const ELF_LOAD_HEAP heap;

    const char* logFile = App::GetLogFilePath();
    if (App::IsDebugMode() || logFile) ELF_SetLogCallback(&ElfLibLogCallback, logFile ? 1 : 0);

    ELF_FILE* file = nullptr;
    if (!s_libraryOpening) {
        s_libraryOpening = true;
        file = ELF_OpenFile(QFile::encodeName(path).constData());
        s_libraryOpening = false;
    }
    s.file = file;
    if (!file) {
        s.isElfBusy = false;
        return -1;
    }
    s.elfFilePath = path;

    // Step lines reach the log writer through Qt's message hook; they are written only where it
    // has somewhere to put them (debug mode or a log file). Each step notes when it ended, on
    // whichever thread ran it.
    const bool logSteps = App::IsDebugMode() || logFile;
    qint64 stepMs[STEP_COUNT] = {};
    auto ended = [&stepMs, &timer](EOpenStep step) { stepMs[step] = timer.elapsed(); };

    COpenWork work;
    LoadProgramSegments();
    ended(STEP_SEGMENTS);
    // The symbol steps' ranges leave out code the linker dropped: the loaded code is known first.
    FindLoadedCode();
    // Source files and line tables are built on a helper thread while this one builds the
    // symbol lists; neither side reads what the other writes, and nothing below needs the lines
    // before the join.
    auto buildLines = [&work, &ended] {
        const CElfWrapMutex::CHelperScope helping;
        HashLineFileNames(work);
        ended(STEP_LINE_NAMES);
        HashSrcFileNames(work);
        ended(STEP_SRC_NAMES);
        ResolveFilePaths(work);
        ended(STEP_PATHS);
        InitFileExistsFlags();
        ended(STEP_EXISTS);
        BuildLineTables(work);
        ended(STEP_LINES);
        SortLineAddrList();
        ended(STEP_ADDR_SORT);
    };
    std::thread lines;
    if (QThread::idealThreadCount() > 1) {
        try {
            lines = std::thread(buildLines);
        } catch (const std::system_error&) {
            // No thread to be had: the lines are built here.
        }
    }
    if (!lines.joinable()) buildLines();

    BuildDebugSymbolLists();
    ended(STEP_SYMBOL_LISTS);
    HashInlineExpansions(s.inlineFuncList);
    ended(STEP_INLINES);
    BuildSymbolTable();
    ended(STEP_SYMBOL_TABLE);
    const CInlineRanges inlines = CollectInlineRanges(true);
    BuildFunctionList(inlines);
    ended(STEP_FUNCTIONS);
    BuildFuncIntervalTree(inlines);
    ended(STEP_FUNC_TREE);

    if (lines.joinable()) lines.join();
    ReportMissingFiles();
    BuildFileRanges();
    ended(STEP_FILE_RANGES);
    CleanUpLineTables();
    ended(STEP_CLEAN_UP);
    BuildFileIntervalTree();
    ended(STEP_FILE_TREE);
    HashFileFunctions(inlines);
    ended(STEP_FILE_FUNCS);
    ParseMemoryBlockTypes();
    ended(STEP_BLOCK_TYPES);
    ParseCallFrameInfo();
    ended(STEP_FRAMES);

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

    s.isElfLoaded = true;
    s.isElfBusy = false;
    return 0;
}

void Close()
{
    QMutexLocker lock(&ElfWrapMutex());
    CElfWrapState& s = State();
    s.isElfBusy = true;
    QElapsedTimer timer;
    timer.start();

    // The call graph points into the file: it lets go before the file does.
    CG_Forget();
    // _IsFileLoaded: in the open-file table, loaded, and the library neither opening nor closing.
    if (s.file && _IsFileLoaded(s.file)) ELF_CloseFile(s.file);
    const qint64 closeMs = timer.elapsed();

    s = CElfWrapState();
    s.isElfBusy = true;

    const QChar separator(0x2008);
    qDebug() << QString(QStringLiteral("ELF_Close() after ms: ") +
                        CUtil::FormatInt64(closeMs, true, separator));
    qDebug() << QString(QStringLiteral("ELF-API Wrapper deinitialized after ms: ") +
                        CUtil::FormatInt64(timer.elapsed(), true, separator));
    s.isElfBusy = false;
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
    QMutexLocker lock(&ElfWrapMutex());
    return State().isElfLoaded;
}

bool IsElfBusy()
{
    QMutexLocker lock(&ElfWrapMutex());
    return State().isElfBusy;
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
