// The semihosting service: the calls a target makes through its semihosting trap, served against
// the target's registers and memory, the terminal and host files.
#include "device/SemiHost.h"

#include "app/App.h"
#include "app/ByteOrder.h"
#include "app/ProjectPaths.h"
#include "app/UTIL.h"
#include "device/Device.h"
#include "elf/ElfWrap.h"
#include "probe/TarvoApi.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

namespace {

enum SEMIHOST_OPS : U32
{
    SYS_OPEN = 0x01,
    SYS_CLOSE = 0x02,
    SYS_WRITEC = 0x03,
    SYS_WRITE0 = 0x04,
    SYS_WRITE = 0x05,
    SYS_READ = 0x06,
    SYS_READC = 0x07,
    SYS_ISERROR = 0x08,
    SYS_ISTTY = 0x09,
    SYS_SEEK = 0x0A,
    SYS_FLEN = 0x0C,
    SYS_TMPNAM = 0x0D,
    SYS_REMOVE = 0x0E,
    SYS_RENAME = 0x0F,
    SYS_CLOCK = 0x10,
    SYS_TIME = 0x11,
    SYS_SYSTEM = 0x12,
    SYS_ERRNO = 0x13,
    SYS_GET_CMDLINE = 0x15,
    SYS_HEAPINFO = 0x16,
    SYS_NOT_SERVED = 0x17,
    SYS_EXIT = 0x18,
    SYS_EXIT_EXTENDED = 0x20,
    SYS_ELAPSED = 0x30,
    SYS_TICKFREQ = 0x31,
};

constexpr U32 kMaxNameLength = 255;
constexpr I32 kMaxTransfer = 999999;
constexpr U32 kWrite0Piece = 128;
constexpr U32 kWrite0Limit = 4096;
constexpr U32 kExitNormal = 0x20026;
constexpr U32 kExitError = 0x20023;

// SYS_EXIT's R1 on 32-bit ARM is the reason itself; a value outside the reasons is taken for the
// address of a reason word.
bool IsExitReason(U32 value)
{
    return (value >= 0x20000 && value <= 0x20007) || (value >= 0x20020 && value <= 0x20029);
}

// The error number the host left behind an operation that failed, never 0.
int HostErrorNumber(int fallback)
{
    return errno != 0 ? errno : fallback;
}

// The open mode of a semihosting mode number; none (NotOpen) for modes that do not open.
QIODevice::OpenMode OpenModeOf(U32 mode, bool exists)
{
    if (mode < 4 && !exists) return QIODevice::NotOpen;
    switch (mode) {
    case 0:
    case 1:
        return QIODevice::ReadOnly;
    case 2:
    case 3:
        return QIODevice::ReadWrite;
    case 4:
    case 5:
        return QIODevice::WriteOnly | QIODevice::Truncate;
    case 6:
    case 7:
        return QIODevice::ReadWrite | QIODevice::Truncate;
    case 8:
    case 9:
        return QIODevice::WriteOnly | QIODevice::Append;
    case 10:
    case 11:
        // Reading and appending: a plain read-write open would overwrite the start of the file.
        return QIODevice::ReadWrite | QIODevice::Append;
    default:
        return QIODevice::NotOpen;
    }
}

// A piece of a zero-terminated string appended to text: its bytes before the first zero, with a CR
// put before every LF (from the second byte on) that does not follow one.
template <typename TEXT> void AppendWrite0Piece(const U8* bytes, U32 size, bool* terminated, TEXT& text)
{
    const U8* end = static_cast<const U8*>(memchr(bytes, 0, size));
    *terminated = end != nullptr;
    const U32 length = end ? U32(end - bytes) : size;
    for (U32 i = 0; i < length; ++i) {
        if (length >= 2 && i >= 1 && bytes[i] == '\n' && bytes[i - 1] != '\r') text.push_back('\r');
        text.push_back(char(bytes[i]));
    }
}

} // namespace

CSemiHost* CSemiHost::GetInstance()
{
    static CSemiHost* instance = [] {
        auto* semiHost = new CSemiHost();
        CDevice::SetSemiHostService(semiHost);
        return semiHost;
    }();
    return instance;
}

