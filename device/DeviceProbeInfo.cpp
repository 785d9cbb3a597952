// Facts about the probe library and the selected device that every target operation relies on.
#include "device/Device.h"

#include "app/UTIL.h"
#include "probe/TarvoApi.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>

namespace {

// One family with the core ids that belong to it. Shorter lists are filled up with zeros; the
// DF_ARM11 row uses all 12 places, so another id there needs a larger array.
struct FamilyIds
{
    int family;
    U32 ids[12];
};

// Core ids of the probe's device records to device families.
constexpr FamilyIds kFamilies[] = {
    {DF_CORTEX_M1, {0x010000FF}},
    {DF_CORTEX_M3, {0x03000010, 0x03000011, 0x03000020, 0x030000FF}},
    {DF_CORTEX_M0, {0x060000FF}},
    {DF_ARM7, {0x0700003F, 0x0700004F, 0x070000FF, 0x0700013F, 0x0700014F, 0x070001FF, 0x07FFFFFF}},
    {DF_CORTEX_A8, {0x080000FF, 0x080800FF, 0x080900FF, 0x080A00FF, 0x080B00FF, 0x080C00FF}},
    {DF_ARM9,
     {0x090001FF, 0x092000FF, 0x092200FF, 0x092601FF, 0x094601FF, 0x096601FF, 0x096801FF, 0x09FFFFFF}},
    {DF_ARM11,
     {0x0B3602FF, 0x0B3603FF, 0x0B3606FF, 0x0B3607FF, 0x0B36FFFF, 0x0B56FFFF, 0x0B7602FF, 0x0B7603FF,
      0x0B7606FF, 0x0B7607FF, 0x0B76FFFF, 0x0BFFFFFF}},
    {DF_CORTEX_R4,
     {0x0C0000FF, 0x0C0100FF, 0x0D00FFFF, 0x0D01FFFF, 0x0D02FFFF, 0x0D03FFFF, 0x0D04FFFF, 0x0D05FFFF,
      0x0D10FFFF, 0x0D20FFFF, 0x0DFFFFFF}},
    {DF_CORTEX_M4, {0x0E0000FF, 0x0E0100FF}},
    {DF_CORTEX_A5, {0x0F0000FF}},
};

// The probe's core-information function: takes the core id, delivers one value.
using PfCoreInfo = int (*)(U32 coreId, U32* value);

// Cuts the text at " compiled" and the blanks before it.
void CutAtCompiled(char* text)
{
    // "V1.2 compiled Jan 1" becomes "V1.2": the cut moves back from the word over the blanks
    // before it. A text without the word stays whole, and one that starts with it becomes empty.
    char* at = strstr(text, "compiled");
    if (!at) return;
    while (at > text && at[-1] == ' ') {
        --at;
    }
    *at = 0;
}

// Accepts names such as "libx.so" and, through the second test, versioned ones such as
// "libx.so.7". A plain executable path passes neither.
bool IsSharedObjectPath(const char* path)
{
    const size_t len = strlen(path);
    return (len > 3 && strcmp(path + len - 3, ".so") == 0) || strstr(path, ".so.") != nullptr;
}

} // namespace

// Ids are compared whole, without masking: 0x0E0000FF gives DF_CORTEX_M4, while 0x0E000000 is not
// listed and gives DF_NONE.
int CDevice::CoreIdToFamily(U32 coreId)
{
    // Zero must be refused before the search, or it would match the zero padding of the first
    // family's list.
    if (coreId == 0) return DF_NONE;
    for (const FamilyIds& f : kFamilies) {
        for (U32 id : f.ids) {
            if (id == coreId) return f.family;
        }
    }
    return DF_NONE;
}

