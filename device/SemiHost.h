#pragma once

#include "app/Types.h"
#include "device/SemiHostService.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

class QFile;
class QTimer;

// Serves the target's semihosting calls on the device thread: console output and input, host
// files, the host clock and the debugger's command line. Requests that would reach the host beyond
// its files are declined. One instance per process, created on the GUI thread; its signals reach
// receivers there queued.
class CSemiHost : public QObject, public ISemiHostService
{
    Q_OBJECT

public:
    // Handles that always stand for the console: a library's fixed console number, and the standard
    // output's number (a GDB server's descriptors 0 to 2 reach the service as 1).
    static constexpr U32 kConsoleHandle = 0xFFFFFF00u;
    static constexpr U32 kStdoutHandle = 1;
    // The feature block an open of ":semihosting-features" reads: the magic and one byte of bits
    // (the extended exit, separate standard output and error).
    static constexpr U8 kFeatureBlock[5] = {'S', 'H', 'F', 'B', 0x03};
    // Host files get numbers of their own from here on.
    static constexpr I32 kFirstFileHandle = 0x100;
    // Error numbers the service answers itself.
    static constexpr int kErrorBadHandle = 9;
    static constexpr int kErrorInvalid = 22;
    // How long the signals of calls served on the core's thread gather before they are sent.
    static constexpr int kBurstMs = 10;

    // Creates the instance on first use and hands it to the device as its semihosting service.
    static CSemiHost* GetInstance();
    ~CSemiHost() override;

    static bool IsConsoleHandle(U32 handle) { return handle == kConsoleHandle || handle == kStdoutHandle; }

    // The base of relative host file names: the open project's directory, else the program file's.
    static QString GetHostFileBaseDir();
    // The host path of a target's file name ("\\" read as "/"); empty when there is no base.
    static QString ResolveHostFileName(const QString& name);

    bool IsEnabled() override { return m_enabled.load(); }
    bool IsAutoResuming() override { return m_autoResume.load(); }
    bool IsInputInProgress() const { return m_pendingInputLength.load() > 0; }
    // The number of host files the target holds open. Device thread.
    int GetOpenFileCount() const
    {
        std::lock_guard<std::mutex> lock(m_serveMutex);
        return int(m_files.size());
    }
    void OnTargetReset() override;
    // Sends the signals of calls served while the core ran that are still queued, on this thread.
    void DeliverServedWhileRunning() override;
    // The program on a target behind a GDB server ended with the code; the server served its exit.
    void OnTargetExited(int code) override;

signals:
    void HandlingInterrupt(U32 PC, U32 IRQ_ID);
    void HandlingInputInterrupt(U32 NumChars);
    void PrintError(QString Error);
    void PrintDebug(QString Debug);

public slots:
    void SetEnabled(bool Enabled) { m_enabled.store(Enabled); }
    void SetAutoResume(bool Enabled) override { m_autoResume.store(Enabled); }
    // Completes a waiting console read with the text (Latin-1). Device thread.
    void SetInputText(const char* sText) override;
    // 0 served, 1 waiting for input, 3 the program exited (kExited), 2 not served, 0xFF not
    // connected. Device thread.
    char HandleInterrupt(U32 PC) override;
    // Console writes: the text of a call that a stop would serve without a message.
    bool ServeRunning(U32 pc, U32 op, U32 param, TARVO_PF_HOST_READ pfRead, void* pReadContext,
                      U32* pR0) override;
    void AbortInterrupt();
    void AutoResume();

private:
    friend class CSemiHostTestAccess;

    CSemiHost();

    // A handler's answer: the status, and the value for R0 when the status is 0.
    struct Answer
    {
        char status;
        U32 r0;
    };
    static constexpr U32 kFail = 0xFFFFFFFFu;

    Answer Serve(U32 op, U32 param);
    // The console text of a write (SYS_WRITEC, SYS_WRITE0, SYS_WRITE to the console) read through
    // pfRead; false for any other call and for a write whose answer needs more than that: memory
    // that cannot be read, a string that does not end in its first piece, a host file.
    // The text stays in the service's buffers until the next call.
    bool ConsoleTextOf(U32 op, U32 param, TARVO_PF_HOST_READ pfRead, void* pReadContext,
                       QByteArrayView* text);
    Answer SysOpen(U32 param);
    Answer SysClose(U32 param);
    Answer SysWriteC(U32 param);
    Answer SysWrite0(U32 param);
    Answer SysWrite(U32 param);
    Answer SysRead(U32 param);
    Answer SysIsTty(U32 param);
    Answer SysSeek(U32 param);
    Answer SysFlen(U32 param);
    Answer SysGetCmdLine(U32 param);
    Answer SysHeapInfo(U32 param);
    Answer SysExit(U32 param);
    Answer SysExitExtended(U32 param);
    // The end of the program: its note, and the target stays halted at the trap (kExited).
    Answer Exited(const char* note, int code);
    Answer Declined(U32 op);
    Answer ReadFeatures(U32 handle, U32 address, I32 length);