CSemiHost::CSemiHost() : m_burstTimer(new QTimer(this))
{
    m_burstTimer->setSingleShot(true);
    m_burstTimer->setInterval(kBurstMs);
    connect(m_burstTimer, &QTimer::timeout, this, &CSemiHost::DeliverBurst);
    if (QCoreApplication* app = QCoreApplication::instance()) moveToThread(app->thread());
}

CSemiHost::~CSemiHost()
{
    if (CDevice::GetSemiHostService() == this) CDevice::SetSemiHostService(nullptr);
    CloseAllFiles();
}

void CSemiHost::CloseAllFiles()
{
    for (auto& entry : m_files) {
        entry.second->close();
    }
    m_files.clear();
}

void CSemiHost::OnTargetReset()
{
    std::lock_guard<std::mutex> lock(m_serveMutex);
    // What the program printed before the reset comes before the reset's news.
    DeliverServedWhileRunning();
    CloseAllFiles();
    m_consoles.clear();
    m_featureReads.clear();
    m_elapsedDeclined = false;
    m_tickFreqDeclined = false;
    FlushNotes();
}

// ---- Console text and notes -----------------------------------------------------------------------

void CSemiHost::ConsoleOut(QByteArrayView text)
{
    const qsizetype lineEnd = m_heldNotes.empty() ? -1 : text.indexOf('\n');
    if (lineEnd < 0) {
        SendText(false, text);
    } else {
        SendText(false, text.first(lineEnd + 1));
        m_lineOpen = false;
        FlushNotes();
        if (lineEnd + 1 < text.size()) SendText(false, text.sliced(lineEnd + 1));
    }
    if (!text.isEmpty()) m_lineOpen = !text.endsWith('\n');
}

void CSemiHost::Note(bool error, QString text)
{
    if (!text.endsWith(QLatin1Char('\n'))) text += QLatin1Char('\n');
    if (m_lineOpen) {
        m_heldNotes.emplace_back(error, std::move(text));
        return;
    }
    SendText(error, std::move(text));
}

// Held notes go out now; a line the program left open is ended before them.
void CSemiHost::FlushNotes()
{
    std::vector<std::pair<bool, QString>> notes;
    notes.swap(m_heldNotes);
    bool lead = m_lineOpen;
    m_lineOpen = false;
    for (auto& [error, text] : notes) {
        if (lead) text.prepend(QLatin1Char('\n'));
        lead = false;
        Note(error, text);
    }
    if (lead) m_lineOpen = true;
}

// ---- Signals ------------------------------------------------------------------------------------

// Calls served on the thread that runs the core leave their signals here, and a burst of them goes
// out on this object's thread, in order, a few milliseconds after its first: a program printing a
// line per call would otherwise have the receivers' thread take a handful of lines per turn, and a
// terminal lay out and paint once per turn. Signals of other calls go out at once, after whatever
// is still queued. The events that carry the burst's start and the notices below hold no data:
// what they stand for is read here under the queue's lock.
void CSemiHost::SendCall(U32 pc, U32 op)
{
    if (m_queueing) {
        Queue(SIGNAL_CALL, pc, op, QStringView());
    } else {
        emit HandlingInterrupt(pc, op);
        NoteSentElsewhere();
    }
}

void CSemiHost::SendText(bool error, QByteArrayView text)
{
    if (m_queueing) {
        Queue(error ? SIGNAL_ERROR : SIGNAL_DEBUG, 0, 0, QLatin1StringView(text));
        return;
    }
    SendText(error, QString::fromLatin1(text));
}

void CSemiHost::SendText(bool error, QString text)
{
    if (m_queueing) {
        Queue(error ? SIGNAL_ERROR : SIGNAL_DEBUG, 0, 0, QStringView(text));
        return;
    }
    if (error) {
        emit PrintError(text);
    } else {
        emit PrintDebug(text);
    }
    NoteSentElsewhere();
}

void CSemiHost::SendInputWait(U32 length)
{
    if (m_queueing) {
        Queue(SIGNAL_INPUT, length, 0, QStringView());
    } else {
        emit HandlingInputInterrupt(length);
        NoteSentElsewhere();
    }
}

