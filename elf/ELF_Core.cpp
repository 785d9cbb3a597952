// Library core: the open-file table, opening and closing files, symbol handles and logging.

#include "elf/ELF_Internal.h"

#include "app/UTIL.h"

#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Holds the library's process-wide state and the code that changes it. Opening a file reads its
// bytes into one image, enters the file in the table, then parses header, segments, sections,
// symbols and debug info in that order; closing releases what was parsed before the image and the
// file structure. A symbol handle packs a kind, a table slot and an id, so lookups go from the
// handle's bits to the slot and on to the file. Log text and libdwarf errors are formatted in
// buffers of the same state, which has no lock of its own, so calls must come one at a time.
struct _LIB_STATE
{
    ELF_FILE* openFiles[ELF_MAX_OPEN_FILES];
    ELF_FILE* current;
    // While this or closeInProgress is set, _IsFileLoaded and _GetLoadedDwarfFile turn down every
    // file, including those opened earlier.
    bool openInProgress;
    bool closeInProgress;
    ELF_LOG_CALLBACK log;
    bool trace;
    // Compared by address and not by text, so a function must pass the same string object each
    // time, as __func__ does.
    const char* lastTraceSite;
    // The log callback gets a pointer to this buffer; the next _Log overwrites it, so a callback
    // that keeps the text must copy it.
    char message[2001];
    ELF_DWARF_ERROR_CONTEXT dwarfError;
    char lastDwarfMessage[2001];
};

_LIB_STATE _state;

// The file's bytes. A large image is aligned to huge pages and its whole huge pages advised for
// them where the system offers them: reading it then takes a few page faults instead of one per
// 4 KB. The tail stays on small pages, so no more than the file's size becomes resident.
U8* _AllocImage(size_t size)
{
    constexpr size_t kHugePage = 2 << 20;
    // Images under 4 MB come from malloc. Memory from either call may go to free, so _FreeFile
    // need not know which one was used.
    if (size < 2 * kHugePage) return (U8*)malloc(size);
    void* image = nullptr;
    if (posix_memalign(&image, kHugePage, size) != 0) return nullptr;
#ifdef MADV_HUGEPAGE
    // The mask rounds down to whole huge pages: for a 5 MB image the first 4 MB are advised. The
    // result is ignored because the image works the same without the advice.
    madvise(image, size & ~(kHugePage - 1), MADV_HUGEPAGE);
#endif
    return (U8*)image;
}

// Reads size bytes at offset into the buffer; false on an error or an early end.
bool _ReadAt(int fd, U8* buffer, size_t size, off_t offset)
{
    while (size > 0) {
        const ssize_t n = pread(fd, buffer, size, offset);
        if (n < 0 && errno == EINTR) continue;
        // Zero bytes means the file ended before the expected size, for example because it shrank
        // after its size was taken; that counts as a failure.
        if (n <= 0) return false;
        buffer += n;
        size -= (size_t)n;
        offset += n;
    }
    return true;
}

// The whole file into the image. A large file is read in a few pieces at once: most of the
// time goes to giving the image its pages, and each thread pays for those of its own piece.
bool _ReadImage(QFile& stream, U8* image, size_t size)
{
    constexpr size_t kPiece = 2 << 20;
    const int fd = stream.handle();
    // hardware_concurrency may return 0, hence the lower bound of 1. A 5 MB file on 8 cores gives
    // min(4, 8, 2) = 2 pieces.
    const size_t pieces =
        std::min<size_t>({4, std::max(1u, std::thread::hardware_concurrency()), size / kPiece});
    if (fd < 0 || pieces < 2) return stream.read((char*)image, (qint64)size) == (qint64)size;
    // Pieces end on 2 MB, so that no huge page is shared by two threads.
    const size_t step = ((size / pieces) + (2 << 20) - 1) & ~size_t((2 << 20) - 1);
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    // The calling thread keeps the first piece, so the loop starts at the second. For 5 MB in 2
    // pieces, 2.5 MB rounds up to a step of 4 MB: one thread reads the last 1 MB.
    for (size_t start = step; start < size; start += step) {
        const size_t length = std::min(step, size - start);
        // start and length are copied because they change or end with each turn of the loop.
        // failed is shared by reference, so the threads must be joined before this function
        // returns.
        threads.emplace_back([&failed, fd, image, start, length] {
            if (!_ReadAt(fd, image + start, length, (off_t)start)) failed = true;
        });
    }
    if (!_ReadAt(fd, image, std::min(step, size), 0)) failed = true;
    for (std::thread& t : threads)
        t.join();
    return !failed;
}

