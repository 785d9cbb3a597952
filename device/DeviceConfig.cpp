/*
 * Holds the probe and target settings, applies changes to a connected probe and converts them to
 * and from the XML settings text. The setters follow one path: store the value under
 * m_configMutex, carry out what depends on it, rebuild the text, then tell the listeners.
 * Configure runs a whole settings text through that path, and the Schedule methods pack the same
 * requests into device jobs. The mutex is not recursive, so it is released before any helper that
 * reads the settings again.
 */
#include "device/Device.h"

#include "app/UTIL.h"
#include "app/XmlDoc.h"
#include "device/DeviceEvents.h"
#include "probe/TarvoApi.h"

#include <cstring>
#include <limits>

namespace {

DEVICE_CONFIG MakeDefaultConfig()
{
    DEVICE_CONFIG config{};
    // The values stand in the order of the DEV_CONFIG_PARAMS ids, so inserting or moving an id
    // means changing this list as well.
    const I32 params[DCP_NUM_VALUES] = {-1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 6, -1};
    memcpy(config.params, params, sizeof(params));
    // A name that reaches a probe server on this machine; the user sets the real one.
    UTIL_strncpy(config.hostName, "localhost", sizeof(config.hostName));
    return config;
}

// "0x" and upper-case hex; a negative value leaves the element empty.
void AddNumber(CXmlDoc& doc, rapidxml::xml_node<>* parent, const char* name, I32 value)
{
    char text[16] = {};
    if (value >= 0) UTIL_snprintf(text, sizeof(text), "0x%X", U32(value));
    CXmlNode node = doc.AddNode(name, value >= 0 ? text : nullptr);
    if (!node.IsNull()) parent->append_node(node.GetNode());
}

void AddText(CXmlDoc& doc, rapidxml::xml_node<>* parent, const char* name, const char* value)
{
    CXmlNode node = doc.AddNode(name, value);
    if (!node.IsNull()) parent->append_node(node.GetNode());
}

// Gives null when the node could not be made; GetSettingsXml checks for that before it fills the
// groups.
rapidxml::xml_node<>* AddGroup(CXmlDoc& doc, rapidxml::xml_node<>* parent, const char* name)
{
    CXmlNode node = doc.AddNode(name, nullptr);
    if (node.IsNull()) return nullptr;
    parent->append_node(node.GetNode());
    return node.GetNode();
}

// Works in place and drops every double quote, not just an enclosing pair. The result is never
// longer than the input, so the write position cannot overtake the read position.
void RemoveQuotes(char* text)
{
    char* out = text;
    for (const char* in = text; *in; ++in) {
        if (*in != '"') *out++ = *in;
    }
    *out = 0;
}

} // namespace

const DEVICE_CONFIG& GetDefaultDeviceConfig()
{
    // Built on the first call; the language makes that initialisation happen once even when
    // several threads arrive together.
    static const DEVICE_CONFIG config = MakeDefaultConfig();
    return config;
}

DEVICE_CONFIG CDevice::GetConfig() const
{
    std::lock_guard<std::mutex> lock(m_configMutex);
    return m_config;
}

// The result -1 is ambiguous: it stands for an invalid id, but is also a value that some
// parameters can hold, such as a device index with no device.
int CDevice::GetConfigParam(DEV_CONFIG_PARAMS id) const
{
    if (id < 0 || id >= DCP_NUM_VALUES) return -1;
    std::lock_guard<std::mutex> lock(m_configMutex);
    return m_config.params[id];
}

QByteArray CDevice::GetSettingsText() const
{
    std::lock_guard<std::mutex> lock(m_configMutex);
    return m_settingsText;
}

// Stores the value and nothing else. The setters use it where the text, the probe or the listeners
// are dealt with separately, and to change a related parameter without starting another round of
// notifications.
void CDevice::SetConfigValue(DEV_CONFIG_PARAMS id, I32 value)
{
    if (id < 0 || id >= DCP_NUM_VALUES) return;
    std::lock_guard<std::mutex> lock(m_configMutex);
    m_config.params[id] = value;
}