// Finds the selected device in the probe's list and takes over its core, family and RAM range.
// Name, family and core id are cleared first, so that a failed lookup does not leave those of the
// previous device behind. The text fields are guarded by m_configMutex, the numbers are atomic.
int CDevice::UpdateDeviceInfo()
{
    {
        std::lock_guard<std::mutex> lock(m_configMutex);
        m_coreName[0] = 0;
    }
    m_deviceFamily.store(DF_NONE);
    m_coreId.store(0);
    const DEVICE_CONFIG config = GetConfig();
    // A positive index is used as it stands and the name is not looked up. Otherwise the name
    // decides, and the outcome is written back to the configuration even if it is negative, which
    // makes the next call look the name up again.
    int index = config.params[DCP_DEVICE_INDEX];
    if (index <= 0) {
        index = config.deviceName[0] ? TARVOARM_DEVICE_GetIndex(config.deviceName) : -1;
        SetConfigValue(DCP_DEVICE_INDEX, index);
    }
    // No device named: the probe takes its default device then, so its facts are that device's. The
    // configuration keeps the empty name.
    const bool probeDefault = index <= 0 && !config.deviceName[0];
    if (probeDefault) index = TARVOARM_DEVICE_GetIndex("");
    if (index <= 0) return -1;
    TARVO_DEVICE_INFO info{};
    info.u32Size = TARVO_DEVICE_INFO_SIZE;
    if (TARVOARM_DEVICE_GetInfo(index, &info) < 0) return -1;
    const int family = CoreIdToFamily(info.u32CoreId);
    m_coreId.store(info.u32CoreId);
    m_deviceFamily.store(family);
    // Everything outside these three families is class 2, including a core id that CoreIdToFamily
    // does not know.
    m_coreClass.store(family == DF_ARM7 || family == DF_ARM9 || family == DF_ARM10 ? 1 : 2);
    m_ramStart.store(info.u32RAMStart);
    m_ramSize.store(info.u32RAMSize);
    // The name is fetched into a local buffer first, so the mutex is not held during the probe
    // call.
    char coreName[65] = {};
    TARVOARM_Core2CoreName(info.u32CoreId, coreName, sizeof(coreName));
    std::lock_guard<std::mutex> lock(m_configMutex);
    if (!probeDefault) {
        // The configured name is replaced by the probe's own name for the device.
        UTIL_strncpy(m_config.deviceName, info.sName ? info.sName : "Unspecified",
                     sizeof(m_config.deviceName));
    }
    UTIL_strncpy(m_coreName, coreName, sizeof(m_coreName));
    return 0;
}

// Looks up any device by name without touching the selected one or the members. Once the arguments
// have passed, coreName is emptied, so a failed lookup leaves an empty string.
int CDevice::GetDeviceInfo(const char* deviceName, U32 size, char* coreName)
{
    if (!deviceName || !*deviceName || !coreName || size == 0) return -1;
    coreName[0] = 0;
    const int index = TARVOARM_DEVICE_GetIndex(deviceName);
    if (index < 0) return -1;
    TARVO_DEVICE_INFO info{};
    info.u32Size = TARVO_DEVICE_INFO_SIZE;
    if (TARVOARM_DEVICE_GetInfo(index, &info) < 0) return -1;
    // The probe takes the size as an int, so a larger one is capped: 0x80000000 would otherwise
    // arrive as a negative number.
    TARVOARM_Core2CoreName(info.u32CoreId, coreName, int(std::min<U32>(size, 0x7FFFFFFF)));
    return 0;
}

int CDevice::ScheduleGetDeviceInfo(const char* deviceName)
{
    if (!deviceName || !*deviceName) return -1;
    const size_t len = strlen(deviceName);
    if (len > JOB_MAX_BUFFER_SIZE) return -1;
    DEVICE_JOB job{};
    job.type = JT_GET_DEVICE_INFO;
    SetJobBuffer(&job, 0, U32(len), deviceName);
    // 65 bytes for the core name, as many as UpdateDeviceInfo allows for it.
    SetJobBuffer(&job, 1, 65, nullptr);
    return ScheduleJob(&job);
}

// Fetches the optional probe functions by number. UpdateDeviceInfo has to run first, because the
// core information is asked for with the m_coreId it stores.
void CDevice::UpdateTarvoFuncPtrs()
{
    // Everything is reset before the lookups, so a function the library does not offer leaves
    // null, and m_coreInfoValue stays 0 if its query is missing or fails.
    m_pfGetEndian.store(nullptr);
    m_pfBgMemAccess.store(nullptr);
    m_pfCoreInfo.store(nullptr);
    m_coreInfoValue.store(0);
    m_pfGetEndian.store(TARVO_GetpFunc(TARVO_PFUNC_GET_ENDIAN));
    m_pfBgMemAccess.store(TARVO_GetpFunc(TARVO_PFUNC_BG_MEM_ACCESS));
    void* coreInfo = TARVO_GetpFunc(TARVO_PFUNC_CORE_INFO);
    m_pfCoreInfo.store(coreInfo);
    if (coreInfo) {
        U32 value = 0;
        if (reinterpret_cast<PfCoreInfo>(coreInfo)(m_coreId.load(), &value) >= 0)
            m_coreInfoValue.store(value);
    }
}