void _FreeFile(ELF_FILE* file)
{
    free(file->image);
    delete file;
    _PoolTrim();
}

// Drops a half-opened file that never entered the table.
ELF_FILE* _FailOpen(ELF_FILE* file, const char* reason)
{
    _Log(ELF_LOG_STATUS, "%s", reason);
    if (file) _FreeFile(file);
    _state.openInProgress = false;
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Logging

void ELF_SetLogCallback(ELF_LOG_CALLBACK callback, int trace)
{
    _state.log = callback;
    _state.trace = trace != 0;
}

void _Log(U32 flags, const char* format, ...)
{
    if (!_state.log) return;
    va_list args;
    va_start(args, format);
    UTIL_vsnprintf(_state.message, sizeof(_state.message), format, args);
    va_end(args);
    _state.log(_state.message, flags);
}

static void _Trace(const char* function, const char* format, U32 value)
{
    // Successive calls from one function give one line, until another function traces. A loop over
    // thousands of symbols does not flood the log that way.
    if (!_state.trace || !_state.log || _state.lastTraceSite == function) return;
    _state.lastTraceSite = function;
    _Log(ELF_LOG_TRACE, format, function, value);
}

void _TraceHandle(const char* function, ELF_SYM_HANDLE h)
{
    _Trace(function, "%s, hSym: 0x%X", (U32)h);
}

void _TraceDie(const char* function, U32 dieOffset)
{
    _Trace(function, "%s, die_off: 0x%X", dieOffset);
}

ELF_DWARF_ERROR_CONTEXT* _GetDwarfErrorContext()
{
    return &_state.dwarfError;
}

void _ClearDwarfErrorContext()
{
    memset(&_state.dwarfError, 0, sizeof(_state.dwarfError));
}

void _ReportDwarfError(const char* message, const char* function, void* argument)
{
    if (!_state.log) return;
    ELF_DWARF_ERROR_CONTEXT* context = &_state.dwarfError;
    bool ownContext = argument == context;
    // suppressNext works once: it swallows a single error reported with this context and is then
    // cleared.
    if (ownContext && context->suppressNext) {
        context->suppressNext = false;
        return;
    }
    char line[sizeof(_state.lastDwarfMessage)];
    if (!message) message = "Unknown DWARF error";
    if (!function) function = "";
    if (ownContext)
        UTIL_snprintf(line, sizeof(line), "libdwarf: %s in func %s (%s, 0x%X)", message, function,
                      context->text, context->value);
    else
        UTIL_snprintf(line, sizeof(line), "libdwarf: %s in func %s", message, function);
    // The context describes one operation. It is cleared after its text went into the line, so
    // that a later error is not reported with stale details.
    _ClearDwarfErrorContext();
    if (strcmp(line, _state.lastDwarfMessage) == 0) return;
    memcpy(_state.lastDwarfMessage, line, sizeof(line));
    _Log(ELF_LOG_ALL, "%s", line);
}

// ---------------------------------------------------------------------------------------------
// Open-file table

ELF_FILE* _GetFileInSlot(U32 slot)
{
    return slot < ELF_MAX_OPEN_FILES ? _state.openFiles[slot] : nullptr;
}

int _GetFileSlot(const ELF_FILE* file)
{
    // Free slots hold null, so a null file would otherwise match the first free slot and count as
    // open.
    if (!file) return -1;
    for (int i = 0; i < ELF_MAX_OPEN_FILES; i++) {
        if (_state.openFiles[i] == file) return i;
    }
    return -1;
}

bool _IsFileInTable(const ELF_FILE* file)
{
    return _GetFileSlot(file) >= 0;
}

bool _IsFileLoaded(const ELF_FILE* file)
{
    // The table is searched by address before loaded is read, so a pointer to a file already
    // closed is not followed.
    return !_state.openInProgress && !_state.closeInProgress && _IsFileInTable(file) && file->loaded;
}

ELF_FILE* _GetCurrentFile()
{
    return _state.current;
}

ELF_FILE* ELF_OpenFile(const char* path)
{
    return ELF_OpenFileWithHook(path, nullptr, nullptr);
}

ELF_FILE* ELF_OpenFileWithHook(const char* path, ELF_OPEN_HOOK afterSymbols, void* context)
{
    // Each way out has to clear this flag again: _FailOpen does it, and so do the parse failure
    // branch and the successful end.
    _state.openInProgress = true;
    int slot = -1;
    for (int i = 0; i < ELF_MAX_OPEN_FILES && slot < 0; i++) {
        if (!_state.openFiles[i]) slot = i;
    }
    if (slot < 0) return _FailOpen(nullptr, "maximum number of files already open.");

    QFile stream(QString::fromUtf8(path ? path : ""));
    if (!path || !stream.open(QIODevice::ReadOnly)) return _FailOpen(nullptr, "failed to open file.");
    // File sizes are kept in 32 bits, so 4 GB minus one byte is the largest size accepted; an
    // empty file is refused as well.
    qint64 size = stream.size();
    if (size < 1 || size > 0xFFFFFFFFll)
        return _FailOpen(nullptr, "invalid file size detected. Could not parse file.");

    QElapsedTimer timer;
    timer.start();
    ELF_FILE* file = new (std::nothrow) ELF_FILE();
    if (!file) return _FailOpen(nullptr, "could not allocate file structure.");
    file->strtabIdx = -1;
    file->symtabIdx = -1;
    file->encoding = ELF_ENC_INVALID;
    file->fileSize = (U32)size;
    file->image = _AllocImage((size_t)size);
    if (!file->image) return _FailOpen(file, "could not allocate file data buffer.");
    if (!_ReadImage(stream, file->image, (size_t)size)) return _FailOpen(file, "could not read file data.");
    stream.close();

    // A wrong magic is only logged here; whether the open goes on is up to _ReadHeader. The
    // literal is split because E is a hex digit and would be taken into the \x7F escape.
    if (file->fileSize >= 4 && memcmp(file->image,
                                      "\x7F"
                                      "ELF",
                                      4) != 0)
        _Log(ELF_LOG_STATUS, "not an elf file.");

    // The file enters the table before it is parsed. The failure branch below depends on it, since
    // ELF_CloseFile ignores files that are not in the table.
    _state.openFiles[slot] = file;
    _state.current = file;
    file->loaded = 0;

    const char* failure = nullptr;
    if (_ReadHeader(file) < 0)
        failure = "could not parse file header.";
    else if (_ReadSegments(file) < 0)
        failure = "could not parse segment headers.";
    else if (_ReadSections(file) < 0)
        failure = "could not section headers.";
    else if (_ReadSymbols(file) < 0)
        failure = "could not parse symbols.";
    if (failure) {
        _Log(ELF_LOG_STATUS, "%s", failure);
        // ELF_CloseFile clears only its own flag, so the open flag has to be cleared here.
        _state.openInProgress = false;
        ELF_CloseFile(file);
        return nullptr;
    }

    _Log(ELF_LOG_STATUS, "read file, headers and symbols in ms: %ld", (long)timer.elapsed());
    // The hook runs with loaded still 0 and the open in progress: symbols are there, but lookups
    // that ask _IsFileLoaded fail inside it.
    if (afterSymbols) afterSymbols(file, context);
    // Unreadable debug info does not fail the open; the file stays usable for its ELF symbols.
    if (_ParseDwarf(file) < 0) _Log(ELF_LOG_STATUS, "debug info could not be parsed.");

    file->loaded = 1;
    _state.openInProgress = false;
    _ResolveRelocations();
    _UpdateImage();
    return file;
}

const U8* ELF_GetFileImage(ELF_FILE* file, U32* size)
{
    const bool loaded = _IsFileLoaded(file);
    *size = loaded ? file->fileSize : 0;
    return loaded ? file->image : nullptr;
}

void ELF_CloseFile(ELF_FILE* file)
{
    if (!_IsFileInTable(file)) return;
    _ClearRelocationsAndImage();
    _state.current = nullptr;

    _state.closeInProgress = true;
    file->loaded = 0;
    for (int i = 0; i < ELF_MAX_OPEN_FILES; i++) {
        if (_state.openFiles[i] == file) _state.openFiles[i] = nullptr;
    }
    file->fileSize = 0;
    // Both need the file structure, so they come before _FreeFile deletes it.
    _ReleaseLocExprs(file);
    _ReleaseDwarf(file);
    _FreeFile(file);
    _state.closeInProgress = false;
}

// ---------------------------------------------------------------------------------------------
// Symbol handles

ELF_SYM_HANDLE _MakeSymHandle(U32 slot, U32 kind, U32 id)
{
    // Bits 63-32 hold the tag, 31-29 the kind, 28-26 the slot and the rest the id. Kind 1, slot 2
    // and id 5 give 0x28000005 in the low half.
    return (ELF_HANDLE_TAG << 32) | ((U64)(kind & 7) << 29) | ((U64)(slot & 7) << 26) |
           (id & ELF_HANDLE_ID_MASK);
}

bool _IsValidSymbolHandle(ELF_SYM_HANDLE h)
{
    return h != 0 && (h >> 32) == ELF_HANDLE_TAG;
}

U32 _GetSymbolHandleType(ELF_SYM_HANDLE h)
{
    return _IsValidSymbolHandle(h) ? (U32)((h >> 29) & 7) : 0;
}

bool _GetFile(ELF_SYM_HANDLE h, ELF_FILE** file)
{
    *file = nullptr;
    if (!_IsValidSymbolHandle(h)) return false;
    *file = _GetFileInSlot((U32)((h >> 26) & 7));
    return *file != nullptr;
}

bool _GetSymID(ELF_SYM_HANDLE h, U32* id)
{
    *id = 0;
    if (!_IsValidSymbolHandle(h)) return false;
    *id = (U32)(h & ELF_HANDLE_ID_MASK);
    return true;
}

bool _IsElfSymbolHandle(ELF_SYM_HANDLE h)
{
    return _GetSymbolHandleType(h) == ELF_SYM_KIND_ELF;
}

bool _IsDwarfSymbolHandle(ELF_SYM_HANDLE h)
{
    return _GetSymbolHandleType(h) == ELF_SYM_KIND_DWARF;
}

ELF_FILE* _GetLoadedDwarfFile(ELF_SYM_HANDLE h)
{
    // Does the work of _IsDwarfSymbolHandle, _GetFile and _IsFileLoaded in one pass, without the
    // table search, which a file taken from its slot does not need.
    if ((h >> 32) != ELF_HANDLE_TAG || ((h >> 29) & 7) != ELF_SYM_KIND_DWARF) return nullptr;
    if (_state.openInProgress || _state.closeInProgress) return nullptr;
    // The file of its slot is in the open-file table.
    ELF_FILE* file = _GetFileInSlot((U32)((h >> 26) & 7));
    return file && file->loaded ? file : nullptr;
}

bool _GetElfSymContext(ELF_SYM_HANDLE h, ELF_FILE** file, U32* index)
{
    *index = 0;
    if (!_IsElfSymbolHandle(h) || !_GetFile(h, file) || !_IsFileLoaded(*file)) return false;
    U32 id = (U32)(h & ELF_HANDLE_ID_MASK);
    // Callers use the index on syms without a check of their own, so an id at or past symCnt must
    // stop here.
    if (id >= (*file)->symCnt) return false;
    *index = id;
    return true;
}