void CDevice::GetSettingsXml(const DEVICE_CONFIG& config, QByteArray& out)
{
    out.clear();
    CXmlDoc doc;
    rapidxml::xml_node<>* root = AddGroup(doc, &doc.GetDocument(), "TarvoSettings");
    rapidxml::xml_node<>* host = root ? AddGroup(doc, root, "HostInterface") : nullptr;
    rapidxml::xml_node<>* device = root ? AddGroup(doc, root, "TargetDevice") : nullptr;
    rapidxml::xml_node<>* tif = root ? AddGroup(doc, root, "TargetInterface") : nullptr;
    // If a group is missing, the output stays empty as cleared above instead of holding half a
    // document.
    if (!host || !device || !tif) return;
    // Groups are appended first and filled after: the document order is that of the append calls
    // per parent, so this keeps HostInterface, TargetDevice, TargetInterface in place.
    const I32* p = config.params;
    AddNumber(doc, host, "ConnectMode", p[DCP_HOST_IF]);
    AddNumber(doc, host, "USBSerialNo", p[DCP_USB_SERIAL_NO]);
    AddText(doc, host, "HostName", config.hostName);
    AddNumber(doc, host, "UseSerialNo", p[DCP_USE_SERIAL_NO]);

    AddNumber(doc, device, "CoreIndex", p[DCP_CORE_INDEX]);
    AddNumber(doc, device, "Endian", p[DCP_ENDIAN]);
    char name[DEVICE_CONFIG::kNameMax + 1];
    UTIL_strncpy(name, config.deviceName, sizeof(name));
    const size_t len = strlen(name);
    // A name with a space is put in quotes unless it already starts with one. The two extra
    // characters must fit into kNameMax, so a name of up to 254 characters is quoted and a longer
    // one is written as it is. Configure strips the quotes again.
    if (strchr(name, ' ') && name[0] != '"' && len + 2 <= DEVICE_CONFIG::kNameMax) {
        UTIL_snprintf(name, sizeof(name), "\"%s\"", config.deviceName);
    }
    AddText(doc, device, "DeviceName", name);

    AddNumber(doc, tif, "TargetIF", p[DCP_TARGET_IF]);
    AddNumber(doc, tif, "DRPre", p[DCP_DR_PRE]);
    AddNumber(doc, tif, "IRPre", p[DCP_IR_PRE]);
    AddNumber(doc, tif, "MultipleTargets", p[DCP_MULTIPLE_TARGETS]);
    char speed[16];
    // The parameter is in Hz and the element in kHz: 4000000 becomes 4000. Anything below 1000 Hz
    // divides to 0 and is written as auto.
    const U32 kHz = U32(p[DCP_SPEED]) / 1000;
    if (kHz == 0) {
        UTIL_strncpy(speed, "auto", sizeof(speed));
    } else {
        UTIL_snprintf(speed, sizeof(speed), "%u", kHz);
    }
    AddText(doc, tif, "Speed", speed);
    AddNumber(doc, tif, "UseAdaptive", p[DCP_USE_ADAPTIVE_SPEED]);
    AddNumber(doc, tif, "UseMaxSpeed", p[DCP_USE_MAX_SPEED]);

    // The quoted device name is expected with plain quotes, which the printer gives back.
    out = CXmlDoc::Print(CXmlNode(root));
}

void CDevice::RewriteSettingsText()
{
    // GetConfig takes and releases the mutex, so the XML is built from a copy without holding it;
    // the lock below covers just the exchange of the finished text.
    DEVICE_CONFIG config = GetConfig();
    QByteArray text;
    GetSettingsXml(config, text);
    std::lock_guard<std::mutex> lock(m_configMutex);
    m_settingsText = text;
}

int CDevice::SetTIFSpeed(U32 speedHz)
{
    // The library takes kHz, so 4000000 Hz is passed as 4000. The values 0 and 65535 are markers
    // for automatic and adaptive speed and go through undivided.
    TARVOARM_SetSpeed(speedHz == 0 || speedHz == 65535 ? speedHz : speedHz / 1000);
    return 0;
}

void CDevice::UpdateTIFSpeed()
{
    if (!IsConnected()) return;
    const U32 kHz = TARVOARM_GetSpeed() & 0xFFFF;
    // The reverse of SetTIFSpeed: 4000 kHz is stored as 4000000 Hz, while 0 and 65535 are kept as
    // markers.
    m_speedInUse.store(kHz == 0 || kHz >= 65535 ? kHz : kHz * 1000);
}

