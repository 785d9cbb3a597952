#include "gui/main/ElfOpener.h"

#include "app/Progress.h"
#include "device/Device.h"
#include "probe/disasm/Disassembler.h"

#include <QMetaObject>

#include <mutex>

namespace {

constexpr int kProgressTickMs = 100;

std::mutex g_hookLock;
std::function<void(int)> g_stepHook;

std::function<void(int)> StepHook()
{
    std::lock_guard<std::mutex> hold(g_hookLock);
    return g_stepHook;
}

} // namespace

void CElfOpener::SetStepHook(std::function<void(int)> hook)
{
    std::lock_guard<std::mutex> hold(g_hookLock);
    g_stepHook = std::move(hook);
}

CElfOpener::CElfOpener(QObject* parent) : QObject(parent)
{
    m_progressTimer.setInterval(kProgressTickMs);
    connect(&m_progressTimer, &QTimer::timeout, this, &CElfOpener::ShowProgress);
}

CElfOpener::~CElfOpener()
{
    Stop();
    if (m_decoderThread.joinable()) m_decoderThread.join();
}

void CElfOpener::PreloadDecoder()
{
    if (m_decoderThread.joinable()) return;
    m_decoderThread = std::thread([] { CDisassembler::LoadDecoder(); });
}

void CElfOpener::Start(const QString& path)
{
    Stop();
    m_path = path;
    m_control = std::make_unique<ElfWrap::COpenControl>();
    m_control->afterStep = StepHook();
    m_running = true;
    PreloadDecoder();
    App::ProgressMessage(QStringLiteral("Opening File..."));
    App::ProgressStart(0, ElfWrap::kOpenSteps);
    m_progressTimer.start();
    ElfWrap::COpenControl* control = m_control.get();
    const unsigned generation = ++m_generation;
    m_thread = std::thread([this, path, control, generation] {
        CDevice* device = CDevice::GetInstance();
        device->LockJobs();
        m_result = ElfWrap::Open(path, control);
        // The end of the open asks for main and its source lines on the GUI thread first.
        if (m_result.load() == 0 && !control->cancel.load()) ElfWrap::PrepareFirstLookups();
        device->UnlockJobs();
        // The windows' fill decodes the program's functions on the GUI thread next: the
        // decoder's library, loading beside the read, is waited for here rather than there.
        if (m_result.load() == 0 && !control->cancel.load()) CDisassembler::LoadDecoder();
        QMetaObject::invokeMethod(this, "OnThreadDone", Qt::QueuedConnection, Q_ARG(unsigned, generation));
    });
}

void CElfOpener::Cancel()
{
    if (m_control) m_control->cancel = true;
}

void CElfOpener::Stop()
{
    Cancel();
    if (m_thread.joinable()) m_thread.join();
    if (m_running) {
        m_progressTimer.stop();
        App::ProgressEnd();
    }
    m_running = false;
    m_control.reset();
}

void CElfOpener::OnThreadDone(unsigned generation)
{
    // A report of an open that Stop has already waited for finds nothing to finish.
    if (generation != m_generation || !m_running || !m_thread.joinable()) return;
    m_thread.join();
    const bool cancelled = m_control->cancel.load();
    m_progressTimer.stop();
    App::ProgressValue(ElfWrap::kOpenSteps);
    App::ProgressEnd();
    m_running = false;
    m_control.reset();
    emit Finished(m_path, m_result.load(), cancelled);
}

void CElfOpener::ShowProgress()
{
    if (m_control) App::ProgressValue(m_control->stepsDone.load());
}