template <typename TEXT> void CSemiHost::Queue(SIGNAL_KIND kind, U32 a, U32 b, TEXT text)
{
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_queued.push_back({kind, a, b, m_queuedTexts.size(), text.size()});
        m_queuedTexts.append(text);
        if (m_burstStarted) return;
        m_burstStarted = true;
    }
    QMetaObject::invokeMethod(this, "StartBurst", Qt::QueuedConnection);
}

void CSemiHost::StartBurst()
{
    if (!m_burstTimer->isActive()) m_burstTimer->start();
}

// Signals sent from another thread reach receivers on this one as queued calls. A burst goes out
// only once they have all arrived: the notice posted after them comes after them.
void CSemiHost::NoteSentElsewhere()
{
    if (QThread::currentThread() == thread()) return;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        ++m_sentElsewhere;
    }
    QMetaObject::invokeMethod(this, "SentElsewhereArrived", Qt::QueuedConnection);
}

void CSemiHost::SentElsewhereArrived()
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    --m_sentElsewhere;
    // A burst that came due meanwhile goes out soon.
    if (m_sentElsewhere == 0 && !m_queued.empty() && !m_burstTimer->isActive()) m_burstTimer->start();
}

void CSemiHost::DeliverBurst()
{
    std::lock_guard<std::mutex> sending(m_sendMutex);
    std::vector<QueuedSignal> records;
    QString texts;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        if (m_sentElsewhere > 0) return;
        records.swap(m_queued);
        texts.swap(m_queuedTexts);
        m_burstStarted = false;
    }
    Emit(records, texts);
    // The next burst reuses the storage: nothing was queued meanwhile, or the queue has its own.
    records.clear();
    texts.resize(0);
    std::lock_guard<std::mutex> lock(m_queueMutex);
    if (m_queued.empty()) {
        m_queued.swap(records);
        m_queuedTexts.swap(texts);
    }
}

void CSemiHost::DeliverServedWhileRunning()
{
    std::lock_guard<std::mutex> sending(m_sendMutex);
    std::vector<QueuedSignal> records;
    QString texts;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        if (m_queued.empty()) return;
        records.swap(m_queued);
        texts.swap(m_queuedTexts);
        // The burst's start may still be on its way: it finds nothing, or what came after these.
        m_burstStarted = false;
    }
    Emit(records, texts);
    NoteSentElsewhere();
}

void CSemiHost::Emit(const std::vector<QueuedSignal>& records, const QString& texts)
{
    for (const QueuedSignal& r : records) {
        switch (r.kind) {
        case SIGNAL_CALL:
            emit HandlingInterrupt(r.a, r.b);
            break;
        case SIGNAL_INPUT:
            emit HandlingInputInterrupt(r.a);
            break;
        case SIGNAL_ERROR:
            emit PrintError(texts.mid(r.textAt, r.textSize));
            break;
        case SIGNAL_DEBUG:
            emit PrintDebug(texts.mid(r.textAt, r.textSize));
            break;
        }
    }
}

// ---- Host file names ------------------------------------------------------------------------------

QString CSemiHost::GetHostFileBaseDir()
{
    const QString project = App::GetProjectDirectory();
    if (!project.isEmpty()) return project;
    QString program = App::GetProgramFilePath();
    if (program.isEmpty()) program = ElfWrap::GetElfFilePath();
    if (program.isEmpty()) return QString();
    return QFileInfo(program).absolutePath();
}

QString CSemiHost::ResolveHostFileName(const QString& name)
{
    QString path = name;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (QDir::isAbsolutePath(path)) return path;
    const QString base = GetHostFileBaseDir();
    if (base.isEmpty()) return QString();
    return QDir(base).filePath(path);
}

// ---- Calls ----------------------------------------------------------------------------------------

char CSemiHost::HandleInterrupt(U32 PC)
{
    if (!CDevice::GetInstance()->IsConnected()) return char(0xFF);
    std::lock_guard<std::mutex> lock(m_serveMutex);
    // The calls served while the core ran come first.
    DeliverServedWhileRunning();
    if (!IsEnabled()) {
        TARVOARM_WriteReg(0, kFail);
        return 0;
    }
    // A new call: a give-up asked for an earlier one does not cut this one short.
    m_abort.store(false);
    const U32 op = TARVOARM_ReadReg(0);
    const U32 param = TARVOARM_ReadReg(1);
    SendCall(PC, op);
    const Answer answer = Serve(op, param);
    if (answer.status == 0) TARVOARM_WriteReg(0, answer.r0);
    return answer.status;
}