// Keeps the speed and its two flags consistent for a change of one of them.
void CDevice::ApplySpeedFlags(DEV_CONFIG_PARAMS id, int value)
{
    if (id == DCP_SPEED) {
        SetConfigValue(DCP_USE_MAX_SPEED, value == 0 ? 1 : 0);
        SetConfigValue(DCP_USE_ADAPTIVE_SPEED, value == 65535 ? 1 : 0);
    } else if (id == DCP_USE_ADAPTIVE_SPEED && value > 0) {
        SetConfigValue(DCP_SPEED, 65535);
    } else if (id == DCP_USE_MAX_SPEED && value > 0) {
        SetConfigValue(DCP_SPEED, 0);
    }
    if (IsConnected()) {
        // The speed is read back because a flag that was just switched on has replaced it with its
        // marker value.
        SetTIFSpeed(U32(GetConfigParam(DCP_SPEED)));
        UpdateTIFSpeed();
    }
}

int CDevice::SetConfigParam(DEV_CONFIG_PARAMS id, int value)
{
    if (id < 0 || id >= DCP_NUM_VALUES) return -1;
    SetConfigValue(id, value);
    if (id == DCP_SPEED || id == DCP_USE_MAX_SPEED || id == DCP_USE_ADAPTIVE_SPEED) {
        // The dependent state is brought up to date before the callback at the end, so a listener
        // that asks the device for it gets the new values.
        ApplySpeedFlags(id, value);
    } else if (id == DCP_DEVICE_INDEX) {
        UpdateDeviceInfo();
        UpdateTarvoFuncPtrs();
    } else if (id == DCP_ENDIAN) {
        ApplyDataEndianess(ARM_ENDIAN(value));
    }
    RewriteSettingsText();
    CDeviceConfigParamChangedCallback(id, value);
    return 0;
}

// Handles the text parameters; an id that is not one of them gives -1 and changes nothing. The
// locks are confined to their case blocks, since RewriteSettingsText below takes the same mutex.
int CDevice::SetConfigParam(DEV_CONFIG_PARAMS id, const char* text)
{
    if (!text) return -1;
    switch (id) {
    case DCP_HOST_NAME: {
        std::lock_guard<std::mutex> lock(m_configMutex);
        UTIL_strncpy(m_config.hostName, text, sizeof(m_config.hostName));
        break;
    }
    case DCP_DEVICE_NAME: {
        // An empty name means no device and gets index -1 without asking the library.
        const int index = *text ? TARVOARM_DEVICE_GetIndex(text) : -1;
        {
            // Name and index change under one lock, so a copy from GetConfig cannot pair the new
            // name with the old index.
            std::lock_guard<std::mutex> lock(m_configMutex);
            UTIL_strncpy(m_config.deviceName, text, sizeof(m_config.deviceName));
            m_config.params[DCP_DEVICE_INDEX] = index;
        }
        UpdateDeviceInfo();
        UpdateTarvoFuncPtrs();
        RewriteSettingsText();
        CDeviceConfigParamChangedCallback(DCP_DEVICE_INDEX, GetConfigParam(DCP_DEVICE_INDEX));
        CDeviceConfigParamChangedCallback(DCP_DEVICE_NAME, 0);
        return 0;
    }
    case DCP_SCRIPT_FILE: {
        std::lock_guard<std::mutex> lock(m_configMutex);
        UTIL_strncpy(m_config.scriptFile, text, sizeof(m_config.scriptFile));
        break;
    }
    case DCP_LOG_FILE: {
        {
            std::lock_guard<std::mutex> lock(m_configMutex);
            UTIL_strncpy(m_config.logFile, text, sizeof(m_config.logFile));
        }
        TARVOARM_SetLogFile(text);
        break;
    }
    default:
        return -1;
    }
    RewriteSettingsText();
    CDeviceConfigParamChangedCallback(id, 0);
    return 0;
}

