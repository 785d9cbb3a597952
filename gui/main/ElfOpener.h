#pragma once

// Opens a program file's debug information on a thread of its own, so that the windows keep
// answering while the tables are built. The thread holds the device job lock for the open, as
// the GUI thread did when it opened the file itself: no job reads the tables while they change.
// The status bar shows the open's progress; Finished comes on the GUI thread.

#include "elf/ElfWrap.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class CElfOpener : public QObject
{
    Q_OBJECT

public:
    explicit CElfOpener(QObject* parent = nullptr);
    ~CElfOpener() override;

    // Starts opening the file; one open at a time (a running one is stopped first).
    void Start(const QString& path);
    // Starts loading the instruction decoder's library on a thread of its own, once, so that an
    // open that follows finds it loaded or loading beside its read rather than after it.
    void PreloadDecoder();
    // True from Start until Finished has been emitted.
    bool IsRunning() const { return m_running; }
    // Asks the running open to stop after its current step; Finished follows with cancelled set.
    void Cancel();
    // Cancels and waits for the thread; no Finished follows.
    void Stop();

    // For tests: called on the opening thread after each of its steps, while it holds the locks.
    static void SetStepHook(std::function<void(int)> hook);

signals:
    // result as ElfWrap::Open gives it; cancelled when Cancel was called before the open ended.
    void Finished(QString path, int result, bool cancelled);

private:
    // Called through the meta-object system: the queued call then carries no object made on
    // the opening thread, whose hand-over inside Qt no race detector sees.
    Q_INVOKABLE void OnThreadDone(unsigned generation);
    void ShowProgress();

    std::thread m_thread;
    std::thread m_decoderThread;
    std::unique_ptr<ElfWrap::COpenControl> m_control;
    std::atomic<int> m_result{0};
    QString m_path;
    QTimer m_progressTimer;
    bool m_running = false;
    // Counts the opens started: a thread's late report of an earlier open is known by it.
    unsigned m_generation = 0;
};