bool CSemiHost::ServeRunning(U32 pc, U32 op, U32 param, TARVO_PF_HOST_READ pfRead, void* pReadContext,
                             U32* pR0)
{
    if (!IsEnabled()) return false;
    // Busy: the device thread serves a call after a stop. The core stops here and waits for it.
    std::unique_lock<std::mutex> lock(m_serveMutex, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    QByteArrayView text;
    if (!ConsoleTextOf(op, param, pfRead, pReadContext, &text)) return false;
    // What the halt sequence leaves behind a call it hands over and resumes after.
    SetAutoResume(true);
    m_abort.store(false);
    m_queueing = true;
    SendCall(pc, op);
    ConsoleOut(text);
    m_queueing = false;
    *pR0 = 0;
    return true;
}

bool CSemiHost::ConsoleTextOf(U32 op, U32 param, TARVO_PF_HOST_READ pfRead, void* pReadContext,
                              QByteArrayView* text)
{
    const auto read = [&](U32 address, U32 count, void* data) {
        return pfRead(pReadContext, address, count, static_cast<U8*>(data)) == count;
    };
    switch (op) {
    case SYS_WRITEC: {
        m_textBuffer.resize(1);
        if (!read(param, 1, m_textBuffer.data())) return false;
        *text = QByteArrayView(m_textBuffer.data(), 1);
        return true;
    }
    case SYS_WRITE0: {
        U8 piece[kWrite0Piece];
        const U32 size = std::min(kWrite0Piece, kWrite0Limit - param % kWrite0Limit);
        bool terminated = false;
        if (!read(param, size, piece)) return false;
        m_textBuffer.clear();
        AppendWrite0Piece(piece, size, &terminated, m_textBuffer);
        *text = QByteArrayView(m_textBuffer.data(), qsizetype(m_textBuffer.size()));
        return terminated;
    }
    case SYS_WRITE: {
        U8 bytes[12];
        if (!read(param, sizeof(bytes), bytes)) return false;
        const U32 handle = ByteOrderLoad(bytes, 4, false);
        const U32 address = ByteOrderLoad(bytes + 4, 4, false);
        const I32 length = I32(ByteOrderLoad(bytes + 8, 4, false));
        if (length < 1 || length > kMaxTransfer || !IsConsole(handle) || FindFile(handle)) return false;
        m_readBuffer.resize(size_t(length));
        if (!read(address, U32(length), m_readBuffer.data())) return false;
        const U8* end = static_cast<const U8*>(memchr(m_readBuffer.data(), 0, size_t(length)));
        *text = QByteArrayView(m_readBuffer.data(), end ? end - m_readBuffer.data() : length);
        return true;
    }
    default:
        return false;
    }
}

CSemiHost::Answer CSemiHost::Serve(U32 op, U32 param)
{
    const U64 nowMs = U64(QDateTime::currentMSecsSinceEpoch());
    switch (op) {
    case SYS_OPEN:
        return SysOpen(param);
    case SYS_CLOSE:
        return SysClose(param);
    case SYS_WRITEC:
        return SysWriteC(param);
    case SYS_WRITE0:
        return SysWrite0(param);
    case SYS_WRITE:
        return SysWrite(param);
    case SYS_READ:
        return SysRead(param);
    case SYS_READC:
        return WaitForInput(1, 0xFFFFFFFFu);
    case SYS_ISERROR:
        return {0, 0};
    case SYS_ISTTY:
        return SysIsTty(param);
    case SYS_SEEK:
        return SysSeek(param);
    case SYS_FLEN:
        return SysFlen(param);
    case SYS_CLOCK:
        return {0, U32(nowMs / 10)};
    case SYS_TIME:
        return {0, U32(nowMs / 1000)};
    case SYS_ERRNO:
        return {0, U32(m_errorNumber.load())};
    case SYS_GET_CMDLINE:
        return SysGetCmdLine(param);
    case SYS_HEAPINFO:
        return SysHeapInfo(param);
    case SYS_NOT_SERVED:
        return {2, 0};
    case SYS_EXIT:
        return SysExit(param);
    case SYS_EXIT_EXTENDED:
        return SysExitExtended(param);
    case SYS_TMPNAM:
    case SYS_REMOVE:
    case SYS_RENAME:
    case SYS_SYSTEM:
    case SYS_ELAPSED:
    case SYS_TICKFREQ:
        return Declined(op);
    default:
        Error(UTIL_sprintf("Unsupported semihosting functionality (R0 = 0x%.2X).\n\n", op));
        return {2, 0};
    }
}

bool CSemiHost::ReadBlock(U32 address, U32 count, U32* words)
{
    return TARVOARM_ReadMemU32(address, count, words, nullptr) == int(count);
}

QFile* CSemiHost::FindFile(U32 handle) const
{
    const auto it = m_files.find(I32(handle));
    return it == m_files.end() ? nullptr : it->second.get();
}

I32 CSemiHost::AllocateHandle() const
{
    I32 handle = kFirstFileHandle;
    for (const auto& entry : m_files) {
        if (entry.first > handle) break;
        if (entry.first == handle) ++handle;
    }
    return handle;
}

CSemiHost::Answer CSemiHost::SysOpen(U32 param)
{
    static const char* const kUnreadable = "Command SYS_OPEN failed: target memory could not be read";
    U32 block[3];
    if (!ReadBlock(param, 3, block)) {
        Error(kUnreadable);
        return {0, kFail};
    }
    const U32 length = block[2];
    if (length >= kMaxNameLength) {
        Error("Command SYS_OPEN failed: max. file name size exceeded");
        return {0, kFail};
    }
    QByteArray name(int(length), '\0');
    if (length != 0 && TARVOARM_ReadMem(block[0], length, name.data()) != 0) {
        Error(kUnreadable);
        return {0, kFail};
    }
    if (name == ":tt") {
        const U32 handle = AllocateSmallHandle();
        m_consoles.insert(handle);
        return {0, handle};
    }
    if (name == ":semihosting-features") {
        // A block to read: any other mode is refused.
        if (block[1] > 1) {
            m_errorNumber.store(EACCES);
            return {0, kFail};
        }
        const U32 handle = AllocateSmallHandle();
        m_featureReads[handle] = 0;
        return {0, handle};
    }
    if (name.contains('\0')) {
        // The host would see a different, shorter name than the target asked for.
        m_errorNumber.store(kErrorInvalid);
        return {0, kFail};
    }
    const QString path = ResolveHostFileName(QString::fromLatin1(name));
    const bool exists = !path.isEmpty() && QFile::exists(path);
    const QIODevice::OpenMode mode = path.isEmpty() ? QIODevice::NotOpen : OpenModeOf(block[1], exists);
    if (mode == QIODevice::NotOpen) {
        m_errorNumber.store(block[1] > 11 ? kErrorInvalid : ENOENT);
        return {0, kFail};
    }
    auto file = std::make_unique<QFile>(path);
    errno = 0;
    if (!file->open(mode | QIODevice::Unbuffered)) {
        m_errorNumber.store(HostErrorNumber(EACCES));
        return {0, kFail};
    }
    const I32 handle = AllocateHandle();
    m_files[handle] = std::move(file);
    return {0, U32(handle)};
}

CSemiHost::Answer CSemiHost::SysClose(U32 param)
{
    U32 handle = 0;
    if (!ReadBlock(param, 1, &handle)) {
        Error("Command SYS_CLOSE failed. target memory could not be read.");
        return {0, kFail};
    }
    // Libraries close their console streams at exit: nothing to do for them.
    if (IsConsole(handle)) {
        m_consoles.erase(handle);
        return {0, 0};
    }
    if (m_featureReads.erase(handle) != 0) return {0, 0};
    const auto it = m_files.find(I32(handle));
    if (it == m_files.end()) {
        m_errorNumber.store(kErrorBadHandle);
        Error("Command SYS_CLOSE failed. Invalid file handle.");
        return {0, kFail};
    }
    it->second->close();
    m_files.erase(it);
    return {0, 0};
}

CSemiHost::Answer CSemiHost::SysWriteC(U32 param)
{
    U8 c = 0;
    if (TARVOARM_ReadMemU8(param, 1, &c, nullptr) == 1) {
        ConsoleOut(QByteArrayView(reinterpret_cast<const char*>(&c), 1));
    } else {
        Error("Command SYS_WRITEC failed. Could not read target memory.");
    }
    return {0, 0};
}

CSemiHost::Answer CSemiHost::SysWrite0(U32 param)
{
    QByteArray output;
    U32 offset = 0;
    U32 pieceSize = kWrite0Piece;
    int failures = 0;
    bool terminated = false;
    U8 piece[kWrite0Piece];
    for (;;) {
        const U32 address = param + offset;
        const U32 toBoundary = kWrite0Limit - (address % kWrite0Limit);
        U32 size = std::min(pieceSize, toBoundary);
        bool read = TARVOARM_ReadMem(address, size, piece) == 0;
        while (!read && failures <= 3) {
            pieceSize /= 2;
            ++failures;
            if (failures > 3 || pieceSize == 0) break;
            size = std::min(pieceSize, toBoundary);
            read = TARVOARM_ReadMem(address, size, piece) == 0;
        }
        if (!read) break;
        AppendWrite0Piece(piece, size, &terminated, output);
        if (terminated) break;
        offset += size;
        if (offset >= kWrite0Limit) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (m_abort.load()) break;
    }
    if (!terminated) {
        Error(UTIL_sprintf("Command SYS_WRITE0 failed. Could not find string terminating 0. %d bytes read.",
                           int(offset)));
    }
    ConsoleOut(output);
    return {0, 0};
}

CSemiHost::Answer CSemiHost::SysWrite(U32 param)
{
    static const char* const kUnreadable = "Command SYS_WRITE failed. target memory could not be read.";
    U32 block[3];
    if (!ReadBlock(param, 3, block)) {
        Error(kUnreadable);
        return {0, kFail};
    }
    const U32 handle = block[0];
    const I32 length = I32(block[2]);
    if (length < 1) return {0, 0};
    QFile* file = FindFile(handle);
    if (!file && !IsConsole(handle)) {
        m_errorNumber.store(kErrorBadHandle);
        Error("Command SYS_WRITE failed. Invalid file handle.");
        return {0, kFail};
    }
    if (length > kMaxTransfer) {
        Error("Command SYS_WRITE failed. data limit exceeded.");
        return {0, kFail};
    }
    QByteArray data(length + 1, '\0');
    if (TARVOARM_ReadMem(block[1], U32(length), data.data()) != 0) {
        // Bytes that could not be read are not passed on as if the target had written them.
        Error(kUnreadable);
        return {0, U32(length)};
    }
    data.truncate(length);
    if (!file) {
        const int end = data.indexOf('\0');
        ConsoleOut(end < 0 ? data : data.left(end));
        return {0, 0};
    }
    errno = 0;
    const qint64 written = file->write(data);
    if (written < 0) {
        m_errorNumber.store(HostErrorNumber(EIO));
        return {0, U32(length)};
    }
    if (written < length) m_errorNumber.store(HostErrorNumber(ENOSPC));
    return {0, U32(length - written)};
}

CSemiHost::Answer CSemiHost::SysRead(U32 param)
{
    U32 block[3];
    if (!ReadBlock(param, 3, block)) {
        Error("Semihosting Command SYS_READ failed. could not read target memory.");
        return {0, kFail};
    }
    const U32 handle = block[0];
    const I32 length = I32(block[2]);
    if (length <= 0) return {0, 0};
    if (m_featureReads.count(handle) != 0) return ReadFeatures(handle, block[1], length);
    QFile* file = FindFile(handle);
    if (!file && !IsConsole(handle)) {
        m_errorNumber.store(kErrorBadHandle);
        return {0, kFail};
    }
    if (length > kMaxTransfer) {
        Error("Command SYS_READ failed. data size exceeds limit.");
        return {0, kFail};
    }
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size_t(length)]());
    if (!buffer) {
        Error("Command SYS_READ failed. out of memory");
        return {0, kFail};
    }
    if (!file) return WaitForInput(U32(length), block[1]);
    errno = 0;
    qint64 n = file->read(buffer.get(), length);
    if (n < 0) {
        m_errorNumber.store(HostErrorNumber(EIO));
        n = 0;
    }
    if (n > 0 && TARVOARM_WriteMem(block[1], U32(n), buffer.get()) != 0) {
        // The target did not get the bytes: the file gives them again on the next read.
        Error("Command SYS_READ failed. target memory could not be written.");
        file->seek(file->pos() - n);
        return {0, U32(length)};
    }
    return {0, U32(length - n)};
}

