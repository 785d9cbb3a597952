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
#include <utility>
#include <vector>

namespace ElfWrap {

namespace {

// Set while Open is inside the library's open: a nested Open from a log line gets no file.
bool s_libraryOpening = false;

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
    // has somewhere to put them (debug mode or a log file). Each step's time is when it ended.
    const bool logSteps = App::IsDebugMode() || logFile;
    std::vector<std::pair<const char*, qint64>> mainSteps, lineSteps;
    auto logStep = [&](const char* text) { mainSteps.emplace_back(text, timer.elapsed()); };

    COpenWork work;
    LoadProgramSegments();
    logStep("Program data segments loaded in: ");
    // The symbol steps' ranges leave out code the linker dropped: the loaded code is known first.
    FindLoadedCode();
    // Source files and line tables are built on a helper thread while this one builds the
    // symbol lists; neither side reads what the other writes, and nothing below waits for the
    // lines until the join.
    auto buildLines = [&work, &lineSteps, &timer] {
        const CElfWrapMutex::CHelperScope helping;
        auto step = [&](const char* text) { lineSteps.emplace_back(text, timer.elapsed()); };
        HashLineFileNames(work);
        step("Hashed file names found in address mapping table: ");
        HashSrcFileNames(work);
        step("Hashed file names in src file table: ");
        ResolveFilePaths(work);
        step("Resolved file paths: ");
        InitFileExistsFlags();
        step("Initialized file exists flags: ");
        BuildLineTables(work);
        step("Parsed source to address mapping table: ");
        SortLineAddrList();
        step("Sorted address list: ");
    };
    std::thread lines;
    if (QThread::idealThreadCount() > 1) {
        try {
            lines = std::thread(buildLines);
        } catch (const std::system_error&) {
        }
    }
    if (!lines.joinable()) buildLines();

    BuildDebugSymbolLists();
    logStep("Build debug symbol lists: ");
    HashInlineExpansions(s.inlineFuncList);
    logStep("Hashed function inline expansions: ");
    BuildSymbolTable();
    logStep("Build symbol table: ");
    const CInlineRanges inlines = CollectInlineRanges(true);
    BuildFunctionList(inlines);
    logStep("Build functions list: ");
    BuildFuncIntervalTree(inlines);
    logStep("build function interval tree: ");

    if (lines.joinable()) lines.join();
    ReportMissingFiles();
    BuildFileRanges();
    logStep("parsed file address ranges: ");
    CleanUpLineTables();
    logStep("Cleaned up address mapping table: ");
    BuildFileIntervalTree();
    logStep("build file interval tree: ");
    HashFileFunctions(inlines);
    logStep("hashed file functions: ");
    ParseMemoryBlockTypes();
    logStep("parsed memory block types: ");
    ParseCallFrameInfo();
    logStep("parsed call frame information: ");

    s.kvtControlBlockSym = FindSymbolByName(QStringLiteral("_HALVIK_KVT"), true, false, false, false);

    if (logSteps) {
        // In the steps' own order: the line steps after the segments, then the rest. A step's
        // time is when it and every step listed before it had ended.
        std::vector<std::pair<const char*, qint64>> steps(mainSteps.begin(), mainSteps.begin() + 1);
        steps.insert(steps.end(), lineSteps.begin(), lineSteps.end());
        const auto symbolSteps = mainSteps.begin() + 1;
        const auto rangeSteps = symbolSteps + 5;
        steps.insert(steps.end(), rangeSteps, rangeSteps + 2);
        steps.insert(steps.end(), symbolSteps, rangeSteps);
        steps.insert(steps.end(), rangeSteps + 2, mainSteps.end());
        qint64 done = 0;
        for (size_t i = 0; i < steps.size(); i++) {
            done = std::max(done, steps[i].second);
            if (i == 0)
                qDebug() << steps[i].first << done << " ms";
            else
                qDebug() << steps[i].first << done;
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
