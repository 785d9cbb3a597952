// Probe command texts, as typed and as the probe script beside a project: each line of the input
// through the probe's command set on a connected simulated target, then the whole input as a
// probe script file. The test commands stay off, as in the application.
#include "FuzzSupport.h"
#include "probe/TarvoApi.h"

#include <QByteArray>
#include <QList>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::Init();
    if (TARVOARM_SelectUSB(0) != 0 || TARVOARM_Open() != nullptr) abort();
    char error[512];
    TARVOARM_ExecCommand("device = Cortex-M3", error, sizeof(error));
    TARVOARM_TIF_Select(TARVO_TIF_SWD);
    TARVOARM_Connect();
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QByteArray& line : input.split('\n'))
        TARVOARM_ExecCommand(line.constData(), error, sizeof(error));
    const QByteArray script = Fuzz::WriteInput("probe.tarvo", data, size).toLocal8Bit();
    TARVOARM_ExecCommand(("ScriptFile = " + script).constData(), error, sizeof(error));
    TARVOARM_ExecCommand(("ScriptFile = \"" + script + "\"").constData(), error, sizeof(error));
    TARVOARM_Close();
    return 0;
}