CSemiHost::Answer CSemiHost::WaitForInput(U32 length, U32 address)
{
    m_pendingInputAddr.store(address);
    m_pendingInputLength.store(I32(length));
    SendInputWait(length);
    return {1, 0};
}

CSemiHost::Answer CSemiHost::SysIsTty(U32 param)
{
    U32 handle = 0;
    if (!ReadBlock(param, 1, &handle)) {
        Error("Command SysIsTty failed. target memory could not be read.");
        return {0, kFail};
    }
    return {0, IsConsole(handle) ? 1u : 0u};
}

CSemiHost::Answer CSemiHost::SysSeek(U32 param)
{
    U32 block[2];
    if (!ReadBlock(param, 2, block)) {
        Debug("Command SYS_SEEK failed. Target memory could not be read.");
        return {0, kFail};
    }
    const auto features = m_featureReads.find(block[0]);
    if (features != m_featureReads.end() && block[1] <= sizeof(kFeatureBlock)) {
        features->second = block[1];
        return {0, 0};
    }
    QFile* file = FindFile(block[0]);
    if (!file) {
        m_errorNumber.store(kErrorBadHandle);
        Error("Command SYS_SEEK failed. Invalid file handle.");
        return {0, kFail};
    }
    errno = 0;
    if (!file->seek(qint64(block[1]))) {
        m_errorNumber.store(HostErrorNumber(EINVAL));
        Error("Command SYS_SEEK failed. Could not seek position.");
        return {0, kFail};
    }
    return {0, 0};
}