// Replaces the settings with those in the text and notifies the listeners one parameter at a time.
// A null text leaves the document empty, so the numbers come from the defaults given here, the
// device name is cleared and the host name stays as it was.
int CDevice::Configure(const char* settingsText)
{
    CXmlDoc doc;
    if (settingsText) doc.LoadData(settingsText, U32(strlen(settingsText)));
    // Every element is looked up in the whole document.
    const CXmlNode all(&doc.GetDocument());
    auto number = [&all](const char* name, U32 defaultValue) {
        return int(all.GetChild(name).GetUIntValue(defaultValue));
    };
    auto store = [this](DEV_CONFIG_PARAMS id, int value) {
        SetConfigValue(id, value);
        RewriteSettingsText();
        CDeviceConfigParamChangedCallback(id, value);
    };

    char deviceName[DEVICE_CONFIG::kNameMax + 1] = {};
    const CXmlNode nameNode = all.GetChild("DeviceName");
    if (!nameNode.IsNull()) {
        // The length comes from the node, since a rapidxml value need not end in a zero. Cutting
        // it to kNameMax leaves room for the terminator.
        const size_t n = std::min<size_t>(nameNode->value_size(), DEVICE_CONFIG::kNameMax);
        memcpy(deviceName, nameNode->value(), n);
        deviceName[n] = 0;
        RemoveQuotes(deviceName);
    }

    store(DCP_HOST_IF, number("ConnectMode", 1));
    store(DCP_TARGET_IF, number("TargetIF", 1));
    store(DCP_USB_SERIAL_NO, number("USBSerialNo", 0));
    store(DCP_USE_SERIAL_NO, number("UseSerialNo", 0));
    // The index is stored and the device data refreshed before the listeners hear of it through
    // store. The name itself is stored near the end, by SetConfigParam.
    SetConfigValue(DCP_DEVICE_INDEX, *deviceName ? TARVOARM_DEVICE_GetIndex(deviceName) : -1);
    UpdateDeviceInfo();
    UpdateTarvoFuncPtrs();
    store(DCP_DEVICE_INDEX, GetConfigParam(DCP_DEVICE_INDEX));
    store(DCP_CORE_INDEX, number("CoreIndex", 0));
    SetConfigValue(DCP_ENDIAN, number("Endian", 0));
    ApplyDataEndianess(ARM_ENDIAN(GetConfigParam(DCP_ENDIAN)));
    store(DCP_ENDIAN, GetConfigParam(DCP_ENDIAN));
    store(DCP_DR_PRE, number("DRPre", 0));
    store(DCP_IR_PRE, number("IRPre", 0));
    store(DCP_MULTIPLE_TARGETS, number("MultipleTargets", 0));

    // The element is in kHz; a value whose Hz do not fit the speed field counts as unreadable.
    const U64 speedKHz = all.GetChild("Speed").GetUIntValue(0);
    int speed = 0;
    // The product is formed in 64 bits, as it can exceed the signed 32-bit field: 2147483 kHz
    // still fits, 2147484 kHz does not and falls back to 0, the automatic speed.
    if (speedKHz * 1000 > U64(std::numeric_limits<I32>::max())) {
        LogWarnMsg("Configure: speed %llu kHz is out of range, using automatic speed",
                   static_cast<unsigned long long>(speedKHz));
    } else {
        speed = int(speedKHz * 1000);
    }
    SetConfigValue(DCP_SPEED, speed);
    SetConfigValue(DCP_USE_MAX_SPEED, speed == 0 ? 1 : 0);
    SetConfigValue(DCP_USE_ADAPTIVE_SPEED, 0);
    if (IsConnected()) {
        SetTIFSpeed(U32(speed));
        UpdateTIFSpeed();
    }
    store(DCP_SPEED, speed);
    // The adaptive flag is applied before the maximum-speed flag, so the latter prevails when both
    // are set: the speed becomes 65535 first and then 0. A flag of 0 leaves the speed alone.
    const int adaptive = number("UseAdaptive", 0);
    SetConfigValue(DCP_USE_ADAPTIVE_SPEED, adaptive);
    ApplySpeedFlags(DCP_USE_ADAPTIVE_SPEED, adaptive);
    store(DCP_USE_ADAPTIVE_SPEED, adaptive);
    const int maxSpeed = number("UseMaxSpeed", 0);
    SetConfigValue(DCP_USE_MAX_SPEED, maxSpeed);
    ApplySpeedFlags(DCP_USE_MAX_SPEED, maxSpeed);
    store(DCP_USE_MAX_SPEED, maxSpeed);

    const CXmlNode hostNode = all.GetChild("HostName");
    if (!hostNode.IsNull()) {
        // Copied into a byte array to get a terminated string for the text overload of
        // SetConfigParam.
        const QByteArray host(hostNode->value(), qsizetype(hostNode->value_size()));
        SetConfigParam(DCP_HOST_NAME, host.constData());
    }
    SetConfigParam(DCP_DEVICE_NAME, deviceName);
    RewriteSettingsText();
    return 0;
}