// The probe library is linked into the program: its "path" is the executable's library directory,
// unless it was loaded from a shared object of its own. Found without the application object, which
// belongs to the GUI thread.
void CDevice::UpdateTarvoLibPath()
{
    QByteArray path;
    Dl_info info{};
    // dladdr names the loaded file that contains the function. When the library is linked in, that
    // is the executable, which the path test then turns away.
    if (dladdr(reinterpret_cast<void*>(&TARVOARM_GetDLLVersion), &info) && info.dli_fname &&
        IsSharedObjectPath(info.dli_fname)) {
        path = info.dli_fname;
    } else {
        char exe[4096];
        // readlink does not terminate its result, so the returned length is what bounds the text
        // below.
        const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
        if (n > 0) {
            path = QByteArray(exe, qsizetype(n));
            const qsizetype slash = path.lastIndexOf('/');
            // "/opt/tool/bin/app" is cut to "/opt/tool/bin" and becomes "/opt/tool/bin/Lib". If
            // readlink fails, the path stays empty.
            path.truncate(slash > 0 ? slash : 0);
            path += "/Lib";
        }
    }
    path.replace('\\', '/');
    std::lock_guard<std::mutex> lock(m_configMutex);
    UTIL_strncpy(m_libPath, path.constData(), sizeof(m_libPath));
}

void CDevice::UpdateTarvoDLLVersion()
{
    m_dllVersion.store(TARVOARM_GetDLLVersion());
}

void CDevice::UpdateFirmwareString()
{
    char text[257] = {};
    TARVOARM_GetFirmwareString(text, 256);
    // The probe is offered 256 of the 257 bytes and the last one is set to zero, because
    // CutAtCompiled needs a terminated string.
    text[256] = 0;
    CutAtCompiled(text);
    std::lock_guard<std::mutex> lock(m_configMutex);
    UTIL_strncpy(m_firmware, text, sizeof(m_firmware));
}

void CDevice::UpdateSerialNumber()
{
    m_serialNo.store(TARVOARM_GetSN());
}

void CDevice::UpdateNumDevices()
{
    // Index -1 with no record asks for the number of known devices instead of the facts of one.
    m_numDevices.store(TARVOARM_DEVICE_GetInfo(-1, nullptr));
}

// The returned copy is built while the lock is still held, so a caller never sees a name that
// UpdateDeviceInfo is halfway through changing. The two getters below work the same way.
QByteArray CDevice::GetCoreName() const
{
    std::lock_guard<std::mutex> lock(m_configMutex);
    return QByteArray(m_coreName);
}

QByteArray CDevice::GetFirmwareString() const
{
    std::lock_guard<std::mutex> lock(m_configMutex);
    return QByteArray(m_firmware);
}

QString CDevice::GetTarvoLibPath() const
{
    std::lock_guard<std::mutex> lock(m_configMutex);
    return QString::fromUtf8(m_libPath);
}

QString CDevice::FormatTarvoLibVersion(int version)
{
    if (version < 0) return QString();
    // The number packs three parts: 70203 splits into 7, 2 and 3 and gives "7.02c", while 71200
    // gives "7.12" with no letter.
    const int major = version / 10000;
    const int minor = (version / 100) % 100;
    const int revision = version % 100;
    // Revision 1 is 'a'; revisions past 'z' have no letter of their own.
    const char letter = revision > 0 && revision <= 26 ? char('a' + revision - 1) : 0;
    char text[32];
    UTIL_snprintf(text, sizeof(text), "%d.%s%d", major, minor < 10 ? "0" : "", minor);
    QString result = QString::fromLatin1(text);
    if (letter) result += QLatin1Char(letter);
    return result;
}

// Formats the number that UpdateTarvoDLLVersion stored and does not ask the library again. Without
// a connection the text is empty.
QString CDevice::GetTarvoLibVersionString() const
{
    if (!IsConnected()) return QString();
    return FormatTarvoLibVersion(m_dllVersion.load());
}