CSemiHost::Answer CSemiHost::SysFlen(U32 param)
{
    U32 handle = 0;
    if (!ReadBlock(param, 1, &handle)) {
        Debug("Command SYS_FLEN failed. Target memory could not be read.");
        return {0, kFail};
    }
    if (IsConsole(handle)) return {0, 0};
    if (m_featureReads.count(handle) != 0) return {0, U32(sizeof(kFeatureBlock))};
    QFile* file = FindFile(handle);
    if (!file) {
        m_errorNumber.store(kErrorBadHandle);
        Debug("Command SYS_FLEN failed. Invalid file handle.");
        return {0, kFail};
    }
    return {0, U32(file->size())};
}

CSemiHost::Answer CSemiHost::SysGetCmdLine(U32 param)
{
    U32 block[2];
    if (!ReadBlock(param, 2, block)) return {0, kFail};
    const U32 size = block[1];
    // Nothing fits a buffer of no bytes, not even the terminating zero.
    if (size == 0) return {0, kFail};
    QByteArray text = App::GetCommandLine().toLatin1();
    if (U32(text.size()) >= size) text.truncate(int(size - 1));
    TARVOARM_WriteMem(block[0], U32(text.size()) + 1, text.constData());
    TARVOARM_WriteU32(param + 4, U32(text.size()));
    return {0, 0};
}