void CDevice::UpdateEndianess()
{
    const int configured = GetConfigParam(DCP_ENDIAN);
    int data = configured;
    int inst = configured;
    void* getEndian = m_pfGetEndian.load();
    if (IsConnected() && getEndian) {
        // Bit 0 of the answer is the data byte order and bit 1 that of the instructions, so an
        // answer of 2 gives inst 1 and data 0. A negative answer is a failure: the configured
        // order is used, except that Cortex-A5 and A8 are taken to have little-endian
        // instructions.
        const int answer = reinterpret_cast<TARVO_PF_GET_ENDIAN>(getEndian)();
        if (answer < 0) {
            const int family = GetDeviceFamily();
            inst = family == DF_CORTEX_A5 || family == DF_CORTEX_A8 ? ENDIAN_LITTLE : configured;
        } else {
            inst = (answer >> 1) & 1;
            data = answer & 1;
        }
    }
    const int oldData = m_dataEndian.load();
    const int oldInst = m_instEndian.load();
    // Listeners are called only for an actual change and receive the old pair of values.
    if (data != oldData || inst != oldInst) {
        CDeviceEndianessChangedCallback(oldData, oldInst);
        m_dataEndian.store(data);
        m_instEndian.store(inst);
    }
}

void CDevice::ApplyDataEndianess(ARM_ENDIAN endian)
{
    if (IsConnected()) {
        TARVOARM_SetEndian(endian);
        const int family = GetDeviceFamily();
        // On these cores the data byte order is also a bit of the status register, so telling the
        // library is not enough. Mask 0x200 touches that bit alone: 0x1D3 becomes 0x3D3 for big
        // endian and goes back for little.
        if (family == DF_CORTEX_A5 || family == DF_CORTEX_A8 || family == DF_CORTEX_R4) {
            U32 cpsr = TARVOARM_ReadReg(8);
            cpsr = endian == ENDIAN_BIG ? (cpsr | 0x200) : (cpsr & ~0x200u);
            TARVOARM_WriteReg(8, cpsr);
            // The register has just been changed directly, so a read of it is queued as a job of
            // its own.
            DEVICE_JOB job{};
            job.type = JT_READ_REG;
            job.arg0 = 8;
            ScheduleJob(&job);
        }
    }
    // Comes last so that the probe is asked after the change; without a connection it takes over
    // the configured order.
    UpdateEndianess();
}

int CDevice::ScheduleConfigure(const char* settingsText)
{
    DEVICE_JOB job{};
    job.type = JT_CONFIGURE;
    const size_t len = settingsText ? strlen(settingsText) : 0;
    // A null or empty text adds no buffer, and the job is scheduled all the same.
    if (len >= 1 && len <= JOB_MAX_BUFFER_SIZE) SetJobBuffer(&job, 0, U32(len), settingsText);
    return ScheduleJob(&job);
}

int CDevice::ScheduleSetConfigParam(DEV_CONFIG_PARAMS id, int value)
{
    DEVICE_JOB job{};
    job.type = JT_SET_CONFIG_PARAM;
    job.arg0 = U64(I64(id));
    // Widened with its sign, so -1 becomes a field of all ones and turns back into -1 when it is
    // narrowed to an int.
    job.arg1 = U64(I64(value));
    return ScheduleJob(&job);
}

int CDevice::ScheduleSetConfigParamStr(DEV_CONFIG_PARAMS id, const char* text)
{
    if (!text) return -1;
    DEVICE_JOB job{};
    job.type = JT_SET_CONFIG_PARAM;
    job.arg0 = U64(I64(id));
    // Numeric and text changes share one job type; this marker in arg2 tells them apart. It
    // matters most for an empty text, which is scheduled without a buffer.
    job.arg2 = kConfigTextJob;
    const size_t len = strlen(text);
    if (len > JOB_MAX_BUFFER_SIZE) return -1;
    if (len >= 1) SetJobBuffer(&job, 0, U32(len), text);
    return ScheduleJob(&job);
}