    // A console handle: one of the fixed two, or one an open of ":tt" handed out and not closed.
    // An open feature block keeps its number even where that is a fixed console number.
    bool IsConsole(U32 handle) const
    {
        return m_featureReads.count(handle) == 0 &&
               (IsConsoleHandle(handle) || m_consoles.count(handle) != 0);
    }
    // The lowest number from 1 that no console or feature block holds, as QEMU numbers them.
    U32 AllocateSmallHandle() const;
    // Console text of the program; notes held back while its line was open follow the line's end.
    void ConsoleOut(QByteArrayView text);
    // A note stands on a line of its own: while a program line is open it waits for its end.
    void Note(bool error, QString text);
    void FlushNotes();

    // The signals, sent at once or, while a call is served on the core's thread, queued.
    enum SIGNAL_KIND : U8
    {
        SIGNAL_CALL,  // HandlingInterrupt (a = pc, b = operation)
        SIGNAL_INPUT, // HandlingInputInterrupt (a = characters)
        SIGNAL_ERROR, // PrintError
        SIGNAL_DEBUG  // PrintDebug
    };
    // A queued signal's text lies in the queue's text buffer: the core's thread allocates nothing per
    // call once the buffers have grown, and the signals' own texts are made where they are sent.
    struct QueuedSignal
    {
        SIGNAL_KIND kind;
        U32 a;
        U32 b;
        qsizetype textAt;
        qsizetype textSize;
    };
    void SendCall(U32 pc, U32 op);
    void SendText(bool error, QString text);
    // Console text of the program (Latin-1).
    void SendText(bool error, QByteArrayView text);
    void SendInputWait(U32 length);
    template <typename TEXT> void Queue(SIGNAL_KIND kind, U32 a, U32 b, TEXT text);
    // Signals sent on another thread than this object's: a notice follows their queued calls.
    void NoteSentElsewhere();
    // The burst timer's end, on this object's thread.
    void DeliverBurst();
    void Emit(const std::vector<QueuedSignal>& records, const QString& texts);

    // Reads count words of a parameter block; false when the target memory cannot be read.
    static bool ReadBlock(U32 address, U32 count, U32* words);
    QFile* FindFile(U32 handle) const;
    I32 AllocateHandle() const;
    void CloseAllFiles();
    // Console input of length characters to address (0xFFFFFFFF: one character into R0).
    Answer WaitForInput(U32 length, U32 address);
    void Error(const char* text) { Note(true, QString::fromLatin1(text)); }
    void Debug(const char* text) { Note(false, QString::fromLatin1(text)); }

    // Held while a call is served: on the device thread after a stop, or on the thread that runs a
    // simulated core. It guards the members up to m_errorNumber.
    mutable std::mutex m_serveMutex;
    std::map<I32, std::unique_ptr<QFile>> m_files;
    std::set<U32> m_consoles;          // handed out by opens of ":tt"
    std::map<U32, U32> m_featureReads; // open feature blocks and their read positions
    bool m_lineOpen = false;           // the program's console text does not end with a line feed
    std::vector<std::pair<bool, QString>> m_heldNotes; // notes waiting for the line's end (error?)
    bool m_elapsedDeclined = false;                    // said once per program run
    bool m_tickFreqDeclined = false;
    std::atomic<int> m_errorNumber{0};
    bool m_queueing = false; // a call is served on the core's thread: its signals are queued
    // The bytes a call served on the core's thread reads and the console text made of them.
    std::vector<U8> m_readBuffer;
    std::vector<char> m_textBuffer;

    // Signals of calls served on the core's thread, waiting for their burst (m_queueMutex, which
    // the core's thread holds only to add a record). m_sentElsewhere counts the notices posted
    // after signals sent from other threads that have not arrived yet: a burst waits for them.
    std::mutex m_queueMutex;
    std::vector<QueuedSignal> m_queued;
    QString m_queuedTexts;
    bool m_burstStarted = false;
    int m_sentElsewhere = 0;
    QTimer* m_burstTimer; // this object's thread only
    // Held while queued signals are sent, so that no thread's signals overtake them.
    std::mutex m_sendMutex;
    // Shared with the GUI thread.
    std::atomic<I32> m_pendingInputLength{0};
    std::atomic<U32> m_pendingInputAddr{0};
    std::atomic<bool> m_abort{false};
    std::atomic<bool> m_enabled{false};
    std::atomic<bool> m_autoResume{false};

private slots:
    // Queued from other threads by name: the events carry nothing of ours.
    void StartBurst();
    void SentElsewhereArrived();
};