CSemiHost::Answer CSemiHost::SysHeapInfo(U32 param)
{
    U32 address = 0;
    if (ReadBlock(param, 1, &address)) {
        const U8 zeros[16] = {};
        TARVOARM_WriteMem(address, sizeof(zeros), zeros);
    } else {
        Error("Command SYS_HeapInfo failed: target memory could not be read.");
    }
    return {0, 0};
}

U32 CSemiHost::AllocateSmallHandle() const
{
    U32 handle = 1;
    while (m_consoles.count(handle) != 0 || m_featureReads.count(handle) != 0)
        ++handle;
    return handle;
}

CSemiHost::Answer CSemiHost::ReadFeatures(U32 handle, U32 address, I32 length)
{
    U32& position = m_featureReads[handle];
    const U32 count = std::min<U32>(U32(length), U32(sizeof(kFeatureBlock)) - position);
    if (count > 0 && TARVOARM_WriteMem(address, count, kFeatureBlock + position) != 0)
        return {0, U32(length)};
    position += count;
    return {0, U32(length) - count};
}

// Every exit ends the program, an exit whose reason cannot be read too: the target stays halted at
// the trap. The exit code is the one QEMU gives the program: 0 for an application exit, else 1.
CSemiHost::Answer CSemiHost::SysExit(U32 param)
{
    U32 reason = param;
    if (!IsExitReason(param) && !ReadBlock(param, 1, &reason)) reason = param;
    if (reason == kExitNormal) return Exited("Target application exited normally.\n", 0);
    if (reason == kExitError) return Exited("Target application exited with error.\n", 1);
    return Exited(UTIL_sprintf("Target application exited with unknown status (0x%X).\n", reason), 1);
}

// Block {reason, code}: an application exit ends with the block's code.
CSemiHost::Answer CSemiHost::SysExitExtended(U32 param)
{
    U32 block[2] = {param, 1};
    if (!ReadBlock(param, 2, block)) block[0] = param;
    if (block[0] == kExitNormal) return Exited("Target application exited normally.\n", int(block[1]));
    if (block[0] == kExitError) return Exited("Target application exited with error.\n", 1);
    return Exited(UTIL_sprintf("Target application exited with unknown status (0x%X).\n", block[0]), 1);
}

CSemiHost::Answer CSemiHost::Exited(const char* note, int code)
{
    // The program has ended by the time anyone reads of it.
    CDevice::GetInstance()->MarkProgramEnded();
    FlushNotes();
    QString text = QString::fromLatin1(note ? note : "");
    if (code != 0)
        text += QString::fromLatin1(UTIL_sprintf("Target application exited with code %d.\n", code));
    // The program's last line ends here, whether it wrote the line feed or not.
    if (std::exchange(m_lineOpen, false)) text.prepend(QLatin1Char('\n'));
    Note(false, text);
    return {kExited, 0};
}

// The server knows the code only, not the reason.
void CSemiHost::OnTargetExited(int code)
{
    std::lock_guard<std::mutex> lock(m_serveMutex);
    DeliverServedWhileRunning();
    Exited(code == 0 ? "Target application exited normally.\n" : nullptr, code);
}

CSemiHost::Answer CSemiHost::Declined(U32 op)
{
    switch (op) {
    case SYS_TMPNAM:
        Error("Command SYS_TMPNAM failed: declined for security reasons.");
        break;
    case SYS_REMOVE:
        Error("Command SYS_REMOVE failed: target tries to remove file. Declined for security reasons.");
        break;
    case SYS_RENAME:
        Error("Command SYS_RENAME failed: target tries to rename file. Declined for security reasons.");
        break;
    case SYS_SYSTEM:
        Error(
            "Command SYS_SYSTEM failed: target tries to pass a command to host command interpreter. Declined "
            "for security reasons.");
        break;
    case SYS_ELAPSED:
        // Once per program run: a library asks on every clock reading.
        if (!std::exchange(m_elapsedDeclined, true))
            Error("Command SYS_ELAPSED failed: command is not supported.");
        break;
    default:
        if (!std::exchange(m_tickFreqDeclined, true))
            Debug("Command SYS_TICKFREQ failed: command not supported.");
        break;
    }
    return {0, kFail};
}

// ---- Console input --------------------------------------------------------------------------------

void CSemiHost::SetInputText(const char* sText)
{
    CDevice* device = CDevice::GetInstance();
    const I32 length = m_pendingInputLength.load();
    if (!device->IsConnected() || length <= 0 || !sText || strlen(sText) < size_t(length)) return;
    const U32 address = m_pendingInputAddr.load();
    const int r0 = device->MapRegIndex(0, CDevice::kCurrentCpuMode);
    if (r0 < 0) return;
    U32 value = 0;
    if (length != 1 || address != 0xFFFFFFFFu) {
        device->ScheduleWriteMem(address, U32(length), reinterpret_cast<const U8*>(sText), 0, AW_DEFAULT, 0);
    } else {
        value = U8(sText[0]);
    }
    device->ScheduleWriteReg(U32(r0), value);
    m_pendingInputLength.store(0);
    m_pendingInputAddr.store(0);
    AutoResume();
}

void CSemiHost::AbortInterrupt()
{
    m_abort.store(true);
    m_pendingInputLength.store(0);
    m_pendingInputAddr.store(0);
}

void CSemiHost::AutoResume()
{
    if (IsAutoResuming()) CDevice::GetInstance()->ScheduleContinue(GO_USER);
}
